import { readFileSync, writeFileSync } from "node:fs";
import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useFolderPathStore, useSelectionStore } from "@/lib/stores";
import { installFakeHost, type FakeHost, type FakeHostOptions } from "@/lib/test/fake-host";
import type { TreeDocument } from "@/lib/tree";
import { renderTreeRoute, shapeNode } from "./test/harness";

let fake: FakeHost;

async function start(files: Record<string, string>, options: FakeHostOptions = {}) {
  fake = await installFakeHost(options);
  for (const [name, text] of Object.entries(files)) writeFileSync(fake.file(name), text);
  useFolderPathStore.setState({ path: fake.folder, refreshKey: 0 });
}
afterEach(() => fake.dispose());

const tree = (name: string, ...labels: string[]): string =>
  JSON.stringify(
    {
      id: `id-${name}`,
      name,
      nodes: labels.map((label, index) => shapeNode(label, {}, index * 200)),
      edges: [],
    },
    null,
    2,
  );
const commands = (cmd: string) => fake.calls.filter((call) => call.cmd === cmd);
const readPaths = () =>
  commands("plugin:fs|read_text_file").map(
    (call) => JSON.parse(call.body as string).path as string,
  );
const wait = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
const notFound = () => screen.findByText("Tree not found or deleted");

describe("opening a tree", () => {
  it("shows the tree's nodes and saves it once after opening, keeping its other keys", async () => {
    await start({ "plan.json": tree("plan", "Alpha", "Beta") });
    renderTreeRoute("/tree/plan");
    expect(await screen.findByText("Alpha")).toBeTruthy();
    expect(screen.getByText("Beta")).toBeTruthy();
    await waitFor(() => expect(commands("plugin:fs|write_text_file")).toHaveLength(1), {
      timeout: 2000,
    });
    // The call is recorded when it arrives; the file is whole once the fake host has written it.
    const saved = await waitFor(
      () => JSON.parse(readFileSync(fake.file("plan.json"), "utf8")) as TreeDocument,
    );
    expect(saved.id).toBe("id-plan");
    expect(saved.nodes.map((node) => node.data.label)).toEqual(["Alpha", "Beta"]);
  });

  const routes: [string, string, string][] = [
    ["a space typed as an escape", "/tree/My%20tree", "My tree.json"],
    ["a hash escaped in the link", "/tree/a%23b", "a#b.json"],
    ["a percent escaped twice in the link", "/tree/50%2525", "50%.json"],
    ["a percent escape kept in the name", "/tree/a%252520b", "a%20b.json"],
    ["a lone percent typed by hand", "/tree/100%", "100%.json"],
  ];
  it.each(routes)("finds the file for %s", async (_case, path, file) => {
    await start({ [file]: tree(file, "Here") });
    renderTreeRoute(path);
    expect(await screen.findByText("Here")).toBeTruthy();
    expect(readPaths()).toEqual([fake.file(file)]);
  });
});

describe("the not-found view", () => {
  const files: [string, string | null][] = [
    ["a missing file", null],
    ["a file that is not JSON", "{ nodes: "],
    ["a JSON array", "[]"],
    ["a JSON string", '"plan"'],
    ["nodes that are no list", '{"nodes":{},"edges":[]}'],
    ["no edges", '{"nodes":[]}'],
    ["a node without data", '{"nodes":[{"id":"a","position":{"x":0,"y":0}}],"edges":[]}'],
    ["a node without position", '{"nodes":[{"id":"a","data":{}}],"edges":[]}'],
    ["an edge without a source", '{"nodes":[],"edges":[{"id":"e","target":"a"}]}'],
  ];
  it.each(files)("shows for %s and never writes the file", async (_case, text) => {
    await start(text === null ? {} : { "plan.json": text });
    renderTreeRoute("/tree/plan");
    await notFound();
    const image = screen.getByRole("img", { name: "Tree not found" });
    expect(image.getAttribute("src")).toBe("/notfound.svg");
    await wait(600);
    expect(commands("plugin:fs|write_text_file")).toEqual([]);
    if (text !== null) expect(readFileSync(fake.file("plan.json"), "utf8")).toBe(text);
  });
});

describe("moving between trees", () => {
  it("shows only the newer tree when the older one loads late, and never saves it into the newer file", async () => {
    const slowA = (call: { cmd: string; body: string | Uint8Array }) =>
      call.cmd === "plugin:fs|read_text_file" && String(call.body).includes("a.json") ? 300 : 0;
    await start({ "a.json": tree("a", "From A"), "b.json": tree("b", "From B") }, { delay: slowA });
    const view = renderTreeRoute("/tree/a");
    act(() => view.navigate("/tree/b"));
    expect(await screen.findByText("From B")).toBeTruthy();
    await wait(900);
    expect(screen.queryByText("From A")).toBeNull();
    const b = JSON.parse(readFileSync(fake.file("b.json"), "utf8")) as TreeDocument;
    expect(b.nodes.map((node) => node.data.label)).toEqual(["From B"]);
    expect(readFileSync(fake.file("a.json"), "utf8")).toBe(tree("a", "From A"));
  });

  it("clears the selection and saves the first tree's pending change when another tree opens", async () => {
    await start({ "a.json": tree("a", "From A"), "b.json": tree("b", "From B") });
    const view = renderTreeRoute("/tree/a");
    const node = await screen.findByText("From A");
    act(() => node.closest<HTMLElement>(".react-flow__node")!.click());
    expect(useSelectionStore.getState().id).toBe("From A");
    act(() => view.navigate("/tree/b"));
    expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null });
    await screen.findByText("From B");
    await waitFor(() => {
      const a = JSON.parse(readFileSync(fake.file("a.json"), "utf8")) as TreeDocument;
      expect(a.nodes[0]!.selected).toBe(true);
    });
    expect(screen.queryByTestId("panel")!.textContent).toBe("");
  });
});
