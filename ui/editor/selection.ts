// The selection store follows the canvas's clicks, so that the properties panel shows the element
// clicked last; it is emptied when the pane is clicked, when that element is deleted and when the
// editor closes. Selecting by box, by keyboard or by a drag changes only the canvas's own flags.
import type { EdgeMouseHandler, NodeMouseHandler } from "@xyflow/react";
import { useSelectionStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";

export function clearSelection(): void {
  const selection = useSelectionStore.getState();
  selection.setId(null);
  selection.setType(null);
}

export function clearSelectionIfAmong(elements: { id: string }[]): void {
  const { id } = useSelectionStore.getState();
  if (id !== null && elements.some((element) => element.id === id)) clearSelection();
}

export const selectClickedNode: NodeMouseHandler<NodeRecord> = (_event, node) => {
  const selection = useSelectionStore.getState();
  selection.setId(node.id);
  selection.setType("node");
};

export const selectClickedEdge: EdgeMouseHandler<EdgeRecord> = (_event, edge) => {
  const selection = useSelectionStore.getState();
  selection.setId(edge.id);
  selection.setType("edge");
};
