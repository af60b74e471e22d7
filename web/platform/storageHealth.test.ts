import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  IndexedDBUnavailableError,
  REFRESH_NEEDED_MESSAGE,
  STILL_UNAVAILABLE_MESSAGE,
  assertStorageWritable,
  classifyStorageError,
  getStorageHealth,
  monitorIndexedDBHealth,
  recoverStorage,
  registerStorageRecoverySteps,
  reportStorageFailure,
  reportSyncDatabaseFailure,
  resetStorageHealth,
} from './storageHealth.ts';

function named(name: string, message = 'x'): Error {
  const e = new Error(message);
  e.name = name;
  return e;
}

beforeEach(() => {
  resetStorageHealth({forgetSteps: true});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('failures and recovery', () => {
  it('pauses writes on a quota error and resumes after a clean recovery', async () => {
    reportStorageFailure(named('QuotaExceededError'), 'journal', 'append batch');
    expect(getStorageHealth()).toMatchObject({status: 'unhealthy', reason: 'quota', source: 'journal', requiresRefresh: false, attempts: 0});
    expect(() => assertStorageWritable()).toThrow(IndexedDBUnavailableError);
    expect(console.error).toHaveBeenCalledWith('[IndexedDBHealth] Saving paused', expect.objectContaining({reason: 'quota'}));
    const retry = vi.fn();
    registerStorageRecoverySteps({retryUnsavedDrafts: retry});
    expect(await recoverStorage()).toBe(true);
    expect(retry).toHaveBeenCalledOnce();
    expect(getStorageHealth()).toEqual({status: 'healthy', detectedAt: null});
    expect(() => assertStorageWritable()).not.toThrow();
  });

  it('keeps a failed sync database unhealthy until the page reloads', async () => {
    reportStorageFailure(named('UnknownError'), 'zero', 'database connection');
    const detectedAt = getStorageHealth().detectedAt;
    reportStorageFailure(named('QuotaExceededError'), 'journal');
    expect(getStorageHealth()).toMatchObject({requiresRefresh: true, detectedAt});
    expect(await recoverStorage()).toBe(false);
    expect(getStorageHealth()).toMatchObject({status: 'unhealthy', attempts: 1, message: REFRESH_NEEDED_MESSAGE});
  });

  it('opens the sync database afresh instead of asking for a refresh, and stays paused when that fails too', async () => {
    const reopen = vi.fn(async (_lost: boolean): Promise<void> => undefined);
    registerStorageRecoverySteps({reopenSyncDatabase: reopen});
    reportStorageFailure(named('UnknownError'), 'zero', 'database connection');
    expect(await recoverStorage()).toBe(true);
    expect(reopen).toHaveBeenCalledExactlyOnceWith(true);
    expect(getStorageHealth()).toEqual({status: 'healthy', detectedAt: null});

    reopen.mockImplementation(async () => reportStorageFailure(named('UnknownError'), 'zero', 'open local sync database'));
    reportStorageFailure(named('UnknownError'), 'zero', 'database connection');
    expect(await recoverStorage()).toBe(false);
    expect(getStorageHealth()).toMatchObject({
      status: 'unhealthy',
      requiresRefresh: true,
      operation: 'open local sync database',
      message: REFRESH_NEEDED_MESSAGE,
    });
  });

  it('fails a recovery when a new failure arrives meanwhile or a step throws', async () => {
    reportStorageFailure(named('QuotaExceededError'));
    registerStorageRecoverySteps({verifyJournalStorage: async () => reportStorageFailure(named('QuotaExceededError'))});
    const first = recoverStorage();
    expect(getStorageHealth().status).toBe('recovering');
    expect(recoverStorage()).toBe(first);
    expect(await first).toBe(false);
    expect(getStorageHealth().status).toBe('unhealthy');

    registerStorageRecoverySteps({verifyJournalStorage: () => Promise.reject(named('SecurityError', 'denied'))});
    expect(await recoverStorage()).toBe(false);
    expect(getStorageHealth()).toMatchObject({reason: 'unavailable', errorMessage: 'denied', message: STILL_UNAVAILABLE_MESSAGE});
  });

  it.each([
    [named('QuotaExceededError'), 'quota'],
    [named('VersionError'), 'schema'],
    [new Error('object store is missing'), 'schema'],
    [named('BlockedError'), 'blocked'],
    [named('TimeoutError'), 'timeout'],
    [new Error('The database connection is closing.'), 'closed'],
    [new Error('Connection to Indexed Database server lost. Refresh the page to try again'), 'closed'],
    [named('SecurityError'), 'unavailable'],
    ['something', 'unknown'],
  ])('classifies %s as %s', (error, reason) => {
    expect(classifyStorageError(error)).toBe(reason);
  });

  it('reports only lost connections of the sync database, looking through causes', () => {
    expect(reportSyncDatabaseFailure(named('AbortError', 'bad input'))).toBe(false);
    expect(getStorageHealth().status).toBe('healthy');
    const wrapped = new Error('replica failed', {cause: named('UnknownError', 'Connection to Indexed Database server lost.')});
    expect(reportSyncDatabaseFailure(wrapped)).toBe(true);
    expect(getStorageHealth()).toMatchObject({source: 'zero', operation: 'database connection', requiresRefresh: true});
  });
});

async function makeSyncDatabase(name: string, withChunks: boolean): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => {
      if (withChunks) request.result.createObjectStore('chunks');
    };
    request.onsuccess = () => {
      request.result.close();
      resolve();
    };
    request.onerror = () => reject(request.error);
  });
}

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
}

