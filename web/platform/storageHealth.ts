/**
 * Page-wide health of local storage. When any IndexedDB layer fails to write,
 * editing stops at once (every local write asks `assertStorageWritable`) and the
 * recovery panel takes over, instead of input being lost silently.
 */

import {allSettledOrCapped, transactionsOpenedBefore, watchPageTransactions} from './pageTransactions.ts';

export type StorageSource = 'journal' | 'zero' | 'draft' | 'media';
export type StorageFailureReason = 'quota' | 'schema' | 'blocked' | 'timeout' | 'closed' | 'unavailable' | 'unknown';

export type StorageHealthState =
  | {status: 'healthy'; detectedAt: null}
  | {
      status: 'unhealthy' | 'recovering';
      detectedAt: number;
      source: StorageSource;
      reason: StorageFailureReason;
      operation: string;
      errorName: string;
      errorMessage: string;
      requiresRefresh: boolean;
      attempts: number;
      message?: string;
    };

export class IndexedDBUnavailableError extends Error {
  constructor() {
    super('Editing is paused because local storage could not save changes. Recover your work before continuing.');
    this.name = 'IndexedDBUnavailableError';
  }
}

export const HEALTH_DB_NAME = 'kelvanor-indexeddb-health';
const HEALTH_STORE = 'health';
const PROBE_KEY = 'probe';
const STEP_TIMEOUT_MS = 4_000;
const PROBE_INTERVAL_MS = 60_000;
const RETRY_DELAY_MS = 1_000;
const MAX_TRANSIENT_FAILURES = 3;
const EVENT_PROBE_DELAY_MS = 500;
const TIMEOUT_MESSAGE = 'IndexedDB health check timed out';
/** The longest a probe waits for the page's other transactions before its own deadline starts. */
const BUSY_WAIT_MS = 30_000;

export const REFRESH_NEEDED_MESSAGE = 'Your latest draft is saved. Refresh to reopen the interrupted connection.';
export const STILL_UNAVAILABLE_MESSAGE = 'Storage is still unavailable. Keep Kelvanor open and download your recovery copy.';

const HEALTHY: StorageHealthState = {status: 'healthy', detectedAt: null};
let current: StorageHealthState = HEALTHY;
let failureCounter = 0;
let recovery: Promise<boolean> | null = null;
const listeners = new Set<() => void>();

/** What a recovery attempt runs; the draft store and the journal register their checks here. */
export interface StorageRecoverySteps {
  retryUnsavedDrafts?: () => Promise<unknown>;
  verifyRecoveryStorage?: () => Promise<unknown>;
  verifyJournalStorage?: () => Promise<unknown>;
  /**
   * Opens the sync engine's database afresh (a new client) when it was lost
   * (`lost`) or the client broke with it, so that no refresh is needed.
   */
  reopenSyncDatabase?: (lost: boolean) => Promise<unknown>;
  /** The current offline owner as JSON; a change during recovery voids it. */
  offlineOwnerKey?: () => string;
}
let steps: StorageRecoverySteps = {};

export function registerStorageRecoverySteps(next: StorageRecoverySteps): void {
  steps = {...steps, ...next};
}

function notify(): void {
  for (const listener of [...listeners]) listener();
}

export function getStorageHealth(): StorageHealthState {
  return current;
}

export function subscribeStorageHealth(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function isStoragePaused(): boolean {
  return current.status !== 'healthy';
}

export function assertStorageWritable(): void {
  if (isStoragePaused()) throw new IndexedDBUnavailableError();
}

function errorName(error: unknown): string {
  return typeof error === 'object' && error !== null && typeof (error as {name?: unknown}).name === 'string' ? (error as {name: string}).name : '';
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as {message?: unknown}).message === 'string') {
    return (error as {message: string}).message;
  }
  return String(error);
}

export function classifyStorageError(error: unknown): StorageFailureReason {
  const name = errorName(error);
  const text = errorText(error).toLowerCase();
  if (name === 'QuotaExceededError') return 'quota';
  if (['VersionError', 'NotFoundError', 'IDBNotFoundError'].includes(name) || text.includes('store is missing') || text.includes('database is missing')) {
    return 'schema';
  }
  if (name === 'BlockedError') return 'blocked';
  if (name === 'TimeoutError' || text.includes(TIMEOUT_MESSAGE.toLowerCase())) return 'timeout';
  if (/forcibly closed|connection.*(clos|lost)/.test(text)) return 'closed';
  if (name === 'SecurityError') return 'unavailable';
  return 'unknown';
}

