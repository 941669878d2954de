// The tree canvas in Chromium beside the canvas kit alone. Quolla runs as the user gets it: the
// test host serves the built front end, and each tree opens from a tree file in its folder. The
// baseline is the kit's own page (kit/, built with vite from the same node_modules), on a canvas of
// the same size, reading the same tree file, drawing the same colours and corners, with and
// without the widgets the editor shows. For 1,000, 2,000 and 5,000 nodes, in interleaved rounds,
// it measures the time to open a tree, and the mean cost per pointer move of dragging a node and
// of panning the pane (each move waits until the frame that shows it has been drawn) with the 95th
// percentile of those frames. A tree is opened as the user opens one: on a page that has loaded
// and gone quiet, Quolla's from its link in the sidebar, the kit's by fetching its file, each
// timed from that moment until the first frame that shows all of its nodes has been drawn (the
// second such open of the round, so that every subject meets a renderer as warm). It prints each
// figure's median over the rounds and the ratios; it never fails on timing.
//   node bench/canvas/canvas-bench.mjs            (QUOLLA_TEST_HOST names the host program)
//   QUOLLA_BENCH_ROUNDS=5 QUOLLA_BENCH_SIZES=1000,5000 node bench/canvas/canvas-bench.mjs
//   QUOLLA_BENCH_PROFILE=1 ...  also prints where a move's time goes on the page's main thread
//                               (style, layout, paint, culling, layerization, script) and on
//                               each thread of the browser (raster, compositor, display) at the
//                               first size
import { createServer } from "node:http";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

import { openBrowser, startHost, temporaryFolder } from "../../e2e/harness.mjs";
import { treeGrid } from "../tree-grid.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const kitFolder = path.join(here, "../../build/bench-canvas-kit");

const sizes = (process.env.QUOLLA_BENCH_SIZES ?? "1000,2000,5000").split(",").map(Number);
const rounds = Number(process.env.QUOLLA_BENCH_ROUNDS ?? 3);
// A gesture's figure is its mean cost per move, with the 95th percentile of its frames beside it.
// A pan is three times as long as a drag: on some frames of a pan Chromium recomputes the culling
// rectangle of every painted layer of the canvas and on others it keeps them, in runs of tens of
// frames whose start depends on what the page did before (at 5,000 nodes about 55 ms against 12 ms
// of such work per frame, in every subject). A pan of 40 moves often fell inside one run, so where
// a run began decided the figure; 120 moves span several runs.
const moves = { drag: 40, pan: 120 };
const goals = { move: 1.2, frame: 1.3, open: 1.2 };
// Waits in the page are bounded: a canvas that never shows its nodes fails the run instead of
// hanging it.
const openLimitMs = 120000;

const palette = ["red", "orange", "amber", "lime", "emerald", "sky", "indigo", "pink"];

