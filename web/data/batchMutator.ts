import {z} from 'zod';
import {rebuildPart5Summary, renumberObservations} from '../domain/observationOrder.ts';
import {isDeepEqual, isPlainObject, type PlainObject} from '../base/merge.ts';
import {isPlainJsonRecord, MAX_ARGS_DEPTH} from './jsonLimits.ts';
import {orderBoardsBeforeCircuits} from '../base/boardOrder.ts';
import {REPORT_TABLES} from './reportTypes.ts';
import type {SyncAuthContext} from './authContext.ts';
import {applyReadPermissions} from './permissions.ts';
import {
  applyRowOperation,
  flushPendingWrites,
  letSentWritesRun,
  lockKeysOf,
  reportLockKey,
  newBatchState,
  OUTSIDE_ROW,
  prefetchStoredRows,
  rereadStoredRows,
  rowOfLockKey,
  scheduleQsReconciliation,
  type BatchState,
  type MutatorTx,
  type SettledField,
  withHeldWrites,
  writeBatchRow,
} from './rowMutator.ts';
import type {RowOperation} from './rowOperation.ts';
import {queryBuilder, type TableName} from './schema.ts';

export const MAX_BATCH_OPERATIONS = 10_000;

/** How many operations a batch plans between chances for the writes it sent ahead to proceed. */
const YIELD_EVERY = 64;

const plainObject = z.record(z.string(), z.json());

export const RowOperationArg = z.object({
  table: z.string(),
  operation: z.enum(['insert', 'update', 'upsert', 'delete']),
  data: plainObject,
  base: plainObject.nullable().optional(),
  fieldPath: z.array(z.string().min(1)).min(1).optional(),
});

export const BatchArgs = z.object({
  operations: z.array(RowOperationArg).max(MAX_BATCH_OPERATIONS),
  operationId: z.string().min(1).max(200).optional(),
  ownerId: z.string().optional(),
  companyId: z.string().optional(),
});
export type BatchArgs = z.infer<typeof BatchArgs>;

const OPERATION_KINDS: ReadonlySet<unknown> = new Set(RowOperationArg.shape.operation.options);

/**
 * How deep an operation's data and base may nest for the quick path, which
 * vouches for the whole arguments' depth: they sit three levels in
 * (arguments, operations, operation), and the arguments may nest
 * MAX_ARGS_DEPTH levels in all.
 */
const ROW_VALUE_DEPTH = MAX_ARGS_DEPTH - 3;

/**
 * What `BatchArgs` makes of arguments it plainly accepts (unknown keys
 * dropped, the schema's key order), found without zod's walk through every
 * value of up to ten thousand operations; undefined for anything in doubt,
 * which zod then decides and words.
 */
export function plainBatchArgs(value: unknown): BatchArgs | undefined {
  if (!isPlainObject(value)) return undefined;
  const {operations, operationId, ownerId, companyId} = value;
  if (!Array.isArray(operations) || operations.length > MAX_BATCH_OPERATIONS) return undefined;
  const out: PlainObject[] = new Array(operations.length);
  for (let i = 0; i < operations.length; i++) {
    const op: unknown = operations[i];
    if (!isPlainObject(op)) return undefined;
    const {table, operation, data, base, fieldPath} = op;
    if (typeof table !== 'string' || !OPERATION_KINDS.has(operation) || !isPlainJsonRecord(data, ROW_VALUE_DEPTH)) return undefined;
    if (Object.hasOwn(op, 'base') && base !== null && !isPlainJsonRecord(base, ROW_VALUE_DEPTH)) return undefined;
    if (Object.hasOwn(op, 'fieldPath') && !(Array.isArray(fieldPath) && fieldPath.length > 0 &&
        fieldPath.every((key) => typeof key === 'string' && key.length > 0))) return undefined;
    const parsed: PlainObject = {table, operation, data};
    if (Object.hasOwn(op, 'base')) parsed.base = base;
    if (Object.hasOwn(op, 'fieldPath')) parsed.fieldPath = [...(fieldPath as string[])];
    out[i] = parsed;
  }
  const args: PlainObject = {operations: out};
  if (Object.hasOwn(value, 'operationId')) {
    if (typeof operationId !== 'string' || operationId.length < 1 || operationId.length > 200) return undefined;
    args.operationId = operationId;
  }
  if (Object.hasOwn(value, 'ownerId')) {
    if (typeof ownerId !== 'string') return undefined;
    args.ownerId = ownerId;
  }
  if (Object.hasOwn(value, 'companyId')) {
    if (typeof companyId !== 'string') return undefined;
    args.companyId = companyId;
  }
  return args as unknown as BatchArgs;
}

