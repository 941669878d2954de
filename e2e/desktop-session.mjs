// The desktop program under test: build/quolla on a private X server (xvfb-run -a), started and
// driven by WebKitWebDriver over the W3C WebDriver protocol, on a temporary home; and what the
// desktop test files share besides: the check that their tools are there, and a server of another
// origin. Every wait here has a time limit and fails saying what it waited for, and the X server,
// the driver, the program and its web processes are ended when the test file ends, however it ends.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { serveOtherOrigin, temporaryFolder, waitFor } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const program = process.env.QUOLLA_DESKTOP ?? path.join(root, "build", "quolla");
export const driverProgram = "/usr/bin/WebKitWebDriver";
export const run = promisify(execFile);

// The time limits of the WebDriver, in milliseconds: a command, and a new session (which starts
// the program and waits for its first page).
export const driverLimits = { command: 30000, session: 60000 };

// What a desktop test needs on the machine besides the program.
export const desktopTools = [
  program,
  driverProgram,
  "/usr/bin/xvfb-run",
  "/usr/bin/xdotool",
  "/usr/bin/xprop",
  "/usr/bin/python3",
];

// A desktop test file's suite: first a test that every tool it needs is there (make test installs
// and builds everything named, so a missing piece is a failure, not a skip), then the suite itself,
// skipped when a tool is missing. `helpers` are the files it needs besides the desktop tools.
export function desktopSuite(title, { helpers = [], toolsTest }, body) {
  const missing = [...desktopTools, ...helpers].filter((file) => !existsSync(file));
  test(toolsTest, () => {
    assert.deepEqual(missing, []);
  });
  describe(title, { skip: missing.length > 0 && `not installed: ${missing.join(", ")}` }, body);
}

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The harness's bounded wait and other-origin server, for the desktop tests too.
export { serveOtherOrigin, waitFor };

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

// What a WebDriver command is, for a failure's message: its method and route, and for a script
// its first line.
function describeCommand(method, route, body) {
  const first = typeof body?.script === "string" ? body.script.trim().split("\n")[0] : "";
  const script = first.length > 80 ? `${first.slice(0, 80)}…` : first;
  return `${method} ${route}${script ? ` (${script})` : ""}`;
}

// A WebDriver command that had no answer within its limit. The driver is then stuck on something
// the program does (a navigation it waits for, a script that does not end), so callers that pass
// over the driver's own errors let this one through.
export class WebDriverTimeout extends Error {}

// A program that ended before the driver had made its session.
class ProgramEndedEarly extends Error {
  constructor(code) {
    super(`the program ended with ${code} before its session began`);
  }
}

// Runs the command it is given (xvfb-run with the driver) in a process group of its own, and ends
// the whole group once the test process is gone: a test process that ends without its clean-up
// (killed at a time limit, or left by a test that never returned) leaves nothing running, and its
// workspace (the folder of the file `ended`) is removed. Once the
// command has ended the watch ends too, and this shell waits for both, so that an orderly stop
// leaves no process for another to collect.
const endWithTheTests = String.raw`
tests=$1 ended=$2; shift 2
( trap '' TERM; exec </dev/null >/dev/null 2>&1
  while kill -0 "$tests" && [ ! -e "$ended" ]; do sleep 1; done
  [ -e "$ended" ] || { kill -TERM 0; sleep 2; rm -rf "$(dirname "$ended")"; kill -KILL 0; } ) &
"$@"
status=$?
: > "$ended"
wait
exit $status`;

