// The tree file: one JSON object per tree, named after the tree. Nodes and edges are stored exactly
// as the canvas holds them, so the record types are the canvas kit's own node and edge types.
import type { Edge, Node } from "@xyflow/react";

/** What a node shows; the keys stand in this order when the editor makes a node. */
export type ShapeNodeData = {
  /** Text as the editor writes it; a number in a file is drawn as its digits. */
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

// What the editor needs of a tree file before it opens it. A file that parses as JSON but lacks
// this shape, or holds a value the canvas, the shape node or the properties panel cannot draw, is
// treated like a missing one: the page shows the not-found view, and since no editor opens,
// nothing is ever saved over it.
//
// Beside the ids, the position and the lists, a field is judged only when the file has it (every
// field the editor adds later may be absent), and then by what its reader does with it: text is
// drawn as a React child, styles are written onto the element's style declaration, and the kit's
// geometry fields are indexed as the pairs they stand for. A wrong kind there makes drawing
// throw, which would take the editor down; a wrong kind elsewhere would show or be saved as
// something the editor never writes.
type Check = (value: unknown) => boolean;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText: Check = (value) => typeof value === "string";
const isNumber: Check = (value) => typeof value === "number" && Number.isFinite(value);
const isFlag: Check = (value) => typeof value === "boolean";
/** A label: drawn as text, so text or a number; an object or a list of them cannot be drawn. */
const isLabel: Check = (value) => isText(value) || isNumber(value);
/** The kit's handle id of an edge end: null when the handle has none. */
const isHandleId: Check = (value) => value === null || isText(value);
/** A pair of numbers, as the kit reads a point or a padding. */
const isPair: Check = (value) =>
  Array.isArray(value) && value.length === 2 && value.every(isNumber);

/** Whether each of `checks` that names a field `record` has accepts that field's value. */
function fieldsPass(record: Record<string, unknown>, checks: Record<string, Check>): boolean {
  return Object.entries(checks).every(([key, check]) => {
    const value = record[key];
    return value === undefined || check(value);
  });
}

const withFields =
  (checks: Record<string, Check>): Check =>
  (value) =>
    isObject(value) && fieldsPass(value, checks);

/** Text, a number, a flag or null: what an element takes as a style or attribute value as it is. */
const isPlain: Check = (value) => value === null || typeof value !== "object";

// A style is written property by property onto the element's style declaration: a custom
// property by name, any other as a camel-cased property. An index or one of the declaration's
// read-only members cannot be written, and a value that is an object is turned into text first,
// which an object of the file's making can refuse.
const readOnlyStyleMembers = new Set(["length", "parentRule"]);
const isStyle: Check = (value) =>
  isObject(value) &&
  Object.entries(value).every(
    ([key, entry]) =>
      (key.startsWith("--") || (/^[A-Za-z]+$/.test(key) && !readOnlyStyleMembers.has(key))) &&
      isPlain(entry),
  );

// The kit sets these attributes on the element of a node or an edge as they stand. Plain values
// become attributes; these keys would replace the element's own reference, style or content.
const ownedByTheKit = new Set(["ref", "style", "dangerouslySetInnerHTML"]);
const isAttributeSet: Check = (value) =>
  isObject(value) &&
  Object.entries(value).every(([key, attribute]) => !ownedByTheKit.has(key) && isPlain(attribute));

const shapeDataChecks = {
  label: isLabel,
  bgColor: isText,
  textColor: isText,
  cornerStyle: isText,
  completed: isFlag,
};

const nodeChecks = {
  type: isText,
  width: isNumber,
  height: isNumber,
  measured: withFields({ width: isNumber, height: isNumber }),
  selected: isFlag,
  dragging: isFlag,
  resizing: isFlag,
  style: isStyle,
  extent: (value: unknown) =>
    value === "parent" || (Array.isArray(value) && value.length === 2 && value.every(isPair)),
  handles: (value: unknown) => Array.isArray(value) && value.every(isObject),
  domAttributes: isAttributeSet,
};

const hasTextStroke = withFields({ stroke: isText });

const edgeChecks = {
  type: isText,
  sourceHandle: isHandleId,
  targetHandle: isHandleId,
  selected: isFlag,
  label: isLabel,
  style: (value: unknown) => isStyle(value) && hasTextStroke(value),
  animated: isFlag,
  labelStyle: isStyle,
  labelBgStyle: isStyle,
  labelBgPadding: isPair,
  domAttributes: isAttributeSet,
};

function isNode(value: unknown): boolean {
  if (!isObject(value) || typeof value.id !== "string" || !isObject(value.data)) return false;
  const position = value.position;
  return (
    isObject(position) &&
    Number.isFinite(position.x) &&
    Number.isFinite(position.y) &&
    fieldsPass(value, nodeChecks) &&
    fieldsPass(value.data, shapeDataChecks)
  );
}

function isEdge(value: unknown): boolean {
  return (
    isObject(value) &&
    typeof value.id === "string" &&
    typeof value.source === "string" &&
    typeof value.target === "string" &&
    fieldsPass(value, edgeChecks)
  );
}

export function isTreeDocument(value: unknown): value is TreeDocument {
  return (
    isObject(value) &&
    Array.isArray(value.nodes) &&
    Array.isArray(value.edges) &&
    value.nodes.every(isNode) &&
    value.edges.every(isEdge)
  );
}
