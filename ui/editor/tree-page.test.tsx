import { readFileSync, writeFileSync } from "node:fs";
import { act, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { flushSaves } from "@/lib/storage";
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
const writtenPaths = () =>
  commands("plugin:fs|write_text_file").map((call) => decodeURIComponent(call.headers.path!));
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

  it("opens a tree whose fields are absent or of any kind the canvas draws", async () => {
    const stored = {
      nodes: [
        // Only what the canvas cannot do without, and a label that is a number.
        { id: "n", position: { x: 0, y: 0 }, data: { label: 42 } },
        {
          ...shapeNode("m", {}, 200),
          style: { opacity: 0.5, "--accent": "red", outline: null },
          extent: [
            [0, 0],
            [500, 500],
          ],
          domAttributes: { title: "kept", tabIndex: 0, draggable: false },
        },
      ],
      edges: [
        {
          id: "e",
          source: "m",
          sourceHandle: "right",
          target: "n",
          targetHandle: null,
          label: 7,
          style: { strokeWidth: 2 },
          labelStyle: { fontWeight: 700 },
          labelBgPadding: [2, 4],
        },
      ],
    };
    await start({ "plan.json": JSON.stringify(stored) });
    renderTreeRoute("/tree/plan");
    expect(await screen.findByText("42")).toBeTruthy();
    expect(screen.getByTestId("rf__node-m").getAttribute("title")).toBe("kept");
    expect(await screen.findByText("7")).toBeTruthy();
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
  // One node or one edge that is whole but for the fields given.
  const withNode = (fields: Record<string, unknown>, data: Record<string, unknown> = {}) =>
    JSON.stringify({
      nodes: [{ id: "a", position: { x: 0, y: 0 }, data: { label: "A", ...data }, ...fields }],
      edges: [],
    });
  const withData = (data: Record<string, unknown>) => withNode({}, data);
  const withEdge = (fields: Record<string, unknown>) =>
    JSON.stringify({ nodes: [], edges: [{ id: "e", source: "a", target: "b", ...fields }] });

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
    // Values the canvas, the shape node or the panel cannot draw.
    ["a label that is an object", withData({ label: { text: "A" } })],
    ["a label that is a list of objects", withData({ label: [{ text: "A" }] })],
    ["a background colour that is no text", withData({ bgColor: { value: "red" } })],
    ["a text colour that is no text", withData({ textColor: 5 })],
    ["a corner style that is no text", withData({ cornerStyle: 10 })],
    ["a completed mark that is no flag", withData({ completed: "yes" })],
    ["a node type that is no text", withNode({ type: ["shape"] })],
    ["a width that is no number", withNode({ width: "90px" })],
    ["a height that is no number", withNode({ height: null })],
    ["a measured size that is no number", withNode({ measured: { width: "90", height: 40 } })],
    ["a node selected mark that is no flag", withNode({ selected: 1 })],
    ["a dragging mark that is no flag", withNode({ dragging: "no" })],
    ["a resizing mark that is no flag", withNode({ resizing: {} })],
    ["a node style that is text", withNode({ style: "color: red" })],
    ["a node style property that is an index", withNode({ style: { 0: "red" } })],
    ["a node style property that cannot be written", withNode({ style: { length: 1 } })],
    ["a node style value that is an object", withNode({ style: { color: { toString: "red" } } })],
    ["an extent that is no pair of points", withNode({ extent: [[0, 0]] })],
    ["handles that are no list", withNode({ handles: { top: {} } })],
    ["handles that hold no handle", withNode({ handles: [null] })],
    [
      "node attributes that replace the element's style",
      withNode({ domAttributes: { style: "x" } }),
    ],
    ["node attributes that are not plain values", withNode({ domAttributes: { title: {} } })],
    ["an edge type that is no text", withEdge({ type: 1 })],
    ["a source handle that is no text", withEdge({ sourceHandle: 1 })],
    ["a target handle that is no text", withEdge({ targetHandle: {} })],
    ["an edge selected mark that is no flag", withEdge({ selected: "true" })],
    ["an edge label that is an object", withEdge({ label: {} })],
    ["an edge style that is text", withEdge({ style: "stroke: red" })],
    ["an edge style that is a list", withEdge({ style: ["red"] })],
    [
      "an edge style value that is an object",
      withEdge({ style: { strokeWidth: { toString: 2 } } }),
    ],
    ["an edge colour that is no text", withEdge({ style: { stroke: { value: "red" } } })],
    ["an animated mark that is no flag", withEdge({ animated: "yes" })],
    ["an edge label style that is text", withEdge({ labelStyle: "x" })],
    ["an edge label box style that is a number", withEdge({ labelBgStyle: 5 })],
    ["an edge label padding that is no pair", withEdge({ labelBgPadding: null })],
    [
      "edge attributes that replace the element's reference",
      withEdge({ domAttributes: { ref: "x" } }),
    ],
  ];
  it.each(files)("shows for %s and never writes the file", async (_case, text) => {
    await start(text === null ? {} : { "plan.json": text });
    renderTreeRoute("/tree/plan");
    await notFound();
    const image = screen.getByRole("img", { name: "Tree not found" });
    expect(image.getAttribute("src")).toBe("/notfound.svg");
    // Sends any save still waiting and resolves once every storage operation asked for so far
    // has finished: a write made for this tree would be on record by now.
    await act(() => flushSaves());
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
    // Resolves once every storage operation asked for so far has finished, A's slow load among
    // them, and makes B's waiting save at once: by then A's answer has come and been dealt with.
    await act(() => flushSaves());
    expect(screen.queryByText("From A")).toBeNull();
    expect([...new Set(writtenPaths())]).toEqual([fake.file("b.json")]);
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
