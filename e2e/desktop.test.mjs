// The desktop program itself: build/quolla under a private X server (xvfb-run -a), driven by
// WebKitWebDriver over the W3C WebDriver protocol, on a temporary home. The page must come from
// the app-local origin, reach the host through the real bridge, and a window-manager close of the
// window must end the program with exit code 0.
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { temporaryFolder } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const program = process.env.QUOLLA_DESKTOP ?? path.join(root, "build", "quolla");
const driverProgram = "/usr/bin/WebKitWebDriver";
const run = promisify(execFile);

const missing = [
  program,
  driverProgram,
  "/usr/bin/xvfb-run",
  "/usr/bin/xdotool",
  "/usr/bin/python3",
].filter((file) => !existsSync(file));

// Sends WM_DELETE_WINDOW to a window, as a window manager does when the user clicks the close box.
const windowManagerClose = String.raw`
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('message', ClientMessage), ('pad', ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display: sys.exit('cannot open the display')
window = int(sys.argv[1])
event = Event()
event.message.type = 33  # ClientMessage
event.message.display = display
event.message.window = window
event.message.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.message.format = 32
event.message.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
event.message.data[1] = 0  # CurrentTime
if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)): sys.exit('XSendEvent failed')
x.XFlush(display)
x.XCloseDisplay(display)
`;

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await delay(100);
  }
}

// make test installs and builds everything named here, so a missing piece is a failure, not a skip.
test("the desktop program and its test tools are there", () => {
  assert.deepEqual(missing, []);
});

