import {REPORT_TABLES} from '../data/reportTypes.ts';
import {operationDependencyKeys} from './rules/dependencyKeys.ts';
import {forgetRecoveryOrigin, hasUnsavedRecovery, ownedRecoveryDrafts, recoveryBranches, type RecoveryDraft} from './drafts.ts';
import {getOwnedOfflineQueue, groupOfflineMutations, withOfflineReplayLock, type JournalSyncClient, type OfflineMutation} from './journal.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {addToOfflineReportIndex, clearLocalReportState, readLocalReportState, type LocalReportState} from './localReports.ts';
import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {retireBackedUpPhotoUploads, type PendingPhotoUpload} from './photoStore.ts';
import {buildRecoveryCopy} from './recoveryCopy.ts';
import {RECOVERY_STORAGE_FULL_MESSAGE, type StorageRecoveryCopy, type SyncIssuesReceipt} from './rules/recoveryCopyFormat.ts';
import {getAutomaticRecoveryPhase, protectedRecoveryReportIds, protectRecoveryReport, setAutomaticRecoveryPhase} from './recoveryState.ts';
import {withReportLock} from './reportLock.ts';
import {backupReviewedBatch, dependencyClosure, discardReviewedBatch, ACCOUNT_CHANGED_REVIEW} from './review.ts';
import {putBackupCoverage, settleHandledBackupsQuietly} from './backupResolution.ts';

// Work that cannot be sent as it is (a refused or conflicted batch, two draft
// branches, a draft that needs review) is never merged automatically. The
// report is marked "failed" and a complete backup of the affected work goes
// to the server at once; the work itself stays in the journal for the review
// dialog, and leaves active sync only when the user discards it there.

export const RECOVERY_FAILED_MESSAGE = 'Automatic reconciliation is disabled. Saved changes require manual recovery.';
export const RECOVERY_RETRY_PREFIX = 'kelvanor-recovery-retry:';
export const RECOVERY_BACKUP_RETRY_PREFIX = 'kelvanor-recovery-backup-retry:';
export const RECOVERY_UPLOAD_LOCK_PREFIX = 'kelvanor-recovery-upload:';
export const RECOVERY_RECEIPT_PREFIX = 'kelvanor-recovery-backup:';
export const RETIRED_REPORT_PREFIX = 'kelvanor-recovery-retired:';
export const RETIRED_PHOTO_PREFIX = 'kelvanor-recovery-retired-photo:';
const PENDING_ACK = 'Server acknowledgement pending.';
const CLEANUP_VERSION = 2;
const MAX_BACKUP_BYTES = 75 * 1024 * 1024;
const CERTIFICATE_TABLES = new Set(['distribution_boards', 'report_circuits', 'report_circuit_tests', 'report_observations']);

export type RecoveryStatus = 'skipped' | 'waiting' | 'failed';
export interface AutomaticRecoveryResult {
  status: RecoveryStatus;
  reportId: string;
  elapsedMs: 0;
  failureCode?: string;
  message?: string;
  backup?: Promise<unknown>;
}

export interface RecoveryRequestOptions {
  apiUrl: string;
  fetch: (input: string, init?: RequestInit) => Promise<Response>;
  signal?: AbortSignal;
}

// --- report ids -------------------------------------------------------------------------------

function draftHoldsRow(draft: RecoveryDraft, table: string, id: unknown): boolean {
  const doc = draft.payload;
  if (table === 'report_observations') return ((doc.observations as PlainObject[] | undefined) ?? []).some((o) => o.id === id);
  return ((doc.boards as PlainObject[] | undefined) ?? []).some(
    (b) =>
      (table === 'distribution_boards' && b.id === id) ||
      (table === 'report_circuits' && ((b.circuits as PlainObject[] | undefined) ?? []).some((c) => c.id === id)) ||
      (table === 'report_circuit_tests' && ((b.circuit_tests as PlainObject[] | undefined) ?? []).some((t) => t.id === id)),
  );
}

