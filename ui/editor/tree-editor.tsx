// The canvas of one open tree. Its two lists are the only copy of the tree while it is open: the
// canvas draws exactly them, every change the canvas kit reports (from the canvas itself or from
// the properties panel through the kit's instance operations) is applied to them, and each new
// pair of lists is written back through saveTree 500 ms after the last change. A save still
// waiting when the editor closes, or when the page goes away, is made at once, so the last edit is
// not lost. A tree whose drawing fails is never written: the waiting save is dropped and no
// other is made, so a file the editor could not show stays as it was.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  applyEdgeChanges,
  applyNodeChanges,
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
  type NodeMouseHandler,
  type EdgeMouseHandler,
  type NodeTypes,
} from "@xyflow/react";
import { IconPlus } from "@tabler/icons-react";
import { ErrorBoundary } from "@/components/error-boundary";
import { useTheme } from "@/components/theme/theme-provider";
import { registerWaitingSave, saveTree } from "@/lib/storage";
import { initialNodeDefaults, useDefaultStorageStore, useSelectionStore } from "@/lib/stores";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";
import { randomUuid } from "@/lib/uuid";
import { ShapeNode } from "./shape-node";

export const SAVE_DELAY_MS = 500;

const nodeTypes: NodeTypes = { shape: ShapeNode };
const defaultEdgeOptions: DefaultEdgeOptions = { type: "default" };
const proOptions = { hideAttribution: true };

export interface TreeEditorProps {
  name: string;
  nodesProp: NodeRecord[];
  edgesProp: EdgeRecord[];
  /** Called once the canvas has failed to draw the tree; the editor then shows nothing. */
  onDrawingFailed?: () => void;
}

interface PendingSave {
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
}

function save({ name, nodes, edges }: PendingSave): void {
  // Nothing waits for a save. A failed one is reported by the storage operation and leaves the
  // file as it was; the lists stay here, whole, so the next change saves every edit again.
  saveTree(name, nodes, edges).catch(() => undefined);
}

// The stored defaults are taken as the settings page wrote them, or as anything else left in the
// page's storage; one that is not text (the kind every look of a node is) gives way to the initial
// default, so a new node is always one the editor writes and opens again.
function usable(stored: unknown, initial: string): string {
  return typeof stored === "string" ? stored : initial;
}

function newNode(): NodeRecord {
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

function clearSelection(): void {
  const selection = useSelectionStore.getState();
  selection.setId(null);
  selection.setType(null);
}

function clearSelectionIfAmong(elements: { id: string }[]): void {
  const { id } = useSelectionStore.getState();
  if (id !== null && elements.some((element) => element.id === id)) clearSelection();
}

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

// The canvas draws an edge only from a source-kind handle ("top", "right"). The loose connection
// mode still lets two target-kind handles ("bottom", "left") be joined, which would make an edge
// that is saved but never drawn, so such a pair is refused.
const sourceKindHandles = new Set(["top", "right"]);
function isDrawableConnection(connection: Connection | EdgeRecord): boolean {
  return connection.sourceHandle == null || sourceKindHandles.has(connection.sourceHandle);
}

interface CanvasProps {
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
  onNodesChange: (changes: NodeChange<NodeRecord>[]) => void;
  onEdgesChange: (changes: EdgeChange<EdgeRecord>[]) => void;
  onConnect: (connection: Connection) => void;
}

// The canvas itself: everything that draws the tree's records, the kit's own store work among it,
// so that a failure in any of it reaches the editor's error boundary.
function Canvas({ name, nodes, edges, onNodesChange, onEdgesChange, onConnect }: CanvasProps) {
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

  const onNodeClick = useCallback<NodeMouseHandler<NodeRecord>>((_event, node) => {
    const selection = useSelectionStore.getState();
    selection.setId(node.id);
    selection.setType("node");
  }, []);
  const onEdgeClick = useCallback<EdgeMouseHandler<EdgeRecord>>((_event, edge) => {
    const selection = useSelectionStore.getState();
    selection.setId(edge.id);
    selection.setType("edge");
  }, []);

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
      onNodeClick={onNodeClick}
      onEdgeClick={onEdgeClick}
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

export function TreeEditor({ name, nodesProp, edgesProp, onDrawingFailed }: TreeEditorProps) {
  const [nodes, setNodes] = useState(nodesProp);
  const [edges, setEdges] = useState(edgesProp);
  const [shownProps, setShownProps] = useState({ nodesProp, edgesProp });
  if (shownProps.nodesProp !== nodesProp || shownProps.edgesProp !== edgesProp) {
    setShownProps({ nodesProp, edgesProp });
    setNodes(nodesProp);
    setEdges(edgesProp);
  }

  // Set once the canvas failed to draw: from then on nothing of this opening is saved. The
  // boundary reports the failure while React commits its fallback, before the effects of that
  // commit run, so the timer's save, the host's flush and the closing flush all find it set.
  const failed = useRef(false);
  const pending = useRef<PendingSave | null>(null);
  const drawingFailed = useCallback(() => {
    failed.current = true;
    pending.current = null;
    onDrawingFailed?.();
  }, [onDrawingFailed]);

  useEffect(() => {
    if (failed.current) return;
    if (pending.current !== null && pending.current.name !== name) save(pending.current);
    pending.current = { name, nodes, edges };
    const timer = setTimeout(() => {
      const due = pending.current;
      pending.current = null;
      if (due !== null) save(due);
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [name, nodes, edges]);

  useEffect(() => {
    const flush = () => {
      const due = pending.current;
      pending.current = null;
      if (due !== null) save(due);
      return due !== null;
    };
    // The page going away (the window closing) does not unmount the editor, so the last change
    // is sent then as well.
    window.addEventListener("pagehide", flush);
    // The host asks for it before the window closes or the page reloads, and waits for the write.
    const unregister = registerWaitingSave(flush);
    return () => {
      unregister();
      window.removeEventListener("pagehide", flush);
      flush();
      clearSelection();
    };
  }, []);

  const onNodesChange = useCallback(
    (changes: NodeChange<NodeRecord>[]) =>
      setNodes((current) => applyNodeChanges(changes, current)),
    [],
  );
  const onEdgesChange = useCallback(
    (changes: EdgeChange<EdgeRecord>[]) =>
      setEdges((current) => applyEdgeChanges(changes, current)),
    [],
  );
  const onConnect = useCallback((connection: Connection) => {
    if (!connection.source || !connection.target || !isDrawableConnection(connection)) return;
    setEdges((current) => {
      if (current.some((edge) => sameConnection(edge, connection))) return current;
      const edge: EdgeRecord = {
        type: "default",
        source: connection.source,
        sourceHandle: connection.sourceHandle,
        target: connection.target,
        targetHandle: connection.targetHandle,
        id: edgeId(connection),
      };
      return [...current, edge];
    });
  }, []);

  return (
    <div className="flex h-screen w-full flex-col">
      <ErrorBoundary resetKey={name} fallback={null} onError={drawingFailed}>
        <Canvas
          name={name}
          nodes={nodes}
          edges={edges}
          onNodesChange={onNodesChange}
          onEdgesChange={onEdgesChange}
          onConnect={onConnect}
        />
      </ErrorBoundary>
    </div>
  );
}
