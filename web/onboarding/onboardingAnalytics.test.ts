import {describe, expect, it} from 'vitest';
import {
  createOnboardingTracker,
  onboardingCommonProperties,
  runStorageKey,
  type OnboardingAudienceInput,
  type OnboardingTracker,
} from './onboardingAnalytics.ts';
import type {OnboardingStep} from './trainingSession.tsx';

type Recorded = {event: string} & Record<string, unknown>;

function harness(stored: Record<string, string> = {}) {
  let clock = 1_000;
  let ids = 0;
  const events: Recorded[] = [];
  const storage = new Map(Object.entries(stored));
  const tracker = createOnboardingTracker({
    capture: (event, properties) => events.push({event, ...properties}),
    now: () => clock,
    uuid: () => `uuid-${++ids}`,
    storage: {getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value)},
    common: () => ({analytics_environment: 'staging', onboarding_viewport: 'desktop'}),
  });
  return {
    tracker,
    events,
    storage,
    advance: (ms: number) => (clock += ms),
    names: () => events.map((e) => e.event),
    last: (event: string) => events.filter((e) => e.event === event).at(-1)!,
  };
}

const session = (currentStep: OnboardingStep, rows = 0) => ({
  id: 's1',
  currentStep,
  sandboxData: {schedule: Array.from({length: rows}, (_, i) => ({circuitNumber: String(i + 1)})), observations: [], siteAddress: '', clientName: ''},
});
const answer = (status: number) => async () => new Response(null, {status});
const KEY = runStorageKey('u1', 's1');

describe('createOnboardingTracker: steps to events', () => {
  it.each<[string, (t: OnboardingTracker) => Promise<void> | void, string[]]>([
    [
      'a run from welcome to the end',
      async (t) => {
        t.begin(session('welcome'), 'u1');
        t.capture('onboarding_v3_viewed', {resumed: false});
        await t.request('save', answer(200));
        t.transition('board_import');
        t.transition('board_import');
        t.end('completed');
      },
      [
        'onboarding_v3_step_entered',
        'onboarding_v3_viewed',
        'onboarding_v3_operation_finished',
        'onboarding_v3_step_checkpoint',
        'onboarding_v3_step_entered',
        'onboarding_v3_step_checkpoint',
        'onboarding_v3_completed',
      ],
    ],
    [
      'nothing before the run begins: the first load is neither counted nor recorded',
      async (t) => {
        await t.request('load', answer(200));
        t.capture('onboarding_v3_viewed');
        t.checkpoint('heartbeat');
        t.begin(session('schedule'), 'u1');
      },
      ['onboarding_v3_step_entered'],
    ],
    [
      'nothing after the run ended, and an end only once',
      async (t) => {
        t.begin(session('finalise'), 'u1');
        t.end('skipped');
        t.end('completed');
        t.capture('onboarding_v3_training_pdf_generated');
        t.checkpoint('heartbeat');
        t.transition('completed');
        await t.request('complete', answer(200));
      },
      ['onboarding_v3_step_entered', 'onboarding_v3_step_checkpoint', 'onboarding_v3_skipped'],
    ],
    [
      'a second begin of the same session is ignored',
      (t) => {
        t.begin(session('schedule'), 'u1');
        t.begin(session('schedule'), 'u1');
      },
      ['onboarding_v3_step_entered'],
    ],
  ])('%s', async (_label, script, expected) => {
    const h = harness();
    await script(h.tracker);
    expect(h.names()).toEqual(expected);
  });

  it('stamps every event with the run, the session, the phase and the common properties, its own applied last', async () => {
    const h = harness();
    h.tracker.begin(session('schedule', 3), 'u1');
    h.tracker.capture('onboarding_v3_ocr_completed', {circuit_count: 10, source: 'local_training_demo', onboarding_viewport: 'phone'});
    expect(h.last('onboarding_v3_ocr_completed')).toEqual({
      event: 'onboarding_v3_ocr_completed',
      analytics_environment: 'staging',
      onboarding_viewport: 'phone',
      onboarding_schema_version: 1,
      onboarding_version: 'v3',
      onboarding_session_id: 's1',
      onboarding_run_id: 'uuid-1',
      onboarding_step: 'board_review',
      circuit_count: 10,
      source: 'local_training_demo',
    });
    expect(JSON.parse(h.storage.get(KEY)!)).toEqual({id: 'uuid-1', phase: 'board_review', terminal: false, attempts: {}});
  });

  it('keeps its events out of the way when the analytics client throws', () => {
    const tracker = createOnboardingTracker({
      capture: () => {
        throw new Error('blocked');
      },
      now: () => 0,
      uuid: () => 'x',
      storage: {getItem: () => null, setItem: () => undefined},
      common: () => ({}),
    });
    expect(() => tracker.begin(session('welcome'), 'u1')).not.toThrow();
  });
});

