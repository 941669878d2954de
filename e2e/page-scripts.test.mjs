// The bridge's page scripts on their own, in a bare script context: what a page cannot easily
// show (a call made before the route exists, the exact request the transport builds).
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { webcrypto } from "node:crypto";
import { describe, test } from "node:test";
import vm from "node:vm";

const scripts = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "..",
  "src",
  "bridge",
  "scripts",
);

async function script(name, replacements = {}) {
  let text = await readFile(path.join(scripts, name), "utf8");
  for (const [placeholder, value] of Object.entries(replacements))
    text = text.replaceAll(placeholder, JSON.stringify(value));
  return text;
}

// A page with the given globals; each script runs in it as the host would inject it.
function page(globals = {}) {
  const warnings = [];
  const window = {
    crypto: webcrypto,
    ...globals,
  };
  const context = vm.createContext({
    window,
    setInterval,
    clearInterval,
    setTimeout,
    console: { warn: (...args) => warnings.push(args.join(" ")), error: () => {} },
    ...globals,
  });
  return { window, context, warnings, run: (text) => vm.runInContext(text, context) };
}

// Intervals on a clock of the test's own: `advance` moves it on and runs every interval that
// falls due on the way, so a test sees what a page would in that time, whatever the machine's load.
function manualClock() {
  let now = 0;
  let ticks = 0;
  let nextId = 1;
  const intervals = new Map();
  return {
    setInterval(callback, period) {
      const id = nextId++;
      intervals.set(id, { callback, period: Math.max(Number(period) || 0, 1), due: now + period });
      return id;
    },
    clearInterval(id) {
      intervals.delete(id);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next;
        for (const [id, interval] of intervals)
          if (interval.due <= end && (next === undefined || interval.due < next[1].due))
            next = [id, interval];
        if (next === undefined) break;
        now = next[1].due;
        next[1].due += next[1].period;
        ticks += 1;
        next[1].callback();
      }
      now = end;
    },
    get now() {
      return now;
    },
    get running() {
      return intervals.size;
    },
    get ticks() {
      return ticks;
    },
  };
}

describe("core script", () => {
  test("calls made before the route exists wait and go out in call order within 50 ms of it", async () => {
    const clock = manualClock();
    const p = page({ setInterval: clock.setInterval, clearInterval: clock.clearInterval });
    p.run(await script("bootstrap.js"));
    p.run(await script("core.js", { __QUOLLA_SCHEME_ADDRESS__: "http://{scheme}.localhost:9/" }));
    const internals = p.window.__HOST_INTERNALS__;
    void internals.invoke("first", { n: 1 });
    void internals.invoke("second", { n: 2 });
    // A while without a route: the calls wait. The route then appears just after a poll, the
    // longest it can have to wait for the next.
    clock.advance(1000);
    const polls = clock.ticks;
    for (let step = 0; step < 1000 && clock.ticks === polls; step++) clock.advance(1);
    assert.ok(clock.ticks > polls, "the waiting calls are not polled for the route");
    const sent = [];
    const definedAt = clock.now;
    Object.defineProperty(internals, "ipc", {
      value: (message) => sent.push({ cmd: message.cmd, at: clock.now - definedAt }),
    });
    // Made while the first two still wait, so it goes after them.
    void internals.invoke("third", {});
    assert.deepEqual(sent, []);
    // The clock moves on a millisecond at a time until the calls go out, however long that is.
    for (let step = 0; step < 1000 && sent.length === 0; step++) clock.advance(1);
    assert.deepEqual(
      sent.map((s) => s.cmd),
      ["first", "second", "third"],
    );
    assert.ok(sent[0].at <= 50, `sent ${sent[0].at} ms after the route appeared`);
    assert.equal(sent[2].at, sent[0].at, "the waiting calls went out at different times");
    // With nothing waiting, a call goes out at once and no interval is left running.
    void internals.invoke("fourth", {});
    assert.deepEqual(
      sent.map((s) => s.cmd),
      ["first", "second", "third", "fourth"],
    );
    assert.equal(clock.running, 0, "an interval still runs");
  });

  test("invoke settles through its two one-shot callbacks; an unknown id only warns", async () => {
    const p = page();
    p.run(await script("bootstrap.js"));
    p.run(await script("route.js"));
    const messages = [];
    Object.defineProperty(p.window.__HOST_INTERNALS__, "postMessage", {
      value: (m) => messages.push(m),
    });
    p.run(await script("core.js", { __QUOLLA_SCHEME_ADDRESS__: "http://{scheme}.localhost:9/" }));
    const internals = p.window.__HOST_INTERNALS__;

    const resolved = internals.invoke("plugin:path|join", { paths: ["a"] });
    const rejected = internals.invoke("plugin:fs|nope");
    assert.equal(messages.length, 2);
    assert.equal(JSON.stringify(messages[1].payload), "{}");
    internals.runCallback(messages[0].callback, "a");
    internals.runCallback(messages[1].error, "no");
    assert.equal(await resolved, "a");
    await assert.rejects(rejected, (e) => e === "no");
    // Both callbacks of each call are gone once it settled.
    assert.equal(internals.callbacks.size, 0);
    internals.runCallback(messages[0].error, "late");
    assert.equal(p.warnings.length, 1);
    assert.equal(
      internals.convertFileSrc("plugin:fs|read_dir", "ipc"),
      "http://ipc.localhost:9/plugin%3Afs%7Cread_dir",
    );
  });
});

