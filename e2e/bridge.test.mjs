// The bridge and the command sets from the served page, through window.__HOST_INTERNALS__.invoke,
// against the test host and real temporary folders.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  evaluateCall,
  invoke,
  isBridgeKey,
  limits,
  openBrowser,
  openPage,
  percentKey,
  snapshot,
  startHost,
  temporaryFolder,
  waitFor,
  within,
  writeToPipe,
} from "./harness.mjs";

const awkwardName = "Bäume und Wälder 100% #1";
const hookLimit = { timeout: 60000 };
const pathHeader = (file) => ({ headers: { path: encodeURIComponent(file) } });

describe("bridge through the served page", () => {
  let workspace, folder, host, browser, page, messages;

  before(async () => {
    workspace = await temporaryFolder();
    folder = path.join(workspace, awkwardName);
    await mkdir(folder);
    host = await startHost({ pick: folder });
    browser = await openBrowser();
    ({ page, messages } = await openPage(browser.context, host.url));
  }, hookLimit);

  after(async () => {
    await browser?.close();
    const exit = await host?.stop();
    await rm(workspace, { recursive: true, force: true });
    assert.deepEqual(exit, { code: 0, signal: null });
  }, hookLimit);

  test("a call that never settles fails within its limit, naming the command", async () => {
    const fifo = path.join(folder, "never pipe");
    execFileSync("mkfifo", [fifo]);
    try {
      const started = Date.now();
      await assert.rejects(
        invoke(page, "plugin:fs|read_text_file", { path: fifo }, undefined, 500),
        /^Error: plugin:fs\|read_text_file: no answer within 500 ms$/,
      );
      assert.ok(Date.now() - started < limits.call);
    } finally {
      // The blocked read ends once the pipe has had a writer.
      await writeToPipe(fifo, "");
      await rm(fifo, { force: true });
    }
  });

  test('the seven front-end calls work on a folder whose name holds spaces, umlauts, "%" and "#"', async () => {
    const picked = await invoke(page, "plugin:dialog|open", {
      options: { multiple: false, directory: true },
    });
    assert.deepEqual(picked, { ok: true, value: folder });

    const joined = await invoke(page, "plugin:path|join", {
      paths: [folder, "Ein Baum #2 50%.json"],
    });
    const file = path.join(folder, "Ein Baum #2 50%.json");
    assert.deepEqual(joined, { ok: true, value: file });

    assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: file }), {
      ok: true,
      value: false,
    });

    const text = '{"nodes":[],"edges":[],"name":"Ein Baum ü"}';
    const written = await evaluateCall(
      page,
      "plugin:fs|write_text_file",
      async ({ file, text }) =>
        window.__HOST_INTERNALS__.invoke(
          "plugin:fs|write_text_file",
          new TextEncoder().encode(text),
          {
            headers: { path: encodeURIComponent(file), options: JSON.stringify(undefined) },
          },
        ),
      { file, text },
    );
    assert.equal(written, null);
    assert.equal(await readFile(file, "utf8"), text);

    assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: file }), {
      ok: true,
      value: true,
    });

    const listed = await invoke(page, "plugin:fs|read_dir", { path: folder });
    assert.deepEqual(listed, {
      ok: true,
      value: [{ name: "Ein Baum #2 50%.json", isDirectory: false, isFile: true, isSymlink: false }],
    });

    const read = await invoke(page, "plugin:fs|read_text_file", { path: file });
    assert.deepEqual(read, { ok: true, value: { bytes: Array.from(Buffer.from(text)) } });

    assert.deepEqual(await invoke(page, "plugin:fs|remove", { path: file }), {
      ok: true,
      value: null,
    });
    assert.equal(existsSync(file), false);
  });

  test("a command error rejects with its text; a key the capability set lacks is refused", async () => {
    const missing = path.join(folder, "nowhere", "x.json");
    const failed = await invoke(page, "plugin:fs|read_text_file", { path: missing });
    assert.equal(failed.ok, false);
    assert.match(
      failed.error,
      /^failed to open file at path: .*nowhere\/x\.json with error: No such file or directory \(os error 2\)$/,
    );

    const refused = await invoke(page, "plugin:fs|rename", {
      oldPath: folder,
      newPath: `${folder}-moved`,
    });
    assert.deepEqual(refused, { ok: false, error: "Command plugin:fs|rename not allowed by ACL" });
    assert.equal(existsSync(folder), true);

    assert.deepEqual(await invoke(page, "plugin:nothing|here"), {
      ok: false,
      error: "Command plugin:nothing|here not allowed by ACL",
    });
    assert.deepEqual(await invoke(page, "plugin:fs|scope-app-index"), {
      ok: false,
      error: "Command scope-app-index not found",
    });
  });

  test("a refusal of the scheme rejects with its plain text", async () => {
    const answers = await evaluateCall(
      page,
      "fetch of the ipc scheme",
      async (port) => {
        const ipc = `http://ipc.localhost:${port}/plugin%3Afs%7Cexists`;
        const get = await fetch(ipc);
        const post = await fetch(ipc, {
          method: "POST",
          body: "x",
          headers: {
            "Content-Type": "text/plain",
            "Ipc-Callback": "1",
            "Ipc-Error": "2",
            "Ipc-Invoke-Key": "k",
          },
        });
        return [
          [get.status, await get.text(), get.headers.get("Ipc-Response")],
          [post.status, await post.text(), post.headers.get("Ipc-Response")],
        ];
      },
      host.port,
    );
    assert.deepEqual(answers, [
      [405, "only POST and OPTIONS are allowed", null],
      [500, "content type text/plain is not implemented", null],
    ]);
  });

  test("a call with a wrong key never settles and touches nothing, and the next call works", async () => {
    const file = path.join(folder, "wrong key.json");
    // A page of its own, whose transport may be sent over to the message channel below.
    const own = await browser.context.newPage();
    try {
      await openPage(browser.context, host.url, own);
      await evaluateCall(
        own,
        "calls with a wrong key",
        ({ file, port }) => {
          const settled = (window.__wrongKeySettled = []);
          // Over the scheme, with every header right but the key.
          void fetch(
            `http://ipc.localhost:${port}/${encodeURIComponent("plugin:fs|write_text_file")}`,
            {
              method: "POST",
              body: new TextEncoder().encode("nope"),
              headers: {
                "Content-Type": "application/octet-stream",
                "Ipc-Callback": "1",
                "Ipc-Error": "2",
                "Ipc-Invoke-Key": "AAAAAAAAAAAAAAAAAAAA",
                path: encodeURIComponent(file),
              },
            },
          ).then(
            () => settled.push("scheme"),
            () => settled.push("scheme failed"),
          );
          // Over the message channel, with callbacks registered in the page.
          const internals = window.__HOST_INTERNALS__;
          const resolve = internals.transformCallback(() => settled.push("channel resolved"), true);
          const reject = internals.transformCallback(() => settled.push("channel rejected"), true);
          window.ipc.postMessage(
            JSON.stringify({
              cmd: "plugin:fs|write_text_file",
              callback: resolve,
              error: reject,
              options: {
                headers: { path: encodeURIComponent(file) },
                customProtocolIpcBlocked: true,
              },
              payload: [110, 111],
              __INVOKE_KEY__: "AAAAAAAAAAAAAAAAAAAA",
            }),
          );
        },
        { file, port: host.port },
      );
      await waitFor(
        "the host to drop both calls with a wrong key",
        () => (host.stderr().match(/wrong key/g) ?? []).length >= 2,
        limits.call,
      );
      // The same write with the page's own key, made after the host dropped the two, over the same
      // transports of the same page: once both are answered, an answer to a dropped call, or its
      // write, would have come.
      const signals = [];
      const writeSignal = async (name) => {
        signals.push(path.join(folder, name));
        assert.deepEqual(
          await invoke(
            own,
            "plugin:fs|write_text_file",
            new Uint8Array([121]),
            pathHeader(signals.at(-1)),
          ),
          { ok: true, value: null },
        );
      };
      await writeSignal("signal scheme.json");
      await own.route(/^http:\/\/ipc\.localhost:\d+\//, (route) => route.abort());
      await writeSignal("signal channel.json");
      assert.deepEqual(await own.evaluate(() => window.__wrongKeySettled), []);
      assert.equal(existsSync(file), false);
      assert.equal((host.stderr().match(/wrong key/g) ?? []).length, 2);
      for (const signal of signals) await rm(signal);
    } finally {
      await own.close();
    }
    assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: folder }), {
      ok: true,
      value: true,
    });
  });

  test("answers arrive out of order: a quick call settles while a slow one still waits", async () => {
    const fifo = path.join(folder, "slow pipe");
    execFileSync("mkfifo", [fifo]);
    try {
      await evaluateCall(
        page,
        "plugin:fs|read_text_file of a pipe",
        (fifo) => {
          window.__order = [];
          window.__slow = window.__HOST_INTERNALS__
            .invoke("plugin:fs|read_text_file", { path: fifo })
            .then((bytes) => {
              window.__order.push(`slow:${new TextDecoder().decode(bytes)}`);
            });
        },
        fifo,
      );
      // The read blocks its worker until the pipe gets a writer; the join runs at once.
      const joined = await evaluateCall(page, "plugin:path|join", async () => {
        const value = await window.__HOST_INTERNALS__.invoke("plugin:path|join", {
          paths: ["/a", "b"],
        });
        window.__order.push(`quick:${value}`);
        return window.__order.slice();
      });
      assert.deepEqual(joined, ["quick:/a/b"]);
      await writeToPipe(fifo, "done");
      const order = await evaluateCall(page, "plugin:fs|read_text_file of a pipe", async () => {
        await window.__slow;
        return window.__order;
      });
      assert.deepEqual(order, ["quick:/a/b", "slow:done"]);
    } finally {
      await rm(fifo, { force: true });
    }
  });

  test("after the scheme fails once, every call goes over the message channel, bytes as arrays", async () => {
    let schemeAttempts = 0;
    await page.route(/^http:\/\/ipc\.localhost:\d+\//, (route) => {
      schemeAttempts += 1;
      return route.abort();
    });
    try {
      const file = path.join(folder, "über channel #3.json");
      const written = await evaluateCall(
        page,
        "plugin:fs|write_text_file over the channel",
        async (file) =>
          window.__HOST_INTERNALS__.invoke(
            "plugin:fs|write_text_file",
            new Uint8Array([0xc3, 0xbc, 0, 255]),
            {
              headers: { path: encodeURIComponent(file), options: JSON.stringify(undefined) },
            },
          ),
        file,
      );
      assert.equal(written, null);
      assert.deepEqual([...(await readFile(file))], [0xc3, 0xbc, 0, 255]);

      const read = await evaluateCall(
        page,
        "plugin:fs|read_text_file over the channel",
        async (file) => {
          const value = await window.__HOST_INTERNALS__.invoke("plugin:fs|read_text_file", {
            path: file,
          });
          return { isArray: Array.isArray(value), value: Array.from(value) };
        },
        file,
      );
      assert.deepEqual(read, { isArray: true, value: [0xc3, 0xbc, 0, 255] });

      // A larger file both ways: a quarter MiB as arrays of byte values.
      const large = path.join(folder, "large.bin");
      const roundTrip = await evaluateCall(
        page,
        "plugin:fs|write_text_file and read_text_file of a quarter MiB",
        async (file) => {
          const bytes = Uint8Array.from({ length: 1 << 18 }, (_, i) => (i * 7) & 255);
          const internals = window.__HOST_INTERNALS__;
          await internals.invoke("plugin:fs|write_text_file", bytes, {
            headers: { path: encodeURIComponent(file) },
          });
          const back = await internals.invoke("plugin:fs|read_text_file", { path: file });
          return back.length === bytes.length && back.every((value, i) => value === bytes[i]);
        },
        large,
      );
      assert.equal(roundTrip, true);
      assert.equal((await readFile(large)).length, 1 << 18);

      assert.deepEqual(await invoke(page, "plugin:fs|rename", {}), {
        ok: false,
        error: "Command plugin:fs|rename not allowed by ACL",
      });
      assert.equal(schemeAttempts, 1);
      assert.ok(
        messages.some(
          (m) => m.type === "warning" && /switching to the message channel/.test(m.text),
        ),
      );
    } finally {
      await page.unroute(/^http:\/\/ipc\.localhost:\d+\//);
    }
  });

  test("an unreadable message on the channel only reports on the console", async () => {
    const before = messages.length;
    // The channel carries texts in order and the host answers each in turn on one stream, so once
    // the second message's report is in, everything the first brought has come.
    await evaluateCall(page, "posting on the channel", () => {
      window.ipc.postMessage("{not json");
      window.ipc.postMessage(JSON.stringify({ cmd: 1 }));
    });
    const marker = /invalid type for field `cmd`/;
    await waitFor(
      "the report of the second message",
      () => messages.slice(before).some((m) => m.type === "error" && marker.test(m.text)),
      limits.call,
    );
    const errors = messages.slice(before).filter((m) => m.type === "error" && !marker.test(m.text));
    assert.equal(errors.length, 1, JSON.stringify(errors));
    assert.match(errors[0].text, /parse error/);
  });

  test("the page scripts: the bridge has its pattern, route and event listeners; alert and confirm reach the host's boxes, the path set publishes its separators", async () => {
    const seen = await evaluateCall(page, "alert and confirm", async () => {
      const alerted = window.alert("Hallo Welt");
      const confirmed = window.confirm("Sicher?");
      const internals = window.__HOST_INTERNALS__;
      return {
        bridge: {
          pattern: internals.__pattern,
          route: typeof internals.ipc,
          listeners: internals.eventListeners instanceof Map,
        },
        alerted: alerted === undefined,
        confirmIsPromise: confirmed instanceof Promise,
        confirmed: await confirmed,
        path: { ...window.__HOST_INTERNALS__.plugins.path },
        metadata: window.__HOST_INTERNALS__.metadata.currentWebview,
      };
    });
    assert.deepEqual(seen, {
      bridge: { pattern: { pattern: "plain" }, route: "function", listeners: true },
      alerted: true,
      confirmIsPromise: true,
      confirmed: true,
      path: { sep: "/", delimiter: ":" },
      metadata: { windowLabel: "main", label: "main" },
    });
    // The page does not wait for the alert's call; the host reports each box it shows.
    for (const box of [/message box: Hallo Welt/, /confirm box \(answered OK\): Sicher\?/]) {
      await waitFor(`the host's report ${box}`, () => box.test(host.stderr()), limits.call);
    }
  });

  test("a reload while a call is still running leaves the new page working", async () => {
    const fifo = path.join(folder, "reload pipe");
    execFileSync("mkfifo", [fifo]);
    try {
      await evaluateCall(
        page,
        "plugin:fs|read_text_file of a pipe",
        (fifo) => void window.__HOST_INTERNALS__.invoke("plugin:fs|read_text_file", { path: fifo }),
        fifo,
      );
      await page.reload();
      await page.waitForFunction(() => typeof window.__HOST_INTERNALS__?.invoke === "function");
      const errorsBefore = messages.filter((m) => m.type === "error").length;
      // The late answer belongs to the old page; the new page neither sees it nor breaks.
      await writeToPipe(fifo, "late");
      assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: folder }), {
        ok: true,
        value: true,
      });
      assert.equal(messages.filter((m) => m.type === "error").length, errorsBefore);
    } finally {
      await rm(fifo, { force: true });
    }
  });
});

