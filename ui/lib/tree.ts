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
