import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  BUILDER_NOT_ONE_OBSERVATION,
  classifyBuilderError,
  createBuilderWatchdog,
  normalizeLinkedItemRef,
  ObservationBuilderHttpError,
  ObservationBuilderStreamError,
  ObservationBuilderTimeoutError,
  raceAbort,
  readBuilderStream,
  streamBuilderObservation,
  type BuilderFetch,
} from './builderStream.ts';

const encoder = new TextEncoder();

/** A response whose body delivers the given chunks (bytes or text) one read at a time. */
function scripted(chunks: (string | Uint8Array)[], status = 200): Response {
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = chunks.shift();
      if (next === undefined) controller.close();
      else controller.enqueue(typeof next === 'string' ? encoder.encode(next) : next);
    },
  });
  return new Response(body, {status});
}

/** A body that never sends anything more after the given chunks. */
function stalling(chunks: string[]): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
    },
  });
  return new Response(body);
}

const line = (comment: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({comment, code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition', ...extra});

async function readWhole(response: Response) {
  const controller = new AbortController();
  const got: string[] = [];
  const fetch = vi.fn<BuilderFetch>(async () => response);
  await readBuilderStream({
    url: '/x',
    text: 'notes',
    fetch,
    controller,
    watchdog: createBuilderWatchdog(controller),
    mode: 'whole',
    onObservation: (l) => got.push(l.comment),
  });
  return {got, fetch};
}

describe('reading the stream', () => {
  it('joins lines split inside a line and inside a character, and keeps a last line without "\\n"', async () => {
    const text = `${line('Socket cracked – kitchen ⚡')}\n${line('Second')}`;
    const bytes = encoder.encode(text);
    const cut = text.indexOf('⚡');
    const at = encoder.encode(text.slice(0, cut)).length + 1; // inside the 3-byte character
    const {got, fetch} = await readWhole(scripted([bytes.slice(0, 10), bytes.slice(10, at), bytes.slice(at)]));
    expect(got).toEqual(['Socket cracked – kitchen ⚡', 'Second']);
    expect(fetch.mock.calls[0]![1]).toMatchObject({method: 'POST', body: JSON.stringify({text: 'notes'})});
  });

  it('skips blank lines and lines missing a member, and fails on a line that is not JSON', async () => {
    const {got} = await readWhole(scripted([`\n${line('A')}\n{"comment":"x","code":"C2"}\n\n${line('B')}\n`]));
    expect(got).toEqual(['A', 'B']);
    await expect(readWhole(scripted([`${line('A')}\nnot json\n`]))).rejects.toBeInstanceOf(ObservationBuilderStreamError);
  });

  it.each([
    ['whole', '{"type":"error","message":"Model overloaded."}', 'Model overloaded.'],
    ['whole', '{"type":"error"}', 'Observation Builder could not continue.'],
    ['note', '{"type":"error","message":"Model overloaded."}', 'Model overloaded.'],
    ['note', '{"type":"error"}', 'Could not process this note.'],
  ] as const)('ends a %s run on an error line %s', async (mode, errorLine, message) => {
    const controller = new AbortController();
    const run = readBuilderStream({
      url: '/x',
      text: 't',
      controller,
      watchdog: createBuilderWatchdog(controller),
      mode,
      fetch: async () => scripted([`${errorLine}\n`]),
      onObservation: () => undefined,
    });
    await expect(run).rejects.toThrow(message);
  });

  it('turns a non-2xx status into an HTTP error and cancels its body', async () => {
    const response = scripted(['{"detail":"x"}'], 503);
    const cancel = vi.spyOn(response.body!, 'cancel');
    await expect(readWhole(response)).rejects.toMatchObject({name: 'ObservationBuilderHttpError', status: 503});
    expect(cancel).toHaveBeenCalled();
  });
});

describe('the watchdog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['start', [] as string[], 90_000],
    ['idle', [`${line('A')}\n`], 45_000],
  ] as const)('ends a whole-notes read in the %s phase', async (phase, chunks, after) => {
    const controller = new AbortController();
    const watchdog = createBuilderWatchdog(controller);
    const failure = readBuilderStream({
      url: '/x',
      text: 't',
      controller,
      watchdog,
      mode: 'whole',
      fetch: async () => stalling([...chunks]),
      onObservation: () => watchdog.receivedObservation(),
    }).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(after - 1);
    expect(controller.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await failure;
    expect(error).toBeInstanceOf(ObservationBuilderTimeoutError);
    expect((error as ObservationBuilderTimeoutError).phase).toBe(phase);
  });

  it('uses 45 s of silence once an observation arrived, and 300 s overall', async () => {
    const controller = new AbortController();
    const watchdog = createBuilderWatchdog(controller);
    watchdog.receivedObservation();
    await vi.advanceTimersByTimeAsync(44_999);
    expect(controller.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.signal.reason).toMatchObject({phase: 'idle'});

    const busy = new AbortController();
    const kept = createBuilderWatchdog(busy);
    for (let t = 0; t < 299_000; t += 30_000) {
      kept.receivedObservation();
      await vi.advanceTimersByTimeAsync(30_000);
    }
    expect(busy.signal.reason).toMatchObject({phase: 'total'});
  });

  it('never aborts once disposed, and makes a pending wait reject at once on abort', async () => {
    const controller = new AbortController();
    const watchdog = createBuilderWatchdog(controller);
    watchdog.dispose();
    await vi.advanceTimersByTimeAsync(400_000);
    expect(controller.signal.aborted).toBe(false);

    const other = new AbortController();
    const pending = raceAbort(new Promise(() => undefined), other.signal);
    const reason = new ObservationBuilderTimeoutError('total');
    other.abort(reason);
    await expect(pending).rejects.toBe(reason);
    await expect(raceAbort(Promise.resolve(1), other.signal)).rejects.toBe(reason);
    const plain = new AbortController();
    plain.abort();
    await expect(raceAbort(Promise.resolve(1), plain.signal)).rejects.toMatchObject({name: 'AbortError'});
  });

  it('keeps the 90 s start limit between chunks of a per-note request', async () => {
    const controller = new AbortController();
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(encoder.encode(line('A').slice(0, 5)));
      },
    });
    const run = streamBuilderObservation({id: 'n', text: 'no RCD', photos: []}, async () => new Response(body), '/x', controller).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(89_999);
    expect(controller.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await run).toMatchObject({phase: 'start'});
  });
});

