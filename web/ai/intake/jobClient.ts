import {intakeJobAnswerSchema, intakeValidationMessage, type IntakeCertificateType, type IntakeJob, type IntakeJobProgress} from './schemas.ts';
import {recordIntakeNotification, type IntakeToast, type NotificationStorage} from './notifications.ts';

/**
 * The job client of one report: starts intake jobs, follows the latest one,
 * stops it on request. It holds no DOM code so that its rules can be tested with
 * a fake fetch and fake timers; `useIntakeJobs` puts it into a component.
 */

export const POLL_INTERVAL_MS = 1_500;
export const IDLE_POLL_INTERVAL_MS = 10_000;
export const START_TIMEOUT_MS = 60_000;
export const REQUEST_TIMEOUT_MS = 15_000;
export const PROGRESS_HISTORY = 4;
export const COMPLETION_TOAST_MS = 6_000;

export const SAVE_FIRST = 'Save this report before using Pilotra.';
export const START_FAILED = 'Could not start background import.';
export const STATUS_UNAVAILABLE = 'Background import status is unavailable. The job continues on the server.';
export const STATUS_FAILED = 'Could not check import status.';
export const STOP_NOT_CONFIRMED_YET =
  'The previous stop is not confirmed yet. Pilotra is checking for the job. You can make your change manually while it checks.';
export const STOP_UNCONFIRMED_CHECKING =
  'Could not confirm that Pilotra stopped. It may still be running. Checking for the job; you can try Stop Pilotra again.';
export const STOP_UNCONFIRMED = 'Could not confirm that Pilotra stopped. It may still be running. Try Stop Pilotra again.';
export const WAIT_FAILED = 'Could not check whether this file finished.';
export const WAIT_REPLACED = 'Another Pilotra job has replaced this upload.';

export type IntakeFetch = (url: string, init?: RequestInit) => Promise<Response>;

export interface IntakeProgressEvent extends IntakeJobProgress {
  sequence: number;
}

export interface IntakeJobsSnapshot {
  job: IntakeJob | null;
  submitting: boolean;
  stopping: boolean;
  error: string;
  progressEvents: IntakeProgressEvent[];
}

export interface IntakeJobClientOptions {
  /** Empty when Pilotra cannot be used for the report: nothing is polled then. */
  reportId: string;
  fetch: IntakeFetch;
  endpoint: string;
  certificateType?: IntakeCertificateType;
  /** The tab's session storage, or null where it cannot be reached. */
  storage?: () => NotificationStorage | null;
  /** Shows a completion toast. */
  notify?: (toast: IntakeToast) => void;
}

/** A failed request: `answered` marks an error answer the server gave with a readable body. */
class RequestFailure extends Error {
  constructor(
    message: string,
    readonly answered = false,
  ) {
    super(message);
  }
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('Aborted', 'AbortError');
}

/** Waits `ms`, failing early with the signal's reason when it aborts. */
function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortReason(signal));
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortReason(signal!));
    };
    signal?.addEventListener('abort', onAbort, {once: true});
  });
}

/** Parses an answer body as {job}; a body that is not the record fails with its validation text. */
function parseAnswer(body: unknown): IntakeJob | null {
  const parsed = intakeJobAnswerSchema.safeParse(body);
  if (!parsed.success) throw new RequestFailure(intakeValidationMessage(parsed.error));
  return parsed.data.job;
}

export class IntakeJobClient {
  private snapshot: IntakeJobsSnapshot = {job: null, submitting: false, stopping: false, error: '', progressEvents: []};
  private readonly listeners = new Set<() => void>();
  private statusError = '';
  private stopError = '';
  private startInFlight = false;
  private cancelInFlight = false;
  private stopRequested = false;
  private waiting = false;
  private statusInFlight = false;
  private lastStatusAt = Number.NEGATIVE_INFINITY;
  private disposed = false;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private readonly controller = new AbortController();

  constructor(private readonly options: IntakeJobClientOptions) {}

  get reportId(): string {
    return this.options.reportId;
  }

  getSnapshot = (): IntakeJobsSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Reads the status now and then on the polling rhythm; nothing without a report id. */
  startPolling(): void {
    if (!this.options.reportId || this.pollTimer !== null || this.disposed) return;
    this.pollTimer = setInterval(() => void this.pollOnce(), POLL_INTERVAL_MS);
    void this.pollOnce();
  }

