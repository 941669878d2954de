// The shapes of tree files that the tree check is judged on: those that open (each draws and is
// saved back as it was read) and those it refuses, with the reason it gives. Each row is one node
// and one edge, whole but for the fields the row gives; `data` fields go into the node's data.
import { edgeBetween, shapeNode } from "./tree-records";

export type Row = [
  what: string,
  fields: {
    node?: Record<string, unknown>;
    data?: Record<string, unknown>;
    edge?: Record<string, unknown>;
  },
  reason: string | null,
];

/** The row's node and edge; `suffix` tells apart the records of several rows in one file. */
export function records({ node = {}, data = {}, edge = {} }: Row[1], suffix = "") {
  const id = `a${suffix}`;
  return {
    node: shapeNode(id, { label: "A", bgColor: "", textColor: "", ...data }, node),
    // From the node to itself, so that the edge is drawn.
    edge: edgeBetween(id, id, { id: `e${suffix}`, ...edge }),
  };
}

export function file(fields: Row[1]) {
  const { node, edge } = records(fields);
  return { id: "t", name: "plan", nodes: [node], edges: [edge] };
}

// An object of a file's making turns into text ("[object Object]") unless it has a "toString" of
// its own, which from JSON is never a function: turning this one into text throws.
const noText = { toString: "red" };

export const opens: Row[] = [
  // Each of these opened, drew and was saved back unchanged before the check judged fields.
  [
    "an edge style key in CSS's spelling",
    { edge: { style: { stroke: "var(--color-red-500)", "stroke-width": 3 } } },
    null,
  ],
  [
    "a node style key in CSS's spelling",
    { node: { style: { "background-color": "red", "--accent": "blue" } } },
    null,
  ],
  ["a null label", { data: { label: null } }, null],
  ["a null edge label", { edge: { label: null } }, null],
  ["a null bgColor", { data: { bgColor: null } }, null],
  ["a null width and height", { node: { width: null, height: null } }, null],
  ["a null measured size", { node: { measured: null } }, null],
  ["a null style", { node: { style: null }, edge: { style: null } }, null],
  ["a null type", { node: { type: null }, edge: { type: null } }, null],
  ["a null selected mark", { node: { selected: null }, edge: { selected: null } }, null],
  ['completed "true"', { data: { completed: "true" } }, null],
  ["completed 1", { data: { completed: 1 } }, null],
  ["a cornerStyle of 8", { data: { cornerStyle: 8 } }, null],
  ["a label true", { data: { label: true } }, null],
  ["a style value that is a list", { edge: { style: { strokeDasharray: [4, 2] } } }, null],
  // Other values that draw as they stand.
  [
    "a label that is a number or a list of text",
    { data: { label: ["A", 1] }, edge: { label: 7 } },
    null,
  ],
  [
    "colours and corners of other kinds",
    { data: { bgColor: { value: "red" }, textColor: 5, cornerStyle: [8] } },
    null,
  ],
  [
    "marks of other kinds",
    { node: { selected: 1, dragging: "no", resizing: {} }, edge: { animated: "yes" } },
    null,
  ],
  ["a node type in a list", { node: { type: ["shape"] } }, null],
  ["edge handles of other kinds", { edge: { sourceHandle: 1, targetHandle: null } }, null],
  ["a style value that is an object", { node: { style: { outline: {}, color: null } } }, null],
  ["an edge colour that is no text", { edge: { style: { stroke: { value: "red" } } } }, null],
  ["a measured size with a side missing", { node: { measured: { width: 90 } } }, null],
  ["sizes in CSS's spelling or of other kinds", { node: { width: "90px", height: {} } }, null],
  ["a measured size in text", { node: { measured: "90x40" } }, null],
  // The kit spreads both into its own: nothing of a number, letters of a text.
  ["a node style and attributes of a plain kind", { node: { style: 5, domAttributes: "x" } }, null],
  [
    "an extent of the parent, null or two corners",
    {
      node: {
        extent: [
          [0, 0],
          [500, 500],
        ],
      },
    },
    null,
  ],
  ["a null extent and null handles", { node: { extent: null, handles: null } }, null],
  [
    "attributes of any plain kind",
    { node: { domAttributes: { title: {}, tabIndex: 0 } }, edge: { domAttributes: null } },
    null,
  ],
  [
    "a label padding of one number",
    { edge: { label: "x", labelBgPadding: 5, labelStyle: null } },
    null,
  ],
];

