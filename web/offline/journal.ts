import {isJobDetailsOnlyPatch, CERTIFICATE_EDIT_DENIED} from '../domain/officeRules.ts';
import {REPORT_CHILD_TABLES, REPORT_TABLES} from '../data/reportTypes.ts';
import {isApiReachable, isNetworkOnline} from '../platform/networkState.ts';
import {
  assertStorageWritable,
  isStoragePaused,
  registerStorageRecoverySteps,
  reportStorageFailure,
  reportSyncDatabaseFailure,
} from '../platform/storageHealth.ts';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import type {RowOperation} from '../data/rowOperation.ts';
import {rowKey} from '../data/rowOperation.ts';
import {isTableName, tableColumns} from '../data/schema.ts';
import {touchesTrainingReport} from '../data/trainingIds.ts';
import {keyvalTransaction, namedError, onKeyvalLost, openKeyval, registerKeyvalRestore, requestValue} from './keyval.ts';
import {cloneJson, getAtFieldPath, isDeepEqual, isPlainObject, setAtFieldPath, type PlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {isReportTable, knownRows, operationDependencyKeys} from './rules/dependencyKeys.ts';
import type {ReportDocument} from './rules/savePlanner.ts';
import {orderBoardsBeforeCircuits} from '../base/boardOrder.ts';
import {applyUploadedPhotoUrlsToOperations} from './photoUploadOriginals.ts';
import {
  dispatchQueueEvent,
  listenForOtherTabs,
  notifyJournalChanged,
  OFFLINE_MUTATION_QUEUE_UPDATED_EVENT,
  OFFLINE_WRITES_CHANNEL,
  otherWindowNoticeCount,
} from './writesChannel.ts';

// The write journal: every write of every screen is first recorded here, in
// one IndexedDB value, and only then replayed to the sync server through the
// shared batch mutator. A recorded write leaves the journal only when the
// server has acknowledged it (or a review or recovery removes it, archiving
// it first), so nothing typed is lost to the network or the server.

export const JOURNAL_KEY = 'zero-offline-mutations';
export const CONFLICT_ARCHIVE_PREFIX = 'zero-offline-conflict-archive:';
export const REPORT_WRITE_ACK_PREFIX = 'report-write-ack:';
export {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, OFFLINE_WRITES_CHANNEL};
export const REPLAY_LOCK_PREFIX = 'kelvanor-offline-replay:';

export const JOURNAL_COMMIT_TIMEOUT_MS = 4_000;
export const ACKNOWLEDGEMENT_TIMEOUT_MS = 15_000;
export const REPAIR_FETCH_TIMEOUT_MS = 12_000;
const ROW_FETCH_TIMEOUT_MS = 4_000;

export const TRAINING_WRITE_MESSAGE = 'Training reports must be saved to the onboarding sandbox.';
export const SIGN_IN_TO_SAVE_MESSAGE = 'Sign in to save changes for your account.';
export const ACCOUNT_CHANGED_BEFORE_WRITE = 'The account changed before this write. Its previous saved work is retained.';
export const ACKNOWLEDGEMENT_PENDING_MESSAGE = 'Server acknowledgement pending. Your change remains saved locally.';
export const WAITING_FOR_ACKNOWLEDGEMENT_MESSAGE = 'Offline change is saved locally and waiting for server acknowledgement.';
export const REPLAY_LOCK_UNSUPPORTED_MESSAGE = 'Safe syncing requires browser lock support. Your changes remain saved locally.';
export const INVALID_FIELD_ACKNOWLEDGEMENT = 'Invalid field acknowledgement.';
const ROW_EXISTS_CONFLICT = 'Sync conflict: this row already exists. Your change is retained.';
const BOARD_REFERENCE_CONSTRAINT = '"fk_report_circuits_feeds_board"';

/** The draft-level facts of one report save (the draft that made it). */
export interface ReportWrite {
  owner: OfflineOwner;
  reportId: string;
  draftKey: string;
  revision: string;
  lineage: string;
  report: ReportDocument;
  fieldSequence?: number;
}

/** One journal entry. A batch is a run of consecutive entries with one batchId. */
export interface OfflineMutation extends RowOperation {
  base: PlainObject | null;
  id: string;
  batchId: string;
  owner: OfflineOwner;
  timestamp: number;
  dependencyKeys: string[];
  reportWrite?: ReportWrite;
  lastError?: string;
  conflictedAt?: number;
  rejectedAt?: number;
}

export interface ConflictArchiveRecord {
  owner: OfflineOwner;
  mutations: OfflineMutation[];
  details: PlainObject;
  savedAt?: number;
  resolvedAt?: number;
  discardedAt?: number;
}

export interface ReportWriteAck extends ReportWrite {
  batchId: string;
  sequence: number;
  settledFields?: RowOperation[];
  /** The settled field operations as this device sent them, pair by pair with settledFields. */
  lostFields?: RowOperation[];
  operations: RowOperation[];
}

export interface MutationOutcome {
  type: 'success' | 'error';
  error?: {type?: string; message?: string};
  data?: unknown;
}

/** A mutator call as the sync client takes it: "<table>.<op>"(row) or "data.batch"({operations}). */
export interface MutationRequest {
  readonly mutator: {readonly mutatorName: string};
  readonly args: unknown;
}

/** What the journal needs of the sync client (the sync engine's client). */
export interface JournalSyncClient {
  readonly userID?: string | undefined;
  readonly context?: unknown;
  readonly connection?: {readonly state: {readonly current: {readonly name: string}}};
  mutate(request: never): {client: Promise<unknown>; server: Promise<unknown>};
  run(query: never, options?: never): Promise<unknown>;
}

/**
 * The draft store's answers that the journal depends on. The draft store
 * registers them when it loads; until then no report has branches, drafts or
 * a local baseline.
 */
export interface JournalDraftAccess {
  /** Pending, unreviewed draft branches of the current owner's report. */
  recoveryBranchCount(reportId: string): number;
  /** Whether the report's current draft waits for the user's review. */
  draftNeedsReview(reportId: string): boolean;
  /** The last copy of the report known to match the server. */
  readReportBaseline(reportId: string): Promise<ReportDocument | null>;
  /** Moves the report's draft baseline to its newest acknowledgement. */
  applyAcknowledgement(owner: OfflineOwner, reportId: string): Promise<void>;
}

let drafts: JournalDraftAccess = {
  recoveryBranchCount: () => 0,
  draftNeedsReview: () => false,
  readReportBaseline: async () => null,
  applyAcknowledgement: async () => undefined,
};

export function registerJournalDraftAccess(access: Partial<JournalDraftAccess>): void {
  drafts = {...drafts, ...access};
}

// --- notifications ------------------------------------------------------------

export {listenForOtherTabs};

// --- storage --------------------------------------------------------------------

const keySets = new WeakMap<readonly string[], Set<string>>();

/** The keys as a set, made once per array: the entries of a batch share one. */
function keySet(keys: readonly string[]): Set<string> {
  let set = keySets.get(keys);
  if (!set) keySets.set(keys, (set = new Set(keys)));
  return set;
}

function asJournal(value: unknown): OfflineMutation[] {
  return Array.isArray(value) ? (value as OfflineMutation[]) : [];
}

export const ownerKeyText = (owner: OfflineOwner) => JSON.stringify({userId: owner.userId, companyId: owner.companyId});

export function reportWriteAckKey(owner: OfflineOwner, reportId: string, lineage: string): string {
  return REPORT_WRITE_ACK_PREFIX + JSON.stringify([{userId: owner.userId, companyId: owner.companyId}, reportId, lineage]);
}

/** Raised inside a commit to abort it without reporting storage failure (a review saw a change). */
export class JournalChangedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'JournalChangedError';
  }
}

export interface JournalCommitContext {
  store: IDBObjectStore;
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): void;
  delete(key: string): void;
}

/**
 * One read-modify-write of the journal in a single transaction. `compute`
 * returns the new array (or null to leave it untouched) and may read and
 * write other keys of the store in the same transaction.
 */