export function reportStorageFailure(error: unknown, source: StorageSource = 'journal', operation = 'local storage operation'): void {
  failureCounter++;
  const requiresRefresh = source === 'zero' || (current.status !== 'healthy' && current.requiresRefresh);
  const next: StorageHealthState = {
    status: 'unhealthy',
    detectedAt: current.detectedAt ?? Date.now(),
    source,
    reason: classifyStorageError(error),
    operation,
    errorName: errorName(error),
    errorMessage: errorText(error),
    requiresRefresh,
    attempts: current.status === 'healthy' ? 0 : current.attempts,
  };
  current = next;
  console.error('[IndexedDBHealth] Saving paused', {
    source,
    reason: next.reason,
    operation,
    errorName: next.errorName,
    errorMessage: next.errorMessage,
  });
  notify();
}

function isLostConnection(error: unknown, depth = 0): boolean {
  if (depth > 5 || typeof error !== 'object' || error === null) return false;
  const name = errorName(error);
  if (name === 'IDBNotFoundError' || name === 'IndexedDBUnavailableError') return true;
  const text = errorText(error).toLowerCase();
  if (
    ['UnknownError', 'InvalidStateError', 'NotFoundError', 'AbortError'].includes(name) &&
    (text.includes('connection to indexed database server lost') ||
      text.includes('database was forcibly closed') ||
      /database connection is.*(closing|closed)/.test(text))
  ) {
    return true;
  }
  return isLostConnection((error as {cause?: unknown}).cause, depth + 1);
}

export function reportSyncDatabaseFailure(error: unknown): boolean {
  if (!isLostConnection(error)) return false;
  reportStorageFailure(error, 'zero', 'database connection');
  return true;
}

export function recoverStorage(): Promise<boolean> {
  if (recovery) return recovery;
  const run = runRecovery();
  recovery = run;
  return run;
}

async function runRecovery(): Promise<boolean> {
  const failuresBefore = failureCounter;
  const ownerBefore = steps.offlineOwnerKey?.() ?? null;
  const episode = current.status === 'healthy' ? null : current;
  const attempts = (episode?.attempts ?? 0) + 1;
  if (episode) current = {...episode, status: 'recovering', attempts, message: undefined};
  notify();
  try {
    await steps.retryUnsavedDrafts?.();
    await steps.verifyRecoveryStorage?.();
    await steps.verifyJournalStorage?.();
    const latest = current;
    if (failureCounter !== failuresBefore || (steps.offlineOwnerKey?.() ?? null) !== ownerBefore) {
      if (latest.status !== 'healthy') current = {...latest, status: 'unhealthy', attempts};
      return false;
    }
    const lost = latest.status !== 'healthy' && latest.requiresRefresh;
    if (steps.reopenSyncDatabase) {
      await steps.reopenSyncDatabase(lost);
      // The new client's database failed as well: still paused, and only a
      // refresh can reopen it (the drafts were written above).
      if (failureCounter !== failuresBefore) {
        if (current.status !== 'healthy') {
          current = {...current, status: 'unhealthy', attempts, ...(current.requiresRefresh ? {message: REFRESH_NEEDED_MESSAGE} : {})};
        }
        return false;
      }
    } else if (lost) {
      current = {...latest, status: 'unhealthy', attempts, message: REFRESH_NEEDED_MESSAGE};
      return false;
    }
    current = HEALTHY;
    return true;
  } catch (error) {
    const base = current.status === 'healthy' ? null : current;
    current = {
      status: 'unhealthy',
      detectedAt: base?.detectedAt ?? Date.now(),
      source: base?.source ?? 'journal',
      operation: base?.operation ?? 'storage recovery',
      requiresRefresh: base?.requiresRefresh ?? false,
      attempts,
      reason: classifyStorageError(error),
      errorName: errorName(error),
      errorMessage: errorText(error),
      message: STILL_UNAVAILABLE_MESSAGE,
    };
    return false;
  } finally {
    recovery = null;
    notify();
  }
}

