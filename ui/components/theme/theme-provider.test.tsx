import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/select";
import { installFakeMedia, type FakeMedia } from "@/components/test/fake-media";
import { ThemeProvider, useTheme, type Theme } from "@/components/theme/theme-provider";

const KEY = "vite-ui-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";
const NO_TRANSITIONS =
  "*,*::before,*::after{-webkit-transition:none!important;transition:none!important}";

function Probe() {
  const { theme, setTheme } = useTheme();
  return (
    <>
      <output data-testid="theme">{theme}</output>
      {(["light", "dark", "system"] as const).map((value) => (
        <button key={value} onClick={() => setTheme(value)}>
          {value}
        </button>
      ))}
      <input aria-label="text" />
      <textarea aria-label="area" />
      <select aria-label="choice">
        <option>a</option>
      </select>
      <div contentEditable="true" suppressContentEditableWarning data-testid="editable">
        <span data-testid="inside-editable">x</span>
      </div>
      <label>
        <input aria-label="nested" />
      </label>
      <svg data-testid="svg">
        <rect data-testid="rect" />
      </svg>
    </>
  );
}

let media: FakeMedia;
let frames: FrameRequestCallback[];

function renderProvider(stored: string | null, options: { dark?: boolean } = {}) {
  if (stored !== null) localStorage.setItem(KEY, stored);
  media = installFakeMedia({ dark: options.dark ?? false });
  return render(
    <ThemeProvider storageKey={KEY} defaultTheme="system">
      <Probe />
    </ThemeProvider>,
  );
}

const theme = () => screen.getByTestId("theme").textContent;
const rootClass = () => document.documentElement.className;

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
  for (const style of document.head.querySelectorAll("style")) style.remove();
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.push(callback);
    return frames.length;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("stored value at start", () => {
  it.each<[string, string | null, boolean, Theme, string]>([
    ["dark", "dark", false, "dark", "dark"],
    ["light", "light", true, "light", "light"],
    ["system on a dark system", "system", true, "system", "dark"],
    ["system on a light system", "system", false, "system", "light"],
    ["capitalised Dark is invalid", "Dark", true, "system", "dark"],
    ["an empty string is invalid", "", false, "system", "light"],
    ["nothing stored", null, true, "system", "dark"],
  ])("%s", (_name, stored, dark, expected, resolved) => {
    renderProvider(stored, { dark });
    expect(theme()).toBe(expected);
    expect(rootClass()).toBe(resolved);
    expect(localStorage.getItem(KEY)).toBe(stored);
  });

  it("reads the stored value during the first render", () => {
    localStorage.setItem(KEY, "dark");
    installFakeMedia();
    const seen: Theme[] = [];
    function FirstRender() {
      seen.push(useTheme().theme);
      return null;
    }
    render(
      <ThemeProvider storageKey={KEY}>
        <FirstRender />
      </ThemeProvider>,
    );
    expect(seen[0]).toBe("dark");
  });
});

describe("applying a theme", () => {
  it("swaps only the light/dark class on the root", () => {
    document.documentElement.className = "keep light";
    renderProvider("dark");
    expect([...document.documentElement.classList]).toEqual(["keep", "dark"]);
    fireEvent.click(screen.getByText("light"));
    expect([...document.documentElement.classList]).toEqual(["keep", "light"]);
    expect(localStorage.getItem(KEY)).toBe("light");
  });

  it("turns transitions off until two frames have been drawn", () => {
    renderProvider("light");
    const styles = () =>
      [...document.head.querySelectorAll("style")].filter((s) => s.textContent === NO_TRANSITIONS);
    expect(styles()).toHaveLength(1);
    act(() => frames.shift()!(0));
    expect(styles()).toHaveLength(1);
    act(() => frames.shift()!(0));
    expect(styles()).toHaveLength(0);
  });

  it("leaves transitions alone when asked to", () => {
    installFakeMedia();
    render(
      <ThemeProvider storageKey={KEY} disableTransitionOnChange={false}>
        <Probe />
      </ThemeProvider>,
    );
    expect(rootClass()).toBe("light");
    expect(document.head.querySelectorAll("style")).toHaveLength(0);
    expect(frames).toHaveLength(0);
  });
});

