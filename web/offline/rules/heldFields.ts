import type {RowOperation} from '../../data/rowOperation.ts';
import {getAtFieldPath, isDeepEqual} from '../../base/merge.ts';
import {applyOperationsToReport, type ReportDocument} from './savePlanner.ts';

// A field this device wrote that lost to another device's value: the server
// kept its own value and the device's is held here until the member applies
// it again or discards it. Nothing the member typed disappears without a word.

export interface HeldField {
  /** Names this held value; new for every loss. */
  id: string;
  table: string;
  rowId: string;
  fieldPath: string[];
  /** This device's value, as it was sent. */
  mine: unknown;
  /** The value the server kept. */
  theirs: unknown;
  heldAt: number;
}

const isBlank = (value: unknown) => value === null || value === '';

const sameField = (a: Pick<HeldField, 'table' | 'rowId' | 'fieldPath'>, b: Pick<HeldField, 'table' | 'rowId' | 'fieldPath'>) =>
  a.table === b.table && a.rowId === b.rowId && isDeepEqual(a.fieldPath, b.fieldPath);

/**
 * The values an acknowledgement says lost: `sent` are the field operations as this device
 * sent them, `settled` the same operations with the server's values, pair by pair. A
 * loss to the very value the device sent is no loss.
 */
export function heldFieldsOf(sent: readonly RowOperation[], settled: readonly RowOperation[], now: number, makeId: () => string): HeldField[] {
  const out: HeldField[] = [];
  settled.forEach((theirsOp, i) => {
    const mineOp = sent[i];
    const fieldPath = theirsOp.fieldPath;
    if (!mineOp || !fieldPath || mineOp.table !== theirsOp.table || mineOp.data.id !== theirsOp.data.id) return;
    const mine = getAtFieldPath(mineOp.data, fieldPath) ?? null;
    const theirs = getAtFieldPath(theirsOp.data, fieldPath) ?? null;
    if (isDeepEqual(mine, theirs) || (isBlank(mine) && isBlank(theirs))) return;
    out.push({id: makeId(), table: theirsOp.table, rowId: String(theirsOp.data.id), fieldPath: [...fieldPath], mine, theirs, heldAt: now});
  });
  return out;
}

/** The held values after new losses: a newer loss of the same field takes the older one's place. */
export function mergeHeldFields(held: readonly HeldField[] | undefined, next: readonly HeldField[]): HeldField[] {
  const kept = (held ?? []).filter((h) => !next.some((n) => sameField(h, n)));
  return [...kept, ...next];
}

/** The report with the held value written back over the field, or null when its row is gone. */
export function withHeldValue(reportId: string, document: ReportDocument, held: HeldField): ReportDocument | null {
  const data: Record<string, unknown> = {id: held.rowId};
  let at = data;
  held.fieldPath.forEach((key, i) => {
    if (i === held.fieldPath.length - 1) {
      at[key] = held.mine;
      return;
    }
    const inner: Record<string, unknown> = {};
    at[key] = inner;
    at = inner;
  });
  const op: RowOperation = {table: held.table, operation: 'update', data: data as RowOperation['data'], fieldPath: [...held.fieldPath]};
  return applyOperationsToReport(reportId, document, [op]);
}

/** Whether a persisted list of held values can be used as it is. */
export function isHeldFieldList(value: unknown): value is HeldField[] {
  return (
    Array.isArray(value) &&
    value.every(
      (h: unknown) =>
        !!h &&
        typeof h === 'object' &&
        typeof (h as HeldField).id === 'string' &&
        typeof (h as HeldField).table === 'string' &&
        typeof (h as HeldField).rowId === 'string' &&
        Array.isArray((h as HeldField).fieldPath) &&
        (h as HeldField).fieldPath.every((k) => typeof k === 'string' && k !== '') &&
        typeof (h as HeldField).heldAt === 'number',
    )
  );
}
