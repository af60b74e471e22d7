import {trainingPhase, type TrainingPhase} from './coachState.ts';
import type {TrainingOnboardingSession} from './trainingSession.tsx';

// One onboarding run per user and onboarding session, recorded as product-analytics
// events: the time a trainee spends on each phase (active and wall), and how every
// server call of the guided report ended. The run is kept in local storage so that a
// reload carries on the same run instead of counting a new one.

export type OnboardingProperties = Record<string, unknown>;

export interface OnboardingTrackerDeps {
  capture(event: string, properties: OnboardingProperties): void;
  /** A monotonic clock in milliseconds. */
  now(): number;
  uuid(): string;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  /** Properties every event carries, read when the event is recorded. */
  common(): OnboardingProperties;
}

export type CheckpointReason = 'step_change' | 'visible' | 'hidden' | 'heartbeat' | 'pagehide' | 'route_change' | EndKind;
export type EndKind = 'completed' | 'skipped';
export type Outcome = 'succeeded' | 'failed' | 'cancelled';
export type ErrorCategory = 'none' | 'server' | 'rate_limit' | 'auth' | 'validation' | 'network' | 'cancelled';

interface StoredRun {
  id: string;
  phase: TrainingPhase;
  terminal: boolean;
  attempts: Record<string, number>;
}

type SessionLike = Pick<TrainingOnboardingSession, 'id' | 'currentStep' | 'sandboxData'>;

export const ACTIVE_IDLE_CAP_MS = 60_000;
const REPEATABLE = new Set(['ocr', 'observations', 'pdf']);

export const runStorageKey = (userId: string, sessionId: string) => `kelvanor:onboarding-analytics:v1:${userId}:${sessionId}`;

function readRun(storage: OnboardingTrackerDeps['storage'], key: string): Partial<StoredRun> | null {
  try {
    const text = storage.getItem(key);
    const parsed: unknown = text ? JSON.parse(text) : null;
    return parsed && typeof parsed === 'object' ? (parsed as Partial<StoredRun>) : null;
  } catch {
    return null;
  }
}

const isAbort = (error: unknown) => typeof error === 'object' && error !== null && (error as {name?: unknown}).name === 'AbortError';

function classify(status: number): {outcome: Outcome; category: ErrorCategory} {
  if (status >= 200 && status < 300) return {outcome: 'succeeded', category: 'none'};
  if (status >= 500) return {outcome: 'failed', category: 'server'};
  if (status === 429) return {outcome: 'failed', category: 'rate_limit'};
  if (status === 401 || status === 403) return {outcome: 'failed', category: 'auth'};
  return {outcome: 'failed', category: 'validation'};
}

