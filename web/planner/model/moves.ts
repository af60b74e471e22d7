import type {RowOperation} from '../../data/rowOperation.ts';
import {REPORT_TYPES} from '../../data/reportTypes.ts';
import {journalEntryNeedsReview, type OfflineMutation} from '../../offline/journal.ts';

/** The fields the planner owns on every report row, in the order they are written. */
export const PLANNER_FIELDS = ['status', 'kanbanOrder', 'columnPlacedAt', 'isArchived', 'assigneeId', 'scheduledDate'] as const;
export type PlannerField = (typeof PLANNER_FIELDS)[number];

/** Report type code → the certificate table that holds it (EIC and COC share one). */
export const REPORT_TABLE_BY_TYPE: Readonly<Record<string, string>> = Object.fromEntries(REPORT_TYPES.map((t) => [t.code, t.table]));
export const PLANNER_REPORT_TABLES: ReadonlySet<string> = new Set(Object.values(REPORT_TABLE_BY_TYPE));

/** The gap left between neighbouring cards at either end of a column and after a renumbering. */
export const KANBAN_ORDER_STEP = 10000;

export type PlannerFieldValues = {
  status?: string | null;
  kanbanOrder?: number | null;
  columnPlacedAt?: string | null;
  isArchived?: boolean | null;
  assigneeId?: string | null;
  scheduledDate?: string | null;
};

/** A report as the planning functions see it: its id, type and planner fields. */
export interface PlannerRow extends PlannerFieldValues {
  id: string;
  reportType: string;
}

export type PlannerPatches = Record<string, PlannerFieldValues>;

export interface PlannerMovePlan {
  operations: RowOperation[];
  patches: PlannerPatches;
}

export interface PlannerColumnRow {
  id: string;
  order: number;
}

export interface ColumnReorderPlan {
  orders: Record<string, number>;
  operations: RowOperation[];
}

const orderOf = (row: PlannerRow): number => row.kanbanOrder ?? 0;

function sortedColumn(cards: readonly PlannerRow[], columnId: string): PlannerRow[] {
  // Array.prototype.sort is stable, so cards sharing an order keep their input order.
  return cards.filter((c) => c.status === columnId && c.isArchived !== true).sort((a, b) => orderOf(a) - orderOf(b));
}

function planFor(cards: readonly PlannerRow[], changes: Map<string, PlannerFieldValues>): PlannerMovePlan | null {
  if (changes.size === 0) return null;
  const byId = new Map(cards.map((c) => [c.id, c]));
  const operations: RowOperation[] = [];
  const patches: PlannerPatches = {};
  for (const [id, fields] of changes) {
    const card = byId.get(id)!;
    const table = REPORT_TABLE_BY_TYPE[card.reportType];
    if (!table) throw new Error(`Unknown report type: ${card.reportType}`);
    const base: Record<string, unknown> = {id};
    for (const key of Object.keys(fields) as PlannerField[]) base[key] = card[key] ?? null;
    operations.push({table, operation: 'update', data: {id, ...fields}, base});
    patches[id] = {...fields};
  }
  return {operations, patches};
}

/**
 * Turns dropping `cardId` into `columnId` before `beforeId` (null: at the end) into row writes.
 * Null when the card is unknown or would stay where it is.
 */
export function planCardMove(
  cards: readonly PlannerRow[],
  cardId: string,
  columnId: string,
  beforeId: string | null = null,
  now: string = new Date().toISOString(),
): PlannerMovePlan | null {
  const moved = cards.find((c) => c.id === cardId);
  if (!moved || beforeId === cardId) return null;
  const sorted = sortedColumn(cards, columnId);
  const others = sorted.filter((c) => c.id !== cardId);
  const index = beforeId === null ? others.length : others.findIndex((c) => c.id === beforeId);
  if (index < 0) return null;
  const sameColumn = moved.status === columnId;
  if (sameColumn && sorted.findIndex((c) => c.id === cardId) === index) return null;

  const previous = index > 0 ? others[index - 1]!.kanbanOrder : undefined;
  const next = index < others.length ? others[index]!.kanbanOrder : undefined;
  let order: number;
  if (others.length === 0) order = KANBAN_ORDER_STEP;
  else if (index === 0) order = (next ?? 0) - KANBAN_ORDER_STEP;
  else if (index === others.length) order = (previous ?? 0) + KANBAN_ORDER_STEP;
  else order = (previous ?? 0) / 2 + (next ?? 0) / 2;

  const seen = new Set<number>();
  const unsound = others.some((c) => {
    const value = c.kanbanOrder;
    if (value === null || value === undefined || !Number.isFinite(value) || seen.has(value)) return true;
    seen.add(value);
    return false;
  });
  const renumber =
    unsound || !Number.isFinite(order) || (index > 0 && !(order > (previous as number))) || (index < others.length && !(order < (next as number)));

  const placed = [...others.slice(0, index), moved, ...others.slice(index)];
  const changes = new Map<string, PlannerFieldValues>();
  placed.forEach((card, i) => {
    const fields: PlannerFieldValues = {};
    if (renumber) {
      const value = (i + 1) * KANBAN_ORDER_STEP;
      if (card.kanbanOrder !== value) fields.kanbanOrder = value;
    } else if (card === moved && moved.kanbanOrder !== order) {
      fields.kanbanOrder = order;
    }
    if (card === moved && !sameColumn) {
      fields.status = columnId;
      fields.columnPlacedAt = now;
      fields.isArchived = false;
    }
    if (Object.keys(fields).length > 0) changes.set(card.id, fields);
  });
  return planFor(cards, changes);
}