// Starts the X server with the driver on it; `stop` ends both, with the program and its web
// processes, and removes the workspace. The program itself starts with `startProgram`, one at a
// time.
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
    "sh",
    [
      "-c",
      endWithTheTests,
      "sh",
      String(process.pid),
      path.join(workspace, "ended"),
      "xvfb-run",
      "-a",
      "sh",
      "-c",
      `printf '%s\\n%s\\n%s\\n' "$DISPLAY" "$XAUTHORITY" "$$" > "$0"; exec "$1" --port="$2"`,
      displayFile,
      driverProgram,
      String(port),
    ],
    { env: environment, stdio: ["ignore", "pipe", "pipe"], detached: true },
  );
  // The group's leader is the child: the X server, the driver, the program and its web processes
  // all run in its group.
  const endGroup = () => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
  };
  process.on("exit", endGroup);
  let log = "";
  child.stdout.on("data", (chunk) => (log += chunk));
  child.stderr.on("data", (chunk) => (log += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  let session, driver;

  // One WebDriver command; the answer's value, or an error with the driver's message, or a
  // WebDriverTimeout naming the command (or `what`) once `ms` have passed without an answer.
  async function command(method, route, body, { what, ms = driverLimits.command } = {}) {
    const signal = AbortSignal.timeout(ms);
    let response, answer;
    try {
      response = await fetch(`http://127.0.0.1:${port}${route}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal,
      });
      answer = await response.json();
    } catch (error) {
      if (!signal.aborted) throw error;
      throw new WebDriverTimeout(
        `gave up waiting for the WebDriver's answer to ${what ?? describeCommand(method, route, body)} after ${ms} ms`,
      );
    }
    if (!response.ok)
      throw new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  // Starts the program through a new session and waits for its page.
  async function startSession() {
    await rm(exitFile, { force: true });
    let starting = true;
    const endedEarly = (async () => {
      for (; starting; await delay(100)) {
        const written = await readFile(exitFile, "utf8").catch(() => "");
        if (written.trim() !== "") throw new ProgramEndedEarly(written.trim());
      }
      return new Promise(() => {});
    })();
    const created = await Promise.race([
      command(
        "POST",
        "/session",
        {
          capabilities: {
            alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } },
          },
        },
        { what: "a new session, which starts the program", ms: driverLimits.session },
      ),
      endedEarly,
    ])
      .catch((error) => {
        // What the driver and the program said is all there is to go on.
        error.message += `; the driver's and the program's output ends with:\n${log.slice(-2000)}`;
        throw error;
      })
      .finally(() => (starting = false));
    session = created.sessionId;
    await waitFor(
      "the page to load",
      async () => (await desktop.script("return document.title")) === "Quolla",
    );
    return created;
  }

  const desktop = {
    workspace,
    home,
    exitFile,
    display: undefined,
    log: () => log,
    command,
    // The session's id while the program runs under the driver.
    get session() {
      return session;
    },
    script: (source, args = []) =>
      command("POST", `/session/${session}/execute/sync`, { script: source, args }),
    // Calls the bridge from the page; resolves with {ok, value} or {ok, error}, raw bytes as
    // {bytes: [...]}.
    invoke: (cmd, args, options) =>
      command("POST", `/session/${session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1]
        window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1], arguments[2]).then(
          (value) => done({ ok: true, value: value instanceof ArrayBuffer
            ? { bytes: Array.from(new Uint8Array(value)) } : value === undefined ? null : value }),
          (error) => done({ ok: false, error: String(error) }))`,
        args: [cmd, args, options ?? undefined],
      }),
    // A session starts the program (through the wrapper) and waits for its page. A program that
    // ends before its session begins fails the start at once, with its exit code: the driver would
    // only wait for it until the limit. One that could not open the display (which a machine under
    // load has shown once in many starts, the display itself answering before and after) is
    // started once more, and says so.
    async startProgram() {
      const logBefore = log.length;
      try {
        return await startSession();
      } catch (error) {
        if (!(error instanceof ProgramEndedEarly)) throw error;
        if (!log.slice(logBefore).includes("cannot open the display")) throw error;
        process.stderr.write(`the program could not open the display; starting it once more\n`);
        return await startSession();
      }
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
    // The process of this run of the program, started by this session's wrapper, and the web
    // processes it started.
    async processes() {
      const all = [];
      for (const entry of await readdir("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
          const stat = await readFile(`/proc/${entry}/stat`, "utf8");
          const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
          const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
          all.push({ pid: Number(entry), parent: Number(fields[1]), name });
        } catch {}
      }
      const ours = [];
      for (const candidate of all) {
        const environment = await readFile(`/proc/${candidate.pid}/environ`, "utf8").catch(
          () => "",
        );
        const commandLine = await readFile(`/proc/${candidate.pid}/cmdline`, "utf8").catch(
          () => "",
        );
        if (
          environment.split("\0").includes(`QUOLLA_EXIT_FILE=${exitFile}`) &&
          commandLine.startsWith(`${program}\0`)
        )
          ours.push(candidate);
      }
      assert.equal(ours.length, 1, "one program of this test runs");
      const webProcesses = all.filter(
        (p) => p.parent === ours[0].pid && p.name.startsWith("WebKitWebProces"),
      );
      return { program: ours[0].pid, webProcesses: webProcesses.map((p) => p.pid) };
    },
    // Ends the session, and with it the program. A driver that does not answer within the limit is
    // passed over: the stop ends it anyway.
    async endSession() {
      if (session)
        await command("DELETE", `/session/${session}`, undefined, { ms: 10000 }).catch(() => {});
      session = undefined;
    },
    // The driver dropped the session on its own (with the page it drove).
    forgetSession() {
      session = undefined;
    },
    async stop() {
      await desktop.endSession();
      // The driver first: xvfb-run then ends its X server, and each process is collected by its
      // parent. Whatever is left after that, or when there is no driver, goes with the group.
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(driver ?? -child.pid, "SIGTERM");
        } catch {}
      }
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000).unref())]);
      endGroup();
      process.off("exit", endGroup);
      await rm(workspace, { recursive: true, force: true });
    },
  };

  try {
    await waitFor(
      "the WebDriver to listen",
      async () =>
        (await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(5000) })).ok,
    );
    const [name, authority, driverPid] = (await readFile(displayFile, "utf8")).split("\n");
    desktop.display = { ...process.env, DISPLAY: name, XAUTHORITY: authority };
    driver = Number(driverPid);
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  return desktop;
}
