// Bridge calls in Chromium against the test host, beside the platform's floor: fetching bytes of
// the same size from the same program. Prints figures and ratios; never fails on timing.
//   node bench/host/bridge-bench.mjs [path to quolla-test-host]
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";

import { openBrowser, openPage, startHost, temporaryFolder } from "../../e2e/harness.mjs";
import { treeGrid } from "../tree-grid.mjs";

const goals = { join: 1.3, bytes: 1.25 };

function percentile(samples, p) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function line(label, figures) {
  console.log(`${label.padEnd(44)} ${figures}`);
}

function ratio(label, value, goal) {
  line(label, `${value.toFixed(2)}x  (goal <= ${goal}x${value <= goal ? "" : ", missed"})`);
}

// A tree file as the front end writes it: nodes in a grid, each linked from its right handle to
// the next one's left handle.
function treeDocument(count) {
  const { nodes, edges } = treeGrid(count, () => ({
    bgColor: "var(--color-zinc-800)",
    measured: { width: 150, height: 80 },
    selected: false,
    dragging: false,
  }));
  return JSON.stringify({ name: "Benchmark tree", nodes, edges });
}

const workspace = await temporaryFolder("quolla-bench-");
const folder = path.join(workspace, "Bäume");
await mkdir(folder);
const host = await startHost({ pick: folder });
const browser = await openBrowser();
try {
  const { page } = await openPage(browser.context, host.url);

  // Round trip of a join against a one-byte fetch.
  const trips = await page.evaluate(async () => {
    const invoke = window.__HOST_INTERNALS__.invoke;
    const time = async (action, count) => {
      for (let i = 0; i < 30; i++) await action();
      const samples = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        await action();
        samples.push(performance.now() - start);
      }
      return samples;
    };
    return {
      join: await time(
        () => invoke("plugin:path|join", { paths: ["/home/me/Trees", "Ein Baum.json"] }),
        400,
      ),
      fetch: await time(() => fetch("/__quolla/bytes/1").then((r) => r.arrayBuffer()), 400),
    };
  });
  const joinP50 = percentile(trips.join, 50);
  const fetchP50 = percentile(trips.fetch, 50);
  line(
    "plugin:path|join round trip",
    `p50 ${joinP50.toFixed(3)} ms, p99 ${percentile(trips.join, 99).toFixed(3)} ms`,
  );
  line(
    "fetch of a one-byte answer",
    `p50 ${fetchP50.toFixed(3)} ms, p99 ${percentile(trips.fetch, 99).toFixed(3)} ms`,
  );
  ratio("join against the fetch (p50)", joinP50 / fetchP50, goals.join);

  // Whole files through the bridge against the same bytes fetched from the program.
  for (const size of [1 << 20, 16 << 20]) {
    const file = path.join(folder, `bytes-${size}.bin`);
    await writeFile(file, Buffer.alloc(size, "x"));
    const repeats = size > 4 << 20 ? 5 : 15;
    const figures = await page.evaluate(
      async ({ file, size, repeats }) => {
        const invoke = window.__HOST_INTERNALS__.invoke;
        const median = async (action) => {
          await action();
          const samples = [];
          for (let i = 0; i < repeats; i++) {
            const start = performance.now();
            await action();
            samples.push(performance.now() - start);
          }
          samples.sort((a, b) => a - b);
          return samples[Math.floor(samples.length / 2)];
        };
        const bytes = new Uint8Array(size).fill(120);
        const header = {
          headers: { path: encodeURIComponent(file), options: JSON.stringify(undefined) },
        };
        return {
          read: await median(() => invoke("plugin:fs|read_text_file", { path: file })),
          write: await median(() => invoke("plugin:fs|write_text_file", bytes, header)),
          fetch: await median(() => fetch(`/__quolla/bytes/${size}`).then((r) => r.arrayBuffer())),
        };
      },
      { file, size, repeats },
    );
    const mib = `${size >> 20} MiB`;
    line(
      `read_text_file ${mib}`,
      `${figures.read.toFixed(2)} ms (fetch ${figures.fetch.toFixed(2)} ms)`,
    );
    ratio(`read_text_file ${mib} against the fetch`, figures.read / figures.fetch, goals.bytes);
    line(`write_text_file ${mib}`, `${figures.write.toFixed(2)} ms`);
    ratio(`write_text_file ${mib} against the fetch`, figures.write / figures.fetch, goals.bytes);
  }

  // A save as the storage operations make it: join, read, join, write.
  const tree = treeDocument(2000);
  await writeFile(path.join(folder, "Benchmark tree.json"), tree);
  const save = await page.evaluate(
    async ({ folder, tree }) => {
      const invoke = window.__HOST_INTERNALS__.invoke;
      const once = async () => {
        const file = await invoke("plugin:path|join", { paths: [folder, "Benchmark tree.json"] });
        const old = JSON.parse(
          new TextDecoder().decode(await invoke("plugin:fs|read_text_file", { path: file })),
        );
        const updated = JSON.stringify({ ...old, ...JSON.parse(tree) });
        const target = await invoke("plugin:path|join", { paths: [folder, "Benchmark tree.json"] });
        await invoke("plugin:fs|write_text_file", new TextEncoder().encode(updated), {
          headers: { path: encodeURIComponent(target), options: JSON.stringify(undefined) },
        });
      };
      await once();
      const samples = [];
      for (let i = 0; i < 20; i++) {
        const start = performance.now();
        await once();
        samples.push(performance.now() - start);
      }
      samples.sort((a, b) => a - b);
      return { median: samples[10], worst: samples[samples.length - 1] };
    },
    { folder, tree },
  );
  line(
    `save of a 2,000-node tree (${(tree.length / 1024).toFixed(0)} KiB)`,
    `median ${save.median.toFixed(2)} ms, worst ${save.worst.toFixed(2)} ms`,
  );
} finally {
  await browser.close();
  await host.stop();
  await rm(workspace, { recursive: true, force: true });
}