export function reportIdsOfEntries(
  entries: readonly OfflineMutation[],
  all: readonly OfflineMutation[] = entries,
  drafts: readonly RecoveryDraft[] = [],
): string[] {
  const ids = new Set<string>();
  for (const entry of entries) {
    const keys = [...entry.dependencyKeys, ...operationDependencyKeys([entry], all)];
    for (const k of keys) if (k.startsWith('report:')) ids.add(k.slice('report:'.length));
    if (REPORT_TABLES.has(entry.table) && typeof entry.data.id === 'string') ids.add(entry.data.id);
    for (const side of [entry.data, entry.base]) if (typeof side?.logbookId === 'string') ids.add(side.logbookId);
    if (entry.reportWrite) ids.add(entry.reportWrite.reportId);
    for (const d of drafts) if (draftHoldsRow(d, entry.table, entry.data.id)) ids.add(d.reportId);
  }
  return [...ids].sort();
}

export async function collectRecoveryReportIds(): Promise<string[]> {
  const owner = getOfflineOwner();
  if (!owner) return [];
  try {
    const entries = await getOwnedOfflineQueue(owner);
    if (!isSameOwner(owner)) return [];
    const ids = [...new Set([...protectedRecoveryReportIds(), ...reportIdsOfEntries(entries, entries, ownedRecoveryDrafts())])].sort();
    for (const id of ids) await protectRecoveryReport(owner, id);
    return ids;
  } catch {
    return [];
  }
}

