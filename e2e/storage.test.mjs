// The front end's storage operations (ui/lib/storage.ts), bundled from source and run in the served
// page, through the real bridge and file commands of the test host, on a real temporary folder.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { build } from "vite";

import { openBrowser, openPage, startHost, temporaryFolder } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

async function storageBundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: here,
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: false,
      lib: {
        entry: path.join(here, "storage-entry.ts"),
        formats: ["iife"],
        name: "__quollaStorage",
      },
    },
  });
  return (Array.isArray(result) ? result[0] : result).output[0].code;
}

describe("storage operations through the real host", () => {
  let workspace, folder, host, browser, page, code;

  before(async () => {
    code = await storageBundle();
    workspace = await temporaryFolder();
    folder = path.join(workspace, "Meine Bäume 100% #1");
    await mkdir(folder);
    host = await startHost({ pick: folder });
    browser = await openBrowser();
    ({ page } = await openPage(browser.context, host.url));
    await page.addScriptTag({ content: code });
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    await rm(workspace, { recursive: true, force: true });
  });

  const storage = (body, arg) => page.evaluate(body, arg);

  test('pick a folder, create, list, save, load and delete a tree whose name holds "#", "%" and umlauts', async () => {
    const name = "Großer Baum #2 50%";
    const file = path.join(folder, `${name}.json`);

    await storage(() => window.__quollaStorage.pickFolder());
    const remembered = await storage(() => JSON.parse(localStorage.getItem("folder-path")));
    assert.equal(remembered.state.path, folder);
    assert.equal(remembered.version, 0);

    await storage((name) => window.__quollaStorage.createTree(name), name);
    const created = await readFile(file, "utf8");
    const document = JSON.parse(created);
    assert.equal(created, JSON.stringify(document, null, 2));
    assert.deepEqual({ ...document, id: undefined }, { id: undefined, name, nodes: [], edges: [] });

    assert.deepEqual(await storage(() => window.__quollaStorage.listTrees()), [name]);

    const nodes = [
      {
        id: "a",
        position: { x: 1, y: 2 },
        data: { label: "Wurzel" },
        type: "shape",
        width: 150,
        height: 80,
      },
    ];
    await storage(({ name, nodes }) => window.__quollaStorage.saveTree(name, nodes, []), {
      name,
      nodes,
    });
    const saved = await readFile(file, "utf8");
    assert.equal(saved, JSON.stringify({ id: document.id, name, nodes, edges: [] }));

    assert.deepEqual(
      await storage((name) => window.__quollaStorage.loadTree(name), name),
      JSON.parse(saved),
    );

    // A second tree of the same name is refused and the file stays as it was.
    await storage((name) => window.__quollaStorage.createTree(name), name);
    assert.equal(await readFile(file, "utf8"), saved);

    await storage((name) => window.__quollaStorage.deleteTree(name), name);
    assert.equal(existsSync(file), false);
    assert.deepEqual(await storage(() => window.__quollaStorage.listTrees()), []);
  });

  test("the chosen folder survives a reload of the page", async () => {
    await page.reload();
    await page.waitForFunction(() => typeof window.__HOST_INTERNALS__?.invoke === "function");
    await page.addScriptTag({ content: code });
    assert.equal(
      await storage(() => window.__quollaStorage.useFolderPathStore.getState().path),
      folder,
    );
  });
});