export function createOnboardingTracker(deps: OnboardingTrackerDeps) {
  let key: string | null = null;
  let sessionId: string | null = null;
  let run: StoredRun | null = null;
  let visitId = '';
  let visitStart = 0;
  let lastTick = 0;
  let lastActivity = 0;
  let activeMs = 0;
  let visible = true;
  let running = 0;

  const live = () => run !== null && !run.terminal;

  const store = () => {
    if (!run || !key) return;
    try {
      deps.storage.setItem(key, JSON.stringify(run));
    } catch {
      // A full or refused storage only costs the resume after a reload.
    }
  };

  // Time counts while the page is shown, no server call holds the trainee up, and
  // they did something within the last minute.
  const tick = () => {
    const now = deps.now();
    if (live() && visible && running === 0) {
      const until = Math.min(now, lastActivity + ACTIVE_IDLE_CAP_MS);
      if (until > lastTick) activeMs += until - lastTick;
    }
    lastTick = now;
  };

  const record = (event: string, properties: OnboardingProperties = {}) => {
    if (!run) return;
    try {
      deps.capture(event, {
        ...deps.common(),
        onboarding_schema_version: 1,
        onboarding_version: 'v3',
        onboarding_session_id: sessionId,
        onboarding_run_id: run.id,
        onboarding_step: run.phase,
        ...properties,
      });
    } catch {
      // Analytics never stops the guided report.
    }
  };

  const enter = (phase: TrainingPhase) => {
    if (!run) return;
    const now = deps.now();
    visitId = deps.uuid();
    visitStart = lastTick = lastActivity = now;
    activeMs = 0;
    run.phase = phase;
    store();
    record('onboarding_v3_step_entered');
  };

  const checkpoint = (reason: CheckpointReason) => {
    if (!live()) return;
    tick();
    record('onboarding_v3_step_checkpoint', {
      onboarding_visit_id: visitId,
      active_ms: Math.round(activeMs),
      wall_ms: Math.round(deps.now() - visitStart),
      checkpoint_reason: reason,
    });
  };

  return {
    begin(session: SessionLike, userId: string) {
      if (sessionId === session.id && run) return;
      sessionId = session.id;
      key = runStorageKey(userId, session.id);
      const phase = trainingPhase(session);
      const stored = readRun(deps.storage, key);
      // A session sent back to its welcome screen is a fresh attempt, not a continuation.
      const resumable =
        stored && typeof stored.id === 'string' && stored.id && stored.terminal !== true && !(phase === 'welcome' && stored.phase !== 'welcome');
      run = resumable
        ? {id: stored.id as string, phase, terminal: false, attempts: {...(stored.attempts ?? {})}}
        : {id: deps.uuid(), phase, terminal: false, attempts: {}};
      visible = true;
      running = 0;
      enter(phase);
    },

    capture(event: string, properties?: OnboardingProperties) {
      if (live()) record(event, properties);
    },

    transition(phase: TrainingPhase) {
      if (!live() || run?.phase === phase) return;
      checkpoint('step_change');
      enter(phase);
    },

    activity() {
      tick();
      lastActivity = deps.now();
    },

    visibility(nowVisible: boolean) {
      if (nowVisible === visible) return;
      if (!nowVisible) {
        checkpoint('hidden');
        visible = false;
        lastTick = deps.now();
        return;
      }
      visible = true;
      lastTick = lastActivity = deps.now();
      checkpoint('visible');
    },

    checkpoint,

    end(kind: EndKind) {
      if (!live() || !run) return;
      checkpoint(kind);
      record(`onboarding_v3_${kind}`);
      run.terminal = true;
      store();
    },

    /** Runs a server call and records how it ended; the call's answer or exception goes on to the caller. */
    async request(operation: string, call: () => Promise<Response>): Promise<Response> {
      if (!live() || !run) return call();
      const current = run;
      tick();
      const attempt = (current.attempts[operation] ?? 0) + 1;
      current.attempts[operation] = attempt;
      store();
      const step = current.phase;
      const started = deps.now();
      running += 1;
      let status = 0;
      let result: {outcome: Outcome; category: ErrorCategory} = {outcome: 'failed', category: 'network'};
      try {
        const response = await call();
        status = response.status;
        result = classify(status);
        return response;
      } catch (error) {
        if (isAbort(error)) result = {outcome: 'cancelled', category: 'cancelled'};
        throw error;
      } finally {
        // The call's own time is waiting, not working: the tick runs before the call stops counting.
        tick();
        running -= 1;
        if (run === current) {
          record('onboarding_v3_operation_finished', {
            operation,
            outcome: result.outcome,
            error_category: result.category,
            status_code: status,
            duration_ms: Math.round(deps.now() - started),
            attempt_number: attempt,
            is_repeat_attempt: REPEATABLE.has(operation) && attempt > 1,
            onboarding_step: step,
          });
        }
      }
    },
  };
}

export type OnboardingTracker = ReturnType<typeof createOnboardingTracker>;

// --- the properties every onboarding event carries -------------------------------------------

export interface OnboardingAudienceInput {
  email: string | null;
  /** Desktop or mobile shell: both are the released product. */
  nativeShell: boolean;
  hostname: string;
  productionWebHost: string;
  staffEmailDomain: string;
  testEmails: readonly string[];
  windowWidth: number;
}

export function onboardingCommonProperties(input: OnboardingAudienceInput): OnboardingProperties {
  const email = input.email?.trim().toLowerCase() || null;
  const domain = input.staffEmailDomain.trim().toLowerCase().replace(/^@/, '');
  const internal = Boolean(email && domain && email.endsWith(`@${domain}`));
  const testRun = internal || Boolean(email && input.testEmails.some((address) => address.trim().toLowerCase() === email));
  const production = input.nativeShell || (Boolean(input.productionWebHost) && input.hostname.toLowerCase() === input.productionWebHost.toLowerCase());
  return {
    analytics_environment: production ? 'production' : 'staging',
    onboarding_is_internal_user: internal,
    onboarding_is_test_run: testRun,
    onboarding_audience: testRun ? 'excluded' : email ? 'consumer' : 'unknown',
    onboarding_viewport: input.windowWidth < 768 ? 'phone' : input.windowWidth < 1024 ? 'tablet' : 'desktop',
  };
}
