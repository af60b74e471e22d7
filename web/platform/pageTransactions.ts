// The browser runs the transactions of all of a page's databases in one place
// (WebKit on one storage thread, Chromium in one backing store per origin): a
// long write of the sync engine's holds up our own stores' transactions,
// which is a busy disk, not a stuck one. Every transaction the page opens is
// noted where it is made, so a deadline can start once the work queued before
// it has settled.

let watching = false;
let openedCount = 0;
/** Unsettled transactions, with the order they were opened in. */
const unsettled = new Map<IDBTransaction, {order: number; database: string; settled: Promise<void>}>();

/** Notes every transaction the page opens from now on; once per page, before the sync engine starts. */
export function watchPageTransactions(): void {
  if (watching || typeof IDBDatabase === 'undefined') return;
  watching = true;
  const open = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (this: IDBDatabase, ...args: Parameters<typeof open>) {
    const tx = open.apply(this, args);
    let done!: () => void;
    unsettled.set(tx, {order: ++openedCount, database: this.name, settled: new Promise<void>((resolve) => (done = resolve))});
    const end = () => {
      unsettled.delete(tx);
      done();
    };
    tx.addEventListener('complete', end);
    tx.addEventListener('abort', end);
    // A request's events pass through its transaction on their way in.
    const database = this.name;
    tx.addEventListener('success', () => requestDone(database, tx), true);
    return tx;
  } as typeof open;
}

/**
 * The settling of each unsettled transaction opened before now or, given
 * `tx`, opened before it on the page's other databases (its own database's
 * transactions are its caller's to order).
 */
export function transactionsOpenedBefore(tx?: IDBTransaction): Promise<void>[] {
  const own = tx ? unsettled.get(tx) : undefined;
  const order = own?.order ?? Infinity;
  const database = own?.database ?? tx?.db?.name;
  return [...unsettled.values()].filter((entry) => entry.order < order && entry.database !== database).map((entry) => entry.settled);
}

/**
 * Settles once every one of `settling` has, or when `cap` calls its `give up`
 * first (a timer of the caller's kind, whose cancel it returns).
 */
export function allSettledOrCapped(settling: Promise<void>[], cap: (giveUp: () => void) => () => void): Promise<void> {
  if (settling.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    const cancel = cap(resolve);
    void Promise.all(settling).then(() => {
      cancel();
      resolve();
    });
  });
}

type RequestListener = (database: string, tx: IDBTransaction) => void;
const requestListeners = new Set<RequestListener>();

function requestDone(database: string, tx: IDBTransaction): void {
  for (const listener of [...requestListeners]) listener(database, tx);
}

/** Calls `listener` on every request of the page's that succeeds; returns the unsubscribe. */
export function onPageRequestDone(listener: RequestListener): () => void {
  requestListeners.add(listener);
  return () => requestListeners.delete(listener);
}

/** The database a transaction is on, as noted when it was opened. */
export function databaseOf(tx: IDBTransaction): string | undefined {
  return unsettled.get(tx)?.database ?? tx.db?.name;
}
