// Checks the built style sheet in dist/ (make test builds it first). Tree files refer to
// the palette variables by name and the asset table serves exactly these files, so the
// built output itself is what must hold them. A missing build fails here.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist");

let css = "";
let files: string[] = [];

function listFiles(folder: string, prefix = ""): string[] {
  return readdirSync(path.join(folder, prefix), { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? listFiles(folder, path.posix.join(prefix, entry.name))
      : [path.posix.join(prefix, entry.name)],
  );
}

beforeAll(() => {
  files = listFiles(dist).sort();
  const sheets = files.filter((file) => file.endsWith(".css"));
  expect(sheets).toHaveLength(1);
  css = readFileSync(path.join(dist, sheets[0]!), "utf8");
});

// The declarations of the first top-level rule with exactly this selector.
function declarations(selector: string): Map<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const match = new RegExp(`(?:^|[}{;])${escaped}\\{([^{}]*)\\}`).exec(css);
  if (match === null) throw new Error(`no rule for ${selector}`);
  const result = new Map<string, string>();
  for (const declaration of match[1]!.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon > 0) result.set(declaration.slice(0, colon), declaration.slice(colon + 1));
  }
  return result;
}

interface Rule {
  selectors: string[];
  body: string;
  at: number;
}

// The plain rules of a piece of the sheet (at-rule blocks are looked into by their callers).
function rulesIn(text: string, offset = 0): Rule[] {
  return [...text.matchAll(/(?<=^|[{};])([^{};@]+)\{([^{}]*)\}/g)].map((match) => ({
    selectors: match[1]!.split(","),
    body: match[2]!,
    at: offset + match.index,
  }));
}

// Where the first rule that gives `selector` exactly these declarations stands; -1 for none.
function ruleIndex(selector: string, body: string): number {
  const rule = rulesIn(css).find(
    (candidate) => candidate.selectors.includes(selector) && candidate.body === body,
  );
  return rule === undefined ? -1 : rule.at;
}

const TOKENS: [string, string, string | null][] = [
  ["--background", "oklch(100% 0 0)", "oklch(14.1% .005 285.823)"],
  ["--foreground", "oklch(14.1% .005 285.823)", "oklch(98.5% 0 0)"],
  ["--card", "oklch(100% 0 0)", "oklch(21% .006 285.885)"],
  ["--card-foreground", "oklch(14.1% .005 285.823)", "oklch(98.5% 0 0)"],
  ["--popover", "oklch(100% 0 0)", "oklch(21% .006 285.885)"],
  ["--popover-foreground", "oklch(14.1% .005 285.823)", "oklch(98.5% 0 0)"],
  ["--primary", "oklch(60% .13 163)", "oklch(77% .15 163)"],
  ["--primary-foreground", "oklch(97.7% .013 236.62)", "oklch(26% .05 173)"],
  ["--secondary", "oklch(96.7% .001 286.375)", "oklch(27.4% .006 286.033)"],
  ["--secondary-foreground", "oklch(21% .006 285.885)", "oklch(98.5% 0 0)"],
  ["--muted", "oklch(96.7% .001 286.375)", "oklch(27.4% .006 286.033)"],
  ["--muted-foreground", "oklch(55.2% .016 285.938)", "oklch(70.5% .015 286.067)"],
  ["--accent", "oklch(96.7% .001 286.375)", "oklch(27.4% .006 286.033)"],
  ["--accent-foreground", "oklch(21% .006 285.885)", "oklch(98.5% 0 0)"],
  ["--destructive", "oklch(57.7% .245 27.325)", "oklch(70.4% .191 22.216)"],
  ["--border", "oklch(92% .004 286.32)", "oklch(100% 0 0/.1)"],
  ["--input", "oklch(92% .004 286.32)", "oklch(100% 0 0/.15)"],
  ["--ring", "oklch(70.5% .015 286.067)", "oklch(55.2% .016 285.938)"],
  ["--chart-1", "oklch(85% .13 165)", "oklch(85% .13 165)"],
  ["--chart-2", "oklch(77% .15 163)", "oklch(77% .15 163)"],
  ["--chart-3", "oklch(70% .15 162)", "oklch(70% .15 162)"],
  ["--chart-4", "oklch(60% .13 163)", "oklch(60% .13 163)"],
  ["--chart-5", "oklch(51% .1 166)", "oklch(51% .1 166)"],
  ["--radius", ".625rem", null],
  ["--sidebar", "oklch(98.5% 0 0)", "oklch(21% .006 285.885)"],
  ["--sidebar-foreground", "oklch(14.1% .005 285.823)", "oklch(98.5% 0 0)"],
  ["--sidebar-primary", "oklch(60% .13 163)", "oklch(77% .15 163)"],
  ["--sidebar-primary-foreground", "oklch(97.7% .013 236.62)", "oklch(26% .05 173)"],
  ["--sidebar-accent", "oklch(96.7% .001 286.375)", "oklch(27.4% .006 286.033)"],
  ["--sidebar-accent-foreground", "oklch(21% .006 285.885)", "oklch(98.5% 0 0)"],
  ["--sidebar-border", "oklch(92% .004 286.32)", "oklch(100% 0 0/.1)"],
  ["--sidebar-ring", "oklch(70.5% .015 286.067)", "oklch(55.2% .016 285.938)"],
];

