import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {IntakeJobClient, SAVE_FIRST, STATUS_UNAVAILABLE, STOP_UNCONFIRMED, STOP_UNCONFIRMED_CHECKING, WAIT_REPLACED, type IntakeFetch} from './jobClient.ts';
import {completionDescription, NOTIFICATION_KEY_PREFIX, recordIntakeNotification, type NotificationStorage} from './notifications.ts';
import type {IntakeJob, IntakeJobFeedback} from './schemas.ts';

const ENDPOINT = 'https://api.test/api/eicr-intake/jobs';

function job(patch: Partial<IntakeJob> = {}): IntakeJob {
  return {
    id: 'j1',
    reportId: 'r1',
    state: 'running',
    inputName: 'old.pdf',
    progress: {stage: 'extracting', message: 'Reading page 1'},
    result: null,
    feedback: null,
    error: null,
    createdAt: '2026-01-01T10:00:00.000Z',
    updatedAt: '2026-01-01T10:00:00.000Z',
    ...patch,
  };
}

const applied = (n: number): IntakeJobFeedback['applied'] => Array.from({length: n}, (_, i) => ({label: `Field ${i + 1}`, value: `${i}`, source: 's'}));
const done = (patch: Partial<IntakeJob> = {}) =>
  job({state: 'completed', updatedAt: '2026-01-01T10:00:05.000Z', feedback: {applied: applied(1), observations: 0, issues: []}, ...patch});

class MemoryStorage implements NotificationStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

interface Call {
  url: string;
  method: string;
  body?: BodyInit | null;
  answer: (response: Response) => void;
  fail: (error: unknown) => void;
}

/** A fetch whose answers the test gives one by one. */
function fakeFetch() {
  const calls: Call[] = [];
  const fetch: IntakeFetch = (url, init) =>
    new Promise<Response>((resolve, reject) => {
      calls.push({url, method: init?.method ?? 'GET', body: init?.body, answer: resolve, fail: reject});
      init?.signal?.addEventListener('abort', () => reject(init.signal!.reason));
    });
  return {calls, fetch};
}

const flush = () => vi.advanceTimersByTimeAsync(0);

let storage: MemoryStorage;
let toasts: {id: string; description: string}[];

function client(fetch: IntakeFetch, reportId = 'r1') {
  const c = new IntakeJobClient({reportId, fetch, endpoint: ENDPOINT, storage: () => storage, notify: (t) => toasts.push(t)});
  c.startPolling();
  return c;
}

beforeEach(() => {
  vi.useFakeTimers();
  storage = new MemoryStorage();
  toasts = [];
});
afterEach(() => {
  vi.useRealTimers();
});