describe("the D key", () => {
  type Case = {
    name: string;
    start: Theme;
    dark?: boolean;
    target?: string;
    event?: Partial<KeyboardEventInit>;
    expected: Theme;
  };
  it.each<Case>([
    { name: "d on light", start: "light", event: { key: "d" }, expected: "dark" },
    { name: "d on dark", start: "dark", event: { key: "d" }, expected: "light" },
    { name: "Shift+D", start: "light", event: { key: "D", shiftKey: true }, expected: "dark" },
    { name: "Caps Lock D", start: "dark", event: { key: "D" }, expected: "light" },
    {
      name: "system on a dark system",
      start: "system",
      dark: true,
      event: { key: "d" },
      expected: "light",
    },
    { name: "system on a light system", start: "system", event: { key: "d" }, expected: "dark" },
    { name: "auto-repeat", start: "light", event: { key: "d", repeat: true }, expected: "light" },
    { name: "Ctrl+D", start: "light", event: { key: "d", ctrlKey: true }, expected: "light" },
    { name: "Alt+D", start: "light", event: { key: "d", altKey: true }, expected: "light" },
    { name: "Meta+D", start: "light", event: { key: "d", metaKey: true }, expected: "light" },
    { name: "another key", start: "light", event: { key: "e" }, expected: "light" },
    { name: "in an input", start: "light", target: "text", expected: "light" },
    { name: "in a textarea", start: "light", target: "area", expected: "light" },
    { name: "in a select", start: "light", target: "choice", expected: "light" },
    { name: "in a contenteditable", start: "light", target: "editable", expected: "light" },
    {
      name: "inside a contenteditable",
      start: "light",
      target: "inside-editable",
      expected: "light",
    },
    { name: "on a button", start: "light", target: "button", expected: "dark" },
    { name: "on an SVG element", start: "light", target: "rect", expected: "dark" },
  ])("$name", ({ start, dark, target, event, expected }) => {
    renderProvider(start, { dark });
    const element =
      target === undefined
        ? document.body
        : target === "button"
          ? screen.getByText("dark")
          : (screen.queryByLabelText(target) ?? screen.getByTestId(target));
    fireEvent.keyDown(element, { key: "d", ...event });
    expect(theme()).toBe(expected);
    expect(localStorage.getItem(KEY)).toBe(expected === start ? start : expected);
    const resolved = expected === "system" ? (dark ? "dark" : "light") : expected;
    expect(rootClass()).toBe(resolved);
  });

  // An open menu or select list answers typed letters itself (it moves to the item that starts
  // with them) and stops the key there; the theme still toggles.
  const popups: [string, () => ReactNode, string, string][] = [
    [
      "a menu",
      () => (
        <DropdownMenu>
          <DropdownMenuTrigger>Actions</DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuItem>Rename</DropdownMenuItem>
            <DropdownMenuItem>Delete</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      ),
      "menu",
      "Delete",
    ],
    [
      "a select list",
      () => (
        <Select defaultValue="a">
          <SelectTrigger aria-label="Actions">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="a">Add</SelectItem>
            <SelectItem value="d">Drop</SelectItem>
          </SelectContent>
        </Select>
      ),
      "listbox",
      "Drop",
    ],
  ];
  it.each(popups)("toggles while %s is open", async (_name, popup, role, typedItem) => {
    // The popups time their opening by animation frames.
    vi.mocked(window.requestAnimationFrame).mockRestore();
    localStorage.setItem(KEY, "light");
    installFakeMedia();
    render(<ThemeProvider storageKey={KEY}>{popup()}</ThemeProvider>);
    await userEvent.click(screen.getByRole(role === "menu" ? "button" : "combobox"));
    const list = await screen.findByRole(role);
    await userEvent.keyboard("d");
    // The key reached the open list, which moved to the item it starts.
    expect(screen.getByRole(role)).toBe(list);
    expect(document.activeElement?.textContent).toBe(typedItem);
    expect(localStorage.getItem(KEY)).toBe("dark");
    expect(rootClass()).toBe("dark");
  });

  it("does not prevent the key's default action", () => {
    renderProvider("light");
    const event = new KeyboardEvent("keydown", { key: "d", bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(theme()).toBe("dark");
    expect(event.defaultPrevented).toBe(false);
  });
});

describe("following the system", () => {
  it("follows media changes while system and stops after an explicit choice", () => {
    renderProvider("system");
    expect(rootClass()).toBe("light");
    act(() => media.setDark(true));
    expect(rootClass()).toBe("dark");
    act(() => media.setDark(false));
    expect(rootClass()).toBe("light");

    fireEvent.keyDown(document.body, { key: "d" });
    expect(localStorage.getItem(KEY)).toBe("dark");
    expect(media.listeners(DARK_QUERY)).toBe(0);
    act(() => media.setDark(true));
    act(() => media.setDark(false));
    expect(rootClass()).toBe("dark");
  });

  it("removes the listener on unmount", () => {
    const view = renderProvider("system");
    expect(media.listeners(DARK_QUERY)).toBe(1);
    view.unmount();
    expect(media.listeners(DARK_QUERY)).toBe(0);
  });
});

describe("storage events of other documents", () => {
  const send = (init: StorageEventInit) =>
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { storageArea: localStorage, ...init }));
    });

  it.each<[string, StorageEventInit, Theme]>([
    ["a valid value", { key: KEY, newValue: "dark" }, "dark"],
    ["an invalid value", { key: KEY, newValue: "Dark" }, "system"],
    ["a removed key", { key: KEY, newValue: null }, "system"],
    ["another key", { key: "other", newValue: "dark" }, "light"],
    ["session storage", { key: KEY, newValue: "dark", storageArea: sessionStorage }, "light"],
  ])("%s", (_name, init, expected) => {
    renderProvider("light");
    const write = vi.spyOn(Storage.prototype, "setItem");
    send(init);
    expect(theme()).toBe(expected);
    expect(write).not.toHaveBeenCalled();
  });
});

it("useTheme outside a provider throws", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  function Orphan() {
    useTheme();
    return null;
  }
  expect(() => render(<Orphan />)).toThrow("useTheme must be used within a ThemeProvider");
});
