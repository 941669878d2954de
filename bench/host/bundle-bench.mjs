// Fetching the front end's script bundle in Chromium: from the test host, which serves it out of
// the program's own asset table, against a plain static file server (node's http module reading
// the same file from dist/ for every request) in the same browser run. Prints figures and the
// ratio; never fails on timing. A third series fetches as many bytes from the test host's byte
// answer, which skips the asset table: the HTTP layer's own share.
//   node bench/host/bundle-bench.mjs   (QUOLLA_TEST_HOST names the test host program)
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { evaluateCall, openBrowser, openPage, startHost } from "../../e2e/harness.mjs";

const goal = 1.2;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const dist = path.join(root, "dist");

const index = await readFile(path.join(dist, "index.html"), "utf8");
const bundle = index.match(/<script[^>]+src="\/?(assets\/[^"]+\.js)"/)?.[1];
if (!bundle) throw new Error("dist/index.html names no script bundle");

// The static file server: the file as it lies in dist/, read again for every request.
const files = createServer(async (request, response) => {
  try {
    const body = await readFile(path.join(dist, new URL(request.url, "http://x").pathname));
    response.writeHead(200, {
      "Content-Type": "text/javascript",
      "Content-Length": body.length,
      "Access-Control-Allow-Origin": "*",
      "Cache-Control": "no-store",
    });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => files.listen(0, "127.0.0.1", done));
const staticUrl = `http://127.0.0.1:${files.address().port}/${bundle}`;

const host = await startHost();
const browser = await openBrowser();
try {
  const { page } = await openPage(browser.context, host.url);
  const figures = await evaluateCall(
    page,
    "fetching the bundle",
    async ({ hostUrl, staticUrl }) => {
      const fetchOnce = async (url) => {
        const start = performance.now();
        const response = await fetch(url, { cache: "no-store" });
        const bytes = (await response.arrayBuffer()).byteLength;
        return {
          ms: performance.now() - start,
          bytes,
          encoding: response.headers.get("Content-Encoding"),
        };
      };
      const median = (samples) =>
        [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
      // Warm all three, then alternate so that all see the same machine.
      const first = await fetchOnce(hostUrl);
      const bytesUrl = `/__quolla/bytes/${first.bytes}`;
      for (let i = 0; i < 5; i++) {
        await fetchOnce(hostUrl);
        await fetchOnce(staticUrl);
        await fetchOnce(bytesUrl);
      }
      const fromHost = [];
      const fromFiles = [];
      const fromBytes = [];
      let staticBytes = 0;
      for (let i = 0; i < 40; i++) {
        fromHost.push((await fetchOnce(hostUrl)).ms);
        const b = await fetchOnce(staticUrl);
        fromFiles.push(b.ms);
        staticBytes = b.bytes;
        fromBytes.push((await fetchOnce(bytesUrl)).ms);
      }
      return {
        host: median(fromHost),
        files: median(fromFiles),
        bytes: median(fromBytes),
        hostBytes: first.bytes,
        staticBytes,
        encoding: first.encoding,
      };
    },
    { hostUrl: new URL(bundle, host.url).href, staticUrl },
    120000,
  );
  const line = (label, text) => console.log(`${label.padEnd(44)} ${text}`);
  const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
  line(
    "script bundle from the test host",
    `median ${figures.host.toFixed(2)} ms (${kib(figures.hostBytes)}, ${figures.encoding ?? "no content coding"})`,
  );
  line(
    "script bundle from a static file server",
    `median ${figures.files.toFixed(2)} ms (${kib(figures.staticBytes)})`,
  );
  line(
    "as many bytes from the byte answer",
    `median ${figures.bytes.toFixed(2)} ms (no asset table)`,
  );
  line(
    "byte answer against the static server",
    `${(figures.bytes / figures.files).toFixed(2)}x  (the HTTP layer alone)`,
  );
  const ratio = figures.host / figures.files;
  line(
    "test host against the static server",
    `${ratio.toFixed(2)}x  (goal <= ${goal}x${ratio <= goal ? "" : ", missed"})`,
  );
  if (figures.hostBytes !== figures.staticBytes) {
    console.log("bundle-bench: the two servers answered different byte counts");
  }
} finally {
  await browser.close();
  await host.stop();
  await new Promise((done) => files.close(done));
}