describe('IntakeJobClient status', () => {
  it('keeps the newest record: a null or stale answer never replaces or revives a job', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    expect(calls[0]!.url).toBe(`${ENDPOINT}?reportId=r1`);
    calls[0]!.answer(Response.json({job: done()}));
    await flush();
    expect(c.getSnapshot().job?.state).toBe('completed');

    await vi.advanceTimersByTimeAsync(10_500);
    calls[1]!.answer(Response.json({job: null}));
    await flush();
    expect(c.getSnapshot().job?.id).toBe('j1');

    await vi.advanceTimersByTimeAsync(10_500);
    calls[2]!.answer(Response.json({job: job({updatedAt: '2026-01-01T10:00:09.000Z'})}));
    await flush();
    expect(c.getSnapshot().job?.state).toBe('completed');

    await vi.advanceTimersByTimeAsync(10_500);
    calls[3]!.answer(Response.json({job: job({id: 'j0', createdAt: '2025-12-31T10:00:00.000Z'})}));
    await flush();
    expect(c.getSnapshot().job?.id).toBe('j1');
    c.dispose();
  });

  it('polls every 1.5 s while a job runs and about every 10 s otherwise, one request at a time', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: null}));
    await vi.advanceTimersByTimeAsync(9_000);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls).toHaveLength(2);
    calls[1]!.answer(Response.json({job: job()}));
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls).toHaveLength(3);
    // The third request is still unanswered: no second one is sent beside it.
    await vi.advanceTimersByTimeAsync(4_500);
    expect(calls).toHaveLength(3);
    c.dispose();
  });

  it('shows a failed status without losing the held job, and tells a malformed record by its validation text', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: job()}));
    await vi.advanceTimersByTimeAsync(1_500);
    calls[1]!.answer(Response.json({detail: 'down'}, {status: 502}));
    await flush();
    expect(c.getSnapshot()).toMatchObject({error: STATUS_UNAVAILABLE, job: {id: 'j1'}});
    await vi.advanceTimersByTimeAsync(1_500);
    const result = {
      changes: [{field: 'nope', value: 1, board: null, circuit: null, source: ''}],
      observations: [],
      issues: [],
      runId: 'x',
      mode: 'upload',
      provider: 'p',
      model: 'm',
      durationMs: 1,
    };
    calls[2]!.answer(Response.json({job: job({result: result as never, updatedAt: '2026-01-01T10:00:03.000Z'})}));
    await flush();
    expect(c.getSnapshot().error).toBe('Unknown AM4 field');
    expect(c.getSnapshot().job?.id).toBe('j1');
    c.dispose();
  });

  it('keeps the last four progress messages of one job and restarts them for a new job', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: job()}));
    for (let page = 2; page <= 6; page++) {
      await vi.advanceTimersByTimeAsync(1_500);
      calls
        .at(-1)!
        .answer(Response.json({job: job({progress: {stage: 'extracting', message: 'Reading', page, total: 6}, updatedAt: `2026-01-01T10:00:0${page}.000Z`})}));
    }
    await flush();
    expect(c.getSnapshot().progressEvents.map((e) => [e.sequence, e.page])).toEqual([
      [2, 3],
      [3, 4],
      [4, 5],
      [5, 6],
    ]);
    await vi.advanceTimersByTimeAsync(1_500);
    calls.at(-1)!.answer(Response.json({job: job({id: 'j2', createdAt: '2026-01-01T11:00:00.000Z'})}));
    await flush();
    expect(c.getSnapshot().progressEvents).toEqual([{stage: 'extracting', message: 'Reading page 1', sequence: 0}]);
    c.dispose();
  });

  it('polls nothing without a report id, and a start then asks to save first', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch, '');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await c.start(new FormData())).toBeUndefined();
    expect(calls).toHaveLength(0);
    expect(c.getSnapshot().error).toBe(SAVE_FIRST);
    c.dispose();
  });
});

describe('IntakeJobClient start and stop', () => {
  it('posts the form with the report id and toasts the completion of a job started here once', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: null}));
    await flush();
    const form = new FormData();
    form.append('revision', 'AM4');
    const started = c.start(form);
    expect(c.getSnapshot().submitting).toBe(true);
    const post = calls[1]!;
    expect([post.method, post.url]).toEqual(['POST', ENDPOINT]);
    expect([...(post.body as FormData).entries()]).toEqual([
      ['revision', 'AM4'],
      ['reportId', 'r1'],
    ]);
    post.answer(Response.json({job: job()}));
    expect((await started)?.id).toBe('j1');
    await vi.advanceTimersByTimeAsync(1_500);
    calls[2]!.answer(Response.json({job: done()}));
    await vi.advanceTimersByTimeAsync(10_500);
    calls[3]!.answer(Response.json({job: done()}));
    await flush();
    expect(toasts).toEqual([{id: 'pilotra-j1', title: 'Pilotra updated your report', description: 'Field 1: 0'}]);
    c.dispose();
  });

  it.each([
    ['an error answer with its detail', () => Response.json({detail: 'This report is locked.'}, {status: 409}), 'This report is locked.'],
    ['an error answer without one', () => Response.json({}, {status: 500}), 'Could not start background import.'],
    ['a body that is not JSON', () => new Response('<html>', {status: 200}), 'Could not start background import.'],
  ])('a failed start shows %s', async (_label, answer, message) => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    const started = c.start(new FormData());
    calls.find((call) => call.method === 'POST')!.answer(answer());
    expect(await started).toBeUndefined();
    expect(c.getSnapshot()).toMatchObject({submitting: false, error: message});
    c.dispose();
  });

  it('a stop pressed while the start travels cancels the job as soon as the start answers', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    const started = c.start(new FormData());
    c.cancel();
    expect(c.getSnapshot().stopping).toBe(true);
    calls.find((call) => call.method === 'POST')!.answer(Response.json({job: job()}));
    await started;
    const cancel = calls.at(-1)!;
    expect(cancel.url).toBe(`${ENDPOINT}/j1/cancel?reportId=r1`);
    cancel.answer(
      Response.json({job: job({state: 'failed', error: 'Pilotra was stopped before it changed anything.', updatedAt: '2026-01-01T10:00:01.000Z'})}),
    );
    await flush();
    expect(c.getSnapshot()).toMatchObject({stopping: false, error: '', job: {state: 'failed'}});
    c.dispose();
  });

  it('an unconfirmed stop says so, and a start that was lost while stopping keeps the stop for the next status', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: job()}));
    await flush();
    c.cancel();
    calls.at(-1)!.answer(Response.json({job: job()})); // still running
    await flush();
    expect(c.getSnapshot()).toMatchObject({stopping: false, error: STOP_UNCONFIRMED});

    const {calls: calls2, fetch: fetch2} = fakeFetch();
    const c2 = client(fetch2);
    calls2[0]!.answer(Response.json({job: null}));
    await flush();
    const started = c2.start(new FormData());
    c2.cancel();
    calls2[1]!.fail(new TypeError('network'));
    await started;
    expect(c2.getSnapshot()).toMatchObject({stopping: false, error: STOP_UNCONFIRMED_CHECKING});
    // The next status finds the job running and stops it.
    await vi.advanceTimersByTimeAsync(10_500);
    calls2.at(-1)!.answer(Response.json({job: job()}));
    await flush();
    expect(calls2.at(-1)!.url).toBe(`${ENDPOINT}/j1/cancel?reportId=r1`);
    c.dispose();
    c2.dispose();
  });

  it('waits for a job and fails when another job replaced it', async () => {
    const {calls, fetch} = fakeFetch();
    const c = client(fetch);
    calls[0]!.answer(Response.json({job: job()}));
    await flush();
    const waited = c.waitForCompletion(job(), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(calls).toHaveLength(2); // regular polling waits
    calls[1]!.answer(Response.json({job: done()}));
    expect((await waited).state).toBe('completed');

    const other = c.waitForCompletion(job({id: 'j9'}), new AbortController().signal);
    const failed = expect(other).rejects.toThrow(WAIT_REPLACED);
    await vi.advanceTimersByTimeAsync(1_500);
    calls.at(-1)!.answer(Response.json({job: done()}));
    await failed;
    c.dispose();
  });
});

