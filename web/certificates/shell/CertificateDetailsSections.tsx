import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {ClientDetailsSection, type ClientRow} from '../sections/ClientDetailsSection.tsx';
import {ContractorDetailsSection} from '../sections/ContractorDetailsSection.tsx';
import {InstallationDetailsSection} from '../sections/InstallationDetailsSection.tsx';
import {useClientSelection} from '../sections/useClientSelection.tsx';

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const NO_USERS: never[] = [];
const noop = () => {};

type Row = Record<string, unknown>;

export interface CertificateDetailsSectionsProps {
  report: Row | null;
  updateReport(patch: Row): unknown;
  isPristine: boolean;
  /** The record's own lock: the contractor card then shows the issued block in place of the live profile. */
  isLocked: boolean;
  /** The lock or the read-only context. */
  disabled: boolean;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
  setActiveField?: (path: string | null) => void;
}

/**
 * Contractor, client and installation of any certificate: the first client
 * choice writes the client and its printed block (and so stores a new record),
 * a record naming a client without its details gets them once clients load.
 */
export function CertificateDetailsSections(props: CertificateDetailsSectionsProps) {
  const {report, updateReport, isPristine, isLocked, disabled, allUsers, allClients, kanbanColumns, setActiveField = noop} = props;
  const {user} = useAuth();
  const isAdmin = user?.role === 'admin';
  const assigneeId = text(report?.assigneeId);
  // Only an admin sees the company's members; anyone else is shown just the assignee's name.
  const [assignee] = useSyncQuery(namedQueries.user_38364eb2({p0: assigneeId}), {...LIST_QUERY_OPTIONS, enabled: !isAdmin && !!assigneeId});
  const clients = allClients as unknown as ClientRow[];
  const {clientId, selectedClient, chooseClient, showClientGuidance, showInstallationGuidance} = useClientSelection({
    report,
    clients,
    clientsLoaded: clients.length > 0,
    updateReport,
    disabled,
  });
  const users = (isAdmin ? allUsers : NO_USERS) as Array<{id: string; name?: string | null; role?: string | null}>;
  const assigneeUser = isAdmin
    ? ((users.find((u) => u.id === assigneeId) as {id: string; name?: string | null} | undefined) ?? null)
    : assignee
      ? {id: assignee.id, name: assignee.name}
      : null;

  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3" data-slot="certificate-details-sections">
      <ContractorDetailsSection report={report} isLocked={isLocked} />
      <ClientDetailsSection
        report={report}
        clients={clients}
        updateReport={updateReport}
        createReport={chooseClient}
        isPristine={isPristine}
        isLocked={disabled}
        setActiveField={setActiveField}
        showGuidance={showClientGuidance}
      />
      <InstallationDetailsSection
        report={report}
        updateReport={updateReport}
        isLocked={disabled}
        isNewReport={!report?.id}
        clientIsSelected={!!clientId}
        allUsers={users}
        assigneeUser={assigneeUser}
        kanbanColumns={kanbanColumns as unknown as Array<{id: string; title: string}>}
        setActiveField={setActiveField}
        showGuidance={showInstallationGuidance}
        selectedClient={selectedClient}
      />
    </div>
  );
}
