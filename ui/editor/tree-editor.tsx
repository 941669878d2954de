// The editor of one open tree. Its two lists are the only copy of the tree while it is open: the
// canvas draws exactly them, every change the canvas kit reports (from the canvas itself or from
// the properties panel through the kit's instance operations) is applied to them, and the
// automatic save writes each new pair back. A tree whose drawing fails shows nothing and is never
// written. The canvas itself, the save, the new node and the rules for connections live in files
// of their own beside this one.
import { useCallback, useEffect, useState } from "react";
import {
  applyEdgeChanges,
  applyNodeChanges,
  type Connection,
  type EdgeChange,
  type NodeChange,
} from "@xyflow/react";
import { ErrorBoundary } from "@/components/error-boundary";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";
import { useAutosave } from "./autosave";
import { Canvas } from "./canvas";
import { isJoinable, withConnection } from "./connection-rules";
import { clearSelection } from "./selection";

export interface TreeEditorProps {
  name: string;
  nodesProp: NodeRecord[];
  edgesProp: EdgeRecord[];
  /** Called once the canvas has failed to draw the tree; the editor then shows nothing. */
  onDrawingFailed?: () => void;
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

  const stopSaving = useAutosave(name, nodes, edges);
  const drawingFailed = useCallback(() => {
    stopSaving();
    onDrawingFailed?.();
  }, [stopSaving, onDrawingFailed]);

  // Once the editor has closed, the panel has nothing to show.
  useEffect(() => clearSelection, []);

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
    if (!isJoinable(connection)) return;
    setEdges((current) => withConnection(current, connection));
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
