// The tree check that every opening of a tree runs over the parsed file, beside the JSON.parse of
// the same text, for a tree of 5,000 nodes and 5,000 edges (QUOLLA_BENCH_NODES changes the size).
// The nodes carry what a saved tree holds (a measured size, a selection mark, a style on some) and
// every edge a colour, so each of the check's paths is taken. The check is the front end's own
// module, loaded through Vite as the page's build would compile it. Prints the median time of each
// over the rounds and their ratio; it never fails on timing.
//   node bench/tree/tree-check-bench.mjs
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

import { treeGrid } from "../tree-grid.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const count = Number(process.env.QUOLLA_BENCH_NODES ?? 5000);
const rounds = Number(process.env.QUOLLA_BENCH_ROUNDS ?? 60);

const server = await createServer({
  configFile: path.join(here, "../../vite.config.ts"),
  logLevel: "error",
  server: { middlewareMode: true, hmr: false, watch: null },
  appType: "custom",
});
try {
  const { treeDocumentProblem } = await server.ssrLoadModule("/lib/tree.ts");
  const { nodes, edges } = treeGrid(count, (i) => ({
    bgColor: "var(--color-red-500)",
    measured: { width: 150, height: 80 },
    selected: i % 7 === 0,
    ...(i % 10 === 0 ? { style: { opacity: 0.9, "--accent": "blue" } } : {}),
  }));
  // The grid joins each node to the next; one more edge closes it into a ring of `count` edges.
  edges.push({ ...edges[0], source: `node-${count - 1}`, target: "node-0", id: "ring" });
  for (const edge of edges) edge.style = { stroke: "var(--color-sky-500)" };
  const text = JSON.stringify({ id: "bench", name: "bench", nodes, edges });

  const problem = treeDocumentProblem(JSON.parse(text), "bench.json");
  if (problem !== null) throw new Error(`the benchmark tree is refused: ${problem}`);

  const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
  const timings = { parse: [], check: [] };
  for (let round = 0; round < rounds + 10; round++) {
    const parseStart = performance.now();
    const parsed = JSON.parse(text);
    const checkStart = performance.now();
    treeDocumentProblem(parsed, "bench.json");
    const end = performance.now();
    // The first rounds warm the engine up and are not counted.
    if (round < 10) continue;
    timings.parse.push(checkStart - parseStart);
    timings.check.push(end - checkStart);
  }
  const parse = median(timings.parse);
  const check = median(timings.check);
  console.log(
    `Tree check, ${nodes.length} nodes and ${edges.length} edges (${(text.length / 1e6).toFixed(1)} MB of JSON), median of ${rounds} rounds`,
  );
  console.log(`  JSON.parse  ${parse.toFixed(2)} ms`);
  console.log(`  tree check  ${check.toFixed(2)} ms  (${(check / parse).toFixed(2)} of the parse)`);
} finally {
  await server.close();
}
