import {createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode} from 'react';
import {useSyncQuery, DETAIL_QUERY_OPTIONS} from '../../sync/useSyncQuery.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import type {PlainObject} from '../../base/merge.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {StorageHeldInput} from '../../sync/recovery/StorageReadOnlyGuard.tsx';
import {toast} from '../../ui/toast.tsx';
import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {getEarthingFamily} from '../../schedules/earthingSystem.ts';
import {useBoardOperations, type BoardOperations, type BoardOperationsInput} from '../../schedules/useBoardOperations.tsx';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {useCertificateFormCore} from '../shell/createCertificateForm.tsx';
import {CertificateContext, type CertificateContextValue, type CertificateRecord} from '../kit/CertificateContext.tsx';
import {useStoreSelector, useValueStore, type ValueStore} from '../kit/reportStore.ts';
import {type SaveMetadata, type SyncStatus} from '../persistence/reportPersistence.ts';
import {
  createEICReport,
  eicRecordPath,
  signAllBlocksChanges,
  selfSignerId,
  signSingleBlockChanges,
  type BulkSigning,
  type EICCertificateType,
  type EICReport,
  type EICSigner,
  type SigningProfile,
} from './eicRecord.ts';
import {ukDate} from '../../base/ukDate.ts';

export const EIC_FORM_MISSING = 'useEICForm must be used within an EICFormProvider';

type Changes = ReportPatchMap | ((report: EICReport) => ReportPatchMap);
type Row = Record<string, unknown>;

