import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Each test evaluates the stores module afresh, as a new run of the page does, so that the read of
// local storage at creation is what is under test.
async function freshStores() {
  vi.resetModules();
  return import("./stores");
}

const defaults = {
  minimap: true,
  cornerStyle: "calc(infinity * 1px)",
  nodeColor: "var(--color-zinc-800)",
  nodeTextColor: "var(--color-zinc-50)",
};
const envelope = (state: object) => JSON.stringify({ state, version: 0 });

let consoleError: ReturnType<typeof vi.spyOn>;
let consoleWarn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  consoleWarn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("writing", () => {
  it("a first start writes nothing and starts from the initial values", async () => {
    const { useFolderPathStore, useDefaultStorageStore, useSelectionStore } = await freshStores();
    expect(localStorage.length).toBe(0);
    expect(useFolderPathStore.getState()).toMatchObject({ path: null, refreshKey: 0 });
    expect(useDefaultStorageStore.getState()).toMatchObject(defaults);
    expect(useSelectionStore.getState()).toMatchObject({ id: null, type: null });
  });

  it("the initial look of new nodes is one the screens offer", async () => {
    const { colorPalette, cornerStyles } = await import("./constants");
    const values = colorPalette.map((color) => color.value);
    expect(new Set(values).size).toBe(19);
    expect(values).toEqual(expect.arrayContaining([defaults.nodeColor, defaults.nodeTextColor]));
    expect(cornerStyles.full).toBe(defaults.cornerStyle);
  });

  it("every action call writes the whole envelope, also when nothing changed", async () => {
    const { useFolderPathStore, useDefaultStorageStore } = await freshStores();
    useDefaultStorageStore.getState().setMinimap(true);
    expect(localStorage.getItem("default-storage")).toBe(envelope(defaults));
    useDefaultStorageStore.getState().setMinimap(false);
    expect(localStorage.getItem("default-storage")).toBe(envelope({ ...defaults, minimap: false }));

    useFolderPathStore.getState().setPath("C:\\Trees");
    expect(localStorage.getItem("folder-path")).toBe(
      '{"state":{"path":"C:\\\\Trees","refreshKey":0},"version":0}',
    );
    useFolderPathStore.getState().triggerRefresh();
    useFolderPathStore.getState().triggerRefresh();
    expect(localStorage.getItem("folder-path")).toBe(
      envelope({ path: "C:\\Trees", refreshKey: 2 }),
    );
  });

  it("the selection store keeps nothing in local storage", async () => {
    const { useSelectionStore } = await freshStores();
    useSelectionStore.getState().setId("n1");
    useSelectionStore.getState().setType("node");
    expect(useSelectionStore.getState()).toMatchObject({ id: "n1", type: "node" });
    expect(localStorage.length).toBe(0);
  });
});

describe("reading a stored item", () => {
  it.each([
    {
      why: "a full envelope",
      item: envelope({ ...defaults, minimap: false }),
      state: { ...defaults, minimap: false },
    },
    {
      why: "a partial state",
      item: envelope({ nodeColor: "var(--color-red-500)" }),
      state: { ...defaults, nodeColor: "var(--color-red-500)" },
    },
    {
      why: "a missing version",
      item: '{"state":{"minimap":false}}',
      state: { ...defaults, minimap: false },
    },
    {
      why: "a version that is no number",
      item: '{"state":{"minimap":false},"version":"1"}',
      state: { ...defaults, minimap: false },
    },
    { why: "text that is not JSON", item: '{"state":{"minimap":fa', state: defaults },
    {
      why: "version 1",
      item: '{"state":{"minimap":false},"version":1}',
      state: defaults,
      migrationError: true,
    },
  ])("$why", async ({ item, state, migrationError }) => {
    localStorage.setItem("default-storage", item);
    const { useDefaultStorageStore } = await freshStores();
    expect(useDefaultStorageStore.getState()).toMatchObject(state);
    expect(localStorage.getItem("default-storage")).toBe(item);
    expect(consoleError).toHaveBeenCalledTimes(migrationError ? 1 : 0);

    useDefaultStorageStore.getState().setCornerStyle("0px");
    expect(localStorage.getItem("default-storage")).toBe(
      envelope({ ...state, cornerStyle: "0px" }),
    );
  });

  it("restores the chosen folder and the refresh counter", async () => {
    localStorage.setItem("folder-path", envelope({ path: "/trees", refreshKey: 2 }));
    const { useFolderPathStore } = await freshStores();
    expect(useFolderPathStore.getState()).toMatchObject({ path: "/trees", refreshKey: 2 });
  });

  it("keeps a stored field the store does not know, but never over an action", async () => {
    localStorage.setItem("folder-path", envelope({ future: { a: 1 }, path: "/t", setPath: "x" }));
    const { useFolderPathStore } = await freshStores();
    useFolderPathStore.getState().setPath("/u");
    expect(localStorage.getItem("folder-path")).toBe(
      envelope({ path: "/u", refreshKey: 0, future: { a: 1 } }),
    );
  });
});

describe("local storage out of reach", () => {
  it.each([
    {
      why: "the page may not use it",
      stub: () =>
        vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
          throw new DOMException("denied", "SecurityError");
        }),
    },
    {
      why: "it refuses every write",
      stub: () =>
        vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
          throw new DOMException("full", "QuotaExceededError");
        }),
    },
  ])("$why: the stores work in memory and warn at every write", async ({ stub }) => {
    stub();
    const { useFolderPathStore } = await freshStores();
    useFolderPathStore.getState().setPath("/t");
    useFolderPathStore.getState().triggerRefresh();
    expect(useFolderPathStore.getState()).toMatchObject({ path: "/t", refreshKey: 1 });
    expect(consoleWarn).toHaveBeenCalledTimes(2);
    expect(String(consoleWarn.mock.calls[1]?.[0])).toContain("folder-path");
    vi.restoreAllMocks();
    expect(localStorage.length).toBe(0);
  });
});
