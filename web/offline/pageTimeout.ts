import {allSettledOrCapped, databaseOf, onPageRequestDone, transactionsOpenedBefore, watchPageTransactions} from '../platform/pageTransactions.ts';

// Deadlines for local storage work that count only the time the page could
// run. A page whose main thread is busy for seconds (a large step rendering,
// the first sync of a big report) delivers neither timers nor IndexedDB
// events meanwhile; when it frees up, a plain 4 s timer and the finished
// transaction's event are both due, and the timer may win. A write that was
// about to complete would then be aborted or reported as failed, and storage
// paused, though the disk was fine. Here time is counted in short slices, and
// a gap longer than two slices (the page could not run) counts as one, so a
// stall cannot use up the deadline while a stuck disk still meets it.

const SLICE_MS = 250;
const MAX_COUNTED_GAP_MS = 2 * SLICE_MS;

/** Runs `onExpire` once `ms` of time the page could run has passed; returns a cancel function. */
export function setPageTimeout(onExpire: () => void, ms: number): () => void {
  let remaining = ms;
  let last = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const tick = () => {
    const now = Date.now();
    // A clock set back counts as nothing; a long gap, as one busy slice.
    remaining -= Math.min(Math.max(now - last, 0), MAX_COUNTED_GAP_MS);
    last = now;
    if (remaining <= 0) {
      timer = undefined;
      onExpire();
    } else timer = setTimeout(tick, Math.min(SLICE_MS, remaining));
  };
  timer = setTimeout(tick, Math.min(SLICE_MS, ms));
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
}

// IndexedDB runs the transactions on one store one after another, in the order
// they were opened. A burst of edits on a slow device (a busy main thread
// delivers each transaction's events hundreds of milliseconds late) queues
// them up, and a transaction at the back of the line can wait seconds before
// its own work starts: that wait is not a stuck disk, and must not pause
// storage and lock the editor. On a line each transaction's deadline counts
// from when the ones opened before it have settled, on the line and (given
// the transaction) on the page's other databases, such as the sync engine's:
// one of those that never settles holds a deadline up for EARLIER_WAIT_MS at
// most. A starved storage process can take half a second for each request,
// so a commit of a dozen requests runs for seconds while it moves: given the
// transaction, its deadline runs from the last request done, its own or
// (for EARLIER_WAIT_MS after its own last) another database's. One that
// hangs still times out after its own deadline, and the next then gets its
// own.

const EARLIER_WAIT_MS = 30_000;

/**
 * Starts a deadline for a transaction just opened (`tx`, where the caller has
 * it); the returned function settles it (completed, aborted or failed).
 */
export type LineDeadline = (onExpire: () => void, ms: number, tx?: IDBTransaction) => () => void;

/** A line of transactions on one store, whose deadlines run one after another. */
export function transactionLine(): LineDeadline {
  watchPageTransactions();
  let tail: Promise<void> = Promise.resolve();
  return (onExpire, ms, tx) => {
    let settle!: () => void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    const before = tail;
    tail = before.then(() => settled);
    const earlier = earlierPageTransactions(tx);
    let over = false;
    let cancelTimer: (() => void) | null = null;
    let cancelCap: (() => void) | null = null;
    let stopWatching: (() => void) | null = null;
    const database = tx && databaseOf(tx);
    const end = () => {
      over = true;
      cancelTimer?.();
      cancelCap?.();
      stopWatching?.();
      settle();
    };
    const expire = () => {
      end();
      onExpire();
    };
    const restart = (own: boolean) => {
      cancelTimer?.();
      cancelTimer = setPageTimeout(expire, ms);
      // Another database moving keeps ours waiting only so long: a store of
      // our own that hangs while the sync engine's works is still reported.
      if (own) {
        cancelCap?.();
        cancelCap = setPageTimeout(expire, EARLIER_WAIT_MS);
      }
    };
    void Promise.all([before, earlier]).then(() => {
      if (over) return;
      restart(true);
      // A request done, of its own or on another database, shows the storage
      // moving: the deadline runs from the last one.
      if (tx) stopWatching = onPageRequestDone((on, of) => (of === tx ? restart(true) : on !== database ? restart(false) : undefined));
    });
    return () => {
      if (!over) end();
    };
  };
}

/** Settles once the page's transactions opened before `tx` have, or after EARLIER_WAIT_MS of page time. */
function earlierPageTransactions(tx?: IDBTransaction): Promise<void> {
  return allSettledOrCapped(tx ? transactionsOpenedBefore(tx) : [], (giveUp) => setPageTimeout(giveUp, EARLIER_WAIT_MS));
}
