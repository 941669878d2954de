// Which connections become edges, and the edge each one makes: a connection needs both ends and a
// drawable pair of handles, a second edge between the same two handles is not made, and a new
// edge gets the canvas kit's id. Drawing the connection line is the canvas's own.
import type { Connection } from "@xyflow/react";
import type { EdgeRecord } from "@/lib/tree";

// The canvas draws an edge only from a source-kind handle ("top", "right"). The loose connection
// mode still lets two target-kind handles ("bottom", "left") be joined, which would make an edge
// that is saved but never drawn, so such a pair is refused.
const sourceKindHandles = new Set(["top", "right"]);
export function isDrawableConnection(connection: Connection | EdgeRecord): boolean {
  return connection.sourceHandle == null || sourceKindHandles.has(connection.sourceHandle);
}

/** Whether the connection can make an edge at all: both ends given and drawable. */
export function isJoinable(connection: Connection): boolean {
  return (
    Boolean(connection.source) && Boolean(connection.target) && isDrawableConnection(connection)
  );
}

function edgeId(connection: Connection): string {
  return `xy-edge__${connection.source}${connection.sourceHandle ?? ""}-${connection.target}${connection.targetHandle ?? ""}`;
}

function sameConnection(edge: EdgeRecord, connection: Connection): boolean {
  return (
    edge.source === connection.source &&
    edge.target === connection.target &&
    (edge.sourceHandle ?? null) === (connection.sourceHandle ?? null) &&
    (edge.targetHandle ?? null) === (connection.targetHandle ?? null)
  );
}

/**
 * `edges` with the connection's edge appended, or `edges` itself (the same array, so that nothing
 * is saved) when an edge already joins the same two handles.
 */
export function withConnection(edges: EdgeRecord[], connection: Connection): EdgeRecord[] {
  if (edges.some((edge) => sameConnection(edge, connection))) return edges;
  const edge: EdgeRecord = {
    type: "default",
    source: connection.source,
    sourceHandle: connection.sourceHandle,
    target: connection.target,
    targetHandle: connection.targetHandle,
    id: edgeId(connection),
  };
  return [...edges, edge];
}
