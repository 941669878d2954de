// Builds the canvas kit's baseline page (kit/) from the project's node_modules, optimised like the
// front end, into build/bench-canvas-kit/.
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: path.join(here, "kit"),
  base: "./",
  logLevel: "warn",
  plugins: [react()],
  build: {
    outDir: path.join(here, "../../build/bench-canvas-kit"),
    emptyOutDir: true,
  },
});