describe('one observation per note', () => {
  const note = {id: 'note-id-000000000000a', text: '  no RCD ', photos: ['local:p1']};

  it('sends the note trimmed and padded to 10 characters, a longer one unpadded', async () => {
    const bodies: string[] = [];
    const fetch: BuilderFetch = async (_url, init) => {
      bodies.push(String(init.body));
      return scripted([`${line('A')}\n`]);
    };
    await streamBuilderObservation(note, fetch, '/x', new AbortController());
    await streamBuilderObservation({...note, text: 'twelve chars'}, fetch, '/x', new AbortController());
    expect(bodies).toEqual([JSON.stringify({text: 'no RCD    '}), JSON.stringify({text: 'twelve chars'})]);
  });

  it.each([
    [undefined, 'C2', 'finalCircuits.accessoriesCondition'],
    ['C1', 'C1', 'finalCircuits.accessoriesCondition'],
    ['N/A', 'N/A', 'manual'],
  ])('with outcome %s gives code %s on %s', async (outcome, code, ref) => {
    const result = await streamBuilderObservation(
      {...note, ...(outcome ? {outcome} : {})},
      async () => scripted([line('A', {code: 'C3', location: 'Kitchen'})]),
      '/x',
      new AbortController(),
    );
    expect(result).toEqual({
      id: note.id,
      comment: 'A',
      code: code === 'C2' ? 'C3' : code,
      linkedItemRef: ref,
      location: 'Kitchen',
      photos: ['local:p1'],
      sourceText: 'no RCD',
    });
  });

  it('fails a note that yields no observation or two', async () => {
    for (const chunks of [[`{"comment":"x","code":"C2"}\n`], [`${line('A')}\n${line('B')}\n`]]) {
      await expect(streamBuilderObservation(note, async () => scripted(chunks), '/x', new AbortController())).rejects.toThrow(BUILDER_NOT_ONE_OBSERVATION);
    }
  });

  it('fails a response without a body as an incomplete response', async () => {
    await expect(streamBuilderObservation(note, async () => new Response(null), '/x', new AbortController())).rejects.toBeInstanceOf(
      ObservationBuilderStreamError,
    );
  });
});

