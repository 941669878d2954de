import path from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = path.dirname(fileURLToPath(import.meta.url));

// The front end lives in ui/; its build output goes to dist/ at the root, where the
// native build step picks every file up for the embedded asset table.
export default defineConfig({
  root: path.join(here, "ui"),
  publicDir: path.join(here, "ui/public"),
  plugins: [react(), tailwindcss()],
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
    include: ["ui/**/*.test.{ts,tsx}"],
    environment: "jsdom",
    setupFiles: [path.join(here, "vitest.setup.ts")],
    css: false,
    // Generous but finite limits: the suite runs beside native builds and browser tests on a
    // loaded machine, where a render that takes 1 s idle can take several.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
