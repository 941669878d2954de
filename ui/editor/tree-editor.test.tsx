import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerWaitingSave, saveTree } from "@/lib/storage";
import { initialNodeDefaults, useDefaultStorageStore, useSelectionStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";
import { at, edgeBetween, shapeNode } from "@/lib/test/tree-records";
import { renderEditor } from "./test/harness";

vi.mock("@/lib/storage", () => ({
  loadTree: vi.fn(),
  saveTree: vi.fn(() => Promise.resolve()),
  registerWaitingSave: vi.fn(() => () => true),
}));

const saves = () => vi.mocked(saveTree).mock.calls as [string, NodeRecord[], EdgeRecord[]][];
const lastSave = () => saves().at(-1)!;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function addButton(): HTMLElement {
  const buttons = [...document.querySelectorAll<HTMLElement>(".react-flow__controls-button")];
  const add = buttons.filter((button) => button.getAttribute("title") !== "Fit View");
  expect(add).toHaveLength(1);
  return add[0]!;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(saveTree).mockClear();
  useSelectionStore.setState({ id: null, type: null });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("automatic save", () => {
  it("saves an opened tree once, 500 ms after the canvas measured it", async () => {
    renderEditor("plan", [shapeNode("a")]);
    await advance(499);
    expect(saves()).toHaveLength(0);
    await advance(2000);
    expect(saves()).toHaveLength(1);
    const [name, nodes, edges] = lastSave();
    expect(name).toBe("plan");
    // Every element measures 800 by 600 in the test set-up.
    expect(nodes.map((node) => [node.id, node.measured])).toEqual([
      ["a", { width: 800, height: 600 }],
    ]);
    expect(edges).toEqual([]);
  });

  it("saves edits at 0 and 400 ms once, 500 ms after the last", async () => {
    renderEditor("plan", []);
    await advance(1000);
    const before = saves().length;
    fireEvent.click(addButton());
    await advance(400);
    fireEvent.click(addButton());
    await advance(490);
    expect(saves()).toHaveLength(before);
    await advance(20);
    expect(saves()).toHaveLength(before + 1);
    expect(lastSave()[1]).toHaveLength(2);
    await advance(2000);
    expect(saves()).toHaveLength(before + 1);
  });

  it("makes the pending save when the editor closes, and no other after", async () => {
    const view = renderEditor("plan", []);
    await advance(1000);
    const before = saves().length;
    fireEvent.click(addButton());
    await advance(100);
    view.unmount();
    expect(saves()).toHaveLength(before + 1);
    expect(lastSave()[0]).toBe("plan");
    expect(lastSave()[1].map((node) => node.data.label)).toEqual(["Node 1"]);
    await advance(2000);
    expect(saves()).toHaveLength(before + 1);
  });

  it("makes the pending save at once when the host asks before closing or reloading", async () => {
    const view = renderEditor("plan", []);
    await advance(1000);
    const before = saves().length;
    fireEvent.click(addButton());
    await advance(100);
    const sends = vi.mocked(registerWaitingSave).mock.calls.map(([send]) => send);
    expect(sends.length).toBeGreaterThan(0);
    act(() => sends.forEach((send) => send()));
    expect(saves()).toHaveLength(before + 1);
    expect(lastSave()[1].map((node) => node.data.label)).toEqual(["Node 1"]);
    await advance(2000);
    expect(saves()).toHaveLength(before + 1);
    view.unmount();
  });

  it("makes the pending save at once when the page goes away", async () => {
    renderEditor("plan", []);
    await advance(1000);
    const before = saves().length;
    fireEvent.click(addButton());
    await advance(100);
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    expect(saves()).toHaveLength(before + 1);
    expect(lastSave()[1]).toHaveLength(1);
    await advance(2000);
    expect(saves()).toHaveLength(before + 1);
  });
});

describe("adding a node", () => {
  it("adds Node 1 at 0,0 with the defaults stored when the button is pressed", async () => {
    useDefaultStorageStore.setState({
      nodeColor: "var(--color-red-500)",
      nodeTextColor: "var(--color-sky-500)",
      cornerStyle: "var(--radius)",
    });
    renderEditor("plan", []);
    fireEvent.click(addButton());
    useDefaultStorageStore.setState({ nodeColor: "var(--color-lime-500)" });
    fireEvent.click(addButton());
    await advance(1000);
    const [first, second] = lastSave()[1];
    expect(Object.keys(first!).slice(0, 6)).toEqual([
      "id",
      "position",
      "data",
      "type",
      "width",
      "height",
    ]);
    expect(Object.keys(first!.data)).toEqual([
      "label",
      "bgColor",
      "textColor",
      "cornerStyle",
      "completed",
    ]);
    expect(first).toMatchObject({
      position: { x: 0, y: 0 },
      data: {
        label: "Node 1",
        bgColor: "var(--color-red-500)",
        textColor: "var(--color-sky-500)",
        cornerStyle: "var(--radius)",
        completed: false,
      },
      type: "shape",
      width: 90,
      height: 40,
    });
    expect(second!.data.bgColor).toBe("var(--color-lime-500)");
    expect(first!.id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(second!.id).not.toBe(first!.id);
  });
  // Stored defaults are read from the page's storage as they stand; a kind of value no node look
  // takes gives way to the initial default, each field on its own.
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a null colour", { nodeColor: null }, { bgColor: initialNodeDefaults.nodeColor }],
    ["a corner style of 8", { cornerStyle: 8 }, { cornerStyle: initialNodeDefaults.cornerStyle }],
    [
      "a text colour that is an object, beside a usable colour",
      { nodeTextColor: { value: "red" }, nodeColor: "var(--color-red-500)" },
      { textColor: initialNodeDefaults.nodeTextColor, bgColor: "var(--color-red-500)" },
    ],
  ])("makes a new node with the initial default for %s", async (_case, stored, data) => {
    useDefaultStorageStore.setState({ ...initialNodeDefaults, ...stored });
    renderEditor("plan", []);
    fireEvent.click(addButton());
    await advance(1000);
    useDefaultStorageStore.setState(initialNodeDefaults);
    const [node] = lastSave()[1];
    expect(node!.data).toEqual({
      label: "Node 1",
      bgColor: initialNodeDefaults.nodeColor,
      textColor: initialNodeDefaults.nodeTextColor,
      cornerStyle: initialNodeDefaults.cornerStyle,
      completed: false,
      ...data,
    });
  });
});

describe("canvas", () => {
  it("holds only the fit-view button and the add button, and a minimap while it is on", async () => {
    useDefaultStorageStore.setState({ minimap: true });
    const view = renderEditor("plan", []);
    await advance(10);
    expect(document.querySelectorAll(".react-flow__controls-button")).toHaveLength(2);
    expect(document.querySelector(".react-flow__minimap")).not.toBeNull();
    act(() => useDefaultStorageStore.setState({ minimap: false }));
    expect(document.querySelector(".react-flow__minimap")).toBeNull();
    view.unmount();
  });
});

describe("colour mode", () => {
  afterEach(() => localStorage.removeItem("vite-ui-theme"));
  const wrapperMode = () => {
    const classes = screen.getByTestId("rf__wrapper").classList;
    return classes.contains("dark") ? "dark" : classes.contains("light") ? "light" : "none";
  };

  it.each([
    ["light", "light"],
    ["dark", "dark"],
  ])("draws the canvas %s for the theme %s", (theme, mode) => {
    localStorage.setItem("vite-ui-theme", theme);
    renderEditor("plan", []);
    expect(wrapperMode()).toBe(mode);
  });

  it("follows the system while the theme is system", async () => {
    localStorage.setItem("vite-ui-theme", "system");
    const { media } = renderEditor("plan", []);
    expect(wrapperMode()).toBe("light");
    act(() => media.setDark(true));
    expect(wrapperMode()).toBe("dark");
    act(() => media.setDark(false));
    expect(wrapperMode()).toBe("light");
  });
});

describe("selection", () => {
  it("follows clicks on nodes and edges, and clears on the pane and on closing", async () => {
    const view = renderEditor(
      "plan",
      [shapeNode("a"), shapeNode("b", {}, at(200))],
      [edgeBetween("a", "b")],
    );
    await advance(50);
    fireEvent.click(screen.getByTestId("rf__node-a"));
    expect(useSelectionStore.getState()).toMatchObject({ id: "a", type: "node" });
    fireEvent.click(screen.getByTestId("rf__edge-xy-edge__aright-bleft"));
    expect(useSelectionStore.getState()).toMatchObject({
      id: "xy-edge__aright-bleft",
      type: "edge",
    });
    fireEvent.click(document.querySelector(".react-flow__pane")!);
    expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null });
    fireEvent.click(screen.getByTestId("rf__node-b"));
    expect(useSelectionStore.getState()).toMatchObject({ id: "b", type: "node" });
    view.unmount();
    expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null });
  });
});

