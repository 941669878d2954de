import "./index.css";
// The canvas kit's own base rules, unchanged, after everything of ours (keyframes included).
import "@xyflow/react/dist/base.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { offerSaveFlush } from "@/lib/host";
import { flushSaves } from "@/lib/storage";
import { App } from "./App";

offerSaveFlush(flushSaves);

// Entry of the front end: mounts the root component into the page's "root" element.
const root = document.getElementById("root");
if (root === null) throw new Error("missing #root element");
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
