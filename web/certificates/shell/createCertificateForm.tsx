import {createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode} from 'react';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {useSyncQuery, DETAIL_QUERY_OPTIONS, LIST_QUERY_OPTIONS} from '../../sync/useSyncQuery.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import type {PlainObject} from '../../base/merge.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {isTechnicalContentReadOnly} from '../../domain/officeRules.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {adoptServerCopy} from '../core/certificateModule.ts';
import {REPORT_NOT_READY_TO_LOCK} from '../persistence/lockMessages.ts';
import {useFormUpdate} from '../persistence/useFormUpdate.tsx';
import {useReportPersistence} from '../persistence/useReportPersistence.tsx';
import type {SaveMetadata, SyncStatus} from '../persistence/reportPersistence.ts';
import type {FormStore} from './formStore.tsx';

// The core every certificate form provider shares: the company's people,
// clients and planner columns, the journaled persistence, the one change
// path, the lock fields of the certificate's own row and the adoption of a
// newer server copy. A kind adds only its factory, its row query and its path.

type Row = Record<string, unknown>;
type Changes<T> = ReportPatchMap | ((report: T) => ReportPatchMap);
type SignedInUser = {id: string; companyId?: string | null};
type Query = Parameters<typeof useSyncQuery>[0];

export interface CertificateFormCoreOptions<T extends PlainObject> {
  reportId: string | null;
  initialReport: T | null;
  create(user: SignedInUser): T;
  /** The route of a stored record is this prefix and its id ("/minor-works/"). */
  redirectPath(id: string): string;
  /** The certificate's own row, whose lock fields reach an open form from a lock done elsewhere. */
  rowQuery(id: string): unknown;
}

export function useCertificateFormCore<T extends PlainObject>({reportId, initialReport, create, redirectPath, rowQuery}: CertificateFormCoreOptions<T>) {
  const {user} = useAuth();
  const role = user?.role ?? null;
  const syncSafe = useIsSyncSafe();
  const companyKey = user?.companyId || 'no-company';

  const [users] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyKey}), LIST_QUERY_OPTIONS);
  const [columns] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyKey}), LIST_QUERY_OPTIONS);
  const [clients] = useSyncQuery(namedQueries.client_25fbf3be({}), LIST_QUERY_OPTIONS);

  const [newRecord] = useState(() => (!reportId && user ? create({id: user.id, companyId: user.companyId}) : null));
  const persistence = useReportPersistence<T>({
    id: reportId,
    initialData: newRecord ?? initialReport,
    redirectPath,
    readOnly: isTechnicalContentReadOnly(role, reportId),
  });
  const {formState: report, dirtyPathsRef, persistenceStatus, reconcileServerState} = persistence;
  const reportRef = useRef(report);
  reportRef.current = report;

  const updateReport = useFormUpdate<T>({reportRef, role, persistence});

  const prepareForLock = useCallback(async () => {
    if (!reportRef.current?.id) throw new Error(REPORT_NOT_READY_TO_LOCK);
    await persistence.prepareForLock();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [persistence.prepareForLock]);

  // Lock and unlock done elsewhere reach the open form through the certificate's own row.
  const [row] = useSyncQuery((reportId ? rowQuery(reportId) : null) as Query, DETAIL_QUERY_OPTIONS);
  const lockRow = row as Row | undefined;
  const rowLock = lockRow ? `${lockRow.lockReferenceNumber ?? ''}\u0000${lockRow.completedAt ?? ''}` : null;
  useEffect(() => {
    if (lockRow) persistence.reconcileAuthoritativeFields({lockReferenceNumber: lockRow.lockReferenceNumber ?? null, completedAt: lockRow.completedAt ?? null});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rowLock]);

  // A newer server copy replaces the form only while nothing local is unsaved; locally edited parts are kept.
  // One that arrived meanwhile is taken once the local save is through, not left until the next one comes.
  const {isDirty, isFlushing, isLocked: persistenceLocked, hasPendingWrites} = persistenceStatus;
  useEffect(() => {
    if (!initialReport) return;
    const next = adoptServerCopy(reportRef.current, initialReport, dirtyPathsRef.current, syncSafe, persistenceStatus);
    if (next) reconcileServerState(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialReport, syncSafe, isDirty, isFlushing, persistenceLocked, hasPendingWrites]);

  return {
    user,
    role,
    persistence,
    report,
    reportRef,
    updateReport,
    prepareForLock,
    readOnly: isTechnicalContentReadOnly(role, (report?.id as string | undefined) || null),
    allUsers: (users as readonly Row[] | undefined) ?? EMPTY,
    allClients: (clients as readonly Row[] | undefined) ?? EMPTY,
    kanbanColumns: (columns as readonly Row[] | undefined) ?? EMPTY,
  };
}

const EMPTY: readonly Row[] = [];
const NO_CONTEXT = createContext<unknown>(null);

/** What every simple certificate form gives its page and cards. */
export interface CertificateFormValue<T> {
  report: T | null;
  updateReport(changes: Changes<T>, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  applyAuthoritativeReportFieldChanges(fields: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  isPristine: boolean;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
}

export interface CertificateFormKind<T extends PlainObject> {
  /** The hook's error outside its provider, naming both ("useMinorWorksForm must be used within a MinorWorksFormProvider"). */
  missingMessage: string;
  create(user: SignedInUser): T;
  pathPrefix: string;
  rowQuery(id: string): unknown;
}

export interface CertificateFormProviderProps<T> {
  children?: ReactNode;
  reportId: string | null;
  initialReport?: T | null;
}

/**
 * A kind's provider, hook and bare context provider (for card tests). A kind
 * that already owns a context, or a form store (whose readers subscribe to
 * the parts they show), passes it in, so that its hook and the shell's
 * provider meet in one place.
 */
export function createCertificateForm<T extends PlainObject, V extends CertificateFormValue<T> = CertificateFormValue<T>>(
  kind: CertificateFormKind<T>,
  context: React.Context<V | null> | FormStore<V> = createContext<V | null>(null),
) {
  const formStore = 'useFormHandle' in context ? context : null;
  const plain = formStore ? null : (context as React.Context<V | null>);
  function useForm(): V {
    const value = useContext((plain ?? NO_CONTEXT) as React.Context<V | null>);
    if (!value) throw new Error(kind.missingMessage);
    return value;
  }
  const ContextProvider = (formStore?.Provider ?? plain!.Provider) as (props: {value: V; children?: ReactNode}) => ReactNode;
  const redirectPath = (id: string) => `${kind.pathPrefix}${id}`;

  function Provider({children, reportId, initialReport = null}: CertificateFormProviderProps<T>) {
    const core = useCertificateFormCore<T>({reportId, initialReport, create: kind.create, redirectPath, rowQuery: kind.rowQuery});
    const {report, persistence} = core;
    const value = {
      report,
      updateReport: core.updateReport,
      applyAuthoritativeReportFieldChanges: persistence.applyAuthoritativeFields,
      isPristine: !reportId && !!report && !report.clientId,
      prepareForLock: core.prepareForLock,
      syncStatus: persistence.syncStatus,
      allUsers: core.allUsers,
      allClients: core.allClients,
      kanbanColumns: core.kanbanColumns,
    } as V;
    return (
      <ContextProvider value={value}>
        <ReadOnlyProvider readOnly={core.readOnly}>{children}</ReadOnlyProvider>
      </ContextProvider>
    );
  }
  return {Provider, useForm: formStore ? formStore.useForm : useForm, ContextProvider};
}
