// A stand-in for window.matchMedia in tests (jsdom has none). It answers the two
// queries the front end asks, the system's dark setting and a maximum width, from
// values a test sets, and fires "change" on the lists whose answer changed.

type Listener = (event: MediaQueryListEvent) => void;

export type FakeMedia = {
  setDark(dark: boolean): void;
  setWidth(width: number): void;
  listeners(query: string): number;
};

export function installFakeMedia(options: { dark?: boolean; width?: number } = {}): FakeMedia {
  let dark = options.dark ?? false;
  const lists: { query: string; listeners: Set<Listener>; last: boolean }[] = [];

  const evaluate = (query: string): boolean => {
    if (query === "(prefers-color-scheme: dark)") return dark;
    const maxWidth = /^\(max-width: (\d+)px\)$/.exec(query);
    if (maxWidth !== null) return window.innerWidth <= Number(maxWidth[1]);
    throw new Error(`unexpected media query ${query}`);
  };

  const setWidth = (width: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  };
  setWidth(options.width ?? 1024);

  const notify = () => {
    for (const list of lists) {
      const matches = evaluate(list.query);
      if (matches === list.last) continue;
      list.last = matches;
      const event = { matches, media: list.query } as MediaQueryListEvent;
      for (const listener of [...list.listeners]) listener(event);
    }
  };

  window.matchMedia = (query: string) => {
    const entry = { query, listeners: new Set<Listener>(), last: evaluate(query) };
    lists.push(entry);
    return {
      media: query,
      get matches() {
        return evaluate(query);
      },
      onchange: null,
      addEventListener: (_type: string, listener: Listener) => entry.listeners.add(listener),
      removeEventListener: (_type: string, listener: Listener) => entry.listeners.delete(listener),
      addListener: (listener: Listener) => entry.listeners.add(listener),
      removeListener: (listener: Listener) => entry.listeners.delete(listener),
      dispatchEvent: () => true,
    } as unknown as MediaQueryList;
  };

  return {
    setDark(value) {
      dark = value;
      notify();
    },
    setWidth(width) {
      setWidth(width);
      notify();
    },
    listeners(query) {
      return lists
        .filter((list) => list.query === query)
        .reduce((total, list) => total + list.listeners.size, 0);
    },
  };
}
