import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { unlink } from "node:fs/promises";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { flushSaves } from "@/lib/storage";
import { useFolderPathStore, useSelectionStore } from "@/lib/stores";
import { installFakeHost, type FakeHost, type FakeHostOptions } from "@/lib/test/fake-host";
import { installFakeMedia } from "@/components/test/fake-media";
import { App } from "./App";

let fake: FakeHost;

async function start(
  at: string,
  {
    trees = [],
    folder = "chosen",
    host = {},
    files = {},
  }: {
    trees?: string[];
    folder?: "chosen" | "none";
    host?: FakeHostOptions;
    files?: Record<string, string>;
  } = {},
) {
  fake = await installFakeHost(host);
  for (const [name, text] of Object.entries(files)) writeFileSync(fake.file(name), text);
  for (const name of trees)
    writeFileSync(
      fake.file(`${name}.json`),
      JSON.stringify({ id: name, name, nodes: [], edges: [] }),
    );
  useFolderPathStore.setState({ path: folder === "chosen" ? fake.folder : null, refreshKey: 0 });
  installFakeMedia();
  window.history.pushState(null, "", at);
  return render(<App />);
}

beforeEach(() => {
  window.localStorage.clear();
  useSelectionStore.setState({ id: null, type: null });
  document.documentElement.className = "";
});
afterEach(async () => {
  // Toasts live in the toast kit's own module state, beyond the toaster that showed them.
  toast.dismiss();
  // The page closes first, and every storage operation it started ends against this test's host:
  // one still queued (the closing save behind a write in flight) would reach the next test's host.
  cleanup();
  await flushSaves();
  await fake.dispose();
});

const notFound = "404: No such page!";
// The files read so far, each once. The page reads its tree once to open it; the save made after
// drawing reads the file again, and on a loaded machine that read may come before a test looks.
const filesRead = () => [
  ...new Set(
    fake.calls
      .filter((call) => call.cmd === "plugin:fs|read_text_file")
      .map((call) => JSON.parse(call.body as string).path as string),
  ),
];
const sidebar = () => document.querySelector<HTMLElement>("[data-slot=sidebar]")!;
const treeEntries = () =>
  within(sidebar())
    .queryAllByRole("link")
    .filter((link) => link.getAttribute("href")!.startsWith("/tree/"))
    .map((link) => link.textContent);
const activeEntries = () =>
  [...sidebar().querySelectorAll("[data-slot=sidebar-menu-button][data-active]")].map(
    (button) => button.textContent,
  );

describe("routes", () => {
  const table: [string, string][] = [
    ["/", "Welcome to Quolla App"],
    ["/settings", "Settings"],
    ["/SETTINGS", "Settings"],
    ["/Settings/", "Settings"],
    ["/tree/", notFound],
    ["/tree/a/b", notFound],
    ["/index.html", notFound],
    ["/nowhere", notFound],
  ];

  it.each(table)("%s shows %j next to the sidebar", async (path, shown) => {
    await start(path);
    const main = document.querySelector("main")!;
    // The fallback is bare text after the sidebar trigger, with no element of its own.
    if (shown === notFound)
      expect(main.lastChild?.nodeType === Node.TEXT_NODE && main.lastChild.textContent).toBe(
        notFound,
      );
    else expect(within(main).getByRole("heading", { level: 1 }).textContent).toBe(shown);
    expect(within(sidebar()).getByText("General")).toBeTruthy();
  });

  const node = {
    id: "n1",
    position: { x: 0, y: 0 },
    data: { label: "Root", bgColor: "", textColor: "", cornerStyle: "0px", completed: false },
    type: "shape",
    width: 90,
    height: 40,
  };

  it.each([
    ["/tree/plan", "plan"],
    ["/Tree/plan/", "plan"],
    ["/tree/My%20tree", "My tree"],
  ])("%s opens the tree %j beside the properties panel", async (path, name) => {
    fake = await installFakeHost();
    writeFileSync(
      fake.file(`${name}.json`),
      JSON.stringify({ id: "t", name, nodes: [node], edges: [] }),
    );
    useFolderPathStore.setState({ path: fake.folder, refreshKey: 0 });
    useSelectionStore.setState({ id: "n1", type: "node" });
    installFakeMedia();
    window.history.pushState(null, "", path);
    render(<App />);
    const main = document.querySelector("main")!;
    await waitFor(() => expect(main.querySelector(".react-flow")).not.toBeNull());
    expect(filesRead()).toEqual([fake.file(`${name}.json`)]);
    // The panel stands after the main area, outside the canvas.
    await waitFor(() => expect(main.nextElementSibling).not.toBeNull());
    const panel = main.nextElementSibling as HTMLElement;
    expect(within(panel).getByDisplayValue("Root")).toBeTruthy();
  });

  // The router decodes the path before matching; each link must still open exactly its own file.
  it.each(["a#b", "q?x", "50%", "100%23", "My tree", "Ödön 東"])(
    "the sidebar link of %j opens that tree",
    async (name) => {
      await start("/settings", { trees: [name] });
      const link = await within(sidebar()).findByRole("link", { name });
      await userEvent.click(link);
      await waitFor(() => expect(document.querySelector("main .react-flow")).not.toBeNull());
      expect(filesRead()).toEqual([fake.file(`${name}.json`)]);
      expect(activeEntries()).toEqual([name]);
    },
  );

  it.each([
    ["/", ["Home"]],
    ["/settings", ["Settings"]],
    ["/settings/", []],
    ["/tree/a", ["a"]],
  ])("at %s the sidebar highlights %j", async (path, active) => {
    await start(path, { trees: ["a", "b"] });
    await waitFor(() => expect(treeEntries()).toEqual(["b", "a"]));
    expect(activeEntries().map((text) => text?.trim())).toEqual(active);
  });

  it("follows a sidebar link without loading the page, and back", async () => {
    await start("/");
    await userEvent.click(within(sidebar()).getByRole("link", { name: /Settings/ }));
    expect(window.location.pathname).toBe("/settings");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Settings");
    window.history.back();
    await waitFor(() =>
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to Quolla App"),
    );
  });
});