/** The batches that concern a report, each with every batch it depends on or that depends on it. */
function affectedEntries(journal: readonly OfflineMutation[], reportId: string): OfflineMutation[] {
  const drafts = ownedRecoveryDrafts();
  const ids = new Set<string>();
  for (const batch of groupOfflineMutations(journal)) {
    if (!reportIdsOfEntries(batch, journal, drafts).includes(reportId)) continue;
    for (const e of dependencyClosure(journal, batch)) ids.add(e.id);
  }
  return journal.filter((e) => ids.has(e.id));
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function workSignature(owner: OfflineOwner, reportId: string): Promise<string> {
  const drafts = ownedRecoveryDrafts()
    .filter((d) => d.reportId === reportId)
    .map((d) => [d.key, d.revision, d.pending, d.reviewRequired]);
  const queue = affectedEntries(await getOwnedOfflineQueue(owner), reportId);
  return sha256Hex(JSON.stringify({drafts, queue}));
}

// --- back-off records ---------------------------------------------------------------------------

interface RetryRecord {
  cleanupVersion: number;
  signature: string;
  failures: number;
  nextAttemptAt: number;
  failureCode?: string;
}

const memoryRecords = new Map<string, string>();
const recordKey = (prefix: string, owner: OfflineOwner, reportId: string) => prefix + JSON.stringify([owner.userId, owner.companyId, reportId]);
const storage = () => (globalThis as {localStorage?: Storage}).localStorage;

function readRecord(key: string): RetryRecord | null {
  let raw: string | null | undefined = memoryRecords.get(key);
  if (raw === undefined) {
    try {
      raw = storage()?.getItem(key);
    } catch {
      raw = null;
    }
  }
  try {
    const value = raw ? (JSON.parse(raw) as RetryRecord) : null;
    if (!value || typeof value.signature !== 'string' || !Number.isFinite(value.nextAttemptAt)) return null;
    if (!Number.isSafeInteger(value.failures) || value.failures <= 0) return null;
    return value;
  } catch {
    return null;
  }
}

function writeRecord(key: string, record: RetryRecord | null): void {
  try {
    if (record) storage()?.setItem(key, JSON.stringify(record));
    else storage()?.removeItem(key);
    memoryRecords.delete(key);
  } catch {
    if (record) memoryRecords.set(key, JSON.stringify(record));
    else memoryRecords.delete(key);
  }
}

/** 30 s, doubling with each failure of unchanged work, never more than 30 minutes. */
export function recoveryBackoffMs(failures: number): number {
  return Math.min(30 * 60_000, 30_000 * 2 ** Math.min(10, Math.max(0, failures - 1)));
}

function nextRecord(previous: RetryRecord | null, signature: string, failureCode: string | undefined, now = Date.now()): RetryRecord {
  const failures = previous && previous.signature === signature ? previous.failures + 1 : 1;
  return {cleanupVersion: CLEANUP_VERSION, signature, failures, nextAttemptAt: now + recoveryBackoffMs(failures), ...(failureCode ? {failureCode} : {})};
}

// --- locks ------------------------------------------------------------------------------------------

const chains = new Map<string, Promise<unknown>>();
function withNamedLock<T>(name: string, fn: () => Promise<T>): Promise<T> {
  const locks = (globalThis as {navigator?: {locks?: {request<R>(n: string, f: () => Promise<R>): Promise<R>}}}).navigator?.locks;
  if (locks && typeof locks.request === 'function') return locks.request(name, fn);
  const run = (chains.get(name) ?? Promise.resolve()).catch(() => undefined).then(fn);
  chains.set(
    name,
    run.catch(() => undefined),
  );
  return run;
}

// --- attempts --------------------------------------------------------------------------------------------

function isConnected(client: JournalSyncClient): boolean {
  const name = client.connection?.state.current.name;
  return name === undefined || name === 'connected';
}

export async function attemptAutomaticRecovery(client: JournalSyncClient, reportId: string): Promise<AutomaticRecoveryResult> {
  const owner = getOfflineOwner();
  const result = (status: RecoveryStatus, extra: Partial<AutomaticRecoveryResult> = {}): AutomaticRecoveryResult => ({
    status,
    reportId,
    elapsedMs: 0,
    ...extra,
  });
  if (!owner) return result('skipped');
  if (!isConnected(client) || hasUnsavedRecovery()) {
    setAutomaticRecoveryPhase(owner, reportId, 'waiting');
    return result('waiting');
  }
  const journal = await getOwnedOfflineQueue(owner);
  if (!isSameOwner(owner)) return result('waiting');
  const drafts = ownedRecoveryDrafts();
  const first = groupOfflineMutations(journal).find((b) => reportIdsOfEntries(b, journal, drafts).includes(reportId));
  const closure = first ? dependencyClosure(journal, first) : [];
  if (closure.some((e) => (e.lastError ?? '').startsWith(PENDING_ACK))) {
    setAutomaticRecoveryPhase(owner, reportId, 'waiting');
    return result('waiting');
  }
  const marked = closure.some((e) => e.conflictedAt !== undefined || e.rejectedAt !== undefined);
  const needsReview = drafts.some((d) => d.reportId === reportId && d.pending && d.reviewRequired);
  if (!marked && recoveryBranches(reportId).length <= 1 && !needsReview) return result('skipped');
  const before = getAutomaticRecoveryPhase(owner, reportId);
  // A refusal for full recovery storage stands until a backup goes through.
  const storageFull = before?.phase === 'failed' && before.message === RECOVERY_STORAGE_FULL_MESSAGE;
  if (!storageFull && (before?.phase !== 'failed' || before.message !== RECOVERY_FAILED_MESSAGE)) {
    console.warn('[Sync recovery] Automatic reconciliation disabled; saved changes queued for manual recovery backup.');
  }
  if (!storageFull) setAutomaticRecoveryPhase(owner, reportId, 'failed', RECOVERY_FAILED_MESSAGE);
  return result('failed', {failureCode: 'recovery-failed', message: RECOVERY_FAILED_MESSAGE});
}

const runs = new Map<string, Promise<AutomaticRecoveryResult>>();
const backups = new Map<string, Promise<unknown>>();

export function runAutomaticRecovery(client: JournalSyncClient, reportId: string, options: RecoveryRequestOptions): Promise<AutomaticRecoveryResult> {
  const owner = getOfflineOwner();
  const waiting: AutomaticRecoveryResult = {status: 'waiting', reportId, elapsedMs: 0};
  if (!owner || options.signal?.aborted || !isConnected(client)) return Promise.resolve(waiting);
  const lockName = recordKey(RECOVERY_RETRY_PREFIX, owner, reportId);
  const running = runs.get(lockName);
  if (running) return running;
  const run = withNamedLock(lockName, () => recoverReport(client, owner, reportId, options)).finally(() => runs.delete(lockName));
  runs.set(lockName, run);
  return run;
}

async function recoverReport(
  client: JournalSyncClient,
  owner: OfflineOwner,
  reportId: string,
  options: RecoveryRequestOptions,
): Promise<AutomaticRecoveryResult> {
  const waiting: AutomaticRecoveryResult = {status: 'waiting', reportId, elapsedMs: 0};
  const stopped = () => !isSameOwner(owner) || !!options.signal?.aborted;
  const retryKey = recordKey(RECOVERY_RETRY_PREFIX, owner, reportId);
  const signature = await workSignature(owner, reportId);
  if (stopped()) return waiting;
  const retry = readRecord(retryKey);
  const heldBack = retry?.signature === signature && retry.nextAttemptAt > Date.now();
  const result: AutomaticRecoveryResult = heldBack
    ? {status: 'failed', reportId, elapsedMs: 0, ...(retry!.failureCode ? {failureCode: retry!.failureCode} : {})}
    : await attemptAutomaticRecovery(client, reportId);
  if (stopped()) return result;
  if (result.status !== 'failed') {
    if (result.status === 'skipped') writeRecord(retryKey, null);
    return result;
  }
  const after = await workSignature(owner, reportId);
  if (!heldBack) writeRecord(retryKey, nextRecord(readRecord(retryKey), after, result.failureCode));

  const backupKey = recordKey(RECOVERY_BACKUP_RETRY_PREFIX, owner, reportId);
  const previous = readRecord(backupKey);
  const backupHeld = previous?.cleanupVersion === CLEANUP_VERSION && previous.signature === after && previous.nextAttemptAt > Date.now();
  if (!backups.has(retryKey) && !backupHeld) {
    writeRecord(backupKey, nextRecord(previous, after, result.failureCode));
    // The backup goes at once, but the work stays for the user's review: it
    // leaves active sync only by the user's own discard.
    const backup = withNamedLock(RECOVERY_UPLOAD_LOCK_PREFIX + JSON.stringify([owner.userId, owner.companyId]), () =>
      uploadSyncIssuesBackup(reportId, result.failureCode ?? 'recovery-failed', {...options, retireAfterBackup: false}),
    )
      .then((outcome) => {
        if (outcome.status !== 'nothing-to-back-up') {
          writeRecord(backupKey, {cleanupVersion: CLEANUP_VERSION, signature: after, failures: 1, nextAttemptAt: Number.MAX_SAFE_INTEGER});
          if (isSameOwner(owner) && getAutomaticRecoveryPhase(owner, reportId)?.message === RECOVERY_STORAGE_FULL_MESSAGE) {
            setAutomaticRecoveryPhase(owner, reportId, 'failed', RECOVERY_FAILED_MESSAGE);
          }
        }
        return outcome;
      })
      .catch((error: unknown) => {
        console.warn('[Sync recovery] Manual recovery backup failed; local changes retained; retry scheduled.');
        // The report stays failed, now with what the user can do about it.
        if (error instanceof Error && error.message === RECOVERY_STORAGE_FULL_MESSAGE && isSameOwner(owner)) {
          setAutomaticRecoveryPhase(owner, reportId, 'failed', RECOVERY_STORAGE_FULL_MESSAGE);
        }
        throw error;
      })
      .finally(() => backups.delete(retryKey));
    backup.catch(() => undefined);
    backups.set(retryKey, backup);
    return {...result, backup};
  }
  return result;
}

// --- backup upload ------------------------------------------------------------------------------------------

export interface UploadResult {
  status: 'nothing-to-back-up' | 'already-stored' | 'stored';
  checksum?: string;
  complete?: boolean;
  retired?: boolean;
}

const receiptKey = (owner: OfflineOwner, checksum: string) => RECOVERY_RECEIPT_PREFIX + JSON.stringify([owner.userId, owner.companyId, checksum]);

function keyvalStep<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  return keyvalTransaction(
    {mode, timeoutMs: 4_000, timeoutMessage: 'Recovery receipt storage timed out.', abortMessage: 'Recovery receipt storage was aborted.'},
    body,
  );
}