// A tree file as the front end creates it (pretty-printed), holding a grid of nodes, each joined
// to the one before from its right handle to the next one's left handle.
function treeFile(name, count) {
  const { nodes, edges } = treeGrid(count, (i) => ({
    bgColor: `var(--color-${palette[i % palette.length]}-500)`,
  }));
  const id = `00000000-0000-4000-8000-${String(count).padStart(12, "0")}`;
  return JSON.stringify({ id, name, nodes, edges }, null, 2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function mean(values) {
  return values.reduce((sum, value) => sum + value, 0) / values.length;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// The style variables that tree files refer to (the palette and the corner radius), with the values
// the front end's theme gives them, as a style sheet for the kit's page.
async function treeStyleSheet() {
  const theme = await readFile(path.join(here, "../../ui/components/theme/theme.css"), "utf8");
  const declarations = [...theme.matchAll(/^\s*(--color-[a-z]+-\d+|--radius):\s*([^;]+);/gm)];
  const values = new Map(declarations.map(([, name, value]) => [name, value]));
  if (!values.has("--radius") || ![...values.keys()].some((name) => name.startsWith("--color-")))
    throw new Error("the theme no longer declares the palette and --radius where expected");
  return `:root {\n${[...values].map(([name, value]) => `  ${name}: ${value};`).join("\n")}\n}\n`;
}

// A static server for the kit's page, its style variables and the tree files as they were written.
async function startKitServer(files) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const styleSheet = await treeStyleSheet();
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://localhost");
    try {
      if (url.pathname === "/tree-style.css") {
        response.writeHead(200, { "content-type": "text/css" });
        response.end(styleSheet);
        return;
      }
      if (files.has(url.pathname)) {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(files.get(url.pathname));
        return;
      }
      const relative = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
      const file = path.join(kitFolder, path.normalize(relative));
      if (!file.startsWith(kitFolder)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, {
        "content-type": types[path.extname(file)] ?? "application/octet-stream",
      });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Runs in every page before its own scripts. `open` notes the time, starts the tree's opening and
// then looks, frame by frame, at how many nodes the canvas shows, so the moment the tree has
// opened is known without polling from outside. A frame's callbacks run before its style, layout
// and paint, which for a whole tree are most of the frame, so the opening ends where the rendering
// of the first frame that shows every node ends. Chromium reports that end for every frame longer
// than 50 ms (a long animation frame); a first frame of a tree of 1,000 nodes is several times
// that. A shorter frame is taken to end in the first task after it, which the page's own tasks
// queued before it can only delay.
function watchCanvas() {
  const longFrames = [];
  const observer = new PerformanceObserver((list) => longFrames.push(...list.getEntries()));
  observer.observe({ type: "long-animation-frame" });
  const bench = {
    visible: 0,
    startedAt: null,
    shownAt: null,
    open(expected, start) {
      bench.visible = 0;
      bench.shownAt = null;
      const look = () => {
        const nodes = document.querySelectorAll(".react-flow__node");
        let visible = 0;
        for (const node of nodes) if (node.style.visibility !== "hidden") visible++;
        bench.visible = visible;
        if (visible !== expected) {
          requestAnimationFrame(look);
          return;
        }
        const seenAt = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const nextTaskAt = performance.now();
          // Long frames are reported after they end; a moment later the entry is there.
          setTimeout(() => {
            longFrames.push(...observer.takeRecords());
            const frame = longFrames.find(
              (entry) => entry.renderStart <= seenAt && seenAt <= entry.startTime + entry.duration,
            );
            bench.shownAt = frame === undefined ? nextTaskAt : frame.startTime + frame.duration;
          }, 500);
        };
        channel.port2.postMessage(0);
      };
      bench.startedAt = performance.now();
      start();
      requestAnimationFrame(look);
    },
  };
  window.__canvasBench = bench;
}

// Loads the subject's page without a tree, lets it go quiet, then opens the tree of `count` nodes
// and resolves with the time from the opening until the first frame that shows all of its nodes
// has been drawn.
async function openCanvas(page, subject, count) {
  await page.goto(subject.home, { waitUntil: "load" });
  const opener = subject.opener(count);
  await page.waitForFunction((opener) => {
    if (opener.link !== undefined) return document.querySelector(`a[href="${opener.link}"]`);
    return typeof window.__openTree === "function";
  }, opener);
  await settle(page);
  await page.evaluate(
    ({ count, opener }) =>
      window.__canvasBench.open(count, () => {
        if (opener.link !== undefined) document.querySelector(`a[href="${opener.link}"]`).click();
        else window.__openTree(opener.file);
      }),
    { count, opener },
  );
  try {
    await page.waitForFunction(() => window.__canvasBench.shownAt !== null, null, {
      timeout: openLimitMs,
      polling: 100,
    });
  } catch (error) {
    const seen = await page.evaluate(() => window.__canvasBench.visible).catch(() => "?");
    throw new Error(
      `${subject.name}: the canvas did not show ${count} nodes (saw ${seen}): ${error.message}`,
    );
  }
  return page.evaluate(() => window.__canvasBench.shownAt - window.__canvasBench.startedAt);
}

// Presses at a point, moves the pointer `moves` times and releases it. Each move is timed from
// its dispatch to the end of the frame in which `changed` first reports the canvas changed.
async function gesture(page, kind, moves) {
  return page.evaluate(
    async ({ kind, moves }) => {
      const limitMs = 10000;
      const frameDone = () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve();
            channel.port2.postMessage(0);
          }),
        );
      const canvas = document.querySelector(".react-flow").getBoundingClientRect();
      // A starting point: on a node's label for a drag, on the bare pane for a pan.
      let start = null;
      for (let ring = 0; ring < 40 && start === null; ring++) {
        for (let step = 0; step < 16 && start === null; step++) {
          const angle = (step / 16) * 2 * Math.PI;
          const x = canvas.left + canvas.width / 2 + Math.cos(angle) * ring * 7;
          const y = canvas.top + canvas.height / 2 + Math.sin(angle) * ring * 7;
          const element = document.elementFromPoint(x, y);
          if (element === null) continue;
          if (kind === "drag") {
            const node = element.closest(".react-flow__node");
            if (node !== null && element.closest(".react-flow__handle") === null) {
              const box = node.getBoundingClientRect();
              start = { x: box.left + box.width / 2, y: box.top + box.height / 2, node };
            }
          } else if (element.classList.contains("react-flow__pane")) {
            start = { x, y, node: null };
          }
        }
      }
      if (start === null) throw new Error(`no place to start a ${kind}`);
      const moved = start.node ?? document.querySelector(".react-flow__viewport");
      const target = document.elementFromPoint(start.x, start.y);
      const mouse = (type, x, y, buttons) =>
        new MouseEvent(type, {
          bubbles: true,
          cancelable: true,
          composed: true,
          view: window,
          clientX: x,
          clientY: y,
          screenX: x,
          screenY: y,
          button: 0,
          buttons,
        });
      target.dispatchEvent(mouse("mousedown", start.x, start.y, 1));
      await frameDone();
      // The first move only starts a node drag (and selects the node); the timed moves follow.
      let x = start.x + 3;
      let y = start.y;
      target.dispatchEvent(mouse("mousemove", x, y, 1));
      await frameDone();
      await frameDone();
      const samples = [];
      for (let i = 0; i < moves; i++) {
        x += 3;
        y += i % 2;
        const before = moved.style.transform;
        const began = performance.now();
        target.dispatchEvent(mouse("mousemove", x, y, 1));
        for (;;) {
          const shown = await new Promise((resolve) =>
            requestAnimationFrame(() => {
              const changed = moved.style.transform !== before;
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve(changed);
              channel.port2.postMessage(0);
            }),
          );
          if (shown) break;
          if (performance.now() - began > limitMs)
            throw new Error(`a ${kind} move was not drawn within ${limitMs} ms`);
        }
        samples.push(performance.now() - began);
      }
      target.dispatchEvent(mouse("mouseup", x, y, 0));
      await frameDone();
      return samples;
    },
    { kind, moves },
  );
}

