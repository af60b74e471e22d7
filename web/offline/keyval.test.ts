import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {closeKeyval, keyvalTransaction, requestValue} from './keyval.ts';

/**
 * A factory whose first `hangs` transactions never finish (as when the page
 * cannot deliver their events in time) and whose later ones read 'stored'.
 */
function hangingFactory(hangs: number): {factory: IDBFactory; transactions: () => number} {
  let transactions = 0;
  const later = (fn: () => void) => queueMicrotask(fn);
  const db = {
    objectStoreNames: {contains: () => true},
    close: () => {},
    transaction: () => {
      const hang = ++transactions <= hangs;
      const tx: Partial<IDBTransaction> & {abort(): void} = {
        objectStore: () =>
          ({
            get: () => {
              const request: Partial<IDBRequest> = {};
              if (!hang) {
                later(() => {
                  Object.assign(request, {result: 'stored'});
                  request.onsuccess?.call(request as IDBRequest, new Event('success'));
                  // A transaction completes in a later task, once the body has taken the value.
                  setTimeout(() => tx.oncomplete?.call(tx as IDBTransaction, new Event('complete')), 0);
                });
              }
              return request as IDBRequest;
            },
          }) as unknown as IDBObjectStore,
        abort: () => later(() => tx.onabort?.call(tx as IDBTransaction, new Event('abort'))),
      };
      return tx as IDBTransaction;
    },
  } as unknown as IDBDatabase;
  const factory = {
    open: () => {
      const request: Partial<IDBOpenDBRequest> = {};
      later(() => {
        Object.assign(request, {result: db});
        request.onsuccess?.call(request as IDBOpenDBRequest, new Event('success'));
      });
      return request as IDBOpenDBRequest;
    },
  } as unknown as IDBFactory;
  return {factory, transactions: () => transactions};
}

const realFactory = globalThis.indexedDB;
beforeEach(() => {
  closeKeyval();
  vi.useFakeTimers();
});
afterEach(() => {
  closeKeyval();
  vi.useRealTimers();
  globalThis.indexedDB = realFactory;
});

describe('keyvalTransaction time-outs', () => {
  const options = (mode: IDBTransactionMode) => ({mode, timeoutMs: 4_000, timeoutMessage: 'Read timed out.', abortMessage: 'Aborted.'});

  it.each([
    {mode: 'readonly' as const, hangs: 1, outcome: 'stored', transactions: 2},
    {mode: 'readonly' as const, hangs: 2, outcome: 'stored', transactions: 3},
    {mode: 'readonly' as const, hangs: 3, outcome: 'Read timed out.', transactions: 3},
    {mode: 'readwrite' as const, hangs: 1, outcome: 'Read timed out.', transactions: 1},
  ])('a $mode transaction that hangs $hangs time(s) gives $outcome after $transactions attempt(s)', async ({mode, hangs, outcome, transactions}) => {
    const stub = hangingFactory(hangs);
    globalThis.indexedDB = stub.factory;
    const result = keyvalTransaction(options(mode), async (store) => requestValue(store.get('k'))).then(String, (error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(3 * 4_000 + 2 * 1_000 + 100);
    await expect(result).resolves.toBe(outcome);
    expect(stub.transactions()).toBe(transactions);
  });
});