describe("connecting", () => {
  const handle = (node: string, id: string) =>
    document.querySelector<HTMLElement>(`[data-nodeid="${node}"][data-handleid="${id}"]`)!;
  // A click on one handle and then on another connects them; the kit finds the second handle
  // under the pointer, which jsdom cannot tell, so the element under the pointer is the one clicked.
  let underPointer: Element | null = null;
  beforeEach(() => {
    document.elementFromPoint = () => underPointer;
  });
  afterEach(() => {
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  });
  const connect = (from: [string, string], to: [string, string]) => {
    for (const end of [from, to]) {
      underPointer = handle(...end);
      fireEvent.click(underPointer);
    }
  };

  const cases: { name: string; links: [[string, string], [string, string]][]; ids: string[] }[] = [
    {
      name: "source handle to target handle",
      links: [
        [
          ["a", "right"],
          ["b", "left"],
        ],
      ],
      ids: ["xy-edge__aright-bleft"],
    },
    {
      name: "from a target handle the other node is the source",
      links: [
        [
          ["a", "bottom"],
          ["b", "top"],
        ],
      ],
      ids: ["xy-edge__btop-abottom"],
    },
    {
      name: "the same link dragged back makes no second edge",
      links: [
        [
          ["a", "right"],
          ["b", "left"],
        ],
        [
          ["b", "left"],
          ["a", "right"],
        ],
      ],
      ids: ["xy-edge__aright-bleft"],
    },
    {
      name: "two handles of one node",
      links: [
        [
          ["a", "top"],
          ["a", "left"],
        ],
      ],
      ids: ["xy-edge__atop-aleft"],
    },
    {
      name: "a handle on itself makes nothing",
      links: [
        [
          ["a", "top"],
          ["a", "top"],
        ],
      ],
      ids: [],
    },
    {
      name: "two target-kind handles make nothing (it could not be drawn)",
      links: [
        [
          ["a", "bottom"],
          ["b", "left"],
        ],
      ],
      ids: [],
    },
    {
      name: "two bottom handles make nothing",
      links: [
        [
          ["a", "bottom"],
          ["b", "bottom"],
        ],
      ],
      ids: [],
    },
  ];

  it.each(cases)("$name", async ({ links, ids }) => {
    renderEditor("plan", [shapeNode("a"), shapeNode("b", {}, at(200))]);
    await advance(50);
    for (const [from, to] of links) connect(from, to);
    await advance(1000);
    const edges = lastSave()[2];
    expect(edges.map((edge) => edge.id)).toEqual(ids);
    for (const edge of edges) {
      expect(Object.keys(edge)).toEqual([
        "type",
        "source",
        "sourceHandle",
        "target",
        "targetHandle",
        "id",
      ]);
      expect(edge.type).toBe("default");
    }
  });
});

