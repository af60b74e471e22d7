import {hasPermissionDeniedEntries, PERMISSION_DENIED_SAVE_MESSAGE, rowChangedFromBase} from '../domain/officeRules.ts';
import {observationMatchesRow, stripDerivedSummaryFields, stripObservationNumbering} from '../domain/observationOrder.ts';
import {namedQueries} from '../data/queries.ts';
import {rowKey} from '../data/rowOperation.ts';
import {isTableName} from '../data/schema.ts';
import {
  commitJournal,
  CONFLICT_ARCHIVE_PREFIX,
  getOfflineQueue,
  groupOfflineMutations,
  JournalChangedError,
  replayOfflineQueue,
  withOfflineReplayLock,
  type ConflictArchiveRecord,
  type JournalCommitContext,
  type JournalSyncClient,
  type OfflineMutation,
} from './journal.ts';
import {readLocalReport, readReportBaseline, saveReportBaseline, saveReportLocally} from './localReports.ts';
import {cloneJson, getAtFieldPath, isDeepEqual, isPlainObject, normalizeTestValue, setAtFieldPath, threeWayMergeRow, type PlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {withReportLock} from './reportLock.ts';
import {settleHandledBackupsQuietly} from './backupResolution.ts';
import type {ReportDocument} from './rules/savePlanner.ts';

// Review of refused journal batches: the current server rows are fetched,
// every field where the saved change and the server differ is listed, and the
// user's choices are written back as new batches. The guarded journal writes
// here are the only way a review or a recovery cleanup archives, replaces or
// discards journal entries: each checks, inside its own journal transaction,
// that nothing changed since the user looked.

export const ACCOUNT_CHANGED_REVIEW = 'Your account changed. Review again after signing in.';
export const REVIEW_JOURNAL_CHANGED = 'Saved changes changed while you were reviewing. Check the latest values again.';
export const EDITED_WHILE_REVIEWING = 'You edited this certificate while reviewing. Check the latest values again.';
const FETCH_TIMEOUT_MS = 12_000;
const FETCH_CONCURRENCY = 4;

export interface ConflictField {
  key: string;
  path: string;
  rowId: string;
  local: unknown;
  server: unknown;
}

export interface BatchReview {
  owner: OfflineOwner;
  batch: OfflineMutation[];
  affected: OfflineMutation[];
  current: Record<string, PlainObject | null>;
  fields: ConflictField[];
  snapshots: Record<string, ReportDocument | null>;
}

export type ReviewChoices = Record<string, 'local' | 'server'>;

// --- dependency closure ----------------------------------------------------------------------

export function dependencyClosure(journal: readonly OfflineMutation[], batch: readonly OfflineMutation[]): OfflineMutation[] {
  const keys = new Set(batch[0]?.dependencyKeys ?? []);
  const batches = groupOfflineMutations(journal);
  let grew = true;
  while (grew) {
    grew = false;
    for (const b of batches) {
      const bk = b[0]!.dependencyKeys;
      if (!bk.some((k) => keys.has(k))) continue;
      for (const k of bk) {
        if (keys.has(k)) continue;
        keys.add(k);
        grew = true;
      }
    }
  }
  const ids = new Set(batch.map((e) => e.batchId));
  return batches.filter((b) => ids.has(b[0]!.batchId) || b[0]!.dependencyKeys.some((k) => keys.has(k))).flat();
}

// --- guarded journal writes --------------------------------------------------------------------

function guard(entries: readonly OfflineMutation[], owner: OfflineOwner, extraKeys: readonly string[], journal: readonly OfflineMutation[]): void {
  if (!isSameOwner(owner)) throw new JournalChangedError(ACCOUNT_CHANGED_REVIEW);
  const keys = new Set([...entries.flatMap((e) => e.dependencyKeys), ...extraKeys]);
  const sharing = journal.filter((e) => isSameOwner(e.owner, owner) && e.dependencyKeys.some((k) => keys.has(k)));
  if (!isDeepEqual(sharing, entries)) throw new JournalChangedError(REVIEW_JOURNAL_CHANGED);
}

function archive(ctx: JournalCommitContext, record: ConflictArchiveRecord): void {
  ctx.put(CONFLICT_ARCHIVE_PREFIX + globalThis.crypto.randomUUID(), cloneJson(record));
}

export async function backupReviewedBatch(
  entries: readonly OfflineMutation[],
  details: PlainObject,
  owner: OfflineOwner,
  extraKeys: readonly string[] = [],
): Promise<void> {
  await commitJournal(async (journal, ctx) => {
    guard(entries, owner, extraKeys, journal);
    archive(ctx, {owner, mutations: [...entries], details, savedAt: Date.now()});
    return {entries: null, result: undefined};
  }, 'archive reviewed changes');
}

export async function replaceReviewedBatch(
  entries: readonly OfflineMutation[],
  replacements: readonly OfflineMutation[],
  details: PlainObject,
  owner: OfflineOwner,
): Promise<void> {
  await commitJournal(async (journal, ctx) => {
    guard(entries, owner, [], journal);
    archive(ctx, {owner, mutations: [...entries], details, resolvedAt: Date.now()});
    const at = new Map(entries.map((e, i) => [e.id, i]));
    const next = journal.map((e) => {
      const i = isSameOwner(e.owner, owner) ? at.get(e.id) : undefined;
      if (i === undefined) return e;
      const replacement = cloneJson(replacements[i]!);
      delete replacement.reportWrite;
      return replacement;
    });
    return {entries: next, result: undefined};
  }, 'replace reviewed changes');
}

export async function discardReviewedBatch(
  entries: readonly OfflineMutation[],
  details: PlainObject,
  owner: OfflineOwner,
  extraKeys: readonly string[] = [],
): Promise<void> {
  await commitJournal(async (journal, ctx) => {
    guard(entries, owner, extraKeys, journal);
    archive(ctx, {owner, mutations: [...entries], details, discardedAt: Date.now()});
    const ids = new Set(entries.map((e) => e.id));
    return {entries: journal.filter((e) => !(isSameOwner(e.owner, owner) && ids.has(e.id))), result: undefined};
  }, 'discard reviewed changes');
}

// --- loading a review ------------------------------------------------------------------------------

function isConnected(client: JournalSyncClient): boolean {
  const name = client.connection?.state.current.name;
  return name === undefined || name === 'connected';
}

async function fetchCurrentRow(client: JournalSyncClient, table: string, id: string): Promise<PlainObject | null> {
  if (!isTableName(table)) return null;
  const run = client.run as unknown as (q: unknown, o?: unknown) => Promise<unknown>;
  const answer = await new Promise<unknown>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('Latest values could not be checked. Reconnect and try again; your edits remain saved.')),
      FETCH_TIMEOUT_MS,
    );
    run.call(client, namedQueries.writeRow({table, id}), {type: 'complete'}).then(
      (value) => (clearTimeout(timer), resolve(value)),
      () => (clearTimeout(timer), reject(new Error('Latest values could not be checked. Reconnect and try again; your edits remain saved.'))),
    );
  });
  return isPlainObject(answer) ? cloneJson(answer) : null;
}