/** The assignee and visit date of one card; null when neither changes. */
export function planDetailsUpdate(
  cards: readonly PlannerRow[],
  cardId: string,
  fields: {assigneeId?: string | null; scheduledDate?: string | null},
): PlannerMovePlan | null {
  const card = cards.find((c) => c.id === cardId);
  if (!card) return null;
  const changed: PlannerFieldValues = {};
  for (const key of ['assigneeId', 'scheduledDate'] as const) {
    const value = fields[key];
    if (value !== undefined && value !== (card[key] ?? null)) changed[key] = value;
  }
  if (Object.keys(changed).length === 0) return null;
  return planFor(cards, new Map([[cardId, changed]]));
}

/** Moves a column before `beforeId` (null: last); every column's new order is its position from 0. */
export function planColumnReorder(columns: readonly PlannerColumnRow[], columnId: string, beforeId: string | null): ColumnReorderPlan | null {
  const column = columns.find((c) => c.id === columnId);
  if (!column || beforeId === columnId) return null;
  const rest = columns.filter((c) => c.id !== columnId);
  const index = beforeId === null ? rest.length : rest.findIndex((c) => c.id === beforeId);
  if (index < 0) return null;
  const placed = [...rest.slice(0, index), column, ...rest.slice(index)];
  if (placed.every((c, i) => c.id === columns[i]!.id)) return null;
  const orders: Record<string, number> = {};
  const operations: RowOperation[] = [];
  placed.forEach((c, i) => {
    orders[c.id] = i;
    if (c.order !== i) operations.push({table: 'kanban_columns', operation: 'update', data: {id: c.id, order: i}});
  });
  return {orders, operations};
}

const hasOwn = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);

/** The planner fields that writes still in the journal carry, by report id (later entries win). */
export function readQueuedPlannerFields(entries: readonly OfflineMutation[]): PlannerPatches {
  const patches: PlannerPatches = {};
  for (const entry of entries) {
    if (!PLANNER_REPORT_TABLES.has(entry.table) || entry.operation === 'delete') continue;
    // Conflicted, rejected and held-for-review (quarantined) writes no longer speak for the board.
    if (journalEntryNeedsReview(entry)) continue;
    const id = entry.data.id;
    if (typeof id !== 'string') continue;
    for (const field of PLANNER_FIELDS) {
      if (hasOwn(entry.data, field)) (patches[id] ??= {})[field] = entry.data[field] as never;
    }
  }
  return patches;
}

/** Column orders that writes still in the journal carry (later entries win). */
export function readQueuedColumnOrders(entries: readonly OfflineMutation[]): Record<string, number> {
  const orders: Record<string, number> = {};
  for (const entry of entries) {
    if (entry.table !== 'kanban_columns' || typeof entry.data.id !== 'string') continue;
    if (typeof entry.data.order === 'number') orders[entry.data.id] = entry.data.order;
  }
  return orders;
}

export function mergePlannerPatches(...maps: readonly PlannerPatches[]): PlannerPatches {
  const merged: PlannerPatches = {};
  for (const map of maps) {
    for (const [id, fields] of Object.entries(map)) merged[id] = {...merged[id], ...fields};
  }
  return merged;
}

/** True once every patched field shows in the synchronised summary rows. */
export function arePlannerPatchesConfirmed(patches: PlannerPatches, rows: readonly {readonly id: string}[]): boolean {
  const byId = new Map(rows.map((r) => [r.id, r as unknown as Readonly<Record<string, unknown>>]));
  return Object.entries(patches).every(([id, fields]) => {
    const row = byId.get(id);
    return row !== undefined && Object.entries(fields).every(([key, value]) => (row[key] ?? null) === (value ?? null));
  });
}

export function applyPlannerPatches<T extends {id: string}>(rows: readonly T[], patches: PlannerPatches): T[] {
  return rows.map((row) => (patches[row.id] ? {...row, ...patches[row.id]} : row));
}

/** The columns with the given orders put in, sorted by order. */
export function applyColumnOrders<T extends PlannerColumnRow>(columns: readonly T[], ...orders: readonly Record<string, number>[]): T[] {
  const merged = Object.assign({}, ...orders) as Record<string, number>;
  return columns.map((c) => (hasOwn(merged, c.id) ? {...c, order: merged[c.id]!} : c)).sort((a, b) => a.order - b.order);
}

/** True when every pending column order names a stored column that already has it. */
export function areColumnOrdersConfirmed(orders: Record<string, number>, columns: readonly PlannerColumnRow[]): boolean {
  const byId = new Map(columns.map((c) => [c.id, c]));
  return Object.entries(orders).every(([id, order]) => byId.get(id)?.order === order);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "yyyy-MM-dd" of the local calendar date. */
export function toLocalDateKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Local midnight of the "yyyy-MM-dd" date at the start of `key`. */
export function parseLocalDateKey(key: string): Date {
  const [y, m, d] = key.slice(0, 10).split('-').map(Number);
  return new Date(y!, m! - 1, d!);
}

const ID_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

/** A new random id of 21 URL-safe characters. */
export function newColumnId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(21));
  return Array.from(bytes, (b) => ID_ALPHABET[b & 63]).join('');
}
