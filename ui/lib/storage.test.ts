import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createTree,
  deleteTree,
  flushSaves,
  listTrees,
  loadTree,
  pickFolder,
  registerWaitingSave,
  saveTree,
} from "./storage";
import { useFolderPathStore } from "./stores";
import {
  installFakeHost,
  type FakeHost,
  type FakeHostOptions,
  type HostCall,
} from "./test/fake-host";
import { shapeNode } from "./test/tree-records";
import type { EdgeRecord, NodeRecord } from "./tree";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let fake: FakeHost;

async function start(options: FakeHostOptions = {}, folder: "chosen" | "none" = "chosen") {
  fake = await installFakeHost(options);
  useFolderPathStore.setState({ path: folder === "chosen" ? fake.folder : null, refreshKey: 0 });
}

beforeEach(() => {
  vi.mocked(toast.error).mockClear();
  vi.mocked(toast.success).mockClear();
});
afterEach(() => fake.dispose());

function notifications(): string[] {
  return [
    ...vi.mocked(toast.error).mock.calls.map(([title]) => `error: ${String(title)}`),
    ...vi.mocked(toast.success).mock.calls.map(([title]) => `success: ${String(title)}`),
  ];
}

const refreshKey = () => useFolderPathStore.getState().refreshKey;
const commands = () => fake.calls.map((call) => call.cmd);
const text = (name: string) => readFileSync(fake.file(name), "utf8");
const writtenTexts = () =>
  fake.calls
    .filter((call) => call.cmd === "plugin:fs|write_text_file")
    .map((call) => new TextDecoder().decode(call.body as Uint8Array));

const node = (id: string): NodeRecord => shapeNode(id, { label: "Node 1" });
const edge: EdgeRecord = {
  type: "default",
  source: "a",
  sourceHandle: "right",
  target: "b",
  targetHandle: "left",
  id: "xy-edge__aright-bleft",
};

describe("call sequences", () => {
  const json = (value: unknown) => JSON.stringify(value);
  it("pickFolder opens the picker once and stores the answer", async () => {
    await start({}, "none");
    await pickFolder();
    expect(fake.calls).toEqual([
      {
        cmd: "plugin:dialog|open",
        body: '{"options":{"multiple":false,"directory":true}}',
        headers: {},
      },
    ]);
    expect(useFolderPathStore.getState().path).toBe(fake.folder);
  });

  it("createTree joins, asks exists, writes the pretty document, then refreshes", async () => {
    await start();
    await createTree("plan");
    const path = fake.file("plan.json");
    const [join, exists, write] = fake.calls as [HostCall, HostCall, HostCall];
    expect([join, exists]).toEqual([
      { cmd: "plugin:path|join", body: json({ paths: [fake.folder, "plan.json"] }), headers: {} },
      { cmd: "plugin:fs|exists", body: json({ path }), headers: {} },
    ]);
    expect(write.cmd).toBe("plugin:fs|write_text_file");
    expect(write.headers).toEqual({
      path: `${fake.folder.replaceAll("/", "%2F")}%2Fplan.json`,
      options: "undefined",
    });
    expect(new TextDecoder().decode(write.body as Uint8Array)).toBe(text("plan.json"));
    expect(text("plan.json")).toMatch(
      /^\{\n  "id": "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",\n  "name": "plan",\n  "nodes": \[\],\n  "edges": \[\]\n\}$/,
    );
    expect(notifications()).toEqual(["success: Tree created"]);
    expect(refreshKey()).toBe(1);
  });

  it("saveTree makes join, read, join, write and writes compact JSON", async () => {
    await start();
    await createTree("plan");
    fake.calls.length = 0;
    await saveTree("plan", [node("a")], [edge]);
    const path = fake.file("plan.json");
    expect(
      fake.calls.map(({ cmd, body }) => [cmd, typeof body === "string" ? body : "bytes"]),
    ).toEqual([
      ["plugin:path|join", json({ paths: [fake.folder, "plan.json"] })],
      ["plugin:fs|read_text_file", json({ path })],
      ["plugin:path|join", json({ paths: [fake.folder, "plan.json"] })],
      ["plugin:fs|write_text_file", "bytes"],
    ]);
    const saved = JSON.parse(text("plan.json")) as Record<string, unknown>;
    expect(Object.keys(saved)).toEqual(["id", "name", "nodes", "edges"]);
    expect(saved).toMatchObject({ name: "plan", nodes: [node("a")], edges: [edge] });
    expect(text("plan.json")).toBe(JSON.stringify(saved));
  });

  it.each([
    { operation: "listTrees", run: () => listTrees(), sequence: ["plugin:fs|read_dir"] },
    {
      operation: "loadTree",
      run: () => loadTree("t"),
      sequence: ["plugin:path|join", "plugin:fs|read_text_file"],
    },
    {
      operation: "deleteTree",
      run: () => deleteTree("t"),
      sequence: ["plugin:path|join", "plugin:fs|remove"],
    },
  ])("$operation makes $sequence", async ({ run, sequence }) => {
    await start();
    writeFileSync(fake.file("t.json"), '{"nodes":[],"edges":[]}');
    await run();
    expect(commands()).toEqual(sequence);
  });
});

