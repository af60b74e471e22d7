import {TrainingEicr} from '../../certificates/eicr/training/TrainingEicr.tsx';
import {OnboardingPage} from '../../onboarding/OnboardingPage.tsx';

/** The onboarding screen with the EICR editor it trains on. */
export function OnboardingRoute() {
  return <OnboardingPage TrainingEditor={TrainingEicr} />;
}
