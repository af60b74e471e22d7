import {act, cleanup, render, screen, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const fetchMock = vi.fn<(input: string, init?: RequestInit) => Promise<Response>>();
const navigate = vi.fn();
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'employee', companyId: 'co1'}})}));
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
vi.mock('../platform/router.tsx', () => ({useNavigate: () => navigate}));
vi.mock('canvas-confetti', () => ({default: {create: () => Object.assign(async () => undefined, {reset: () => undefined})}}));

const {OnboardingPage} = await import('./OnboardingPage.tsx');
type TrainingEditorProps = import('./OnboardingPage.tsx').TrainingEditorProps;
const {AnalyticsProvider} = await import('../platform/analytics.tsx');

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});
const session = (currentStep: string) => ({
  id: 's1',
  status: 'active',
  currentStep,
  observationAttempts: 0,
  sandboxData: {schedule: [], observations: [], siteAddress: '', clientName: ''},
  referral: null,
});

function Editor({initialStep}: {initialStep: number}) {
  return <p>training editor at step {initialStep}</p>;
}

function answer(routes: Record<string, () => Response>) {
  fetchMock.mockImplementation(async (input, init) => {
    const key = `${init?.method ?? 'GET'} ${new URL(input).pathname}`;
    const route = routes[key];
    if (!route) throw new Error(`unexpected ${key}`);
    return route();
  });
}

beforeEach(() => {
  fetchMock.mockReset();
  navigate.mockReset();
  localStorage.clear();
});
afterEach(() => cleanup());

