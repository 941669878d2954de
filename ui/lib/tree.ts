// The tree file: one JSON object per tree, named after the tree. Nodes and edges are stored exactly
// as the canvas holds them, so the record types are the canvas kit's own node and edge types.
import type { Edge, Node } from "@xyflow/react";

/** What a node shows; the keys stand in this order when the editor makes a node. */
export type ShapeNodeData = {
  /**
   * Text as the editor writes it. The editor writes these fields in these kinds; a file may hold
   * others that draw (see the tree check), and they are kept as they are.
   */
  label: string | number;
  bgColor: string;
  textColor: string;
  cornerStyle: string;
  completed: boolean;
};

/** A canvas node as saved: `id`, `position`, `data`, `type` "shape", `width`, `height`, then the kit's state fields. */
export type NodeRecord = Node<ShapeNodeData, "shape">;

/** A canvas edge as saved: `type`, `source`, `sourceHandle`, `target`, `targetHandle`, `id`, then what was set later. */
export type EdgeRecord = Edge;

/**
 * The content of a tree file. `id` and `name` are written at creation and kept by every save; any
 * other top-level key found in a file is kept in its place too.
 */
export type TreeDocument = {
  id: string;
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
  [key: string]: unknown;
};

// What the editor needs of a tree file before it opens it. The rule: a file is refused only for
// what would make drawing (the canvas, the shape node, the kit's minimap) or the properties panel
// throw, or what the save would change or lose; everything else opens, is drawn as it stands and
// is saved back as it was read. A refused file is treated like a missing one: the page shows the
// not-found view, nothing is ever saved over it, and the reason names the node or edge and the
// field. Every reader gets the values unchanged, so the check follows what each of them does:
// - The document holds lists of nodes and edges; the kit finds each record by its id and an
//   edge's ends by their node ids, all text, and places a node at its position's numbers; the
//   shape node and the panel read the node's data, an object.
// - Text is drawn as a React child: text, numbers, flags, null and lists of them draw, an object
//   does not.
// - Styles are written key by key onto the element's style declaration: any CSS spelling and any
//   unknown name is taken, but an index or a read-only member ("length", "parentRule") throws.
// - Style values, element attributes and the kit's sizes are turned into text or numbers, which
//   succeeds for every JSON value but an object that has a "toString" of its own (or a list
//   holding one).
// - The kit clamps a node's position to its extent: an extent that is not two corners in numbers
//   gives a position that is no number, which the next move saves as null.
// - The kit iterates a node's handles and indexes an edge's label padding.
// - Marks (completed, selected, animated, ...) are only ever tested, so any value does.
// - null stands for absent wherever every reader of the field takes it so (the kit's `??` and
//   `||`, React's styles); a field is judged only when the record has it.
// Fields the check does not know (the kit reads more) are caught by the tree page instead: a tree
// whose drawing fails shows the not-found view and is never written either.

/** What is wrong with a value, said after the field's name ("its label …"); null when it is fine. */
type Check = (value: unknown) => string | null;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const hasOwn = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);

/** Whether turning `value` into text (as the page does with style and attribute values) succeeds. */
function convertsToText(value: unknown): boolean {
  if (Array.isArray(value)) return value.every(convertsToText);
  return typeof value !== "object" || value === null || !hasOwn(value, "toString");
}

/** Whether React can draw `value` as a child: text, numbers, flags, null and lists of those. */
function drawsAsChild(value: unknown): boolean {
  if (Array.isArray(value)) return value.every(drawsAsChild);
  return typeof value !== "object" || value === null;
}

const isFiniteNumber = (value: unknown) => typeof value === "number" && Number.isFinite(value);

const label: Check = (value) => (drawsAsChild(value) ? null : "is neither text nor a number");
const text: Check = (value) => (convertsToText(value) ? null : "cannot be turned into text");
const anything: Check = () => null;
const number: Check = (value) => (convertsToText(value) ? null : "cannot be turned into a number");
const measuredSize: Check = (value) =>
  !isObject(value) || (convertsToText(value.width) && convertsToText(value.height))
    ? null
    : "width or height cannot be turned into a number";

// An array index or a read-only member of the element's style declaration cannot be written.
const readOnlyStyleMembers = new Set(["length", "parentRule"]);
const isIndex = (key: string) => /^(0|[1-9][0-9]*)$/.test(key) && Number(key) < 2 ** 32 - 1;

function styleEntriesProblem(style: object): string | null {
  for (const [key, entry] of Object.entries(style)) {
    if (isIndex(key) || readOnlyStyleMembers.has(key)) return `property "${key}" cannot be set`;
    if (!convertsToText(entry)) return `value of "${key}" cannot be turned into text`;
  }
  return null;
}

/** A style that React takes as the element's style: an object (or null). */
const elementStyle: Check = (value) => {
  if (value === null) return null;
  if (typeof value !== "object") return "is not a set of style properties";
  return styleEntriesProblem(value);
};

