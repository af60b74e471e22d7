import {Check} from 'lucide-react';
import {createContext, useContext, useLayoutEffect, useRef, type CSSProperties, type ReactNode} from 'react';
import type {BuilderStreamObservation} from '../ai/builderDraft.ts';

// The onboarding screen runs the ordinary EICR editor on a training report.
// It hands the editor and its steps this session, which stands in for the
// server and AI calls; outside onboarding there is none and everything is live.

export type OnboardingStep = 'welcome' | 'company_details' | 'referral' | 'schedule' | 'observations' | 'finalise' | 'complete' | 'completed';

export type CoachStep = 'schedule' | 'schedule-review' | 'observations' | 'observations-review' | 'actions' | 'lock-print';

export interface TrainingSandboxData {
  trainingReport?: Record<string, unknown>;
  schedule: Record<string, unknown>[];
  observations: BuilderStreamObservation[];
  siteAddress: string;
  clientName: string;
}

export interface TrainingOnboardingSession {
  id: string;
  status: string;
  currentStep: OnboardingStep;
  observationAttempts: number;
  sandboxData: TrainingSandboxData;
  referral?: unknown;
}

export interface TrainingSession {
  isTraining: true;
  session: TrainingOnboardingSession;
  coachStep: CoachStep | null;
  setCoachStep: (value: CoachStep | null | ((current: CoachStep | null) => CoachStep | null)) => void;
  saveReport: (report: Record<string, unknown>, nextStep?: OnboardingStep) => Promise<boolean>;
  runOcr: () => Promise<{rows: Record<string, unknown>[]; elapsedSeconds: number}>;
  runObservations: (text: string, signal?: AbortSignal) => Promise<BuilderStreamObservation[]>;
  generateTrainingPdf: (payload: unknown) => Promise<Blob>;
  finishTraining: () => Promise<void>;
  exitTraining: (destination?: string) => Promise<boolean>;
}

const TrainingSessionContext = createContext<TrainingSession | null>(null);

export function TrainingSessionProvider({value, children}: {value: TrainingSession | null; children: ReactNode}) {
  return <TrainingSessionContext.Provider value={value}>{children}</TrainingSessionContext.Provider>;
}

/** The training session, or null outside the onboarding screen. Never throws. */
export function useTrainingSession(): TrainingSession | null {
  return useContext(TrainingSessionContext);
}

/**
 * Whether a consumer runs its training path: the form must be in training
 * mode and a session must be present. Either alone means live use.
 */
export function isTrainingActive(experienceMode: string | null | undefined, session: TrainingSession | null): session is TrainingSession {
  return experienceMode === 'training' && session !== null;
}

/** The onboarding screens' success tick; it plays each time it mounts. */
export function SuccessCheck({compact = false}: {compact?: boolean}) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    element.dataset.state = 'out';
    // Reading layout commits the "out" state, so the change to "in" animates.
    void element.offsetWidth;
    element.dataset.state = 'in';
  }, []);
  return (
    <span
      ref={ref}
      aria-hidden="true"
      className={`t-success-check items-center justify-center rounded-xl bg-primary text-primary-foreground ${compact ? 'p-1.5' : 'p-3'}`}
      style={{'--success-check-path-length': 64} as CSSProperties}
    >
      <Check size={compact ? 20 : 32} strokeWidth={2.5} />
    </span>
  );
}