export async function commitJournal<T = void>(
  compute: (entries: OfflineMutation[], ctx: JournalCommitContext) => Promise<{entries: OfflineMutation[] | null; result: T}>,
  operation = 'commit mutation journal',
): Promise<T> {
  journalWrites++;
  commitsInFlight++;
  mirrorCurrentSince = null;
  const notices = otherWindowNoticeCount();
  let outcome: {entries: OfflineMutation[] | null; result: T};
  try {
    outcome = await keyvalTransaction(
      {
        mode: 'readwrite',
        timeoutMs: JOURNAL_COMMIT_TIMEOUT_MS,
        timeoutMessage: 'The journal commit timed out.',
        abortMessage: 'The journal transaction was aborted.',
      },
      async (store) => {
        const ctx: JournalCommitContext = {
          store,
          get: (key) => requestValue(store.get(key)),
          put: (key, value) => void store.put(value, key),
          delete: (key) => void store.delete(key),
        };
        const current = asJournal(await ctx.get(JOURNAL_KEY));
        rememberJournal(current);
        const next = await compute(current, ctx);
        if (next.entries) store.put(next.entries, JOURNAL_KEY);
        return next;
      },
    );
  } catch (error) {
    // A failed commit leaves the copy in doubt: the next reader reads the store.
    commitsInFlight--;
    if (!(error instanceof JournalChangedError)) {
      if (!reportSyncDatabaseFailure(error)) reportStorageFailure(error, 'journal', operation);
    }
    throw error;
  }
  if (outcome.entries) rememberJournal(outcome.entries);
  commitsInFlight--;
  // The last of this page's commits leaves the store holding what it wrote
  // (or what it read, when it wrote nothing), settled before the listeners
  // hear of it, so that their reads take the copy.
  if (commitsInFlight === 0) mirrorCurrentSince = notices;
  if (outcome.entries) notifyJournalChanged();
  return outcome.result;
}

// --- the journal held in memory ----------------------------------------------------------
//
// The journal as this page last read or wrote it. When the browser deletes the
// database under a running page (site data cleared, storage evicted), this copy
// is the only one left: it is written into the store as it is created again,
// and until then the page counts its entries as work held only in memory.
let journalMirror: OfflineMutation[] = [];
let heldInMemory = false;
const heldListeners = new Set<() => void>();

// Every write of the journal is a read-modify-write inside one transaction,
// so a copy can only go out of date through a write of another window, and
// every window announces its writes on the writes channel. While no such
// notice has come since this page last read or committed the journal, and
// none of its own commits is still on its way, the copy is what the store
// holds: readers take it instead of decoding the whole journal again (it
// carries whole report documents, and each commit has several readers).
// Holds the count of other windows' notices when the copy was taken; null
// while the copy is not known to match the store.
let mirrorCurrentSince: number | null = null;
let commitsInFlight = 0;

function isMirrorCurrent(): boolean {
  return mirrorCurrentSince !== null && commitsInFlight === 0 && !heldInMemory && otherWindowNoticeCount() === mirrorCurrentSince;
}

function rememberJournal(entries: OfflineMutation[]): void {
  journalMirror = entries;
}

function setHeldInMemory(held: boolean): void {
  if (heldInMemory === held) return;
  heldInMemory = held;
  for (const listener of [...heldListeners]) listener();
  dispatchQueueEvent();
}

/** True while journal entries exist only in this page's memory, not on disk. */
export function isJournalHeldInMemory(): boolean {
  return heldInMemory;
}

export function subscribeJournalHeld(listener: () => void): () => void {
  heldListeners.add(listener);
  return () => heldListeners.delete(listener);
}

/** Opens the store again, which writes the held journal back when the store had to be created anew. */
export async function restoreHeldJournal(): Promise<void> {
  if (!heldInMemory) return;
  await openKeyval();
  setHeldInMemory(false);
  notifyJournalChanged();
}

registerKeyvalRestore(() => (journalMirror.length > 0 ? [[JOURNAL_KEY, journalMirror]] : []));
onKeyvalLost(() => {
  mirrorCurrentSince = null;
  if (journalMirror.length === 0) return;
  setHeldInMemory(true);
  restoreHeldJournal().catch((error: unknown) => reportStorageFailure(error, 'journal', 'write back journal held in memory'));
});

/** Tests start each case as a fresh page load. */
export function resetJournalMemoryForTests(): void {
  sharedRead = null;
  mirrorCurrentSince = null;
  journalMirror = [];
  heldInMemory = false;
}

// The listeners of one journal change all read it at once (the save state,
// the unsynced list, the lock's wait...), and each whole read is a transaction
// of its own, which on a slow store queues behind the edits' writes. A read
// asked for while one is on its way shares it, unless this page has started a
// write of the journal since: a read must see every write begun before it.
let journalWrites = 0;
let sharedRead: {writes: number; read: Promise<OfflineMutation[]>} | null = null;

export function getOfflineQueue(): Promise<OfflineMutation[]> {
  if (isMirrorCurrent()) return Promise.resolve(journalMirror.slice());
  if (sharedRead?.writes === journalWrites) return sharedRead.read;
  const shared = {writes: journalWrites, read: readOfflineQueue()};
  sharedRead = shared;
  const done = () => {
    if (sharedRead === shared) sharedRead = null;
  };
  shared.read.then(done, done);
  return shared.read;
}

async function readOfflineQueue(): Promise<OfflineMutation[]> {
  const writes = journalWrites;
  const notices = otherWindowNoticeCount();
  try {
    const db = await openKeyval();
    const value = await requestValue(db.transaction('keyval', 'readonly').objectStore('keyval').get(JOURNAL_KEY));
    const entries = asJournal(value);
    // A commit of this page begun since may have finished first: its copy is the newer one.
    if (journalWrites === writes) {
      rememberJournal(entries);
      mirrorCurrentSince = notices;
    }
    return entries;
  } catch (error) {
    // While the store does not answer, the held copy is what this page knows.
    if (heldInMemory) {
      reportStorageFailure(error, 'journal', 'read mutation journal');
      return journalMirror;
    }
    reportStorageFailure(error, 'journal', 'read mutation journal');
    throw error;
  }
}

export async function getOwnedOfflineQueue(owner: OfflineOwner | null = getOfflineOwner()): Promise<OfflineMutation[]> {
  if (!owner) return [];
  return (await getOfflineQueue()).filter((e) => isSameOwner(e.owner, owner));
}

export async function getOfflineQueueCount(): Promise<number> {
  return (await getOwnedOfflineQueue()).length;
}

export async function getReportOfflineQueue(reportId: string): Promise<OfflineMutation[]> {
  const key = `report:${reportId}`;
  return (await getOwnedOfflineQueue()).filter((e) => keySet(e.dependencyKeys).has(key));
}

export async function readReportWriteAck(owner: OfflineOwner, reportId: string, lineage: string): Promise<ReportWriteAck | null> {
  const db = await openKeyval();
  const value = await requestValue(
    db
      .transaction('keyval', 'readonly')
      .objectStore('keyval')
      .get(reportWriteAckKey(owner, reportId, lineage)),
  );
  return isPlainObject(value) ? (value as unknown as ReportWriteAck) : null;
}

export function groupOfflineMutations(entries: readonly OfflineMutation[]): OfflineMutation[][] {
  const batches: OfflineMutation[][] = [];
  for (const entry of entries) {
    const last = batches[batches.length - 1];
    if (last && last[0]!.batchId === entry.batchId) last.push(entry);
    else batches.push([entry]);
  }
  return batches;
}

