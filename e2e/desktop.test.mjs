// The desktop program itself: build/quolla under a private X server (xvfb-run -a), driven by
// WebKitWebDriver over the W3C WebDriver protocol, on a temporary home. The page must come from
// the app-local origin, reach the host through the real bridge, and a window-manager close of the
// window, the session's end and a new document in the page's place must each wait for the page's
// last save, but not for longer than a bound when the page never answers, and the program ends
// with exit code 0. Nothing is asked of another address, no other window opens, a crashed page
// comes back, and the window carries its icon.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import {
  delay,
  desktopSuite,
  run,
  serveOtherOrigin,
  startDesktop,
  WebDriverTimeout,
  windowManagerClose,
} from "./desktop-session.mjs";
import { treeFileText, waitFor } from "./harness.mjs";

// How long the window waits for the page's saves before a close or a new document goes ahead
// anyway (the platform layer's bound), and what a loaded machine may add to it.
const saveBound = 5000;
const saveBoundMargin = 5000;

desktopSuite(
  "the desktop program",
  { toolsTest: "the desktop program and its test tools are there" },
  () => {
    let desktop, workspace, home, folder, server, exitFile, display;

    // The session's own: its WebDriver commands and the page's bridge, the program's start, its
    // windows with a title, the window manager's close, the program's exit and its processes.
    const command = (...args) => desktop.command(...args);
    const script = (source, args) => desktop.script(source, args);
    const invoke = (cmd, args, options) => desktop.invoke(cmd, args, options);
    const startProgram = () => desktop.startProgram();
    const windowsTitled = (title) => desktop.windowsTitled(title);
    const closeByWindowManager = () => desktop.closeByWindowManager();
    const programExit = (timeout) => desktop.programExit(timeout);
    const processes = () => desktop.processes();
    const endSession = () => desktop.endSession();

    const treeFolderItem = () =>
      JSON.stringify({ state: { path: folder, refreshKey: 0 }, version: 0 });

    // Starts the program anew; one program at a time, so a running one is closed first.
    async function startAfresh() {
      if (desktop.session) {
        await closeByWindowManager();
        await programExit();
        await endSession();
      }
      await startProgram();
    }

    // Starts the program on the tree's page and waits until its canvas has drawn the tree.
    async function openTree(name) {
      await startAfresh();
      await script(
        `localStorage.setItem('folder-path', arguments[0]); location.href = '/tree/' + encodeURIComponent(arguments[1])`,
        [treeFolderItem(), name],
      );
      await waitFor(
        "the tree's canvas",
        async () =>
          await script(
            `return location.pathname.startsWith('/tree/') && document.querySelectorAll('.react-flow__node').length > 0
              && [...document.querySelectorAll('.react-flow__controls-button')].some((b) => b.getAttribute('title') !== 'Fit View')`,
          ),
        120000,
      );
    }
    // The click runs on the page's next turn, so that the driver's call does not wait for the
    // canvas to draw the new node (seconds for a large tree); it resolves once the click was made.
    async function clickAddNode() {
      await script(
        `window.addClicked = false
        const add = [...document.querySelectorAll('.react-flow__controls-button')].find((b) => b.getAttribute('title') !== 'Fit View')
        setTimeout(() => { add.click(); window.addClicked = true }, 0)`,
      );
      await waitFor(
        "the click on the add button",
        async () => await script("return window.addClicked"),
      );
    }
    // Puts an element made from `html` at the top left of the page and clicks it as the user
    // would (WebDriver's click is real input, so what it starts counts as the user's gesture; a
    // script's click or window.open alone opens no window at all). A click that replaces the page
    // may end in an error of the driver's before its answer; a click with no answer at all fails.
    async function clickAsTheUser(html) {
      await script(
        `const holder = document.createElement('div'); holder.innerHTML = arguments[0]
        const element = holder.firstElementChild; element.id = 'clicked-by-the-test'
        Object.assign(element.style, { position: 'fixed', left: '0', top: '0', width: '200px', height: '40px', zIndex: '100000', display: 'block' })
        document.body.append(element)`,
        [html],
      );
      const found = await command("POST", `/session/${desktop.session}/element`, {
        using: "css selector",
        value: "#clicked-by-the-test",
      });
      await command(
        "POST",
        `/session/${desktop.session}/element/${Object.values(found)[0]}/click`,
        {},
        { what: `the click on ${html}` },
      ).catch((error) => {
        if (error instanceof WebDriverTimeout) throw error;
      });
    }
    async function storedNodes(name) {
      return JSON.parse(await readFile(path.join(folder, `${name}.json`), "utf8")).nodes.length;
    }
    async function writeTree(name, count) {
      await writeFile(path.join(folder, `${name}.json`), treeFileText(name, count));
    }

    before(async () => {
      desktop = await startDesktop("quolla-desktop-");
      // The session's own wrapper starts the program and writes its exit code to exitFile.
      ({ workspace, home, display, exitFile } = desktop);
      folder = path.join(workspace, "Bäume #1 50%");
      await mkdir(folder);
      server = await startProgram();
    });

    after(async () => {
      await desktop?.stop();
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
      const refused = await command("POST", `/session/${desktop.session}/execute/async`, {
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
      const written = await command("POST", `/session/${desktop.session}/execute/async`, {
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

    test("the window carries the icon of the compiled-in configuration", async () => {
      const [window] = await windowsTitled("Quolla");
      const { stdout } = await run(
        "xprop",
        ["-id", window, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"],
        {
          env: display,
          timeout: 10000,
        },
      );
      const match = /^_NET_WM_ICON\(CARDINAL\) = (.*)$/s.exec(stdout.trim());
      assert.ok(match, `the window has an icon: ${stdout.slice(0, 200)}`);
      const values = match[1]
        .split(/[\s,]+/)
        .filter(Boolean)
        .map(Number);
      assert.deepEqual(values.slice(0, 2), [32, 32], "a 32 by 32 image");
      const pixels = values.slice(2, 2 + 32 * 32);
      assert.equal(pixels.length, 32 * 32);
      assert.ok(new Set(pixels).size > 4, "the image is a picture, not one colour");
    });

    test("a frame of another origin is never loaded: nothing is asked of its address, and the page keeps its bridge", async () => {
      const asked = [];
      const remote = await serveOtherOrigin(
        (request) => asked.push(request.url),
        "<!doctype html><p>a frame of another origin</p>",
      );
      const refusals = () => desktop.log().match(/^window: .*$/gm) ?? [];
      try {
        const address = `${remote.address}/frame.html`;
        const before = refusals().length;
        await script(
          `const frame = document.createElement('iframe'); frame.src = arguments[0]; document.body.append(frame)`,
          [address],
        );
        await waitFor("the window's refusal of the frame's address", async () =>
          refusals()
            .slice(before)
            .some(
              (line) =>
                line ===
                `window: refused to load an address that is not the application's: ${address}`,
            ),
        );
        assert.deepEqual(asked, [], "requests that reached the frame's address");
        // The app page itself still reaches the host.
        const joined = await invoke("plugin:path|join", { paths: [folder, "a.json"] });
        assert.deepEqual(joined, { ok: true, value: path.join(folder, "a.json") });
      } finally {
        await script(
          `document.querySelectorAll('iframe').forEach((frame) => frame.remove())`,
        ).catch(() => {});
        remote.close();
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
      assert.equal(code, "0", desktop.log());
      await endSession();
    });

    test("the page's local storage survives a restart", async () => {
      await startProgram();
      assert.equal(await script(`return localStorage.getItem('desktop-test')`), `kept ${folder}`);
    });
    test("a close right after an edit waits for its save: none lost", async () => {
      const random = (() => {
        let seed = 20261216;
        return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      })();
      await writeTree("small", 1);
      await writeTree("large", 2000);
      const lost = [];
      for (const [name, closes] of [
        ["small", 10],
        ["large", 10],
      ]) {
        for (let close = 0; close < closes; close++) {
          await openTree(name);
          const before = await storedNodes(name);
          await clickAddNode();
          const after = Math.floor(random() * 100);
          await delay(after);
          const closedAt = Date.now();
          await closeByWindowManager();
          assert.equal(await programExit(), "0", desktop.log());
          const closing = Date.now() - closedAt;
          await endSession();
          const saved = (await storedNodes(name)) === before + 1;
          if (!saved) lost.push(`${name}: closed ${after} ms after the edit`);
          process.stderr.write(
            `${name} tree: closed ${after} ms after an edit, ended ${closing} ms later, edit ${saved ? "saved" : "LOST"}\n`,
          );
          assert.ok(closing < 15000, `the close took ${closing} ms`);
        }
      }
      assert.deepEqual(lost, [], "edits lost by a close");
    });

    test("a reload right after an edit keeps the edit", async () => {
      await writeTree("reload", 1);
      await openTree("reload");
      for (let reload = 0; reload < 3; reload++) {
        const before = await storedNodes("reload");
        await clickAddNode();
        // The old page stays until its save is written; the mark tells it from the new one.
        await script("window.reloadMark = true; location.reload()").catch(() => {});
        await waitFor(
          "the page after the reload",
          async () =>
            await script(
              "return !window.reloadMark && document.readyState === 'complete' && document.querySelectorAll('.react-flow__node').length > 0",
            ),
          60000,
        );
        assert.equal(await storedNodes("reload"), before + 1, `reload ${reload}`);
      }
    });

    // The page's answer to the window's request for its saves never comes: the promise it answers
    // is kept by the page, so that it is never collected (a collected one counts as answered).
    const holdTheSaves = () =>
      script(
        "window.heldSaves = new Promise(() => {}); window.__QUOLLA_FLUSH_SAVES__ = () => window.heldSaves",
      );
    // Asserts that what began at `since` ended after the window's bound on the saves, and not much
    // later.
    function endedAtTheBound(what, since) {
      const took = Date.now() - since;
      process.stderr.write(`${what}: ${took} ms\n`);
      assert.ok(took >= saveBound - 100, `${what} did not wait for the saves: ${took} ms`);
      assert.ok(took <= saveBound + saveBoundMargin, `${what} took ${took} ms`);
    }
    // A window-manager close of a page that does not answer: the program ends with 0 at the bound.
    async function closeEndsAtTheBound(what) {
      const closedAt = Date.now();
      await closeByWindowManager();
      assert.equal(await programExit(saveBound + saveBoundMargin), "0", desktop.log().slice(-2000));
      endedAtTheBound(what, closedAt);
      await endSession();
    }

    test("a page whose saves never end: a reload goes ahead and a window-manager close ends with 0, each at the bound", async () => {
      await startAfresh();
      await holdTheSaves();
      const reloadedAt = Date.now();
      await script("window.reloadMark = true; location.reload()").catch(() => {});
      await waitFor(
        "the page after the reload",
        async () => await script("return !window.reloadMark && document.readyState === 'complete'"),
        saveBound + saveBoundMargin,
      );
      endedAtTheBound("the reload of a page whose saves never end", reloadedAt);

      await holdTheSaves();
      await closeEndsAtTheBound("the close of a page whose saves never end");
    });

    test("a page stuck in a loop: a window-manager close ends the program with 0 at the bound", async () => {
      await startAfresh();
      await script("setTimeout(() => { for (;;) {} }, 0)");
      await closeEndsAtTheBound("the close of a page stuck in a loop");
    });

    test("the session's end right after an edit keeps the edit, and the program ends with 0", async () => {
      await writeTree("session", 1);
      const lost = [];
      for (const [signal, after] of [
        ["SIGTERM", 0],
        ["SIGTERM", 40],
        ["SIGTERM", 90],
        ["SIGHUP", 20],
        ["SIGINT", 60],
      ]) {
        await openTree("session");
        const before = await storedNodes("session");
        const { program: pid } = await processes();
        await clickAddNode();
        await delay(after);
        process.kill(pid, signal);
        assert.equal(await programExit(), "0", `after ${signal}: ${desktop.log().slice(-2000)}`);
        await endSession();
        if ((await storedNodes("session")) !== before + 1)
          lost.push(`${signal} ${after} ms after the edit`);
      }
      assert.deepEqual(lost, [], "edits lost by the session's end");
    });

    test("a new document of the app's own right after an edit waits for the edit's save", async () => {
      await writeTree("replaced", 1);
      await openTree("replaced");
      // Each way a new document takes the page's place; the tree is shown again after each, by a
      // load of its own address, so that the history has a document before it.
      const ways = [
        ["a script's location", "location.href = '/settings'"],
        [
          "a load of the same address, as the context menu's Open Link made it",
          "location.assign(location.href)",
        ],
        ["back across documents", "history.back()"],
        ["a link to a new window", () => clickAsTheUser(`<a href="/" target="_blank">home</a>`)],
        [
          "a script's window.open",
          () => clickAsTheUser(`<button onclick="window.open('/settings')">open</button>`),
        ],
      ];
      for (const [what, source] of ways) {
        await script("window.treeShown = false; location.href = '/tree/replaced'").catch(() => {});
        await waitFor(
          `the tree's canvas before ${what}`,
          async () =>
            await script(
              `return window.treeShown === undefined && location.pathname === '/tree/replaced' && document.querySelectorAll('.react-flow__node').length > 0
                && [...document.querySelectorAll('.react-flow__controls-button')].some((b) => b.getAttribute('title') !== 'Fit View')`,
            ),
          60000,
        );
        const before = await storedNodes("replaced");
        await clickAddNode();
        await script("window.replacedMark = true");
        if (typeof source === "function") await source();
        else await script(`setTimeout(() => { ${source} }, 0)`);
        await waitFor(
          `the new document after ${what}`,
          async () =>
            await script("return !window.replacedMark && document.readyState === 'complete'").catch(
              () => false,
            ),
          60000,
        );
        assert.equal(await storedNodes("replaced"), before + 1, `the edit before ${what}`);
      }
    });

    test("the top document asks nothing of another address and opens no second window", async () => {
      const asked = [];
      const elsewhere = await serveOtherOrigin((request) => asked.push(request.url));
      const { address } = elsewhere;
      const reports = () => (desktop.log().match(/^window: .*$/gm) ?? []).length;
      try {
        if (!desktop.session) await startProgram();
        await script("location.href = '/'").catch(() => {});
        await waitFor(
          "the home page",
          async () =>
            (await script("return location.href + ' ' + document.readyState").catch(() => "")) ===
            "quolla://localhost/ complete",
        );
        const { program: pid } = await processes();
        const cases = [
          [
            "a script's location",
            `location.href = '${address}/location'`,
            /refused to load .*\/location$/,
          ],
          [
            "a script's window.open",
            () =>
              clickAsTheUser(`<button onclick="window.open('${address}/opened')">open</button>`),
            /refused a new window for .*\/opened$/,
          ],
          [
            "a link to a new window",
            () => clickAsTheUser(`<a href="${address}/blank" target="_blank">elsewhere</a>`),
            /refused a new window for .*\/blank$/,
          ],
          [
            "a new window with no address",
            () => clickAsTheUser(`<button onclick="window.open()">open</button>`),
            /refused a new window for /,
          ],
          [
            "a download of the app's own file",
            `const link = document.createElement('a'); link.href = '/Quolla.svg'; link.download = 'logo.svg'
            document.body.append(link); link.click(); link.remove()`,
            /cancelled a download of quolla:\/\/localhost\/Quolla\.svg$/,
          ],
        ];
        for (const [what, source, report] of cases) {
          await script("window.keptMark = 'kept'");
          const before = reports();
          if (typeof source === "function") await source();
          else await script(`setTimeout(() => { ${source} }, 0)`);
          await waitFor(`the refusal of ${what}`, async () => reports() > before);
          const line = desktop
            .log()
            .match(/^window: .*$/gm)
            .slice(before)[0];
          assert.match(line, report, what);
          await script("document.getElementById('clicked-by-the-test')?.remove()");
          const state = await script("return [location.href, window.keptMark]");
          assert.deepEqual(state, ["quolla://localhost/", "kept"], `the page after ${what}`);
        }
        const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], {
          env: display,
          timeout: 10000,
        });
        assert.equal(stdout.trim().split("\n").filter(Boolean).length, 1, "windows of the program");
        assert.deepEqual(asked, [], "requests that reached the other address");
        const downloads = path.join(home, "Downloads");
        assert.deepEqual(
          existsSync(downloads) ? await readdir(downloads) : [],
          [],
          "files downloaded",
        );
      } finally {
        elsewhere.close();
      }
    });

    test("a web process that ends is started again and the app comes back; a crash loop ends with a message", async () => {
      const file = path.join(folder, "crash.json");
      await writeTree("crash", 1);
      // The save after opening replaces the file, so the name then stands for another file.
      const opened = (await stat(file)).ino;
      await openTree("crash");
      await waitFor("the save after opening", async () => (await stat(file)).ino !== opened);
      // A fresh file: only a page that loads the tree again and saves it rewrites it.
      await writeTree("crash", 1);
      const written = (await stat(file)).mtimeMs;
      const { webProcesses } = await processes();
      assert.ok(webProcesses.length > 0, "the program runs a web process");
      for (const pid of webProcesses) process.kill(pid, "SIGKILL");
      // The driver drops its session with the page it drove; the program goes on without it.
      desktop.forgetSession();
      await waitFor(
        "the tree to be opened and saved by the page loaded again",
        async () => {
          const fresh = (await processes()).webProcesses;
          if (fresh.length === 0 || fresh.some((pid) => webProcesses.includes(pid))) return false;
          return (await stat(file)).mtimeMs > written && (await storedNodes("crash")) === 1;
        },
        60000,
      );

      // Ending it again and again: the page is not loaded for ever; the user is told, and the
      // program ends.
      let last = webProcesses;
      for (let crash = 0; crash < 3; crash++) {
        const current = await waitFor("a new web process", async () => {
          const { webProcesses: found } = await processes();
          return found.length > 0 && !found.some((pid) => last.includes(pid)) ? found : undefined;
        });
        for (const pid of current) process.kill(pid, "SIGKILL");
        last = current;
      }
      const titled = await waitFor("the message box", async () => {
        const windows = await windowsTitled("Quolla");
        return windows.length === 2 ? windows : undefined;
      });
      // One of the two is the message box; Return answers it (the main window ignores the key,
      // and is gone once the box is answered).
      for (const window of titled) {
        await run("xdotool", ["key", "--window", window, "Return"], {
          env: display,
          timeout: 10000,
        }).catch(() => {});
      }
      assert.equal(await programExit(), "1", desktop.log().slice(-3000));
    });
  },
);