const PALETTE: [string, string][] = [
  ["--color-red-500", "oklch(63.7% .237 25.331)"],
  ["--color-orange-500", "oklch(70.5% .213 47.604)"],
  ["--color-amber-500", "oklch(76.9% .188 70.08)"],
  ["--color-yellow-500", "oklch(79.5% .184 86.047)"],
  ["--color-lime-500", "oklch(76.8% .233 130.85)"],
  ["--color-green-500", "oklch(72.3% .219 149.579)"],
  ["--color-emerald-500", "oklch(69.6% .17 162.48)"],
  ["--color-teal-500", "oklch(70.4% .14 182.503)"],
  ["--color-cyan-500", "oklch(71.5% .143 215.221)"],
  ["--color-sky-500", "oklch(68.5% .169 237.323)"],
  ["--color-blue-500", "oklch(62.3% .214 259.815)"],
  ["--color-indigo-500", "oklch(58.5% .233 277.117)"],
  ["--color-violet-500", "oklch(60.6% .25 292.717)"],
  ["--color-purple-500", "oklch(62.7% .265 303.9)"],
  ["--color-fuchsia-500", "oklch(66.7% .295 322.15)"],
  ["--color-pink-500", "oklch(65.6% .241 354.308)"],
  ["--color-rose-500", "oklch(64.5% .246 16.439)"],
  ["--color-zinc-50", "oklch(98.5% 0 0)"],
  ["--color-zinc-800", "oklch(27.4% .006 286.033)"],
  ["--color-black", "#000"],
];

const FACES: [string, string][] = [
  [
    "nunito-sans-cyrillic-ext-wght-normal-7w74d1lj.woff2",
    "U+460-52F,U+1C80-1C8A,U+20B4,U+2DE0-2DFF,U+A640-A69F,U+FE2E-FE2F",
  ],
  ["nunito-sans-cyrillic-wght-normal-B9hoeQUC.woff2", "U+301,U+400-45F,U+490-491,U+4B0-4B1,U+2116"],
  [
    "nunito-sans-vietnamese-wght-normal-BhFYcaJr.woff2",
    "U+102-103,U+110-111,U+128-129,U+168-169,U+1A0-1A1,U+1AF-1B0,U+300-301,U+303-304,U+308-309,U+323,U+329,U+1EA0-1EF9,U+20AB",
  ],
  [
    "nunito-sans-latin-ext-wght-normal-DMEAsnHD.woff2",
    "U+100-2BA,U+2BD-2C5,U+2C7-2CC,U+2CE-2D7,U+2DD-2FF,U+304,U+308,U+329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF",
  ],
  [
    "nunito-sans-latin-wght-normal-BWQ3gi2K.woff2",
    "U+??,U+131,U+152-153,U+2BB-2BC,U+2C6,U+2DA,U+2DC,U+304,U+308,U+329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD",
  ],
];

