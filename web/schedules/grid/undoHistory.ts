import type {GridChange} from './types.ts';

/** One undoable step: the cells one write changed, with their old and new values. */
export interface UndoEntry {
  changes: GridChange[];
}

const LIMIT = 200;

/**
 * Undo and redo over written cells. Entries are recorded by the grid's one
 * change path after a write lands, so typing, paste, fill and writes by code
 * all undo the same way. A new write drops the redo side.
 */
export class UndoHistory {
  private done: UndoEntry[] = [];
  private undone: UndoEntry[] = [];

  record(changes: GridChange[]): void {
    const real = changes.filter(([, , oldValue, newValue]) => !Object.is(oldValue, newValue));
    if (real.length === 0) return;
    this.done.push({changes: real.map((change) => [...change] as GridChange)});
    if (this.done.length > LIMIT) this.done.shift();
    this.undone = [];
  }

  /** The changes that undo the last step, or null. The entry moves to the redo side only when `commit` is called. */
  peekUndo(): GridChange[] | null {
    const entry = this.done.at(-1);
    // An absent value comes back as null: absent is not a value a write can carry.
    return entry ? entry.changes.map(([row, prop, oldValue, newValue]) => [row, prop, newValue, oldValue ?? null] as GridChange).reverse() : null;
  }

  peekRedo(): GridChange[] | null {
    const entry = this.undone.at(-1);
    return entry ? entry.changes.map((change) => [...change] as GridChange) : null;
  }

  commitUndo(): void {
    const entry = this.done.pop();
    if (entry) this.undone.push(entry);
  }

  commitRedo(): void {
    const entry = this.undone.pop();
    if (entry) this.done.push(entry);
  }

  canUndo(): boolean {
    return this.done.length > 0;
  }

  canRedo(): boolean {
    return this.undone.length > 0;
  }

  clear(): void {
    this.done = [];
    this.undone = [];
  }
}
