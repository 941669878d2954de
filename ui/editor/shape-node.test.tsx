import { screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ShapeNodeData } from "@/lib/tree";
import { shapeNode } from "@/lib/test/tree-records";
import { renderEditor } from "./test/harness";

vi.mock("@/lib/storage", () => ({
  loadTree: vi.fn(),
  saveTree: vi.fn(() => Promise.resolve()),
  registerWaitingSave: vi.fn(() => () => true),
}));

function draw(data: Partial<ShapeNodeData>, selected = false) {
  const node = { ...shapeNode("n"), data: data as ShapeNodeData, selected };
  renderEditor("plan", [node]);
  const frame = screen.getByTestId("rf__node-n");
  const box = frame.firstElementChild as HTMLElement;
  return {
    box,
    label: box.querySelector("p")!,
    handles: [...box.querySelectorAll<HTMLElement>(".react-flow__handle")],
    resizer: box.querySelector(".react-flow__resize-control"),
  };
}

describe("ShapeNode", () => {
  it("draws the stored look on the box, the label and the handles", () => {
    const { box, label, handles } = draw({
      label: "Plan",
      bgColor: "var(--color-red-500)",
      textColor: "var(--color-sky-500)",
      cornerStyle: "var(--radius)",
      completed: false,
    });
    expect(box.getAttribute("style")).toBe(
      "background-color: var(--color-red-500); border-radius: var(--radius); filter: none;",
    );
    expect(label.textContent).toBe("Plan");
    expect(label.getAttribute("style")).toBe(
      "color: var(--color-sky-500); text-decoration: none; text-decoration-color: var(--color-sky-500);",
    );
    expect(
      handles.map((handle) => [
        handle.dataset.handleid,
        handle.classList.contains("source") ? "source" : "target",
        handle.style.backgroundColor,
      ]),
    ).toEqual([
      ["top", "source", "var(--color-red-500)"],
      ["bottom", "target", "var(--color-red-500)"],
      ["left", "target", "var(--color-red-500)"],
      ["right", "source", "var(--color-red-500)"],
    ]);
  });

  const missing: [string, Partial<ShapeNodeData>][] = [
    ["missing", { label: "x" }],
    ["empty", { label: "x", bgColor: "", textColor: "" }],
  ];
  it.each(missing)("falls back to the default colours when they are %s", (_case, data) => {
    const { box, label, handles } = draw(data);
    expect(box.style.backgroundColor).toBe("var(--color-zinc-800)");
    expect(label.style.color).toBe("var(--color-zinc-50)");
    expect(handles.map((handle) => handle.style.backgroundColor)).toEqual(["", "", "", ""]);
  });

  it("greys a completed node and strikes its label through", () => {
    const { box, label } = draw({ label: "done", completed: true });
    expect(box.style.filter).toBe("grayscale(60%)");
    expect(label.style.textDecoration).toBe("line-through");
  });

  it.each([
    [true, true],
    [false, false],
  ])("shows the resizer only while selected (selected %s)", (selected, shown) => {
    const { resizer } = draw({ label: "x" }, selected);
    expect(resizer !== null).toBe(shown);
  });
});
