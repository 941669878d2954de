import path from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { transform } from "lightningcss";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { selectorVisitor } from "./scripts/style-sheet-selectors.ts";

const here = path.dirname(fileURLToPath(import.meta.url));

// The browsers of the build's CSS target ("chrome111", "safari16.4" ...) as Lightning CSS names
// them, so that the rewrite keeps every vendor-prefixed declaration the minifier kept.
const browserNames: Record<string, string> = {
  chrome: "chrome",
  edge: "edge",
  firefox: "firefox",
  ios: "ios_saf",
  opera: "opera",
  safari: "safari",
};
function lightningTargets(cssTarget: string | string[] | false): Record<string, number> {
  const targets: Record<string, number> = {};
  for (const entry of cssTarget === false ? [] : [cssTarget].flat()) {
    const match = /^([a-z]+)(\d+)(?:\.(\d+))?$/.exec(entry);
    const browser = match === null ? undefined : browserNames[match[1]!];
    if (match === null || browser === undefined) throw new Error(`unknown CSS target "${entry}"`);
    targets[browser] = (Number(match[2]) << 16) | (Number(match[3] ?? 0) << 8);
  }
  return targets;
}

// Writes the leading :is() and :where() selectors of the finished, minified style sheet in the
// form the browser can file by their last compound (see scripts/style-sheet-selectors.ts).
function flattenLeadingSelectors(): Plugin {
  let targets: Record<string, number> = {};
  return {
    name: "quolla:flatten-leading-selectors",
    apply: "build",
    configResolved(config) {
      targets = lightningTargets(config.build.cssTarget);
    },
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset" || !file.fileName.endsWith(".css")) continue;
        const { code } = transform({
          filename: file.fileName,
          code: Buffer.from(file.source),
          minify: true,
          targets,
          visitor: selectorVisitor,
        });
        file.source = code.toString();
      }
    },
  };
}

// The front end lives in ui/; its build output goes to dist/ at the root, where the
// native build step picks every file up for the embedded asset table.
export default defineConfig({
  root: path.join(here, "ui"),
  publicDir: path.join(here, "ui/public"),
  plugins: [react(), tailwindcss(), flattenLeadingSelectors()],
  resolve: { alias: { "@": path.join(here, "ui") } },
  build: {
    outDir: path.join(here, "dist"),
    emptyOutDir: true,
    // Every file ends up in the executable; nothing is inlined so the asset table
    // holds the fonts and images as files of their own.
    assetsInlineLimit: 0,
    // The page is one script by design, read from memory by the program rather than fetched over
    // a network, so the bundler's advice on large chunks does not apply below this size.
    chunkSizeWarningLimit: 2048,
  },
  test: {
    root: here,
    include: ["ui/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    environment: "jsdom",
    setupFiles: [path.join(here, "vitest.setup.ts")],
    css: false,
    // Generous but finite limits: the suite runs beside native builds and browser tests on a
    // loaded machine, where a render that takes 1 s idle can take several.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