export const refused: Row[] = [
  [
    "a label that is an object",
    { data: { label: { text: "A" } } },
    'node "a": its label is neither text nor a number',
  ],
  [
    "a label list holding an object",
    { data: { label: ["A", {}] } },
    'node "a": its label is neither text nor a number',
  ],
  [
    "a bgColor that cannot be text",
    { data: { bgColor: noText } },
    'node "a": its bgColor cannot be turned into text',
  ],
  [
    "a textColor list holding one",
    { data: { textColor: [noText] } },
    'node "a": its textColor cannot be turned into text',
  ],
  [
    "a cornerStyle that cannot be text",
    { data: { cornerStyle: noText } },
    'node "a": its cornerStyle cannot be turned into text',
  ],
  [
    "a node type that cannot be text",
    { node: { type: noText } },
    'node "a": its type cannot be turned into text',
  ],
  [
    "a width that cannot be a number",
    { node: { width: noText } },
    'node "a": its width cannot be turned into a number',
  ],
  [
    "a measured side that cannot be a number",
    { node: { measured: { width: 90, height: noText } } },
    'node "a": its measured width or height cannot be turned into a number',
  ],
  // The kit clamps the position to it; a move would then save a position that is no number.
  [
    "an extent of one corner",
    { node: { extent: [[0, 0]] } },
    'node "a": its extent is neither "parent" nor two corners in numbers',
  ],
  [
    "an extent with one good corner and one bad",
    {
      node: {
        extent: [
          [0, 0],
          [500, "500"],
        ],
      },
    },
    'node "a": its extent is neither "parent" nor two corners in numbers',
  ],
  [
    "handles that are no list",
    { node: { handles: { top: {} } } },
    'node "a": its handles are not a list of handles',
  ],
  [
    "handles holding null",
    { node: { handles: [null] } },
    'node "a": its handles are not a list of handles',
  ],
  [
    "a node style in text",
    { node: { style: "color: red" } },
    'node "a": its style property "0" cannot be set',
  ],
  [
    "a node style key that is an index",
    { node: { style: { 0: "red" } } },
    'node "a": its style property "0" cannot be set',
  ],
  [
    "a node style key that is read-only",
    { node: { style: { length: 1 } } },
    'node "a": its style property "length" cannot be set',
  ],
  [
    "an edge style key that is the declaration's rule",
    { edge: { style: { parentRule: "x" } } },
    'edge "e": its style property "parentRule" cannot be set',
  ],
  [
    "a node style value that cannot be text",
    { node: { style: { color: noText } } },
    'node "a": its style value of "color" cannot be turned into text',
  ],
  [
    "node attributes that set the style",
    { node: { domAttributes: { style: "x" } } },
    'node "a": its domAttributes set "style", which the canvas sets itself',
  ],
  [
    "node attributes that cannot be text",
    { node: { domAttributes: { title: noText } } },
    'node "a": its domAttributes value of "title" cannot be turned into text',
  ],
  [
    "an edge label that is an object",
    { edge: { label: {} } },
    'edge "e": its label is neither text nor a number',
  ],
  [
    "an edge handle that cannot be text",
    { edge: { sourceHandle: noText } },
    'edge "e": its sourceHandle cannot be turned into text',
  ],
  [
    "an edge style that is a list",
    { edge: { style: ["red"] } },
    'edge "e": its style property "0" cannot be set',
  ],
  [
    "an edge style value that cannot be text",
    { edge: { style: { strokeWidth: { toString: 2 } } } },
    'edge "e": its style value of "strokeWidth" cannot be turned into text',
  ],
  [
    "an edge label style in text",
    { edge: { label: "x", labelStyle: "x" } },
    'edge "e": its labelStyle is not a set of style properties',
  ],
  [
    "an edge label box style that is a number",
    { edge: { label: "x", labelBgStyle: 5 } },
    'edge "e": its labelBgStyle is not a set of style properties',
  ],
  // The label's styles and padding are used once the edge has a label, which the panel can give
  // any edge; the kit's default stands in for an absent padding only, not for null.
  [
    "a null label padding",
    { edge: { label: "x", labelBgPadding: null } },
    'edge "e": its labelBgPadding is not a pair of numbers',
  ],
  [
    "a label padding that cannot be numbers",
    { edge: { label: "x", labelBgPadding: [noText, 2] } },
    'edge "e": its labelBgPadding is not a pair of numbers',
  ],
  [
    "edge attributes that set the reference",
    { edge: { domAttributes: { ref: "x" } } },
    'edge "e": its domAttributes set "ref", which the canvas sets itself',
  ],
  [
    "node attributes that set the content",
    { node: { domAttributes: { dangerouslySetInnerHTML: { __html: "<b>A</b>" } } } },
    'node "a": its domAttributes set "dangerouslySetInnerHTML", which the canvas sets itself',
  ],
];
