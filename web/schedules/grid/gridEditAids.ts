import {circuitColumnIndex} from '../circuitGridColumns.ts';
import type {CellCoords, GridChange} from './types.ts';

/** The tick columns of the circuit grid. */
export const CHECKBOX_COLUMN_KEYS: ReadonlySet<string> = new Set(['testComplete', 'polarityOk', 'rcdTest_testButtonOk', 'afddTest_testButtonOk']);

/** A description is never missing: null or absent is the empty text. */
export function descriptionText(value: unknown): unknown {
  return value === null || value === undefined ? '' : value;
}

export function normalizeCellValue(prop: string, value: unknown): unknown {
  return prop === 'description' ? descriptionText(value) : value;
}

/**
 * The circuit grid's beforeChange: tick columns take booleans, "true" and
 * "false" in any case, and the empty text (cleared, stored as null); any other
 * value for a tick is dropped, so "yes" pasted into Polarity changes nothing.
 */
export function normalizeGridChanges(changes: (GridChange | null)[]): void {
  changes.forEach((change, index) => {
    if (!change) return;
    const [, prop, , value] = change;
    if (!CHECKBOX_COLUMN_KEYS.has(prop)) {
      change[3] = normalizeCellValue(prop, value);
      return;
    }
    if (value === null || typeof value === 'boolean') return;
    const text = typeof value === 'string' ? value.toLowerCase() : value;
    if (text === 'true' || text === 'false') change[3] = text === 'true';
    else if (text === '') change[3] = null;
    else changes[index] = null;
  });
}

const COMMENTS_COL = circuitColumnIndex('comments');

/**
 * The grid's header press guard: a press on the group header row, or on the
 * comments header (which has no action), must not select whole columns.
 */
export function guardHeaderMouseDown(event: Pick<Event, 'stopImmediatePropagation' | 'preventDefault'>, coords: CellCoords): void {
  if (coords.row < -1 || (coords.row === -1 && coords.col === COMMENTS_COL)) {
    event.stopImmediatePropagation();
    event.preventDefault();
  }
}