describe("createTree", () => {
  it("refuses an existing tree and leaves its file byte for byte", async () => {
    await start();
    await createTree("plan");
    const before = text("plan.json");
    await createTree("plan");
    expect(text("plan.json")).toBe(before);
    expect(notifications()).toEqual(["error: File already exist", "success: Tree created"]);
    expect(refreshKey()).toBe(1);
  });

  it.each([" plan ", "ä#%?", "a.json", ".hidden", "..."])(
    "uses %j exactly as typed",
    async (name) => {
      await start();
      await createTree(name);
      expect(JSON.parse(text(`${name}.json`))).toMatchObject({ name });
      await expect(listTrees()).resolves.toEqual([name]);
    },
  );

  it.each(["", ".", "..", "a/b", "../up", "a\\b"])(
    "refuses %j without a host call",
    async (name) => {
      await start();
      await expect(createTree(name)).rejects.toThrow();
      expect(notifications()).toEqual(["error: Invalid tree name"]);
      expect(fake.calls).toEqual([]);
      expect(refreshKey()).toBe(0);
    },
  );

  it("a failed write rejects, says which tree and why, and refreshes nothing", async () => {
    await start();
    useFolderPathStore.setState({ path: fake.file("missing-folder") });
    await expect(createTree("plan")).rejects.toMatch(/ENOENT/);
    expect(notifications()).toEqual([
      expect.stringMatching(/^error: Could not create "plan": ENOENT: no such file/),
    ]);
    expect(refreshKey()).toBe(0);
  });
});