describe("test host contract", () => {
  test("refuses other Host names with 403 and runs nothing; cancels the picker when no folder is named", async () => {
    const workspace = await temporaryFolder();
    const host = await startHost();
    const browser = await openBrowser();
    try {
      const file = path.join(workspace, "never.json");
      const refused = await within(
        new Promise((resolve, reject) => {
          import("node:http").then(({ request }) => {
            const call = request(
              {
                host: "127.0.0.1",
                port: host.port,
                method: "POST",
                path: `/${encodeURIComponent("plugin:fs|write_text_file")}`,
                headers: {
                  Host: `localhost:${host.port}`,
                  "Content-Type": "application/octet-stream",
                  path: encodeURIComponent(file),
                },
              },
              (response) => resolve(response.statusCode),
            );
            call.on("error", reject);
            call.end("x");
          });
        }),
        limits.call,
        "a request with another Host name",
      );
      assert.equal(refused, 403);
      assert.equal(existsSync(file), false);

      const { page } = await openPage(browser.context, host.url);
      assert.deepEqual(
        await invoke(page, "plugin:dialog|open", { options: { multiple: false, directory: true } }),
        {
          ok: true,
          value: null,
        },
      );
      const settings = await evaluateCall(page, "fetch of /settings", async () => {
        const response = await fetch("/settings");
        return [
          response.status,
          response.headers.get("Content-Type"),
          (await response.text()).includes("__HOST_INTERNALS__"),
        ];
      });
      assert.deepEqual(settings, [200, "text/html", true]);
    } finally {
      await browser.close();
      await rm(workspace, { recursive: true, force: true });
    }
    assert.deepEqual(await host.stop("SIGTERM"), { code: 0, signal: null });
  });

  test("serves on the port it is given, whatever its arguments", async () => {
    const probe = await startHost();
    const port = probe.port;
    await probe.stop();
    // Command-line arguments change nothing.
    const host = await startHost({ port, args: ["--port", "1", "index.html"] });
    assert.equal(host.url, `http://quolla.localhost:${port}/`);
    assert.deepEqual(await host.stop(), { code: 0, signal: null });
  });
});

