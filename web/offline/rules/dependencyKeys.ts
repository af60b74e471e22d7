import type {RowOperation} from '../../data/rowOperation.ts';
import {rowKey} from '../../data/rowOperation.ts';
import {isPlainObject, type PlainObject} from '../../base/merge.ts';

// Dependency keys order the write journal: two batches that share a key (a
// row, a report or a logbook, directly or through a parent row) are replayed
// in the order they were recorded, and a held-back batch holds back every
// batch that shares a key with it. DOM-free.

export const isReportTable = (table: string) => table.endsWith('_reports') || table === 'el_logbooks';

const PARENT_REFERENCES: readonly {column: string; table: string; only?: string}[] = [
  {column: 'faultId', table: 'el_lighting_faults'},
  {column: 'assetId', table: 'el_lighting_assets'},
  {column: 'boardId', table: 'distribution_boards'},
  {column: 'circuitId', table: 'report_circuits'},
  {column: 'instrumentId', table: 'testing_equipment', only: 'tester_equipment_defaults'},
  {column: 'userId', table: 'user', only: 'tester_equipment_defaults'},
];

/** Known values of every row: the union of base and data over the journal, plus rows fetched for the purpose. */
export function knownRows(entries: readonly RowOperation[], extraRows?: ReadonlyMap<string, PlainObject>): Map<string, PlainObject> {
  const rows = new Map<string, PlainObject>();
  for (const [key, row] of extraRows ?? []) rows.set(key, {...row});
  for (const op of entries) {
    const id = op.data.id ?? op.base?.id;
    if (id === undefined) continue;
    const key = rowKey(op.table, id);
    const row = rows.get(key) ?? {};
    if (isPlainObject(op.base)) Object.assign(row, op.base);
    if (op.fieldPath) Object.assign(row, {id});
    else Object.assign(row, op.data);
    rows.set(key, row);
  }
  return rows;
}

function collectRowKeys(table: string, id: string, rows: Map<string, PlainObject>, keys: Set<string>, seen: Set<string>): void {
  const key = rowKey(table, id);
  if (seen.has(key)) return;
  seen.add(key);
  keys.add(`row:${key}`);
  if (isReportTable(table)) keys.add(`report:${id}`);
  const row = rows.get(key) ?? {};
  for (const column of ['reportId', 'eicReportId']) {
    if (typeof row[column] === 'string') keys.add(`report:${row[column]}`);
  }
  if (typeof row.logbookId === 'string') keys.add(`logbook:${row.logbookId}`);
  for (const ref of PARENT_REFERENCES) {
    if (ref.only && ref.only !== table) continue;
    const parent = row[ref.column];
    if (typeof parent === 'string') collectRowKeys(ref.table, parent, rows, keys, seen);
  }
}

/** The sorted keys that order a batch behind every batch it shares a row, report or logbook with. */
export function operationDependencyKeys(
  operations: readonly RowOperation[],
  journal: readonly RowOperation[] = [],
  extraRows?: ReadonlyMap<string, PlainObject>,
): string[] {
  const rows = knownRows([...journal, ...operations], extraRows);
  const keys = new Set<string>();
  for (const op of operations) {
    const id = op.data.id ?? op.base?.id;
    if (typeof id !== 'string') continue;
    collectRowKeys(op.table, id, rows, keys, new Set());
  }
  return [...keys].sort();
}
