import {useCallback, useEffect, useRef, useState} from 'react';
import {toast} from '../../ui/toast.tsx';
import type {TrainingSession} from '../../onboarding/trainingSession.tsx';

// The training review of the observations step: after the Builder has added
// the training observations, they are saved to the onboarding sandbox once
// they are all in the report, and "Continue" moves the trainee on to lock and
// print.

export interface TrainingReview {
  status: 'ready' | 'saving' | 'error';
  count: number;
  elapsedSeconds?: number;
  createdIds: readonly string[];
  errorMessage?: string;
  /** Raised by "Retry save", so the same ids are saved again. */
  attempt: number;
}

export const TRAINING_SAVE_FAILED = 'The observations could not be saved.';

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function trainingReviewDescription(review: Pick<TrainingReview, 'count' | 'elapsedSeconds'>): string {
  const time = review.elapsedSeconds !== undefined ? ` in ${review.elapsedSeconds} seconds` : '';
  return `Observation Builder added ${review.count} coded observations${time}. Review each result, then continue when you are ready.`;
}

export function useTrainingReview(session: TrainingSession | null, report: Record<string, unknown> | null, observationIds: readonly string[]) {
  const [review, setReview] = useState<TrainingReview | null>(() => {
    if (!session || session.session.currentStep !== 'observations') return null;
    const count = session.session.sandboxData.observations?.length ?? 0;
    return count > 0 ? {status: 'ready', count, createdIds: [], attempt: 0} : null;
  });
  const [isContinuing, setContinuing] = useState(false);
  const savedKey = useRef<string | null>(null);
  const latest = useRef({session, report});
  latest.current = {session, report};

  /** A Builder run in training added these observations: save them once they are in the report. */
  const runFinished = useCallback((createdIds: readonly string[], count: number, elapsedSeconds?: number) => {
    setReview({status: 'saving', count, ...(elapsedSeconds !== undefined ? {elapsedSeconds} : {}), createdIds: [...createdIds], attempt: 0});
  }, []);

  const present = observationIds.join('\u0000');
  useEffect(() => {
    const {session: s, report: r} = latest.current;
    if (!s || !r || review?.status !== 'saving') return;
    const known = new Set(present.split('\u0000'));
    if (!review.createdIds.every((id) => known.has(id))) return;
    // One save per set of ids (and per retry), however often the report changes meanwhile.
    const key = `${review.createdIds.join(',')}#${review.attempt}`;
    if (savedKey.current === key) return;
    savedKey.current = key;
    s.saveReport(r, 'observations').then(
      (saved) =>
        setReview((v) =>
          v && v.status === 'saving'
            ? saved
              ? {...v, status: 'ready', errorMessage: undefined}
              : {...v, status: 'error', errorMessage: TRAINING_SAVE_FAILED}
            : v,
        ),
      (error: unknown) => setReview((v) => (v && v.status === 'saving' ? {...v, status: 'error', errorMessage: messageOf(error, TRAINING_SAVE_FAILED)} : v)),
    );
  }, [review, present]);

  const retry = useCallback(() => setReview((v) => (v ? {...v, status: 'saving', errorMessage: undefined, attempt: v.attempt + 1} : v)), []);

  const continueToFinal = useCallback(async () => {
    const {session: s, report: r} = latest.current;
    if (!s || !r || review?.status !== 'ready' || isContinuing) return;
    setContinuing(true);
    try {
      if (!(await s.saveReport(r, 'finalise'))) throw new Error('');
      setReview(null);
      s.setCoachStep('lock-print');
    } catch (error) {
      toast.error('Could not open the final step', {description: messageOf(error, 'Your observations are safe. Please try again.')});
    } finally {
      setContinuing(false);
    }
  }, [review, isContinuing]);

  return {review, isContinuing, runFinished, retry, continueToFinal};
}
