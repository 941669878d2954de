import { IconFolderPlus } from "@tabler/icons-react";

import { pickFolder } from "@/lib/storage";
import { Button } from "@/components/button";
import { Empty, EmptyContent, EmptyDescription, EmptyIcon, EmptyTitle } from "@/components/empty";

// The screen shown until the user has chosen the folder that holds the tree files. Choosing one
// stores it, and the application switches to its layout at once; a cancelled picker is reported
// by pickFolder itself and leaves this screen in place.
export function FolderSelectScreen() {
  return (
    <section className="flex min-h-screen items-center justify-center">
      <Empty>
        <EmptyIcon variant="icon">
          <IconFolderPlus />
        </EmptyIcon>
        <EmptyTitle>No Folder</EmptyTitle>
        <EmptyDescription>Select a folder to save your data in</EmptyDescription>
        <EmptyContent>
          <Button
            onClick={() => {
              // A picker that cannot be shown rejects; the screen simply stays.
              pickFolder().catch(() => {});
            }}
          >
            Add Folder
          </Button>
        </EmptyContent>
      </Empty>
    </section>
  );
}
