// The key-value IndexedDB store that holds the write journal and its
// acknowledgements: database "keyval-store", object store "keyval", values
// under text keys. One connection per tab, reopened after the browser closes
// it. Every transaction is bounded in time, so a stuck disk surfaces as an
// error instead of a save that never finishes.

import {transactionLine} from './pageTimeout.ts';

export const KEYVAL_DATABASE = 'keyval-store';
export const KEYVAL_STORE = 'keyval';

let connection: Promise<IDBDatabase> | null = null;
// Once this page has opened the store, a database that has to be created
// again was deleted under it (site data cleared, the browser evicting it):
// the page then writes back what it still holds in memory.
let openedBefore = false;
let restoreSource: (() => ReadonlyArray<readonly [string, unknown]>) | null = null;
const lostListeners = new Set<() => void>();

/** What to write into the store when it has to be created again while the page runs. */
export function registerKeyvalRestore(source: () => ReadonlyArray<readonly [string, unknown]>): void {
  restoreSource = source;
}

/** Called when the browser closes the connection itself (the database was deleted or broke). */
export function onKeyvalLost(listener: () => void): () => void {
  lostListeners.add(listener);
  return () => lostListeners.delete(listener);
}

export function namedError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

function factory(): IDBFactory {
  const idb = (globalThis as {indexedDB?: IDBFactory}).indexedDB;
  if (!idb) throw namedError('IDBNotFoundError', 'IndexedDB is not available');
  return idb;
}

export function openKeyval(): Promise<IDBDatabase> {
  if (connection) return connection;
  const opening = new Promise<IDBDatabase>((resolve, reject) => {
    const request = factory().open(KEYVAL_DATABASE);
    request.onupgradeneeded = (event) => {
      if (request.result.objectStoreNames.contains(KEYVAL_STORE)) return;
      const store = request.result.createObjectStore(KEYVAL_STORE);
      if (openedBefore && event.oldVersion === 0 && restoreSource) {
        for (const [key, value] of restoreSource()) store.put(value, key);
      }
    };
    request.onblocked = () => reject(namedError('BlockedError', 'Journal storage is blocked.'));
    request.onerror = () => reject(request.error ?? namedError('UnknownError', 'Journal storage could not be opened.'));
    request.onsuccess = () => {
      const db = request.result;
      openedBefore = true;
      const forget = () => {
        if (connection === opening) connection = null;
      };
      db.onclose = () => {
        forget();
        for (const listener of [...lostListeners]) listener();
      };
      db.onversionchange = () => {
        db.close();
        forget();
      };
      resolve(db);
    };
  });
  connection = opening;
  opening.catch(() => {
    if (connection === opening) connection = null;
  });
  return opening;
}

/** Drops the cached connection (tests delete the database between cases). */
export function closeKeyval(): void {
  // A database deleted after this deliberate close is a fresh start, not a loss.
  openedBefore = false;
  const current = connection;
  connection = null;
  void current?.then(
    (db) => db.close(),
    () => undefined,
  );
}

export function requestValue<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export interface KeyvalTransactionOptions {
  mode: IDBTransactionMode;
  timeoutMs: number;
  timeoutMessage: string;
  abortMessage: string;
}

// A read that ran out of time has lost nothing, and on a page whose main
// thread is busy (a large step rendering, the first sync) the timer can fire
// before a finished read is delivered. Such a read is tried again, after a
// pause, before its time-out reaches the caller and pauses storage; a write
// is not, as its caller decides what a lost write means.
const READ_ATTEMPTS = 3;
const READ_RETRY_DELAY_MS = 1_000;

const isTimeout = (error: unknown) => (error as {name?: unknown} | null)?.name === 'TimeoutError';

/**
 * Runs `body` inside one transaction on "keyval" and resolves with its result
 * once the transaction has committed. The body may await store requests; a
 * throw aborts the transaction, and so does the timer. A read that times out
 * is run again, up to three attempts in all.
 */
export async function keyvalTransaction<T>(options: KeyvalTransactionOptions, body: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await runTransaction(options, body);
    } catch (error) {
      if (options.mode !== 'readonly' || attempt >= READ_ATTEMPTS || !isTimeout(error)) throw error;
      await new Promise((resolve) => setTimeout(resolve, READ_RETRY_DELAY_MS));
    }
  }
}

/** The store's transactions, each timed from when those before it have settled. */
const keyvalLine = transactionLine();

async function runTransaction<T>(options: KeyvalTransactionOptions, body: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  const db = await openKeyval();
  return new Promise<T>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(KEYVAL_STORE, options.mode);
    } catch (error) {
      if (connection) closeKeyval();
      reject(error);
      return;
    }
    let failure: unknown = null;
    let result: T;
    let done = false;
    const finish = (fn: () => void) => {
      if (done) return;
      done = true;
      cancelTimer();
      fn();
    };
    const cancelTimer = keyvalLine(
      () => {
        failure ??= namedError('TimeoutError', options.timeoutMessage);
        try {
          tx.abort();
        } catch {
          // already finished
        }
        finish(() => reject(failure));
      },
      options.timeoutMs,
      tx,
    );
    tx.oncomplete = () => finish(() => resolve(result));
    tx.onabort = () => finish(() => reject(failure ?? tx.error ?? namedError('AbortError', options.abortMessage)));
    tx.onerror = () => {
      failure ??= tx.error;
    };
    body(tx.objectStore(KEYVAL_STORE)).then(
      (value) => {
        result = value;
      },
      (error: unknown) => {
        failure ??= error;
        try {
          tx.abort();
        } catch {
          finish(() => reject(failure));
        }
      },
    );
  });
}