function receiptMatches(value: unknown, expected: Omit<SyncIssuesReceipt, 'storedAt'>): value is SyncIssuesReceipt {
  if (!isPlainObject(value) || typeof value.storedAt !== 'string') return false;
  const keys = Object.keys(value).sort();
  const wanted = [...Object.keys(expected), 'storedAt'].sort();
  return JSON.stringify(keys) === JSON.stringify(wanted) && Object.entries(expected).every(([k, v]) => value[k] === v);
}

export async function uploadSyncIssuesBackup(
  reportId: string,
  failureCode: string,
  options: RecoveryRequestOptions & {retireAfterBackup?: boolean},
): Promise<UploadResult> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error('Recovery backup needs its owning account.');
  const controller = new AbortController();
  const abortFromCaller = () => controller.abort(options.signal?.reason);
  options.signal?.addEventListener('abort', abortFromCaller, {once: true});
  let timer = setTimeout(() => controller.abort(new Error('Recovery backup timed out.')), 30_000);
  const resetTimer = (ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(() => controller.abort(new Error('Recovery backup timed out.')), ms);
  };
  const step = () => {
    if (!isSameOwner(owner)) throw new Error('Recovery backup account changed.');
    if (controller.signal.aborted) throw controller.signal.reason ?? new Error('Recovery backup was cancelled.');
  };
  try {
    step();
    const journal = await getOwnedOfflineQueue(owner);
    const affected = affectedEntries(journal, reportId);
    const reportIds = [...new Set([reportId, ...reportIdsOfEntries(affected, journal, ownedRecoveryDrafts())])].sort();
    const localReports: LocalReportState[] = reportIds.map((id) => readLocalReportState(id));
    step();
    const legacyCopies = localReports.map((s) => {
      try {
        return s.snapshot ? JSON.parse(s.snapshot) : null;
      } catch {
        return null;
      }
    });
    const built = await buildRecoveryCopy(reportIds, [affected, localReports, legacyCopies]);
    const bundle: StorageRecoveryCopy = {...built, mutations: affected as unknown as PlainObject[]};
    const hasPendingDraft = bundle.drafts.some((d) => d.pending === true);
    if (affected.length === 0 && !hasPendingDraft && !localReports.some((s) => s.snapshot)) return {status: 'nothing-to-back-up'};
    step();
    const phase = getAutomaticRecoveryPhase(owner, reportId);
    const backup = {
      format: 'kelvanor-sync-issues-v1',
      purpose: 'automatic-recovery-fallback',
      owner: {userId: owner.userId, companyId: owner.companyId},
      reportIds,
      standaloneReportIds: [],
      localReports,
      bundle,
      recoveryFailure: {code: failureCode, ...(phase?.message ? {message: phase.message} : {}), originals: []},
    };
    const text = JSON.stringify(backup);
    const bytes = new TextEncoder().encode(text).length;
    if (bytes > MAX_BACKUP_BYTES) throw new Error('Recovery backup exceeds the upload limit.');
    const checksum = await sha256Hex(text);
    const complete = bundle.omissions.length === 0 && (bundle.assetOmissions ?? []).length === 0;
    const stored = await keyvalStep('readonly', (store) => requestValue(store.get(receiptKey(owner, checksum))));
    if (isPlainObject(stored) && stored.backupOnly === true && !options.retireAfterBackup) {
      return {status: 'already-stored', checksum, complete: stored.complete === true};
    }
    step();
    resetTimer(Math.min(600_000, Math.max(120_000, 60_000 + Math.ceil(bytes / 131_072) * 1_000)));
    const response = await options.fetch(`${options.apiUrl.replace(/\/+$/, '')}/api/report-recovery/sync-issues/${checksum}`, {
      method: 'PUT',
      headers: {'Content-Type': 'application/json'},
      body: text,
      signal: controller.signal,
    });
    if (!response.ok) {
      // A full recovery store is the one refusal the user can act on: export the copy from here.
      const detail: unknown = response.status === 413 ? ((await response.json().catch(() => null)) as {detail?: unknown} | null)?.detail : null;
      throw new Error(detail === RECOVERY_STORAGE_FULL_MESSAGE ? RECOVERY_STORAGE_FULL_MESSAGE : 'Recovery backup was not confirmed.');
    }
    const receipt: unknown = await response.json().catch(() => null);
    const expected = {
      stored: true as const,
      archiveId: checksum,
      checksum,
      userId: owner.userId,
      companyId: owner.companyId,
      backupOnly: true as const,
      complete,
      objectKey: `sync-issues/${encodeURIComponent(owner.companyId)}/${encodeURIComponent(owner.userId)}/${checksum}.json.enc`,
    };
    if (!receiptMatches(receipt, expected)) throw new Error('Recovery backup receipt did not match.');
    await keyvalStep('readwrite', async (store) => {
      store.put(receipt, receiptKey(owner, checksum));
      // What the backup holds, so that the user's later review of that work can resolve it on the server.
      putBackupCoverage(store, owner, checksum, affected);
    });
    const already = isPlainObject(stored);

    let retired = false;
    if (options.retireAfterBackup && complete) {
      resetTimer(30_000);
      try {
        await handOver(owner, reportIds, affected, localReports, bundle, receipt, controller.signal);
        retired = true;
      } catch {
        console.warn('[Sync recovery] Backup verified; local cleanup deferred; changes retained.');
      }
    }
    console.warn(
      retired
        ? '[Sync recovery] Backup verified; captured changes removed from active sync for manual recovery.'
        : complete
          ? '[Sync recovery] Manual recovery backup stored; local changes retained.'
          : '[Sync recovery] Manual recovery backup stored with omissions; local changes retained.',
    );
    return {status: already ? 'already-stored' : 'stored', checksum, complete, retired};
  } finally {
    clearTimeout(timer);
    options.signal?.removeEventListener('abort', abortFromCaller);
  }
}

