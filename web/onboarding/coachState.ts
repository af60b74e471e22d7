import {trainingScheduleRows} from './trainingData.ts';
import type {CoachStep, TrainingOnboardingSession} from './trainingSession.tsx';

// Where a trainee is in the guided report, derived from the server's session:
// the coach card of each step, the place the editor reopens at, and the
// phase the analytics run records.

export interface CoachText {
  eyebrow: string;
  title: string;
  body: string;
  anchor: string;
}

export const COACH_STEPS: Readonly<Record<CoachStep, CoachText>> = {
  schedule: {
    eyebrow: '1 of 3',
    title: 'Build the circuit schedule',
    body: 'Open the real schedule importer. We have supplied a training board photo so you can see Board Reader work immediately.',
    anchor: 'schedule-upload',
  },
  'schedule-review': {
    eyebrow: 'Schedule ready',
    title: 'Continue to Observations',
    body: 'Your imported circuits are safe. Use the highlighted button to continue the guided report.',
    anchor: 'schedule-review-action',
  },
  observations: {
    eyebrow: '2 of 3',
    title: 'Turn notes into coded observations',
    body: 'Open Observation Builder. The training notes are ready, and the resulting observations will appear in this real EICR.',
    anchor: 'observation-builder',
  },
  'observations-review': {
    eyebrow: 'Observations ready',
    title: 'Continue to lock and print',
    body: 'Your coded observations are safe. Use the highlighted button to finish the guided report.',
    anchor: 'observations-review-action',
  },
  actions: {
    eyebrow: '3 of 3',
    title: 'Finish the training certificate',
    body: 'Use Lock & Print PDF to open your training certificate.',
    anchor: 'training-lock-print',
  },
  'lock-print': {
    eyebrow: 'Final step',
    title: 'Lock and print',
    body: 'This uses the real EICR PDF layout, but creates no live certificate.',
    anchor: 'training-lock-print',
  },
};

export interface TrainingCoachState {
  formStep: number | null;
  coachTarget: CoachStep;
  description: string;
}

type SessionLike = Pick<TrainingOnboardingSession, 'status' | 'currentStep' | 'sandboxData'>;

const observationCount = (session: SessionLike) => session.sandboxData?.observations?.length ?? 0;

/** Where the editor brings a returning trainee, or null when the session is not in the guided report. */
export function getTrainingCoachState(session: SessionLike | null | undefined): TrainingCoachState | null {
  if (!session || session.status !== 'active') return null;
  switch (session.currentStep) {
    case 'schedule':
      return trainingScheduleRows(session).length > 0
        ? {
            formStep: 5,
            coachTarget: 'schedule-review',
            description: 'Your circuit schedule is ready. Continue to Observations to move on with the guided report.',
          }
        : {formStep: 5, coachTarget: 'schedule', description: 'Finish importing the training board before leaving this part of the guided report.'};
    case 'observations':
      return observationCount(session) > 0
        ? {
            formStep: 2,
            coachTarget: 'observations-review',
            description: 'Your coded observations are ready. Continue to lock and print to finish the guided report.',
          }
        : {formStep: 2, coachTarget: 'observations', description: 'Finish using Observation Builder before leaving this part of the guided report.'};
    case 'finalise':
      return {formStep: null, coachTarget: 'lock-print', description: 'Use Lock & Print PDF to finish the guided report.'};
    default:
      return null;
  }
}

export type TrainingPhase =
  'welcome' | 'company_details' | 'referral' | 'board_import' | 'board_review' | 'observations' | 'observation_review' | 'finalise' | 'completed';

/** The analytics phase of a session. */
export function trainingPhase(session: Pick<TrainingOnboardingSession, 'currentStep' | 'sandboxData'>): TrainingPhase {
  switch (session.currentStep) {
    case 'welcome':
    case 'company_details':
    case 'referral':
      return session.currentStep;
    case 'schedule':
      return trainingScheduleRows(session).length > 0 ? 'board_review' : 'board_import';
    case 'observations':
      return (session.sandboxData?.observations?.length ?? 0) > 0 ? 'observation_review' : 'observations';
    case 'completed':
      return 'completed';
    default:
      return 'finalise';
  }
}
