// The canvas kit alone, as the baseline of the canvas benchmark: the same kit and React from the
// same node_modules, the kit's base style sheet and nothing else, a controlled canvas as the kit's
// own examples write it, and a node type with a label and four handles. The page starts without a
// tree; window.__openTree(file) fetches a tree file and draws its nodes and edges on a canvas of
// ?width= by ?height= pixels; ?widgets=1 adds the dotted background, the minimap and the controls.
// The tree file names its colours and corners by the style variables of the front end's theme;
// the benchmark serves their values as /tree-style.css, so these nodes are painted as Quolla
// paints them and not left transparent, which would make the baseline draw less than the canvas
// it is compared with.
import "@xyflow/react/dist/base.css";
import { memo, StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  Background,
  BackgroundVariant,
  Controls,
  Handle,
  MiniMap,
  Position,
  ReactFlow,
  useEdgesState,
  useNodesState,
} from "@xyflow/react";

const parameters = new URLSearchParams(location.search);
const widgets = parameters.get("widgets") === "1";
const width = Number(parameters.get("width") ?? 1024);
const height = Number(parameters.get("height") ?? 720);

const BoxNode = memo(function BoxNode({ data }) {
  return (
    <div
      style={{
        width: "100%",
        height: "100%",
        background: data.bgColor,
        color: data.textColor,
        borderRadius: data.cornerStyle,
      }}
    >
      <p>{data.label}</p>
      <Handle id="top" type="source" position={Position.Top} />
      <Handle id="bottom" type="target" position={Position.Bottom} />
      <Handle id="left" type="target" position={Position.Left} />
      <Handle id="right" type="source" position={Position.Right} />
    </div>
  );
});

const nodeTypes = { shape: BoxNode };
const proOptions = { hideAttribution: true };

function Canvas({ tree }) {
  const [nodes, , onNodesChange] = useNodesState(tree.nodes);
  const [edges, , onEdgesChange] = useEdgesState(tree.edges);
  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      nodeTypes={nodeTypes}
      proOptions={proOptions}
      fitView
    >
      {widgets && <Background variant={BackgroundVariant.Dots} />}
      {widgets && <MiniMap />}
      {widgets && <Controls showZoom={false} showInteractive={false} />}
    </ReactFlow>
  );
}

function Page() {
  const [tree, setTree] = useState(null);
  useEffect(() => {
    window.__openTree = (file) =>
      fetch(file)
        .then((answer) => answer.json())
        .then(setTree);
  }, []);
  return <div style={{ width, height }}>{tree !== null && <Canvas tree={tree} />}</div>;
}

createRoot(document.getElementById("root")).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