/** Only after a receipt of a complete backup: the work is archived locally and leaves active sync. */
async function handOver(
  owner: OfflineOwner,
  reportIds: readonly string[],
  affected: readonly OfflineMutation[],
  localReports: LocalReportState[],
  bundle: StorageRecoveryCopy,
  receipt: SyncIssuesReceipt,
  signal: AbortSignal,
): Promise<void> {
  if (affected.some((e) => (e.lastError ?? '').startsWith(PENDING_ACK))) throw new Error('A write is still awaiting server confirmation.');
  if (signal.aborted || !isSameOwner(owner)) throw new Error('Recovery account changed.');
  for (const id of reportIds) storage()?.setItem(recordKey(RETIRED_REPORT_PREFIX, owner, id), receipt.checksum);
  await discardRecordChanges(
    {kind: 'record', owner, title: 'Recovery handed over for manual restoration', affected: [...affected], localReports},
    {
      signal,
      uploadedArchive: {action: 'retire-archived-recovery-for-manual-restoration', receipt},
      afterClear: () => {
        const photoIds = new Set([
          ...bundle.assets.map((a) => a.id),
          ...(bundle.assetOmissions ?? []).map((a) => a.localId),
          ...bundle.pendingUploads.map((u) => String(u.localId)),
        ]);
        for (const id of photoIds) storage()?.setItem(recordKey(RETIRED_PHOTO_PREFIX, owner, id), receipt.checksum);
      },
    },
  );
  // The backup is complete, so the photos it carries leave the upload queue; their bytes stay on the device.
  await retireBackedUpPhotoUploads(bundle.pendingUploads as unknown as PendingPhotoUpload[], owner).catch((error: unknown) => {
    console.warn('[Sync recovery] Backed-up photos stay queued:', error instanceof Error ? error.message : error);
  });
  for (const id of reportIds) {
    forgetRecoveryOrigin(id);
    setAutomaticRecoveryPhase(owner, id, 'idle');
  }
}

