// A build step over the finished style sheet: a selector that begins with :is(...) or :where(...)
// is written so that its last compound is plain, wherever that matches exactly the same elements
// with exactly the same specificity.
//
// Tailwind CSS wraps the selectors of many variants in :is() or :where(), for example "*:", "**:",
// "space-y-*" and our data-* variants once a second variant such as hover: follows. Chromium files
// each rule under the last compound of its selector (a class, an id, a tag) and tries it only on
// elements that carry it, and its ancestor filter rejects most other tries at once. A selector
// that is one :is() or :where() is tried on every element of the page, and the filter does not
// look into it. With a tree of 1,000 nodes (some 12,000 elements) such rules, which match nothing
// on the canvas, took about a third of all selector matching when the tree opened.
//
// The rewrites, all exact:
// - :is(S) followed by R, for one selector S, is S followed by R. The specificity of :is(S) is
//   that of S.
// - :is(S1, S2, ...) followed by R, when every Si has the same specificity, is the selector list
//   S1 R, S2 R, .... The specificity of :is() is the largest of its arguments, here each one's.
// - :where(C1 > C2 ...) followed by R, for one selector, is :where(C1) > :where(C2) ... R: every
//   part still weighs nothing.
// Anything else stays as it is.
import type { Selector, SelectorComponent } from "lightningcss";

type Specificity = [number, number, number];

const ZERO: Specificity = [0, 0, 0];

function add(a: Specificity, b: Specificity): Specificity {
  return [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
}

function compare(a: Specificity, b: Specificity): number {
  return a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
}

function largest(selectors: Selector[]): Specificity | null {
  let best: Specificity = ZERO;
  for (const selector of selectors) {
    const value = specificity(selector);
    if (value === null) return null;
    if (compare(value, best) > 0) best = value;
  }
  return best;
}

// The specificity of a selector, or null for a part it does not know how to weigh (then nothing
// that depends on it is rewritten).
function specificity(selector: Selector): Specificity | null {
  let total: Specificity = ZERO;
  for (const component of selector) {
    let part: Specificity | null;
    switch (component.type) {
      case "combinator":
      case "universal":
      case "namespace":
        part = ZERO;
        break;
      case "id":
        part = [1, 0, 0];
        break;
      case "class":
      case "attribute":
        part = [0, 1, 0];
        break;
      case "type":
      case "pseudo-element":
        part = [0, 0, 1];
        break;
      case "pseudo-class":
        part = pseudoClassSpecificity(component);
        break;
      default:
        part = null;
    }
    if (part === null) return null;
    total = add(total, part);
  }
  return total;
}

function pseudoClassSpecificity(
  component: Extract<SelectorComponent, { type: "pseudo-class" }>,
): Specificity | null {
  if (component.kind === "where") return ZERO;
  if (component.kind === "is" || component.kind === "not")
    return largest(component.selectors as Selector[]);
  // Lightning CSS writes the anchor of a relative selector as a leading :scope, which weighs
  // nothing there.
  if (component.kind === "has")
    return largest(
      (component.selectors as Selector[]).map((relative) =>
        relative[0]?.type === "pseudo-class" && relative[0].kind === "scope"
          ? relative.slice(1)
          : relative,
      ),
    );
  // Any other pseudo-class that takes selectors (:nth-child(... of S), :host(S), :-webkit-any(),
  // one Lightning CSS does not know) has rules of its own.
  if ("selectors" in component || ("of" in component && component.of != null)) return null;
  if (component.kind === "custom-function") return null;
  return [0, 1, 0];
}

function flattenLeadingIs(selector: Selector): Selector[] | null {
  const [head, ...rest] = selector;
  if (head === undefined || head.type !== "pseudo-class" || head.kind !== "is") return null;
  const inner = head.selectors as Selector[];
  if (inner.length === 0) return null;
  if (inner.length > 1) {
    const first = specificity(inner[0]!);
    if (first === null) return null;
    for (const other of inner.slice(1)) {
      const value = specificity(other);
      if (value === null || compare(value, first) !== 0) return null;
    }
  }
  const result: Selector[] = [];
  for (const one of inner) {
    // S's last compound takes R's first one, or R goes on after a combinator. The argument may
    // itself begin with :is().
    const whole = [...one, ...rest];
    result.push(...(flattenLeadingIs(whole) ?? [whole]));
  }
  return result;
}

// :where(C1 > C2 ...) followed by R, for one selector of compounds C1, C2 ..., is
// :where(C1) > :where(C2) ... R: each part still weighs nothing.
function splitLeadingWhere(selector: Selector): Selector | null {
  const [head, ...rest] = selector;
  if (head === undefined || head.type !== "pseudo-class" || head.kind !== "where") return null;
  const inner = head.selectors as Selector[];
  if (inner.length !== 1 || !inner[0]!.some((part) => part.type === "combinator")) return null;
  const result: Selector = [];
  let compound: Selector = [];
  const close = () => {
    result.push({ type: "pseudo-class", kind: "where", selectors: [compound] });
    compound = [];
  };
  for (const part of inner[0]!) {
    if (part.type !== "combinator") compound.push(part);
    else {
      if (compound.length === 0 || part.value === "pseudo-element") return null;
      close();
      result.push(part);
    }
  }
  if (compound.length === 0) return null;
  close();
  return [...result, ...rest];
}

// The visitor for Lightning CSS, which the build runs over the finished, minified sheet.
export const selectorVisitor = {
  Selector(selector: Selector): Selector | Selector[] | void {
    const flattened = flattenLeadingIs(selector) ?? [selector];
    const result = flattened.map((one) => splitLeadingWhere(one) ?? one);
    return result.length === 1 && result[0] === selector ? undefined : result;
  },
};
