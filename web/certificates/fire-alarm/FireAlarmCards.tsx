import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {cn} from '../../ui/cn.ts';
import {FireAlarmCertificationCard} from './cards/FireAlarmCertificationCard.tsx';
import {FireAlarmCommissioningCard} from './cards/FireAlarmCommissioningCard.tsx';
import {FireAlarmGradeCard, FireAlarmSystemCard, FireAlarmUserInstructionsCard} from './cards/FireAlarmSystemCards.tsx';
import {RecordPart} from '../shell/formStore.tsx';
import {FireAlarmFormStore} from './FireAlarmFormProvider.tsx';

// The part of the record each card reads.
const SYSTEM = ['part2_system_details'];
const GRADE = ['part3_grade_category'];
const COMMISSIONING = ['part4_commissioning'];
const INSTRUCTIONS = ['part5_user_instructions'];
const CERTIFICATION = ['part6_certification'];

export interface FireAlarmCardsProps {
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
}

/** Parts 2 to 6 of the certificate. */
export function FireAlarmCards({contentLocked}: FireAlarmCardsProps) {
  const {updateReport} = FireAlarmFormStore.useFormActions();
  const reportStore = FireAlarmFormStore.useReportStore();
  const allUsers = FireAlarmFormStore.useFormSelector((form) => form.allUsers);
  const companyId = FireAlarmFormStore.useFormSelector((form) => form.report?.companyId ?? null);
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId ?? companyId);
  const card = {updateReport, isContentLocked: contentLocked};
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="fire-alarm-cards"
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    >
      <RecordPart store={reportStore} keys={SYSTEM}>
        {(part) => <FireAlarmSystemCard {...card} report={part} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={GRADE}>
        {(part) => <FireAlarmGradeCard {...card} report={part} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={COMMISSIONING}>
        {(part) => <FireAlarmCommissioningCard {...card} report={part} equipment={equipment as readonly InstrumentLike[]} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={INSTRUCTIONS}>
        {(part) => <FireAlarmUserInstructionsCard {...card} report={part} />}
      </RecordPart>
      <RecordPart store={reportStore} keys={CERTIFICATION}>
        {(part) => (
          <FireAlarmCertificationCard {...card} report={part} allUsers={allUsers} currentUser={user ? {id: user.id, name: user.name ?? null} : null} />
        )}
      </RecordPart>
    </fieldset>
  );
}
