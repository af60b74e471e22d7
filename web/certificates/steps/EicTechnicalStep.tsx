import {Step3_EIC_Technical} from '../eic/technical/Step3_EIC_Technical.tsx';

/** Step 3 of the EIC and COC page: supply, particulars and the items inspected. */
export default function EicTechnicalStep() {
  return <Step3_EIC_Technical />;
}
