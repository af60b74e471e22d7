import {useState} from 'react';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import type {EicrReportDocument} from '../../../data/eicrRecord.ts';
import {TrainingSessionProvider} from '../../../onboarding/trainingSession.tsx';
import type {TrainingEditorProps} from '../../../onboarding/OnboardingPage.tsx';
import {OnboardingCoach} from '../../../onboarding/OnboardingCoach.tsx';
import {ApplicationFormProvider, type FormHydration} from '../ApplicationFormProvider.tsx';
import {EicrEditor} from '../editor/EicrEditor.tsx';
import {buildTrainingReport} from './trainingReport.ts';

// The training EICR: the ordinary editor over the sandbox's report, every
// save going to the onboarding session instead of the write journal.

const READY: FormHydration = {shellReady: true, observationsReady: true, boardsReady: true, isOffline: false};

export function TrainingEicr({value, initialStep}: TrainingEditorProps) {
  const {user} = useAuth();
  // Built once: later session answers must not reset the form under the trainee.
  const [report] = useState<EicrReportDocument>(
    () =>
      (value.session.sandboxData.trainingReport as EicrReportDocument | undefined) ??
      buildTrainingReport(value.session, {id: user?.id ?? 'training-user', companyId: user?.companyId ?? null}),
  );
  return (
    <TrainingSessionProvider value={value}>
      <ApplicationFormProvider
        reportId={report.id}
        initialReport={report}
        initialStep={initialStep}
        hydration={READY}
        experienceMode="training"
        saveOverride={(next) => value.saveReport(next as unknown as Record<string, unknown>)}
      >
        <EicrEditor />
      </ApplicationFormProvider>
      <OnboardingCoach step={value.coachStep} />
    </TrainingSessionProvider>
  );
}
