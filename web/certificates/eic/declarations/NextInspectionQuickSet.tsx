import {YearsFromDateQuickSet} from '../../kit/YearsFromDateQuickSet.tsx';
import {useEicCardDisabled} from '../details/cardParts.tsx';
import {NEXT_INSPECTION_INTERVALS, nextInspectionFrom} from './declarationRules.ts';

export interface NextInspectionQuickSetProps {
  workCompletionDate: unknown;
  onSelectDate: (date: string) => void;
}

/** Sets the next inspection a chosen number of years after the works were completed. */
export function NextInspectionQuickSet({workCompletionDate, onSelectDate}: NextInspectionQuickSetProps) {
  const disabled = useEicCardDisabled();
  return (
    <YearsFromDateQuickSet
      fromDate={workCompletionDate}
      addYears={nextInspectionFrom}
      intervals={NEXT_INSPECTION_INTERVALS}
      onSelectDate={onSelectDate}
      disabled={disabled}
      heading="Add years from completion"
      readyTitle="Quick set next inspection"
      missingDateTitle="Set work completion date first"
    />
  );
}
