import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import * as host from "./host";
import { installFakeHost, type Channel, type FakeHost } from "./test/fake-host";

let fake: FakeHost;
afterEach(() => fake.dispose());

// Copied into this realm's Uint8Array: jsdom's TextEncoder answers one of another realm.
const utf8 = (text: string) => Uint8Array.from(new TextEncoder().encode(text));

describe("records sent to the host", () => {
  it.each([
    {
      operation: "join",
      run: (folder: string) => host.join(folder, "plan.json"),
      record: (folder: string) => ({
        cmd: "plugin:path|join",
        body: JSON.stringify({ paths: [folder, "plan.json"] }),
      }),
      answer: (folder: string) => `${folder}/plan.json`,
    },
    {
      operation: "open",
      run: () => host.open(),
      record: () => ({
        cmd: "plugin:dialog|open",
        body: '{"options":{"multiple":false,"directory":true}}',
      }),
      answer: (folder: string) => folder,
    },
    {
      operation: "exists",
      run: (folder: string) => host.exists(folder),
      record: (folder: string) => ({
        cmd: "plugin:fs|exists",
        body: JSON.stringify({ path: folder }),
      }),
      answer: () => true,
    },
    {
      operation: "read_dir",
      run: (folder: string) => host.readDir(folder),
      record: (folder: string) => ({
        cmd: "plugin:fs|read_dir",
        body: JSON.stringify({ path: folder }),
      }),
      answer: () => [],
    },
    {
      operation: "remove",
      run: (folder: string) => {
        writeFileSync(`${folder}/gone.json`, "{}");
        return host.remove(`${folder}/gone.json`);
      },
      record: (folder: string) => ({
        cmd: "plugin:fs|remove",
        body: JSON.stringify({ path: `${folder}/gone.json` }),
      }),
      answer: () => undefined,
    },
  ])("$operation", async ({ run, record, answer }) => {
    fake = await installFakeHost();
    await expect(run(fake.folder)).resolves.toEqual(answer(fake.folder));
    expect(fake.calls).toEqual([{ ...record(fake.folder), headers: {} }]);
  });

  it("write_text_file sends the raw UTF-8 bytes, the encoded path and the options text", async () => {
    fake = await installFakeHost();
    const name = "ä b%#!~*'()-_.json";
    await host.writeTextFile(fake.file(name), '{"a":"ü"}');
    const encodedFolder = fake.folder.replaceAll("/", "%2F");
    expect(fake.calls).toEqual([
      {
        cmd: "plugin:fs|write_text_file",
        body: utf8('{"a":"ü"}'),
        headers: { path: `${encodedFolder}%2F%C3%A4%20b%25%23!~*'()-_.json`, options: "undefined" },
      },
    ]);
    expect(readFileSync(fake.file(name), "utf8")).toBe('{"a":"ü"}');
  });

  it("write_text_file over the fallback carries no options header and replaces the whole file", async () => {
    fake = await installFakeHost({ channel: "fallback" });
    writeFileSync(fake.file("t.json"), "a much longer earlier content");
    await host.writeTextFile(fake.file("t.json"), "short");
    expect(Object.keys(fake.calls[0]!.headers)).toEqual(["path"]);
    expect(readFileSync(fake.file("t.json"), "utf8")).toBe("short");
  });
});

describe("answers", () => {
  it("a cancelled picker answers null", async () => {
    fake = await installFakeHost({ picked: null });
    await expect(host.open()).resolves.toBeNull();
  });

  it("exists answers false for a file in a missing folder", async () => {
    fake = await installFakeHost();
    await expect(host.exists(fake.file("missing/plan.json"))).resolves.toBe(false);
  });

  it("a host error rejects with the host's text", async () => {
    fake = await installFakeHost();
    await expect(host.readTextFile(fake.file("missing.json"))).rejects.toMatch(/ENOENT/);
  });
});

describe("read_text_file decoding", () => {
  const cases = [
    { bytes: [0xef, 0xbb, 0xbf, 0x61], text: "a", why: "leading byte-order mark dropped" },
    { bytes: [0x61, 0xef, 0xbb, 0xbf, 0x62], text: "a\ufeffb", why: "inner byte-order mark kept" },
    { bytes: [0x61, 0xff, 0x62, 0xc3], text: "a\ufffdb\ufffd", why: "bad bytes become U+FFFD" },
    { bytes: [0xc3, 0xa4, 0xe2, 0x82, 0xac], text: "ä€", why: "multi-byte characters" },
  ];
  const channels: Channel[] = ["scheme", "fallback"];
  it.each(channels.flatMap((channel) => cases.map((c) => ({ channel, ...c }))))(
    "$channel: $why",
    async ({ channel, bytes, text }) => {
      fake = await installFakeHost({ channel });
      writeFileSync(fake.file("t.json"), Uint8Array.from(bytes));
      await expect(host.readTextFile(fake.file("t.json"))).resolves.toBe(text);
      expect(existsSync(fake.file("t.json"))).toBe(true);
    },
  );
});