// Records a Chromium trace while `action` runs. It sums the main thread's work by event name, and
// every thread's work by thread (outermost events only, so nothing counts twice), in thread CPU
// time, which a busy machine does not inflate the way it inflates wall time. On two cores a pan
// can be slower than another while its main thread does less, when its raster and compositor
// threads do more; the second table shows that.
async function traced(page, action) {
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
  await session.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: {
      includedCategories: [
        "toplevel",
        "disabled-by-default-devtools.timeline",
        "devtools.timeline",
        "blink",
        "cc",
        "v8",
        "viz",
      ],
    },
  });
  await action();
  await session.send("Tracing.end");
  await complete;
  await session.detach();
  const threadNames = new Map(
    events
      .filter((event) => event.name === "thread_name")
      .map((event) => [`${event.pid}/${event.tid}`, event.args?.name ?? "?"]),
  );
  const byThread = new Map();
  for (const event of events) {
    if (event.ph !== "X") continue;
    const thread = `${event.pid}/${event.tid}`;
    if (!byThread.has(thread)) byThread.set(thread, []);
    byThread.get(thread).push(event);
  }
  const totals = new Map();
  const threads = new Map();
  for (const [thread, list] of byThread) {
    const name = threadNames.get(thread) ?? "?";
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    let outermostEnd = -Infinity;
    let outermost = 0;
    for (const event of list) {
      const cpu = (event.tdur ?? event.dur ?? 0) / 1000;
      if (name === "CrRendererMain") totals.set(event.name, (totals.get(event.name) ?? 0) + cpu);
      if (event.ts >= outermostEnd) {
        outermost += cpu;
        outermostEnd = event.ts + event.dur;
      }
    }
    threads.set(name, (threads.get(name) ?? 0) + outermost);
  }
  return { totals, threads };
}