describe("transport script", () => {
  async function transportPage(fetchImplementation) {
    const posted = [];
    const p = page({ fetch: fetchImplementation, Headers, TextEncoder });
    p.window.ipc = { postMessage: (text) => posted.push(text) };
    p.run(await script("bootstrap.js"));
    p.run(await script("transport.js", { __QUOLLA_BRIDGE_KEY__: "K".repeat(20) }));
    p.run(await script("route.js"));
    p.run(await script("core.js", { __QUOLLA_SCHEME_ADDRESS__: "http://{scheme}.localhost:9/" }));
    return { ...p, posted, internals: p.window.__HOST_INTERNALS__ };
  }

  test("builds one POST per call, with the caller headers first and the bridge headers winning", async () => {
    const requests = [];
    const p = await transportPage(async (url, init) => {
      requests.push({ url, init });
      return new Response('"done"', {
        headers: { "Ipc-Response": "ok", "Content-Type": "application/json" },
      });
    });
    // Values made inside the page, as a page's own code would make them.
    const answer = await p.internals.invoke(
      "plugin:fs|write_text_file",
      p.run("new Uint8Array([1, 2])"),
      {
        headers: { path: "%2Fa", "ipc-invoke-key": "forged", options: String(undefined) },
      },
    );
    assert.equal(answer, "done");
    const [{ url, init }] = requests;
    assert.equal(url, "http://ipc.localhost:9/plugin%3Afs%7Cwrite_text_file");
    assert.equal(init.method, "POST");
    assert.deepEqual([...init.body], [1, 2]);
    assert.equal(init.headers.get("Content-Type"), "application/octet-stream");
    assert.equal(init.headers.get("Ipc-Invoke-Key"), "K".repeat(20));
    assert.equal(init.headers.get("path"), "%2Fa");
    assert.equal(init.headers.get("options"), "undefined");

    await p.internals.invoke(
      "plugin:x|y",
      p.run("({ m: new Map([['a', 1]]), b: new Uint8Array([7]) })"),
    );
    assert.equal(requests[1].init.headers.get("Content-Type"), "application/json");
    assert.equal(requests[1].init.body, '{"m":{"a":1},"b":[7]}');
  });

  test("names each body's length, and moves to the channel when the host asks for it", async () => {
    const requests = [];
    const p = await transportPage(async (url, init) => {
      requests.push(init);
      return new Response("not whole", {
        status: 500,
        headers: { "Content-Type": "text/plain", "Ipc-Fallback": "channel" },
      });
    });
    const raw = p.internals.invoke("plugin:fs|write_text_file", p.run("new Uint8Array([1, 2, 3])"));
    const text = p.internals.invoke("plugin:path|join", { paths: ["é"] });
    // A buffer is raw bytes too; it has a byte length and no length of its own.
    const buffer = p.internals.invoke(
      "plugin:fs|write_text_file",
      p.run("new Uint8Array([4, 5, 6, 7]).buffer"),
    );
    await new Promise((done) => setTimeout(done, 20));
    assert.equal(requests[0].headers.get("Ipc-Body-Length"), "3");
    // The JSON text's length in UTF-8 bytes, as the host counts it.
    assert.equal(
      requests[1].headers.get("Ipc-Body-Length"),
      String(Buffer.byteLength('{"paths":["é"]}')),
    );
    assert.equal(requests[2].headers.get("Content-Type"), "application/octet-stream");
    assert.equal(requests[2].headers.get("Ipc-Body-Length"), "4");
    // None of the calls was refused: each went again on the channel, with its payload, and so
    // does the next call, without a request.
    assert.equal(p.posted.length, 3);
    assert.deepEqual(JSON.parse(p.posted[0]).payload, [1, 2, 3]);
    assert.deepEqual(JSON.parse(p.posted[1]).payload, { paths: ["é"] });
    assert.deepEqual(JSON.parse(p.posted[2]).payload, [4, 5, 6, 7]);
    void p.internals.invoke("plugin:fs|exists", { path: "a" });
    assert.equal(requests.length, 3);
    assert.equal(p.posted.length, 4);
    for (const [index, posted] of p.posted.slice(0, 3).entries()) {
      p.internals.runCallback(JSON.parse(posted).callback, index);
    }
    assert.equal(await raw, 0);
    assert.equal(await text, 1);
    assert.equal(await buffer, 2);
  });

  test("reads the answer by Ipc-Response and content type; a failed request switches to the channel for good", async () => {
    let fail = false;
    let fetches = 0;
    const p = await transportPage(async () => {
      fetches += 1;
      if (fail) throw new TypeError("blocked");
      return new Response("refused", { status: 500, headers: { "Content-Type": "text/plain" } });
    });
    await assert.rejects(p.internals.invoke("plugin:a|b"), (e) => e === "refused");

    fail = true;
    const pending = p.internals.invoke(
      "plugin:fs|write_text_file",
      p.run("new Uint8Array([255])"),
      { headers: { path: "p", options: undefined } },
    );
    await new Promise((done) => setTimeout(done, 20));
    void p.internals.invoke("plugin:path|join", { paths: [] });
    assert.equal(fetches, 2);
    assert.equal(p.posted.length, 2);
    const message = JSON.parse(p.posted[0]);
    assert.deepEqual(Object.keys(message), [
      "cmd",
      "callback",
      "error",
      "options",
      "payload",
      "__INVOKE_KEY__",
    ]);
    assert.deepEqual(message.options, { headers: { path: "p" }, customProtocolIpcBlocked: true });
    assert.deepEqual(message.payload, [255]);
    assert.equal(message.__INVOKE_KEY__, "K".repeat(20));
    assert.equal(p.warnings.length, 1);
    p.internals.runCallback(message.callback, null);
    assert.equal(await pending, null);
  });
});