describe('OnboardingPage on load', () => {
  it.each([
    ['not eligible', {eligible: false, session: null, companyDetails: null, needsWorkspaceSetup: false}],
    ['an ended session', {eligible: true, session: {...session('schedule'), status: 'completed'}, companyDetails: null, needsWorkspaceSetup: false}],
  ])('sends the member to the dashboard when %s', async (_label, body) => {
    answer({'GET /api/onboarding/session': () => json(body)});
    render(<OnboardingPage TrainingEditor={Editor} />);
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/dashboard', {replace: true}));
  });

  it('completes a session that was printed before the reload and shows the finish', async () => {
    answer({
      'GET /api/onboarding/session': () => json({eligible: true, session: session('complete'), companyDetails: null, needsWorkspaceSetup: false}),
      'POST /api/onboarding/s1/complete': () => json({session: {...session('completed'), status: 'completed'}}),
    });
    render(<OnboardingPage TrainingEditor={Editor} />);
    await screen.findByRole('heading', {name: 'Training complete'});
    expect(screen.getByText(/an Admin or QS completes the final lock/)).toBeTruthy();
  });

  it('skips the company and referral screens when the workspace needs no set-up, even at those steps', async () => {
    answer({'GET /api/onboarding/session': () => json({eligible: true, session: session('referral'), companyDetails: null, needsWorkspaceSetup: false})});
    render(<OnboardingPage TrainingEditor={Editor} />);
    await screen.findByText('training editor at step 5');
    expect(screen.queryByRole('heading', {name: 'How did you hear about us?'})).toBeNull();
  });

  it('resumes the observations step in the editor', async () => {
    answer({'GET /api/onboarding/session': () => json({eligible: true, session: session('observations'), companyDetails: null, needsWorkspaceSetup: true})});
    render(<OnboardingPage TrainingEditor={Editor} />);
    await screen.findByText('training editor at step 2');
  });

  it('shows the load failure with a way to try again', async () => {
    answer({'GET /api/onboarding/session': () => json({detail: 'nope'}, 500)});
    render(<OnboardingPage TrainingEditor={Editor} />);
    await screen.findByRole('heading', {name: 'Training is unavailable'});
    expect(screen.getByText('Onboarding could not be loaded.')).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Try again'})).toBeTruthy();
  });

  it('keeps the welcome screen and names the failure when skipping fails', async () => {
    answer({
      'GET /api/onboarding/session': () => json({eligible: true, session: session('welcome'), companyDetails: {companyName: 'Co'}, needsWorkspaceSetup: true}),
      'POST /api/onboarding/s1/skip': () => json({detail: 'This onboarding has ended.'}, 409),
    });
    render(<OnboardingPage TrainingEditor={Editor} />);
    const skip = await screen.findByRole('button', {name: 'Skip onboarding'});
    await act(async () => skip.click());
    const dialog = await screen.findByRole('alertdialog');
    await act(async () => dialog.querySelectorAll('button')[1]!.click());
    await screen.findByText('This onboarding has ended.');
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe('OnboardingPage analytics', () => {
  const captured = () => {
    const capture = vi.fn<(event: string, properties?: Record<string, unknown>) => void>();
    return {client: {identify: vi.fn(), capture}, events: () => capture.mock.calls.map(([event, properties]) => [event, properties ?? {}] as const)};
  };

  it('records the run through the analytics client: the view, the start and its save, and the move to the board', async () => {
    answer({
      'GET /api/onboarding/session': () => json({eligible: true, session: session('welcome'), companyDetails: null, needsWorkspaceSetup: false}),
      'PATCH /api/onboarding/s1/state': () => json({session: session('schedule')}),
    });
    const {client, events} = captured();
    render(
      <AnalyticsProvider client={client}>
        <OnboardingPage TrainingEditor={Editor} />
      </AnalyticsProvider>,
    );
    const getStarted = await screen.findByRole('button', {name: 'Get started'});
    await act(async () => getStarted.click());
    await screen.findByText('training editor at step 5');
    expect(events().map(([event, p]) => [event, p.onboarding_step])).toEqual([
      ['onboarding_v3_step_entered', 'welcome'],
      ['onboarding_v3_viewed', 'welcome'],
      ['onboarding_v3_operation_finished', 'welcome'],
      ['onboarding_v3_step_checkpoint', 'welcome'],
      ['onboarding_v3_step_entered', 'board_import'],
      ['onboarding_v3_started', 'board_import'],
    ]);
    const [, viewed] = events()[1]!;
    expect(viewed).toMatchObject({resumed: false, onboarding_session_id: 's1', onboarding_version: 'v3', analytics_environment: 'staging'});
    expect(events()[2]![1]).toMatchObject({operation: 'save', outcome: 'succeeded', status_code: 200});
  });

  it('ends the run as skipped when the member leaves the editor, and records nothing after', async () => {
    answer({
      'GET /api/onboarding/session': () => json({eligible: true, session: session('observations'), companyDetails: null, needsWorkspaceSetup: false}),
      'POST /api/onboarding/s1/skip': () => json({}),
    });
    const {client, events} = captured();
    let training: TrainingEditorProps['value'] | null = null;
    const Holder = (props: TrainingEditorProps) => {
      training = props.value;
      return <Editor initialStep={props.initialStep} />;
    };
    const view = render(
      <AnalyticsProvider client={client}>
        <OnboardingPage TrainingEditor={Holder} />
      </AnalyticsProvider>,
    );
    await screen.findByText('training editor at step 2');
    expect(events()[1]).toEqual(['onboarding_v3_viewed', expect.objectContaining({resumed: true, onboarding_step: 'observations'})]);
    await act(async () => void (await training!.exitTraining()));
    expect(navigate).toHaveBeenCalledWith('/dashboard', {replace: true});
    expect(
      events()
        .slice(-3)
        .map(([event, p]) => [event, p.operation ?? p.checkpoint_reason ?? null]),
    ).toEqual([
      ['onboarding_v3_operation_finished', 'skip'],
      ['onboarding_v3_step_checkpoint', 'skipped'],
      ['onboarding_v3_skipped', null],
    ]);
    const count = events().length;
    view.unmount();
    expect(events()).toHaveLength(count);
  });
});
