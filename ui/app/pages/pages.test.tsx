import { writeFileSync } from "node:fs";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { listTrees } from "@/lib/storage";
import { useDefaultStorageStore, useFolderPathStore } from "@/lib/stores";
import { installFakeHost, type FakeHost } from "@/lib/test/fake-host";
import { installFakeMedia } from "@/components/test/fake-media";
import { HomePage } from "./home-page";
import { SettingsPage } from "./settings-page";

// The real listing, watched, so that a test can wait for the answer the page was given.
vi.mock("@/lib/storage", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/storage")>();
  return { ...actual, listTrees: vi.fn(actual.listTrees) };
});

beforeEach(() => {
  vi.mocked(listTrees).mockClear();
  window.localStorage.clear();
  installFakeMedia();
  useDefaultStorageStore.setState(useDefaultStorageStore.getInitialState());
});

describe("home page", () => {
  let fake: FakeHost;
  afterEach(() => fake.dispose());

  const count = () =>
    screen.getByText("Trees Count").closest("[data-slot=card]")!.querySelector("p")!.textContent;
  const shortcuts = () =>
    within(screen.getByText("Recent Trees").closest<HTMLElement>("[data-slot=card]")!);

  it("counts every tree and links the first five in listing order", async () => {
    fake = await installFakeHost();
    const names = ["a", "b", "c", "d", "e", "f", "g"];
    for (const name of names) writeFileSync(fake.file(`${name}.json`), "{}");
    writeFileSync(fake.file("notes.txt"), "");
    useFolderPathStore.setState({ path: fake.folder, refreshKey: 0 });
    render(<HomePage />);
    await waitFor(() => expect(count()).toBe("7"));
    // The fake host lists in descending name order.
    const links = shortcuts().getAllByRole("link");
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual(
      ["g", "f", "e", "d", "c"].map((name) => [name, `/tree/${name}`]),
    );
  });

  it.each([
    ["an empty folder", "chosen", []],
    ["a folder without tree files", "chosen", ["notes.txt", "a.json.bak", "B.JSON"]],
    ["no folder", "none", []],
  ] as const)("shows 0 and no shortcuts for %s", async (_case, folder, files) => {
    fake = await installFakeHost({ delay: () => 50 });
    for (const name of files) writeFileSync(fake.file(name), "{}");
    useFolderPathStore.setState({ path: folder === "chosen" ? fake.folder : null, refreshKey: 0 });
    render(<HomePage />);
    // The first render shows 0 as well, and the host answers well after it: the count is read
    // once the page has taken in the listing's answer.
    expect(vi.mocked(listTrees).mock.results).toHaveLength(1);
    const listed = await act(() => vi.mocked(listTrees).mock.results[0]!.value);
    expect(listed).toEqual(folder === "chosen" ? [] : undefined);
    expect(count()).toBe("0");
    expect(shortcuts().getByText("No trees yet")).toBeTruthy();
  });

  it("creates from its own button and opens the new tree", async () => {
    fake = await installFakeHost();
    useFolderPathStore.setState({ path: fake.folder, refreshKey: 0 });
    window.history.pushState(null, "", "/");
    render(<HomePage />);
    await userEvent.click(screen.getByRole("button", { name: "New Tree" }));
    const dialog = await screen.findByRole("dialog", { name: "Create Tree" });
    await userEvent.type(within(dialog).getByLabelText("Tree name"), "a#b");
    await userEvent.click(within(dialog).getByRole("button", { name: "Create" }));
    await waitFor(() => expect(window.location.pathname).toBe("/tree/a%23b"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("settings page", () => {
  const trigger = (id: string) => document.getElementById(id)!;

  it("shows the stored defaults", () => {
    render(<SettingsPage />);
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true");
    expect(["corner-style", "bg-color", "text-color"].map((id) => trigger(id).textContent)).toEqual(
      ["full", "black", "white"],
    );
  });

  it.each([
    ["corner-style", "medium", "cornerStyle", "var(--radius)"],
    ["corner-style", "none", "cornerStyle", "0px"],
    ["bg-color", "red", "nodeColor", "var(--color-red-500)"],
    ["text-color", "sky", "nodeTextColor", "var(--color-sky-500)"],
  ] as const)("choosing %s %s stores %s %s and keeps it", async (id, option, field, value) => {
    render(<SettingsPage />);
    await userEvent.click(trigger(id));
    await userEvent.click(await screen.findByRole("option", { name: option }));
    expect(useDefaultStorageStore.getState()[field]).toBe(value);
    expect(JSON.parse(window.localStorage.getItem("default-storage")!).state[field]).toBe(value);
    await waitFor(() => expect(trigger(id).textContent).toBe(option));
  });

  it("turns the minimap off and on", async () => {
    render(<SettingsPage />);
    const minimap = screen.getByRole("switch");
    await userEvent.click(minimap);
    expect(useDefaultStorageStore.getState().minimap).toBe(false);
    expect(JSON.parse(window.localStorage.getItem("default-storage")!).state.minimap).toBe(false);
    await userEvent.click(minimap);
    expect(useDefaultStorageStore.getState().minimap).toBe(true);
  });

  it("follows a change made elsewhere and shows the placeholder for a value no option has", () => {
    render(<SettingsPage />);
    act(() =>
      useDefaultStorageStore.setState({ cornerStyle: "12px", nodeColor: "var(--color-rose-500)" }),
    );
    expect(trigger("corner-style").textContent).toBe("Corner style");
    expect(trigger("bg-color").textContent).toBe("rose");
    expect(useDefaultStorageStore.getState().cornerStyle).toBe("12px");
  });
});