export interface EICFormContextValue extends BoardOperations {
  report: EICReport | null;
  reportId: string | null;
  certificateType: EICCertificateType;
  updateReport(changes: Changes, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  applyAuthoritativeReportFieldChanges(patch: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  setMutationLock(): void;
  isPristine: boolean;
  isLocked: boolean;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  boardsReady: boolean;
  boardsRetry?: () => void;
  earthingSystem: ReturnType<typeof getEarthingFamily>;
  allUsers: readonly Row[];
  allClients: readonly Row[];
  kanbanColumns: readonly Row[];
  companyProfile: Row | null;
  setActiveField(path: string | null): void;
  signSingleBlock(basePath: string, signer: EICSigner, date: string): void;
  signAllEmptyFields(signer: EICSigner, date: string): void;
}

// The form's commands: each one always runs the latest version, under one identity for the form's life.
const ACTION_KEYS = [
  'updateReport',
  'applyAuthoritativeReportFieldChanges',
  'setMutationLock',
  'prepareForLock',
  'setActiveBoardId',
  'addNewBoard',
  'duplicateBoard',
  'deleteBoard',
  'duplicateCircuitRow',
  'setActiveField',
  'signSingleBlock',
  'signAllEmptyFields',
] as const satisfies readonly (keyof EICFormContextValue)[];

export type EICFormActions = Pick<EICFormContextValue, (typeof ACTION_KEYS)[number]>;

interface EICFormHandle {
  store: ValueStore<EICFormContextValue>;
  actions: EICFormActions;
}

function stableActions(store: ValueStore<EICFormContextValue>): EICFormActions {
  const entries = ACTION_KEYS.map((key) => [key, (...args: unknown[]) => (store.get()[key] as (...a: unknown[]) => unknown)(...args)]);
  return Object.fromEntries(entries) as unknown as EICFormActions;
}

// The context value is the same object for the form's life; what changes is read from its store.
const EICFormContext = createContext<EICFormHandle | null>(null);

function useEICFormHandle(): EICFormHandle {
  const handle = useContext(EICFormContext);
  if (!handle) throw new Error(EIC_FORM_MISSING);
  return handle;
}

/** The whole form: the caller re-renders whenever the form does, on every edit. */
export function useEICForm(): EICFormContextValue {
  const {store} = useEICFormHandle();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** One part of the form (a flag, a value of the report); the caller re-renders only when it changes. */
export function useEICFormSelector<S>(select: (form: EICFormContextValue) => S): S {
  return useStoreSelector(useEICFormHandle().store, select);
}

/** The form's commands, which never change identity: reading them re-renders nothing. */
export function useEICFormActions(): EICFormActions {
  return useEICFormHandle().actions;
}

/** The report being edited, as a store of its own, for the field kit and for reading the current record in a handler. */
export function useEICReportStore(): ValueStore<EICReport | null> {
  const {store} = useEICFormHandle();
  return useMemo(() => ({get: () => store.get().report, subscribe: store.subscribe}), [store]);
}

/** Puts a form value behind the store every reader of the form subscribes to. */
function EICFormStoreProvider({value, children}: {value: EICFormContextValue; children?: ReactNode}) {
  const store = useValueStore(value);
  const [handle] = useState<EICFormHandle>(() => ({store, actions: stableActions(store)}));
  return <EICFormContext.Provider value={handle}>{children}</EICFormContext.Provider>;
}

/** For component tests of the steps: a form context without the persistence behind it. */
export const EICFormContextProvider = EICFormStoreProvider;

export interface EICFormProviderProps {
  children?: ReactNode;
  reportId: string | null;
  initialReport?: EICReport | null;
  certificateType?: EICCertificateType;
  boardsReady?: boolean;
  boardsRetry?: () => void;
}

const eicRow = (id: string) => namedQueries.eic_reports_dc64127a({p0: id});

type PendingReplacement = BulkSigning['replace'] & {signer: string; date: string};

/** Asks before bulk signing replaces blocks that someone has already signed. */
function ReplaceSignaturesDialog({pending, onCancel, onConfirm}: {pending: PendingReplacement | null; onCancel: () => void; onConfirm: () => void}) {
  return (
    <AlertDialog
      open={pending !== null}
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
    >
      {pending ? (
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Replace existing signatures?</AlertDialogTitle>
            <AlertDialogDescription>
              {`The empty fields have been signed. These blocks are already signed: replace their names, signatures and dates with ${pending.signer} dated ${ukDate(pending.date)}?`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <ul className="list-disc pl-5 text-sm">
            {pending.titles.map((title) => (
              <li key={title}>{title}</li>
            ))}
          </ul>
          <AlertDialogFooter>
            <Button variant="outline" autoFocus onClick={onCancel}>
              Keep existing
            </Button>
            <Button onClick={onConfirm}>Replace signatures</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      ) : null}
    </AlertDialog>
  );
}
const noop = () => {};

/** One EIC or COC being edited: every accepted change is saved locally at once and reaches the server through the journal. */
export function EICFormProvider(props: EICFormProviderProps) {
  const {children, reportId, initialReport = null, certificateType = 'EIC', boardsReady = true, boardsRetry} = props;
  const companyKey = useAuth().user?.companyId || 'no-company';
  const [profile] = useSyncQuery(namedQueries.company_profile_0998c54a({p0: companyKey}), DETAIL_QUERY_OPTIONS);
  const create = useCallback((user: {id: string; companyId?: string | null}) => createEICReport(user, certificateType), [certificateType]);
  const redirectPath = useCallback((id: string) => eicRecordPath(certificateType, id), [certificateType]);
  const core = useCertificateFormCore<EICReport>({reportId, initialReport, create, redirectPath, rowQuery: eicRow});
  const {user, persistence, report, reportRef, updateReport, prepareForLock} = core;

  const {activeBoardId, setActiveBoardId, addNewBoard, deleteBoard, duplicateBoard, duplicateCircuitRow} = useBoardOperations({
    reportRef: reportRef as BoardOperationsInput['reportRef'],
    updateReport,
    setMutationLock: persistence.setMutationLock,
    ownerKey: 'eicReportId',
  });

  const profileRow = (profile ?? null) as Row | null;
  const profileRef = useRef(profileRow);
  profileRef.current = profileRow;
  const actingUserId = user?.id ?? null;
  const signSingleBlock = useCallback(
    (basePath: string, signer: EICSigner, date: string) => {
      if (!reportRef.current) return;
      const changes = signSingleBlockChanges(
        certificateType,
        basePath,
        signer,
        date,
        profileRef.current as SigningProfile | null,
        selfSignerId(signer, actingUserId),
      );
      void updateReport(changes as ReportPatchMap).then((r) => {
        if (r.locallySaved) toast.success('Signature field updated');
      });
    },
    [certificateType, updateReport, actingUserId, reportRef],
  );
  // Blocks already signed are replaced only once the user agrees.
  const [replacing, setReplacing] = useState<PendingReplacement | null>(null);
  const signAllEmptyFields = useCallback(
    (signer: EICSigner, date: string) => {
      const current = reportRef.current;
      if (!current || current.lockReferenceNumber) return;
      const bulk = signAllBlocksChanges(
        certificateType,
        signer,
        date,
        profileRef.current as SigningProfile | null,
        current,
        selfSignerId(signer, actingUserId),
      );
      if (bulk.count > 0) {
        void updateReport(bulk.changes as ReportPatchMap).then((r) => {
          if (r.locallySaved) toast.success(`${bulk.count} signature fields have been signed`);
        });
      }
      if (bulk.replace.count > 0) setReplacing({...bulk.replace, signer: signer.name, date});
    },
    [certificateType, updateReport, actingUserId, reportRef],
  );
  const confirmReplacement = () => {
    const pending = replacing;
    setReplacing(null);
    if (!pending || reportRef.current?.lockReferenceNumber) return;
    void updateReport(pending.changes as ReportPatchMap).then((r) => {
      if (r.locallySaved) toast.success(`${pending.count} signature fields have been signed`);
    });
  };
  // Another certificate or a lock closes the question unanswered.
  const lockedNow = !!report?.lockReferenceNumber;
  useEffect(() => setReplacing(null), [reportId, lockedNow]);

  const part5 = (report?.part5_supply ?? null) as PlainObject | null;
  const value: EICFormContextValue = {
    report,
    reportId,
    certificateType,
    updateReport,
    applyAuthoritativeReportFieldChanges: persistence.applyAuthoritativeFields,
    setMutationLock: persistence.setMutationLock,
    isPristine: !reportId && !!report && !report.clientId,
    isLocked: !!report?.lockReferenceNumber,
    prepareForLock,
    syncStatus: persistence.syncStatus,
    boardsReady,
    boardsRetry,
    activeBoardId,
    setActiveBoardId,
    addNewBoard,
    duplicateBoard,
    deleteBoard,
    duplicateCircuitRow,
    earthingSystem: getEarthingFamily((part5?.systemTypeAndEarthing ?? null) as never),
    allUsers: core.allUsers,
    allClients: core.allClients,
    kanbanColumns: core.kanbanColumns,
    companyProfile: profileRow,
    setActiveField: noop,
    signSingleBlock,
    signAllEmptyFields,
  };
  return (
    <EICFormStoreProvider value={value}>
      <ReadOnlyProvider readOnly={core.readOnly}>
        <StorageHeldInput>{children}</StorageHeldInput>
      </ReadOnlyProvider>
      <ReplaceSignaturesDialog pending={replacing} onCancel={() => setReplacing(null)} onConfirm={confirmReplacement} />
    </EICFormStoreProvider>
  );
}

/** The EIC form as the field kit's certificate context, so the shared sections and fields work inside its steps. */
export function EICContextAdapter({children}: {children?: ReactNode}) {
  const {updateReport, setActiveField} = useEICFormActions();
  const reportStore = useEICReportStore() as ValueStore<CertificateRecord>;
  const isPristine = useEICFormSelector((form) => form.isPristine);
  const isLocked = useEICFormSelector((form) => form.isLocked);
  const allUsers = useEICFormSelector((form) => form.allUsers);
  const value = useMemo<CertificateContextValue>(
    () => ({
      reportStore,
      updateReport: updateReport as CertificateContextValue['updateReport'],
      isPristine,
      isLocked,
      setActiveField,
      allUsers,
    }),
    [reportStore, updateReport, isPristine, isLocked, setActiveField, allUsers],
  );
  return <CertificateContext.Provider value={value}>{children}</CertificateContext.Provider>;
}
