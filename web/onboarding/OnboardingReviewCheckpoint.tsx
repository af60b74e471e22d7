import {Loader2Icon, RotateCcwIcon} from 'lucide-react';
import {useEffect} from 'react';
import {SuccessCheck, useTrainingSession, type CoachStep} from './trainingSession.tsx';
import {Button} from '../ui/button.tsx';

// The training result card of a step. Once the results are safely saved and
// the trainee has looked at them for a while with nothing else open, the
// coach points at the card's button.

export const REVIEW_COACH_DELAY_MS = 20_000;
const QUIET_CHECK_MS = 1_000;

export interface OnboardingReviewCheckpointProps {
  status: 'ready' | 'saving' | 'error';
  title: string;
  description: string;
  continueLabel: string;
  onContinue(): void;
  onRetry(): void;
  isContinuing: boolean;
  errorMessage?: string;
  reviewStep: CoachStep;
  isReviewPageOpen: boolean;
}

const dialogShown = () => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;

export function OnboardingReviewCheckpoint(props: OnboardingReviewCheckpointProps) {
  const {status, isContinuing, isReviewPageOpen, reviewStep} = props;
  const training = useTrainingSession();
  const setCoachStep = training?.setCoachStep;
  const waiting = status === 'ready' && !isContinuing && isReviewPageOpen && !!setCoachStep;
  useEffect(() => {
    if (!waiting) return;
    let quietSince = dialogShown() ? null : Date.now();
    const timer = setInterval(() => {
      if (dialogShown()) quietSince = null;
      else if (quietSince === null) quietSince = Date.now();
      else if (Date.now() - quietSince >= REVIEW_COACH_DELAY_MS) {
        clearInterval(timer);
        setCoachStep((current) => current ?? reviewStep);
      }
    }, QUIET_CHECK_MS);
    return () => clearInterval(timer);
  }, [waiting, setCoachStep, reviewStep]);

  return (
    <section
      aria-label={props.title}
      className="flex flex-wrap items-center gap-4 rounded-xl border border-primary/30 bg-primary/5 p-4"
      data-review-status={status}
    >
      {status === 'ready' ? <SuccessCheck compact /> : null}
      <div className="min-w-0 flex-1">
        <h3 className="font-semibold">{props.title}</h3>
        {status === 'saving' ? (
          <>
            <p className="text-sm font-medium">Saving your results...</p>
            <p className="text-sm text-muted-foreground">The results are ready to explore. Continue will unlock once this training report is safely saved.</p>
          </>
        ) : status === 'error' ? (
          <p role="alert" className="text-sm text-destructive">
            {props.errorMessage || 'Your results are visible, but could not be saved yet.'}
          </p>
        ) : (
          <p className="text-sm text-muted-foreground">{props.description}</p>
        )}
      </div>
      {status === 'error' ? (
        <Button type="button" variant="outline" onClick={props.onRetry}>
          <RotateCcwIcon aria-hidden />
          Retry save
        </Button>
      ) : (
        <Button type="button" onClick={props.onContinue} disabled={status !== 'ready' || isContinuing} data-onboarding-anchor={`${reviewStep}-action`}>
          {isContinuing || status === 'saving' ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
          {isContinuing ? 'Opening next step...' : props.continueLabel}
        </Button>
      )}
    </section>
  );
}
