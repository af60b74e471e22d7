import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {ReportPreloadScheduler, type ReportPreloadRequest} from './reportPreloadScheduler.ts';

const list = (prefix: string, n: number): ReportPreloadRequest[] => Array.from({length: n}, (_, i) => ({reportType: 'EICR', reportId: `${prefix}${i + 1}`}));

/** A loader whose preloads the test completes or fails by key. */
function loader() {
  const running = new Map<string, {resolve(): void; reject(e: Error): void; cleanup: ReturnType<typeof vi.fn>}>();
  const started: string[] = [];
  const load = vi.fn((request: ReportPreloadRequest) => {
    const key = `${request.reportType}:${request.reportId}`;
    started.push(key);
    let resolve!: () => void;
    let reject!: (e: Error) => void;
    const complete = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const cleanup = vi.fn();
    running.set(key, {resolve, reject, cleanup});
    return {complete, cleanup};
  });
  return {load, running, started};
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ReportPreloadScheduler', () => {
  it('shares 32 places fairly: two lists of 40 keep the first 16 of each, 4 loading at once', () => {
    const {load, started} = loader();
    const scheduler = new ReportPreloadScheduler(load);
    scheduler.update('a', list('a', 40));
    scheduler.update('b', list('b', 40));
    const kept = scheduler.snapshot().map((e) => e.key);
    expect(kept).toHaveLength(32);
    expect(kept.filter((k) => k.startsWith('EICR:a')).sort()).toEqual(
      list('a', 16)
        .map((r) => `EICR:${r.reportId}`)
        .sort(),
    );
    expect(kept.filter((k) => k.startsWith('EICR:b'))).toHaveLength(16);
    expect(started).toEqual(['EICR:a1', 'EICR:a2', 'EICR:a3', 'EICR:a4']);
  });

  it('puts a click on the 33rd report ahead of the others and releases its place once loaded', async () => {
    const {load, running, started} = loader();
    const scheduler = new ReportPreloadScheduler(load);
    scheduler.update('a', list('a', 40));
    scheduler.update('b', list('b', 40));
    // a33 is beyond what the list keeps; the intent makes room for it first.
    const opened = scheduler.intent({reportType: 'EICR', reportId: 'a33'});
    expect(scheduler.snapshot()[0]).toEqual({key: 'EICR:a33', status: 'queued'});
    expect(scheduler.snapshot()).toHaveLength(32);
    running.get('EICR:a1')!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(started.at(-1)).toBe('EICR:a33');
    running.get('EICR:a33')!.resolve();
    await expect(opened).resolves.toBeUndefined();
    expect(scheduler.snapshot().some((e) => e.key === 'EICR:a33')).toBe(false);
  });

  it('retries a timed-out preload no sooner than 5 s later, while still wanted', async () => {
    const {load, running, started} = loader();
    const scheduler = new ReportPreloadScheduler(load);
    scheduler.update('a', list('a', 1));
    const first = running.get('EICR:a1')!;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(scheduler.snapshot()).toEqual([{key: 'EICR:a1', status: 'failed'}]);
    expect(first.cleanup).toHaveBeenCalled();
    // A list update inside the wait does not retry early.
    scheduler.update('a', list('a', 1));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(started).toEqual(['EICR:a1']);
    await vi.advanceTimersByTimeAsync(1);
    expect(started).toEqual(['EICR:a1', 'EICR:a1']);
    expect(scheduler.snapshot()).toEqual([{key: 'EICR:a1', status: 'loading'}]);
  });

  it('cancels what is no longer wanted: cleanup, a rejected intent, no retry', async () => {
    const {load, running, started} = loader();
    const scheduler = new ReportPreloadScheduler(load);
    scheduler.update('a', list('a', 2));
    const opened = scheduler.intent({reportType: 'EICR', reportId: 'x'});
    scheduler.release('a');
    expect(running.get('EICR:a1')!.cleanup).toHaveBeenCalled();
    expect(scheduler.snapshot().map((e) => e.key)).toEqual(['EICR:x']);
    running.get('EICR:x')!.reject(new Error('query failed'));
    await expect(opened).rejects.toThrow('query failed');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(started.filter((k) => k === 'EICR:x')).toHaveLength(1);
  });
});
