import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import {cn} from '../../ui/cn.ts';
import {MinorWorksCircuitDetailsCard} from './cards/MinorWorksCircuitDetailsCard.tsx';
import {MinorWorksDeclarationCard} from './cards/MinorWorksDeclarationCard.tsx';
import {MinorWorksTestResultsCard} from './cards/MinorWorksTestResultsCard.tsx';
import {MinorWorksWorkDetailsCard} from './cards/MinorWorksWorkDetailsCard.tsx';
import {useMinorWorksCircuits} from './cards/useMinorWorksCircuits.tsx';
import {useStoreKeys, type ValueStore} from '../kit/reportStore.ts';
import {MinorWorksFormContext, useMinorWorksFormSelector, type MinorWorksReport} from './minorWorksFormContext.ts';

type Row = Record<string, unknown>;

export interface MinorWorksCardsProps {
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
  isAm4: boolean;
}

const WORK_KEYS = ['part2_details'];
const DECLARATION_KEYS = ['part3_declaration'];

/** Part 2: it follows its own part of the record, not the rest of the form. */
function WorkDetailsPart({contentLocked, isAm4}: MinorWorksCardsProps) {
  const {updateReport} = MinorWorksFormContext.useFormActions();
  const report = useStoreKeys(MinorWorksFormContext.useReportStore() as ValueStore<Row | null>, WORK_KEYS) as MinorWorksReport | null;
  return <MinorWorksWorkDetailsCard report={report} updateReport={updateReport} isContentLocked={contentLocked} isAm4={isAm4} />;
}

/** Parts 3 and 4: the circuits and their test results, from the circuits of Part 2. */
function CircuitParts({contentLocked, isAm4}: MinorWorksCardsProps) {
  const {user} = useAuth();
  const companyId = useMinorWorksFormSelector((form) => form.report?.companyId ?? null);
  const {equipment} = useTestingEquipment(user?.companyId ?? companyId);
  const {deleteDialog, sharedDbReference, sharedDbLocation, sharedTestInstruments, ...circuitProps} = useMinorWorksCircuits();
  const card = {...circuitProps, isContentLocked: contentLocked, isAm4};
  return (
    <>
      <MinorWorksCircuitDetailsCard {...card} sharedDbReference={sharedDbReference} sharedDbLocation={sharedDbLocation} />
      <MinorWorksTestResultsCard {...card} userEquipment={equipment as readonly InstrumentLike[]} sharedTestInstruments={sharedTestInstruments} />
      {deleteDialog}
    </>
  );
}

/** Part 5: the declaration, following its own part of the record. */
function DeclarationPart({contentLocked, isAm4}: MinorWorksCardsProps) {
  const {updateReport} = MinorWorksFormContext.useFormActions();
  const report = useStoreKeys(MinorWorksFormContext.useReportStore() as ValueStore<Row | null>, DECLARATION_KEYS) as MinorWorksReport | null;
  const allUsers = useMinorWorksFormSelector((form) => form.allUsers);
  const {user} = useAuth();
  return (
    <MinorWorksDeclarationCard
      report={report}
      updateReport={updateReport}
      isContentLocked={contentLocked}
      allUsers={allUsers}
      currentUser={user ? {id: user.id, name: user.name ?? null} : null}
      isAm4={isAm4}
    />
  );
}

/** Parts 2 to 5 of the certificate: the details of the work, circuits, test results and declaration. */
export function MinorWorksCards({contentLocked, isAm4}: MinorWorksCardsProps) {
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="minor-works-cards"
      data-revision={isAm4 ? 'AM4' : 'AM3'}
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    >
      <WorkDetailsPart contentLocked={contentLocked} isAm4={isAm4} />
      <CircuitParts contentLocked={contentLocked} isAm4={isAm4} />
      <DeclarationPart contentLocked={contentLocked} isAm4={isAm4} />
    </fieldset>
  );
}