describe('createOnboardingTracker: resuming a stored run', () => {
  const stored = (run: unknown) => ({[KEY]: typeof run === 'string' ? run : JSON.stringify(run)});
  it.each<[string, Record<string, string>, OnboardingStep, string]>([
    ['a live run after a reload keeps its id', stored({id: 'run-old', phase: 'board_import', terminal: false, attempts: {}}), 'schedule', 'run-old'],
    ['a welcome run back at welcome keeps its id', stored({id: 'run-old', phase: 'welcome', terminal: false, attempts: {}}), 'welcome', 'run-old'],
    ['a session sent back to welcome starts again', stored({id: 'run-old', phase: 'board_import', terminal: false, attempts: {}}), 'welcome', 'uuid-1'],
    ['an ended run starts again', stored({id: 'run-old', phase: 'finalise', terminal: true, attempts: {}}), 'finalise', 'uuid-1'],
    ['a run without an id starts again', stored({phase: 'finalise', terminal: false}), 'finalise', 'uuid-1'],
    ['an unreadable record starts again', stored('{not json'), 'finalise', 'uuid-1'],
  ])('%s', (_label, storage, step, runId) => {
    const h = harness(storage);
    h.tracker.begin(session(step), 'u1');
    expect(h.events).toHaveLength(1);
    expect(h.events[0]).toMatchObject({event: 'onboarding_v3_step_entered', onboarding_run_id: runId});
  });

  it('counts attempts across a reload, and only the board read, observations and PDF count as repeats', async () => {
    const h = harness(stored({id: 'run-old', phase: 'observations', terminal: false, attempts: {observations: 1, save: 3}}));
    h.tracker.begin(session('observations'), 'u1');
    await h.tracker.request('observations', answer(200));
    expect(h.last('onboarding_v3_operation_finished')).toMatchObject({attempt_number: 2, is_repeat_attempt: true});
    await h.tracker.request('save', answer(200));
    expect(h.last('onboarding_v3_operation_finished')).toMatchObject({attempt_number: 4, is_repeat_attempt: false});
    await h.tracker.request('pdf', answer(200));
    expect(h.last('onboarding_v3_operation_finished')).toMatchObject({attempt_number: 1, is_repeat_attempt: false});
    expect(JSON.parse(h.storage.get(KEY)!).attempts).toEqual({observations: 2, save: 4, pdf: 1});
  });

  it('stores the end, so a later visit of the same session is a new run', () => {
    const first = harness();
    first.tracker.begin(session('finalise'), 'u1');
    first.tracker.end('completed');
    const again = harness(Object.fromEntries(first.storage));
    again.tracker.begin(session('finalise'), 'u1');
    expect(again.events[0]).toMatchObject({onboarding_run_id: 'uuid-1'});
    expect(JSON.parse(first.storage.get(KEY)!)).toMatchObject({id: 'uuid-1', terminal: true});
  });
});

describe('createOnboardingTracker: how a server call ended', () => {
  const abort = () => Promise.reject(new DOMException('The training board read was cancelled.', 'AbortError'));
  const offline = () => Promise.reject(new TypeError('Failed to fetch'));
  it.each<[string, () => Promise<Response>, object]>([
    ['200', answer(200), {outcome: 'succeeded', error_category: 'none', status_code: 200}],
    ['204', answer(204), {outcome: 'succeeded', error_category: 'none', status_code: 204}],
    ['500', answer(500), {outcome: 'failed', error_category: 'server', status_code: 500}],
    ['503', answer(503), {outcome: 'failed', error_category: 'server', status_code: 503}],
    ['429', answer(429), {outcome: 'failed', error_category: 'rate_limit', status_code: 429}],
    ['401', answer(401), {outcome: 'failed', error_category: 'auth', status_code: 401}],
    ['403', answer(403), {outcome: 'failed', error_category: 'auth', status_code: 403}],
    ['409', answer(409), {outcome: 'failed', error_category: 'validation', status_code: 409}],
    ['400', answer(400), {outcome: 'failed', error_category: 'validation', status_code: 400}],
    ['an abort', abort, {outcome: 'cancelled', error_category: 'cancelled', status_code: 0}],
    ['no network', offline, {outcome: 'failed', error_category: 'network', status_code: 0}],
  ])('%s', async (label, call, expected) => {
    const h = harness();
    h.tracker.begin(session('observations'), 'u1');
    const run = h.tracker.request('observations', async () => {
      h.advance(1_234);
      return call();
    });
    if (label === 'an abort' || label === 'no network') await expect(run).rejects.toThrow();
    else expect((await run).status).toBe((expected as {status_code: number}).status_code);
    expect(h.last('onboarding_v3_operation_finished')).toMatchObject({...expected, operation: 'observations', duration_ms: 1_234, attempt_number: 1});
  });

  it('names the phase the call started in, even when its answer moves the run on', async () => {
    const h = harness();
    h.tracker.begin(session('referral'), 'u1');
    await h.tracker.request('save', async () => {
      h.tracker.transition('board_import');
      return new Response(null, {status: 200});
    });
    expect(h.last('onboarding_v3_operation_finished')).toMatchObject({onboarding_step: 'referral'});
  });
});