// --- manual ways out ------------------------------------------------------------------------------------------

export interface CertificateTarget {
  kind: 'certificate';
  owner: OfflineOwner;
  reportId: string;
  title: string;
  affected: OfflineMutation[];
  local: LocalReportState;
}

export interface RecordTarget {
  kind: 'record';
  owner: OfflineOwner;
  title: string;
  affected: OfflineMutation[];
  localReports: LocalReportState[];
}

export interface DiscardOptions {
  signal?: AbortSignal;
  uploadedArchive?: PlainObject;
  beforeClear?: () => void | Promise<void>;
  afterClear?: () => void | Promise<void>;
}

function dispatchCleared(): void {
  const target = globalThis as {window?: unknown; dispatchEvent?: (e: Event) => boolean};
  if (target.window === undefined) return;
  target.dispatchEvent?.(new Event('offline-report-index-updated'));
  target.dispatchEvent?.(new Event('offline-queue-updated'));
}

export function batchTitle(batch: readonly OfflineMutation[]): string {
  const first = batch[0];
  if (!first) return 'Saved changes';
  const pick = (row: PlainObject | null | undefined) => (typeof row?.title === 'string' ? row.title : typeof row?.name === 'string' ? row.name : undefined);
  const value = pick(first.data) ?? pick(first.base);
  if (first.table === 'snippets') return `Snippet: ${value ?? 'Untitled snippet'}`;
  return value ?? `Saved ${first.table.replace(/_/g, ' ')} changes`;
}

