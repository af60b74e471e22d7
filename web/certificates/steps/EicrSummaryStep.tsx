import {Step3_Summary} from '../eicr/summary/SummaryStep.tsx';

/** Step 3 of the EICR editor: Parts 6 to 8. */
export default function EicrSummaryStep() {
  return <Step3_Summary />;
}
