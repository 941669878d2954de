// Renders the editor as the shell does: theme and canvas provider above a router, the tree page on
// "/tree/:id" and the properties panel beside it.
import { render } from "@testing-library/react";
import { ReactFlowProvider } from "@xyflow/react";
import { Route, Router } from "wouter";
import { memoryLocation } from "wouter/memory-location";
import { installFakeMedia } from "@/components/test/fake-media";
import { ThemeProvider } from "@/components/theme/theme-provider";
import { PropertiesPanel } from "../properties-panel";
import { TreeEditor } from "../tree-editor";
import { TreePage } from "../tree-page";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";

export function renderTreeRoute(path: string) {
  installFakeMedia();
  const location = memoryLocation({ path, record: true });
  const view = render(
    <ThemeProvider>
      <Router hook={location.hook}>
        <ReactFlowProvider>
          <main>
            <Route path="/tree/:id" component={TreePage} />
          </main>
          <aside data-testid="panel">
            <Route path="/tree/:id" component={PropertiesPanel} />
          </aside>
        </ReactFlowProvider>
      </Router>
    </ThemeProvider>,
  );
  return { ...view, navigate: location.navigate };
}

/** The editor alone, inside the providers it needs, with the properties panel beside it. */
export function renderEditor(name: string, nodes: NodeRecord[], edges: EdgeRecord[] = []) {
  const media = installFakeMedia();
  return { ...render(<EditorWithPanel name={name} nodes={nodes} edges={edges} />), media };
}

export function EditorWithPanel({
  name,
  nodes,
  edges,
}: {
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
}) {
  return (
    <ThemeProvider>
      <ReactFlowProvider>
        <TreeEditor name={name} nodesProp={nodes} edgesProp={edges} />
        <aside data-testid="panel">
          <PropertiesPanel />
        </aside>
      </ReactFlowProvider>
    </ThemeProvider>
  );
}
