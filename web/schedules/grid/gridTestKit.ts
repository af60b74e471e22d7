import {afterAll, beforeAll} from 'vitest';

/**
 * Gives a suite's grid engines a layout under jsdom, which has none: every
 * box gets a size, so the engine draws all rows and columns, and the style
 * sheets are listed with their own elements, so the engine finds its own,
 * and boxes stand where their rows are placed.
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
    // The engine tells a cell's row from where it is drawn: each box is as far
    // down as the rows it sits in were placed.
    const rect = Object.getOwnPropertyDescriptor(Element.prototype, 'getBoundingClientRect');
    Object.defineProperty(Element.prototype, 'getBoundingClientRect', {
      configurable: true,
      value(this: Element) {
        let top = 0;
        for (let node = this.parentElement; node; node = node.parentElement) top += parseFloat(node.style?.top || '0') || 0;
        top += parseFloat((this as HTMLElement).style?.top || '0') || 0;
        return {x: 0, y: top, top, left: 0, right: 0, bottom: top, width: 0, height: 0, toJSON: () => ({})} as DOMRect;
      },
    });
    restore.push(() => rect && Object.defineProperty(Element.prototype, 'getBoundingClientRect', rect));
  });
  afterAll(() => restore.splice(0).forEach((undo) => undo()));
}
