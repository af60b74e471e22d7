import {useEICFormSelector} from '../eic/EICFormProvider.tsx';
import {Step2_EIC_Declarations} from '../eic/declarations/Step2_EIC_Declarations.tsx';

/** Step 2 of the EIC and COC page: the separate parties' declarations. */
export default function EicDeclarationsStep() {
  const certificateType = useEICFormSelector((form) => form.certificateType);
  return <Step2_EIC_Declarations certificateType={certificateType} />;
}