describe('completion notifications', () => {
  it.each([
    ['three values and two observations', {applied: applied(3), observations: 2, issues: []}, 'Field 1: 0 · Field 2: 1 · 1 more update · 2 observations added'],
    ['a ticked PME option', {applied: [{label: 'PME', value: 'true', source: ''}], observations: 0, issues: []}, 'TN-C-S (PME): selected'],
    [
      'a long value',
      {applied: [{label: 'Note', value: `a  ${'x'.repeat(120)}`, source: ''}], observations: 1, issues: []},
      `Note: a ${'x'.repeat(91)}… · 1 observation added`,
    ],
    ['nothing applied', {applied: [], observations: 0, issues: ['x']}, null],
  ])('describes %s', (_label, feedback, expected) => {
    expect(completionDescription(feedback)).toBe(expected);
  });

  it('toasts a job finished elsewhere only when it was seen running in this tab, once, across editor visits', () => {
    const on = {reportId: 'r3'};
    expect(recordIntakeNotification(done({id: 'j7', ...on}), storage, false)).toBeUndefined();
    expect(recordIntakeNotification(job({id: 'j8', ...on}), storage, false)).toBeUndefined();
    // A new visit of the editor reads the marks back from the tab's storage.
    expect(recordIntakeNotification(done({id: 'j8', ...on}), storage, false)?.id).toBe('pilotra-j8');
    expect(recordIntakeNotification(done({id: 'j8', ...on}), storage, false)).toBeUndefined();
    expect(JSON.parse(storage.getItem(`${NOTIFICATION_KEY_PREFIX}r3`)!)).toEqual({pending: [], notified: ['j8']});
  });

  it('ignores a stored state of the wrong shape and keeps the last hundred marks', () => {
    storage.setItem(`${NOTIFICATION_KEY_PREFIX}r2`, JSON.stringify({pending: 'x', notified: []}));
    for (let i = 0; i < 105; i++) recordIntakeNotification(done({id: `n${i}`, reportId: 'r2'}), storage, true);
    const state = JSON.parse(storage.getItem(`${NOTIFICATION_KEY_PREFIX}r2`)!) as {notified: string[]};
    expect(state.notified).toHaveLength(100);
    expect(state.notified[0]).toBe('n5');
  });
});
