import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../../sync/useSyncQuery.ts';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {namedQueries} from '../../../data/queries.ts';
import {Separator} from '../../../ui/separator.tsx';
import {useFieldDisabled} from '../../../ui/read-only.tsx';
import {onShiftArrowNavigate} from '../../kit/shiftArrowNavigation.tsx';
import {ClientDetailsSection, type ClientRow} from '../../sections/ClientDetailsSection.tsx';
import {ContractorDetailsSection} from '../../sections/ContractorDetailsSection.tsx';
import {InstallationDetailsSection} from '../../sections/InstallationDetailsSection.tsx';
import {useClientSelection} from '../../sections/useClientSelection.tsx';
import {COCConstructionCertificationCard} from '../declarations/COCConstructionCertificationCard.tsx';
import {EICDeclaration4ACard} from '../declarations/EICDeclaration4ACard.tsx';
import {useEICFormActions, useEICFormSelector, useEICReportStore} from '../EICFormProvider.tsx';
import {useStoreKeys, type ValueStore} from '../../kit/reportStore.ts';
import type {EICCertificateType} from '../eicRecord.ts';
import {EICExistingCommentsCard} from './EICExistingCommentsCard.tsx';
import {EICWorkDetailsCard} from './EICWorkDetailsCard.tsx';

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const NO_USERS: never[] = [];
// What the contractor, client and installation sections and the client choice read of the report:
// the step re-renders when one of these changes, not on every keystroke in the cards below.
const HEAD_KEYS = ['id', 'clientId', 'siteAddress', 'lockReferenceNumber', 'assigneeId', 'scheduledDate', 'status', 'isArchived', 'part1_details'];

/**
 * Step 1 of the EIC and COC: contractor, client and installation, then the
 * work (Part 2) and, for an EIC, the existing installation and the one-person
 * declaration, for a COC the construction certification.
 */
export function EICDetailsStep({certificateType = 'EIC'}: {certificateType?: EICCertificateType}) {
  const {updateReport, setActiveField} = useEICFormActions();
  const report = useStoreKeys(useEICReportStore() as ValueStore<Record<string, unknown> | null>, HEAD_KEYS);
  const isLocked = useEICFormSelector((form) => form.isLocked);
  const isPristine = useEICFormSelector((form) => form.isPristine);
  const allUsers = useEICFormSelector((form) => form.allUsers);
  const allClients = useEICFormSelector((form) => form.allClients);
  const kanbanColumns = useEICFormSelector((form) => form.kanbanColumns);
  const {user} = useAuth();
  const disabled = useFieldDisabled(isLocked);
  const isAdmin = user?.role === 'admin';
  const assigneeId = text(report?.assigneeId);
  // Only an admin sees the company's members; anyone else is shown just the assignee's name.
  const [assignee] = useSyncQuery(namedQueries.user_38364eb2({p0: assigneeId}), {...LIST_QUERY_OPTIONS, enabled: !isAdmin && !!assigneeId});

  const clients = allClients as unknown as ClientRow[];
  const record = report;
  const write = (patch: Record<string, unknown>) => updateReport(patch as Parameters<typeof updateReport>[0]);
  const {clientId, selectedClient, chooseClient, showClientGuidance, showInstallationGuidance} = useClientSelection({
    report: record,
    clients,
    clientsLoaded: clients.length > 0,
    updateReport: write,
    disabled,
  });
  const users = (isAdmin ? allUsers : NO_USERS) as Array<{id: string; name?: string | null; role?: string | null}>;

  return (
    <div className="grid gap-6" onKeyDown={onShiftArrowNavigate} data-slot="eic-details-step">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        {/* The contractor card reads the locked snapshot instead of the live profile when told it is locked,
            so it gets the report's own lock: a read-only viewer of an open report still sees the profile. */}
        <ContractorDetailsSection report={record} isLocked={isLocked} />
        <ClientDetailsSection
          report={record}
          clients={clients}
          updateReport={write}
          createReport={chooseClient}
          isPristine={isPristine}
          isLocked={disabled}
          setActiveField={setActiveField}
          showGuidance={showClientGuidance}
        />
        <InstallationDetailsSection
          report={record}
          updateReport={write}
          isLocked={disabled}
          isNewReport={!report?.id}
          clientIsSelected={!!clientId}
          allUsers={users}
          assigneeUser={assignee ? {id: assignee.id, name: assignee.name} : null}
          kanbanColumns={kanbanColumns as unknown as Array<{id: string; title: string}>}
          setActiveField={setActiveField}
          showGuidance={showInstallationGuidance}
          selectedClient={selectedClient}
        />
      </div>
      <Separator />
      <EICWorkDetailsCard certificateType={certificateType} />
      <Separator />
      {certificateType === 'COC' ? (
        <COCConstructionCertificationCard />
      ) : (
        <>
          <EICExistingCommentsCard />
          <Separator />
          <EICDeclaration4ACard />
        </>
      )}
    </div>
  );
}
