// The page of one tree: loads the file named by the route and shows its editor, or the not-found
// view when there is no such tree or its file does not hold a tree. A load that finishes after
// the route has moved on to another tree is dropped, so an editor only ever shows the document
// loaded for the current name. A tree whose file holds a tree document that the canvas still
// cannot draw shows the not-found view as well, without taking the rest of the window with it,
// and the editor writes nothing of it.
import { useEffect, useState } from "react";
import { useParams } from "wouter";
import { ErrorBoundary } from "@/components/error-boundary";
import { loadTree } from "@/lib/storage";
import type { TreeDocument } from "@/lib/tree";
import { TreeEditor } from "./tree-editor";
import { treeNameFromParameter } from "@/lib/tree-link";

type Loaded = { name: string; document: TreeDocument };

function NotFound() {
  return (
    <section className="flex h-full w-full flex-col items-center justify-center gap-8">
      <img src="/notfound.svg" alt="Tree not found" className="w-1/3" />
      <p className="text-muted-foreground">Tree not found or deleted</p>
    </section>
  );
}

export function TreePage() {
  const { id } = useParams<{ id?: string }>();
  const name = id === undefined || id === "" ? null : treeNameFromParameter(id);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    setLoaded(null);
    setFailed(null);
    if (name === null) return;
    let current = true;
    loadTree(name).then(
      (document) => {
        if (!current) return;
        if (document !== undefined) setLoaded({ name, document });
        else setFailed(name);
      },
      () => {
        if (current) setFailed(name);
      },
    );
    return () => {
      current = false;
    };
  }, [name]);

  if (name === null || failed === name) return <NotFound />;
  if (loaded === null || loaded.name !== name) return null;
  return (
    <ErrorBoundary resetKey={name} fallback={<NotFound />}>
      <section className="h-full w-full">
        <TreeEditor
          key={name}
          name={name}
          nodesProp={loaded.document.nodes}
          edgesProp={loaded.document.edges}
          onDrawingFailed={() => setFailed(name)}
        />
      </section>
    </ErrorBoundary>
  );
}
