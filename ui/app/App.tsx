import { ReactFlowProvider } from "@xyflow/react";
import { Route, Switch, useRoute } from "wouter";

import { useFolderPathStore, useSelectionStore } from "@/lib/stores";
import { ErrorBoundary } from "@/components/error-boundary";
import { SidebarProvider, SidebarTrigger } from "@/components/sidebar";
import { AppSidebar } from "@/app/app-sidebar";
import { AppToaster } from "@/app/app-toaster";
import { FolderSelectScreen } from "@/app/folder-select-screen";
import { HomePage } from "@/app/pages/home-page";
import { SettingsPage } from "@/app/pages/settings-page";
import { ThemeProvider } from "@/components/theme/theme-provider";
import { PropertiesPanel } from "@/editor/properties-panel";
import { TreePage } from "@/editor/tree-page";

// The root component. Until a folder is chosen it shows only the folder screen; from then on the
// layout: sidebar, the main area with the view of the current route, and the notifications on
// both. The canvas kit's provider encloses the sidebar and the main area so that what sits beside
// the canvas shares the open tree's canvas state. What a tree file holds is drawn only by the tree
// page and the properties panel; each keeps its own failures (see ErrorBoundary), so no value in
// a file can blank the window and the sidebar always stays usable.

export function AppRoutes() {
  return (
    <Switch>
      <Route path="/" component={HomePage} />
      <Route path="/settings" component={SettingsPage} />
      <Route path="/tree/:id" component={TreePage} />
      <Route>404: No such page!</Route>
    </Switch>
  );
}

// The panel starts over for each selection, so after a failure the next element clicked is shown.
function Panel() {
  const selected = useSelectionStore((state) => state.id);
  return (
    <ErrorBoundary resetKey={selected} fallback={null}>
      <PropertiesPanel />
    </ErrorBoundary>
  );
}

function Layout() {
  const [onTree] = useRoute("/tree/:id");
  return (
    <SidebarProvider>
      <ReactFlowProvider>
        <AppSidebar />
        <main className="relative flex-1 bg-linear-to-br from-background to-card">
          <SidebarTrigger variant="outline" className="absolute top-5 right-5 z-50" />
          <AppRoutes />
        </main>
        {onTree && <Panel />}
      </ReactFlowProvider>
    </SidebarProvider>
  );
}

export function App() {
  const path = useFolderPathStore((state) => state.path);
  return (
    <div>
      <ThemeProvider storageKey="vite-ui-theme" defaultTheme="system">
        {path === null ? <FolderSelectScreen /> : <Layout />}
        <AppToaster position="top-center" />
      </ThemeProvider>
    </div>
  );
}
