import { readFileSync, writeFileSync } from "node:fs";
import { act, cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flushSaves } from "@/lib/storage";
import { useFolderPathStore, useSelectionStore } from "@/lib/stores";
import { installFakeHost, type FakeHost, type FakeHostOptions } from "@/lib/test/fake-host";
import type { TreeDocument } from "@/lib/tree";
import { file, opens, records, refused } from "@/lib/test/tree-shapes";
import { at, shapeNode } from "@/lib/test/tree-records";
import { renderTreeRoute } from "./test/harness";

let fake: FakeHost;

async function start(files: Record<string, string>, options: FakeHostOptions = {}) {
  fake = await installFakeHost(options);
  for (const [name, text] of Object.entries(files)) writeFileSync(fake.file(name), text);
  useFolderPathStore.setState({ path: fake.folder, refreshKey: 0 });
}
afterEach(async () => {
  // The page closes first, and every storage operation it started ends against this test's host:
  // one still queued (the closing save behind a write in flight) would reach the next test's host.
  cleanup();
  await flushSaves();
  await fake.dispose();
});

const tree = (name: string, ...labels: string[]): string =>
  JSON.stringify(
    {
      id: `id-${name}`,
      name,
      nodes: labels.map((label, index) => shapeNode(label, {}, at(index * 200))),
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

  it("draws every shape the check lets through, shows it in the panel and saves it as it was read", async () => {
    const rows = opens.map(([what, fields], index) => ({
      what,
      ...records(fields, String(index)),
    }));
    const stored = {
      id: "t",
      name: "plan",
      nodes: rows.map((row) => row.node),
      edges: rows.map((row) => row.edge),
    };
    await start({ "plan.json": JSON.stringify(stored, null, 2) });
    renderTreeRoute("/tree/plan");
    // An edge is drawn once the canvas has measured its handles. One whose handle the node lacks
    // is not drawn, and kept all the same: a source handle 1, or the right and left handles on a
    // node without a type, which the kit draws as its own default node (handles top and bottom).
    const undrawn = ["a null type", "edge handles of other kinds"];
    await waitFor(() => {
      expect(document.querySelectorAll(".react-flow__node")).toHaveLength(rows.length);
      expect(document.querySelectorAll(".react-flow__edge")).toHaveLength(
        rows.length - undrawn.length,
      );
    });
    const drawn = (what: string) => {
      const index = rows.findIndex((row) => row.what === what);
      const box = screen.getByTestId(`rf__node-a${index}`).firstElementChild as HTMLElement;
      return {
        box,
        label: box.querySelector("p")!,
        edge: screen.queryByTestId(`rf__edge-e${index}`),
      };
    };
    expect(drawn("a label true").label.textContent).toBe("");
    expect(drawn("a label that is a number or a list of text").label.textContent).toBe("A1");
    expect(drawn("a cornerStyle of 8").box.style.borderRadius).toBe("8px");
    expect(drawn("a null bgColor").box.style.backgroundColor).toBe("var(--color-zinc-800)");
    const path = (what: string) =>
      drawn(what).edge!.querySelector<SVGPathElement>(".react-flow__edge-path")!;
    expect(path("a style value that is a list").style.strokeDasharray).toBe("4,2");
    expect(path("an edge style key in CSS's spelling").style.stroke).toBe("var(--color-red-500)");

    // The first save holds every record as it was read but for the measured size, which the
    // canvas sets as soon as it has measured the node (before or after that save).
    await waitFor(() => expect(commands("plugin:fs|write_text_file")).toHaveLength(1));
    const written = commands("plugin:fs|write_text_file")[0]!;
    const saved = JSON.parse(new TextDecoder().decode(written.body as Uint8Array)) as TreeDocument;
    const unmeasured = (nodes: object[]) => nodes.map((node) => ({ ...node, measured: undefined }));
    expect(unmeasured(saved.nodes)).toEqual(unmeasured(stored.nodes));
    expect(saved.edges).toEqual(stored.edges);

    // The panel shows each of them.
    const panel = screen.getByTestId("panel");
    for (const [index, row] of rows.entries()) {
      act(() => screen.getByTestId(`rf__node-a${index}`).click());
      expect(within(panel).getByText("node"), row.what).toBeTruthy();
      const edge = drawn(row.what).edge;
      if (edge === null) continue;
      act(() => edge.dispatchEvent(new MouseEvent("click", { bubbles: true })));
      expect(within(panel).getByText("edge"), row.what).toBeTruthy();
    }
    expect(screen.queryByText("Tree not found or deleted")).toBeNull();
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
    // Values the canvas, the shape node or the panel cannot draw, refused by the check.
    ...refused.map(([what, fields]): [string, string] => [what, JSON.stringify(file(fields))]),
    // Values the check does not judge and the canvas cannot draw: the drawing fails.
    [
      "a node aria label that cannot be text",
      JSON.stringify(file({ node: { ariaLabel: { toString: 1 } } })),
    ],
    [
      "an edge aria label that cannot be text",
      JSON.stringify(file({ edge: { ariaLabel: { toString: 1 } } })),
    ],
  ];
  it.each(files)("shows for %s and never writes the file", async (_case, text) => {
    // A failed drawing is reported by React on the console.
    const failures = vi.spyOn(console, "error").mockImplementation(() => {});
    await start(text === null ? {} : { "plan.json": text });
    renderTreeRoute("/tree/plan");
    await notFound();
    const image = screen.getByRole("img", { name: "Tree not found" });
    expect(image.getAttribute("src")).toBe("/notfound.svg");
    // Sends any save still waiting and resolves once every storage operation asked for so far
    // has finished: a write made for this tree, by a pending save or by the editor's closing
    // flush, would be on record by now.
    await act(() => flushSaves());
    failures.mockRestore();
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
