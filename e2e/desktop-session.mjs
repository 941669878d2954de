// The desktop program under test: build/quolla on a private X server (xvfb-run -a), started and
// driven by WebKitWebDriver over the W3C WebDriver protocol, on a temporary home. Every wait here
// has a time limit and fails saying what it waited for.
import { execFile, spawn } from "node:child_process";
import { chmod, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { temporaryFolder, waitFor } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const program = process.env.QUOLLA_DESKTOP ?? path.join(root, "build", "quolla");
export const driverProgram = "/usr/bin/WebKitWebDriver";
export const run = promisify(execFile);

// What a desktop test needs on the machine besides the program.
export const desktopTools = [
  program,
  driverProgram,
  "/usr/bin/xvfb-run",
  "/usr/bin/xdotool",
  "/usr/bin/python3",
];

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The harness's bounded wait, for the desktop tests too.
export { waitFor };

// Sends WM_DELETE_WINDOW to a window, as a window manager does when the user clicks the close box.
export const windowManagerClose = String.raw`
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

// Starts the X server with the driver on it; `stop` ends both and removes the workspace. The
// program itself starts with `startProgram`, one at a time.
export async function startDesktop(prefix = "quolla-desktop-") {
  const workspace = await temporaryFolder(prefix);
  const home = path.join(workspace, "home");
  await mkdir(home);
  const exitFile = path.join(workspace, "exit-code");
  // The driver starts this in place of the program, so the program's own exit code is seen.
  const wrapper = path.join(workspace, "quolla");
  await writeFile(wrapper, `#!/bin/sh\n"$QUOLLA_PROGRAM" "$@"\necho $? > "$QUOLLA_EXIT_FILE"\n`);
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
  let session;

  // One WebDriver command; the answer's value, or an error with the driver's message.
  async function command(method, route, body) {
    const response = await fetch(`http://127.0.0.1:${port}${route}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok)
      throw new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  const desktop = {
    workspace,
    home,
    display: undefined,
    log: () => log,
    command,
    script: (source, args = []) =>
      command("POST", `/session/${session}/execute/sync`, { script: source, args }),
    // Calls the bridge from the page; resolves with {ok, value} or {ok, error}.
    invoke: (cmd, args, options) =>
      command("POST", `/session/${session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1]
        window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1], arguments[2]).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error: String(error) }))`,
        args: [cmd, args, options ?? undefined],
      }),
    // A session starts the program (through the wrapper) and waits for its page.
    async startProgram() {
      await rm(exitFile, { force: true });
      const created = await command("POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } },
        },
      });
      session = created.sessionId;
      await waitFor(
        "the page to load",
        async () => (await desktop.script("return document.title")) === "Quolla",
      );
      return created;
    },
    async windowsTitled(title) {
      const found = await run(
        "xdotool",
        ["search", "--sync", "--onlyvisible", "--name", `^${title}$`],
        { env: desktop.display, timeout: 20000 },
      );
      return found.stdout.trim().split("\n").filter(Boolean);
    },
    async closeByWindowManager() {
      const [window] = await desktop.windowsTitled("Quolla");
      await run("python3", ["-c", windowManagerClose, window], {
        env: desktop.display,
        timeout: 10000,
      });
    },
    async programExit(timeout = 30000) {
      return waitFor(
        "the program to exit",
        async () => {
          const written = await readFile(exitFile, "utf8");
          return written.trim() === "" ? undefined : written.trim();
        },
        timeout,
      );
    },
    async endSession() {
      if (session) await command("DELETE", `/session/${session}`).catch(() => {});
      session = undefined;
    },
    async stop() {
      await desktop.endSession();
      // The driver's whole group: xvfb-run, its X server, the driver and anything it left.
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(child.pid, "SIGTERM");
          process.kill(-child.pid, "SIGTERM");
        } catch {}
      }
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000).unref())]);
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {}
      await rm(workspace, { recursive: true, force: true });
    },
  };

  try {
    await waitFor(
      "the WebDriver to listen",
      async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok,
    );
    const [name, authority] = (await readFile(displayFile, "utf8")).split("\n");
    desktop.display = { ...process.env, DISPLAY: name, XAUTHORITY: authority };
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  return desktop;
}