// --- background monitor ------------------------------------------------------

function namedError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

/** Races a step against the time limit; a result that arrives late is closed. */
function withTimeout<T>(start: () => Promise<T>, dispose?: (late: T) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      settled = true;
      reject(namedError('TimeoutError', TIMEOUT_MESSAGE));
    }, STEP_TIMEOUT_MS);
    start().then(
      (value) => {
        if (settled) dispose?.(value);
        else {
          settled = true;
          clearTimeout(timer);
          resolve(value);
        }
      },
      (error: unknown) => {
        if (!settled) {
          settled = true;
          clearTimeout(timer);
          reject(error);
        }
      },
    );
  });
}

/** The page's transactions open now have settled, or BUSY_WAIT_MS has passed. */
function busyStorageSettled(): Promise<void> {
  return allSettledOrCapped(transactionsOpenedBefore(), (giveUp) => {
    const timer = setTimeout(giveUp, BUSY_WAIT_MS);
    return () => clearTimeout(timer);
  });
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function openHealthDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  const request = factory.open(HEALTH_DB_NAME, 1);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(HEALTH_STORE)) request.result.createObjectStore(HEALTH_STORE);
  };
  return requestResult(request);
}

function writeProbe(db: IDBDatabase): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(HEALTH_STORE, 'readwrite');
    const store = tx.objectStore(HEALTH_STORE);
    store.put(Date.now(), PROBE_KEY);
    store.delete(PROBE_KEY);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? namedError('AbortError', 'Health probe transaction aborted'));
  });
}

function openExisting(factory: IDBFactory, name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(name);
    let missing = false;
    request.onupgradeneeded = () => {
      // Opening without a version would create an empty database: the sync
      // engine's data is gone, which must not be papered over.
      missing = true;
      request.transaction?.abort();
    };
    request.onblocked = () => reject(namedError('BlockedError', `IndexedDB database is blocked: ${name}`));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(missing ? namedError('NotFoundError', `Expected IndexedDB database is missing: ${name}`) : request.error);
  });
}

function countProbe(db: IDBDatabase): Promise<number> {
  if (!db.objectStoreNames.contains('chunks')) {
    return Promise.reject(namedError('NotFoundError', `IndexedDB object store is missing: chunks in ${db.name}`));
  }
  return requestResult(db.transaction('chunks', 'readwrite').objectStore('chunks').count(PROBE_KEY));
}

/**
 * Proves every minute (and on focus and return to the page) that IndexedDB
 * still opens and writes. The sync engine's database joins once `ready`
 * resolves; only its failures pause storage.
 */
