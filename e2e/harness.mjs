// Shared by the end-to-end tests: start and stop the test host, open Chromium on a fresh
// profile, and reach the bridge from the served page. Everything here that waits has a time
// limit and fails saying what it waited for, so a test can fail but never hang.
import { execFileSync, spawn } from "node:child_process";
import { constants } from "node:fs";
import { mkdir, mkdtemp, open, readdir, readFile, rm } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const hostProgram =
  process.env.QUOLLA_TEST_HOST ?? path.join(root, "build", "quolla-test-host");

export const chromiumFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The time limits, in milliseconds.
export const limits = {
  call: 10000,
  hostStart: 20000,
  hostExit: 10000,
  page: 15000,
  browserClose: 10000,
  wait: 30000,
};

// Settles as the promise does, or rejects naming `what` once `ms` have passed.
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Resolves with the first truthy value of `check` (one that throws counts as not yet), polling,
// or rejects naming `what` once `ms` have passed.
export async function waitFor(what, check, ms = limits.wait) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await Promise.resolve()
      .then(check)
      .catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what} after ${ms} ms`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

// The alphabet of bridge keys: 20 of these characters, read in groups of five, each group below
// 2^32 as a base-85 number.
const z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

export function isBridgeKey(text) {
  if (text.length !== 20) return false;
  for (let group = 0; group < 20; group += 5) {
    let value = 0;
    for (const character of text.slice(group, group + 5)) {
      const digit = z85.indexOf(character);
      if (digit < 0) return false;
      value = value * 85 + digit;
    }
    if (value >= 2 ** 32) return false;
  }
  return true;
}

// The n-th of a fixed series of bridge keys, each holding "%" and two hex digits in every group,
// the way a percent-decoding server would change them.
export function percentKey(n) {
  let state = (n * 2654435761 + 1) % 2 ** 31;
  const next = (range) => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state % range;
  };
  const hex = "0123456789abcdefABCDEF";
  let key = "";
  for (let group = 0; group < 4; group++) {
    // A first digit up to "@" keeps the group below 2^32.
    key += z85[next(82)] + "%" + hex[next(22)] + hex[next(22)] + z85[next(85)];
  }
  return key;
}

// Writes `text` into a named pipe once a reader has opened it; fails when none has within the
// call limit. (A plain write would wait for a reader for good.)
export async function writeToPipe(fifo, text, ms = limits.call) {
  const deadline = Date.now() + ms;
  for (;;) {
    let handle;
    try {
      handle = await open(fifo, constants.O_WRONLY | constants.O_NONBLOCK);
    } catch (error) {
      if (error.code !== "ENXIO") throw error;
      if (Date.now() > deadline)
        throw new Error(`no reader opened the pipe ${fifo} within ${ms} ms`);
      await new Promise((done) => setTimeout(done, 20));
      continue;
    }
    try {
      await handle.write(text);
    } finally {
      await handle.close();
    }
    return;
  }
}

// Every file under `folder` with its text, and every folder as "<folder>", by relative path.
export async function snapshot(folder) {
  const found = {};
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    found[path.relative(folder, full)] = entry.isDirectory()
      ? "<folder>"
      : await readFile(full, "utf8");
  }
  return found;
}

// The text of a tree file holding `count` plain nodes in a grid and no edges, as the front end
// saves it (compact JSON).
export function treeFileText(name, count) {
  const nodes = Array.from({ length: count }, (_, index) => ({
    id: `n${index}`,
    position: { x: (index % 50) * 120, y: Math.floor(index / 50) * 60 },
    data: {
      label: `Node ${index}`,
      bgColor: "",
      textColor: "",
      cornerStyle: "0px",
      completed: false,
    },
    type: "shape",
    width: 90,
    height: 40,
  }));
  return JSON.stringify({ id: name, name, nodes, edges: [] });
}

// A server of another origin that answers every request with a small page and tells `asked` of
// it; a page that reached it would show that it was asked.
export async function serveOtherOrigin(
  asked = () => {},
  page = "<!doctype html><p>another origin</p>",
) {
  const server = http.createServer((request, response) => {
    asked(request);
    response.setHeader("Content-Type", "text/html");
    response.end(page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { address: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

export async function temporaryFolder(prefix = "quolla-e2e-") {
  return mkdtemp(path.join(tmpdir(), prefix));
}

// Starts the test host and resolves once it printed its address. `key` fixes its bridge key.
// `stop` closes its standard input (or sends a signal) and resolves with the exit code; a host
// that does not end in time is killed and the stop rejects.
export async function startHost({ pick, port, key, env = {}, args = [] } = {}) {
  const environment = { ...process.env, ...env };
  delete environment.QUOLLA_TEST_PICK;
  delete environment.QUOLLA_TEST_BRIDGE_KEY;
  if (pick !== undefined) environment.QUOLLA_TEST_PICK = pick;
  if (port !== undefined) environment.QUOLLA_TEST_PORT = String(port);
  if (key !== undefined) environment.QUOLLA_TEST_BRIDGE_KEY = key;
  const child = spawn(hostProgram, args, { env: environment, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  let timer;
  const url = await new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const newline = stdout.indexOf("\n");
      if (newline >= 0) resolve(stdout.slice(0, newline));
    });
    exited.then(({ code }) => reject(new Error(`test host exited early (${code}): ${stderr}`)));
    timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`test host printed no address within ${limits.hostStart} ms: ${stderr}`));
    }, limits.hostStart);
  }).finally(() => clearTimeout(timer));
  return {
    url,
    port: Number(new URL(url).port),
    child,
    exited,
    stderr: () => stderr,
    async stop(how = "stdin") {
      if (child.exitCode === null && child.signalCode === null) {
        if (how === "stdin") child.stdin.end();
        else child.kill(how);
      }
      try {
        return await within(exited, limits.hostExit, `test host exit after ${how}`);
      } catch (error) {
        child.kill("SIGKILL");
        throw new Error(`${error.message}; its standard error: ${stderr}`);
      }
    },
  };
}

// A fresh profile for every browser, removed when it closes. Every wait of the context (page
// loads, waitForFunction) has the page limit; closing has its own and then kills Chromium.
export async function openBrowser() {
  const profile = await temporaryFolder("quolla-profile-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
    timeout: limits.page,
  });
  context.setDefaultTimeout(limits.page);
  return {
    context,
    async close() {
      try {
        await within(context.close(), limits.browserClose, "closing Chromium");
      } catch (error) {
        killChromium(profile);
        throw error;
      } finally {
        await rm(profile, { recursive: true, force: true });
      }
    },
  };
}

// Ends the Chromium processes that run on this profile (and only those).
function killChromium(profile) {
  try {
    const found = execFileSync("pgrep", ["-f", `--user-data-dir=${profile}`], { encoding: "utf8" });
    for (const pid of found.split("\n").filter(Boolean)) process.kill(Number(pid), "SIGKILL");
  } catch {
    // none left
  }
}

// Opens the served page (in `page`, else the context's first) and waits until the bridge is in
// place.
export async function openPage(context, url, page = undefined) {
  page ??= context.pages()[0] ?? (await context.newPage());
  const messages = [];
  page.on("console", (message) => messages.push({ type: message.type(), text: message.text() }));
  await page.goto(url);
  await page.waitForFunction(() => typeof window.__HOST_INTERNALS__?.invoke === "function");
  return { page, messages };
}

// For a suite of tests on one tree folder: before the first test, a fresh folder, a test host
// whose picker answers it, and a Chromium page of the front end that has already chosen it; after
// the last, all of it is gone again. The returned object holds `folder`, `host` and `page` once the
// suite has started.
export function chosenFolderSuite() {
  const suite = {};
  before(async () => {
    suite.workspace = await temporaryFolder();
    suite.folder = path.join(suite.workspace, "trees");
    await mkdir(suite.folder);
    suite.host = await startHost({ pick: suite.folder });
    suite.browser = await openBrowser();
    ({ page: suite.page } = await openPage(suite.browser.context, suite.host.url));
    await suite.page.evaluate(
      (folder) =>
        localStorage.setItem(
          "folder-path",
          JSON.stringify({ state: { path: folder, refreshKey: 0 }, version: 0 }),
        ),
      suite.folder,
    );
  });
  after(async () => {
    await suite.browser?.close();
    await suite.host?.stop();
    if (suite.workspace) await rm(suite.workspace, { recursive: true, force: true });
  });
  return suite;
}

// Runs `body` in the page as a call named `what`, failing with that name when it has not settled
// within the call limit (or `ms`).
export function evaluateCall(page, what, body, argument, ms = limits.call) {
  return within(page.evaluate(body, argument), ms, what);
}

// Calls invoke in the page and reports how the promise settled: { ok, value } or { ok: false, error }.
// Raw bytes come back as { bytes: [...] } so that they survive the trip to the test. A call that
// has not settled within the call limit (or `ms`) fails naming the command.
export async function invoke(page, cmd, payload, options, ms = limits.call) {
  return evaluateCall(
    page,
    cmd,
    async ({ cmd, payload, options, rawPayload }) => {
      const toTest = (value) =>
        value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value;
      const args = rawPayload ? new Uint8Array(rawPayload) : payload;
      try {
        return {
          ok: true,
          value: toTest(await window.__HOST_INTERNALS__.invoke(cmd, args, options)),
        };
      } catch (error) {
        return { ok: false, error: toTest(error) };
      }
    },
    {
      cmd,
      payload: payload instanceof Uint8Array ? undefined : payload,
      options,
      rawPayload: payload instanceof Uint8Array ? Array.from(payload) : undefined,
    },
    ms,
  );
}

export function encodePath(text) {
  return encodeURIComponent(text);
}
