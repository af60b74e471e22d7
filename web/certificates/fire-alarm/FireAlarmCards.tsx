import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {cn} from '../../ui/cn.ts';
import {FireAlarmCertificationCard} from './cards/FireAlarmCertificationCard.tsx';
import {FireAlarmCommissioningCard} from './cards/FireAlarmCommissioningCard.tsx';
import {FireAlarmGradeCard, FireAlarmSystemCard, FireAlarmUserInstructionsCard} from './cards/FireAlarmSystemCards.tsx';
import {useFireAlarmForm} from './FireAlarmFormProvider.tsx';

export interface FireAlarmCardsProps {
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
}

/** Parts 2 to 6 of the certificate. */
export function FireAlarmCards({contentLocked}: FireAlarmCardsProps) {
  const {report, updateReport, allUsers} = useFireAlarmForm();
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId ?? report?.companyId ?? null);
  const card = {report, updateReport, isContentLocked: contentLocked};
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="fire-alarm-cards"
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    >
      <FireAlarmSystemCard {...card} />
      <FireAlarmGradeCard {...card} />
      <FireAlarmCommissioningCard {...card} equipment={equipment as readonly InstrumentLike[]} />
      <FireAlarmUserInstructionsCard {...card} />
      <FireAlarmCertificationCard {...card} allUsers={allUsers} currentUser={user ? {id: user.id, name: user.name ?? null} : null} />
    </fieldset>
  );
}