describe("built front end", () => {
  it("holds exactly the eleven served files", () => {
    const hashed = files.map((file) => file.replace(/-[\w-]{8}\.(js|css)$/, "-#.$1")).sort();
    expect(hashed).toEqual(
      [
        "Quolla.png",
        "Quolla.svg",
        "assets/index-#.css",
        "assets/index-#.js",
        ...FACES.map(([file]) => `assets/${file}`),
        "index.html",
        "notfound.svg",
      ].sort(),
    );
  });
});

describe("design tokens", () => {
  it("defines the 32 light tokens on the root and the 31 dark overrides", () => {
    const light = declarations(":root");
    const dark = declarations(".dark");
    expect([...light.keys()]).toEqual(TOKENS.map(([name]) => name));
    expect([...dark.keys()]).toEqual(TOKENS.filter(([, , d]) => d !== null).map(([name]) => name));
    for (const [name, lightValue, darkValue] of TOKENS) {
      expect(light.get(name), name).toBe(lightValue);
      expect(dark.get(name), name).toBe(darkValue ?? undefined);
    }
  });

  it("defines every palette variable on the root, and no theme class touches them", () => {
    const theme = declarations(":root,:host");
    for (const [name, value] of PALETTE) expect(theme.get(name), name).toBe(value);
    for (const [name] of PALETTE) expect(declarations(".dark").has(name)).toBe(false);
  });

  it.each([
    [".bg-primary", "background-color", "var(--primary)"],
    [".text-muted-foreground", "color", "var(--muted-foreground)"],
    [".bg-sidebar", "background-color", "var(--sidebar)"],
    [".rounded-md", "border-radius", "calc(var(--radius) * .8)"],
    [".rounded-lg", "border-radius", "var(--radius)"],
    [".rounded-xl", "border-radius", "calc(var(--radius) * 1.4)"],
  ])("%s refers to the token itself", (selector, property, value) => {
    expect(declarations(selector).get(property)).toBe(value);
  });

  it("keeps the radius the kit reads as a theme variable", () => {
    expect(declarations(":root,:host").get("--radius-md")).toBe("calc(var(--radius) * .8)");
  });
});

describe("fonts", () => {
  it("declares the five weight-variable faces in order", () => {
    const faces = [...css.matchAll(/@font-face\{([^}]*)\}/g)].map((match) => match[1]);
    expect(faces).toEqual(
      FACES.map(
        ([file, range]) =>
          `font-family:Nunito Sans Variable;font-style:normal;font-display:swap;font-weight:200 1000;src:url(/assets/${file})format("woff2-variations");unicode-range:${range}`,
      ),
    );
  });

  it("sets the family on html", () => {
    expect(css).toMatch(/html\{font-family:Nunito Sans Variable,sans-serif\}/);
  });
});

