import {isBuilderObservation, type BuilderStreamObservation} from './builderDraft.ts';
import {isAnswerableItemId} from './answerableItems.ts';
import {createNdjsonSplitter} from '../base/ndjson.ts';

// The Observation Builder's wire protocol: a POST of {text}, answered by a
// stream of newline-delimited JSON observation lines. Every wait on the
// network is raced against the run's abort controller, which a watchdog
// aborts when the service goes quiet, so no run can hang.

export const BUILDER_START_TIMEOUT_MS = 90_000;
export const BUILDER_IDLE_TIMEOUT_MS = 45_000;
export const BUILDER_TOTAL_TIMEOUT_MS = 300_000;
/** A per-note request is padded to this length: the service refuses very short notes. */
export const PER_NOTE_MIN_LENGTH = 10;

export const BUILDER_NOT_ONE_OBSERVATION =
  'The Builder could not identify one observation for this line. Describe one defect and try again, or convert the note offline.';
export const BUILDER_NOTE_FAILED = 'Could not process this note.';
export const BUILDER_COULD_NOT_CONTINUE = 'Observation Builder could not continue.';
export const BUILDER_NO_STREAM = 'ReadableStream not supported in this browser.';

export type BuilderTimeoutPhase = 'start' | 'idle' | 'total';

export class ObservationBuilderTimeoutError extends Error {
  override name = 'ObservationBuilderTimeoutError';
  readonly phase: BuilderTimeoutPhase;
  constructor(phase: BuilderTimeoutPhase) {
    super('Observation Builder stopped responding. Your notes are saved. You can try again.');
    this.phase = phase;
  }
}

export class ObservationBuilderHttpError extends Error {
  override name = 'ObservationBuilderHttpError';
  readonly status: number;
  constructor(status: number) {
    super(
      status === 429
        ? 'Observation Builder is busy. Your notes are saved. Please try again shortly.'
        : status >= 500
          ? 'Observation Builder is temporarily unavailable. Your notes are saved. Please try again.'
          : status === 401 || status === 403
            ? 'Your session needs reconnecting. Your notes are saved.'
            : 'These notes could not be processed. Your notes are saved. Review them and try again.',
    );
    this.status = status;
  }
}

export class ObservationBuilderStreamError extends Error {
  override name = 'ObservationBuilderStreamError';
  constructor() {
    super('Observation Builder returned an incomplete response. Your notes are saved. You can try again.');
  }
}

export type BuilderFetch = (url: string, init: RequestInit) => Promise<Response>;
export type BuilderObservationLine = Extract<BuilderStreamObservation, {comment: string}>;

export function builderStreamPath(revision: unknown): string {
  return revision === 'AM4' ? '/api/clause-finder/am4/stream-text' : '/api/clause-finder/stream-text';
}

/** For AM4 reports only refs the schedule can answer survive; other revisions keep what came. */
export function normalizeLinkedItemRef(ref: unknown, revision: unknown): string {
  const trimmed = typeof ref === 'string' ? ref.trim() : '';
  if (revision !== 'AM4') return trimmed;
  return trimmed === 'manual' || isAnswerableItemId(trimmed) ? trimmed : 'manual';
}

export function padNoteText(text: string): string {
  return text.trim().padEnd(PER_NOTE_MIN_LENGTH, ' ');
}