describe("deleting with Backspace", () => {
  // The kit deletes after a promise settles; the short step lets that happen before the timers run on.
  const backspace = async () => {
    fireEvent.keyDown(document.body, { key: "Backspace", code: "Backspace" });
    fireEvent.keyUp(document.body, { key: "Backspace", code: "Backspace" });
    await advance(10);
  };

  it("deletes the clicked node with its edges and clears the selection", async () => {
    renderEditor("plan", [shapeNode("a"), shapeNode("b", {}, at(200))], [edgeBetween("a", "b")]);
    await advance(50);
    fireEvent.click(screen.getByTestId("rf__node-a"));
    await advance(10);
    await backspace();
    await advance(1000);
    expect(lastSave()[1].map((node) => node.id)).toEqual(["b"]);
    expect(lastSave()[2]).toEqual([]);
    expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null });
  });

  it("keeps the selection when the deleted nodes do not include it", async () => {
    renderEditor("plan", [shapeNode("a"), shapeNode("b", {}, at(200))]);
    await advance(50);
    // The panel names "a" while only "b" is selected on the canvas, as after a box selection.
    fireEvent.click(screen.getByTestId("rf__node-b"));
    act(() => useSelectionStore.setState({ id: "a", type: "node" }));
    await advance(10);
    await backspace();
    await advance(1000);
    expect(lastSave()[1].map((node) => node.id)).toEqual(["a"]);
    expect(useSelectionStore.getState()).toMatchObject({ id: "a", type: "node" });
  });
});

describe("first drawing", () => {
  // The canvas kit's store is shared with the panel beside the canvas, so without priming it the
  // canvas would enter the page empty and take its nodes in a later commit, into a viewport the
  // browser may already have painted (which Chromium then updates far more slowly on every frame).
  it("enters the page with the tree's nodes already in its viewport", () => {
    // Every node element added on its own is a node that arrived after its canvas was in place.
    const arrivals: string[] = [];
    const note = (records: MutationRecord[]) => {
      for (const record of records)
        for (const added of record.addedNodes)
          if (added instanceof HTMLElement && added.matches(".react-flow__node"))
            arrivals.push(added.dataset.id ?? "?");
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, { childList: true, subtree: true });
    renderEditor("plan", [shapeNode("a"), shapeNode("b")]);
    note(observer.takeRecords());
    observer.disconnect();
    expect(arrivals).toEqual([]);
    expect(document.querySelectorAll(".react-flow__node")).toHaveLength(2);
  });
});