export function deduplicateBatchDeletes<T extends RowOperation>(operations: readonly T[]): T[] {
  const seen = new Set<string>();
  return operations.filter((op) => {
    if (op.operation !== 'delete') return true;
    const key = rowKey(op.table, op.data.id);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// --- classification ---------------------------------------------------------------

const TRANSIENT_PREFIXES = ['server acknowledgement pending.', 'photo upload is waiting for ', 'photo upload timed out.'];
const TRANSIENT_WORDS = [
  'Failed to fetch',
  'NetworkError',
  'Load failed',
  'The network connection was lost',
  'The Internet connection appears to be offline',
  'offline',
  'disconnected',
  'not connected',
].map((w) => new RegExp(`^${w.replace(/ /g, '\\s+')}(?![A-Za-z0-9_])`, 'i'));

/** Failure texts that mean "not yet": the write is retried, not reviewed. */
export function isTransientSyncError(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const trimmed = text.trimStart();
  const lower = trimmed.toLowerCase();
  return TRANSIENT_PREFIXES.some((p) => lower.startsWith(p)) || TRANSIENT_WORDS.some((w) => w.test(trimmed));
}

export function journalEntryNeedsReview(entry: OfflineMutation): boolean {
  if (entry.conflictedAt !== undefined || entry.rejectedAt !== undefined) return true;
  return typeof entry.lastError === 'string' && !isTransientSyncError(entry.lastError);
}

export function isConflictText(text: string): boolean {
  return text.includes('Sync conflict at') || text.includes('Sync conflict:');
}

// --- recording --------------------------------------------------------------------------

function randomId(): string {
  return globalThis.crypto.randomUUID();
}

function plainOperation(op: RowOperation): RowOperation {
  const copy: RowOperation = {table: op.table, operation: op.operation, data: cloneJson(op.data)};
  if (op.base !== undefined) copy.base = op.base === null ? null : cloneJson(op.base);
  if (op.fieldPath) copy.fieldPath = [...op.fieldPath];
  return copy;
}

/** Applies one operation to the row the journal leaves, null after a delete. */
function applyToRow(row: PlainObject | null, op: RowOperation): PlainObject | null {
  if (op.operation === 'delete') return null;
  if (op.fieldPath) {
    const start = row ?? (isPlainObject(op.base) ? {...op.base} : {id: op.data.id});
    const column = op.fieldPath[0]!;
    const value = getAtFieldPath(op.data, op.fieldPath);
    const nextColumn = op.fieldPath.length === 1 ? value : setAtFieldPath(start[column] ?? {}, op.fieldPath.slice(1), value);
    const next: PlainObject = {...start};
    if (nextColumn === undefined) delete next[column];
    else next[column] = nextColumn;
    return next;
  }
  const start = row ?? (isPlainObject(op.base) ? op.base : {});
  return {...start, ...op.data};
}

/** Rows as the owner's journal leaves them: key → row, null when deleted. */
function journalRows(entries: readonly OfflineMutation[], owner: OfflineOwner): Map<string, PlainObject | null> {
  const rows = new Map<string, PlainObject | null>();
  for (const entry of entries) {
    if (!isSameOwner(entry.owner, owner)) continue;
    const key = rowKey(entry.table, entry.data.id);
    const before = rows.has(key) ? rows.get(key)! : isPlainObject(entry.base) ? entry.base : null;
    rows.set(key, applyToRow(before, entry));
  }
  return rows;
}

export {operationDependencyKeys};

export async function enqueueOfflineMutations(
  operations: readonly RowOperation[],
  owner: OfflineOwner | null = getOfflineOwner(),
  dependencyKeys?: readonly string[],
  reportWrite?: ReportWrite,
): Promise<string[]> {
  if (operations.length === 0) return [];
  if (!owner) throw new Error(SIGN_IN_TO_SAVE_MESSAGE);
  const batchId = randomId();
  const timestamp = Date.now();
  const ownerCopy = {userId: owner.userId, companyId: owner.companyId};
  return commitJournal(async (existing) => {
    const rows = journalRows(existing, ownerCopy);
    const fresh: OfflineMutation[] = operations.map((op, n) => {
      const entry: OfflineMutation = {
        ...plainOperation(op),
        base: op.base === undefined || op.base === null ? null : cloneJson(op.base),
        id: `${batchId}-${n}`,
        batchId,
        owner: {...ownerCopy},
        timestamp,
        dependencyKeys: [],
      };
      const key = rowKey(entry.table, entry.data.id);
      const live = rows.get(key);
      if (entry.base === null && live) {
        // A row created offline and edited again must not be inserted twice.
        entry.base = cloneJson(live);
        if (entry.operation === 'insert' || entry.operation === 'upsert') entry.operation = 'update';
      }
      rows.set(key, applyToRow(rows.has(key) ? rows.get(key)! : entry.base, entry));
      return entry;
    });
    if (reportWrite) fresh[0]!.reportWrite = cloneJson(reportWrite);
    const owned = existing.filter((e) => isSameOwner(e.owner, ownerCopy));
    const keys = dependencyKeys ? [...new Set(dependencyKeys)].sort() : operationDependencyKeys(fresh, owned);
    // One array for the whole batch: IndexedDB stores a value's shared
    // references once, so a batch of n rows with n keys costs n, not n².
    // Nothing writes to an entry's keys after this.
    for (const entry of fresh) entry.dependencyKeys = keys;
    return {entries: [...existing, ...fresh], result: fresh.map((e) => e.id)};
  });
}

// --- acknowledgement ----------------------------------------------------------------

function reportRowIds(report: ReportDocument | null | undefined): {ids: Set<string>; boards: Set<string>; circuits: Set<string>} {
  const ids = new Set<string>();
  const boards = new Set<string>();
  const circuits = new Set<string>();
  if (!report) return {ids, boards, circuits};
  if (typeof report.id === 'string') ids.add(report.id);
  for (const obs of (report.observations as PlainObject[] | undefined) ?? []) if (typeof obs?.id === 'string') ids.add(obs.id);
  for (const board of (report.boards as PlainObject[] | undefined) ?? []) {
    if (typeof board?.id !== 'string') continue;
    ids.add(board.id);
    boards.add(board.id);
    for (const c of (board.circuits as PlainObject[] | undefined) ?? []) {
      if (typeof c?.id !== 'string') continue;
      ids.add(c.id);
      circuits.add(c.id);
    }
    for (const t of (board.circuit_tests as PlainObject[] | undefined) ?? []) if (typeof t?.id === 'string') ids.add(t.id);
  }
  return {ids, boards, circuits};
}

export function operationConcernsReport(op: RowOperation, reportId: string, report?: ReportDocument | null): boolean {
  if (op.operation === 'delete') return true;
  const {ids, boards, circuits} = reportRowIds(report);
  ids.add(reportId);
  const row = {...(op.base ?? {}), ...op.data};
  return (
    ids.has(String(row.id)) ||
    row.reportId === reportId ||
    row.eicReportId === reportId ||
    (typeof row.boardId === 'string' && boards.has(row.boardId)) ||
    (typeof row.circuitId === 'string' && circuits.has(row.circuitId))
  );
}

const stripEntry = (entry: OfflineMutation): RowOperation => {
  const op: RowOperation = {table: entry.table, operation: entry.operation, data: cloneJson(entry.data), base: entry.base};
  if (entry.fieldPath) op.fieldPath = [...entry.fieldPath];
  return op;
};

/**
 * Removes an acknowledged batch and records the acknowledgement of each
 * report save in it; then the drafts move their baselines forward.
 */
async function acknowledgeBatch(owner: OfflineOwner, batchId: string, settled: ReadonlyMap<string, PlainObject>): Promise<number> {
  const acknowledged = await commitJournal(async (entries, ctx) => {
    const removed = entries.filter((e) => e.batchId === batchId && isSameOwner(e.owner, owner));
    if (removed.length === 0) return {entries: null, result: [] as ReportWrite[]};
    const writes: ReportWrite[] = [];
    for (const entry of removed) {
      if (!entry.reportWrite) continue;
      const write = entry.reportWrite;
      const key = reportWriteAckKey(write.owner, write.reportId, write.lineage);
      const previous = await ctx.get(key);
      const sequence = (isPlainObject(previous) && typeof previous.sequence === 'number' ? previous.sequence : 0) + 1;
      const operations = removed
        .filter((e) => operationConcernsReport(e, write.reportId, write.report))
        .map((e) => {
          const op = stripEntry(e);
          const value = settled.get(e.id);
          if (value) op.data = cloneJson(value);
          return op;
        });
      const lost = removed.filter((e) => e.fieldPath && settled.has(e.id));
      const settledFields = lost.map((e) => ({...stripEntry(e), data: cloneJson(settled.get(e.id)!)}));
      const ack: ReportWriteAck = {
        ...cloneJson(write),
        batchId,
        sequence,
        operations,
        ...(settledFields.length ? {settledFields, lostFields: lost.map(stripEntry)} : {}),
      };
      ctx.put(key, ack);
      writes.push(write);
    }
    return {entries: entries.filter((e) => !(e.batchId === batchId && isSameOwner(e.owner, owner))), result: writes};
  });
  for (const write of acknowledged ?? []) {
    await drafts.applyAcknowledgement(write.owner, write.reportId).catch(() => undefined);
  }
  return acknowledged === undefined ? 0 : 1;
}

/**
 * Rows whose refused writes are dropped from the journal instead of kept for
 * review. A snippet is the company's shared library, not part of any report:
 * a refusal (a role without the library right) cannot be settled by the user's
 * review, and kept in the journal it would stay marked for ever.
 */
const DROPPED_WHEN_REFUSED = new Set(['snippets']);

const droppedWrites = new Map<string, string>();

function isDroppedWhenRefused(batch: readonly OfflineMutation[]): boolean {
  return batch.length > 0 && batch.every((e) => DROPPED_WHEN_REFUSED.has(e.table));
}

/** Tells the member that a queued snippet was refused and is gone. */
function reportDroppedWrite(batch: readonly OfflineMutation[], message: string): void {
  if ((globalThis as {window?: unknown}).window === undefined) return;
  const first = batch[0]!;
  const title = typeof first.data.title === 'string' && first.data.title.trim() ? first.data.title.trim() : 'Untitled snippet';
  // Loaded when first needed: the journal runs without the UI kit in its unit tests.
  void import('../ui/toast.tsx').then(({toast}) => toast.error(`Snippet not saved: ${title}`, {description: message})).catch(() => undefined);
}

/**
 * Removes a refused batch of rows that are dropped when refused, alone: no
 * other entry changes, and the batch no longer holds anything back.
 */
async function dropRefusedBatch(owner: OfflineOwner, batch: readonly OfflineMutation[], message: string): Promise<void> {
  const batchId = batch[0]!.batchId;
  const dropped = await commitJournal(async (entries) => {
    const mine = (e: OfflineMutation) => e.batchId === batchId && isSameOwner(e.owner, owner);
    const removed = entries.filter(mine);
    return {entries: removed.length ? entries.filter((e) => !mine(e)) : null, result: removed};
  }, 'drop refused mutation');
  for (const entry of dropped) droppedWrites.set(entry.id, message);
  if (dropped.length) reportDroppedWrite(dropped, message);
}

/** A batch the server refused or could not take: kept and marked, or for snippets dropped. */
async function settleBatchFailure(owner: OfflineOwner, batch: readonly OfflineMutation[], message: string, rejected: boolean): Promise<void> {
  if (rejected && !isConflictText(message) && isDroppedWhenRefused(batch)) await dropRefusedBatch(owner, batch, message);
  else await markBatchFailure(owner, batch[0]!.batchId, message, rejected);
}

async function markBatchFailure(owner: OfflineOwner, batchId: string, message: string, rejected: boolean): Promise<number> {
  const now = Date.now();
  return commitJournal(async (entries) => {
    let count = 0;
    const next = entries.map((e) => {
      if (e.batchId !== batchId || !isSameOwner(e.owner, owner)) return e;
      count++;
      if (e.conflictedAt !== undefined || e.rejectedAt !== undefined) return e;
      const marked: OfflineMutation = {...e, lastError: message};
      if (isConflictText(message)) marked.conflictedAt = now;
      else if (rejected) marked.rejectedAt = now;
      return marked;
    });
    return {entries: count ? next : null, result: count};
  });
}

// --- locks ---------------------------------------------------------------------------

interface LockManagerLike {
  request<T>(name: string, options: {mode: 'exclusive'; signal?: AbortSignal}, fn: () => Promise<T>): Promise<T>;
}

function webLocks(): LockManagerLike | undefined {
  const nav = (globalThis as {navigator?: {locks?: LockManagerLike}}).navigator;
  return nav?.locks && typeof nav.locks.request === 'function' ? nav.locks : undefined;
}

export function replayLockName(owner: OfflineOwner): string {
  return `${REPLAY_LOCK_PREFIX}${owner.userId}:${owner.companyId}`;
}

/** Holds the cross-tab replay lock of the owner; callers that also need a report lock take that first. */
export async function withOfflineReplayLock<T>(owner: OfflineOwner, fn: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) throw signal.reason ?? namedError('AbortError', 'The operation was aborted.');
  const locks = webLocks();
  if (!locks) {
    if ((globalThis as {window?: unknown}).window !== undefined) throw new Error(REPLAY_LOCK_UNSUPPORTED_MESSAGE);
    return fn();
  }
  return locks.request(replayLockName(owner), {mode: 'exclusive', ...(signal ? {signal} : {})}, fn);
}

// --- sync client access ----------------------------------------------------------------------

interface ClientAccount {
  userId: string;
  companyId: string | null;
  role: string | null;
}

function clientAccount(client: JournalSyncClient): ClientAccount | null {
  const ctx = isPlainObject(client.context) ? client.context : {};
  const userId = typeof client.userID === 'string' && client.userID ? client.userID : typeof ctx.sub === 'string' ? ctx.sub : '';
  if (!userId) return null;
  return {
    userId,
    companyId: typeof ctx.companyId === 'string' && ctx.companyId ? ctx.companyId : null,
    role: typeof ctx.role === 'string' ? ctx.role : null,
  };
}

function isConnected(client: JournalSyncClient): boolean {
  const name = client.connection?.state.current.name;
  return name === undefined || name === 'connected';
}

type Mutate = (request: MutationRequest) => {client: Promise<MutationOutcome>; server: Promise<MutationOutcome>};
type Run = (query: unknown, options?: unknown) => Promise<unknown>;

function mutateWith(client: JournalSyncClient): Mutate {
  return (client.mutate as unknown as Mutate).bind(client);
}

function runWith(client: JournalSyncClient): Run {
  return (client.run as unknown as Run).bind(client);
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T | typeof TIMED_OUT> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(TIMED_OUT), ms);
    promise.then(
      (value) => (clearTimeout(timer), resolve(value)),
      (error: unknown) => (clearTimeout(timer), reject(error)),
    );
  });
}
const TIMED_OUT = Symbol('timed out');

