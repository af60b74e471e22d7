import {Separator} from '../../../ui/separator.tsx';
import {EICInspectionScheduleCard} from './EICInspectionScheduleCard.tsx';
import {EICParticularsCard} from './EICParticularsCard.tsx';
import {EICSupplyCard} from './EICSupplyCard.tsx';

/** Step 3 of the EIC and COC: Parts 5, 6 and 7. Opening it fills the supply defaults and the inspection items once. */
export function Step3_EIC_Technical() {
  return (
    <div className="grid gap-6">
      <EICSupplyCard />
      <Separator />
      <EICParticularsCard />
      <Separator />
      <EICInspectionScheduleCard />
    </div>
  );
}