describe("a tree the canvas cannot draw", () => {
  it("shows the not-found view in the main area, writes nothing and leaves the sidebar working", async () => {
    const failures = vi.spyOn(console, "error").mockImplementation(() => {});
    // The tree check passes it (it does not judge the kit's aria label); the kit turns it into
    // text while drawing the node, and that throws.
    const broken = {
      id: "n1",
      position: { x: 0, y: 0 },
      data: { label: "Root" },
      type: "shape",
      ariaLabel: { toString: 1 },
    };
    const text = JSON.stringify({ nodes: [broken], edges: [] }, null, 2);
    await start("/tree/broken", { trees: ["good"], files: { "broken.json": text } });
    const main = document.querySelector("main")!;
    expect(await within(main).findByText("Tree not found or deleted")).toBeTruthy();
    // It is the drawing that failed, and the failure stayed inside the page.
    const drawingFailed = failures.mock.calls
      .flat()
      .some((part) => part instanceof Error && /convert object to primitive/.test(part.message));
    expect(drawingFailed).toBe(true);
    failures.mockRestore();
    // Sends every waiting save and resolves once every storage operation asked for so far has
    // finished: neither the editor's pending save nor its closing flush wrote the tree.
    await act(() => flushSaves());
    expect(fake.calls.filter((call) => call.cmd === "plugin:fs|write_text_file")).toEqual([]);
    expect(readFileSync(fake.file("broken.json"), "utf8")).toBe(text);

    await userEvent.click(await within(sidebar()).findByRole("link", { name: "good" }));
    await waitFor(() => expect(main.querySelector(".react-flow")).not.toBeNull());
    expect(within(main).queryByText("Tree not found or deleted")).toBeNull();
    expect(activeEntries()).toEqual(["good"]);
  });
});

