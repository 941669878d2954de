// Failed storage operations in the real front end, through the test host's real bridge and file
// commands: a folder moved away, a read-only folder, a name too long for the file system, a tree
// file that is there but does not open. Each failure shows an error notification with the tree's
// name and the system's reason, and the editor keeps its edits, so the next change saves them all
// once the folder is back. A tree whose file is gone shows the not-found view and nothing else:
// that view says all there is to say.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, readdir, readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { describe, test } from "node:test";

import { chosenFolderSuite, treeFileText, waitFor } from "./harness.mjs";

const run = promisify(execFile);

// A folder that takes no write. The superuser writes through permissions, so for it the folder
// is remounted read-only over itself.
async function makeReadOnly(folder) {
  if (process.getuid?.() === 0) {
    await run("mount", ["--bind", folder, folder], { timeout: 10000 });
    await run("mount", ["-o", "remount,bind,ro", folder], { timeout: 10000 });
    return () => run("umount", [folder], { timeout: 10000 });
  }
  for (const name of await readdir(folder)) await chmod(path.join(folder, name), 0o444);
  await chmod(folder, 0o555);
  return async () => {
    await chmod(folder, 0o755);
    for (const name of await readdir(folder)) await chmod(path.join(folder, name), 0o644);
  };
}

describe("failed storage operations through the real host", () => {
  const suite = chosenFolderSuite();

  const nodesIn = async (name) =>
    JSON.parse(await readFile(path.join(suite.folder, `${name}.json`), "utf8")).nodes.length;

  // Opens the tree and waits for the save the editor makes after opening it: that save replaces
  // the file, so the name then stands for another file.
  async function openTree(name) {
    const file = path.join(suite.folder, `${name}.json`);
    const { ino } = await stat(file);
    await suite.page.goto(new URL(`/tree/${encodeURIComponent(name)}`, suite.host.url).href);
    await suite.page.locator(".react-flow__node").first().waitFor({ timeout: 20000 });
    await waitFor(
      `the save of "${name}" after opening`,
      async () => (await stat(file)).ino !== ino,
    );
  }
  const addNode = () =>
    suite.page.locator(".react-flow__controls-button:not([title='Fit View'])").first().click();

  async function notification(pattern) {
    const toast = suite.page.locator("[data-sonner-toast]", { hasText: pattern }).first();
    await toast.waitFor({ timeout: 15000 });
    return toast.innerText();
  }

  test("a save into a folder moved away says so; once it is back the next change saves every edit", async () => {
    await writeFile(path.join(suite.folder, "moved.json"), treeFileText("moved", 1));
    await openTree("moved");
    await rename(suite.folder, `${suite.folder}.away`);
    try {
      await addNode();
      const text = await notification('Could not save "moved"');
      assert.match(text, /Could not save "moved": No such file or directory \(os error 2\)/);
    } finally {
      await rename(`${suite.folder}.away`, suite.folder);
    }
    assert.equal(await nodesIn("moved"), 1, "nothing was saved while the folder was away");
    await addNode();
    await waitFor("both new nodes in the file", async () => (await nodesIn("moved")) === 3);
  });

  test("a save, a create and a delete in a read-only folder say so and change nothing", async () => {
    await writeFile(path.join(suite.folder, "fixed.json"), treeFileText("fixed", 1));
    await openTree("fixed");
    const before = await readFile(path.join(suite.folder, "fixed.json"), "utf8");
    const undo = await makeReadOnly(suite.folder);
    const reason = /(Read-only file system \(os error 30\)|Permission denied \(os error 13\))/;
    try {
      await addNode();
      assert.match(await notification('Could not save "fixed"'), reason);

      await suite.page.getByRole("button", { name: "Create Tree" }).click();
      await suite.page.locator("#tree-name").fill("blocked");
      await suite.page.getByRole("button", { name: "Create", exact: true }).click();
      assert.match(await notification('Could not create "blocked"'), reason);
      assert.equal(
        await suite.page.locator("#tree-name").inputValue(),
        "blocked",
        "the dialog stays open",
      );
      await suite.page.keyboard.press("Escape");

      await suite.page.getByRole("button", { name: "Actions of fixed" }).click();
      await suite.page.getByRole("menuitem", { name: "Delete" }).click();
      assert.match(await notification('Could not delete "fixed"'), reason);
      assert.equal(await readFile(path.join(suite.folder, "fixed.json"), "utf8"), before);
      assert.equal(existsSync(path.join(suite.folder, "blocked.json")), false);
    } finally {
      await undo();
    }
    await addNode();
    await waitFor("both new nodes in the file", async () => (await nodesIn("fixed")) === 3);
  });

  test("a name too long for the file system says why", async () => {
    const long = "n".repeat(300);
    await suite.page.getByRole("button", { name: "Create Tree" }).click();
    await suite.page.locator("#tree-name").fill(long);
    await suite.page.getByRole("button", { name: "Create", exact: true }).click();
    assert.match(
      await notification(`Could not create "${long}"`),
      /File name too long \(os error 36\)/,
    );
    assert.equal(
      await suite.page.locator("#tree-name").inputValue(),
      long,
      "the dialog stays open",
    );
    await suite.page.keyboard.press("Escape");
  });

  test("a tree whose file is gone shows the not-found view alone; one whose file is there but does not open also says why", async () => {
    const file = (name) => path.join(suite.folder, `${name}.json`);
    await writeFile(file("gone"), treeFileText("gone", 1));
    await mkdir(file("folder"));
    await writeFile(file("broken"), "{ nodes: ");
    const refused = JSON.stringify({ nodes: [{ id: "a", position: { x: 0, y: 0 } }], edges: [] });
    await writeFile(file("refused"), refused);
    // The superuser reads a file whatever its permissions say.
    const unreadable = process.getuid?.() !== 0;
    if (unreadable) {
      await writeFile(file("locked"), treeFileText("locked", 1));
      await chmod(file("locked"), 0o000);
    }
    // Every notification the page shows, in order, however briefly it stays.
    await suite.page.goto(suite.host.url);
    await suite.page.evaluate(() => {
      window.shownNotifications = [];
      new MutationObserver((changes) => {
        for (const change of changes)
          for (const added of change.addedNodes) {
            if (!(added instanceof HTMLElement)) continue;
            const toasts = added.matches("[data-sonner-toast]")
              ? [added]
              : added.querySelectorAll("[data-sonner-toast]");
            for (const toast of toasts) window.shownNotifications.push(toast.innerText.trim());
          }
      }).observe(document.body, { childList: true, subtree: true });
    });
    const sidebarLink = (name) =>
      suite.page.locator("[data-slot=sidebar]").getByRole("link", { name, exact: true });
    const openFromTheSidebar = async (name) => {
      await sidebarLink(name).click();
      await waitFor(`the address of "${name}"`, async () =>
        (await suite.page.evaluate(() => location.pathname)).endsWith(`/tree/${name}`),
      );
      await suite.page.getByText("Tree not found or deleted").waitFor({ timeout: 15000 });
    };

    // Deleted after the sidebar listed it, as by another program.
    await sidebarLink("gone").waitFor({ timeout: 15000 });
    await rm(file("gone"));
    await openFromTheSidebar("gone");

    const reasons = {
      folder: /^Could not open "folder": Is a directory \(os error 21\)$/,
      broken: /^Could not open "broken": .*JSON/,
      refused: /^Could not open "refused": node "a": its data is not an object$/,
      ...(unreadable && { locked: /^Could not open "locked": Permission denied \(os error 13\)$/ }),
    };
    for (const [name, reason] of Object.entries(reasons)) {
      await openFromTheSidebar(name);
      assert.match(await notification(`Could not open "${name}"`), reason);
    }
    // Each was shown after the one for the missing tree would have been.
    const shown = await suite.page.evaluate(() => window.shownNotifications);
    assert.deepEqual(
      shown.map((text) => text.match(/^Could not open "([^"]*)"/)?.[1]),
      Object.keys(reasons),
    );
    assert.equal(await readFile(file("refused"), "utf8"), refused);
  });
});