describe('monitorIndexedDBHealth', () => {
  it('stays quiet while the sync database opens and counts', async () => {
    await makeSyncDatabase('zero-good', true);
    const stop = monitorIndexedDBHealth('zero-good', Promise.resolve());
    await new Promise((r) => setTimeout(r, 200));
    stop();
    expect(getStorageHealth().status).toBe('healthy');
  });

  it('reports a missing sync database or store as a schema failure', async () => {
    const stop = monitorIndexedDBHealth('zero-never-made', Promise.resolve());
    await until(() => getStorageHealth().status !== 'healthy');
    stop();
    expect(getStorageHealth()).toMatchObject({source: 'zero', reason: 'schema', operation: 'verify required database'});
    expect(getStorageHealth()).toMatchObject({errorMessage: 'Expected IndexedDB database is missing: zero-never-made'});

    resetStorageHealth();
    await makeSyncDatabase('zero-no-chunks', false);
    const stop2 = monitorIndexedDBHealth('zero-no-chunks', Promise.resolve());
    await until(() => getStorageHealth().status !== 'healthy');
    stop2();
    expect(getStorageHealth()).toMatchObject({reason: 'schema'});
    expect(String((getStorageHealth() as {errorMessage: string}).errorMessage)).toContain('store is missing');
  });

  describe('time-outs of the sync database', () => {
    const realFactory = globalThis.indexedDB;
    afterEach(() => {
      globalThis.indexedDB = realFactory;
    });

    /** A factory whose sync-database opens hang `hangs` times and then succeed. */
    function hangingFactory(hangs: number): IDBFactory {
      let opens = 0;
      const succeed = <T>(request: Partial<IDBRequest<T>>, result: T) =>
        queueMicrotask(() => {
          Object.assign(request, {result});
          request.onsuccess?.call(request as IDBRequest<T>, new Event('success'));
        });
      const db = {
        name: 'zero-slow',
        objectStoreNames: {contains: () => true},
        transaction: () => ({
          objectStore: () => ({
            count: () => {
              const r: Partial<IDBRequest<number>> = {};
              succeed(r, 0);
              return r;
            },
          }),
        }),
        close: () => {},
      } as unknown as IDBDatabase;
      return {
        open: (name: string) => {
          const request: Partial<IDBOpenDBRequest> = {};
          if (name === 'kelvanor-indexeddb-health') {
            queueMicrotask(() => {
              Object.assign(request, {error: named('UnknownError')});
              request.onerror?.call(request as IDBOpenDBRequest, new Event('error'));
            });
          } else if (++opens > hangs) {
            succeed(request, db);
          }
          return request as IDBOpenDBRequest;
        },
        deleteDatabase: () => ({}) as IDBOpenDBRequest,
      } as unknown as IDBFactory;
    }

    it.each([
      [2, 'healthy'],
      [3, 'unhealthy'],
    ])('%i hanging opens in a row leave the storage %s', async (hangs, status) => {
      vi.useFakeTimers();
      globalThis.indexedDB = hangingFactory(hangs);
      const stop = monitorIndexedDBHealth('zero-slow', Promise.resolve());
      await vi.advanceTimersByTimeAsync(3 * 4_000 + 2 * 1_000 + 100);
      stop();
      expect(getStorageHealth().status).toBe(status);
      if (status === 'unhealthy') expect(getStorageHealth()).toMatchObject({reason: 'timeout', source: 'zero'});
    });
  });

  it('does not probe while the page is hidden', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const stop = monitorIndexedDBHealth('zero-never-made-hidden', Promise.resolve());
    await new Promise((r) => setTimeout(r, 100));
    stop();
    expect(getStorageHealth().status).toBe('healthy');
  });
});
