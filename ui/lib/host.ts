// The contract between the page and its host, both ways: the seven host operations the front end
// uses, each a thin call of the bridge's `invoke`, and the one entry the host calls in the page, the
// flush of the waiting saves. This is the only module that talks to the host; the storage
// operations are the only callers of the seven. Failures are not caught here: a rejected call
// reaches the caller with the host's error text unchanged.

/** Extra request headers of a call; a header whose value is absent is sent as the bridge converts it. */
export interface InvokeOptions {
  headers: Record<string, string | undefined>;
}

/** The page-global bridge object that the host places in the page before any script runs. */
export interface HostInternals {
  invoke(cmd: string, payload?: unknown, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    __HOST_INTERNALS__: HostInternals;
    __QUOLLA_FLUSH_SAVES__?: () => Promise<void>;
  }
}

/**
 * Gives the host the page's flush of its waiting saves. The host calls it before it closes the
 * window or reloads the page, and waits until the promise settles.
 */
export function offerSaveFlush(flush: () => Promise<void>): void {
  window.__QUOLLA_FLUSH_SAVES__ = flush;
}

/** One entry of a folder listing, keys in the order the host writes them. */
export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

function invoke<Answer>(cmd: string, payload: unknown, options?: InvokeOptions): Promise<Answer> {
  return window.__HOST_INTERNALS__.invoke(cmd, payload, options) as Promise<Answer>;
}

/** The path of `fileName` inside `folder`, joined and normalised by the host. */
export function join(folder: string, fileName: string): Promise<string> {
  return invoke("plugin:path|join", { paths: [folder, fileName] });
}

/** Shows the folder picker; the chosen folder's absolute path, or null when the user cancelled. */
export function open(): Promise<string | null> {
  return invoke("plugin:dialog|open", { options: { multiple: false, directory: true } });
}

/** Whether something exists at `path`; a path that cannot be examined answers false. */
export function exists(path: string): Promise<boolean> {
  return invoke("plugin:fs|exists", { path });
}

/** The entries of one folder, in the host's order. */
export function readDir(path: string): Promise<DirEntry[]> {
  return invoke("plugin:fs|read_dir", { path });
}

/**
 * The file's text. The bytes arrive as a buffer on the bridge's normal channel and as an array of
 * byte values on its fallback; either is decoded as UTF-8, a leading byte-order mark dropped and
 * bytes that are not UTF-8 turned into U+FFFD.
 */
export async function readTextFile(path: string): Promise<string> {
  const answer = await invoke<ArrayBuffer | ArrayBufferView | number[]>(
    "plugin:fs|read_text_file",
    { path },
  );
  const bytes = Array.isArray(answer) ? Uint8Array.from(answer) : answer;
  return new TextDecoder("utf-8").decode(bytes);
}

/**
 * Replaces the file with `text`. The UTF-8 bytes travel raw as the body; the path goes in a
 * percent-encoded header. No write options are given: the JSON text of an absent value is itself
 * absent, which the bridge's header conversion sends as "undefined" (its fallback drops it), and
 * the host reads both as no options.
 */
export async function writeTextFile(path: string, text: string): Promise<void> {
  await invoke("plugin:fs|write_text_file", new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: JSON.stringify(undefined) },
  });
}

/** Deletes the file at `path`. */
export async function remove(path: string): Promise<void> {
  await invoke("plugin:fs|remove", { path });
}