/** Compares rows as the merge must: observations without numbering, the EICR summary without derived keys. */
function comparable(table: string, row: PlainObject | null | undefined): PlainObject | null {
  if (!row) return null;
  if (table === 'report_observations') return stripObservationNumbering(row) as PlainObject;
  if (table === 'eicr_reports' && Object.hasOwn(row, 'part5_summary')) return {...row, part5_summary: stripDerivedSummaryFields(row.part5_summary)};
  return row;
}

interface MergeOutcome {
  patch: PlainObject;
  conflicts: {path: string; local: unknown; server: unknown}[];
}

function mergeEntry(entry: OfflineMutation, current: PlainObject, choose?: (path: string, local: unknown, server: unknown) => unknown): MergeOutcome {
  const conflicts: MergeOutcome['conflicts'] = [];
  const base = comparable(entry.table, entry.base) ?? {};
  const local = comparable(entry.table, entry.data)!;
  const patch = threeWayMergeRow(
    base,
    local,
    comparable(entry.table, current)!,
    (path, _b, l, r) => {
      conflicts.push({path, local: l, server: r});
      return choose ? choose(path, l, r) : r;
    },
    entry.table,
  );
  return {patch, conflicts};
}

async function inBatches<T, R>(items: readonly T[], size: number, fn: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = [];
  for (let i = 0; i < items.length; i += size) out.push(...(await Promise.all(items.slice(i, i + size).map(fn))));
  return out;
}