describe(
  "the desktop program",
  { skip: missing.length > 0 && `not installed: ${missing.join(", ")}` },
  () => {
    let workspace, home, folder, server, driver, session, exitFile, display, wrapper;

    // One WebDriver command; the answer's value, or an error with the driver's message.
    async function command(method, route, body) {
      const response = await fetch(`http://127.0.0.1:${driver.port}${route}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const answer = await response.json();
      if (!response.ok)
        throw new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
      return answer.value;
    }
    const script = (source, args = []) =>
      command("POST", `/session/${session}/execute/sync`, { script: source, args });
    // Runs an async function of the page with the given arguments; resolves with {ok, value} or {ok, error}.
    const invoke = (cmd, args, options) =>
      command("POST", `/session/${session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1]
        window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1], arguments[2]).then(
          (value) => done({ ok: true, value: value instanceof ArrayBuffer
            ? { bytes: Array.from(new Uint8Array(value)) } : value === undefined ? null : value }),
          (error) => done({ ok: false, error: String(error) }))`,
        args: [cmd, args, options ?? undefined],
      });

    // A session starts the program (through the wrapper) and waits for its page.
    async function startProgram() {
      await rm(exitFile, { force: true });
      const created = await command("POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } },
        },
      });
      session = created.sessionId;
      return created;
    }

    before(async () => {
      workspace = await temporaryFolder("quolla-desktop-");
      home = path.join(workspace, "home");
      folder = path.join(workspace, "Bäume #1 50%");
      await mkdir(home);
      await mkdir(folder);
      exitFile = path.join(workspace, "exit-code");
      // The driver starts this in place of the program, so the program's own exit code is seen.
      wrapper = path.join(workspace, "quolla");
      await writeFile(
        wrapper,
        `#!/bin/sh\n"$QUOLLA_PROGRAM" "$@"\necho $? > "$QUOLLA_EXIT_FILE"\n`,
      );
      await chmod(wrapper, 0o755);

      const port = await freePort();
      const displayFile = path.join(workspace, "display");
      const environment = {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: path.join(home, "data"),
        XDG_CACHE_HOME: path.join(home, "cache"),
        XDG_CONFIG_HOME: path.join(home, "config"),
        XDG_RUNTIME_DIR: workspace,
        QUOLLA_PROGRAM: program,
        QUOLLA_EXIT_FILE: exitFile,
      };
      delete environment.WEBKIT_INSPECTOR_SERVER;
      const child = spawn(
        "xvfb-run",
        [
          "-a",
          "sh",
          "-c",
          `printf '%s\\n%s\\n' "$DISPLAY" "$XAUTHORITY" > "$0"; exec "$1" --port="$2"`,
          displayFile,
          driverProgram,
          String(port),
        ],
        { env: environment, stdio: ["ignore", "pipe", "pipe"], detached: true },
      );
      let log = "";
      child.stdout.on("data", (chunk) => (log += chunk));
      child.stderr.on("data", (chunk) => (log += chunk));
      const exited = new Promise((resolve) =>
        child.on("exit", (code, signal) => resolve({ code, signal })),
      );
      driver = { child, port, exited, log: () => log };

      await waitFor(
        "the WebDriver to listen",
        async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok,
      );
      const [name, authority] = (await readFile(displayFile, "utf8")).split("\n");
      display = { ...process.env, DISPLAY: name, XAUTHORITY: authority };

      server = await startProgram();
    });

    after(async () => {
      if (session) await command("DELETE", `/session/${session}`).catch(() => {});
      if (driver) {
        // The driver's whole group: xvfb-run, its X server, the driver and anything it left.
        if (driver.child.exitCode === null && driver.child.signalCode === null) {
          try {
            process.kill(driver.child.pid, "SIGTERM");
            process.kill(-driver.child.pid, "SIGTERM");
          } catch {}
        }
        await Promise.race([
          driver.exited,
          new Promise((resolve) => setTimeout(resolve, 10000).unref()),
        ]);
        try {
          process.kill(-driver.child.pid, "SIGKILL");
        } catch {}
      }
      await rm(workspace, { recursive: true, force: true });
    });

    test("serves the front end from the app-local origin in a window titled by the product", async () => {
      assert.ok(server.capabilities, "the session describes its browser");
      const page = await waitFor("the page to load", async () => {
        const state = await script(
          "return [document.readyState, document.title, location.origin, location.pathname]",
        );
        return state[0] === "complete" && state[1] === "Quolla" ? state : undefined;
      });
      assert.deepEqual(page, ["complete", "Quolla", "quolla://localhost", "/"]);
      assert.equal(await script("return typeof window.ipc.postMessage"), "function");
      // The ipc scheme answers the page across origins, its headers readable: a call without the
      // bridge's key is refused by the host itself, not by the web view.
      const refused = await command("POST", `/session/${session}/execute/async`, {
        script: `const done = arguments[0]
        fetch('ipc://localhost/' + encodeURIComponent('plugin:path|join'), {
          method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', 'Ipc-Callback': '1', 'Ipc-Error': '2' },
        }).then(async (r) => done({ status: r.status, answer: r.headers.get('Ipc-Response'), text: await r.text() }),
                (e) => done({ failed: String(e) }))`,
        args: [],
      });
      assert.equal(refused.failed, undefined, "the ipc scheme is reachable from the page");
      assert.deepEqual(refused, {
        status: 500,
        answer: null,
        text: "missing Ipc-Invoke-Key header",
      });
      // The data folder of the web view is the identifier's folder under XDG_DATA_HOME.
      assert.ok(existsSync(path.join(home, "data", "com.brasko.quolla")));
      await script(`localStorage.setItem('desktop-test', 'kept ' + arguments[0])`, [folder]);
    });

    test("answers commands through the real bridge, and writes and reads a real file", async () => {
      const joined = await invoke("plugin:path|join", { paths: [folder, "trees", "..", "a.json"] });
      assert.deepEqual(joined, { ok: true, value: path.join(folder, "a.json") });

      const file = path.join(folder, "Großer Baum #2.json");
      const text = '{"nodes":[],"edges":[],"ünïcode":"✓"}';
      const written = await command("POST", `/session/${session}/execute/async`, {
        script: `const [file, text, done] = arguments
        window.__HOST_INTERNALS__.invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
          headers: { path: encodeURIComponent(file) },
        }).then((value) => done({ ok: true, value: value === undefined ? null : value }),
                (error) => done({ ok: false, error: String(error) }))`,
        args: [file, text],
      });
      assert.deepEqual(written, { ok: true, value: null });
      assert.equal(await readFile(file, "utf8"), text);

      const read = await invoke("plugin:fs|read_text_file", { path: file });
      assert.deepEqual(read, { ok: true, value: { bytes: Array.from(Buffer.from(text)) } });

      const failed = await invoke("plugin:fs|read_text_file", {
        path: path.join(folder, "nowhere.json"),
      });
      assert.equal(failed.ok, false);
      assert.match(failed.error, /No such file or directory \(os error 2\)/);
    });

    test("message boxes and the folder picker are native dialogs; the calling command waits for the answer", async () => {
      // The answer depends on the key pressed in the dialog, so it can only come from the dialog.
      async function answerDialog(title, ...keys) {
        const found = await run(
          "xdotool",
          ["search", "--sync", "--onlyvisible", "--name", `^${title}$`],
          {
            env: display,
            timeout: 20000,
          },
        );
        const id = found.stdout.trim().split("\n")[0];
        await run("xdotool", ["windowfocus", "--sync", id], { env: display, timeout: 10000 });
        for (const key of keys) {
          if (key.wait) await delay(key.wait);
          else await run("xdotool", ["key", key], { env: display, timeout: 10000 });
        }
      }
      const picked = path.join(workspace, "picked");
      const cases = [
        {
          cmd: "plugin:dialog|confirm",
          args: { message: "Delete the tree?", title: "Confirm box" },
          keys: ["Return"],
          value: true,
        },
        {
          cmd: "plugin:dialog|confirm",
          args: { message: "Delete the tree?", title: "Confirm box" },
          keys: ["Escape"],
          value: false,
        },
        {
          cmd: "plugin:dialog|message",
          args: { message: "Saved.", title: "Message box" },
          keys: ["Return"],
          value: null,
        },
        {
          cmd: "plugin:dialog|open",
          args: { options: { directory: true, title: "Pick box", defaultPath: picked } },
          keys: [{ wait: 500 }, "alt+s"],
          value: picked,
        },
      ];
      await mkdir(picked);
      for (const { cmd, args, keys, value } of cases) {
        const answer = invoke(cmd, args);
        await answerDialog(args.title ?? args.options.title, ...keys);
        assert.deepEqual(await answer, { ok: true, value }, `${cmd} ${JSON.stringify(keys)}`);
      }
    });

    test("a window-manager close of the window ends the program with exit code 0", async () => {
      const found = await run(
        "xdotool",
        ["search", "--sync", "--onlyvisible", "--name", "^Quolla$"],
        {
          env: display,
          timeout: 20000,
        },
      );
      const windows = found.stdout.trim().split("\n").filter(Boolean);
      assert.equal(windows.length, 1, `one window titled "Quolla": ${found.stdout}`);
      await run("python3", ["-c", windowManagerClose, windows[0]], {
        env: display,
        timeout: 10000,
      });
      const code = await waitFor("the program to exit", async () => {
        const written = await readFile(exitFile, "utf8");
        return written.trim() === "" ? undefined : written.trim();
      });
      assert.equal(code, "0", driver.log());
      await command("DELETE", `/session/${session}`).catch(() => {});
      session = undefined;
    });

    test("the page's local storage survives a restart", async () => {
      await startProgram();
      await waitFor(
        "the page to load",
        async () => (await script("return document.title")) === "Quolla",
      );
      assert.equal(await script(`return localStorage.getItem('desktop-test')`), `kept ${folder}`);
    });
  },
);
