// The records of a tree file as the tests make them: a shape node and an edge, whole and with
// their keys in the order the editor writes them, with the fields a test gives in their place.
// A test may give values that no editor would write (the tree check is judged on such files), so
// the fields are taken as they come.
import type { EdgeRecord, NodeRecord } from "../tree";

/** A shape node at 0,0 of 90 by 40, labelled with its id unless `data` says otherwise. */
export function shapeNode(
  id: string,
  data: Record<string, unknown> = {},
  fields: Record<string, unknown> = {},
): NodeRecord {
  return {
    id,
    position: { x: 0, y: 0 },
    data: {
      label: id,
      bgColor: "var(--color-zinc-800)",
      textColor: "var(--color-zinc-50)",
      cornerStyle: "0px",
      completed: false,
      ...data,
    },
    type: "shape",
    width: 90,
    height: 40,
    ...fields,
  } as NodeRecord;
}

/** The fields of a node placed `x` to the right of 0,0, for `shapeNode`. */
export const at = (x: number) => ({ position: { x, y: 0 } });

/** An edge from the right handle of `source` to the left handle of `target`, with the kit's id. */
export function edgeBetween(
  source: string,
  target: string,
  fields: Record<string, unknown> = {},
): EdgeRecord {
  return {
    type: "default",
    source,
    sourceHandle: "right",
    target,
    targetHandle: "left",
    id: `xy-edge__${source}right-${target}left`,
    ...fields,
  } as EdgeRecord;
}