/** A node's style, which the kit spreads into the style of the node's element. */
const nodeStyle: Check = (value) => (value === null ? null : styleEntriesProblem(Object(value)));

// The kit spreads these attributes onto the element of a node or an edge (React leaves out names
// that are no attribute names); these keys would replace the element's own reference, style or
// content.
const ownedByTheKit = new Set(["ref", "style", "dangerouslySetInnerHTML"]);
const attributes: Check = (value) => {
  if (value === null) return null;
  for (const [key, attribute] of Object.entries(Object(value) as object)) {
    if (ownedByTheKit.has(key)) return `set "${key}", which the canvas sets itself`;
    if (!convertsToText(attribute)) return `value of "${key}" cannot be turned into text`;
  }
  return null;
};

const isPoint = (value: unknown) =>
  Array.isArray(value) && value.length === 2 && value.every(isFiniteNumber);
const extent: Check = (value) =>
  value === null ||
  value === "parent" ||
  (Array.isArray(value) && value.length === 2 && value.every(isPoint))
    ? null
    : 'is neither "parent" nor two corners in numbers';
const handles: Check = (value) =>
  value === null || (Array.isArray(value) && !value.includes(null))
    ? null
    : "are not a list of handles";
// Indexed for its two sides whenever a label is drawn (absent, it is the kit's default).
const labelPadding: Check = (value) => {
  if (value === null) return "is not a pair of numbers";
  const sides = value as Record<number, unknown>;
  return convertsToText(sides[0]) && convertsToText(sides[1]) ? null : "is not a pair of numbers";
};

/** The checks of one kind of record, with the name each field is reported under. */
type Checks = readonly (readonly [field: string, check: Check])[];

const shapeDataChecks: Checks = [
  ["label", label],
  ["bgColor", text],
  ["textColor", text],
  ["cornerStyle", text],
  ["completed", anything],
];

const nodeChecks: Checks = [
  ["type", text],
  ["width", number],
  ["height", number],
  ["measured", measuredSize],
  ["style", nodeStyle],
  ["extent", extent],
  ["handles", handles],
  ["domAttributes", attributes],
];

const edgeChecks: Checks = [
  ["type", text],
  ["sourceHandle", text],
  ["targetHandle", text],
  ["label", label],
  ["style", elementStyle],
  ["labelStyle", elementStyle],
  ["labelBgStyle", elementStyle],
  ["labelBgPadding", labelPadding],
  ["domAttributes", attributes],
];

/** The first field of `record` that `checks` refuses, as "its <field> <problem>"; null when none. */
function fieldsProblem(record: Record<string, unknown>, checks: Checks): string | null {
  for (const [field, check] of checks) {
    const value = record[field];
    if (value === undefined) continue;
    const problem = check(value);
    if (problem !== null) return `its ${field} ${problem}`;
  }
  return null;
}

/** How a record is named in a reason: by its id, or by its place in the list when it has none. */
function named(kind: "node" | "edge", record: unknown, index: number): string {
  return isObject(record) && typeof record.id === "string"
    ? `${kind} "${record.id}"`
    : `${kind} number ${index + 1}`;
}

function nodeProblem(node: unknown): string | null {
  if (!isObject(node)) return "it is not an object";
  if (typeof node.id !== "string") return "its id is not text";
  const position = node.position;
  if (!isObject(position) || !isFiniteNumber(position.x) || !isFiniteNumber(position.y))
    return "its position is not an x and a y in numbers";
  if (!isObject(node.data)) return "its data is not an object";
  return fieldsProblem(node, nodeChecks) ?? fieldsProblem(node.data, shapeDataChecks);
}

function edgeProblem(edge: unknown): string | null {
  if (!isObject(edge)) return "it is not an object";
  if (typeof edge.id !== "string") return "its id is not text";
  if (typeof edge.source !== "string") return "its source is not text";
  if (typeof edge.target !== "string") return "its target is not text";
  return fieldsProblem(edge, edgeChecks);
}

/**
 * Why `value`, read from the file `fileName`, cannot be opened as a tree document: for example
 * `node "a": its label is neither text nor a number`. null when it can.
 */
export function treeDocumentProblem(value: unknown, fileName: string): string | null {
  if (!isObject(value)) return `${fileName} does not hold a tree document`;
  if (!Array.isArray(value.nodes)) return `${fileName} has no list of nodes`;
  if (!Array.isArray(value.edges)) return `${fileName} has no list of edges`;
  for (const [index, node] of value.nodes.entries()) {
    const problem = nodeProblem(node);
    if (problem !== null) return `${named("node", node, index)}: ${problem}`;
  }
  for (const [index, edge] of value.edges.entries()) {
    const problem = edgeProblem(edge);
    if (problem !== null) return `${named("edge", edge, index)}: ${problem}`;
  }
  return null;
}
