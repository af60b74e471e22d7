import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {cn} from '../../ui/cn.ts';
import {MinorWorksCircuitDetailsCard} from './cards/MinorWorksCircuitDetailsCard.tsx';
import {MinorWorksDeclarationCard} from './cards/MinorWorksDeclarationCard.tsx';
import {MinorWorksTestResultsCard} from './cards/MinorWorksTestResultsCard.tsx';
import {MinorWorksWorkDetailsCard} from './cards/MinorWorksWorkDetailsCard.tsx';
import {useMinorWorksCircuits} from './cards/useMinorWorksCircuits.tsx';
import {useMinorWorksForm} from './minorWorksFormContext.ts';

export interface MinorWorksCardsProps {
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
  isAm4: boolean;
}

/** Parts 2 to 5 of the certificate: the details of the work, circuits, test results and declaration. */
export function MinorWorksCards({contentLocked, isAm4}: MinorWorksCardsProps) {
  const {report, updateReport, allUsers} = useMinorWorksForm();
  const {user} = useAuth();
  const {equipment} = useTestingEquipment(user?.companyId ?? report?.companyId ?? null);
  const {deleteDialog, sharedDbReference, sharedDbLocation, sharedTestInstruments, ...circuitProps} = useMinorWorksCircuits();
  const card = {...circuitProps, isContentLocked: contentLocked, isAm4};
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="minor-works-cards"
      data-revision={isAm4 ? 'AM4' : 'AM3'}
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    >
      <MinorWorksWorkDetailsCard report={report} updateReport={updateReport} isContentLocked={contentLocked} isAm4={isAm4} />
      <MinorWorksCircuitDetailsCard {...card} sharedDbReference={sharedDbReference} sharedDbLocation={sharedDbLocation} />
      <MinorWorksTestResultsCard {...card} userEquipment={equipment as readonly InstrumentLike[]} sharedTestInstruments={sharedTestInstruments} />
      <MinorWorksDeclarationCard
        report={report}
        updateReport={updateReport}
        isContentLocked={contentLocked}
        allUsers={allUsers}
        currentUser={user ? {id: user.id, name: user.name ?? null} : null}
        isAm4={isAm4}
      />
      {deleteDialog}
    </fieldset>
  );
}
