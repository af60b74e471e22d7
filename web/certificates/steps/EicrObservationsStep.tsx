import {Step2_Observations} from '../observations/Step2_Observations.tsx';

/** Step 2 of the EICR editor: the observations list with its dialog. */
export default function EicrObservationsStep() {
  return <Step2_Observations />;
}