const isMarked = (e: OfflineMutation) => e.conflictedAt !== undefined || e.rejectedAt !== undefined;

async function markedBatch(batchId: string, signedOut: string): Promise<{owner: OfflineOwner; journal: OfflineMutation[]; batch: OfflineMutation[]}> {
  const owner = getOfflineOwner();
  if (!owner) throw new Error(signedOut);
  const journal = await getOwnedOfflineQueue(owner);
  const batch = journal.filter((e) => e.batchId === batchId);
  if (!batch.some(isMarked)) throw new Error('This saved change has already been updated.');
  return {owner, journal, batch};
}

function singleCertificate(affected: readonly OfflineMutation[], journal: readonly OfflineMutation[]): string | null {
  const ids = reportIdsOfEntries(affected, journal, ownedRecoveryDrafts());
  const tables = affected.every((e) => REPORT_TABLES.has(e.table) || CERTIFICATE_TABLES.has(e.table));
  return ids.length === 1 && tables ? ids[0]! : null;
}

export async function loadCertificateRecovery(client: JournalSyncClient, batchId: string): Promise<CertificateTarget> {
  if (!getOfflineOwner()) throw new Error('Sign in to recover your saved changes.');
  if (!isConnected(client)) throw new Error('Connect to Kelvanor before recovering this certificate. Your changes remain saved.');
  const {owner, journal, batch} = await markedBatch(batchId, 'Sign in to recover your saved changes.');
  const affected = dependencyClosure(journal, batch);
  const reportId = singleCertificate(affected, journal);
  if (!reportId) throw new Error('These changes also affect other records. Download your saved copy before requesting help.');
  if (affected.some((e) => (e.lastError ?? '').startsWith(PENDING_ACK))) {
    throw new Error('A change is still waiting for the server. Reconnect and check again before discarding it.');
  }
  if (!isSameOwner(owner)) throw new Error('Your account changed. Sign in again to recover.');
  const local = readLocalReportState(reportId);
  const doc = local.recovery[0]?.payload;
  const title =
    typeof doc?.siteAddress === 'string' && doc.siteAddress
      ? doc.siteAddress
      : typeof doc?.serial_number === 'string' && doc.serial_number
        ? doc.serial_number
        : 'This certificate';
  return {kind: 'certificate', owner, reportId, title, affected, local};
}