export type BatchResult = {
  settledFields: SettledField[];
};

interface StoredPayload {
  operations: RowOperation[];
  result?: BatchResult;
}

function readPayload(payload: unknown): StoredPayload {
  if (Array.isArray(payload)) return {operations: payload as RowOperation[]};
  if (isPlainObject(payload)) {
    const result = isPlainObject(payload.result) ? (payload.result as unknown as BatchResult) : undefined;
    return {operations: (payload.operations as RowOperation[]) ?? [], ...(result ? {result} : {})};
  }
  return {operations: []};
}

async function sql(tx: MutatorTx, text: string, params: unknown[]): Promise<PlainObject[]> {
  if (tx.location !== 'server') return [];
  return [...(await tx.dbTransaction.query(text, params))] as PlainObject[];
}

/** The JSON text of a value, as jsonb parameters must be passed as text. */
const jsonText = (value: unknown) => JSON.stringify(value);

async function eicrIdsToRenumber(tx: MutatorTx, operations: readonly RowOperation[]): Promise<Set<string>> {
  // An observation written without a base may already exist under another report; the
  // reports of all such rows are read in one statement, not one per observation.
  const unknown = tx.location === 'server'
    ? operations.filter((op) => op.table === 'report_observations' && op.base === undefined && typeof op.data.id === 'string').map((op) => op.data.id as string)
    : [];
  const storedReport = new Map<string, unknown>();
  if (unknown.length > 0) {
    const rows = await sql(tx, `SELECT "id", "reportId" FROM "report_observations" WHERE "id" = ANY($1::text[])`, [[...new Set(unknown)]]);
    for (const row of rows) storedReport.set(String(row.id), row.reportId);
  }
  const ids = new Set<string>();
  for (const op of operations) {
    if (op.table === 'eicr_reports' && op.operation !== 'delete' && typeof op.data.id === 'string') ids.add(op.data.id);
    if (op.table !== 'report_observations') continue;
    if (typeof op.data.reportId === 'string') ids.add(op.data.reportId);
    if (isPlainObject(op.base) && typeof op.base.reportId === 'string') ids.add(op.base.reportId);
    else if (op.base === undefined && typeof op.data.id === 'string') {
      const reportId = storedReport.get(op.data.id);
      if (typeof reportId === 'string') ids.add(reportId);
    }
  }
  return ids;
}

function storedNumber(observation: PlainObject): number | undefined {
  for (const value of [observation.order, observation.itemNo]) {
    if (typeof value !== 'string' && typeof value !== 'number') continue;
    const parsed = Number.parseInt(String(value), 10);
    if (!Number.isNaN(parsed)) return parsed;
  }
  return undefined;
}

/**
 * The report's observations as a list: the rows come from the database in key
 * order, so a row written without a number (one just added) has no place in
 * it of its own. Such rows go after every numbered one, as an observation
 * added to the list is appended; left at their key's place they would land
 * anywhere among the others and shift all the numbers after them.
 */
function withUnnumberedLast(observations: readonly PlainObject[]): PlainObject[] {
  let last = 0;
  for (const o of observations) last = Math.max(last, storedNumber(o) ?? 0);
  return observations.map((o) => (storedNumber(o) === undefined ? {...o, order: String(++last)} : o));
}

async function renumberEicr(tx: MutatorTx, ctx: SyncAuthContext, eicrId: string, state: BatchState): Promise<void> {
  const eicrQuery = applyReadPermissions('eicr_reports', queryBuilder.eicr_reports, ctx).where('id', eicrId).one();
  const eicr = (await tx.run(eicrQuery)) as PlainObject | undefined;
  if (!eicr) return;
  const observations = (await tx.run(
    applyReadPermissions('report_observations', queryBuilder.report_observations, ctx).where('reportId', eicrId),
  )) as unknown as PlainObject[];
  const listed = withUnnumberedLast(observations);
  const renumbered = renumberObservations(listed);
  if (tx.location === 'server') {
    for (const obs of renumbered) {
      const before = observations.find((o) => o.id === obs.id);
      if (before && (before.itemNo !== obs.itemNo || before.order !== obs.order)) {
        // Held like the batch's own writes, so a report's new numbers go out in one statement.
        await writeBatchRow(tx, state, 'report_observations', 'update', {id: obs.id as string, itemNo: obs.itemNo as string, order: obs.order as string});
      }
    }
  }
  const summary = rebuildPart5Summary(eicr.part5_summary, tx.location === 'server' ? renumbered : listed);
  if (!isDeepEqual(summary, eicr.part5_summary)) {
    await tx.mutate.eicr_reports.update({id: eicrId, part5_summary: summary as never});
  }
}

