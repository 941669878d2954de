// The tree file: one JSON object per tree, named after the tree. Nodes and edges are stored exactly
// as the canvas holds them, so the record types are the canvas kit's own node and edge types.
import type { Edge, Node } from "@xyflow/react";

/** What a node shows; the keys stand in this order when the editor makes a node. */
export type ShapeNodeData = {
  label: string;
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
// this shape is treated like a missing one: the page shows the not-found view, and since no
// editor opens, nothing is ever saved over it.
function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isNode(value: unknown): boolean {
  if (!isObject(value) || typeof value.id !== "string" || !isObject(value.data)) return false;
  const position = value.position;
  return isObject(position) && Number.isFinite(position.x) && Number.isFinite(position.y);
}

function isEdge(value: unknown): boolean {
  return (
    isObject(value) &&
    typeof value.id === "string" &&
    typeof value.source === "string" &&
    typeof value.target === "string"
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
