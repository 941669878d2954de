// The canvas of one open tree: the canvas kit drawing exactly the editor's two lists, with its
// background, minimap and controls (fit view and the add button), the selection wiring and the
// rules for new connections. It reports every change back to the editor, which owns the lists;
// it keeps no copy of them. Everything that draws the tree's records sits in here, the kit's own
// store work among it, so that a failure in any of it reaches the editor's error boundary.
import { useEffect, useState } from "react";
import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  ControlButton,
  Controls,
  MiniMap,
  ReactFlow,
  useReactFlow,
  useStoreApi,
  type Connection,
  type DefaultEdgeOptions,
  type EdgeChange,
  type NodeChange,
  type NodeTypes,
} from "@xyflow/react";
import { IconPlus } from "@tabler/icons-react";
import { useTheme } from "@/components/theme/theme-provider";
import { useDefaultStorageStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";
import { isDrawableConnection } from "./connection-rules";
import { newNode } from "./new-node";
import {
  clearSelection,
  clearSelectionIfAmong,
  selectClickedEdge,
  selectClickedNode,
} from "./selection";
import { ShapeNode } from "./shape-node";

const nodeTypes: NodeTypes = { shape: ShapeNode };
const defaultEdgeOptions: DefaultEdgeOptions = { type: "default" };
const proOptions = { hideAttribution: true };

function AddNodeButton() {
  const { addNodes } = useReactFlow<NodeRecord, EdgeRecord>();
  return (
    <ControlButton onClick={() => addNodes(newNode())}>
      <IconPlus />
    </ControlButton>
  );
}

// One element for the whole session: the controls are memoised over their props, and a child made
// anew in every render would redraw them on every pointer move of a drag or a pan.
const addNodeButton = <AddNodeButton />;

export interface CanvasProps {
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
  onNodesChange: (changes: NodeChange<NodeRecord>[]) => void;
  onEdgesChange: (changes: EdgeChange<EdgeRecord>[]) => void;
  onConnect: (connection: Connection) => void;
}

export function Canvas({
  name,
  nodes,
  edges,
  onNodesChange,
  onEdgesChange,
  onConnect,
}: CanvasProps) {
  const minimap = useDefaultStorageStore((state) => state.minimap);
  const { theme } = useTheme();

  // The kit's store is shared with what sits beside the canvas, so a canvas would not start from
  // these lists: it would draw an empty viewport first and take them in after the browser may
  // have painted it. Chromium keeps a canvas whose nodes all arrived in an already painted
  // viewport several times slower to update on every later frame (each step of a drag or a pan)
  // than one whose nodes were there at its first paint. So the store gets the lists first and the
  // canvas is drawn from the second render on. That is a passive effect, not a layout effect: an
  // update from a layout effect renders synchronously, and then the kit's own mount effects run
  // before the browser has laid out the new canvas and each force a layout of every node in it,
  // which made opening a large tree take about twice as long. Only the empty wrapper can be
  // painted in between.
  const store = useStoreApi<NodeRecord, EdgeRecord>();
  const [primed, setPrimed] = useState(false);
  useEffect(() => {
    if (primed) return;
    const kit = store.getState();
    kit.setNodes(nodes);
    kit.setEdges(edges);
    setPrimed(true);
  }, [primed, store, nodes, edges]);

  if (!primed) return null;
  return (
    <ReactFlow<NodeRecord, EdgeRecord>
      key={name}
      colorMode={theme}
      proOptions={proOptions}
      nodes={nodes}
      edges={edges}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onConnect={onConnect}
      onNodeClick={selectClickedNode}
      onEdgeClick={selectClickedEdge}
      onPaneClick={clearSelection}
      onNodesDelete={clearSelectionIfAmong}
      onEdgesDelete={clearSelectionIfAmong}
      nodeTypes={nodeTypes}
      fitView
      connectionMode={ConnectionMode.Loose}
      isValidConnection={isDrawableConnection}
      defaultEdgeOptions={defaultEdgeOptions}
    >
      <Background variant={BackgroundVariant.Dots} className="bg-card!" />
      {minimap && <MiniMap />}
      <Controls showZoom={false} showInteractive={false}>
        {addNodeButton}
      </Controls>
    </ReactFlow>
  );
}
