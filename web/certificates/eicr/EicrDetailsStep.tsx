import {useMemo} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {Separator} from '../../ui/separator.tsx';
import {useReadOnly} from '../../ui/read-only.tsx';
import {canEditJobFields} from '../../domain/officeRules.ts';
import {ClientDetailsSection, type ClientRow} from '../sections/ClientDetailsSection.tsx';
import {ContractorDetailsSection} from '../sections/ContractorDetailsSection.tsx';
import {InstallationDetailsSection} from '../sections/InstallationDetailsSection.tsx';
import {useClientSelection} from '../sections/useClientSelection.tsx';
import type {SignerUser} from '../signing/SignAsPicker.tsx';
import {useApplicationFormActions} from './ApplicationFormProvider.tsx';
import {useCertificateContext} from '../kit/CertificateContext.tsx';
import {useStoreKeys} from '../kit/reportStore.ts';
import {onShiftArrowNavigate} from '../kit/shiftArrowNavigation.tsx';
import {Part2PurposeSection, Part3ConditionSection, Part4DeclarationSection} from './DetailsParts.tsx';

const NO_COMPANY = 'no-company';
// What the contractor, client and installation sections and the client choice read of the report:
// the step re-renders when one of these changes, not on every keystroke in Parts 2 to 4.
const HEAD_KEYS = ['id', 'clientId', 'siteAddress', 'lockReferenceNumber', 'assigneeId', 'scheduledDate', 'status', 'isArchived', 'part1_details'];
const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** Step 1 of the EICR: who, for whom and where, then Parts 2 to 4. */
export function EicrDetailsStep() {
  const {reportStore, updateReport, isLocked, isPristine, setActiveField} = useCertificateContext();
  const {signAllEmptyFields, signSingleBlock} = useApplicationFormActions();
  const report = useStoreKeys(reportStore, HEAD_KEYS);
  const {user} = useAuth();
  const readOnlyPage = useReadOnly();
  const readOnly = isLocked || readOnlyPage;
  const companyId = user?.companyId ?? NO_COMPANY;
  const officeOrLead = canEditJobFields(user?.role);
  const assigneeId = text(report?.assigneeId);

  const [clients = [], clientsStatus] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const [columns = []] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyId}), LIST_QUERY_OPTIONS);
  const [companyUsers = []] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), {...LIST_QUERY_OPTIONS, enabled: officeOrLead});
  const [assignee] = useSyncQuery(namedQueries.user_38364eb2({p0: assigneeId}), {...LIST_QUERY_OPTIONS, enabled: !officeOrLead && !!assigneeId});

  const clientRows = clients as unknown as ClientRow[];
  const clientsLoaded = clientsStatus.type === 'complete' || clientRows.length > 0;
  const {clientId, selectedClient, chooseClient, showClientGuidance, showInstallationGuidance} = useClientSelection({
    report,
    clients: clientRows,
    clientsLoaded,
    updateReport: (patch) => updateReport(patch),
    disabled: readOnly,
    refillOnlyWhenEditable: true,
  });
  const users = companyUsers as unknown as Array<{id: string; name?: string | null; role?: string | null}>;
  const currentUser = useMemo(() => (user ? {id: user.id, name: user.name, role: user.role ?? null} : null), [user]);
  // Roles that do not see the company's members can still sign as themselves.
  const signers = useMemo<SignerUser[]>(
    () => (officeOrLead ? users.map((u) => ({id: u.id, name: u.name ?? null, role: u.role ?? null})) : currentUser ? [currentUser] : []),
    [officeOrLead, users, currentUser],
  );

  const noId = !report?.id;

  return (
    <div className="grid gap-6" onKeyDown={onShiftArrowNavigate} data-slot="eicr-details-step">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
        <ContractorDetailsSection report={report} isLocked={isLocked} />
        <ClientDetailsSection
          report={report}
          clients={clientRows}
          updateReport={(patch) => updateReport(patch)}
          createReport={chooseClient}
          isPristine={isPristine}
          isLocked={isLocked}
          setActiveField={setActiveField}
          showGuidance={showClientGuidance}
        />
        <InstallationDetailsSection
          report={report}
          updateReport={(patch) => updateReport(patch)}
          isLocked={isLocked}
          isNewReport={noId}
          clientIsSelected={!!clientId}
          allUsers={users}
          assigneeUser={assignee ? {id: assignee.id, name: assignee.name} : null}
          kanbanColumns={columns as unknown as Array<{id: string; title: string}>}
          setActiveField={setActiveField}
          showGuidance={showInstallationGuidance}
          selectedClient={selectedClient}
        />
      </div>
      <Separator />
      <Part2PurposeSection />
      <Separator />
      <Part3ConditionSection />
      <Separator />
      <Part4DeclarationSection
        allUsers={signers}
        currentUser={currentUser}
        isLocked={readOnly}
        signAllEmptyFields={signAllEmptyFields}
        signSingleBlock={signSingleBlock}
      />
    </div>
  );
}
