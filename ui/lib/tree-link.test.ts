import { describe, expect, it } from "vitest";
import { routerPath, treeNameFromParameter, treePath } from "./tree-link";

describe("a tree link read back by the tree page", () => {
  it.each(["plan", "two words", "a#b", "50%", "%25", "a?b=c", "a/b", "ä ö", "100%%", "x%2Fy"])(
    "gives back %j exactly",
    (name) => {
      const routed = routerPath(treePath(name));
      expect(routed.startsWith("/tree/")).toBe(true);
      const parameter = routed.slice("/tree/".length);
      // The router matches one path segment, so the parameter never holds a separator.
      expect(parameter).not.toContain("/");
      expect(treeNameFromParameter(parameter)).toBe(name);
    },
  );

  it("leaves plain names readable in the address", () => {
    expect(routerPath(treePath("two words"))).toBe("/tree/two words");
  });
});