  /** Pauses the status rhythm (while the report cannot use Pilotra); what is held and under way stays. */
  stopPolling(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  dispose(): void {
    this.disposed = true;
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.controller.abort();
    this.listeners.clear();
  }

  private get query(): string {
    const params = new URLSearchParams({reportId: this.options.reportId});
    if (this.options.certificateType) params.set('certificateType', this.options.certificateType);
    return params.toString();
  }

  private update(patch: Partial<IntakeJobsSnapshot>): void {
    if (this.disposed) return;
    const next = {...this.snapshot, ...patch};
    next.error = this.stopError || this.statusError;
    this.snapshot = next;
    for (const listener of this.listeners) listener();
  }

  private setErrors(errors: {stop?: string; status?: string}): void {
    if (errors.stop !== undefined) this.stopError = errors.stop;
    if (errors.status !== undefined) this.statusError = errors.status;
    this.update({});
  }

  /** A request with its own time limit, also ended by disposal and by the caller's signal. */
  private async request(url: string, init: RequestInit, timeoutMs: number, signal?: AbortSignal): Promise<Response> {
    const timeout = new AbortController();
    const timer = setTimeout(() => timeout.abort(new RequestFailure('')), timeoutMs);
    const signals = [timeout.signal, this.controller.signal, ...(signal ? [signal] : [])];
    try {
      return await this.options.fetch(url, {...init, signal: AbortSignal.any(signals)});
    } finally {
      clearTimeout(timer);
    }
  }

  /** The newest record wins; a stale or empty record never replaces what is known. */
  private accept(record: IntakeJob | null, startedHere = false): void {
    if (this.disposed || !record) return;
    const held = this.snapshot.job;
    if (held) {
      if (record.id === held.id && held.state !== 'running' && record.state === 'running') return;
      if (record.createdAt < held.createdAt) return;
      if (record.id === held.id && record.updatedAt < held.updatedAt) return;
    }
    let progressEvents = this.snapshot.progressEvents;
    const progress = record.progress;
    if (!held || record.id !== held.id) progressEvents = [{...progress, sequence: 0}];
    else if (progress.message !== held.progress.message || progress.page !== held.progress.page || progress.stage !== held.progress.stage) {
      const last = progressEvents.at(-1);
      progressEvents = [...progressEvents, {...progress, sequence: (last?.sequence ?? -1) + 1}].slice(-PROGRESS_HISTORY);
    }
    this.update({job: record, progressEvents});
    let storage: NotificationStorage | null;
    try {
      storage = this.options.storage?.() ?? null;
    } catch {
      // Storage that cannot be reached keeps the marks in memory only.
      storage = null;
    }
    const toast = recordIntakeNotification(record, storage, startedHere);
    if (toast) this.options.notify?.(toast);
  }

  private async pollOnce(): Promise<void> {
    if (this.disposed || this.statusInFlight || this.waiting) return;
    const job = this.snapshot.job;
    if ((!job || job.state !== 'running') && Date.now() - this.lastStatusAt < IDLE_POLL_INTERVAL_MS) return;
    this.statusInFlight = true;
    this.lastStatusAt = Date.now();
    try {
      const response = await this.request(`${this.options.endpoint}?${this.query}`, {method: 'GET'}, REQUEST_TIMEOUT_MS);
      if (!response.ok) throw new RequestFailure(STATUS_UNAVAILABLE);
      const answer = parseAnswer(await response.json().catch(() => Promise.reject(new RequestFailure(''))));
      if (this.disposed) return;
      this.accept(answer);
      this.setErrors({status: ''});
      const held = this.snapshot.job;
      if (this.stopRequested && !this.startInFlight && held?.state === 'running') void this.sendCancel(held);
      else if (this.stopRequested && !this.startInFlight && held && held.state !== 'running' && !this.cancelInFlight) {
        this.stopRequested = false;
        this.stopError = '';
        this.update({stopping: false});
      }
    } catch (error) {
      if (this.disposed) return;
      this.setErrors({status: (error instanceof RequestFailure && error.message) || STATUS_FAILED});
    } finally {
      this.statusInFlight = false;
    }
  }

  /** Starts a job from the form (without `reportId`); resolves to the accepted job, or nothing when none started. */
  async start(form: FormData): Promise<IntakeJob | undefined> {
    if (this.disposed || this.startInFlight || this.snapshot.job?.state === 'running') return undefined;
    if (this.stopRequested || this.cancelInFlight) {
      this.setErrors({stop: STOP_NOT_CONFIRMED_YET});
      return undefined;
    }
    if (!this.options.reportId) {
      this.setErrors({status: SAVE_FIRST});
      return undefined;
    }
    this.startInFlight = true;
    this.stopError = '';
    this.statusError = '';
    this.update({submitting: true});
    form.append('reportId', this.options.reportId);
    try {
      const response = await this.request(this.options.endpoint, {method: 'POST', body: form}, START_TIMEOUT_MS);
      const body: unknown = await response.json().catch(() => Promise.reject(new RequestFailure('')));
      if (!response.ok) {
        const detail = (body as {detail?: unknown} | null)?.detail;
        throw new RequestFailure(typeof detail === 'string' && detail ? detail : START_FAILED, true);
      }
      const job = parseAnswer(body);
      if (!job) throw new RequestFailure(START_FAILED);
      this.startInFlight = false;
      this.accept(job, true);
      this.update({submitting: false});
      if (this.stopRequested) void this.sendCancel(job);
      return job;
    } catch (error) {
      this.startInFlight = false;
      if (this.disposed) return undefined;
      const failure = error instanceof RequestFailure ? error : null;
      if (failure?.answered) {
        // The server refused the start, so there is no job to stop.
        this.stopRequested = false;
        this.update({stopping: false});
      } else if (this.stopRequested) {
        this.stopError = STOP_UNCONFIRMED_CHECKING;
        this.update({stopping: false});
      }
      this.statusError = failure?.message || START_FAILED;
      this.update({submitting: false});
      return undefined;
    }
  }

  /** Asks the running or starting job to stop. */
  cancel(): void {
    if (this.disposed || this.stopRequested || this.cancelInFlight) return;
    const job = this.snapshot.job;
    if (!this.startInFlight && job?.state !== 'running') return;
    this.stopError = '';
    this.statusError = '';
    this.stopRequested = true;
    this.update({stopping: true});
    if (!this.startInFlight && job) void this.sendCancel(job);
  }

  private async sendCancel(job: IntakeJob): Promise<void> {
    if (this.cancelInFlight || this.disposed) return;
    this.cancelInFlight = true;
    try {
      const url = `${this.options.endpoint}/${encodeURIComponent(job.id)}/cancel?${this.query}`;
      const response = await this.request(url, {method: 'POST'}, REQUEST_TIMEOUT_MS);
      const answer = response.ok ? parseAnswer(await response.json()) : null;
      if (!answer || answer.id !== job.id || answer.reportId !== job.reportId || answer.state === 'running') throw new Error('not stopped');
      this.accept(answer);
      this.stopError = '';
    } catch {
      this.stopError = STOP_UNCONFIRMED;
    } finally {
      this.cancelInFlight = false;
      this.stopRequested = false;
      this.update({stopping: false});
    }
  }

  /** Resolves to the latest record of the job once it is no longer running; regular polling waits meanwhile. */
  async waitForCompletion(job: IntakeJob, signal: AbortSignal): Promise<IntakeJob> {
    this.waiting = true;
    let current = job;
    try {
      while (current.state === 'running') {
        if (signal.aborted) throw abortReason(signal);
        await sleep(POLL_INTERVAL_MS, signal);
        const response = await this.request(`${this.options.endpoint}?${this.query}`, {method: 'GET'}, REQUEST_TIMEOUT_MS, signal);
        if (!response.ok) throw new Error(WAIT_FAILED);
        const answer = parseAnswer(await response.json().catch(() => Promise.reject(new Error(WAIT_FAILED))));
        if (!answer || answer.id !== job.id) throw new Error(WAIT_REPLACED);
        this.accept(answer);
        current = answer;
      }
      return current;
    } finally {
      this.waiting = false;
    }
  }
}