describe("rules beyond the utilities", () => {
  // Each state variant matches the bare attribute the primitives set and the data-state
  // form, both inside :where() so the variant adds no specificity.
  it.each([
    ["open", "animate-in", "[data-state=open]"],
    ["closed", "animate-out", "[data-state=closed]"],
    ["checked", "bg-primary", "[data-state=checked]"],
    ["unchecked", "bg-input", "[data-state=unchecked]"],
    ["active", "bg-sidebar-accent", "[data-state=active]"],
    ["disabled", "opacity-50", "[data-disabled=true]"],
  ])("data-%s variant", (state, utility, stateForm) => {
    const selector = `.data-${state}\\:${utility}`;
    expect(css).toContain(
      `${selector}:where(${stateForm}),${selector}:where([data-${state}]:not([data-${state}=false])){`,
    );
  });

  it.each([
    ["horizontal", "h-px"],
    ["vertical", "w-px"],
  ])("data-%s variant", (orientation, utility) => {
    expect(css).toContain(
      `.data-${orientation}\\:${utility}:where([data-orientation=${orientation}]){`,
    );
  });

  it.each([
    ["dark variant", ".dark\\:bg-input\\/30:is(.dark *)"],
    ["no-scrollbar", ".no-scrollbar{-ms-overflow-style:none;scrollbar-width:none}"],
    ["body colours", "body{background-color:var(--background);color:var(--foreground)}"],
    [
      "opacity modifier, plain",
      ".\\[a\\]\\:hover\\:bg-primary\\/80:is(a):hover{background-color:var(--primary)}",
    ],
    [
      "opacity modifier, mixed",
      ".\\[a\\]\\:hover\\:bg-primary\\/80:is(a):hover{background-color:color-mix(in oklab, var(--primary) 80%, transparent)}",
    ],
  ])("%s", (_name, text) => {
    expect(css).toContain(text);
  });

  // The reset gives every element and pseudo-element a border in the text colour; the base rule,
  // later in the same layer, gives each of them the theme's border and ring colours instead.
  it.each(["*", ":before", ":after", "::backdrop", "::file-selector-button"])(
    "%s takes the border colour and the ring at half strength, after the reset",
    (selector) => {
      const reset = ruleIndex(selector, "box-sizing:border-box;border:0 solid;margin:0;padding:0");
      const colours = ruleIndex(selector, "border-color:var(--border);outline-color:var(--ring)");
      expect(reset, "the reset").toBeGreaterThanOrEqual(0);
      expect(colours, "the border and ring colours").toBeGreaterThan(reset);
      const mixed = [
        ...css.matchAll(
          /@supports \(color:color-mix\(in lab, red, red\)\)\{((?:[^{}]+\{[^{}]*\})+)\}/g,
        ),
      ]
        .flatMap((block) => rulesIn(block[1]!))
        .filter((rule) => rule.selectors.includes(selector))
        .map((rule) => rule.body);
      expect(mixed).toContain("outline-color:color-mix(in oklab, var(--ring) 50%, transparent)");
    },
  );

  // The build writes variant selectors that Tailwind CSS wraps in :is() without it, so the
  // browser files them under their last compound instead of trying them on every element.
  it.each([
    [
      "a descendant variant",
      ".not-data-\\[variant\\=destructive\\]\\:focus\\:\\*\\*\\:text-accent-foreground:not([data-variant=destructive]):focus *{",
    ],
    [
      "a state variant before hover",
      ".data-open\\:hover\\:bg-sidebar-accent:where([data-state=open]):hover,.data-open\\:hover\\:bg-sidebar-accent:where([data-open]:not([data-open=false])):hover{",
    ],
    ["a child variant", ".\\*\\:w-full>*{"],
  ])("writes %s without :is()", (_name, text) => {
    expect(css).toContain(text);
  });

  it("gives edge labels a readable box and text in the theme's colours", () => {
    expect(css).toContain(".react-flow__edge-textbg{fill:var(--background)}");
    expect(css).toContain(".react-flow__edge-text{fill:var(--foreground)}");
  });

  it("holds the keyframes", () => {
    const names = [...css.matchAll(/@keyframes ([\w-]+)\{/g)].map((match) => match[1]);
    expect(names).toEqual(expect.arrayContaining(["spin", "pulse", "enter", "exit"]));
    expect(css).toMatch(/@keyframes enter\{0%\{opacity:var\(--tw-enter-opacity,1\)/);
    expect(css).toMatch(/@keyframes exit\{to\{opacity:var\(--tw-exit-opacity,1\)/);
  });

  it("includes the canvas kit's base rules unlayered, after the tokens and the keyframes", () => {
    const base = readFileSync(
      path.resolve(dist, "../node_modules/@xyflow/react/dist/base.css"),
      "utf8",
    );
    const selectors = [...base.matchAll(/^(\.react-flow[\w-]*)\s*\{/gm)].map((match) => match[1]);
    expect(selectors.length).toBeGreaterThan(5);
    for (const selector of selectors) expect(css).toContain(`${selector}{`);
    const canvas = css.indexOf(".react-flow{");
    expect(canvas).toBeGreaterThan(css.indexOf(".dark{"));
    expect(canvas).toBeGreaterThan(css.indexOf("@keyframes exit{"));
    expect(css.lastIndexOf("@layer", canvas)).toBeLessThan(css.indexOf(":root{"));
  });
});
