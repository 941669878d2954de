// Renders the editor as the shell does: theme and canvas provider above a router, the tree page on
// "/tree/:id" and the properties panel beside it.
import { render } from "@testing-library/react";
import { ReactFlowProvider } from "@xyflow/react";
import { Route, Router } from "wouter";
import { memoryLocation } from "wouter/memory-location";
import { installFakeMedia } from "@/app/hooks/fake-media";
import { ThemeProvider } from "@/app/theme/theme-provider";
import { PropertiesPanel } from "../properties-panel";
import { TreePage } from "../tree-page";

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
