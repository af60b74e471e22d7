import {afterAll, beforeAll} from 'vitest';

/**
 * Gives a suite's grid engines a layout under jsdom, which has none: every
 * box gets a size, so the engine draws all rows and columns, and the style
 * sheets are listed with their own elements, so the engine finds its own.
 */
export function giveGridsALayout(): void {
  const restore: (() => void)[] = [];
  beforeAll(() => {
    for (const [name, size] of [
      ['clientWidth', 900],
      ['clientHeight', 400],
      ['offsetWidth', 900],
      ['offsetHeight', 400],
    ] as const) {
      const before = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
      Object.defineProperty(HTMLElement.prototype, name, {configurable: true, get: () => size});
      restore.push(() => before && Object.defineProperty(HTMLElement.prototype, name, before));
    }
    Object.defineProperty(document, 'styleSheets', {
      configurable: true,
      get: () => [...document.querySelectorAll('style')].map((node) => ({ownerNode: node, cssRules: node.sheet?.cssRules ?? []})),
    });
    restore.push(() => delete (document as {styleSheets?: unknown}).styleSheets);
  });
  afterAll(() => restore.splice(0).forEach((undo) => undo()));
}