function abortReason(signal: AbortSignal): unknown {
  if (signal.reason !== undefined) return signal.reason;
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

/** Settles like `promise`, or rejects with the abort reason as soon as the signal aborts. */
export function raceAbort<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) {
    promise.catch(() => undefined);
    return Promise.reject(abortReason(signal));
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    signal.addEventListener('abort', onAbort, {once: true});
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

export interface BuilderWatchdog {
  wait<T>(promise: Promise<T>): Promise<T>;
  receivedChunk(): void;
  receivedObservation(): void;
  dispose(): void;
}

export function createBuilderWatchdog(controller: AbortController): BuilderWatchdog {
  let disposed = false;
  let observed = false;
  let inactivity: ReturnType<typeof setTimeout> | undefined;
  const fire = (phase: BuilderTimeoutPhase) => {
    if (disposed) return;
    const error = new ObservationBuilderTimeoutError(phase);
    dispose();
    controller.abort(error);
  };
  const arm = () => {
    clearTimeout(inactivity);
    inactivity = observed ? setTimeout(() => fire('idle'), BUILDER_IDLE_TIMEOUT_MS) : setTimeout(() => fire('start'), BUILDER_START_TIMEOUT_MS);
  };
  const total = setTimeout(() => fire('total'), BUILDER_TOTAL_TIMEOUT_MS);
  const dispose = () => {
    disposed = true;
    clearTimeout(inactivity);
    clearTimeout(total);
    controller.signal.removeEventListener('abort', dispose);
  };
  controller.signal.addEventListener('abort', dispose, {once: true});
  arm();
  return {
    wait: (promise) => raceAbort(promise, controller.signal),
    receivedChunk: () => {
      if (!disposed) arm();
    },
    receivedObservation: () => {
      observed = true;
      if (!disposed) arm();
    },
    dispose,
  };
}

export interface ReadBuilderStreamOptions {
  url: string;
  text: string;
  fetch: BuilderFetch;
  controller: AbortController;
  watchdog: BuilderWatchdog;
  mode: 'whole' | 'note';
  /** Called for each accepted observation line, in order; may throw to end the run. */
  onObservation(line: BuilderObservationLine): void;
}

/**
 * Posts the notes and hands each observation line on as it arrives. Text is
 * decoded as a stream, so a character split across chunks and a last line
 * without "\n" both come through whole.
 */
export async function readBuilderStream(options: ReadBuilderStreamOptions): Promise<void> {
  const {watchdog, controller, mode} = options;
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    const response = await watchdog.wait(
      options.fetch(options.url, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({text: options.text}),
        signal: controller.signal,
      }),
    );
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      throw new ObservationBuilderHttpError(response.status);
    }
    if (!response.body) throw mode === 'note' ? new ObservationBuilderStreamError() : new Error(BUILDER_NO_STREAM);
    reader = response.body.getReader();
    const decoder = new TextDecoder();
    const handle = (line: unknown) => {
      if (typeof line === 'object' && line !== null && (line as {type?: unknown}).type === 'error') {
        const message = (line as {message?: unknown}).message;
        throw new Error(typeof message === 'string' && message ? message : mode === 'note' ? BUILDER_NOTE_FAILED : BUILDER_COULD_NOT_CONTINUE);
      }
      if (isBuilderObservation(line)) options.onObservation(line);
    };
    const splitter = createNdjsonSplitter(true);
    const lines = (take: () => unknown[]): unknown[] => {
      try {
        return take();
      } catch {
        throw new ObservationBuilderStreamError();
      }
    };
    for (;;) {
      const {done, value} = await watchdog.wait(reader.read());
      if (done) break;
      watchdog.receivedChunk();
      for (const line of lines(() => splitter.push(decoder.decode(value, {stream: true})))) handle(line);
    }
    for (const line of lines(() => [...splitter.push(decoder.decode()), ...splitter.end()])) handle(line);
  } finally {
    watchdog.dispose();
    if (reader) {
      reader.cancel().catch(() => undefined);
      reader.releaseLock();
    }
  }
}

export interface BuilderNoteInput {
  id: string;
  text: string;
  outcome?: string;
  photos: readonly string[];
}

export interface NoteObservation {
  id: string;
  comment: string;
  code: string;
  linkedItemRef: string;
  location?: string;
  photos: string[];
  sourceText: string;
}

/** The one observation of a note line; the note's own outcome wins over the suggested code. */
export async function streamBuilderObservation(
  note: BuilderNoteInput,
  fetch: BuilderFetch,
  url: string,
  controller: AbortController,
): Promise<NoteObservation> {
  const watchdog = createBuilderWatchdog(controller);
  const found: BuilderObservationLine[] = [];
  await readBuilderStream({url, text: padNoteText(note.text), fetch, controller, watchdog, mode: 'note', onObservation: (line) => found.push(line)});
  if (found.length !== 1) throw new Error(BUILDER_NOT_ONE_OBSERVATION);
  const line = found[0]!;
  return {
    id: note.id,
    comment: line.comment,
    code: note.outcome ?? line.code,
    linkedItemRef: note.outcome === 'N/A' ? 'manual' : line.linkedItemRef,
    ...(typeof line.location === 'string' && line.location ? {location: line.location} : {}),
    photos: [...note.photos],
    sourceText: note.text.trim(),
  };
}

export interface ClassifiedBuilderError {
  message: string;
  retryable: boolean;
  connectionIssue: boolean;
}

export function classifyBuilderError(error: unknown, keptCount: number): ClassifiedBuilderError {
  const named =
    error instanceof Error || (typeof error === 'object' && error !== null && 'name' in error) ? (error as {name?: unknown; message?: unknown}) : null;
  const connectionIssue = named?.name === 'AbortError' || (named?.name === 'TypeError' && /fetch|network|load failed/i.test(String(named.message ?? '')));
  const timeout = error instanceof ObservationBuilderTimeoutError;
  const retryable =
    keptCount === 0 &&
    (connectionIssue ||
      timeout ||
      error instanceof ObservationBuilderStreamError ||
      (error instanceof ObservationBuilderHttpError && (error.status === 429 || error.status >= 500)));
  let message: string;
  if (keptCount > 0) {
    const kept = keptCount === 1 ? '1 observation was kept' : `${keptCount} observations were kept`;
    message = `Generation stopped. ${kept}. Review them before processing the remaining notes. Your original notes are saved.`;
  } else if (timeout) message = error.message;
  else if (connectionIssue) message = 'Observation Builder could not connect. Your notes are saved on this device. You can try again.';
  else if (error instanceof Error) message = error.message;
  else message = 'Observation Builder could not continue. Your notes are saved.';
  return {message, retryable, connectionIssue};
}