/** Reads one row as it stands: the server's answer when it can be had, the local replica's otherwise. */
type RowLookup = (table: string, id: string) => Promise<PlainObject | null>;

const browserKnowsOffline = () => (globalThis as {navigator?: {onLine?: boolean}}).navigator?.onLine === false;

/**
 * The row lookups of one write. A device that knows it has no network asks only its replica,
 * and once the server has let one lookup time out the write's other rows come from the replica
 * too: the connection can still look up for a while after the network has gone, and waiting
 * out the timeout for every row would hold a write of many rows for minutes.
 */
function rowLookups(client: JournalSyncClient): RowLookup {
  const run = runWith(client);
  let serverSilent = false;
  return async (table, id) => {
    if (!isTableName(table)) return null;
    const query = namedQueries.writeRow({table, id});
    try {
      if (!serverSilent && !browserKnowsOffline() && isConnected(client) && client.connection) {
        const answer = await withTimeout(run(query, {type: 'complete'}), ROW_FETCH_TIMEOUT_MS);
        if (answer !== TIMED_OUT) return isPlainObject(answer) ? cloneJson(answer) : null;
        serverSilent = true;
      }
      const local = await run(query);
      return isPlainObject(local) ? cloneJson(local) : null;
    } catch {
      return null;
    }
  };
}

// --- server answers ahead of the journal ----------------------------------------------------------

