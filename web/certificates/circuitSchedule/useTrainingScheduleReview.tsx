import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {ONBOARDING_BOARD_PHOTO, trainingScheduleRows} from '../../onboarding/trainingData.ts';
import type {TrainingSession} from '../../onboarding/trainingSession.tsx';
import {toast} from '../../ui/toast.tsx';
import type {ScheduleTrainingOptions} from './useScheduleImport.tsx';

// The training review of the schedule step: once the demo board read has
// filled the board, the report is saved to the onboarding sandbox, and
// "Continue to observations" moves the trainee on to the Builder.

export const TRAINING_SCHEDULE_SAVE_FAILED = 'The circuit schedule could not be saved.';

export interface TrainingScheduleReview {
  status: 'ready' | 'saving' | 'error';
  count: number;
  elapsedSeconds?: number;
  errorMessage?: string;
  /** Raised by "Retry save" and by every new read, so each is saved once. */
  attempt: number;
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function trainingScheduleDescription(review: Pick<TrainingScheduleReview, 'count' | 'elapsedSeconds'>): string {
  const time = review.elapsedSeconds !== undefined ? ` in ${review.elapsedSeconds} seconds` : '';
  return `Board Reader filled ${review.count} circuits${time}. Review the schedule, then continue when you are ready.`;
}

export function useTrainingScheduleReview(session: TrainingSession | null, report: Record<string, unknown> | null, setStep: (step: number) => void) {
  const [review, setReview] = useState<TrainingScheduleReview | null>(() => {
    if (!session || session.session.currentStep !== 'schedule') return null;
    const count = trainingScheduleRows(session.session).length;
    return count > 0 ? {status: 'ready', count, attempt: 0} : null;
  });
  const [isContinuing, setContinuing] = useState(false);
  const latest = useRef({session, report});
  latest.current = {session, report};
  const elapsed = useRef<number | undefined>(undefined);
  const savedAttempt = useRef<number | null>(null);

  useEffect(() => {
    const {session: s, report: r} = latest.current;
    if (!s || !r || review?.status !== 'saving' || savedAttempt.current === review.attempt) return;
    savedAttempt.current = review.attempt;
    s.saveReport(r, 'schedule').then(
      (saved) =>
        setReview((v) =>
          v && v.status === 'saving'
            ? saved
              ? {...v, status: 'ready', errorMessage: undefined}
              : {...v, status: 'error', errorMessage: TRAINING_SCHEDULE_SAVE_FAILED}
            : v,
        ),
      (error: unknown) =>
        setReview((v) => (v && v.status === 'saving' ? {...v, status: 'error', errorMessage: messageOf(error, TRAINING_SCHEDULE_SAVE_FAILED)} : v)),
    );
  }, [review]);

  const options = useMemo<ScheduleTrainingOptions | null>(
    () =>
      session
        ? {
            photoUrl: ONBOARDING_BOARD_PHOTO,
            runOcr: async () => {
              session.setCoachStep(null);
              const result = await session.runOcr();
              elapsed.current = result.elapsedSeconds;
              return result;
            },
            // The board is written before this is called, so the next render's report holds the rows.
            onRead: (count) =>
              setReview((v) => ({
                status: 'saving',
                count,
                ...(elapsed.current !== undefined ? {elapsedSeconds: elapsed.current} : {}),
                attempt: (v?.attempt ?? 0) + 1,
              })),
          }
        : null,
    [session],
  );

  const retry = useCallback(() => setReview((v) => (v ? {...v, status: 'saving', errorMessage: undefined, attempt: v.attempt + 1} : v)), []);

  const continueToObservations = useCallback(async () => {
    const {session: s, report: r} = latest.current;
    if (!s || !r || review?.status !== 'ready' || isContinuing) return;
    setContinuing(true);
    try {
      if (!(await s.saveReport(r, 'observations'))) throw new Error('');
      setReview(null);
      setStep(2);
      s.setCoachStep('observations');
    } catch (error) {
      toast.error('Could not open the next step', {description: messageOf(error, 'Your circuit schedule is safe. Please try again.')});
    } finally {
      setContinuing(false);
    }
  }, [review, isContinuing, setStep]);

  return {review, isContinuing, options, retry, continueToObservations};
}
