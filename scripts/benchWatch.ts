// What the Chromium benchmarks watch in the page without touching the app.

export type BenchMarks = {
  draft: number[];
  draftStarts: number[];
  /** When a reader on another thread first saw a draft put as committed, on the page's clock. */
  committed: number[];
  journal: number[];
  tasks: {start: number; end: number}[];
  key: number;
  frame: number;
  /** Starts the reader and opens its connection, so that the first put read back waits for neither. */
  openReader?: (db: string) => void;
};

/**
 * Goes into a page before `watchWrites`: the probe's source goes in as it is, and the
 * transpiler wraps its functions in a `__name` helper that the page lacks.
 */
export const NAME_HELPER = 'globalThis.__name = (fn) => fn;';

/**
 * Watches the page's IndexedDB writes: when a transaction that put a report draft, or a
 * non-empty write journal, completes, its time is kept (performance.now()). Long tasks and
 * the last keydown and the frame after it are kept on the same clock. Runs in the page, as an
 * init script, so it names nothing of this module.
 *
 * A transaction's `complete` event reaches the page only when its main thread is free, which
 * after a keystroke is after React's render and a frame or two, while the database has
 * committed the write long before. So once a benchmark opens the reader (`openReader`), each
 * draft put is also handed to a worker of its own, which reads the record back in fresh
 * transactions until it holds what was put: the first time another thread can read it is
 * when it was committed, and would survive the page.
 */
export function watchWrites(): void {
  const marks: BenchMarks = {draft: [], draftStarts: [], committed: [], journal: [], tasks: [], key: 0, frame: 0};
  (window as unknown as {__benchMarks: BenchMarks}).__benchMarks = marks;
  // The reader's own source, run in a worker: it opens the database only once the page has
  // (opening one that does not exist would create it empty), and never upgrades it. Written as
  // text, as the transpiler would wrap a function's source in helpers the worker lacks.
  const reader = `
    let db = null;
    const now = () => performance.timeOrigin + performance.now();
    const open = (name) => (db ??= new Promise((resolve) => {
      const request = indexedDB.open(name);
      request.onupgradeneeded = () => request.transaction.abort();
      request.onerror = () => resolve(null);
      request.onsuccess = () => {
        request.result.onversionchange = () => (request.result.close(), (db = null));
        resolve(request.result);
      };
    }).then((opened) => (opened || (db = null), opened)));
    const read = (store, key) => new Promise((resolve) => {
      const request = store.get(key);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(undefined);
    });
    // A later put of the same record ends the wait for an earlier one, which it overwrites.
    const latest = new Map();
    onmessage = async ({data}) => {
      const connection = await open(data.name);
      if (!connection || !data.key) return;
      const record = JSON.stringify(data.key);
      latest.set(record, data);
      // Each read is a transaction of its own, so it sees only what has been committed.
      while (now() < data.until && latest.get(record) === data) {
        let found;
        try {
          found = await read(connection.transaction(data.store, 'readonly').objectStore(data.store), data.key);
        } catch {
          return;
        }
        if (found && typeof found === 'object' && found[data.field] === data.value) return (latest.delete(record), postMessage(now()));
      }
    };`;
  let worker: Worker | null = null;
  // Only a benchmark that opens the reader has its puts read back.
  marks.openReader = (db) =>
    (worker ??= Object.assign(new Worker(URL.createObjectURL(new Blob([reader], {type: 'text/javascript'}))), {
      onmessage: ({data}: MessageEvent<number>) => marks.committed.push(data - performance.timeOrigin),
    })).postMessage({name: db});
  const watchCommit = (db: string, store: string, value: unknown) => {
    if (!worker || !value || typeof value !== 'object' || !('key' in value)) return;
    const record = value as Record<string, unknown>;
    // Part records (keyed [draft, part, …]) carry a stamp of their own; a draft's record its revision.
    const field = Array.isArray(record.key) ? 'stamp' : 'revision';
    if (record[field] !== undefined)
      worker.postMessage({name: db, store, key: record.key, field, value: record[field], until: performance.timeOrigin + performance.now() + 1_000});
  };
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
    const db = this.transaction.db.name;
    const kind =
      db === 'kelvanor-draft-recovery' && this.name === 'drafts'
        ? 'draft'
        : db === 'keyval-store' && key === 'zero-offline-mutations' && Array.isArray(value) && value.length > 0
          ? 'journal'
          : null;
    if (kind === 'draft') marks.draftStarts.push(performance.now());
    const request = put.call(this, value, key as IDBValidKey);
    if (kind) this.transaction.addEventListener('complete', () => marks[kind].push(performance.now()));
    if (kind === 'draft') watchCommit(db, this.name, value);
    return request;
  } as typeof put;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) marks.tasks.push({start: entry.startTime, end: entry.startTime + entry.duration});
  }).observe({type: 'longtask', buffered: true});
  addEventListener(
    'keydown',
    (event) => {
      marks.key = event.timeStamp;
      marks.frame = 0;
      requestAnimationFrame(() => setTimeout(() => (marks.frame = performance.now()), 0));
    },
    true,
  );
}
