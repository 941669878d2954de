import { describe, expect, it } from "vitest";

import { cn } from "@/lib/utils";

describe("cn", () => {
  it.each<[string, Parameters<typeof cn>, string]>([
    ["later size wins", ["h-8 px-2", "h-7"], "px-2 h-7"],
    ["later colour wins", ["bg-primary text-sm", "bg-background"], "text-sm bg-background"],
    ["later padding side wins over shorthand", ["p-2", "pr-8"], "p-2 pr-8"],
    ["shorthand after side replaces it", ["pr-8", "p-2"], "p-2"],
    [
      "different variants do not conflict",
      ["data-[side=left]:w-3/4", "w-(--sidebar-width)"],
      "data-[side=left]:w-3/4 w-(--sidebar-width)",
    ],
    [
      "same variant conflicts",
      ["hover:bg-muted", "hover:bg-sidebar-accent"],
      "hover:bg-sidebar-accent",
    ],
    [
      "objects, arrays and falsy values",
      ["a", ["b", ["c"]], { d: true, e: false }, null, undefined, false, 0, ""],
      "a b c d",
    ],
  ])("%s", (_name, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });
});
