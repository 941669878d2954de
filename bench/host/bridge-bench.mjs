// Bridge calls in Chromium against the test host, beside the platform's floor of the same work in
// the same run: a read and a round trip against fetching bytes of the same size from the same
// program, and a write (the durable replace) against the same page uploading the same bytes to a
// trivial local server. Chromium uploads a body more slowly than it downloads one, so the fetch is
// printed beside a write only as context. Prints figures and ratios; never fails on timing.
//   node bench/host/bridge-bench.mjs   (QUOLLA_TEST_HOST names the test host program)
import { spawn } from "node:child_process";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";

import {
  limits,
  openBrowser,
  openPage,
  startHost,
  temporaryFolder,
  within,
} from "../../e2e/harness.mjs";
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

// The floor of a write: a server that takes the whole body and answers with nothing, its
// preflight answered as the bridge's scheme answers one. It runs in a process of its own, as the
// host does, so that the benchmark's own work does not slow it; it notes each body's length, so
// that an upload that did not carry the bytes shows.
const uploadServer = `
const received = [];
const server = require("node:http").createServer((request, response) => {
  response.setHeader("Access-Control-Allow-Origin", "*");
  if (request.method === "OPTIONS") {
    response.setHeader("Access-Control-Allow-Headers", "*");
    response.end();
  } else if (request.method === "GET") {
    response.end(JSON.stringify(received.splice(0)));
  } else {
    let length = 0;
    request.on("data", (chunk) => (length += chunk.length));
    request.on("end", () => {
      received.push(length);
      response.end();
    });
  }
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
process.stdin.on("end", () => process.exit(0)).resume();
`;

async function startUploadServer() {
  const child = spawn(process.execPath, ["-e", uploadServer], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const port = await within(
    new Promise((resolve, reject) => {
      child.stdout.once("data", (chunk) => resolve(Number(String(chunk).trim())));
      child.once("exit", (code) => reject(new Error(`the upload server ended (${code})`)));
    }),
    limits.hostStart,
    "the upload server's port",
  );
  const url = `http://127.0.0.1:${port}/upload`;
  return {
    url,
    // The lengths of the bodies taken since the last time this was asked.
    received: async () => (await fetch(url)).json(),
    close: () => {
      child.stdin.end();
      return within(
        new Promise((done) => child.once("exit", done)),
        limits.hostExit,
        "the upload server's exit",
      ).catch(() => child.kill("SIGKILL"));
    },
  };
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
const uploads = await startUploadServer();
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

  // Whole files through the bridge against the same bytes fetched from the program (a read) and
  // uploaded by the page (a write). The four take turns, round after round, so that all see the
  // same machine; the first round only warms them.
  for (const size of [1 << 20, 16 << 20]) {
    const file = path.join(folder, `bytes-${size}.bin`);
    await writeFile(file, Buffer.alloc(size, "x"));
    const repeats = size > 4 << 20 ? 5 : 15;
    await uploads.received();
    const figures = await page.evaluate(
      async ({ file, size, repeats, uploadUrl }) => {
        const invoke = window.__HOST_INTERNALS__.invoke;
        const bytes = new Uint8Array(size).fill(120);
        const header = {
          headers: { path: encodeURIComponent(file), options: JSON.stringify(undefined) },
        };
        const actions = {
          read: () => invoke("plugin:fs|read_text_file", { path: file }),
          write: () => invoke("plugin:fs|write_text_file", bytes, header),
          // As the bridge sends a write: raw bytes, with a header that asks for a preflight.
          upload: () =>
            fetch(uploadUrl, {
              method: "POST",
              body: bytes,
              headers: { "Content-Type": "application/octet-stream", path: header.headers.path },
            }).then((r) => r.arrayBuffer()),
          fetch: () => fetch(`/__quolla/bytes/${size}`).then((r) => r.arrayBuffer()),
        };
        const samples = Object.fromEntries(Object.keys(actions).map((name) => [name, []]));
        for (let round = 0; round <= repeats; round++) {
          for (const [name, action] of Object.entries(actions)) {
            const start = performance.now();
            await action();
            if (round > 0) samples[name].push(performance.now() - start);
          }
        }
        const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
        return Object.fromEntries(
          Object.entries(samples).map(([name, values]) => [name, median(values)]),
        );
      },
      { file, size, repeats, uploadUrl: uploads.url },
    );
    const mib = `${size >> 20} MiB`;
    line(
      `read_text_file ${mib}`,
      `${figures.read.toFixed(2)} ms (fetch ${figures.fetch.toFixed(2)} ms)`,
    );
    ratio(`read_text_file ${mib} against the fetch`, figures.read / figures.fetch, goals.bytes);
    line(
      `write_text_file ${mib}`,
      `${figures.write.toFixed(2)} ms (upload ${figures.upload.toFixed(2)} ms, fetch ${figures.fetch.toFixed(2)} ms)`,
    );
    ratio(`write_text_file ${mib} against the upload`, figures.write / figures.upload, goals.bytes);
    line(
      `write_text_file ${mib} against the fetch`,
      `${(figures.write / figures.fetch).toFixed(2)}x  (context: a download, not an upload)`,
    );
    const received = await uploads.received();
    const short = received.filter((length) => length !== size);
    if (short.length > 0 || received.length !== repeats + 1)
      console.log(
        `bridge-bench: the upload server took ${received.length} bodies, ${short.length} of them not ${size} bytes`,
      );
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
  await uploads.close();
  await host.stop();
  await rm(workspace, { recursive: true, force: true });
}
