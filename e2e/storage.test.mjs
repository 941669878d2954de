// The front end's storage operations (ui/lib/storage.ts), bundled from source and run in the served
// page, through the real bridge and file commands of the test host, on a real temporary folder.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { build } from "vite";

import {
  evaluateCall,
  openBrowser,
  openPage,
  snapshot,
  startHost,
  temporaryFolder,
} from "./harness.mjs";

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

const hookLimit = { timeout: 60000 };

// What a server that percent-decodes once would make of a name (names without escapes have none).
function decodedOnce(name) {
  return name.replace(/%([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

const folderNames = ["Meine Bäume 100% #1", "100%41", "a%2fb", "x%25y", "%%25"];
const treeNames = ["Großer Baum #2 50%", "100%41", "a%2fb", "x%25y", "%%25", "a%20b"];

describe("storage operations through the real host", () => {
  let code, browser;

  before(async () => {
    code = await storageBundle();
    browser = await openBrowser();
  }, hookLimit);

  after(async () => {
    await browser?.close();
  }, hookLimit);

  // A host whose picker answers `folderName` in a fresh workspace, and a page with the storage
  // operations in it.
  async function served(folderName) {
    const workspace = await temporaryFolder();
    const folder = path.join(workspace, folderName);
    await mkdir(folder);
    const host = await startHost({ pick: folder });
    const page = await browser.context.newPage();
    await openPage(browser.context, host.url, page);
    await page.addScriptTag({ content: code });
    const storage = (what, body, argument) => evaluateCall(page, what, body, argument);
    return {
      workspace,
      folder,
      host,
      page,
      storage,
      async close() {
        await page.close();
        const exit = await host.stop();
        await rm(workspace, { recursive: true, force: true });
        assert.deepEqual(exit, { code: 0, signal: null });
      },
    };
  }

  for (const folderName of folderNames) {
    test(`in folder "${folderName}": pick, then create, list, save, load and delete trees whose names hold "#", "%" with hex digits and umlauts, each reaching exactly its own file`, async () => {
      const { workspace, folder, storage, close } = await served(folderName);
      try {
        // What a decoding server would have reached instead (where that is another file), each holding a tree of its own.
        const decoys = [
          path.join(workspace, decodedOnce(folderName), "decoy.json"),
          ...treeNames.map((name) => path.join(folder, `${decodedOnce(name)}.json`)),
        ].filter((decoy) => !treeNames.some((name) => decoy === path.join(folder, `${name}.json`)));
        for (const decoy of decoys) {
          await mkdir(path.dirname(decoy), { recursive: true });
          await writeFile(
            decoy,
            JSON.stringify({ id: "decoy", name: decoy, nodes: [{ id: "keep" }], edges: [] }),
          );
        }

        await storage("pickFolder", () => window.__quollaStorage.pickFolder());
        const remembered = await storage("reading folder-path", () =>
          JSON.parse(localStorage.getItem("folder-path")),
        );
        assert.equal(remembered.state.path, folder);
        assert.equal(remembered.version, 0);

        for (const name of treeNames) await treeRoundTrip(storage, workspace, folder, name);
      } finally {
        await close();
      }
    });
  }

  test("the chosen folder survives a reload of the page", async () => {
    const { folder, page, storage, close } = await served(folderNames[0]);
    try {
      await storage("pickFolder", () => window.__quollaStorage.pickFolder());
      await page.reload();
      await page.waitForFunction(() => typeof window.__HOST_INTERNALS__?.invoke === "function");
      await page.addScriptTag({ content: code });
      assert.equal(
        await storage(
          "reading the folder store",
          () => window.__quollaStorage.useFolderPathStore.getState().path,
        ),
        folder,
      );
    } finally {
      await close();
    }
  });
});

// Create, list, save, load, a refused second create and delete of the tree `name`: after each
// step the workspace holds exactly what it held before, plus that tree's own file.
async function treeRoundTrip(storage, workspace, folder, name) {
  const before = await snapshot(workspace);
  const file = path.join(folder, `${name}.json`);
  const relative = path.relative(workspace, file);

  await storage(`createTree ${name}`, (name) => window.__quollaStorage.createTree(name), name);
  const created = await readFile(file, "utf8");
  const document = JSON.parse(created);
  assert.equal(created, JSON.stringify(document, null, 2));
  assert.deepEqual({ ...document, id: undefined }, { id: undefined, name, nodes: [], edges: [] });
  assert.deepEqual(await snapshot(workspace), { ...before, [relative]: created }, name);

  const trees = (await readdir(folder)).filter((entry) => entry.endsWith(".json"));
  assert.deepEqual(
    (await storage("listTrees", () => window.__quollaStorage.listTrees())).sort(),
    trees.map((entry) => entry.slice(0, -5)).sort(),
  );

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
  await storage(
    `saveTree ${name}`,
    ({ name, nodes }) => window.__quollaStorage.saveTree(name, nodes, []),
    {
      name,
      nodes,
    },
  );
  const saved = await readFile(file, "utf8");
  assert.equal(saved, JSON.stringify({ id: document.id, name, nodes, edges: [] }));
  assert.deepEqual(await snapshot(workspace), { ...before, [relative]: saved }, name);

  assert.deepEqual(
    await storage(`loadTree ${name}`, (name) => window.__quollaStorage.loadTree(name), name),
    JSON.parse(saved),
  );

  // A second tree of the same name is refused and the file stays as it was.
  await storage(`createTree ${name}`, (name) => window.__quollaStorage.createTree(name), name);
  assert.equal(await readFile(file, "utf8"), saved);

  await storage(`deleteTree ${name}`, (name) => window.__quollaStorage.deleteTree(name), name);
  assert.equal(existsSync(file), false);
  assert.deepEqual(await snapshot(workspace), before, name);
}
