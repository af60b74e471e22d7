import type {ReportTypeCode} from '../data/schema.ts';

export interface ReportPreloadRequest {
  reportType: ReportTypeCode | string;
  reportId: string;
}

/** A started preload: settles when all its queries are complete; cleanup lets the rows go. */
export interface PreloadHandle {
  complete: Promise<unknown>;
  cleanup(): void;
}

export type PreloadLoader = (request: ReportPreloadRequest) => PreloadHandle;

export const REPORT_PRELOAD_CONCURRENCY = 4;
export const REPORT_PRELOAD_LIMIT = 32;
export const REPORT_PRELOAD_TIMEOUT_MS = 30_000;
export const REPORT_PRELOAD_RETRY_MS = 5_000;
export const PRELOAD_NOT_NEEDED_MESSAGE = 'Report preload is no longer needed.';
export const PRELOAD_TIMED_OUT_MESSAGE = 'Report preload timed out.';

export const reportRequestKey = (request: ReportPreloadRequest) => `${request.reportType}:${request.reportId}`;

type Status = 'queued' | 'loading' | 'ready' | 'failed';

interface Entry {
  request: ReportPreloadRequest;
  status: Status;
  complete: Promise<void>;
  resolve(): void;
  reject(error: Error): void;
  retryAt: number;
  timer: ReturnType<typeof setTimeout> | null;
  handle: PreloadHandle | null;
}

function newEntry(request: ReportPreloadRequest): Entry {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const complete = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  // A preload nobody waits for may fail quietly.
  complete.catch(() => undefined);
  return {request, status: 'queued', complete, resolve, reject, retryAt: 0, timer: null, handle: null};
}

/**
 * Keeps the reports that lists on screen show preloaded in the local
 * replica: at most `limit` across all scopes, shared round-robin between
 * them, at most `concurrency` loading at once, a navigation intent first.
 */
export class ReportPreloadScheduler {
  readonly #load: PreloadLoader;
  readonly #concurrency: number;
  readonly #limit: number;
  #scopes: Array<[scope: unknown, requests: ReportPreloadRequest[]]> = [];
  #entries = new Map<string, Entry>();

  constructor(load: PreloadLoader, concurrency = REPORT_PRELOAD_CONCURRENCY, limit = REPORT_PRELOAD_LIMIT) {
    this.#load = load;
    this.#concurrency = concurrency;
    this.#limit = limit;
  }

  update(scope: unknown, requests: readonly ReportPreloadRequest[]): void {
    const list = requests.slice(0, this.#limit);
    const at = this.#scopes.findIndex(([s]) => s === scope);
    if (at >= 0) this.#scopes[at] = [scope, list];
    else this.#scopes.push([scope, list]);
    this.#reconcile();
  }

  release(scope: unknown): void {
    const before = this.#scopes.length;
    this.#scopes = this.#scopes.filter(([s]) => s !== scope);
    if (this.#scopes.length !== before) this.#reconcile();
  }

  /** The user is about to open this report: it goes ahead of everything else. */
  intent(request: ReportPreloadRequest): Promise<void> {
    const scope = Symbol('intent');
    this.#scopes.unshift([scope, [request]]);
    this.#reconcile();
    const entry = this.#entries.get(reportRequestKey(request));
    const done = entry ? entry.complete : Promise.reject(new Error(PRELOAD_NOT_NEEDED_MESSAGE));
    return done.finally(() => this.release(scope));
  }

  /** Status of each kept request, in pick order (for tests and diagnostics). */
  snapshot(): Array<{key: string; status: Status}> {
    return [...this.#entries].map(([key, e]) => ({key, status: e.status}));
  }

  #pick(): Map<string, ReportPreloadRequest> {
    const picked = new Map<string, ReportPreloadRequest>();
    const longest = Math.max(0, ...this.#scopes.map(([, list]) => list.length));
    for (let i = 0; i < longest && picked.size < this.#limit; i++) {
      for (const [, list] of this.#scopes) {
        const request = list[i];
        if (!request) continue;
        const key = reportRequestKey(request);
        if (!picked.has(key)) picked.set(key, request);
        if (picked.size >= this.#limit) break;
      }
    }
    return picked;
  }

  #reconcile(): void {
    const picked = this.#pick();
    for (const [key, entry] of this.#entries) {
      if (!picked.has(key)) this.#cancel(entry);
    }
    const next = new Map<string, Entry>();
    for (const [key, request] of picked) {
      const entry = this.#entries.get(key);
      if (!entry || (entry.status === 'failed' && entry.retryAt <= Date.now())) next.set(key, newEntry(request));
      else next.set(key, entry);
    }
    this.#entries = next;
    this.#pump();
  }

  #cancel(entry: Entry): void {
    if (entry.timer) clearTimeout(entry.timer);
    entry.timer = null;
    entry.handle?.cleanup();
    entry.handle = null;
    if (entry.status === 'queued' || entry.status === 'loading') entry.reject(new Error(PRELOAD_NOT_NEEDED_MESSAGE));
  }

  #pump(): void {
    let loading = 0;
    for (const entry of this.#entries.values()) if (entry.status === 'loading') loading++;
    for (const entry of this.#entries.values()) {
      if (loading >= this.#concurrency) break;
      if (entry.status !== 'queued') continue;
      loading++;
      this.#start(entry);
    }
  }

  #start(entry: Entry): void {
    entry.status = 'loading';
    let settled = false;
    const isCurrent = () => !settled && this.#entries.get(reportRequestKey(entry.request)) === entry;
    const fail = (error: unknown) => {
      if (!isCurrent()) return;
      settled = true;
      if (entry.timer) clearTimeout(entry.timer);
      entry.timer = null;
      entry.handle?.cleanup();
      entry.handle = null;
      entry.status = 'failed';
      entry.retryAt = Date.now() + REPORT_PRELOAD_RETRY_MS;
      entry.reject(error instanceof Error ? error : new Error(String(error)));
      this.#scheduleRetry();
      this.#pump();
    };
    try {
      entry.handle = this.#load(entry.request);
    } catch (error) {
      fail(error);
      return;
    }
    entry.timer = setTimeout(() => fail(new Error(PRELOAD_TIMED_OUT_MESSAGE)), REPORT_PRELOAD_TIMEOUT_MS);
    entry.handle.complete.then(() => {
      if (!isCurrent()) return;
      settled = true;
      if (entry.timer) clearTimeout(entry.timer);
      entry.timer = null;
      entry.status = 'ready';
      entry.resolve();
      this.#pump();
    }, fail);
  }

  // Each failure looks again once its own wait is over; a request no longer wanted is simply not picked.
  #scheduleRetry(): void {
    setTimeout(() => this.#reconcile(), REPORT_PRELOAD_RETRY_MS);
  }
}
