// What the Chromium benchmarks watch in the page without touching the app.

export type BenchMarks = {draft: number[]; draftStarts: number[]; journal: number[]; tasks: {start: number; end: number}[]; key: number; frame: number};

/**
 * Watches the page's IndexedDB writes: when a transaction that put a report draft, or a
 * non-empty write journal, completes, its time is kept (performance.now()). Long tasks and
 * the last keydown and the frame after it are kept on the same clock. Runs in the page, as an
 * init script, so it names nothing of this module.
 */
export function watchWrites(): void {
  const marks: BenchMarks = {draft: [], draftStarts: [], journal: [], tasks: [], key: 0, frame: 0};
  (window as unknown as {__benchMarks: BenchMarks}).__benchMarks = marks;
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