// What a server that percent-decodes once would make of a name (names without escapes have none).
function decodedOnce(name) {
  return name.replace(/%([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

const percentNames = ["100%41", "a%2fb", "x%25y", "%%25", "a%20b", "%2e%2e"];
const percentFolders = ["Bäume 100%41 #1", "a%2fb", "x%25y", "%%25"];
// Keys written by hand first, then the series; each holds "%" and hex digits as well as the
// characters a form or URL decoder would change.
const handKeys = ["0%41+&#$<>%2f0x%25y:", "a%%25+b&c#d$e<f>g%0D", "1%0d%0a%00%2e%2E%7c%"];
const keyStarts = Number(process.env.QUOLLA_E2E_KEY_STARTS ?? 6);
const forcedKey = (n) => (n < handKeys.length ? handKeys[n] : percentKey(n));

describe('forced bridge keys and names holding "%" with hex digits', () => {
  let browser;
  before(async () => {
    browser = await openBrowser();
  }, hookLimit);
  after(async () => {
    await browser?.close();
  }, hookLimit);

  test('every forced key is a bridge key and holds "%" followed by two hex digits', () => {
    for (let n = 0; n < Math.max(keyStarts, 50); n++) {
      const key = forcedKey(n);
      assert.ok(isBridgeKey(key), key);
      assert.match(key, /%[0-9a-fA-F]{2}/);
    }
  });

  for (let start = 0; start < keyStarts; start++) {
    const key = forcedKey(start);
    const folderName = percentFolders[start % percentFolders.length];
    test(`start ${start + 1} with key ${key}: the seven calls on folder "${folderName}" reach exactly their own files over both transports`, async () => {
      const workspace = await temporaryFolder();
      const folder = path.join(workspace, folderName);
      await mkdir(folder);
      // What a decoding server would have reached instead (where that is another file), each holding a text of its own.
      const decoys = [
        path.join(workspace, decodedOnce(folderName), "decoy.json"),
        ...percentNames.map((name) => path.join(folder, `${decodedOnce(name)}.json`)),
      ].filter(
        (decoy) => !percentNames.some((name) => decoy === path.join(folder, `${name}.json`)),
      );
      for (const decoy of decoys) {
        await mkdir(path.dirname(decoy), { recursive: true });
        await writeFile(decoy, `decoy ${decoy}`);
      }
      const host = await startHost({ pick: folder, key });
      const page = await browser.context.newPage();
      try {
        await openPage(browser.context, host.url, page);
        const served = await evaluateCall(page, "fetch of /", async () =>
          (await fetch("/")).text(),
        );
        // The page scripts write "<" as an escape.
        const written = JSON.stringify(key).replaceAll("<", "\\u003c");
        assert.ok(served.includes(written), `the page carries the forced key as ${written}`);

        for (const name of percentNames) await sevenCalls(page, workspace, folder, name);

        let schemeAttempts = 0;
        await page.route(/^http:\/\/ipc\.localhost:\d+\//, (route) => {
          schemeAttempts += 1;
          return route.abort();
        });
        for (const name of percentNames) await sevenCalls(page, workspace, folder, name);
        assert.equal(schemeAttempts, 1, "every call after the first went over the message channel");

        assert.doesNotMatch(host.stderr(), /wrong key/);
      } finally {
        await page.close();
        const exit = await host.stop();
        await rm(workspace, { recursive: true, force: true });
        assert.deepEqual(exit, { code: 0, signal: null });
      }
    });
  }
});

// The seven calls the front end makes, on the file `name`.json in the picked folder: each must
// reach that file and no other.
async function sevenCalls(page, workspace, folder, name) {
  const before = await snapshot(workspace);
  const file = path.join(folder, `${name}.json`);
  const relative = path.relative(workspace, file);
  const text = `{"name":${JSON.stringify(name)}}`;

  assert.deepEqual(
    await invoke(page, "plugin:dialog|open", { options: { multiple: false, directory: true } }),
    { ok: true, value: folder },
  );
  assert.deepEqual(await invoke(page, "plugin:path|join", { paths: [folder, `${name}.json`] }), {
    ok: true,
    value: file,
  });
  assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: file }), {
    ok: true,
    value: false,
  });
  assert.deepEqual(
    await invoke(page, "plugin:fs|write_text_file", new TextEncoder().encode(text), {
      headers: { path: encodeURIComponent(file), options: JSON.stringify(undefined) },
    }),
    { ok: true, value: null },
  );
  assert.deepEqual(await snapshot(workspace), { ...before, [relative]: text }, name);
  assert.deepEqual(await invoke(page, "plugin:fs|exists", { path: file }), {
    ok: true,
    value: true,
  });
  const listed = await invoke(page, "plugin:fs|read_dir", { path: folder });
  assert.ok(listed.ok, JSON.stringify(listed));
  assert.deepEqual(listed.value.map((entry) => entry.name).sort(), (await readdir(folder)).sort());
  assert.ok(listed.value.some((entry) => entry.name === `${name}.json` && entry.isFile));
  // Raw bytes over the scheme, an array of byte values over the message channel.
  const read = await invoke(page, "plugin:fs|read_text_file", { path: file });
  assert.ok(read.ok, JSON.stringify(read));
  assert.deepEqual(read.value.bytes ?? read.value, Array.from(Buffer.from(text)));
  assert.deepEqual(await invoke(page, "plugin:fs|remove", { path: file }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await snapshot(workspace), before, name);
}
