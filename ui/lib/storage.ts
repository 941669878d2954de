// The tree-file operations: choose the folder, and create, list, load, save and delete the tree files
// in it. They read the chosen folder from the folder store when they run, reach the disk only
// through the host operations, and tell the user only what needs telling, through notifications.
// A failed load, save, create or delete (a host call that fails, a file that does not parse or
// holds no tree document) shows an error notification naming the tree and the system's reason,
// and rejects; only a load of a tree whose file is not there rejects without one. The editor keeps
// its lists, so the next change saves them all again.
//
// Operations on one tree run one after another (see TreeQueue): the newest lists always end in the
// file, and a save never re-creates a tree that was deleted after the save was asked for.
import { toast } from "sonner";
import * as host from "./host";
import { useFolderPathStore } from "./stores";
import { treeDocumentProblem, type EdgeRecord, type NodeRecord, type TreeDocument } from "./tree";
import { TreeQueue } from "./tree-queue";
import { randomUuid } from "./uuid";

interface Lists {
  nodes: NodeRecord[];
  edges: EdgeRecord[];
}

const queue = new TreeQueue<Lists>();

/** The system's reason in a host error ("... with error: Permission denied (os error 13)"). */
function reasonOf(failure: unknown): string {
  const text = failure instanceof Error ? failure.message : String(failure);
  const marker = " with error: ";
  const at = text.lastIndexOf(marker);
  return at >= 0 ? text.slice(at + marker.length) : text;
}

/**
 * Tells the user that `what` failed for the tree, unless `needsTelling` says the failure speaks
 * for itself, then rejects with the failure itself.
 */
function reported<Result>(
  what: string,
  name: string,
  work: Promise<Result>,
  needsTelling: () => boolean = () => true,
): Promise<Result> {
  return work.catch((failure: unknown) => {
    // One notification per tree and kind: repeated failures replace it instead of piling up.
    if (needsTelling())
      toast.error(`Could not ${what} "${name}": ${reasonOf(failure)}`, { id: `${what}:${name}` });
    throw failure;
  });
}

const waitingSaves = new Set<() => boolean>();

/**
 * Lets the host's flush (before the window closes or the page reloads) send an editor's waiting
 * save at once; `send` answers whether there was one. Returns the function that takes it back.
 */
export function registerWaitingSave(send: () => boolean): () => void {
  waitingSaves.add(send);
  return () => waitingSaves.delete(send);
}

/**
 * Sends every waiting save, and resolves once every storage operation asked for so far has
 * finished (written or failed). The host calls it before it closes the window or reloads the page.
 * An edit made just before may still be on its way into an editor (the canvas applies some changes
 * a render later), so after each round the page gets a turn and the flush looks again, until a
 * round finds nothing more to send.
 */
export async function flushSaves(): Promise<void> {
  for (let round = 0; round < 20; round++) {
    let sent = false;
    for (const send of [...waitingSaves]) sent = send() || sent;
    await queue.settled();
    if (!sent && round > 0) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

function chosenFolder(): string | null {
  const { path } = useFolderPathStore.getState();
  return path === null || path === "" ? null : path;
}

function treeFile(folder: string, name: string): Promise<string> {
  return host.join(folder, `${name}.json`);
}

/**
 * Whether `name` names a file of the chosen folder itself. Separators would put the file in a
 * subfolder, and "." or ".." (or nothing at all) would leave a file that no list shows.
 */
function isUsableTreeName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !/[/\\]/.test(name);
}

/** Asks the user for the tree folder and stores it; a cancelled picker leaves the folder as it was. */
export async function pickFolder(): Promise<void> {
  const folder = await host.open();
  if (typeof folder === "string" && folder !== "") {
    useFolderPathStore.getState().setPath(folder);
  } else {
    toast.error("No Folder selected.");
  }
}

/** Creates the file of a new, empty tree named exactly `name` (spaces kept). */
export function createTree(name: string): Promise<void> {
  if (!isUsableTreeName(name)) {
    toast.error("Invalid tree name");
    return Promise.reject(new Error(`invalid tree name: "${name}"`));
  }
  const created = queue.run(name, async () => {
    const folder = chosenFolder();
    if (folder === null) {
      toast.error("Folder not found");
      return;
    }
    const path = await treeFile(folder, name);
    if (await host.exists(path)) {
      toast.error("File already exist");
      return;
    }
    const document: TreeDocument = { id: randomUuid(), name, nodes: [], edges: [] };
    await host.writeTextFile(path, JSON.stringify(document, null, 2));
    toast.success("Tree created");
    useFolderPathStore.getState().triggerRefresh();
  });
  return reported("create", name, created);
}

/** The names of the trees in the chosen folder, in the host's order; nothing when no folder is chosen. */
export async function listTrees(): Promise<string[] | undefined> {
  const folder = chosenFolder();
  if (folder === null) return undefined;
  const entries = await host.readDir(folder);
  return entries
    .filter((entry) => entry.name.endsWith(".json"))
    .map((entry) => entry.name.slice(0, -5));
}

async function readStored(path: string): Promise<unknown> {
  return JSON.parse(await host.readTextFile(path)) as unknown;
}

/**
 * The tree document in the tree's file; nothing when no folder is chosen. A file that is not JSON,
 * or JSON that does not hold a tree document the editor can draw, rejects with the reason (which
 * node or edge, which field): the tree page then shows the not-found view, and since no editor
 * opens, nothing is saved over it. A file that is not there rejects with the host's error and
 * no notification: the not-found view says all there is to say. One that is there but does not
 * open is told with its reason, as the view alone would call a file that exists "not found".
 */
export function loadTree(name: string): Promise<TreeDocument | undefined> {
  let missing = false;
  const loaded = queue.run(name, async () => {
    const folder = chosenFolder();
    if (folder === null) return undefined;
    const path = await treeFile(folder, name);
    const text = await host.readTextFile(path).catch(async (failure: unknown) => {
      // Asked only once the read has failed, so an open costs no call more than it needs. When
      // the host cannot answer, whether the file is there is not known and the read's reason is
      // told.
      missing = (await host.exists(path).catch(() => true)) === false;
      throw failure;
    });
    const stored = JSON.parse(text) as unknown;
    const problem = treeDocumentProblem(stored, `${name}.json`);
    if (problem !== null) throw new Error(problem);
    return stored as TreeDocument;
  });
  return reported("open", name, loaded, () => !missing);
}

/**
 * Rewrites the tree's file, compact, with `nodes` and `edges` replaced and every other top-level key
 * kept in its place. The file is read first, so a save never re-creates a missing file and never
 * overwrites one that does not hold a JSON object.
 */
export function saveTree(name: string, nodes: NodeRecord[], edges: EdgeRecord[]): Promise<void> {
  const saved = queue.save(name, { nodes, edges }, async (lists) => {
    const folder = chosenFolder();
    if (folder === null) return;
    const stored = await readStored(await treeFile(folder, name));
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) {
      throw new Error(`${name}.json does not hold a tree document`);
    }
    const document = { ...stored, nodes: lists.nodes, edges: lists.edges };
    await host.writeTextFile(await treeFile(folder, name), JSON.stringify(document));
  });
  return reported("save", name, saved);
}

/** Deletes the tree's file, dropping a save of it that is still waiting, then refreshes the lists. */
export function deleteTree(name: string): Promise<void> {
  const deleted = queue.runDroppingSave(name, async () => {
    const folder = chosenFolder();
    if (folder === null) return;
    await host.remove(await treeFile(folder, name));
    useFolderPathStore.getState().triggerRefresh();
  });
  return reported("delete", name, deleted);
}
