// A server backup of refused work is kept until this device has dealt with
// that work: the user replaced it with chosen values or discarded it in the
// review. Only then does the device tell the server, which keeps a resolved
// backup for a while and then deletes it. Nothing here guesses: a backup
// whose entries left the journal in any other way (a hand-over, a lost
// database) is never resolved from this device.

import {getOwnedOfflineQueue, type OfflineMutation} from './journal.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from './rules/offlineOwner.ts';
import {isPlainObject} from '../base/merge.ts';

export const BACKUP_COVERAGE_PREFIX = 'kelvanor-recovery-backup-entries:';
/** Window event after backups were settled, so that whoever holds the connection reports them at once. */
export const BACKUPS_SETTLED_EVENT = 'kelvanor-recovery-backups-settled';

/** Which journal entries a stored backup holds, and when the user dealt with the last of them. */
export interface BackupCoverage {
  owner: OfflineOwner;
  checksum: string;
  entryIds: string[];
  settledAt?: number;
}

export interface ResolutionRequestOptions {
  apiUrl: string;
  fetch: (input: string, init?: RequestInit) => Promise<Response>;
  signal?: AbortSignal;
}

const coverageKey = (owner: OfflineOwner, checksum: string) => BACKUP_COVERAGE_PREFIX + JSON.stringify([owner.userId, owner.companyId, checksum]);

const isCoverage = (value: unknown): value is BackupCoverage =>
  isPlainObject(value) &&
  typeof value.checksum === 'string' &&
  isPlainObject(value.owner) &&
  Array.isArray(value.entryIds) &&
  value.entryIds.every((id) => typeof id === 'string');

function step<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  return keyvalTransaction(
    {mode, timeoutMs: 4_000, timeoutMessage: 'Recovery receipt storage timed out.', abortMessage: 'Recovery receipt storage was aborted.'},
    body,
  );
}

/** Inside the transaction that stores a backup's receipt; a fresh upload starts unresolved, like its row on the server. */
export function putBackupCoverage(store: IDBObjectStore, owner: OfflineOwner, checksum: string, entries: readonly OfflineMutation[]): void {
  const record: BackupCoverage = {owner: {userId: owner.userId, companyId: owner.companyId}, checksum, entryIds: entries.map((e) => e.id)};
  store.put(record, coverageKey(owner, checksum));
}

async function ownedCoverage(store: IDBObjectStore, owner: OfflineOwner): Promise<BackupCoverage[]> {
  const range = IDBKeyRange.bound(BACKUP_COVERAGE_PREFIX, `${BACKUP_COVERAGE_PREFIX}\uffff`);
  const values = await requestValue(store.getAll(range));
  return values.filter(isCoverage).filter((c) => isSameOwner(c.owner, owner));
}

/**
 * After the user replaced or discarded `handled`: every backup that held some
 * of those entries and of whose entries none is left in the journal is marked
 * settled, to be reported to the server.
 */
export async function settleHandledBackups(owner: OfflineOwner, handled: readonly OfflineMutation[]): Promise<string[]> {
  const handledIds = new Set(handled.map((e) => e.id));
  if (handledIds.size === 0) return [];
  const remaining = new Set((await getOwnedOfflineQueue(owner)).map((e) => e.id));
  return step('readwrite', async (store) => {
    const settled: string[] = [];
    for (const coverage of await ownedCoverage(store, owner)) {
      if (coverage.settledAt !== undefined || coverage.entryIds.length === 0) continue;
      if (!coverage.entryIds.some((id) => handledIds.has(id)) || coverage.entryIds.some((id) => remaining.has(id))) continue;
      store.put({...coverage, settledAt: Date.now()}, coverageKey(owner, coverage.checksum));
      settled.push(coverage.checksum);
    }
    return settled;
  });
}

/** The same, for callers whose own work is done already: a failure here only leaves the backup unresolved. */
export async function settleHandledBackupsQuietly(owner: OfflineOwner, handled: readonly OfflineMutation[]): Promise<void> {
  try {
    const settled = await settleHandledBackups(owner, handled);
    const target = globalThis as {window?: unknown; dispatchEvent?: (e: Event) => boolean};
    if (settled.length > 0 && target.window !== undefined) target.dispatchEvent?.(new Event(BACKUPS_SETTLED_EVENT));
  } catch (error) {
    console.warn('[Sync recovery] Resolved backups could not be recorded; they stay on the server:', error instanceof Error ? error.message : error);
  }
}

/**
 * Tells the server about every settled backup of the signed-in account. A
 * record is forgotten once the server confirms it (or no longer has that
 * backup); any other answer keeps it for the next pass.
 */
export async function sendBackupResolutions(options: ResolutionRequestOptions): Promise<string[]> {
  const owner = getOfflineOwner();
  if (!owner) return [];
  const settled = (await step('readonly', (store) => ownedCoverage(store, owner))).filter((c) => c.settledAt !== undefined);
  const confirmed: string[] = [];
  for (const {checksum} of settled) {
    if (options.signal?.aborted || !isSameOwner(owner)) break;
    let status: number;
    try {
      const response = await options.fetch(`${options.apiUrl.replace(/\/+$/, '')}/api/report-recovery/sync-issues/${checksum}/resolve`, {
        method: 'POST',
        ...(options.signal ? {signal: options.signal} : {}),
      });
      status = response.status;
    } catch {
      continue;
    }
    if (status !== 200 && status !== 404) continue;
    await step('readwrite', async (store) => void store.delete(coverageKey(owner, checksum)));
    confirmed.push(checksum);
  }
  return confirmed;
}
