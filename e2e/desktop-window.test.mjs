// The desktop program's window with the real toolkit, under real input from other X clients. It
// keeps the application: a file dragged from another program and dropped onto the window leaves
// the application on screen and answering, with its last edit saved; a link is refused as it
// comes over the window, so that it is never dropped; text dropped into a field of the page goes
// into it, as in any text field; and its page sent to any address of another origin stays where it
// is, while its own routes still load. A
// double click on a drag region maximizes the window and another restores it (the window manager's
// part played by a stand-in, as the virtual display has none).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, readFile, stat, writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { treeFileText } from "./harness.mjs";
import {
  delay,
  desktopSuite,
  run,
  serveOtherOrigin,
  startDesktop,
  waitFor,
} from "./desktop-session.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dragSource = path.join(root, "build", "tests", "quolla-drag-source");
const windowStates = path.join(root, "build", "tests", "quolla-window-states");

desktopSuite(
  "the desktop program's window keeps the application",
  {
    helpers: [dragSource, windowStates],
    toolsTest: "the desktop program, its test helpers and its test tools are there",
  },
  () => {
    let desktop, folder, droppedFile;

    const xdotool = (...args) =>
      run("xdotool", args.map(String), { env: desktop.display, timeout: 10000 });

    // A helper program on the display, once it has said it is ready; `end` closes its input and
    // waits for it to end.
    async function startHelper(file, args, what) {
      const child = spawn(file, args, { env: desktop.display, stdio: ["pipe", "pipe", "pipe"] });
      const helper = { said: "", errors: "" };
      child.stdout.on("data", (chunk) => (helper.said += chunk));
      child.stderr.on("data", (chunk) => (helper.errors += chunk));
      const ended = new Promise((resolve) => child.on("exit", resolve));
      helper.end = async () => {
        child.stdin.end();
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
        await Promise.race([ended, delay(5000)]);
        if (helper.errors.trim() !== "") process.stderr.write(`${what}: ${helper.errors}`);
      };
      try {
        await waitFor(what, async () => helper.said.includes("ready"), 20000);
      } catch (error) {
        await helper.end();
        throw error;
      }
      return helper;
    }

    // Where the program's window is on the screen.
    async function windowGeometry() {
      const [window] = await desktop.windowsTitled("Quolla");
      const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", window], {
        env: desktop.display,
        timeout: 10000,
      });
      const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, "m").exec(stdout)[1]);
      return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
    }

    // Drags what `kind` names (files, link, text) from a drag source in a process of its own onto
    // the middle of the program's window, with the pointer and its button, and answers how the
    // source saw the drag end: "taken", "refused" (dropped and turned down), or "failed ..." (no
    // drop was made; "failed 1" when the button was let go where the pointer showed the drop
    // refused).
    async function dragOntoWindow(kind, items) {
      const target = await windowGeometry();
      const source = { x: target.x + target.width + 50, y: target.y + 50 };
      const helper = await startHelper(
        dragSource,
        [String(source.x), String(source.y), kind, ...items],
        "the drag source's window",
      );
      try {
        const to = { x: target.x + target.width / 2, y: target.y + target.height / 2 };
        await xdotool("mousemove", "--sync", source.x + 100, source.y + 100);
        await xdotool("mousedown", 1);
        // In steps, so that the source sees the drag begin and the window sees it arrive.
        for (let step = 1; step <= 12; step++) {
          const x = Math.round(source.x + 100 + ((to.x - source.x - 100) * step) / 12);
          const y = Math.round(source.y + 100 + ((to.y - source.y - 100) * step) / 12);
          await xdotool("mousemove", "--sync", x, y);
          await delay(50);
        }
        await delay(300);
        await xdotool("mouseup", 1);
        const ending = /^(taken|refused|failed.*|no drop)$/m;
        await waitFor(
          "the drag source to see its drop end",
          async () => ending.test(helper.said),
          20000,
        );
        return ending.exec(helper.said)[1];
      } finally {
        await helper.end();
      }
    }

    // The page as it is now: where it is, and whether the mark set before is still there (a page
    // loaded anew, or another document, has none).
    const pageState = () =>
      desktop.script(
        "return { address: location.href, marked: window.keptMark === 'kept', text: document.body.innerText }",
      );
    const markPage = () => desktop.script("window.keptMark = 'kept'");

    // The window's reports of what it refused, on standard error.
    const refusals = () => desktop.log().match(/^window: .*$/gm) ?? [];

    // Sends the page to `address`, if one is given, and then to a marker address, and answers what
    // the window reported refused before the marker. The view decides a page's loads in the order
    // they are asked for, so once the marker's refusal is reported, every load asked for before it
    // (the address's, or one that a drop started) has had its turn.
    let markers = 0;
    async function refusedBefore(address, what) {
      const before = refusals().length;
      const marker = `about:blank#after-${++markers}`;
      await desktop.script(
        `if (arguments[0] !== null) location.href = arguments[0]
        setTimeout(() => { location.href = arguments[1] }, 0)`,
        [address, marker],
      );
      await waitFor(`the refusal of a load after ${what}`, async () =>
        refusals()
          .slice(before)
          .some((line) => line.endsWith(` ${marker}`)),
      );
      const reported = refusals().slice(before);
      return reported.slice(
        0,
        reported.findIndex((line) => line.endsWith(` ${marker}`)),
      );
    }

    async function storedNodes(name) {
      return JSON.parse(await readFile(path.join(folder, `${name}.json`), "utf8")).nodes.length;
    }

    before(async () => {
      desktop = await startDesktop("quolla-desktop-drops-");
      folder = path.join(desktop.workspace, "trees");
      await mkdir(folder);
      droppedFile = path.join(desktop.workspace, "notes.txt");
      await writeFile(droppedFile, "a text file that must not replace the application\n");
      await desktop.startProgram();
    });

    after(async () => {
      await desktop?.stop();
    });

    test("a file or a link dropped on the folder screen leaves it on screen and answering", async () => {
      // The link leads to a server of the test's own: a drop that the view followed would ask it.
      const asked = [];
      const elsewhere = await serveOtherOrigin((request) => asked.push(request.url));
      try {
        for (const [kind, items, outcome] of [
          ["files", [pathToFileURL(droppedFile).href], "taken"],
          ["link", [`${elsewhere.address}/dropped-link`], "failed 1"],
        ]) {
          await markPage();
          assert.equal(await dragOntoWindow(kind, items), outcome, `the ${kind} drop`);
          assert.deepEqual(
            await refusedBefore(null, `the ${kind} drop`),
            [],
            `loads that the ${kind} drop started`,
          );
          const state = await pageState();
          assert.equal(state.address, "quolla://localhost/", `after the ${kind} drop`);
          assert.ok(state.marked, `the page was replaced by the ${kind} drop`);
          assert.match(
            state.text,
            /Select a folder to save your data in/,
            `after the ${kind} drop`,
          );
          const joined = await desktop.invoke("plugin:path|join", { paths: [folder, "a.json"] });
          assert.deepEqual(joined, { ok: true, value: path.join(folder, "a.json") });
        }
        assert.deepEqual(asked, [], "the dropped link was followed");
      } finally {
        elsewhere.close();
      }
    });

    test("text dragged onto a field of the page goes into it; onto the page elsewhere it is refused", async () => {
      await markPage();
      await desktop.script(
        `const field = document.createElement('textarea'); field.id = 'text-drop-field'
        Object.assign(field.style, { position: 'fixed', left: '0', top: '0', width: '100%', height: '100%', zIndex: '100000' })
        document.body.append(field)`,
      );
      try {
        assert.equal(await dragOntoWindow("text", ["dropped words"]), "taken", "the text drop");
        await waitFor(
          "the dropped text in the field",
          async () =>
            (await desktop.script("return document.getElementById('text-drop-field').value")) ===
            "dropped words",
        );
      } finally {
        await desktop.script("document.getElementById('text-drop-field').remove()");
      }
      // Text that reads as an address is text all the same: dropped where nothing takes it, it
      // loads nothing and asks nothing of the address.
      const asked = [];
      const elsewhere = await serveOtherOrigin((request) => asked.push(request.url));
      try {
        for (const text of ["more words", `${elsewhere.address}/dropped-as-text`]) {
          assert.equal(
            await dragOntoWindow("text", [text]),
            "failed 1",
            `${text} dropped on the page`,
          );
          assert.deepEqual(
            await refusedBefore(null, `the drop of ${text}`),
            [],
            "loads the drop started",
          );
          const state = await pageState();
          assert.equal(state.address, "quolla://localhost/");
          assert.ok(state.marked, `the page was replaced by the drop of ${text}`);
          assert.ok(!state.text.includes(text), `${text} was dropped into the page`);
        }
        assert.deepEqual(asked, [], "requests that reached the address dropped as text");
      } finally {
        elsewhere.close();
      }
    });

    test("a file dropped on an open tree right after an edit: the tree stays open and the edit is saved", async () => {
      const file = path.join(folder, "dropped.json");
      await writeFile(file, treeFileText("dropped", 1));
      // The save after opening replaces the file, so the name then stands for another file.
      const opened = (await stat(file)).ino;
      await desktop.script(
        `localStorage.setItem('folder-path', arguments[0]); location.href = '/tree/dropped'`,
        [JSON.stringify({ state: { path: folder, refreshKey: 0 }, version: 0 })],
      );
      await waitFor(
        "the tree's canvas",
        async () =>
          await desktop.script(
            `return location.pathname === '/tree/dropped' && document.querySelectorAll('.react-flow__node').length === 1
              && [...document.querySelectorAll('.react-flow__controls-button')].some((b) => b.getAttribute('title') !== 'Fit View')`,
          ),
        60000,
      );
      await waitFor("the save after opening", async () => (await stat(file)).ino !== opened);
      await markPage();
      await desktop.script(
        `[...document.querySelectorAll('.react-flow__controls-button')].find((b) => b.getAttribute('title') !== 'Fit View').click()`,
      );
      assert.equal(await dragOntoWindow("files", [pathToFileURL(droppedFile).href]), "taken");
      await waitFor(
        "the edit to be saved",
        async () => (await storedNodes("dropped")) === 2,
        10000,
      );
      const state = await pageState();
      assert.equal(state.address, "quolla://localhost/tree/dropped");
      assert.ok(state.marked, "the tree's page was replaced by the drop");
      assert.equal(
        await desktop.script("return document.querySelectorAll('.react-flow__node').length"),
        2,
      );
    });

    test("the page sent to an address of another origin stays where it is, asking nothing of it; its own routes still load", async () => {
      const asked = [];
      const elsewhere = await serveOtherOrigin((request) => asked.push(request.url));
      // A port with nothing behind it: the load fails, and the view would show its error page.
      const closed = http.createServer();
      await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
      const closedPort = closed.address().port;
      await new Promise((resolve) => closed.close(resolve));
      try {
        await desktop.script("location.href = '/'");
        await waitFor(
          "the home route",
          async () => (await pageState()).address === "quolla://localhost/",
        );
        const cases = [
          [`${elsewhere.address}/page`, "a page of another origin"],
          [pathToFileURL(droppedFile).href, "a local file", "refused by WebKit"],
          ["data:text/html,<p>data</p>", "a data address"],
          ["about:blank", "an empty page"],
          [`http://127.0.0.1:${closedPort}/`, "an address that cannot be reached"],
          ["ipc://localhost/plugin%3Apath%7Cjoin", "the bridge's own scheme"],
          ["quolla://example.com/settings", "the app's scheme with another host"],
        ];
        for (const [address, what, refusedByWebKit] of cases) {
          await markPage();
          const reported = await refusedBefore(address, what);
          // WebKit itself keeps the page from a local file, before the window is asked.
          assert.equal(
            reported.length,
            refusedByWebKit ? 0 : 1,
            `refusals of ${what}: ${reported}`,
          );
          for (const line of reported) assert.match(line, /^window: refused to load /, what);
          const state = await pageState();
          assert.equal(state.address, "quolla://localhost/", what);
          assert.ok(state.marked, `the page was replaced by ${what}`);
        }
        assert.deepEqual(asked, [], "requests that reached the other origin");

        // The page's own routing and a load of its own address go on.
        await markPage();
        await desktop.script(
          "history.pushState({}, '', '/settings'); dispatchEvent(new PopStateEvent('popstate'))",
        );
        let state = await pageState();
        assert.equal(state.address, "quolla://localhost/settings");
        assert.ok(state.marked, "routing within the page loaded the page anew");
        await desktop.script("setTimeout(() => { location.href = '/' }, 0)");
        await waitFor("the app's own address to load", async () => {
          state = await pageState();
          return (
            state.address === "quolla://localhost/" &&
            !state.marked &&
            state.text.includes("Quolla")
          );
        });
      } finally {
        elsewhere.close();
      }
    });

    test("a double click on a drag region maximizes the window, and another restores it", async () => {
      const keeper = await startHelper(windowStates, [], "the stand-in window manager");
      try {
        const [window] = await desktop.windowsTitled("Quolla");
        const maximized = async () => {
          const { stdout } = await run("xprop", ["-id", window, "_NET_WM_STATE"], {
            env: desktop.display,
            timeout: 10000,
          });
          return (
            stdout.includes("_NET_WM_STATE_MAXIMIZED_VERT") &&
            stdout.includes("_NET_WM_STATE_MAXIMIZED_HORZ")
          );
        };
        assert.equal(await maximized(), false, "the window was maximized before the double click");
        const [x, y] = await desktop.script(
          `const region = document.createElement('div')
          region.setAttribute('data-quolla-drag-region', '')
          Object.assign(region.style, { position: 'fixed', left: '0', top: '0', width: '200px', height: '40px', zIndex: '100000' })
          document.body.append(region)
          const box = region.getBoundingClientRect()
          return [box.x + box.width / 2, box.y + box.height / 2]`,
        );
        for (const [expected, offset] of [
          [true, -40],
          [false, 40],
        ]) {
          // Each double click at another point of the region, far enough from the last that the
          // toolkit counts its clicks anew even when a loaded machine delivers both pairs together;
          // and where the region is now, should the maximized window have moved.
          const geometry = await windowGeometry();
          await xdotool(
            "mousemove",
            "--sync",
            Math.round(geometry.x + x + offset),
            Math.round(geometry.y + y),
          );
          await xdotool("click", "--repeat", 2, "--delay", 80, 1);
          await waitFor(
            `the window to be ${expected ? "maximized" : "restored"}`,
            async () => (await maximized()) === expected,
            10000,
          );
          await delay(600); // the next click is not a third of this double click
        }
        await desktop.script("document.querySelector('[data-quolla-drag-region]').remove()");
      } finally {
        await keeper.end();
      }
    });
  },
);
