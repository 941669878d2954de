import { useState, type ReactElement, type ReactNode } from "react";
import { useLocation } from "wouter";

import { createTree } from "@/lib/storage";
import { Button } from "@/components/button";
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from "@/components/dialog";
import { Field, FieldGroup } from "@/components/field";
import { Input } from "@/components/input";
import { Label } from "@/components/label";
import { treePath } from "@/lib/tree-link";

type CreateTreeDialogProps = {
  /** The element that opens the dialog; `children` is what it holds. */
  trigger: ReactElement;
  children?: ReactNode;
};

// Asks for a new tree's name and creates the tree. The name typed stays while the dialog is closed
// by any means; only a creation that went through empties it. Each dialog keeps its own name.
export function CreateTreeDialog({ trigger, children }: CreateTreeDialogProps) {
  const [name, setName] = useState("");
  const [open, setOpen] = useState(false);
  const [, navigate] = useLocation();

  const create = async () => {
    const used = name;
    try {
      await createTree(used);
    } catch {
      // A refused name or a failed host call: the dialog stays open with the name.
      return;
    }
    // Also after "File already exist": the tree of that name opens.
    setName("");
    setOpen(false);
    navigate(treePath(used));
  };

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogTrigger render={trigger}>{children}</DialogTrigger>
      <DialogContent className="sm:max-w-sm">
        <DialogHeader>
          <DialogTitle>Create Tree</DialogTitle>
        </DialogHeader>
        <FieldGroup>
          <Field>
            <Label htmlFor="tree-name">Tree name</Label>
            <Input
              id="tree-name"
              name="tree-name"
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </Field>
        </FieldGroup>
        <DialogFooter>
          <DialogClose render={<Button variant="outline" />}>Cancel</DialogClose>
          <Button onClick={() => void create()}>Create</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