export function monitorIndexedDBHealth(databaseName: string, ready: Promise<unknown>): () => void {
  const factory: IDBFactory | undefined = globalThis.indexedDB;
  watchPageTransactions();
  if (!factory) {
    reportStorageFailure(new Error('IndexedDB is not available'));
    return () => {};
  }
  let stopped = false;
  let generation = 0;
  let running: Promise<void> | null = null;
  let transientFailures = 0;
  let repairedHealthDb = false;
  let syncReady = false;
  let healthDb: IDBDatabase | null = null;
  let syncDb: IDBDatabase | null = null;
  let soonTimer: ReturnType<typeof setTimeout> | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;

  const allowed = () => !stopped && (typeof document === 'undefined' || document.visibilityState !== 'hidden');

  function closeDatabases(): void {
    healthDb?.close();
    syncDb?.close();
    healthDb = null;
    syncDb = null;
  }

  function clearTimers(): void {
    if (soonTimer) clearTimeout(soonTimer);
    if (retryTimer) clearTimeout(retryTimer);
    soonTimer = retryTimer = null;
  }

  function reset(): void {
    generation++;
    running = null;
    transientFailures = 0;
    clearTimers();
    closeDatabases();
  }

  function probeSoon(): void {
    if (!allowed()) return;
    if (soonTimer) clearTimeout(soonTimer);
    soonTimer = setTimeout(() => {
      soonTimer = null;
      void probe();
    }, EVENT_PROBE_DELAY_MS);
  }

  function watch(db: IDBDatabase): IDBDatabase {
    db.onclose = () => {
      reset();
      probeSoon();
    };
    db.onversionchange = () => {
      db.close();
      if (healthDb === db) healthDb = null;
      if (syncDb === db) syncDb = null;
      generation++;
      probeSoon();
    };
    return db;
  }

  async function checkHealthDatabase(gen: number): Promise<void> {
    try {
      healthDb ??= watch(
        await withTimeout(
          () => openHealthDatabase(factory!),
          (late) => late.close(),
        ),
      );
      if (gen !== generation) return;
      await withTimeout(() => writeProbe(healthDb!));
    } catch (error) {
      healthDb?.close();
      healthDb = null;
      const name = errorName(error);
      if (!repairedHealthDb && (name === 'VersionError' || name === 'NotFoundError')) {
        repairedHealthDb = true;
        await withTimeout(
          () =>
            new Promise<void>((resolve, reject) => {
              const request = factory!.deleteDatabase(HEALTH_DB_NAME);
              request.onsuccess = () => resolve();
              request.onerror = () => reject(request.error);
              request.onblocked = () => reject(new Error('Diagnostic repair is blocked'));
            }),
        ).catch(() => undefined);
      }
      console.warn('[IndexedDBHealth] Diagnostic check unavailable', {errorName: name, errorMessage: errorText(error)});
    }
  }

  async function checkSyncDatabase(gen: number): Promise<void> {
    try {
      syncDb ??= watch(
        await withTimeout(
          () => openExisting(factory!, databaseName),
          (late) => late.close(),
        ),
      );
      if (gen !== generation) return;
      // Behind a long write of the sync engine's, the probe would time out on
      // a disk that is only busy: its deadline starts once that work is done.
      await busyStorageSettled();
      if (gen !== generation || !syncDb) return;
      await withTimeout(() => countProbe(syncDb!));
      transientFailures = 0;
    } catch (error) {
      if (gen !== generation) return;
      syncDb?.close();
      syncDb = null;
      const reason = classifyStorageError(error);
      transientFailures++;
      if ((reason === 'timeout' || reason === 'blocked') && transientFailures < MAX_TRANSIENT_FAILURES) {
        retryTimer = setTimeout(() => {
          retryTimer = null;
          void probe();
        }, RETRY_DELAY_MS);
        return;
      }
      transientFailures = 0;
      reportStorageFailure(error, 'zero', 'verify required database');
    }
  }

  function probe(): Promise<void> {
    if (!allowed() || isStoragePaused()) return Promise.resolve();
    if (running) return running;
    const gen = ++generation;
    const run = (async () => {
      await checkHealthDatabase(gen);
      if (gen !== generation || !syncReady) return;
      await checkSyncDatabase(gen);
    })();
    running = run;
    void run.finally(() => {
      if (running === run) running = null;
    });
    return run;
  }

  const onVisibility = () => (document.visibilityState === 'visible' ? probeSoon() : reset());
  const onPageHide = () => reset();
  if (typeof window !== 'undefined') {
    window.addEventListener('focus', probeSoon);
    window.addEventListener('pageshow', probeSoon);
    window.addEventListener('pagehide', onPageHide);
  }
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);

  ready.then(
    () => {
      if (stopped) return;
      syncReady = true;
      void (running ?? Promise.resolve()).then(() => probe());
    },
    (error: unknown) => {
      if (!stopped) reportSyncDatabaseFailure(error);
    },
  );

  void probe();
  const interval = setInterval(() => void probe(), PROBE_INTERVAL_MS);

  return () => {
    stopped = true;
    generation++;
    clearInterval(interval);
    clearTimers();
    if (typeof window !== 'undefined') {
      window.removeEventListener('focus', probeSoon);
      window.removeEventListener('pageshow', probeSoon);
      window.removeEventListener('pagehide', onPageHide);
    }
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onVisibility);
    closeDatabases();
  };
}

/**
 * Back to healthy; tests use it between cases. The storage layers register
 * their recovery steps once, as their modules load, so the steps stay unless
 * a test asks to forget them too.
 */
export function resetStorageHealth({forgetSteps = false}: {forgetSteps?: boolean} = {}): void {
  current = HEALTHY;
  failureCounter = 0;
  recovery = null;
  if (forgetSteps) steps = {};
  listeners.clear();
}