const reportIdsOf = (entries: readonly OfflineMutation[]) => [
  ...new Set(entries.flatMap((e) => e.dependencyKeys.filter((k) => k.startsWith('report:')).map((k) => k.slice('report:'.length)))),
];

export async function loadBatchReview(client: JournalSyncClient, batchId: string): Promise<BatchReview> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Sign in to review your saved changes.');
  if (!isConnected(client)) throw new Error('Connect to Kelvanor to compare the latest values. Your changes remain saved.');
  const journal = (await getOfflineQueue()).filter((e) => isSameOwner(e.owner, owner));
  const batch = journal.filter((e) => e.batchId === batchId);
  if (!batch.some((e) => e.conflictedAt !== undefined || e.rejectedAt !== undefined)) throw new Error('This saved change has already been updated.');
  if (hasPermissionDeniedEntries(batch)) throw new Error(PERMISSION_DENIED_SAVE_MESSAGE);

  const rows = [...new Map(batch.map((e) => [rowKey(e.table, e.data.id), e])).values()];
  const fetched = await inBatches(
    rows,
    FETCH_CONCURRENCY,
    async (e) => [rowKey(e.table, e.data.id), await fetchCurrentRow(client, e.table, String(e.data.id))] as const,
  );
  if (!isSameOwner(owner)) throw new Error('Your account changed. Sign in again to review.');
  const current: Record<string, PlainObject | null> = Object.fromEntries(fetched);

  const fields: ConflictField[] = [];
  for (const entry of batch) {
    const row = current[rowKey(entry.table, entry.data.id)] ?? null;
    if (!row) {
      if (entry.operation === 'delete' || entry.base === null) continue;
      throw new Error('This record is unavailable or your access changed. Your saved changes are retained.');
    }
    if (entry.operation === 'delete') {
      if (isPlainObject(entry.base) && rowChangedFromBase(entry.table, entry.base, row)) {
        throw new Error('An item you removed was changed on another device. Its saved changes are retained. Download your saved copy before requesting help.');
      }
      continue;
    }
    if (entry.base === null) {
      if (entry.table === 'report_observations' && observationMatchesRow(entry.data, row)) continue;
      throw new Error('This saved record now exists on another device. Download your saved copy before requesting help.');
    }
    for (const c of mergeEntry(entry, row).conflicts) {
      const rowId = String(entry.data.id);
      fields.push({key: `${entry.table}:${rowId}:${c.path}`, path: c.path, rowId, local: c.local, server: c.server});
    }
  }
  const affected = dependencyClosure(journal, batch);
  const snapshots: Record<string, ReportDocument | null> = {};
  for (const reportId of reportIdsOf(affected)) snapshots[reportId] = readLocalReport(reportId);
  return {owner, batch, affected, current, fields, snapshots};
}

// --- saving choices -----------------------------------------------------------------------------------

const pathKeys = (path: string) => path.split('.');

function equalForColumn(table: string, path: string, a: unknown, b: unknown): boolean {
  if (table === 'report_circuit_tests' && !path.includes('.')) return isDeepEqual(normalizeTestValue(path, a), normalizeTestValue(path, b));
  return isDeepEqual(a, b);
}

function chosenValue(field: ConflictField, choice: 'local' | 'server'): unknown {
  return choice === 'local' ? field.local : field.server;
}