export async function loadDiscardTarget(client: JournalSyncClient, batchId: string): Promise<CertificateTarget | RecordTarget> {
  const {owner, journal, batch} = await markedBatch(batchId, 'Sign in to recover your saved changes.');
  const affected = dependencyClosure(journal, batch);
  if (singleCertificate(affected, journal)) return loadCertificateRecovery(client, batchId);
  if (affected.some((e) => (e.lastError ?? '').startsWith(PENDING_ACK))) {
    throw new Error('A change is still waiting for the server. Reconnect and check again before discarding it.');
  }
  if (hasUnsavedRecovery()) throw new Error('Save or recover your latest input before discarding saved changes.');
  const localReports = reportIdsOfEntries(affected, journal, ownedRecoveryDrafts())
    .map((id) => readLocalReportState(id))
    .filter((s) => s.recovery.length > 0 || s.snapshot !== null || s.legacy.length > 0);
  return {kind: 'record', owner, title: batchTitle(batch), affected, localReports};
}

async function underLocks<T>(reportIds: readonly string[], owner: OfflineOwner, fn: () => Promise<T>): Promise<T> {
  const sorted = [...new Set(reportIds)].sort();
  const nest = (i: number): Promise<T> => (i < sorted.length ? withReportLock(sorted[i]!, () => nest(i + 1)) : withOfflineReplayLock(owner, fn));
  return nest(0);
}

export async function keepServerVersion(target: CertificateTarget): Promise<void> {
  const {owner, reportId, affected, local} = target;
  await underLocks([reportId], owner, async () => {
    if (!isSameOwner(owner)) throw new Error(ACCOUNT_CHANGED_REVIEW);
    if (JSON.stringify(readLocalReportState(reportId)) !== JSON.stringify(local)) {
      throw new Error('This certificate was edited while reviewing. Check your saved changes again.');
    }
    await backupReviewedBatch(affected, {action: 'keep-server-version', reportId, local}, owner);
    try {
      await clearLocalReportState(local);
    } catch (error) {
      if (JSON.stringify(readLocalReportState(reportId)) !== JSON.stringify(local)) {
        addToOfflineReportIndex(reportId);
        throw new Error('New edits were made during recovery. They remain saved; open the certificate to continue.', {cause: error});
      }
      throw error;
    }
    await discardReviewedBatch(affected, {action: 'keep-server-version', reportId, local}, owner);
  });
  await settleHandledBackupsQuietly(owner, affected);
  dispatchCleared();
}

export async function discardRecordChanges(target: CertificateTarget | RecordTarget, options: DiscardOptions = {}): Promise<void> {
  if (target.kind === 'certificate') return keepServerVersion(target);
  const {owner, affected, localReports, title} = target;
  const check = () => {
    if (options.signal?.aborted) throw options.signal.reason ?? new Error('Recovery was cancelled.');
  };
  const extraKeys = localReports.map((s) => `report:${s.reportId}`);
  await underLocks(
    localReports.map((s) => s.reportId),
    owner,
    async () => {
      check();
      if (!isSameOwner(owner)) throw new Error(ACCOUNT_CHANGED_REVIEW);
      check();
      if (hasUnsavedRecovery()) throw new Error('Save or recover your latest input before discarding saved changes.');
      check();
      for (const state of localReports) {
        if (JSON.stringify(readLocalReportState(state.reportId)) !== JSON.stringify(state)) {
          throw new Error('A certificate was edited while reviewing. Check your saved changes again.');
        }
      }
      const details: PlainObject = {
        action: 'discard-unsynced-record-changes',
        title,
        localReports: localReports as unknown as PlainObject[],
        ...(options.uploadedArchive ? {uploadedArchive: options.uploadedArchive} : {}),
      };
      check();
      await backupReviewedBatch(affected, details, owner, extraKeys);
      await options.beforeClear?.();
      for (const state of localReports) await clearLocalReportState(state);
      await options.afterClear?.();
      await discardReviewedBatch(affected, details, owner, extraKeys);
    },
  );
  // A hand-over is no decision of the user's: the backup is then the work's only home.
  if (!options.uploadedArchive) await settleHandledBackupsQuietly(owner, affected);
  dispatchCleared();
}