async function lockKeys(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  operations: readonly RowOperation[],
  renumber: ReadonlySet<string>,
  state: BatchState,
): Promise<Set<string>> {
  const keys = new Set<string>();
  const planned = newBatchState();
  planned.rows = state.rows.copy();
  for (const op of operations) {
    if (op.operation === 'delete' || typeof op.data.id !== 'string') continue;
    // Only read from here on, so a row first met keeps the operation's own data.
    const prior = planned.rows.get(op.table, op.data.id);
    planned.rows.set(op.table, op.data.id, prior ? {...prior, ...op.data} : op.data);
  }
  for (const op of operations) {
    const reading = lockKeysOf(tx, ctx, op, state, planned, keys);
    if (reading) await reading;
    if (op.table === 'qs_notification_acks' && (op.operation === 'insert' || op.operation === 'upsert')) {
      keys.add(`qs_notification_ack_pair:${JSON.stringify([op.data.notificationId, ctx.sub])}`);
    }
  }
  for (const id of renumber) keys.add(reportLockKey(id));
  return keys;
}

/**
 * Takes the locks of `keys`: first the transaction-scoped advisory locks in
 * ascending key order, so that concurrent batches wanting the same keys
 * cannot deadlock, in one statement (the aggregate consumes the ordered keys
 * one by one); then the row locks of stored rows, table by table in name
 * order and by id within a table, one statement per table. Both kinds are
 * held until the transaction ends.
 */
async function takeLocks(tx: MutatorTx, keys: ReadonlySet<string>, locked: Set<string>): Promise<void> {
  const advisory: string[] = [];
  const rows = new Map<TableName, string[]>();
  for (const key of keys) {
    const row = rowOfLockKey(key);
    if (!row) advisory.push(key);
    else if (rows.has(row[0])) rows.get(row[0])!.push(row[1]);
    else rows.set(row[0], [row[1]]);
  }
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  if (advisory.length > 0) {
    await sql(
      tx,
      `SELECT count(pg_advisory_xact_lock(hashtextextended(k, 0)))
       FROM (SELECT k FROM unnest($1::text[]) WITH ORDINALITY AS t(k, n) ORDER BY n) AS ordered`,
      [advisory.sort(byText)],
    );
  }
  for (const table of [...rows.keys()].sort(byText)) {
    // A row deleted meanwhile is simply not there to lock; the reread that follows finds it gone.
    await sql(tx, `SELECT count(*) FROM (SELECT 1 FROM "${table}" WHERE "id" = ANY($1::text[]) ORDER BY "id" FOR UPDATE) AS locked`, [rows.get(table)]);
  }
  for (const key of keys) locked.add(key);
}

/**
 * Applies a batch of row operations in one transaction. On the server a batch
 * with an operationId is applied at most once: the receipt is written in the
 * same transaction as the rows, and a replay returns the first result.
 */
export async function batchMutator(tx: MutatorTx, ctx: SyncAuthContext, rawArgs: unknown): Promise<BatchResult | undefined> {
  return applyBatch(tx, ctx, plainBatchArgs(rawArgs) ?? BatchArgs.parse(rawArgs));
}

/**
 * `batchMutator` for arguments `BatchArgs` has already validated (the sync
 * engine validates a mutator's arguments before it runs it); parsing ten
 * thousand operations a second time cost a tenth of the batch.
 */