async function profile(page, subjects, count) {
  const wanted = ["RunTask", "FunctionCall", "UpdateLayoutTree", "Layout", "PrePaint", "Paint"];
  wanted.push("CullRectUpdate", "Layerize", "V8.GC_SCAVENGER");
  const threadColumns = [
    ["main", "CrRendererMain"],
    ["raster", "ThreadPoolForegroundWorker"],
    ["compositor", "Compositor"],
    ["viz", "VizCompositorThread"],
  ];
  const rows = [];
  for (const subject of subjects) {
    await openCanvas(page, subject, count);
    await settle(page);
    for (const kind of ["drag", "pan"]) {
      const { totals, threads } = await traced(page, () => gesture(page, kind, moves[kind]));
      rows.push({ name: `${subject.name} ${kind}`, totals, threads, moves: moves[kind] });
      await settle(page);
    }
  }
  const cell = (value, moveCount) => (value / moveCount).toFixed(2).padStart(14);
  console.log(`\nMain-thread CPU ms per pointer move at ${count} nodes (RunTask: all of it):`);
  console.log(`${"".padEnd(24)}${wanted.map((name) => name.slice(0, 13).padStart(14)).join("")}`);
  for (const row of rows)
    console.log(
      `${row.name.padEnd(24)}${wanted.map((name) => cell(row.totals.get(name) ?? 0, row.moves)).join("")}`,
    );
  console.log(
    `\nCPU ms per pointer move by thread at ${count} nodes (all threads: every process):`,
  );
  console.log(
    `${"".padEnd(24)}${[...threadColumns.map(([label]) => label), "all threads"].map((label) => label.padStart(14)).join("")}`,
  );
  for (const row of rows) {
    const all = [...row.threads.values()].reduce((sum, value) => sum + value, 0);
    const cells = threadColumns.map(([, thread]) => cell(row.threads.get(thread) ?? 0, row.moves));
    console.log(`${row.name.padEnd(24)}${cells.join("")}${cell(all, row.moves)}`);
  }
}

// Lets the page go quiet: the editor saves 500 ms after the last change.
const settle = (page) => page.waitForTimeout(1500);

async function buildKit() {
  await build({ configFile: path.join(here, "vite.config.mjs"), logLevel: "warn" });
}

await buildKit();
const workspace = await temporaryFolder("quolla-canvas-bench-");
const folder = path.join(workspace, "Trees");
await mkdir(folder);
const files = new Map();
for (const count of sizes) {
  const name = `Canvas ${count}`;
  const text = treeFile(name, count);
  files.set(`/trees/${count}.json`, text);
}
async function writeTree(count) {
  await writeFile(path.join(folder, `Canvas ${count}.json`), files.get(`/trees/${count}.json`));
}
async function writeTrees() {
  for (const count of sizes) await writeTree(count);
}
await writeTrees();

