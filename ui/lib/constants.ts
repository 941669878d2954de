// The looks that the settings page and the properties panel offer for nodes and edges. The values
// are what the stores and the tree files hold; the names and labels are what the screens show.

/** Corner-style name to the CSS border-radius value stored in a node's `cornerStyle`. */
export const cornerStyles = {
  full: "calc(infinity * 1px)",
  medium: "var(--radius)",
  none: "0px",
} as const;

export type CornerStyleName = keyof typeof cornerStyles;

/** The canvas kit's built-in edge types, each name mapped to itself; "default" is the curved edge. */
export const edgeTypes = {
  default: "default",
  straight: "straight",
  step: "step",
  smoothstep: "smoothstep",
} as const;

export type EdgeTypeName = keyof typeof edgeTypes;

export interface PaletteColor {
  readonly label: string;
  readonly value: string;
}

/** The colours offered for nodes, labels and edges; each value names a colour variable of the style sheet. */
export const colorPalette: readonly PaletteColor[] = [
  { label: "black", value: "var(--color-zinc-800)" },
  { label: "red", value: "var(--color-red-500)" },
  { label: "orange", value: "var(--color-orange-500)" },
  { label: "amber", value: "var(--color-amber-500)" },
  { label: "yellow", value: "var(--color-yellow-500)" },
  { label: "lime", value: "var(--color-lime-500)" },
  { label: "green", value: "var(--color-green-500)" },
  { label: "emerald", value: "var(--color-emerald-500)" },
  { label: "teal", value: "var(--color-teal-500)" },
  { label: "cyan", value: "var(--color-cyan-500)" },
  { label: "sky", value: "var(--color-sky-500)" },
  { label: "blue", value: "var(--color-blue-500)" },
  { label: "indigo", value: "var(--color-indigo-500)" },
  { label: "violet", value: "var(--color-violet-500)" },
  { label: "purple", value: "var(--color-purple-500)" },
  { label: "fuchsia", value: "var(--color-fuchsia-500)" },
  { label: "pink", value: "var(--color-pink-500)" },
  { label: "rose", value: "var(--color-rose-500)" },
  { label: "white", value: "var(--color-zinc-50)" },
];
