import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { saveTree } from "@/lib/storage";
import { useSelectionStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";
import { at, edgeBetween, shapeNode } from "@/lib/test/tree-records";
import { renderEditor } from "./test/harness";

vi.mock("@/lib/storage", () => ({
  loadTree: vi.fn(),
  saveTree: vi.fn(() => Promise.resolve()),
  registerWaitingSave: vi.fn(() => () => true),
}));

const EDGE = "xy-edge__aright-bleft";
const saved = () =>
  vi.mocked(saveTree).mock.calls.at(-1) as [string, NodeRecord[], EdgeRecord[]] | undefined;
const panel = () => within(screen.getByTestId("panel"));

/** Waits for the save that carries what `check` expects of the lists. */
function expectSaved(check: (nodes: NodeRecord[], edges: EdgeRecord[]) => void) {
  return waitFor(
    () => {
      const last = saved();
      expect(last).toBeDefined();
      check(last![1], last![2]);
    },
    { timeout: 2000 },
  );
}
const savedNode = (nodes: NodeRecord[], id: string) => nodes.find((node) => node.id === id);
const savedEdge = (edges: EdgeRecord[], id: string) => edges.find((edge) => edge.id === id);

function variantOf(button: HTMLElement): string {
  if (button.classList.contains("bg-primary")) return "default";
  if (button.classList.contains("border-border")) return "outline";
  return "other";
}
const buttonVariants = (names: string[]) =>
  names.map((name) => [name, variantOf(panel().getByRole("button", { name }))]);
// The text-transform classes on each named button: what decides how its name reads.
const textTransforms = (names: string[]) =>
  names.map((name) => [
    name,
    [...panel().getByRole("button", { name }).classList].filter((token) =>
      ["capitalize", "uppercase", "lowercase", "normal-case"].includes(token),
    ),
  ]);

async function open(
  nodes = [shapeNode("a"), shapeNode("b", {}, at(200))],
  edges = [edgeBetween("a", "b", { style: { strokeWidth: 2 } })],
) {
  renderEditor("plan", nodes, edges);
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
}
// A click on a node as the browser makes it: the node takes the focus (so a field of the panel
// loses it) and then receives the click. user-event's pointer events carry no view, which the
// canvas's drag handling needs, so the two steps are made by hand.
function clickNode(id: string) {
  const node = screen.getByTestId(`rf__node-${id}`);
  act(() => node.focus());
  fireEvent.click(node);
}
const clickEdge = (id: string) => fireEvent.click(screen.getByTestId(`rf__edge-${id}`));

async function choose(triggerId: string, option: string) {
  await userEvent.click(document.getElementById(triggerId)!);
  await userEvent.click(await screen.findByRole("option", { name: option }));
}

beforeEach(() => {
  vi.mocked(saveTree).mockClear();
  useSelectionStore.setState({ id: null, type: null });
});

describe("showing", () => {
  it("shows nothing until an element is clicked, then the fields of its kind", async () => {
    await open();
    expect(screen.getByTestId("panel").textContent).toBe("");
    const labels = () =>
      [...screen.getByTestId("panel").querySelectorAll("[data-slot=field-label]")].map(
        (label) => label.textContent,
      );

    clickNode("a");
    expect(panel().getByText("node").className).toContain("capitalize");
    expect(labels()).toEqual([
      "Label",
      "Background color",
      "Text color",
      "Corner style",
      "Completed",
    ]);
    expect(panel().getByRole("button", { name: "Delete" })).toBeTruthy();
    // Corner styles read with an initial capital, edge types (below) as they are written.
    expect(textTransforms(["full", "medium", "none"])).toEqual([
      ["full", ["capitalize"]],
      ["medium", ["capitalize"]],
      ["none", ["capitalize"]],
    ]);

    clickEdge(EDGE);
    expect(panel().getByText("edge")).toBeTruthy();
    expect(labels()).toEqual(["Label", "Background color", "Type", "Animate"]);
    expect(buttonVariants(["default", "straight", "step", "smoothstep"])).toEqual([
      ["default", "default"],
      ["straight", "outline"],
      ["step", "outline"],
      ["smoothstep", "outline"],
    ]);
    expect(textTransforms(["default", "straight", "step", "smoothstep"])).toEqual([
      ["default", []],
      ["straight", []],
      ["step", []],
      ["smoothstep", []],
    ]);
  });

  const corners: [string, string, string[]][] = [
    ["0px", "none", ["outline", "outline", "default"]],
    ["calc(infinity * 1px)", "full", ["default", "outline", "outline"]],
    ["12px", "none of the three", ["outline", "outline", "outline"]],
  ];
  it.each(corners)("marks the corner button of %s (%s)", async (cornerStyle, _name, variants) => {
    await open([shapeNode("a", { cornerStyle })], []);
    clickNode("a");
    expect(buttonVariants(["full", "medium", "none"]).map(([, variant]) => variant)).toEqual(
      variants,
    );
  });
});

describe("node edits", () => {
  it("applies the label when the field loses focus, not while typing", async () => {
    await open();
    clickNode("a");
    const input = panel().getByLabelText("Label");
    expect((input as HTMLInputElement).value).toBe("a");
    await userEvent.clear(input);
    await userEvent.type(input, "Renamed{Enter}");
    expect(screen.getByTestId("rf__node-a").textContent).toBe("a");
    // Backspace in the field deletes no canvas element although the node is selected.
    await userEvent.type(input, "{Backspace}");
    expect(screen.queryByTestId("rf__node-a")).not.toBeNull();
    clickNode("b");
    expect(screen.getByTestId("rf__node-a").textContent).toBe("Rename");
    expect((panel().getByLabelText("Label") as HTMLInputElement).value).toBe("b");
    await expectSaved((nodes) => expect(savedNode(nodes, "a")!.data.label).toBe("Rename"));
  });

  it("starts the label from a number and keeps it when the field is left unchanged", async () => {
    await open([shapeNode("a", { label: 42 })], []);
    clickNode("a");
    const input = panel().getByLabelText("Label");
    expect((input as HTMLInputElement).value).toBe("42");
    act(() => input.focus());
    fireEvent.blur(input);
    await expectSaved((nodes) => expect(savedNode(nodes, "a")!.data.label).toBe("42"));
  });

  it("applies colours, corner style and completed at once", async () => {
    await open();
    clickNode("a");
    expect(document.getElementById("bg-color")!.textContent).toBe("black");
    expect(document.getElementById("text-color")!.textContent).toBe("white");

    await choose("bg-color", "red");
    expect(document.getElementById("bg-color")!.textContent).toBe("red");
    await choose("text-color", "sky");
    expect(document.getElementById("text-color")!.textContent).toBe("sky");
    await userEvent.click(panel().getByRole("button", { name: "medium" }));
    expect(buttonVariants(["full", "medium", "none"])).toEqual([
      ["full", "outline"],
      ["medium", "default"],
      ["none", "outline"],
    ]);
    await userEvent.click(panel().getByRole("switch"));

    const box = screen.getByTestId("rf__node-a").firstElementChild as HTMLElement;
    expect(box.style.backgroundColor).toBe("var(--color-red-500)");
    expect(box.style.filter).toBe("grayscale(60%)");
    await expectSaved((nodes) =>
      expect(savedNode(nodes, "a")!.data).toEqual({
        label: "a",
        bgColor: "var(--color-red-500)",
        textColor: "var(--color-sky-500)",
        cornerStyle: "var(--radius)",
        completed: true,
      }),
    );
    await userEvent.click(panel().getByRole("switch"));
    await expectSaved((nodes) => expect(savedNode(nodes, "a")!.data.completed).toBe(false));
  });

  it("marks the current background in its list, but no text colour until one is chosen", async () => {
    await open();
    clickNode("a");
    const selectedOptions = async (triggerId: string) => {
      await userEvent.click(document.getElementById(triggerId)!);
      const options = await screen.findAllByRole("option");
      const marked = options.filter((option) => option.getAttribute("aria-selected") === "true");
      await userEvent.keyboard("{Escape}");
      return marked.map((option) => option.textContent);
    };
    expect(await selectedOptions("bg-color")).toEqual(["black"]);
    expect(await selectedOptions("text-color")).toEqual([]);
  });
});

describe("edge edits", () => {
  it("applies label, colour (keeping the other style fields), type and animation", async () => {
    await open();
    clickEdge(EDGE);
    expect(document.getElementById("bg-color")!.textContent).toBe("Background Color");
    const input = panel().getByLabelText("Label");
    await userEvent.type(input, "depends on");
    fireEvent.blur(input);
    await choose("bg-color", "teal");
    expect(document.getElementById("bg-color")!.textContent).toBe("teal");
    await userEvent.click(panel().getByRole("button", { name: "step" }));
    await userEvent.click(panel().getByRole("switch"));
    await expectSaved((_nodes, edges) =>
      expect(savedEdge(edges, EDGE)).toMatchObject({
        label: "depends on",
        style: { strokeWidth: 2, stroke: "var(--color-teal-500)" },
        type: "step",
        animated: true,
      }),
    );
  });

  it("gives an edge without a style one with the chosen stroke", async () => {
    await open(undefined, [edgeBetween("a", "b")]);
    clickEdge(EDGE);
    await choose("bg-color", "rose");
    await expectSaved((_nodes, edges) =>
      expect(savedEdge(edges, EDGE)!.style).toEqual({ stroke: "var(--color-rose-500)" }),
    );
  });
});

describe("deleting", () => {
  const cases: { name: string; select: () => void; nodes: string[]; edges: string[] }[] = [
    {
      name: "a node goes with its edges",
      select: () => clickNode("a"),
      nodes: ["b", "c"],
      edges: [],
    },
    {
      name: "an edge goes alone",
      select: () => clickEdge(EDGE),
      nodes: ["a", "b", "c"],
      edges: [],
    },
    {
      name: "a node without edges leaves the others",
      select: () => clickNode("c"),
      nodes: ["a", "b"],
      edges: [EDGE],
    },
  ];
  it.each(cases)(
    "$name, the selection clears and the panel hides",
    async ({ select, nodes, edges }) => {
      await open(
        [shapeNode("a"), shapeNode("b", {}, at(200)), shapeNode("c", {}, at(400))],
        [edgeBetween("a", "b")],
      );
      select();
      await userEvent.click(panel().getByRole("button", { name: "Delete" }));
      await waitFor(() =>
        expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null }),
      );
      expect(screen.getByTestId("panel").textContent).toBe("");
      await expectSaved((savedNodes, savedEdges) => {
        expect(savedNodes.map((node) => node.id)).toEqual(nodes);
        expect(savedEdges.map((edge) => edge.id)).toEqual(edges);
      });
    },
  );
});