describe('createOnboardingTracker: time on a phase', () => {
  const checkpointTimes = (h: ReturnType<typeof harness>) => {
    const c = h.last('onboarding_v3_step_checkpoint');
    return {active: c.active_ms, wall: c.wall_ms, reason: c.checkpoint_reason};
  };

  it('counts idle time only up to a minute after the last activity', () => {
    const h = harness();
    h.tracker.begin(session('schedule'), 'u1');
    h.advance(90_000);
    h.tracker.checkpoint('heartbeat');
    expect(checkpointTimes(h)).toEqual({active: 60_000, wall: 90_000, reason: 'heartbeat'});
    h.advance(110_000);
    h.tracker.activity();
    h.advance(10_000);
    h.tracker.checkpoint('heartbeat');
    expect(checkpointTimes(h)).toEqual({active: 70_000, wall: 210_000, reason: 'heartbeat'});
  });

  it('does not count time while hidden or while a server call runs', async () => {
    const h = harness();
    h.tracker.begin(session('observations'), 'u1');
    h.advance(5_000);
    h.tracker.visibility(false);
    expect(checkpointTimes(h)).toEqual({active: 5_000, wall: 5_000, reason: 'hidden'});
    h.advance(30_000);
    h.tracker.visibility(true);
    expect(checkpointTimes(h)).toEqual({active: 5_000, wall: 35_000, reason: 'visible'});
    h.advance(2_000);
    await h.tracker.request('observations', async () => {
      h.advance(20_000);
      return new Response(null, {status: 200});
    });
    h.advance(3_000);
    h.tracker.checkpoint('pagehide');
    expect(checkpointTimes(h)).toEqual({active: 10_000, wall: 60_000, reason: 'pagehide'});
  });

  it('starts a new visit with its own id and times on a phase change', () => {
    const h = harness();
    h.tracker.begin(session('schedule'), 'u1');
    h.advance(4_000);
    h.tracker.transition('board_review');
    const change = h.last('onboarding_v3_step_checkpoint');
    expect(change).toMatchObject({checkpoint_reason: 'step_change', onboarding_visit_id: 'uuid-2', active_ms: 4_000, onboarding_step: 'board_import'});
    h.advance(1_000);
    h.tracker.end('completed');
    expect(h.last('onboarding_v3_step_checkpoint')).toMatchObject({
      checkpoint_reason: 'completed',
      onboarding_visit_id: 'uuid-3',
      active_ms: 1_000,
      wall_ms: 1_000,
      onboarding_step: 'board_review',
    });
  });
});

describe('onboardingCommonProperties', () => {
  const base: OnboardingAudienceInput = {
    email: 'sparky@example.com',
    nativeShell: false,
    hostname: 'app.example.com',
    productionWebHost: 'app.kelvanor.co.uk',
    staffEmailDomain: 'kelvanor.co.uk',
    testEmails: ['tester@example.com'],
    windowWidth: 1280,
  };
  it.each<[string, Partial<OnboardingAudienceInput>, object]>([
    [
      'a customer on a staging host',
      {},
      {analytics_environment: 'staging', onboarding_audience: 'consumer', onboarding_is_internal_user: false, onboarding_is_test_run: false},
    ],
    ['the production web host', {hostname: 'APP.kelvanor.co.uk'}, {analytics_environment: 'production'}],
    ['the desktop or mobile shell', {nativeShell: true}, {analytics_environment: 'production'}],
    ['no production host set', {productionWebHost: '', hostname: ''}, {analytics_environment: 'staging'}],
    ['staff', {email: 'Ann@Kelvanor.co.uk'}, {onboarding_is_internal_user: true, onboarding_is_test_run: true, onboarding_audience: 'excluded'}],
    ['a look-alike staff domain', {email: 'ann@notkelvanor.co.uk'}, {onboarding_is_internal_user: false, onboarding_audience: 'consumer'}],
    ['no staff domain set', {email: 'ann@kelvanor.co.uk', staffEmailDomain: ''}, {onboarding_is_internal_user: false}],
    [
      'a listed test address',
      {email: 'tester@example.com'},
      {onboarding_is_internal_user: false, onboarding_is_test_run: true, onboarding_audience: 'excluded'},
    ],
    ['an unknown e-mail', {email: null}, {onboarding_audience: 'unknown', onboarding_is_test_run: false}],
    ['767 px', {windowWidth: 767}, {onboarding_viewport: 'phone'}],
    ['768 px', {windowWidth: 768}, {onboarding_viewport: 'tablet'}],
    ['1,023 px', {windowWidth: 1023}, {onboarding_viewport: 'tablet'}],
    ['1,024 px', {windowWidth: 1024}, {onboarding_viewport: 'desktop'}],
  ])('%s', (_label, change, expected) => {
    expect(onboardingCommonProperties({...base, ...change})).toMatchObject(expected);
  });
});
