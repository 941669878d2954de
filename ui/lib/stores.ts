// The front end's shared state: two stores kept in local storage between runs (the chosen folder,
// the default look of new nodes with the minimap switch) and the canvas selection, kept in memory.
//
// A persisted store reads its item once, synchronously, when this module is first evaluated, so the
// first render already shows the stored values; after every action call it writes its whole
// envelope {"state":…,"version":0}, also when nothing changed.
import { create } from "zustand";
import { createJSONStorage, persist, type StateStorage } from "zustand/middleware";
import { cornerStyles } from "./constants";

export interface FolderPathStore {
  /** The folder that holds the tree files; null until the user chooses one. */
  path: string | null;
  /** Tree lists reload whenever this counter changes. */
  refreshKey: number;
  setPath: (path: string) => void;
  triggerRefresh: () => void;
}

export interface DefaultStorageStore {
  minimap: boolean;
  cornerStyle: string;
  nodeColor: string;
  nodeTextColor: string;
  setMinimap: (minimap: boolean) => void;
  setCornerStyle: (cornerStyle: string) => void;
  setNodeColor: (nodeColor: string) => void;
  setNodeTextColor: (nodeTextColor: string) => void;
}

export type SelectionType = "node" | "edge";

export interface SelectionStore {
  id: string | null;
  type: SelectionType | null;
  setId: (id: string | null) => void;
  setType: (type: SelectionType | null) => void;
}

/**
 * The page's local storage, or a throw when the page cannot reach it (the persist middleware then
 * keeps the store in memory and warns at every write). A storage that is there but refuses a write
 * (full, or blocked after the page started) gets the same warning instead of failing the action.
 */
function localStorageOrThrow(): StateStorage {
  const storage = window.localStorage;
  if (storage === null || storage === undefined) throw new Error("local storage is not available");
  return {
    getItem: (name) => storage.getItem(name),
    setItem: (name, value) => {
      try {
        storage.setItem(name, value);
      } catch {
        console.warn(`Unable to update item '${name}': local storage refused the write.`);
      }
    },
    removeItem: (name) => storage.removeItem(name),
  };
}

/**
 * Lays the stored fields over the initial state. Stored fields the store does not know are kept and
 * written back; a stored value never replaces an action, so a tampered item cannot break a setter.
 */
function mergeStored<State extends object>(stored: unknown, current: State): State {
  if (typeof stored !== "object" || stored === null) return current;
  const merged = { ...current } as Record<string, unknown>;
  for (const [key, value] of Object.entries(stored)) {
    if (typeof merged[key] !== "function") merged[key] = value;
  }
  return merged as State;
}

function persistOptions<State extends object>(name: string) {
  return {
    name,
    version: 0,
    storage: createJSONStorage<State>(localStorageOrThrow),
    merge: mergeStored<State>,
  };
}

export const useFolderPathStore = create<FolderPathStore>()(
  persist(
    (set) => ({
      path: null,
      refreshKey: 0,
      setPath: (path) => set({ path }),
      triggerRefresh: () => set((state) => ({ refreshKey: state.refreshKey + 1 })),
    }),
    persistOptions<FolderPathStore>("folder-path"),
  ),
);

/** The look of new nodes until the user chooses another on the settings page. */
export const initialNodeDefaults = {
  cornerStyle: cornerStyles.full,
  nodeColor: "var(--color-zinc-800)",
  nodeTextColor: "var(--color-zinc-50)",
} as const;

export const useDefaultStorageStore = create<DefaultStorageStore>()(
  persist(
    (set) => ({
      minimap: true,
      ...initialNodeDefaults,
      setMinimap: (minimap) => set({ minimap }),
      setCornerStyle: (cornerStyle) => set({ cornerStyle }),
      setNodeColor: (nodeColor) => set({ nodeColor }),
      setNodeTextColor: (nodeTextColor) => set({ nodeTextColor }),
    }),
    persistOptions<DefaultStorageStore>("default-storage"),
  ),
);

export const useSelectionStore = create<SelectionStore>()((set) => ({
  id: null,
  type: null,
  setId: (id) => set({ id }),
  setType: (type) => set({ type }),
}));