describe('classifyBuilderError', () => {
  const abort = Object.assign(new Error('Aborted'), {name: 'AbortError'});
  it.each([
    [
      'a timeout',
      new ObservationBuilderTimeoutError('idle'),
      0,
      true,
      false,
      'Observation Builder stopped responding. Your notes are saved. You can try again.',
    ],
    ['an abort', abort, 0, true, true, 'Observation Builder could not connect. Your notes are saved on this device. You can try again.'],
    [
      'a failed fetch',
      new TypeError('Failed to fetch'),
      0,
      true,
      true,
      'Observation Builder could not connect. Your notes are saved on this device. You can try again.',
    ],
    ['another TypeError', new TypeError('x is undefined'), 0, false, false, 'x is undefined'],
    [
      'a stream error',
      new ObservationBuilderStreamError(),
      0,
      true,
      false,
      'Observation Builder returned an incomplete response. Your notes are saved. You can try again.',
    ],
    [
      'HTTP 503',
      new ObservationBuilderHttpError(503),
      0,
      true,
      false,
      'Observation Builder is temporarily unavailable. Your notes are saved. Please try again.',
    ],
    ['HTTP 429', new ObservationBuilderHttpError(429), 0, true, false, 'Observation Builder is busy. Your notes are saved. Please try again shortly.'],
    ['HTTP 401', new ObservationBuilderHttpError(401), 0, false, false, 'Your session needs reconnecting. Your notes are saved.'],
    ['HTTP 400', new ObservationBuilderHttpError(400), 0, false, false, 'These notes could not be processed. Your notes are saved. Review them and try again.'],
    ['a plain error', new Error('Disk full'), 0, false, false, 'Disk full'],
    ['a thrown string', 'boom', 0, false, false, 'Observation Builder could not continue. Your notes are saved.'],
    [
      'HTTP 503 after one kept',
      new ObservationBuilderHttpError(503),
      1,
      false,
      false,
      'Generation stopped. 1 observation was kept. Review them before processing the remaining notes. Your original notes are saved.',
    ],
    [
      'a timeout after three kept',
      new ObservationBuilderTimeoutError('idle'),
      3,
      false,
      false,
      'Generation stopped. 3 observations were kept. Review them before processing the remaining notes. Your original notes are saved.',
    ],
  ])('classifies %s', (_label, error, kept, retryable, connectionIssue, message) => {
    expect(classifyBuilderError(error, kept)).toEqual({message, retryable, connectionIssue});
  });
});

describe('normalizeLinkedItemRef', () => {
  it.each([
    ['finalCircuits.accessoriesCondition', 'AM4', 'finalCircuits.accessoriesCondition'],
    ['  manual ', 'AM4', 'manual'],
    ['P7 - System Type: TNC', 'AM4', 'manual'],
    ['P7 - System Type: TNC', 'AM3', 'P7 - System Type: TNC'],
    ['finalCircuits.rcdProtection', 'AM4', 'manual'],
    ['4.13', 'AM4', 'manual'],
    [' 4.13 ', undefined, '4.13'],
    [42, 'AM3', ''],
    ['finalCircuits.rcdProtection.sockets', 'AM4', 'finalCircuits.rcdProtection.sockets'],
  ])('maps %j on %s to %j', (ref, revision, expected) => {
    expect(normalizeLinkedItemRef(ref, revision)).toBe(expected);
  });
});