describe("folder gate", () => {
  it("shows the folder screen at any path until a folder is chosen, then the route at once", async () => {
    await start("/settings", { folder: "none" });
    expect(screen.getByText("No Folder")).toBeTruthy();
    expect(document.querySelector("main")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Add Folder" }));
    await waitFor(() =>
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Settings"),
    );
    expect(useFolderPathStore.getState().path).toBe(fake.folder);
    expect(window.location.pathname).toBe("/settings");
    expect(screen.queryByText("No Folder")).toBeNull();
  });

  it("stays on the folder screen and says so when the picker is cancelled", async () => {
    await start("/", { folder: "none", host: { picked: null } });
    await userEvent.click(screen.getByRole("button", { name: "Add Folder" }));
    expect(await screen.findByText("No Folder selected.")).toBeTruthy();
    expect(screen.getByText("No Folder")).toBeTruthy();
    expect(useFolderPathStore.getState().path).toBeNull();
  });
});

describe("creating a tree from the sidebar", () => {
  async function openDialog() {
    await userEvent.click(within(sidebar()).getByRole("button", { name: "Create Tree" }));
    const dialog = await screen.findByRole("dialog", { name: "Create Tree" });
    return { dialog, field: within(dialog).getByLabelText<HTMLInputElement>("Tree name") };
  }

  it("creates the file, lists it, opens it and empties the field", async () => {
    await start("/settings", { trees: ["old"] });
    await waitFor(() => expect(treeEntries()).toEqual(["old"]));
    const { dialog, field } = await openDialog();
    await userEvent.type(field, "My plan{Enter}");
    expect(existsSync(fake.file("My plan.json"))).toBe(false);

    await userEvent.click(within(dialog).getByRole("button", { name: "Create" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(existsSync(fake.file("My plan.json"))).toBe(true);
    expect(window.location.pathname).toBe("/tree/My%20plan");
    await waitFor(() => expect(treeEntries()).toEqual(["old", "My plan"]));
    expect(await screen.findByText("Tree created")).toBeTruthy();

    const again = await openDialog();
    expect(again.field.value).toBe("");
  });

  it.each(["", ".", "..", "a/b", "a\\b"])("stays open with the refused name %j", async (name) => {
    await start("/settings");
    const { dialog, field } = await openDialog();
    if (name !== "") await userEvent.type(field, name);
    await userEvent.click(within(dialog).getByRole("button", { name: "Create" }));
    expect(await screen.findByText("Invalid tree name")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Create Tree" })).toBe(dialog);
    expect(field.value).toBe(name);
    expect(window.location.pathname).toBe("/settings");
    expect(fake.calls.filter((call) => call.cmd === "plugin:fs|write_text_file")).toEqual([]);
  });

  it("opens the existing tree when the name is taken", async () => {
    await start("/", { trees: ["plan"] });
    const { dialog, field } = await openDialog();
    await userEvent.type(field, "plan");
    await userEvent.click(within(dialog).getByRole("button", { name: "Create" }));
    expect(await screen.findByText("File already exist")).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(window.location.pathname).toBe("/tree/plan");
  });

  it("keeps the typed name when closed with Escape, apart from the home page's dialog", async () => {
    await start("/");
    const { field } = await openDialog();
    await userEvent.type(field, "draft");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect((await openDialog()).field.value).toBe("draft");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    await userEvent.click(screen.getByRole("button", { name: "New Tree" }));
    const home = await screen.findByRole("dialog", { name: "Create Tree" });
    expect(within(home).getByLabelText<HTMLInputElement>("Tree name").value).toBe("");
  });
});

describe("deleting a tree from its menu", () => {
  async function deleteFromMenu(name: string) {
    const before = window.location.pathname;
    await userEvent.click(within(sidebar()).getByRole("button", { name: `Actions of ${name}` }));
    const item = await screen.findByRole("menuitem", { name: "Delete" });
    // Opening the menu acts on the menu alone: the tree's link is not followed.
    expect(window.location.pathname).toBe(before);
    await userEvent.click(item);
  }

  it("removes the file and the entry and goes home, from another tree's page", async () => {
    await start("/tree/a", { trees: ["a", "b"] });
    await waitFor(() => expect(treeEntries()).toEqual(["b", "a"]));
    await deleteFromMenu("b");
    await waitFor(() => expect(treeEntries()).toEqual(["a"]));
    expect(existsSync(fake.file("b.json"))).toBe(false);
    expect(window.location.pathname).toBe("/");
  });

  it("stays where it is when the delete fails", async () => {
    // The host answers the remove late, as a busy one may.
    const lateRemove = (call: { cmd: string }) => (call.cmd === "plugin:fs|remove" ? 30 : 0);
    await start("/settings", { trees: ["a"], host: { delay: lateRemove } });
    await waitFor(() => expect(treeEntries()).toEqual(["a"]));
    await unlink(fake.file("a.json"));
    await deleteFromMenu("a");
    // The failure's own notification: by then the sidebar has had the failed delete's answer.
    expect(await screen.findByText(/^Could not delete "a": ENOENT/)).toBeTruthy();
    expect(window.location.pathname).toBe("/settings");
    expect(treeEntries()).toEqual(["a"]);
  });

  it("shows the disabled placeholder for an empty folder", async () => {
    await start("/settings");
    const placeholder = await within(sidebar()).findByRole("button", { name: "No trees found" });
    expect((placeholder as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("theme menu", () => {
  it("switches to the dark look and shows it in the footer", async () => {
    await start("/settings");
    const footer = document.querySelector<HTMLElement>("[data-slot=sidebar-footer]")!;
    expect(footer.querySelector(".tabler-icon-device-laptop")).not.toBeNull();
    await userEvent.click(within(footer).getByRole("button", { name: "Theme" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Dark" }));
    await waitFor(() => expect(footer.querySelector(".tabler-icon-moon")).not.toBeNull());
    expect(footer.textContent).toContain("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(window.localStorage.getItem("vite-ui-theme")).toBe("dark");
  });
});