export async function applyBatch(tx: MutatorTx, ctx: SyncAuthContext, parsed: BatchArgs): Promise<BatchResult | undefined> {
  const args = parsed as unknown as Omit<BatchArgs, 'operations'> & {operations: RowOperation[]};
  const server = tx.location === 'server';
  const renumber = await eicrIdsToRenumber(tx, args.operations);

  if (args.operationId !== undefined) {
    if (args.ownerId !== ctx.sub || args.companyId !== (ctx.companyId ?? undefined)) {
      throw new Error('This saved change belongs to another account or company.');
    }
  }

  const state = newBatchState(new Set());
  if (server) {
    // The rows are read once to find the reports they belong to, the locks
    // of those reports are taken, and the rows are read again under them.
    await prefetchStoredRows(tx, args.operations, state);
    const locked = new Set<string>();
    await takeLocks(tx, await lockKeys(tx, ctx, args.operations, renumber, state), locked);
    // Every row the keys were found from is read again at once. The keys
    // depend on nothing else, so when all of them read as before the keys
    // stand as taken; otherwise they are found again from the new rows.
    const unchanged = await rereadStoredRows(tx, state);
    // A row moved to another report between the two reads needs that report's lock too;
    // a row created meanwhile needs its row lock, a row deleted meanwhile its new-id key.
    let missing = unchanged ? [] : [...(await lockKeys(tx, ctx, args.operations, renumber, state))].filter((k) => !locked.has(k));
    while (missing.length) {
      await takeLocks(tx, new Set(missing), locked);
      state.rows.clear();
      await prefetchStoredRows(tx, args.operations, state);
      missing = [...(await lockKeys(tx, ctx, args.operations, renumber, state))].filter((k) => !locked.has(k));
    }

    if (args.operationId !== undefined) {
      const inserted = await sql(
        tx,
        `INSERT INTO kelvanor_private.kelvanor_write_receipts ("ownerId", "companyId", "operationId", payload)
         VALUES ($1, $2, $3, $4::text::jsonb) ON CONFLICT DO NOTHING RETURNING 1`,
        [args.ownerId, args.companyId, args.operationId, jsonText(args.operations)],
      );
      if (inserted.length === 0) {
        const [receipt] = await sql(
          tx,
          `SELECT payload FROM kelvanor_private.kelvanor_write_receipts
           WHERE "ownerId" = $1 AND "companyId" = $2 AND "operationId" = $3`,
          [args.ownerId, args.companyId, args.operationId],
        );
        const stored = readPayload(receipt?.payload);
        if (!isDeepEqual(JSON.parse(jsonText(stored.operations)), JSON.parse(jsonText(args.operations)))) {
          throw new Error('Saved operation ID was reused with different data.');
        }
        for (const field of stored.result?.settledFields ?? []) {
          const op = stored.operations[field.index];
          if (!op) continue;
          const q = applyReadPermissions(op.table as TableName, queryBuilder[op.table as TableName], ctx) as unknown as {
            where(c: string, v: unknown): {one(): unknown};
          };
          if (!(await tx.run(q.where('id', field.data.id).one() as never))) throw new Error(OUTSIDE_ROW);
        }
        return stored.result;
      }
    }
  }

  // From here on row writes are held and sent in groups (one statement per
  // run of same-shaped writes), which spares a round trip per operation.
  const held = withHeldWrites(tx, state);
  const indexOf = new Map(args.operations.map((op, i) => [op, i]));
  const settledFields: SettledField[] = [];
  let sinceYield = 0;
  for (const op of orderBoardsBeforeCircuits(args.operations, REPORT_TABLES)) {
    const settled = await applyRowOperation(held, ctx, op, state);
    if (settled) settledFields.push({index: indexOf.get(op)!, data: settled});
    if (++sinceYield === YIELD_EVERY) {
      sinceYield = 0;
      await letSentWritesRun(state);
    }
  }

  for (const id of renumber) await renumberEicr(held, ctx, id, state);

  if (server) await scheduleQsReconciliation(held, ctx, state.touchedReportIds!);
  await flushPendingWrites(tx, state);

  if (settledFields.length === 0) return undefined;
  settledFields.sort((a, b) => a.index - b.index);
  const result: BatchResult = {settledFields};
  if (server && args.operationId !== undefined) {
    await sql(
      tx,
      `UPDATE kelvanor_private.kelvanor_write_receipts
         SET payload = jsonb_build_object('operations', payload, 'result', $4::text::jsonb)
       WHERE "ownerId" = $1 AND "companyId" = $2 AND "operationId" = $3`,
      [args.ownerId, args.companyId, args.operationId, jsonText(result)],
    );
  }
  return result;
}
