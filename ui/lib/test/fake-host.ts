// A stand-in for the host in unit tests: `window.__HOST_INTERNALS__.invoke` answered from a real
// temporary folder through Node's fs, recording every call as the host would receive it.
//
// It encodes each call the way the page's bridge does on either channel: on the normal ("scheme")
// channel a raw payload stays bytes, headers become text (an absent value turning into
// "undefined") and a file is answered as an ArrayBuffer; on the fallback channel raw bytes travel
// as an array of byte values both ways and an absent header is dropped.
import { mkdtemp, readFile, readdir, rm, unlink, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { InvokeOptions } from "../host";

export type Channel = "scheme" | "fallback";

/** One call as the host received it. `body` is the JSON text sent, or the raw bytes. */
export interface HostCall {
  cmd: string;
  body: string | Uint8Array;
  headers: Record<string, string>;
}

export interface FakeHostOptions {
  channel?: Channel;
  /** The picker's answer; the fake host's folder when not given. */
  picked?: string | null;
  /** Milliseconds to hold a call before the host acts on it, to make calls overlap. */
  delay?: (call: HostCall) => number;
  /** Error texts by command key: such a call fails with that text, as the host's own would. */
  fail?: Record<string, string>;
}

export interface FakeHost {
  /** A fresh, empty temporary folder. */
  readonly folder: string;
  readonly calls: HostCall[];
  /** The path of `name` inside the folder. */
  file(name: string): string;
  dispose(): Promise<void>;
}

function isBytes(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

function bytesOf(value: ArrayBuffer | ArrayBufferView): Uint8Array {
  return value instanceof ArrayBuffer
    ? new Uint8Array(value.slice(0))
    : new Uint8Array(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
}

// The bridge's JSON rule: typed arrays and buffers become arrays of their byte values.
function toJson(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) =>
    isBytes(item) ? Array.from(bytesOf(item)) : item,
  );
}

function encodeHeaders(
  channel: Channel,
  headers: InvokeOptions["headers"] = {},
): Record<string, string> {
  const encoded: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (channel === "scheme") encoded[name] = String(value);
    else if (value !== undefined) encoded[name] = value;
  }
  return encoded;
}

function argument(call: HostCall, key: string): unknown {
  if (typeof call.body !== "string")
    throw new Error(`command ${call.cmd} expected a value for key ${key}`);
  return (JSON.parse(call.body) as Record<string, unknown>)[key];
}

function pathArgument(call: HostCall): string {
  const value = argument(call, "path");
  if (typeof value !== "string") throw new Error(`command ${call.cmd} missing required key path`);
  return value;
}

export async function installFakeHost(options: FakeHostOptions = {}): Promise<FakeHost> {
  const channel = options.channel ?? "scheme";
  const folder = await mkdtemp(path.join(tmpdir(), "quolla-host-"));
  const calls: HostCall[] = [];

  async function answer(call: HostCall): Promise<unknown> {
    switch (call.cmd) {
      case "plugin:path|join": {
        const paths = argument(call, "paths") as string[];
        return path.join(...paths);
      }
      case "plugin:dialog|open":
        return options.picked === undefined ? folder : options.picked;
      case "plugin:fs|exists":
        return existsSync(pathArgument(call));
      case "plugin:fs|read_dir": {
        const entries = await readdir(pathArgument(call), { withFileTypes: true });
        // Listed in descending name order, an order no caller would produce by sorting.
        entries.sort((a, b) => (a.name < b.name ? 1 : -1));
        return entries.map((entry) => ({
          name: entry.name,
          isDirectory: entry.isDirectory(),
          isFile: entry.isFile(),
          isSymlink: entry.isSymbolicLink(),
        }));
      }
      case "plugin:fs|read_text_file": {
        const content = await readFile(pathArgument(call));
        const bytes = new Uint8Array(content);
        return channel === "scheme" ? bytes.buffer : Array.from(bytes);
      }
      case "plugin:fs|write_text_file": {
        const target = call.headers.path;
        if (target === undefined) throw new Error("missing file path");
        const bytes =
          typeof call.body === "string"
            ? Uint8Array.from(JSON.parse(call.body) as number[])
            : call.body;
        await writeFile(decodeURIComponent(target), bytes);
        return null;
      }
      case "plugin:fs|remove":
        await unlink(pathArgument(call));
        return null;
      default:
        throw new Error(`Command ${call.cmd} not found`);
    }
  }

  window.__HOST_INTERNALS__ = {
    async invoke(cmd, payload = {}, invokeOptions) {
      const raw = channel === "scheme" && isBytes(payload);
      const call: HostCall = {
        cmd,
        body: raw ? bytesOf(payload) : toJson(payload),
        headers: encodeHeaders(channel, invokeOptions?.headers),
      };
      calls.push(call);
      const held = options.delay?.(call) ?? 0;
      if (held > 0) await new Promise((resolve) => setTimeout(resolve, held));
      const failure = options.fail?.[cmd];
      if (failure !== undefined) throw failure;
      try {
        const result = await answer(call);
        return result instanceof ArrayBuffer
          ? result
          : (JSON.parse(JSON.stringify(result)) as unknown);
      } catch (error) {
        // The host rejects with its error text, never with an Error object.
        throw error instanceof Error ? error.message : String(error);
      }
    },
  };

  return {
    folder,
    calls,
    file: (name) => path.join(folder, name),
    dispose: () => rm(folder, { recursive: true, force: true }),
  };
}
