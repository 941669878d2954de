// What the editor needs of a tree file before it opens it. A file that parses as JSON but lacks
// this shape is treated like a missing one: the page shows the not-found view, and since no
// editor opens, nothing is ever saved over it.
import type { TreeDocument } from "@/lib/tree";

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
