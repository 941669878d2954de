// The node the add button puts on the canvas: "Node 1" at 0,0, 90 by 40, in the looks the settings
// page stored as the defaults at the moment the button is pressed.
import { initialNodeDefaults, useDefaultStorageStore } from "@/lib/stores";
import type { NodeRecord } from "@/lib/tree";
import { randomUuid } from "@/lib/uuid";

// The stored defaults are taken as the settings page wrote them, or as anything else left in the
// page's storage; one that is not text (the kind every look of a node is) gives way to the initial
// default, so a new node is always one the editor writes and opens again.
function usable(stored: unknown, initial: string): string {
  return typeof stored === "string" ? stored : initial;
}

export function newNode(): NodeRecord {
  const stored = useDefaultStorageStore.getState();
  const defaults = {
    nodeColor: usable(stored.nodeColor, initialNodeDefaults.nodeColor),
    nodeTextColor: usable(stored.nodeTextColor, initialNodeDefaults.nodeTextColor),
    cornerStyle: usable(stored.cornerStyle, initialNodeDefaults.cornerStyle),
  };
  return {
    id: randomUuid(),
    position: { x: 0, y: 0 },
    data: {
      label: "Node 1",
      bgColor: defaults.nodeColor,
      textColor: defaults.nodeTextColor,
      cornerStyle: defaults.cornerStyle,
      completed: false,
    },
    type: "shape",
    width: 90,
    height: 40,
  };
}
