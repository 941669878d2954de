// Tree files edited by hand, opened by the built front end in Chromium through the test host: the
// shapes a person writes that the editor can still show (styles in CSS's spelling, null for an
// optional field, values of another kind that draw, list style values) open, draw and come back
// from the save as they were written; a value that cannot be drawn is refused with a notification
// that names the node and the field. The browser's own style declaration is what decides which
// style keys draw, so this is judged here rather than only against the unit tests' stand-in.
import assert from "node:assert/strict";
import { readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { chosenFolderSuite, waitFor } from "./harness.mjs";

const shape = (id, data = {}, fields = {}) => ({
  id,
  position: { x: 0, y: 0 },
  data: { label: id, bgColor: "", textColor: "", cornerStyle: "0px", completed: false, ...data },
  type: "shape",
  width: 90,
  height: 40,
  ...fields,
});
const edge = (id, source, target, fields = {}) => ({
  type: "default",
  source,
  sourceHandle: "right",
  target,
  targetHandle: "left",
  id,
  ...fields,
});

// One node or edge for each shape a hand-edited file may hold and the editor still draws.
const handEdited = {
  id: "t",
  name: "plan",
  nodes: [
    shape("css", {}, { style: { "background-color": "red", "border-width": 2 } }),
    shape("nulls", { label: null, bgColor: null }, { width: null, height: null, measured: null }),
    shape("kinds", { completed: "true", cornerStyle: 8 }, { type: "shape", selected: null }),
    shape("one", { label: true, completed: 1 }, { style: null }),
  ],
  edges: [
    edge("stroke", "css", "nulls", {
      style: { stroke: "var(--color-red-500)", "stroke-width": 3 },
      label: null,
    }),
    edge("dashes", "kinds", "one", { style: { strokeDasharray: [4, 2] }, type: null }),
  ],
};

describe("hand-edited tree files in Chromium", () => {
  const suite = chosenFolderSuite();

  const open = (name) =>
    suite.page.goto(new URL(`/tree/${encodeURIComponent(name)}`, suite.host.url).href);

  test("every shape the editor can show opens, draws and is saved as it was written", async () => {
    const file = path.join(suite.folder, "plan.json");
    await writeFile(file, JSON.stringify(handEdited, null, 2));
    const { ino } = await stat(file);
    await open("plan");
    await suite.page.locator(".react-flow__node").nth(3).waitFor({ timeout: 20000 });
    const drawn = await suite.page.evaluate(() => {
      const node = (id) => document.querySelector(`[data-testid="rf__node-${id}"]`);
      const path = (id) =>
        document.querySelector(`[data-testid="rf__edge-${id}"] .react-flow__edge-path`);
      return {
        cssBackground: node("css").style.backgroundColor,
        corner: node("kinds").firstElementChild.style.borderRadius,
        stroke: path("stroke")?.style.strokeWidth,
        dashes: path("dashes")?.style.strokeDasharray,
        label: node("one").querySelector("p").textContent,
      };
    });
    assert.deepEqual(drawn, {
      cssBackground: "red",
      corner: "8px",
      stroke: "3px",
      dashes: "4, 2",
      label: "",
    });
    assert.equal(await suite.page.getByText("Tree not found or deleted").count(), 0);

    // The save the editor makes after opening replaces the file; the canvas sets only the
    // measured sizes.
    await waitFor("the save after opening", async () => (await stat(file)).ino !== ino);
    const saved = JSON.parse(await readFile(file, "utf8"));
    const unmeasured = (nodes) => nodes.map((node) => ({ ...node, measured: undefined }));
    assert.deepEqual(
      JSON.parse(JSON.stringify(unmeasured(saved.nodes))),
      JSON.parse(JSON.stringify(unmeasured(handEdited.nodes))),
    );
    assert.deepEqual(saved.edges, handEdited.edges);
  });

  test("a value that cannot be drawn is refused, naming the node and the field", async () => {
    const text = JSON.stringify({ nodes: [shape("a", { label: { text: "A" } })], edges: [] });
    await writeFile(path.join(suite.folder, "refused.json"), text);
    await open("refused");
    const toast = suite.page.locator("[data-sonner-toast]", {
      hasText: 'Could not open "refused"',
    });
    await toast.first().waitFor({ timeout: 15000 });
    assert.equal(
      (await toast.first().innerText()).trim(),
      'Could not open "refused": node "a": its label is neither text nor a number',
    );
    assert.equal(await suite.page.getByText("Tree not found or deleted").count(), 1);
    assert.equal(await readFile(path.join(suite.folder, "refused.json"), "utf8"), text);
  });
});
