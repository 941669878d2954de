import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";

// The colour theme: kept in local storage as a plain string, applied as the class
// "light" or "dark" on <html>, toggled with the D key, and followed across documents.

export type Theme = "light" | "dark" | "system";
type ResolvedTheme = "light" | "dark";

const THEMES: readonly string[] = ["light", "dark", "system"];
const DARK_QUERY = "(prefers-color-scheme: dark)";
const NO_TRANSITIONS =
  "*,*::before,*::after{-webkit-transition:none!important;transition:none!important}";
const EDITABLE = "input, textarea, select, [contenteditable='true']";

export function isTheme(value: unknown): value is Theme {
  return typeof value === "string" && THEMES.includes(value);
}

function systemTheme(): ResolvedTheme {
  return window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
}

function resolveTheme(theme: Theme): ResolvedTheme {
  return theme === "system" ? systemTheme() : theme;
}

function readStoredTheme(storageKey: string, fallback: Theme): Theme {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(storageKey);
  } catch {
    // Storage that cannot be read counts as nothing stored.
  }
  return isTheme(stored) ? stored : fallback;
}

function applyTheme(theme: Theme, disableTransitions: boolean): void {
  const resolved = resolveTheme(theme);
  let style: HTMLStyleElement | null = null;
  if (disableTransitions) {
    style = document.createElement("style");
    style.appendChild(document.createTextNode(NO_TRANSITIONS));
    document.head.appendChild(style);
  }

  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(resolved);

  if (style !== null) {
    const added = style;
    // Reading the computed style forces the new colours to be computed while
    // transitions are still off; the rule goes once two frames have been drawn.
    window.getComputedStyle(document.body);
    window.requestAnimationFrame(() => {
      window.requestAnimationFrame(() => added.remove());
    });
  }
}

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest(EDITABLE) !== null;
}

type ThemeContextValue = {
  theme: Theme;
  setTheme: (theme: Theme) => void;
};

const ThemeContext = createContext<ThemeContextValue | null>(null);

type ThemeProviderProps = {
  children?: ReactNode;
  storageKey?: string;
  defaultTheme?: Theme;
  disableTransitionOnChange?: boolean;
};

export function ThemeProvider({
  children,
  storageKey = "vite-ui-theme",
  defaultTheme = "system",
  disableTransitionOnChange = true,
}: ThemeProviderProps) {
  const [theme, setThemeState] = useState<Theme>(() => readStoredTheme(storageKey, defaultTheme));

  const setTheme = useCallback(
    (next: Theme) => {
      window.localStorage.setItem(storageKey, next);
      setThemeState(next);
    },
    [storageKey],
  );

  useEffect(() => {
    applyTheme(theme, disableTransitionOnChange);
    if (theme !== "system") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => applyTheme("system", disableTransitionOnChange);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [theme, disableTransitionOnChange]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat || event.metaKey || event.ctrlKey || event.altKey) return;
      if (isEditableTarget(event.target)) return;
      if (typeof event.key !== "string" || event.key.toLowerCase() !== "d") return;
      const current = resolveTheme(theme);
      setTheme(current === "dark" ? "light" : "dark");
    };
    // Heard on the way down: an open menu or select list handles typed letters itself (it moves
    // to the item they start) and stops them from going further, and D must still toggle there.
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, [theme, setTheme]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.storageArea !== window.localStorage || event.key !== storageKey) return;
      setThemeState(isTheme(event.newValue) ? event.newValue : defaultTheme);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [storageKey, defaultTheme]);

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (context === null) throw new Error("useTheme must be used within a ThemeProvider");
  return context;
}
