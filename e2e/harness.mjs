// Shared by the end-to-end tests: start and stop the test host, open Chromium on a fresh
// profile, and reach the bridge from the served page.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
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

export async function temporaryFolder(prefix = "quolla-e2e-") {
  return mkdtemp(path.join(tmpdir(), prefix));
}

// Starts the test host and resolves once it printed its address. `stop` closes its standard
// input (or sends a signal) and resolves with the exit code.
export async function startHost({ pick, port, env = {}, args = [] } = {}) {
  const environment = { ...process.env, ...env };
  delete environment.QUOLLA_TEST_PICK;
  if (pick !== undefined) environment.QUOLLA_TEST_PICK = pick;
  if (port !== undefined) environment.QUOLLA_TEST_PORT = String(port);
  const child = spawn(hostProgram, args, { env: environment, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  const url = await new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const newline = stdout.indexOf("\n");
      if (newline >= 0) resolve(stdout.slice(0, newline));
    });
    exited.then(({ code }) => reject(new Error(`test host exited early (${code}): ${stderr}`)));
    setTimeout(
      () => reject(new Error(`test host printed no address within 20 s: ${stderr}`)),
      20000,
    ).unref();
  });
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
      return exited;
    },
  };
}

// A fresh profile for every browser, removed when it closes.
export async function openBrowser() {
  const profile = await temporaryFolder("quolla-profile-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the served page and waits until the bridge is in place.
export async function openPage(context, url) {
  const page = context.pages()[0] ?? (await context.newPage());
  const messages = [];
  page.on("console", (message) => messages.push({ type: message.type(), text: message.text() }));
  await page.goto(url);
  await page.waitForFunction(() => typeof window.__HOST_INTERNALS__?.invoke === "function");
  return { page, messages };
}

// Calls invoke in the page and reports how the promise settled: { ok, value } or { ok: false, error }.
// Raw bytes come back as { bytes: [...] } so that they survive the trip to the test.
export async function invoke(page, cmd, payload, options) {
  return page.evaluate(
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
  );
}

export function encodePath(text) {
  return encodeURIComponent(text);
}