// A batch the server has answered with success is committed there, but it
// leaves the journal only after the acknowledgement is written to disk. A
// caller that needs only the server's copy (a lock, which runs against the
// server's database) can go on as soon as the answer is in.
const committedBatches = new Set<string>();
const committedListeners = new Set<() => void>();

function setBatchCommitted(batchId: string, committed: boolean): void {
  if (committed) committedBatches.add(batchId);
  else committedBatches.delete(batchId);
  for (const listener of [...committedListeners]) listener();
}

/** True while a batch the server answered with success is still on its way out of the journal. */
export function isBatchCommitted(batchId: string): boolean {
  return committedBatches.has(batchId);
}

/** Called whenever a batch's success answer arrives from the server or its entries have left the journal. */
export function subscribeBatchCommitted(listener: () => void): () => void {
  committedListeners.add(listener);
  return () => committedListeners.delete(listener);
}

// --- replay -----------------------------------------------------------------------------------

export interface ReplayResult {
  replayed: number;
  failed: number;
}

const replays = new Map<string, Promise<ReplayResult>>();

function ownerOfClient(client: JournalSyncClient): OfflineOwner | null {
  const account = clientAccount(client);
  return account?.companyId ? {userId: account.userId, companyId: account.companyId} : null;
}

export function replayOfflineQueue(client: JournalSyncClient, options: {owner?: OfflineOwner} = {}): Promise<ReplayResult> {
  const owner = options.owner ?? ownerOfClient(client) ?? getOfflineOwner();
  if (!owner) return Promise.resolve({replayed: 0, failed: 0});
  const key = ownerKeyText(owner);
  const running = replays.get(key);
  if (running) return running;
  const run = withOfflineReplayLock(owner, () => replayLocked(client, owner)).finally(() => {
    if (replays.get(key) === run) replays.delete(key);
  });
  replays.set(key, run);
  return run;
}

/** Batch failures that let the loop carry on with other batches. */
type Attempt = {kind: 'acknowledged'} | {kind: 'failed'; message: string; rejected: boolean; endsRun: boolean};

/**
 * How many independent batches may wait for the server at once. Each one
 * spends most of its time waiting for the server's answer, so sending them
 * one by one would cap a long offline queue at about ten batches a second.
 * Batches that share a dependency key still go strictly one after another:
 * a batch in flight blocks its keys until it leaves the journal.
 */
export const REPLAY_WINDOW = 8;

async function replayLocked(client: JournalSyncClient, owner: OfflineOwner): Promise<ReplayResult> {
  const result: ReplayResult = {replayed: 0, failed: 0};
  if (isStoragePaused()) return result;
  const ownerWasCurrent = isSameOwner(owner);
  const stillRunnable = () => !isStoragePaused() && (!ownerWasCurrent || isSameOwner(owner)) && isConnected(client);
  if (ownerWasCurrent && isConnected(client)) {
    await repairAutoArchiveBatches(client, owner).catch(() => undefined);
    await repairBoardReferenceOrder(owner).catch(() => undefined);
  }
  const tried = new Set<string>();
  const inFlight = new Set<Promise<void>>();
  let ended = false;
  let failure: {error: unknown} | null = null;
  const settle = async (batch: readonly OfflineMutation[], attempt: Attempt): Promise<void> => {
    if (attempt.kind === 'acknowledged') {
      result.replayed += batch.length;
      return;
    }
    await settleBatchFailure(owner, batch, attempt.message, attempt.rejected);
    result.failed += batch.length;
    if (attempt.endsRun) ended = true;
  };
  try {
    while (!ended && stillRunnable()) {
      // Tried batches stay blocked while they are in the journal, so a batch
      // that depends on one in flight waits for its acknowledgement.
      const free = REPLAY_WINDOW - inFlight.size;
      const batches = free > 0 ? nextReplayableBatches(await getOwnedOfflineQueue(owner), tried, free) : [];
      if (batches.length === 0) {
        if (inFlight.size === 0) break;
        await Promise.race(inFlight);
        continue;
      }
      for (const batch of batches) {
        if (ended || !stillRunnable()) break;
        tried.add(batch[0]!.batchId);
        assertStorageWritable();
        if (ownerWasCurrent && !isSameOwner(owner)) {
          ended = true;
          break;
        }
        const run: Promise<void> = sendBatch(client, owner, batch)
          .then((attempt) => settle(batch, attempt))
          .catch((error: unknown) => {
            failure ??= {error};
            ended = true;
          })
          .finally(() => inFlight.delete(run));
        inFlight.add(run);
      }
    }
  } finally {
    await Promise.all(inFlight);
  }
  if (failure) throw (failure as {error: unknown}).error;
  return result;
}

/**
 * Up to `limit` batches that may go now, in journal order. A batch taken here
 * blocks its keys for the rest of the walk, as a tried one does, so two
 * batches that depend on each other are never taken together.
 */
function nextReplayableBatches(entries: readonly OfflineMutation[], tried: ReadonlySet<string>, limit: number): OfflineMutation[][] {
  const blocked = new Set<string>();
  const block = (keys: readonly string[]) => keys.forEach((k) => blocked.add(k));
  const taken: OfflineMutation[][] = [];
  for (const batch of groupOfflineMutations(entries)) {
    if (taken.length >= limit) break;
    const keys = batch[0]!.dependencyKeys;
    if (touchesTrainingReport(batch)) continue;
    const branched = keys.some((k) => k.startsWith('report:') && drafts.recoveryBranchCount(k.slice('report:'.length)) > 1);
    const marked = batch.some((e) => e.conflictedAt !== undefined || e.rejectedAt !== undefined);
    const held = branched || marked || tried.has(batch[0]!.batchId) || keys.some((k) => blocked.has(k));
    block(keys);
    if (!held) taken.push(batch);
  }
  return taken;
}

