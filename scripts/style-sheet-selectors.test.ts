// The selector rewrite over real style sheets: each case is a rule before and after the rewrite,
// through Lightning CSS as the build runs it.
import { transform } from "lightningcss";
import { describe, expect, it } from "vitest";
import { selectorVisitor } from "./style-sheet-selectors";

function rewritten(css: string): string {
  return transform({
    filename: "case.css",
    code: Buffer.from(css),
    minify: true,
    visitor: selectorVisitor,
  }).code.toString();
}

describe("leading :is() and :where() selectors", () => {
  it.each([
    ["one selector, descendant", ":is(.a:focus *){x:y}", ".a:focus *{x:y}"],
    ["one selector, then compounds", ":is(.a>*):is(svg)[data-b]{x:y}", ".a>:is(svg)[data-b]{x:y}"],
    ["one selector, then a combinator", ":is(.a .b)>.c{x:y}", ".a .b>.c{x:y}"],
    [
      "arguments of one weight, then :hover",
      ":is(.a:where([s=open]),.a:where([open])):hover{x:y}",
      ".a:where([s=open]):hover,.a:where([open]):hover{x:y}",
    ],
    [
      "relative :has() anchors weigh nothing",
      ":is(.a:has(>[f])>[r=c],.a:has(>[f]) [r=d]){x:y}",
      ".a:has(>[f])>[r=c],.a:has(>[f]) [r=d]{x:y}",
    ],
    ["nested :is()", ":is(:is(.a,.b)~.c){x:y}", ".a~.c,.b~.c{x:y}"],
    [
      ":where() of a complex selector",
      ":where(.s>:not(:last-child)){x:y}",
      ":where(.s)>:where(:not(:last-child)){x:y}",
    ],
    [
      "inside an at-rule",
      "@media (hover:hover){:is(.a *){x:y}}",
      "@media (hover:hover){.a *{x:y}}",
    ],
  ])("%s", (_name, before, after) => {
    expect(rewritten(before)).toBe(after);
  });

  // Each of these would change which rule wins or what matches, so it is left alone.
  it.each([
    ["arguments of different weights", ":is(.a,#b) .c{x:y}"],
    ["different weights once :has() anchors are set aside", ":is(.a:has(>.b),.c.d.e){x:y}"],
    [":is() that is not leading", ".a:is(.dark *){x:y}"],
    ["an argument with :nth-child(of)", ":is(:nth-child(2 of .a),.b){x:y}"],
    [":where() of one compound", ":where(select:is([multiple],[size])) optgroup{x:y}"],
  ])("keeps %s", (_name, css) => {
    expect(rewritten(css)).toBe(css);
  });
});
