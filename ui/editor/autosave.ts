// The editor's automatic save: each new pair of lists is written through saveTree 500 ms after the
// last change, and a save still waiting when the editor closes, when the page goes away or when
// the host asks for it (before the window closes or the page reloads) is made at once, so the last
// edit is not lost. Once the tree's drawing has failed nothing more is saved: a file the editor
// could not show stays as it was. What the lists hold and how changes reach them is the editor's.
import { useCallback, useEffect, useRef } from "react";
import { registerWaitingSave, saveTree } from "@/lib/storage";
import type { EdgeRecord, NodeRecord } from "@/lib/tree";

export const SAVE_DELAY_MS = 500;

interface PendingSave {
  name: string;
  nodes: NodeRecord[];
  edges: EdgeRecord[];
}

function save({ name, nodes, edges }: PendingSave): void {
  // Nothing waits for a save. A failed one is reported by the storage operation and leaves the
  // file as it was; the lists stay in the editor, whole, so the next change saves every edit again.
  saveTree(name, nodes, edges).catch(() => undefined);
}

/**
 * Saves `nodes` and `edges` of the tree `name` as they change. Answers the function that stops
 * it for good, for a tree whose drawing failed: the waiting save is dropped and no other is made.
 */
export function useAutosave(name: string, nodes: NodeRecord[], edges: EdgeRecord[]): () => void {
  // Set once the drawing failed. The error boundary reports the failure while React commits its
  // fallback, before the effects of that commit run, so the timer's save, the host's flush and the
  // closing flush all find it set.
  const stopped = useRef(false);
  const pending = useRef<PendingSave | null>(null);
  const stop = useCallback(() => {
    stopped.current = true;
    pending.current = null;
  }, []);

  useEffect(() => {
    if (stopped.current) return;
    if (pending.current !== null && pending.current.name !== name) save(pending.current);
    pending.current = { name, nodes, edges };
    const timer = setTimeout(() => {
      const due = pending.current;
      pending.current = null;
      if (due !== null) save(due);
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [name, nodes, edges]);

  useEffect(() => {
    const flush = () => {
      const due = pending.current;
      pending.current = null;
      if (due !== null) save(due);
      return due !== null;
    };
    // The page going away (the window closing) does not unmount the editor, so the last change
    // is sent then as well.
    window.addEventListener("pagehide", flush);
    // The host asks for it before the window closes or the page reloads, and waits for the write.
    const unregister = registerWaitingSave(flush);
    return () => {
      unregister();
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, []);

  return stop;
}