async function sendBatch(client: JournalSyncClient, owner: OfflineOwner, batch: readonly OfflineMutation[]): Promise<Attempt> {
  const sent = deduplicateBatchDeletes(batch);
  // A photo that finished uploading while its save waited here goes out under
  // its server url: the queued "local:" reference would take the url off the row.
  let operations: RowOperation[];
  try {
    operations = await applyUploadedPhotoUrlsToOperations(sent.map(stripEntry), owner);
    assertStorageWritable();
  } catch (error) {
    return {kind: 'failed', message: errorMessage(error), rejected: false, endsRun: true};
  }
  const name = operations.some((op) => op.fieldPath) ? 'reportFields' : 'batch';
  const args = {operations, operationId: batch[0]!.batchId, ownerId: owner.userId, companyId: owner.companyId};
  let outcome: {client: Promise<MutationOutcome>; server: Promise<MutationOutcome>};
  try {
    outcome = mutateWith(client)(mutators.data[name](args as never) as unknown as MutationRequest);
  } catch (error) {
    return {kind: 'failed', message: errorMessage(error), rejected: false, endsRun: true};
  }
  outcome.client.catch(() => undefined);
  const settle = async (): Promise<Attempt> => {
    const local = await outcome.client;
    const server = await outcome.server;
    return interpretOutcome(owner, batch[0]!.batchId, sent, local, server);
  };
  const settling = settle().catch((error: unknown): Attempt => ({kind: 'failed', message: errorMessage(error), rejected: false, endsRun: true}));
  const first = await withTimeout(settling, ACKNOWLEDGEMENT_TIMEOUT_MS);
  if (first !== TIMED_OUT) return first;
  // The server result keeps being awaited: a late acknowledgement still removes the batch.
  void settling.then(async (late) => {
    if (late.kind === 'failed' && !late.endsRun) await settleBatchFailure(owner, batch, late.message, late.rejected).catch(() => undefined);
  });
  return {kind: 'failed', message: ACKNOWLEDGEMENT_PENDING_MESSAGE, rejected: false, endsRun: false};
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function interpretOutcome(
  owner: OfflineOwner,
  batchId: string,
  sent: readonly OfflineMutation[],
  local: MutationOutcome,
  server: MutationOutcome,
): Promise<Attempt> {
  // The server's answer is authoritative: a local refusal against a stale
  // replica does not outweigh a write the server applied.
  if (server?.type !== 'success') {
    const failure = server?.type === 'error' ? server : local?.type === 'error' ? local : server;
    const message = failure?.error?.message ?? 'The server refused the saved change.';
    const rejected = failure?.error?.type === 'app';
    return {kind: 'failed', message, rejected, endsRun: !rejected && !isConflictText(message)};
  }
  const settled = new Map<string, PlainObject>();
  const data = server.data;
  const fields = isPlainObject(data) && Array.isArray(data.settledFields) ? data.settledFields : [];
  for (const field of fields) {
    const index = isPlainObject(field) && typeof field.index === 'number' ? field.index : -1;
    const entry = sent[index];
    const value = isPlainObject(field) && isPlainObject(field.data) ? field.data : null;
    if (!entry || !entry.fieldPath || !value || value.id !== entry.data.id) {
      return {kind: 'failed', message: INVALID_FIELD_ACKNOWLEDGEMENT, rejected: true, endsRun: false};
    }
    settled.set(entry.id, value);
  }
  setBatchCommitted(batchId, true);
  try {
    await acknowledgeBatch(owner, batchId, settled);
  } finally {
    setBatchCommitted(batchId, false);
  }
  return {kind: 'acknowledged'};
}

// --- repairs --------------------------------------------------------------------------------

async function archiveRecord(ctx: JournalCommitContext, record: ConflictArchiveRecord): Promise<void> {
  ctx.put(CONFLICT_ARCHIVE_PREFIX + randomId(), cloneJson(record));
}

/** Replaces a batch that is still unchanged in the journal by new entries, archiving the old ones. */
async function replaceBatch(
  owner: OfflineOwner,
  batch: readonly OfflineMutation[],
  action: string,
  rewrite: (entry: OfflineMutation) => OfflineMutation,
): Promise<boolean> {
  const batchId = randomId();
  return commitJournal(async (entries, ctx) => {
    const current = entries.filter((e) => e.batchId === batch[0]!.batchId && isSameOwner(e.owner, owner));
    if (!isDeepEqual(current, batch)) return {entries: null, result: false};
    await archiveRecord(ctx, {owner, mutations: [...batch], details: {action}, savedAt: Date.now()});
    const keys = cloneJson(batch[0]!.dependencyKeys);
    // The batch keeps one shared array of keys (see enqueueOfflineMutations), so
    // entries are copied without it.
    const replacement = batch.map((entry, n) => ({
      ...rewrite({...cloneJson({...entry, dependencyKeys: []}), dependencyKeys: keys}),
      dependencyKeys: keys,
      id: `${batchId}-${n}`,
      batchId,
    }));
    const at = entries.findIndex((e) => e.batchId === batch[0]!.batchId && isSameOwner(e.owner, owner));
    const rest = entries.filter((e) => !(e.batchId === batch[0]!.batchId && isSameOwner(e.owner, owner)));
    rest.splice(at, 0, ...replacement);
    return {entries: rest, result: true};
  }, 'repair mutation journal');
}

function withoutMarks(entry: OfflineMutation): OfflineMutation {
  const next = {...entry};
  delete next.lastError;
  delete next.conflictedAt;
  delete next.rejectedAt;
  return next;
}

async function repairBoardReferenceOrder(owner: OfflineOwner): Promise<void> {
  for (const batch of groupOfflineMutations(await getOwnedOfflineQueue(owner))) {
    const eligible = batch.every((e) => e.rejectedAt !== undefined && e.conflictedAt === undefined && (e.lastError ?? '').includes(BOARD_REFERENCE_CONSTRAINT));
    if (!eligible) continue;
    const reordered = orderBoardsBeforeCircuits(batch, REPORT_TABLES);
    if (reordered.every((entry, n) => entry === batch[n])) continue;
    const reports = batch[0]!.dependencyKeys.filter((k) => k.startsWith('report:')).map((k) => k.slice('report:'.length));
    if (reports.some((r) => drafts.draftNeedsReview(r) || drafts.recoveryBranchCount(r) > 1)) continue;
    let n = 0;
    await replaceBatch(owner, batch, 'repair-board-reference-order', () => withoutMarks(cloneJson({...reordered[n++]!, dependencyKeys: []})));
  }
}

/** The eight planner tables of the auto-archive, by report type. */
const PLANNER_TABLES: Readonly<Record<string, string>> = {
  EICR: 'eicr_reports',
  EIC: 'eic_reports',
  COC: 'eic_reports',
  MW: 'minor_works_reports',
  SATR: 'solar_array_test_reports',
  EVC: 'ev_charger_reports',
  DN: 'danger_notice_reports',
  PAT: 'pat_testing_reports',
  VTC: 'ventilation_test_reports',
};
const PLANNER_TABLE_SET = new Set(Object.values(PLANNER_TABLES));
const ARCHIVE_AFTER_DAYS = 30;

export interface PlannerReportSummary {
  id: string;
  reportType?: string | null;
  status?: string | null;
  isArchived?: boolean | null;
  columnPlacedAt?: string | number | null;
  companyId?: string | null;
}

function calendarDaysBetween(from: Date, to: Date): number {
  const a = Date.UTC(from.getFullYear(), from.getMonth(), from.getDate());
  const b = Date.UTC(to.getFullYear(), to.getMonth(), to.getDate());
  return Math.round((b - a) / 86_400_000);
}

function isDueForArchive(summary: PlannerReportSummary, completedColumnId: string, now: Date): boolean {
  if (summary.status !== completedColumnId || summary.isArchived === true) return false;
  if (!PLANNER_TABLES[summary.reportType ?? '']) return false;
  if (summary.columnPlacedAt === null || summary.columnPlacedAt === undefined) return false;
  const placed = new Date(summary.columnPlacedAt);
  return !Number.isNaN(placed.getTime()) && calendarDaysBetween(placed, now) > ARCHIVE_AFTER_DAYS;
}

/** Reports that have sat in the completed planner column for over 30 days are archived. */
export function planAutoArchive(summaries: readonly PlannerReportSummary[], completedColumnId: string, now: Date | number = Date.now()): RowOperation[] {
  const at = new Date(now);
  return summaries
    .filter((s) => isDueForArchive(s, completedColumnId, at))
    .map((s) => ({
      table: PLANNER_TABLES[s.reportType!]!,
      operation: 'update' as const,
      data: {id: s.id, isArchived: true},
      base: {id: s.id, isArchived: s.isArchived ?? null},
    }));
}

async function repairAutoArchiveBatches(client: JournalSyncClient, owner: OfflineOwner): Promise<void> {
  const candidates = groupOfflineMutations(await getOwnedOfflineQueue(owner)).filter((batch) =>
    batch.every(
      (e) =>
        e.operation === 'update' &&
        PLANNER_TABLE_SET.has(e.table) &&
        e.base === null &&
        isDeepEqual(Object.keys(e.data).sort(), ['id', 'isArchived']) &&
        e.data.isArchived === true &&
        e.conflictedAt !== undefined &&
        e.lastError === ROW_EXISTS_CONFLICT &&
        e.rejectedAt === undefined,
    ),
  );
  if (candidates.length === 0) return;
  const run = runWith(client);
  const fetchCapped = async (query: unknown): Promise<unknown> => {
    try {
      const answer = await withTimeout(run(query, {type: 'complete'}), REPAIR_FETCH_TIMEOUT_MS);
      return answer === TIMED_OUT ? undefined : answer;
    } catch {
      return undefined;
    }
  };
  const columns = await fetchCapped(namedQueries.kanban_columns_19a91844({p0: owner.companyId} as never));
  const completed = Array.isArray(columns) ? (columns as PlainObject[]).find((c) => c.isCompleted === true) : undefined;
  if (!completed || typeof completed.id !== 'string') return;
  const now = new Date();
  for (const batch of candidates) {
    const summaries: PlannerReportSummary[] = [];
    for (const entry of batch) {
      const summary = await fetchCapped(namedQueries.reportSummaryById({id: String(entry.data.id)}));
      if (!isPlainObject(summary)) break;
      summaries.push(summary as unknown as PlannerReportSummary);
    }
    if (summaries.length !== batch.length) continue;
    const ok = summaries.every((s) => s.companyId === owner.companyId && (s.isArchived === true || isDueForArchive(s, completed.id as string, now)));
    if (!ok) continue;
    let n = 0;
    await replaceBatch(owner, batch, 'repair-archive-null-base', (entry) => {
      const summary = summaries[n++]!;
      return {...withoutMarks(entry), base: {id: entry.data.id, isArchived: summary.isArchived ?? null}};
    });
  }
}

// --- writing --------------------------------------------------------------------------------

const reportIdOf = (row: PlainObject): string | undefined =>
  typeof row.reportId === 'string' ? row.reportId : typeof row.eicReportId === 'string' ? row.eicReportId : undefined;

function requestOperations(request: MutationRequest): RowOperation[] {
  const name = request.mutator.mutatorName;
  const args = request.args;
  if (name === 'data.batch' || name === 'data.reportFields') {
    const operations = isPlainObject(args) && Array.isArray(args.operations) ? (args.operations as RowOperation[]) : null;
    if (!operations) throw new Error(`Offline batch mutation ${name} requires an object payload.`);
    return operations.map(plainOperation);
  }
  const dot = name.lastIndexOf('.');
  const table = name.slice(0, dot);
  const operation = name.slice(dot + 1);
  if (!['insert', 'update', 'upsert', 'delete'].includes(operation)) throw new Error(`Unsupported offline batch operation: ${name}`);
  if (!isPlainObject(args)) throw new Error(`Offline batch mutation ${name} requires an object payload.`);
  return [{table, operation: operation as RowOperation['operation'], data: cloneJson(args)}];
}

function onlySchemaColumns(table: string, row: PlainObject): PlainObject {
  if (!isTableName(table)) return row;
  const columns = new Set(tableColumns(table));
  return Object.fromEntries(Object.entries(row).filter(([k]) => columns.has(k)));
}

/** How many rows of one write are looked up at the same time. */
export const ROW_LOOKUP_WINDOW = 32;

/**
 * Looks up the rows of `wanted` (table and id by key): the first alone, so that a
 * server that lets it time out is waited out once, then the rest a window at a
 * time. One after another, a bulk delete of 300 observations waited 300 server
 * round trips before its batch could even be queued.
 */
function lookUpRows(lookup: RowLookup, wanted: Map<string, [string, string]>): Map<string, Promise<PlainObject | null>> {
  const found = new Map<string, Promise<PlainObject | null>>();
  const entries = [...wanted];
  if (entries.length === 0) return found;
  const first = lookup(...entries[0]![1]);
  found.set(entries[0]![0], first);
  let next = 1;
  const worker = async (): Promise<void> => {
    await first.catch(() => undefined);
    while (next < entries.length) {
      const [key, [table, id]] = entries[next++]!;
      const row = lookup(table, id);
      settle.get(key)!(row);
      await row.catch(() => undefined);
    }
  };
  const settle = new Map<string, (row: Promise<PlainObject | null>) => void>();
  for (const [key] of entries.slice(1)) found.set(key, new Promise((resolve) => settle.set(key, resolve)));
  for (let n = 0; n < Math.min(ROW_LOOKUP_WINDOW, entries.length - 1); n++) void worker();
  // A write that fails on an earlier operation never awaits the later lookups; their failures
  // are then the write's failure, not unhandled rejections of their own.
  for (const row of found.values()) row.catch(() => undefined);
  return found;
}

/** Gives every operation without a base the row as this write found it. */
async function completeBases(lookup: RowLookup, operations: RowOperation[], journal: readonly OfflineMutation[], owner: OfflineOwner): Promise<void> {
  const running = new Map<string, PlainObject | null>();
  const queued = journal.filter((e) => isSameOwner(e.owner, owner));
  // The rows that only a lookup can give: the first operation on a key, with no base of its own
  // and none from a report's baseline, asks for it.
  const wanted = new Map<string, [string, string]>();
  const touched = new Set<string>();
  for (const op of operations) {
    const key = rowKey(op.table, String(op.data.id));
    if (op.base === undefined && !touched.has(key) && !(isReportTable(op.table) && op.operation !== 'delete')) {
      wanted.set(key, [op.table, String(op.data.id)]);
    }
    touched.add(key);
  }
  const looked = lookUpRows(lookup, wanted);
  for (const op of operations) {
    const id = String(op.data.id);
    const key = rowKey(op.table, id);
    if (op.base === undefined) {
      let base: PlainObject | null;
      if (running.has(key)) base = running.get(key)!;
      else {
        base = null;
        if (isReportTable(op.table) && op.operation !== 'delete') {
          const baseline = await drafts.readReportBaseline(id);
          if (baseline && baseline.id === id) base = onlySchemaColumns(op.table, baseline as PlainObject);
        }
        base ??= await (looked.get(key) ?? lookup(op.table, id));
        for (const entry of queued) {
          if (rowKey(entry.table, entry.data.id) === key) base = applyToRow(base, entry);
        }
      }
      if (op.operation === 'delete' && base) base = onlySchemaColumns(op.table, base);
      op.base = base ? cloneJson(base) : null;
    }
    running.set(key, applyToRow(running.has(key) ? running.get(key)! : (op.base ?? null), op));
  }
}

/** The office role may manage jobs and create certificates, never edit technical content. */
function assertOfficeStaffWrite(operations: readonly RowOperation[]): void {
  const createdReports = new Set<string>();
  const boardReports = new Map<string, string | undefined>();
  for (const op of operations) {
    if (REPORT_TABLES.has(op.table) && (op.operation === 'insert' || op.operation === 'upsert') && op.base === null) {
      createdReports.add(String(op.data.id));
    }
    if (op.table === 'distribution_boards') boardReports.set(String(op.data.id), reportIdOf({...op.base, ...op.data}));
  }
  const circuitBoards = new Map<string, string | undefined>();
  for (const op of operations) {
    if (op.table === 'report_circuits') {
      const row = {...op.base, ...op.data};
      circuitBoards.set(String(op.data.id), typeof row.boardId === 'string' ? row.boardId : undefined);
    }
  }
  for (const op of operations) {
    if (REPORT_TABLES.has(op.table)) {
      if (createdReports.has(String(op.data.id))) continue;
      const patch = op.fieldPath ? setAtFieldPath({}, op.fieldPath, getAtFieldPath(op.data, op.fieldPath)) : op.data;
      if (op.operation !== 'update' || !isJobDetailsOnlyPatch(op.base ?? {}, patch)) throw new Error(CERTIFICATE_EDIT_DENIED);
      continue;
    }
    if (!REPORT_CHILD_TABLES.has(op.table)) continue;
    if (!((op.operation === 'insert' || op.operation === 'upsert') && op.base === null)) throw new Error(CERTIFICATE_EDIT_DENIED);
    const row = op.data;
    let report = typeof row.reportId === 'string' ? row.reportId : typeof row.eicrReportId === 'string' ? row.eicrReportId : undefined;
    if (!report && op.table === 'el_lighting_assets' && typeof row.logbookId === 'string') report = row.logbookId;
    if (!report) {
      const board = typeof row.boardId === 'string' ? row.boardId : circuitBoards.get(String(row.circuitId));
      if (board) report = boardReports.get(board);
    }
    if (!report || !createdReports.has(report)) throw new Error(CERTIFICATE_EDIT_DENIED);
  }
}

function sameOperation(a: RowOperation, b: RowOperation, compareBase: boolean): boolean {
  return (
    a.table === b.table &&
    a.operation === b.operation &&
    isDeepEqual(a.data, b.data) &&
    isDeepEqual(a.fieldPath ?? null, b.fieldPath ?? null) &&
    (!compareBase || isDeepEqual(a.base ?? null, b.base ?? null))
  );
}

function findRepeatedBatch(
  journal: readonly OfflineMutation[],
  owner: OfflineOwner,
  operations: readonly RowOperation[],
  givenBases: readonly boolean[],
  reportWrite?: ReportWrite,
): string[] | null {
  for (const batch of groupOfflineMutations(journal.filter((e) => isSameOwner(e.owner, owner)))) {
    if (batch.length !== operations.length) continue;
    if (reportWrite?.fieldSequence !== undefined) {
      const write = batch[0]!.reportWrite;
      if (!write || write.revision !== reportWrite.revision || write.lineage !== reportWrite.lineage) continue;
    }
    if (batch.every((entry, n) => sameOperation(entry, operations[n]!, givenBases[n]!))) return batch.map((e) => e.id);
  }
  return null;
}

/** Rows that an operation names through boardId or circuitId and that nothing in hand holds. */
async function fetchReferencedRows(
  lookup: RowLookup,
  operations: readonly RowOperation[],
  journal: readonly RowOperation[],
): Promise<Map<string, PlainObject>> {
  const held = knownRows([...journal, ...operations]);
  const fetched = new Map<string, PlainObject>();
  const queue: [string, string][] = [];
  const want = (row: PlainObject) => {
    if (typeof row.boardId === 'string') queue.push(['distribution_boards', row.boardId]);
    if (typeof row.circuitId === 'string') queue.push(['report_circuits', row.circuitId]);
  };
  for (const row of held.values()) want(row);
  const seen = new Set<string>();
  while (queue.length) {
    const [table, id] = queue.shift()!;
    const key = rowKey(table, id);
    if (seen.has(key) || held.has(key)) continue;
    seen.add(key);
    const row = await lookup(table, id);
    if (row) {
      fetched.set(key, row);
      want(row);
    }
  }
  return fetched;
}

export type JournaledResult = 'queued' | 'acknowledged';

export async function runJournaledMutation(client: JournalSyncClient, request: MutationRequest, reportWrite?: ReportWrite): Promise<JournaledResult> {
  assertStorageWritable();
  const owner = getOfflineOwner();
  if (!owner) throw new Error(SIGN_IN_TO_SAVE_MESSAGE);
  const operations = orderBoardsBeforeCircuits(requestOperations(request), REPORT_TABLES).map(plainOperation);
  if (operations.length === 0) return 'acknowledged';
  if (touchesTrainingReport(operations)) throw new Error(TRAINING_WRITE_MESSAGE);
  const account = clientAccount(client);
  if (account && (account.userId !== owner.userId || account.companyId !== owner.companyId)) {
    throw new Error(ACCOUNT_CHANGED_BEFORE_WRITE);
  }
  const givenBases = operations.map((op) => op.base !== undefined);
  const journal = await getOfflineQueue();
  const lookup = rowLookups(client);
  await completeBases(lookup, operations, journal, owner);
  if (touchesTrainingReport(operations)) throw new Error(TRAINING_WRITE_MESSAGE);
  if (account?.role === 'office_staff') assertOfficeStaffWrite(operations);

  let ids = findRepeatedBatch(journal, owner, operations, givenBases, reportWrite);
  if (!ids) {
    const owned = journal.filter((e) => isSameOwner(e.owner, owner));
    const referenced = await fetchReferencedRows(lookup, operations, owned);
    assertStorageWritable();
    if (!isSameOwner(owner)) throw new Error('Your account changed before saving.');
    const keys = operationDependencyKeys(operations, owned, referenced);
    if (reportWrite) keys.push(`report:${reportWrite.reportId}`);
    ids = await enqueueOfflineMutations(operations, owner, [...new Set(keys)].sort(), reportWrite);
  }

  const reachable = reportWrite ? isApiReachable() : isNetworkOnline();
  if (!reachable || !isConnected(client)) return 'queued';
  assertStorageWritable();
  if (!isSameOwner(owner)) throw new Error('Your account changed before syncing.');
  await replayOfflineQueue(client, {owner});
  // A refused snippet has left the journal; its refusal is this write's answer.
  const refusal = ids.map((id) => droppedWrites.get(id)).find((message) => message !== undefined);
  for (const id of ids) droppedWrites.delete(id);
  if (refusal !== undefined) throw new Error(refusal);
  const remaining = (await getOwnedOfflineQueue(owner)).filter((e) => ids!.includes(e.id));
  if (remaining.length > 0) {
    throw new Error(remaining.find((e) => e.lastError)?.lastError ?? WAITING_FOR_ACKNOWLEDGEMENT_MESSAGE);
  }
  return 'acknowledged';
}

/**
 * Collects the row writes of `body` and records them as one batch. A write that knows the row as
 * it stands passes it as `base` (null for a row it has just created under a new id), so that
 * nothing is looked up for it.
 */
export type TransactionRecorder = Record<
  string,
  Record<'insert' | 'update' | 'upsert' | 'delete', (row: PlainObject, known?: {base: PlainObject | null}) => void>
>;

export async function runJournaledTransaction(
  client: JournalSyncClient,
  body: (tx: TransactionRecorder) => void | Promise<void>,
  reportWrite?: ReportWrite,
): Promise<JournaledResult> {
  const operations: RowOperation[] = [];
  const recorder = new Proxy({} as TransactionRecorder, {
    get: (_target, table) =>
      new Proxy(
        {},
        {
          get: (_t, op) => (row: unknown, known?: {base: PlainObject | null}) => {
            const name = `${String(table)}.${String(op)}`;
            if (!['insert', 'update', 'upsert', 'delete'].includes(String(op))) throw new Error(`Unsupported offline batch operation: ${name}`);
            if (!isPlainObject(row)) throw new Error(`Offline batch mutation ${name} requires an object payload.`);
            const operation: RowOperation = {table: String(table), operation: op as RowOperation['operation'], data: cloneJson(row)};
            if (known) operation.base = known.base === null ? null : cloneJson(known.base);
            operations.push(operation);
          },
        },
      ),
  });
  await body(recorder);
  if (operations.length === 0) return 'acknowledged';
  return runJournaledMutation(client, {mutator: {mutatorName: 'data.batch'}, args: {operations}}, reportWrite);
}

// --- storage check -------------------------------------------------------------------------------

/** Proves that the journal's store opens and writes; the storage recovery runs it. */
export async function verifyJournalStorage(): Promise<void> {
  // A journal held in memory goes back into its store before the store is checked.
  await restoreHeldJournal();
  return checkJournalStorage();
}

function checkJournalStorage(): Promise<void> {
  const idb = (globalThis as {indexedDB?: IDBFactory}).indexedDB;
  const check = new Promise<void>((resolve, reject) => {
    if (!idb) {
      reject(namedError('IDBNotFoundError', 'The saved-work journal is missing.'));
      return;
    }
    const request = idb.open('keyval-store');
    let missing = false;
    request.onupgradeneeded = () => {
      missing = true;
      request.transaction?.abort();
    };
    request.onblocked = () => reject(namedError('BlockedError', 'Journal storage is blocked.'));
    request.onerror = () => reject(missing ? namedError('NotFoundError', 'The saved-work journal is missing.') : request.error);
    request.onsuccess = () => {
      const db = request.result;
      try {
        const tx = db.transaction('keyval', 'readwrite');
        const store = tx.objectStore('keyval');
        store.put(1, '__kelvanor_storage_probe__');
        store.delete('__kelvanor_storage_probe__');
        tx.oncomplete = () => (db.close(), resolve());
        tx.onerror = tx.onabort = () => (db.close(), reject(namedError('UnknownError', 'Journal verification failed.')));
      } catch {
        db.close();
        reject(namedError('UnknownError', 'Journal verification failed.'));
      }
    };
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(namedError('TimeoutError', 'The journal storage check timed out.')), 4_000);
    check.then(
      () => (clearTimeout(timer), resolve()),
      (error: unknown) => (clearTimeout(timer), reject(error)),
    );
  });
}

// A storage recovery may lift the read-only guard only once the journal writes
// again, and is void when the account changed while it ran.
registerStorageRecoverySteps({verifyJournalStorage, offlineOwnerKey: () => JSON.stringify(getOfflineOwner())});
