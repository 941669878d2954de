// The node and edge lists of a benchmark tree in the tree file format: `count` shape nodes in a grid
// of 50 columns, each joined from its right handle to the next one's left handle. `nodeFields`
// gives the colour and any further fields of node `i`.
export function treeGrid(count, nodeFields) {
  const nodes = [];
  const edges = [];
  for (let i = 0; i < count; i++) {
    const { bgColor, ...more } = nodeFields(i);
    nodes.push({
      id: `node-${i}`,
      position: { x: (i % 50) * 180, y: Math.floor(i / 50) * 120 },
      data: {
        label: `Node ${i}`,
        bgColor,
        textColor: "var(--color-zinc-50)",
        cornerStyle: "var(--radius)",
        completed: false,
      },
      type: "shape",
      width: 150,
      height: 80,
      ...more,
    });
    if (i > 0) {
      const source = `node-${i - 1}`;
      const target = `node-${i}`;
      edges.push({
        type: "default",
        source,
        sourceHandle: "right",
        target,
        targetHandle: "left",
        id: `xy-edge__${source}right-${target}left`,
      });
    }
  }
  return { nodes, edges };
}
