import { describe, expect, it } from "vitest";
import { file, opens, refused } from "./test/tree-shapes";
import { treeDocumentProblem } from "./tree";

describe("the tree check", () => {
  it.each([...opens, ...refused])("%s: %j", (_what, fields, reason) => {
    expect(treeDocumentProblem(file(fields), "plan.json")).toBe(reason);
  });

  it.each<[string, unknown, string]>([
    ["a list", [], "plan.json does not hold a tree document"],
    ["null", null, "plan.json does not hold a tree document"],
    ["nodes that are no list", { nodes: {}, edges: [] }, "plan.json has no list of nodes"],
    ["no edges", { nodes: [] }, "plan.json has no list of edges"],
    ["a node that is no object", { nodes: [5], edges: [] }, "node number 1: it is not an object"],
    [
      "a node without an id",
      { nodes: [{ position: { x: 0, y: 0 }, data: {} }], edges: [] },
      "node number 1: its id is not text",
    ],
    [
      "a node without a position",
      { nodes: [{ id: "a", data: {} }], edges: [] },
      'node "a": its position is not an x and a y in numbers',
    ],
    [
      "a position in text",
      { nodes: [{ id: "a", position: { x: "0", y: 0 }, data: {} }], edges: [] },
      'node "a": its position is not an x and a y in numbers',
    ],
    [
      "a node without data",
      { nodes: [{ id: "a", position: { x: 0, y: 0 } }], edges: [] },
      'node "a": its data is not an object',
    ],
    [
      "data that is a list",
      { nodes: [{ id: "a", position: { x: 0, y: 0 }, data: [] }], edges: [] },
      'node "a": its data is not an object',
    ],
    [
      "a second edge without an id",
      {
        nodes: [],
        edges: [
          { id: "e", source: "a", target: "b" },
          { source: "a", target: "b" },
        ],
      },
      "edge number 2: its id is not text",
    ],
    [
      "an edge without a source",
      { nodes: [], edges: [{ id: "e", target: "a" }] },
      'edge "e": its source is not text',
    ],
    [
      "an edge whose target is a number",
      { nodes: [], edges: [{ id: "e", source: "a", target: 5 }] },
      'edge "e": its target is not text',
    ],
  ])("refuses %s", (_what, document, reason) => {
    expect(treeDocumentProblem(document, "plan.json")).toBe(reason);
  });

  it("names the first record that fails, after those that pass", () => {
    const { nodes, edges } = file({});
    const bad = { ...nodes[0]!, id: "b", data: { label: {} } };
    expect(
      treeDocumentProblem({ nodes: [nodes[0], bad, { ...bad, id: "c" }], edges }, "plan.json"),
    ).toBe('node "b": its label is neither text nor a number');
  });
});
