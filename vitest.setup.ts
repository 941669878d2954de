// Browser pieces that jsdom lacks and the canvas kit needs: a ResizeObserver that
// reports asynchronously as a real one does, element sizes, DOMMatrixReadOnly and the
// measuring of SVG text that edge labels do.
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// findBy* and waitFor give up after this long (the default is 1 s), still well inside a test's limit.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
});

class TestResizeObserver implements ResizeObserver {
  private readonly callback: ResizeObserverCallback;
  constructor(callback: ResizeObserverCallback) {
    this.callback = callback;
  }
  observe(target: Element): void {
    setTimeout(() => {
      const rect = target.getBoundingClientRect();
      this.callback([{ target, contentRect: rect } as unknown as ResizeObserverEntry], this);
    }, 0);
  }
  unobserve(): void {}
  disconnect(): void {}
}
globalThis.ResizeObserver ??= TestResizeObserver;

for (const [name, value] of [
  ["offsetWidth", 800],
  ["offsetHeight", 600],
] as const) {
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get() {
      return value;
    },
  });
}

class TestDOMMatrixReadOnly {
  m22: number;
  constructor(transform?: string) {
    const scale = transform?.match(/scale\(([0-9.]+)\)/)?.[1];
    this.m22 = scale === undefined ? 1 : Number(scale);
  }
}
(globalThis as unknown as { DOMMatrixReadOnly: unknown }).DOMMatrixReadOnly ??=
  TestDOMMatrixReadOnly;

const svgPrototype = SVGElement.prototype as SVGElement & { getBBox?: () => DOMRect };
svgPrototype.getBBox ??= () => ({ x: 0, y: 0, width: 0, height: 0 }) as DOMRect;
