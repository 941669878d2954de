// The one node type of the canvas: a coloured box with the label in the middle, a connection
// handle on each side and the kit's resizer while the node is selected. It only draws; resizing
// and connecting go through the canvas, and every styling edit comes from the properties panel.
import { memo, useMemo } from "react";
import { Handle, NodeResizer, Position, type NodeProps } from "@xyflow/react";
import type { NodeRecord } from "@/lib/tree";

const horizontalBar = "h-0.5! w-1/4! max-w-8 rounded-lg! border-0! opacity-70!";
const verticalBar = "h-1/4! max-h-8 w-0.5! rounded-lg! border-0! opacity-70!";

// A drag that starts at a source handle makes this node the edge's source, one that starts at a
// target handle makes it the target; in loose mode any handle can end a connection.
const handles = [
  { id: "top", type: "source", position: Position.Top, className: horizontalBar },
  { id: "bottom", type: "target", position: Position.Bottom, className: horizontalBar },
  { id: "left", type: "target", position: Position.Left, className: verticalBar },
  { id: "right", type: "source", position: Position.Right, className: verticalBar },
] as const;

function ShapeNodeView({ data, selected }: NodeProps<NodeRecord>) {
  const completed = data.completed === true;
  // The kit redraws a node on every step of its drag (its position is among the props). The kit's
  // handles are memoised, so with one style object per colour they are left alone on those steps
  // instead of being redrawn four at a time.
  const handleStyle = useMemo(() => ({ backgroundColor: data.bgColor }), [data.bgColor]);
  return (
    <div
      className="flex h-full w-full items-center justify-center p-4"
      style={{
        backgroundColor: data.bgColor || "var(--color-zinc-800)",
        borderRadius: data.cornerStyle,
        filter: completed ? "grayscale(60%)" : "none",
      }}
    >
      <NodeResizer isVisible={selected} />
      <p
        className="text-center text-xs font-semibold"
        style={{
          color: data.textColor || "var(--color-zinc-50)",
          textDecoration: completed ? "line-through" : "none",
          textDecorationColor: data.textColor,
        }}
      >
        {data.label}
      </p>
      {handles.map((handle) => (
        <Handle
          key={handle.id}
          id={handle.id}
          type={handle.type}
          position={handle.position}
          className={handle.className}
          style={handleStyle}
        />
      ))}
    </div>
  );
}

export const ShapeNode = memo(ShapeNodeView);