export async function saveReviewChoices(client: JournalSyncClient, review: BatchReview, choices: ReviewChoices): Promise<void> {
  if (review.fields.some((f) => choices[f.key] !== 'local' && choices[f.key] !== 'server')) {
    throw new Error('Choose which value to keep for every field.');
  }
  const {owner, batch, affected, current} = review;
  const fieldsByRow = new Map<string, ConflictField[]>();
  for (const f of review.fields) {
    const k = f.key.slice(0, f.key.length - f.path.length - 1);
    fieldsByRow.set(k, [...(fieldsByRow.get(k) ?? []), f]);
  }
  const choiceAt = (table: string, rowId: string, path: string) => review.fields.find((f) => f.key === `${table}:${rowId}:${path}`);

  // The reviewed batch, resolved against the current rows.
  const resolvedBatch = batch.map((entry): OfflineMutation => {
    const row = current[rowKey(entry.table, entry.data.id)] ?? null;
    if (!row || entry.operation === 'delete') return cloneJson(entry);
    if (entry.base === null && entry.table === 'report_observations' && observationMatchesRow(entry.data, row)) {
      return {...cloneJson(entry), operation: 'update', base: cloneJson(row), data: {id: entry.data.id}};
    }
    const {patch} = mergeEntry(entry, row, (path, local, server) => {
      const field = choiceAt(entry.table, String(entry.data.id), path);
      return field ? chosenValue(field, choices[field.key]!) : server;
    });
    const next: OfflineMutation = {...cloneJson(entry), operation: 'update', base: cloneJson(row), data: {...patch, id: entry.data.id}};
    delete next.fieldPath;
    return next;
  });

  // Later entries of the affected batches follow the chosen values.
  const reviewedIds = new Set(batch.map((e) => e.id));
  const resolvedAffected = affected.map((entry): OfflineMutation => {
    if (reviewedIds.has(entry.id)) return resolvedBatch[batch.findIndex((e) => e.id === entry.id)]!;
    const fields = fieldsByRow.get(rowKey(entry.table, entry.data.id));
    if (!fields) return cloneJson(entry);
    const next = cloneJson(entry);
    for (const f of fields) {
      const value = chosenValue(f, choices[f.key]!);
      const path = pathKeys(f.path);
      if (isPlainObject(next.base)) next.base = setAtFieldPath(next.base, path, value);
      if (equalForColumn(entry.table, f.path, getAtFieldPath(next.data, path), f.local)) next.data = setAtFieldPath(next.data, path, value);
    }
    return next;
  });

  const batchIds = new Map<string, string>();
  const counters = new Map<string, number>();
  const replacements = resolvedAffected.map((entry) => {
    const id = batchIds.get(entry.batchId) ?? globalThis.crypto.randomUUID();
    batchIds.set(entry.batchId, id);
    const n = counters.get(id) ?? 0;
    counters.set(id, n + 1);
    const next: OfflineMutation = {...entry, batchId: id, id: `${id}-${n}`};
    delete next.lastError;
    delete next.conflictedAt;
    delete next.rejectedAt;
    return next;
  });

  const reportIds = Object.keys(review.snapshots).sort();
  const underLocks = (index: number): Promise<void> =>
    index < reportIds.length
      ? withReportLock(reportIds[index]!, () => underLocks(index + 1))
      : withOfflineReplayLock(owner, async () => {
          if (!isSameOwner(owner)) throw new Error(ACCOUNT_CHANGED_REVIEW);
          for (const reportId of reportIds) {
            if (JSON.stringify(readLocalReport(reportId)) !== JSON.stringify(review.snapshots[reportId])) throw new Error(EDITED_WHILE_REVIEWING);
          }
          const details = {choices, snapshots: review.snapshots};
          await backupReviewedBatch(affected, details, owner);
          for (const entry of batch) {
            const snapshot = review.snapshots[String(entry.data.id)];
            const row = current[rowKey(entry.table, entry.data.id)];
            if (entry.operation === 'delete' || !entry.table.endsWith('_reports') || !snapshot || !row) continue;
            const baseline = (await readReportBaseline(String(entry.data.id))) ?? (entry.base as ReportDocument | null) ?? {};
            const merged = threeWayMergeRow(
              baseline,
              snapshot,
              row,
              (path, _b, local, server) => {
                const field = choiceAt(entry.table, String(entry.data.id), path);
                return field && isDeepEqual(local, field.local) ? chosenValue(field, choices[field.key]!) : (local ?? server);
              },
              entry.table,
            );
            const preEdit = {...snapshot, ...row} as ReportDocument;
            await saveReportLocally({...preEdit, ...merged} as ReportDocument, {}, baseline as ReportDocument, preEdit);
            await saveReportBaseline({...(baseline as PlainObject), ...row} as ReportDocument);
          }
          await replaceReviewedBatch(affected, replacements, details, owner);
          const target = globalThis as {window?: unknown; dispatchEvent?: (e: Event) => boolean};
          if (target.window !== undefined) target.dispatchEvent?.(new Event('offline-report-index-updated'));
        });
  await underLocks(0);
  await settleHandledBackupsQuietly(owner, affected);
  await replayOfflineQueue(client, {owner});
}
