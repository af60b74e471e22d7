import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import type {RowOperation} from '../../data/rowOperation.ts';

// The optimistic side of the logbook: patches that show a write at once, the
// overlay of queued journal writes over live or cached rows, and the rollback
// that undoes a rejected batch without undoing a later edit of the same row.

/** Partial rows keyed by table, ":" and row id. */
export type LightingPatches = Readonly<Record<string, PlainObject>>;

const comparable = (value: unknown) => JSON.stringify(value === undefined ? null : value);

export const patchKey = (table: string, id: unknown) => `${table}:${String(id)}`;

/** Rows with every patch of the table merged over its row; a patch without a row becomes one. */
export function applyOptimisticPatches<T extends {id: string}>(table: string, rows: readonly T[], patches: LightingPatches): T[] {
  const prefix = `${table}:`;
  const byId = new Map<string, T>(rows.map((row) => [row.id, row]));
  const order = rows.map((row) => row.id);
  for (const [key, patch] of Object.entries(patches)) {
    if (!key.startsWith(prefix)) continue;
    const id = key.slice(prefix.length);
    const existing = byId.get(id);
    if (!existing) order.push(id);
    byId.set(id, {...(existing ?? {}), ...patch, id} as unknown as T);
  }
  return order.map((id) => byId.get(id)!);
}

/** The patches with every operation's data merged into the patch of its row. */
export function patchesWithOperations(patches: LightingPatches, operations: readonly RowOperation[]): Record<string, PlainObject> {
  const next: Record<string, PlainObject> = {...patches};
  for (const op of operations) {
    const key = patchKey(op.table, op.data.id);
    next[key] = {...(next[key] ?? {}), ...op.data};
  }
  return next;
}

/**
 * After a rejected batch: every row whose patch still shows exactly this
 * batch's data gets its earlier patch back (or none); a row edited again since
 * keeps the later patch.
 */
export function rollbackPatches(current: LightingPatches, remembered: LightingPatches, operations: readonly RowOperation[]): Record<string, PlainObject> {
  const next: Record<string, PlainObject> = {...current};
  for (const op of operations) {
    const key = patchKey(op.table, op.data.id);
    const patch = next[key];
    if (!patch) continue;
    const stillOurs = Object.entries(op.data).every(([member, value]) => comparable(patch[member]) === comparable(value));
    if (!stillOurs) continue;
    if (Object.hasOwn(remembered, key)) next[key] = remembered[key]!;
    else delete next[key];
  }
  return next;
}

/**
 * Patches the synchronised rows of a table already show are dropped; photo
 * lists do not count, since the upload pass rewrites their references.
 */
export function dropSettledPatches(patches: LightingPatches, table: string, rows: readonly {id: string}[]): LightingPatches {
  const prefix = `${table}:`;
  const byId = new Map(rows.map((row) => [row.id, row as unknown as PlainObject]));
  let changed = false;
  const next: Record<string, PlainObject> = {};
  for (const [key, patch] of Object.entries(patches)) {
    const row = key.startsWith(prefix) ? byId.get(key.slice(prefix.length)) : undefined;
    const settled = row !== undefined && Object.entries(patch).every(([member, value]) => member === 'photos' || comparable(value) === comparable(row[member]));
    if (settled) changed = true;
    else next[key] = patch;
  }
  return changed ? next : patches;
}

/** The journal entries the overlay needs. */
export interface OverlayEntry {
  table: string;
  operation: string;
  data: PlainObject;
  base?: PlainObject | null | undefined;
}

/**
 * The rows a lighting table shows: live rows when the connection is safe and
 * the query complete, else cached rows with live ones over them; then every
 * queued write of this table and company in journal order.
 */
export function overlayLightingRows<T extends {id: string}>(
  table: string,
  liveRows: readonly T[],
  cachedRows: readonly T[],
  liveComplete: boolean,
  queue: readonly OverlayEntry[],
  companyId: string,
): T[] {
  const byId = new Map<string, PlainObject>();
  for (const row of liveComplete ? liveRows : [...cachedRows, ...liveRows]) byId.set(String(row.id), row as unknown as PlainObject);
  for (const entry of queue) {
    if (entry.table !== table) continue;
    const entryCompany = entry.data?.companyId;
    if (entryCompany !== undefined && entryCompany !== null && entryCompany !== companyId) continue;
    const id = String(entry.data?.id ?? entry.base?.id);
    if (entry.operation === 'delete') {
      byId.delete(id);
      continue;
    }
    byId.set(id, {...(byId.get(id) ?? {}), ...(isPlainObject(entry.base) ? entry.base : {}), ...entry.data});
  }
  return [...byId.values()] as unknown as T[];
}