const host = await startHost({ pick: folder });
const kit = await startKitServer(files);
const browser = await openBrowser();
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.addInitScript(watchCanvas);
  // The folder is chosen once, as the folder screen would store it.
  await page.goto(host.url);
  await page.evaluate((folder) => {
    localStorage.setItem(
      "folder-path",
      JSON.stringify({ state: { path: folder, refreshKey: 0 }, version: 0 }),
    );
  }, folder);

  // Quolla opens a tree from its link in the sidebar (the route escapes the name).
  const quolla = {
    name: "quolla",
    home: host.url,
    opener: (count) => ({ link: `/tree/${encodeURIComponent(`Canvas ${count}`)}` }),
  };
  await openCanvas(page, quolla, sizes[0]);
  const size = await page.evaluate(() => {
    const box = document.querySelector(".react-flow").getBoundingClientRect();
    return { width: Math.round(box.width), height: Math.round(box.height) };
  });
  console.log(
    `Canvas of ${size.width} x ${size.height} px; ${rounds} rounds; ${moves.drag} pointer moves per drag, ${moves.pan} per pan`,
  );
  const kitSubject = (name, widgets) => ({
    name,
    home: `${kit.url}/?width=${size.width}&height=${size.height}&widgets=${widgets ? 1 : 0}`,
    opener: (count) => ({ file: `/trees/${count}.json` }),
  });
  const subjects = [quolla, kitSubject("kit", false), kitSubject("kit+widgets", true)];
  const figures = {};
  for (let round = 0; round < rounds; round++) {
    for (const count of sizes) {
      // Each round starts with another subject, so that every subject takes every place in the
      // order once in as many rounds: the place alone moved a subject's pan at 1,000 nodes by half.
      const order = subjects.map((_, i) => subjects[(i + round) % subjects.length]);
      for (const subject of order) {
        const key = `${subject.name}/${count}`;
        const entry = (figures[key] ??= { open: [], drag: [], dragP95: [], pan: [], panP95: [] });
        // Every subject opens the tree once before the open that is measured, so each measured
        // open finds its renderer process as warm as the others do. Without this the kit with
        // widgets, which follows a page of its own site, would reuse a warm renderer while Quolla
        // and the kit alone, each after another site, would start a cold one.
        await openCanvas(page, subject, count);
        await settle(page);
        // The measured open reads the file as it was written, not as the warm-up's save left it.
        await writeTree(count);
        entry.open.push(await openCanvas(page, subject, count));
        await settle(page);
        const drag = await gesture(page, "drag", moves.drag);
        await settle(page);
        const pan = await gesture(page, "pan", moves.pan);
        entry.drag.push(mean(drag));
        entry.dragP95.push(percentile(drag, 95));
        entry.pan.push(mean(pan));
        entry.panP95.push(percentile(pan, 95));
        await settle(page);
      }
      process.stdout.write(`  round ${round + 1}, ${count} nodes done\n`);
    }
  }

  const column = (text, width) => String(text).padStart(width);
  const fields = [
    ["open", "open ms"],
    ["drag", "drag ms/move"],
    ["dragP95", "drag p95"],
    ["pan", "pan ms/move"],
    ["panP95", "pan p95"],
  ];
  console.log(`\n${"subject".padEnd(20)}${fields.map(([, label]) => column(label, 14)).join("")}`);
  for (const count of sizes)
    for (const subject of subjects) {
      const entry = figures[`${subject.name}/${count}`];
      console.log(
        `${`${subject.name} ${count}`.padEnd(20)}${fields
          .map(([field]) => column(median(entry[field]).toFixed(1), 14))
          .join("")}`,
      );
    }
  console.log("\nQuolla against the kit with the same widgets (and against the kit alone):");
  const ratioGoals = [
    ["open", goals.open],
    ["drag", goals.move],
    ["dragP95", goals.frame],
    ["pan", goals.move],
  ];
  for (const count of sizes) {
    const quolla = figures[`quolla/${count}`];
    const parts = ratioGoals.map(([field, goal]) => {
      const withWidgets = median(quolla[field]) / median(figures[`kit+widgets/${count}`][field]);
      const alone = median(quolla[field]) / median(figures[`kit/${count}`][field]);
      const verdict = withWidgets <= goal ? "" : " missed";
      return `${field} ${withWidgets.toFixed(2)}x (${alone.toFixed(2)}x; goal <= ${goal}${verdict})`;
    });
    console.log(`  ${String(count).padStart(5)} nodes: ${parts.join(", ")}`);
  }
  if (process.env.QUOLLA_BENCH_PROFILE === "1") {
    await writeTrees();
    await profile(page, subjects, sizes[0]);
  }
} finally {
  await browser.close();
  await kit.close();
  await host.stop();
  await rm(workspace, { recursive: true, force: true });
}
