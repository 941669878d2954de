import { IconPlus, IconTree } from "@tabler/icons-react";
import { Link } from "wouter";

import { Button } from "@/components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { CreateTreeDialog } from "@/app/create-tree-dialog";
import { useTreeNames } from "@/app/hooks/use-tree-names";
import { treePath } from "@/lib/tree-link";

// The page the window opens on once a folder is chosen. It lists the folder once per mount: the
// count and the shortcuts keep what was listed then, even when the sidebar deletes a tree.

const SHORTCUTS = 5;

export function HomePage() {
  const trees = useTreeNames();

  return (
    <section className="flex h-full w-full flex-col items-center justify-center gap-8 p-8">
      <div className="text-center">
        <img src="/Quolla.svg" alt="Quolla" className="mx-auto mb-2 size-32" />
        <h1 className="mb-2 text-4xl font-bold">Welcome to Quolla App</h1>
        <p className="text-muted-foreground">Manage and visualize your trees</p>
      </div>
      <div className="grid w-full max-w-4xl grid-cols-1 gap-6 md:grid-cols-3">
        <Card className="self-center">
          <CardHeader>
            <CardTitle className="flex items-center gap-2">
              <IconTree className="size-5" />
              Trees Count
            </CardTitle>
            <CardDescription>Total number of trees</CardDescription>
          </CardHeader>
          <CardContent>
            <p className="text-3xl font-bold">{trees.length}</p>
          </CardContent>
        </Card>
        <Card className="self-center">
          <CardHeader>
            <CardTitle>Create New Tree</CardTitle>
            <CardDescription>Start a new tree project</CardDescription>
          </CardHeader>
          <CardContent>
            <CreateTreeDialog trigger={<Button className="w-full" />}>
              <IconPlus className="size-4" />
              New Tree
            </CreateTreeDialog>
          </CardContent>
        </Card>
        <Card className="max-h-40 overflow-y-auto">
          <CardHeader>
            <CardTitle>Recent Trees</CardTitle>
            <CardDescription>Your recent tree projects</CardDescription>
          </CardHeader>
          <CardContent>
            {trees.length === 0 ? (
              <p className="text-muted-foreground">No trees yet</p>
            ) : (
              <ul className="space-y-2">
                {trees.slice(0, SHORTCUTS).map((name) => (
                  <li key={name}>
                    <Link href={treePath(name)}>
                      <Button variant="ghost" className="w-full justify-start">
                        <IconTree className="mr-2 size-4" />
                        {name}
                      </Button>
                    </Link>
                  </li>
                ))}
              </ul>
            )}
          </CardContent>
        </Card>
      </div>
    </section>
  );
}