describe("failures", () => {
  // The folder moved away; a tree's file that is not there opens to the not-found view alone, so
  // its open fails on a folder that stands in the file's place instead.
  const folderMovedAway = () => useFolderPathStore.setState({ path: fake.file("moved away") });
  it.each([
    {
      what: "open",
      run: () => loadTree("t"),
      setUp: () => mkdirSync(fake.file("t.json")),
      reason: "EISDIR",
    },
    { what: "save", run: () => saveTree("t", [node("a")], []), setUp: folderMovedAway },
    { what: "delete", run: () => deleteTree("t"), setUp: folderMovedAway },
    { what: "create", run: () => createTree("t"), setUp: folderMovedAway },
  ])(
    "a failed $what names the tree and the system's reason, once per tree",
    async ({ what, run, setUp, reason = "ENOENT" }) => {
      await start();
      setUp();
      await expect(run()).rejects.toMatch(reason);
      await expect(run()).rejects.toMatch(reason);
      const calls = vi.mocked(toast.error).mock.calls;
      expect(calls).toHaveLength(2);
      expect(String(calls[0]?.[0])).toMatch(new RegExp(`^Could not ${what} "t": ${reason}`));
      // The second failure replaces the first notification instead of stacking another.
      expect(calls[1]?.[1]).toEqual({ id: `${what}:t` });
      expect(calls[0]?.[1]).toEqual(calls[1]?.[1]);
    },
  );

  it("shows only the system's reason of a host error", async () => {
    await start({
      fail: {
        "plugin:fs|write_text_file":
          "failed to write bytes to file at path: /f/t.json with error: No space left on device (os error 28)",
      },
    });
    writeFileSync(fake.file("t.json"), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    await expect(saveTree("t", [node("a")], [])).rejects.toBe(
      "failed to write bytes to file at path: /f/t.json with error: No space left on device (os error 28)",
    );
    expect(notifications()).toEqual([
      'error: Could not save "t": No space left on device (os error 28)',
    ]);
  });
});

describe("flushSaves", () => {
  it("sends every waiting save, also one that arrives while it runs, and resolves once written", async () => {
    await start({ delay: () => 50 });
    writeFileSync(fake.file("t.json"), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    // The edit reaches the editor only a moment after the flush began.
    let due: NodeRecord[] | null = null;
    setTimeout(() => (due = [node("late")]), 10);
    const unregister = registerWaitingSave(() => {
      if (due === null) return false;
      void saveTree("t", due, []);
      due = null;
      return true;
    });
    await flushSaves();
    unregister();
    expect(JSON.parse(text("t.json")).nodes).toEqual([node("late")]);
    // Taken back, a waiting save is no longer sent; with nothing to do the flush resolves at once.
    await flushSaves();
    expect(writtenTexts()).toHaveLength(1);
  });

  it("resolves only once the saves of every tree are written, however long each write takes", async () => {
    // The trees' writes end in another order than they began: b's first, then c's, then a's.
    const writeTimes: Record<string, number> = { "a.json": 150, "b.json": 0, "c.json": 75 };
    await start({
      delay: (call) =>
        call.cmd === "plugin:fs|write_text_file"
          ? (writeTimes[path.basename(decodeURIComponent(call.headers.path!))] ?? 0)
          : 0,
    });
    const trees = ["a", "b", "c"];
    for (const tree of trees)
      writeFileSync(fake.file(`${tree}.json`), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    const saves = trees.map((tree) => saveTree(tree, [node(tree)], []));
    await flushSaves();
    for (const tree of trees) expect(JSON.parse(text(`${tree}.json`)).nodes).toEqual([node(tree)]);
    await Promise.all(saves);
  });
});

describe("listTrees", () => {
  it("keeps the .json entries in the host's order", async () => {
    await start();
    for (const name of ["a.json", "notes.txt", "a.json.bak", "B.JSON", "z.json", "m.json"])
      writeFileSync(fake.file(name), "{}");
    mkdirSync(fake.file("images"));
    await expect(listTrees()).resolves.toEqual(["z", "m", "a"]);
  });

  it("answers an empty folder with an empty list", async () => {
    await start();
    await expect(listTrees()).resolves.toEqual([]);
  });

  it("rejects when the folder is gone", async () => {
    await start();
    useFolderPathStore.setState({ path: fake.file("moved") });
    await expect(listTrees()).rejects.toMatch(/ENOENT/);
  });
});

describe("loadTree", () => {
  const nodeWith = (fields: Record<string, unknown>) =>
    JSON.stringify({ nodes: [{ ...node("a"), ...fields }], edges: [] });

  it("answers the whole document, every top-level key kept", async () => {
    await start();
    const document = { id: "1", extra: [1], name: "t", nodes: [node("a")], edges: [edge] };
    writeFileSync(fake.file("t.json"), JSON.stringify(document));
    await expect(loadTree("t")).resolves.toEqual(document);
  });

  it.each([
    { file: "not JSON", content: '{"nodes":[' },
    { file: "a JSON array", content: "[]" },
    { file: "JSON null", content: "null" },
    { file: "an object without edges", content: '{"nodes":[]}' },
    { file: "a node without position", content: '{"nodes":[{"id":"a","data":{}}],"edges":[]}' },
    { file: "an edge without a target", content: '{"nodes":[],"edges":[{"id":"e","source":"a"}]}' },
    // Values the canvas kit cannot take in; the page would also fall back to its not-found view
    // when drawing failed, but the check refuses them before an editor opens.
    { file: "a label that is an object", content: nodeWith({ data: { label: {} } }) },
    { file: "an extent that is no pair of points", content: nodeWith({ extent: [[0, 0]] }) },
    { file: "handles that are no list", content: nodeWith({ handles: {} }) },
    { file: "handles that hold no handle", content: nodeWith({ handles: [null] }) },
  ])("rejects for $file and writes nothing", async ({ content }) => {
    await start();
    writeFileSync(fake.file("t.json"), content);
    await expect(loadTree("t")).rejects.toBeInstanceOf(Error);
    expect(writtenTexts()).toEqual([]);
    expect(text("t.json")).toBe(content);
  });

  it.each([
    { where: "in the chosen folder", folder: () => fake.folder },
    { where: "nor its folder", folder: () => fake.file("moved away") },
  ])("rejects for a file that is not there, $where, and shows nothing", async ({ folder }) => {
    await start();
    useFolderPathStore.setState({ path: folder() });
    await expect(loadTree("t")).rejects.toMatch(/ENOENT/);
    expect(notifications()).toEqual([]);
  });

  // The file is there, so the not-found view alone would tell the user something else than what
  // happened: the notification says why it did not open.
  const unreadable =
    "failed to open file at path: /f/t.json with error: Permission denied (os error 13)";
  it.each<{
    file: string;
    host?: FakeHostOptions;
    folder?: boolean;
    content?: string;
    reason: string;
  }>([
    {
      file: "is there but cannot be read",
      host: { fail: { "plugin:fs|read_text_file": unreadable } },
      reason: "Permission denied (os error 13)",
    },
    {
      // Then whether the file is there cannot be told either, and the read's reason is all there is.
      file: "cannot be read or looked at",
      host: {
        fail: { "plugin:fs|read_text_file": unreadable, "plugin:fs|exists": "forbidden path" },
      },
      reason: "Permission denied (os error 13)",
    },
    { file: "is a folder", folder: true, reason: "EISDIR" },
    { file: "is not JSON", content: '{"nodes":[', reason: "JSON" },
  ])(
    "rejects for a file that $file and says why",
    async ({ host, folder, content = '{"nodes":[],"edges":[]}', reason }) => {
      await start(host);
      if (folder) mkdirSync(fake.file("t.json"));
      else writeFileSync(fake.file("t.json"), content);
      await expect(loadTree("t")).rejects.toBeDefined();
      expect(notifications()).toEqual([expect.stringMatching(/^error: Could not open "t": /)]);
      expect(notifications()[0]).toContain(reason);
    },
  );

  it.each([
    {
      file: "holds no tree document",
      content: "[]",
      reason: "t.json does not hold a tree document",
    },
    { file: "lacks its edges", content: '{"nodes":[]}', reason: "t.json has no list of edges" },
    {
      file: "holds a label that cannot be drawn",
      content: nodeWith({ data: { label: { text: "A" } } }),
      reason: 'node "a": its label is neither text nor a number',
    },
    {
      file: "holds an edge style that cannot be set",
      content: JSON.stringify({ nodes: [], edges: [{ ...edge, style: ["red"] }] }),
      reason: `edge "${edge.id}": its style property "0" cannot be set`,
    },
  ])("says which record and field when the file $file", async ({ content, reason }) => {
    await start();
    writeFileSync(fake.file("t.json"), content);
    await expect(loadTree("t")).rejects.toThrow(reason);
    expect(notifications()).toEqual([`error: Could not open "t": ${reason}`]);
  });
});

describe("saveTree", () => {
  it("keeps every other top-level key in its place and appends missing lists", async () => {
    await start();
    writeFileSync(
      fake.file("k.json"),
      '{"id":"1","extra":{"x":[1]},"nodes":[],"name":"k","tail":null}',
    );
    await saveTree("k", [node("a")], [edge]);
    const nodes = JSON.stringify([node("a")]);
    const edges = JSON.stringify([edge]);
    expect(text("k.json")).toBe(
      `{"id":"1","extra":{"x":[1]},"nodes":${nodes},"name":"k","tail":null,"edges":${edges}}`,
    );
  });

  const notATree = new Error("t.json does not hold a tree document");
  it.each([
    // The host's own error text for the read.
    { file: "deleted", content: undefined, rejection: expect.stringMatching(/^ENOENT: .*t\.json/) },
    { file: "not JSON", content: '{"id":"1","nodes":[', rejection: expect.any(SyntaxError) },
    { file: "JSON but not an object", content: "[1,2]", rejection: notATree },
    { file: "JSON null", content: "null", rejection: notATree },
  ])("rejects for a $file file and leaves the disk unchanged", async ({ content, rejection }) => {
    await start();
    if (content !== undefined) writeFileSync(fake.file("t.json"), content);
    await expect(saveTree("t", [node("a")], [])).rejects.toEqual(rejection);
    expect(writtenTexts()).toEqual([]);
    expect(content === undefined ? existsSync(fake.file("t.json")) : text("t.json")).toBe(
      content ?? false,
    );
  });
});

describe("deleteTree", () => {
  it("removes the file and refreshes", async () => {
    await start();
    await createTree("plan");
    await deleteTree("plan");
    expect(existsSync(fake.file("plan.json"))).toBe(false);
    expect(refreshKey()).toBe(2);
  });

  it("rejects for a missing file without refreshing", async () => {
    await start();
    await expect(deleteTree("gone")).rejects.toMatch(/ENOENT/);
    expect(refreshKey()).toBe(0);
  });
});

describe("no folder chosen", () => {
  it.each([
    { operation: "listTrees", run: () => listTrees(), notification: [] },
    { operation: "loadTree", run: () => loadTree("t"), notification: [] },
    { operation: "saveTree", run: () => saveTree("t", [], []), notification: [] },
    { operation: "deleteTree", run: () => deleteTree("t"), notification: [] },
    {
      operation: "createTree",
      run: () => createTree("t"),
      notification: ["error: Folder not found"],
    },
  ])("$operation resolves with nothing and calls no host", async ({ run, notification }) => {
    await start({}, "none");
    await expect(run()).resolves.toBeUndefined();
    expect(fake.calls).toEqual([]);
    expect(notifications()).toEqual(notification);
  });

  it("a cancelled picker says so and keeps the folder unset", async () => {
    await start({ picked: null }, "none");
    await pickFolder();
    expect(notifications()).toEqual(["error: No Folder selected."]);
    expect(useFolderPathStore.getState().path).toBeNull();
  });
});

describe("operations on one tree run one after another", () => {
  // The first write of the test lands late, so unqueued operations would overtake it.
  const slowFirstWrite = () => {
    let writes = 0;
    return (call: HostCall) =>
      call.cmd === "plugin:fs|write_text_file" && writes++ === 0 ? 40 : 0;
  };
  const lists = (id: string): [NodeRecord[], EdgeRecord[]] => [[node(id)], []];

  it("overlapping saves end with the newest lists, the waiting ones merged", async () => {
    await start({ delay: slowFirstWrite() });
    writeFileSync(fake.file("t.json"), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    await Promise.all(["1", "2", "3"].map((id) => saveTree("t", ...lists(id))));
    expect(
      writtenTexts().map(
        (written) => (JSON.parse(written) as { nodes: NodeRecord[] }).nodes[0]?.id,
      ),
    ).toEqual(["1", "3"]);
    expect(JSON.parse(text("t.json"))).toMatchObject({ nodes: [node("3")] });
  });

  it.each([
    { order: "save, delete", steps: ["save", "delete"], writes: 1 },
    { order: "save, save, delete", steps: ["save", "save", "delete"], writes: 1 },
    { order: "delete, save", steps: ["delete", "save"], writes: 0 },
  ])("$order leaves no file behind", async ({ steps, writes }) => {
    await start({ delay: slowFirstWrite() });
    writeFileSync(fake.file("t.json"), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    const settled = await Promise.allSettled(
      steps.map((step) => (step === "save" ? saveTree("t", ...lists("n")) : deleteTree("t"))),
    );
    expect(existsSync(fake.file("t.json"))).toBe(false);
    expect(writtenTexts()).toHaveLength(writes);
    expect(settled[steps.indexOf("delete")]?.status).toBe("fulfilled");
  });

  it("a load asked for after a save reads the saved lists", async () => {
    await start({ delay: slowFirstWrite() });
    writeFileSync(fake.file("t.json"), '{"id":"1","name":"t","nodes":[],"edges":[]}');
    const [, loaded] = await Promise.all([saveTree("t", ...lists("new")), loadTree("t")]);
    expect(loaded?.nodes).toEqual([node("new")]);
  });

  it("two creates of one name make one tree", async () => {
    await start();
    await Promise.all([createTree("t"), createTree("t")]);
    expect(notifications()).toEqual(["error: File already exist", "success: Tree created"]);
    expect(refreshKey()).toBe(1);
  });

  it("a failed save does not hold up the next operation of that tree", async () => {
    await start();
    await expect(saveTree("t", ...lists("n"))).rejects.toMatch(/ENOENT/);
    writeFileSync(fake.file("t.json"), "{}");
    await expect(saveTree("t", ...lists("n"))).resolves.toBeUndefined();
    expect(JSON.parse(text("t.json"))).toEqual({ nodes: [node("n")], edges: [] });
  });
});
