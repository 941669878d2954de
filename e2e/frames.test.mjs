// The page scripts hold the bridge key, so they act only in the app's own top document. Here they
// reach every other kind of document the way a web view that injects into every frame would put
// them there: the test host injects them into each of its HTML answers (an iframe of the app's own
// page), and the test hands the served page, scripts and all, to a srcdoc iframe, an about:blank
// iframe, and a server of another origin for an iframe and for a top document. Each case looks at
// that document's own window and document; a frame of the app's own origin can still reach the
// objects of the top document above it, as the same-origin rule lets any such frame.
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  evaluateCall,
  invoke,
  isBridgeKey,
  limits,
  openBrowser,
  openPage,
  serveOtherOrigin,
  startHost,
  temporaryFolder,
  within,
} from "./harness.mjs";

const key = "frameKey0aframeKey0b";
const hookLimit = { timeout: 60000 };

// Run inside a document: what of the bridge it holds, and what a call through it does.
async function probe({ key, folder }) {
  const names = Object.getOwnPropertyNames(window);
  const strings = [];
  for (const name of names) {
    try {
      if (typeof window[name] === "string") strings.push(window[name]);
    } catch {
      // a property that cannot be read holds nothing of ours
    }
  }
  const report = {
    names: names.filter((name) => name === "__HOST_INTERNALS__" || name === "__QUOLLA_HOSTED__"),
    internals: typeof window.__HOST_INTERNALS__,
    nativeAlert: Function.prototype.toString.call(window.alert).includes("[native code]"),
    keyInDocument: document.documentElement.outerHTML.includes(key),
    keyInGlobals: strings.some((text) => text.includes(key)),
  };
  const internals = window.__HOST_INTERNALS__;
  if (internals && typeof internals.invoke === "function") {
    report.call = await Promise.race([
      internals.invoke("plugin:path|join", { paths: [folder, "a"] }).then(
        (value) => `answered ${value}`,
        (error) => `rejected ${error}`,
      ),
      new Promise((done) => setTimeout(() => done("no answer"), 2000)),
    ]);
  }
  return report;
}

const nothing = {
  names: [],
  internals: "undefined",
  nativeAlert: true,
  keyInDocument: false,
  keyInGlobals: false,
};

describe("the page scripts act only in the app's own top document", () => {
  let workspace, folder, host, browser, page, messages, served, other, otherUrl;

  before(async () => {
    assert.ok(isBridgeKey(key));
    workspace = await temporaryFolder();
    folder = path.join(workspace, "trees");
    await mkdir(folder);
    host = await startHost({ key });
    browser = await openBrowser();
    ({ page, messages } = await openPage(browser.context, host.url));
    page.on("pageerror", (error) => messages.push({ type: "pageerror", text: String(error) }));
    served = await evaluateCall(page, "the served page", () => fetch("/").then((r) => r.text()));
    other = await serveOtherOrigin(undefined, served);
    otherUrl = `${other.address}/`;
  }, hookLimit);

  after(async () => {
    await browser?.close();
    other?.close();
    const exit = await host?.stop();
    await rm(workspace, { recursive: true, force: true });
    assert.deepEqual(exit, { code: 0, signal: null });
  }, hookLimit);

  test("the served page carries the page scripts, and the top document has a working bridge", async () => {
    assert.ok(served.includes(key), "the key is in the scripts the host injects");
    const top = await evaluateCall(page, "the top document's probe", probe, { key, folder });
    assert.deepEqual(top, {
      names: ["__QUOLLA_HOSTED__", "__HOST_INTERNALS__"],
      internals: "object",
      nativeAlert: false,
      // Not even the elements the scripts came in are left in the document.
      keyInDocument: false,
      keyInGlobals: false,
      call: `answered ${path.join(folder, "a")}`,
    });
  });

  // Each frame, made by the app's top document: its address, the page as its srcdoc, or the page
  // written into an empty (about:blank) frame.
  const frames = [
    { name: "an iframe of the app's own page", how: "src", content: () => "/settings" },
    { name: "a srcdoc iframe holding the served page", how: "srcdoc", content: () => served },
    {
      name: "an about:blank iframe the served page is written into",
      how: "write",
      content: () => served,
    },
    { name: "an iframe of another origin serving the page", how: "src", content: () => otherUrl },
  ];

  for (const { name, how, content } of frames) {
    test(`${name}: nothing of the bridge`, async () => {
      await evaluateCall(
        page,
        `making ${name}`,
        async ({ name, how, content }) => {
          const frame = document.createElement("iframe");
          frame.name = name;
          const loaded = new Promise((done) =>
            frame.addEventListener("load", done, { once: true }),
          );
          if (how === "src") frame.src = content;
          if (how === "srcdoc") frame.srcdoc = content;
          document.body.append(frame);
          if (how === "write") {
            frame.contentDocument.open();
            frame.contentDocument.write(content);
            frame.contentDocument.close();
          } else {
            await loaded;
          }
        },
        { name, how, content: content() },
      );
      const frame = page.frame({ name });
      assert.ok(frame, `the frame "${name}" is there`);
      const report = await within(
        frame.evaluate(probe, { key, folder }),
        limits.call,
        `${name}'s probe`,
      );
      assert.deepEqual(report, nothing);
    });
  }

  test("a top document of another origin serving the page: nothing of the bridge", async () => {
    const elsewhere = await browser.context.newPage();
    const errors = [];
    elsewhere.on("pageerror", (error) => errors.push(String(error)));
    try {
      await elsewhere.goto(otherUrl);
      const report = await within(
        elsewhere.evaluate(probe, { key, folder }),
        limits.call,
        "the other origin's probe",
      );
      assert.deepEqual(report, nothing);
      assert.deepEqual(errors, [], "the scripts that did nothing raised nothing the page sees");
    } finally {
      await elsewhere.close();
    }
  });

  test("after all of them the top document still answers, and no frame reported an error of the scripts", async () => {
    assert.deepEqual(await invoke(page, "plugin:path|join", { paths: [folder, "b"] }), {
      ok: true,
      value: path.join(folder, "b"),
    });
    const reported = messages.filter(
      (message) => message.type === "pageerror" || /page scripts/.test(message.text),
    );
    assert.deepEqual(reported, []);
  });
});
