import '../../ui/test-setup.ts';
import {act, render, renderHook, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {TrainingSession} from '../../onboarding/trainingSession.tsx';

const toasts = vi.hoisted(() => ({error: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));

const {trainingReviewDescription, useTrainingReview, TRAINING_SAVE_FAILED} = await import('./useTrainingReview.tsx');
const {OnboardingReviewCheckpoint} = await import('../../onboarding/OnboardingReviewCheckpoint.tsx');
const {TrainingSessionProvider} = await import('../../onboarding/trainingSession.tsx');

function sessionOf(step: string, sandboxObservations = 0, saveReport = vi.fn(async () => true)): TrainingSession {
  return {
    isTraining: true,
    session: {
      id: 's1',
      status: 'active',
      currentStep: step as never,
      observationAttempts: 0,
      sandboxData: {
        schedule: [],
        observations: Array.from({length: sandboxObservations}, () => ({comment: 'x', code: 'C3'})) as never,
        siteAddress: '',
        clientName: '',
      },
    },
    coachStep: null,
    setCoachStep: vi.fn(),
    saveReport,
    runOcr: vi.fn(),
    runObservations: vi.fn(),
    generateTrainingPdf: vi.fn(),
    finishTraining: vi.fn(),
    exitTraining: vi.fn(),
  } as unknown as TrainingSession;
}

const report = {id: 'training-report'};

beforeEach(() => toasts.error.mockReset());

describe('the training review of the observations step', () => {
  it('starts ready only when the session is on the observations step with sandbox observations', () => {
    expect(renderHook(() => useTrainingReview(sessionOf('observations', 3), report, [])).result.current.review).toMatchObject({status: 'ready', count: 3});
    expect(renderHook(() => useTrainingReview(sessionOf('observations', 0), report, [])).result.current.review).toBeNull();
    expect(renderHook(() => useTrainingReview(sessionOf('schedule', 3), report, [])).result.current.review).toBeNull();
    expect(renderHook(() => useTrainingReview(null, report, [])).result.current.review).toBeNull();
  });

  it('saves once every created id is in the report, once per set of ids; a failure can be retried', async () => {
    const saveReport = vi.fn(async () => true).mockRejectedValueOnce(new Error('Sandbox full'));
    const session = sessionOf('observations', 0, saveReport);
    const {result, rerender} = renderHook(({ids}) => useTrainingReview(session, report, ids), {initialProps: {ids: ['a']}});
    act(() => result.current.runFinished(['a', 'b'], 2, 7));
    expect(result.current.review).toMatchObject({status: 'saving', count: 2, elapsedSeconds: 7});
    expect(saveReport).not.toHaveBeenCalled();

    rerender({ids: ['a', 'b']});
    await waitFor(() => expect(result.current.review?.status).toBe('error'));
    expect(result.current.review?.errorMessage).toBe('Sandbox full');
    rerender({ids: ['a', 'b', 'c']});
    expect(saveReport).toHaveBeenCalledTimes(1);
    expect(saveReport).toHaveBeenCalledWith(report, 'observations');

    act(() => result.current.retry());
    await waitFor(() => expect(result.current.review?.status).toBe('ready'));
    expect(saveReport).toHaveBeenCalledTimes(2);
  });

  it('a false answer is an error with the default message', async () => {
    const session = sessionOf(
      'observations',
      0,
      vi.fn(async () => false),
    );
    const {result} = renderHook(() => useTrainingReview(session, report, ['a']));
    act(() => result.current.runFinished(['a'], 1));
    await waitFor(() => expect(result.current.review?.errorMessage).toBe(TRAINING_SAVE_FAILED));
  });

  it('"Continue" saves for the final step, removes the card and points the coach at lock and print; a failure toasts and keeps it', async () => {
    const saveReport = vi.fn(async () => true).mockRejectedValueOnce(new Error(''));
    const session = sessionOf('observations', 2, saveReport);
    const {result} = renderHook(() => useTrainingReview(session, report, []));
    await act(() => result.current.continueToFinal());
    expect(toasts.error).toHaveBeenCalledWith('Could not open the final step', {description: 'Your observations are safe. Please try again.'});
    expect(result.current.review).not.toBeNull();
    await act(() => result.current.continueToFinal());
    expect(saveReport).toHaveBeenLastCalledWith(report, 'finalise');
    expect(result.current.review).toBeNull();
    expect(session.setCoachStep).toHaveBeenCalledWith('lock-print');
  });

  it.each([
    [{count: 3, elapsedSeconds: 12}, 'Observation Builder added 3 coded observations in 12 seconds. Review each result, then continue when you are ready.'],
    [{count: 1}, 'Observation Builder added 1 coded observations. Review each result, then continue when you are ready.'],
  ])('describes %o', (review, text) => {
    expect(trainingReviewDescription(review)).toBe(text);
  });
});

describe('the review checkpoint card', () => {
  const props = {
    title: 'Observations added successfully',
    description: 'Done.',
    continueLabel: 'Continue to lock and print',
    onContinue: vi.fn(),
    onRetry: vi.fn(),
    isContinuing: false,
    reviewStep: 'observations-review' as const,
    isReviewPageOpen: true,
  };

  it('shows the saving, error and ready states with their buttons', async () => {
    const {rerender} = render(<OnboardingReviewCheckpoint {...props} status="saving" />);
    expect(screen.getByText('Saving your results...')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Continue to lock and print'})).toBeDisabled();
    rerender(<OnboardingReviewCheckpoint {...props} status="error" />);
    expect(screen.getByRole('alert')).toHaveTextContent('Your results are visible, but could not be saved yet.');
    await userEvent.click(screen.getByRole('button', {name: 'Retry save'}));
    expect(props.onRetry).toHaveBeenCalled();
    rerender(<OnboardingReviewCheckpoint {...props} status="ready" isContinuing />);
    expect(screen.getByRole('button', {name: 'Opening next step...'})).toBeDisabled();
    rerender(<OnboardingReviewCheckpoint {...props} status="ready" />);
    const next = screen.getByRole('button', {name: 'Continue to lock and print'});
    expect(next).toHaveAttribute('data-onboarding-anchor', 'observations-review-action');
    await userEvent.click(next);
    expect(props.onContinue).toHaveBeenCalled();
  });

  it('sets the coach step after 20 s with the review open and no dialog shown', () => {
    vi.useFakeTimers();
    const session = sessionOf('observations', 1);
    render(
      <TrainingSessionProvider value={session}>
        <OnboardingReviewCheckpoint {...props} status="ready" />
      </TrainingSessionProvider>,
    );
    act(() => vi.advanceTimersByTime(19_000));
    expect(session.setCoachStep).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(2_000));
    expect(session.setCoachStep).toHaveBeenCalledTimes(1);
    const update = vi.mocked(session.setCoachStep).mock.calls[0]![0] as (c: string | null) => string | null;
    expect(update(null)).toBe('observations-review');
    expect(update('actions')).toBe('actions');
    vi.useRealTimers();
  });
});
