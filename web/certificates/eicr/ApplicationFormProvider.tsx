import {createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode} from 'react';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {namedQueries} from '../../data/queries.ts';
import {useSyncQuery, DETAIL_QUERY_OPTIONS} from '../../sync/useSyncQuery.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {PlainObject} from '../../base/merge.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {StorageHeldInput} from '../../sync/recovery/StorageReadOnlyGuard.tsx';
import {toast} from '../../ui/toast.tsx';
import {adoptServerCopy} from '../core/certificateModule.ts';
import {createId} from '../../base/createId.ts';
import {getMissingEicrRequiredDetails, isTechnicalContentReadOnly} from '../../domain/officeRules.ts';
import {syncReportBeforeLock} from '../../sync/syncBeforeLock.ts';
import {isLocalCopyCurrent} from '../../offline/localReports.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {DEFAULT_EICR_REVISION, type CertificateRevision} from '../../data/reportTypes.ts';
import {CertificateContext, type CertificateContextValue, type CertificateRecord} from '../kit/CertificateContext.tsx';
import {useStoreSelector, useValueStore, type ValueStore} from '../kit/reportStore.ts';
import {REPORT_NOT_READY_TO_LOCK} from '../persistence/lockMessages.ts';
import {useReportPersistence} from '../persistence/useReportPersistence.tsx';
import {type SaveMetadata, type SyncStatus} from '../persistence/reportPersistence.ts';
import {useFormUpdate} from '../persistence/useFormUpdate.tsx';
import {TRAINING_NOT_LOCKED_MESSAGE} from '../persistence/useTrainingReportPersistence.tsx';
import {getEarthingFamily} from '../../schedules/earthingSystem.ts';
import {useBoardOperations, type BoardOperationsInput} from '../../schedules/useBoardOperations.tsx';
import {SigningEquipmentContext, useTestingEquipment, type SigningEquipment} from '../../instruments/useTestingEquipment.tsx';
import {useCertificateSigning} from '../signing/useCertificateSigning.tsx';
import type {Signer} from '../signing/signatureChanges.ts';
import {createEmptyEicrReport} from './createEmptyEicrReport.ts';
import {bulkDeleteObservations as runBulkDelete} from './bulkDeleteObservations.ts';
import {runJournaledTransaction} from '../../offline/journal.ts';
import {withObservationAdded, withObservationNotApplicable, withObservationsDeleted, withObservationUpdated} from '../../data/observationEdits.ts';
import type {EicrReportDocument} from '../../data/eicrRecord.ts';
import {useAddObservation, useUpdateScheduleAndSummary, type AddObservation, type UpdateScheduleAndSummary} from './useScheduleAndSummary.tsx';

export type ExperienceMode = 'live' | 'training';
export const TRAINING_NEEDS_SANDBOX = 'Training reports require sandbox persistence.';
export const PHOTO_UPLOADED_EVENT = 'photo-uploaded';
export const REQUIRED_DETAILS_BEFORE_LOCK = 'Complete the required EICR details before locking.';
export const APPLICATION_FORM_MISSING = 'useApplicationForm must be used within an ApplicationFormProvider';

export interface FormHydration {
  shellReady: boolean;
  observationsReady: boolean;
  boardsReady: boolean;
  isOffline: boolean;
}

type Changes = ReportPatchMap | ((report: EicrReportDocument) => ReportPatchMap);

export interface ApplicationFormContextValue {
  report: EicrReportDocument | null;
  reportId: string | null;
  experienceMode: ExperienceMode;
  onFinish?: () => void;
  step: number;
  setStep(step: number): void;
  isLocked: boolean;
  isPristine: boolean;
  isInitialized: boolean;
  syncStatus: SyncStatus;
  updateReport(changes: Changes, metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  /**
   * Checks and saves the report before a lock; live mode answers the step that
   * confirms the server save, which calls `onSending` once when something has
   * to be saved or sent first.
   */
  prepareForLock(skippedIds?: readonly string[]): Promise<((onSending?: () => void) => Promise<boolean>) | void>;
  applyAuthoritativeReportFieldChanges(patch: {lockReferenceNumber?: unknown; completedAt?: unknown}): void;
  setMutationLock(): void;
  activeBoardId: string | null;
  setActiveBoardId(id: string | null): void;
  earthingSystem: ReturnType<typeof getEarthingFamily>;
  hydration: FormHydration;
  setActiveField(path: string | null): void;
  signingEquipment: SigningEquipment;
  addNewBoard(): void;
  deleteBoard(boardId: string): Promise<{locallySaved: boolean}>;
  duplicateBoard(boardId: string): void;
  updateObservation(id: string, changes: PlainObject): Promise<{locallySaved: boolean}>;
  saveObservation(observation: PlainObject): Promise<{locallySaved: boolean; observationId: string | null}>;
  deleteObservation(id: string): Promise<{locallySaved: boolean}>;
  detachObservation(id: string, changes?: PlainObject): Promise<{locallySaved: boolean; observationId: string | null}>;
  bulkDeleteObservations(ids: readonly string[]): Promise<boolean>;
  duplicateCircuitRow(rowIndexes: number | readonly number[], boardId: string): void;
  /** Replaces part 9 with the observations, Part 5 summary and Part 8 links it implies; refused on a locked report. */
  updateScheduleAndSummary: UpdateScheduleAndSummary;
  /** Appends one observation and answers its id; null on a locked report or a failed local save. */
  addObservation: AddObservation;
  signSingleBlock(basePath: string, signer: Signer, date: string): void;
  signAllEmptyFields(signer: Signer, date: string): void;
  signatureConfirmationDialog: ReactNode;
}

// The form's commands: each one always runs the latest version, under one identity for the form's life.
const ACTION_KEYS = [
  'setStep',
  'updateReport',
  'prepareForLock',
  'applyAuthoritativeReportFieldChanges',
  'setMutationLock',
  'setActiveBoardId',
  'setActiveField',
  'addNewBoard',
  'deleteBoard',
  'duplicateBoard',
  'updateObservation',
  'saveObservation',
  'deleteObservation',
  'detachObservation',
  'bulkDeleteObservations',
  'duplicateCircuitRow',
  'updateScheduleAndSummary',
  'addObservation',
  'signSingleBlock',
  'signAllEmptyFields',
] as const satisfies readonly (keyof ApplicationFormContextValue)[];

export type ApplicationFormActions = Pick<ApplicationFormContextValue, (typeof ACTION_KEYS)[number]>;

interface ApplicationFormHandle {
  store: ValueStore<ApplicationFormContextValue>;
  actions: ApplicationFormActions;
}

function stableActions(store: ValueStore<ApplicationFormContextValue>): ApplicationFormActions {
  const entries = ACTION_KEYS.map((key) => [key, (...args: unknown[]) => (store.get()[key] as (...a: unknown[]) => unknown)(...args)]);
  return Object.fromEntries(entries) as unknown as ApplicationFormActions;
}

// The context value is the same object for the form's life; what changes is read from its store.
const ApplicationFormContext = createContext<ApplicationFormHandle | null>(null);

function useApplicationFormHandle(): ApplicationFormHandle {
  const handle = useContext(ApplicationFormContext);
  if (!handle) throw new Error(APPLICATION_FORM_MISSING);
  return handle;
}

/** The whole form: the caller re-renders whenever the form does, on every edit. */
export function useApplicationForm(): ApplicationFormContextValue {
  const {store} = useApplicationFormHandle();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** One part of the form (a flag, a value); the caller re-renders only when it changes. */
export function useApplicationFormSelector<S>(select: (form: ApplicationFormContextValue) => S): S {
  return useStoreSelector(useApplicationFormHandle().store, select);
}

/** The form's commands, which never change identity: reading them re-renders nothing. */
export function useApplicationFormActions(): ApplicationFormActions {
  return useApplicationFormHandle().actions;
}

/** The report being edited, as a store of its own, for the field kit. */
export function useApplicationReportStore(): ValueStore<EicrReportDocument | null> {
  const {store} = useApplicationFormHandle();
  return useMemo(() => ({get: () => store.get().report, subscribe: store.subscribe}), [store]);
}

export {applySharedPatch, isUpdateAllowed} from '../persistence/useFormUpdate.tsx';

const NOTE_KEYS = ['additionalNotesMode', 'generalAdditionalNotes', 'additionalNotes'] as const;

/** One notes block for the locked certificate: the general notes win, else the older additional notes. */
export function collapseAdditionalNotes(part6: PlainObject | null | undefined): PlainObject {
  const notes = String(part6?.generalAdditionalNotes || part6?.additionalNotes || '');
  return {...(part6 ?? {}), additionalNotesMode: 'general', generalAdditionalNotes: notes, additionalNotes: notes};
}

/** Part 6 as printed: a locked report prints one notes block and no materials checklist. */
export function preparePart6Details(part6: PlainObject | null | undefined, locked: boolean): PlainObject {
  if (!locked) return {...(part6 ?? {})};
  return {...collapseAdditionalNotes(part6), materialsChecklist: []};
}

/** The report with one observation photo reference swapped for its uploaded address; the same report when none matches. */
export function withUploadedPhoto<T extends PlainObject>(report: T, observationId: string, oldUrl: string, newUrl: string): T {
  const list = (report.observations ?? []) as PlainObject[];
  let changed = false;
  const observations = list.map((o) => {
    const photos = o.photos as unknown[] | undefined;
    if (o.id !== observationId || !Array.isArray(photos) || !photos.includes(oldUrl)) return o;
    changed = true;
    return {...o, photos: photos.map((p) => (p === oldUrl ? newUrl : p))};
  });
  return changed ? ({...report, observations} as T) : report;
}

export interface ApplicationFormProviderProps {
  children?: ReactNode;
  reportId: string | null;
  initialReport?: EicrReportDocument | null;
  onFinish?: () => void;
  initialStep?: number;
  hydration?: FormHydration;
  newReportRevision?: CertificateRevision;
  experienceMode?: ExperienceMode;
  saveOverride?: (report: EicrReportDocument) => unknown | Promise<unknown>;
}

/** The EICR being edited: one change path, saved local first, with the board operations the editor steps share. */
export function ApplicationFormProvider(props: ApplicationFormProviderProps) {
  const {children, reportId, initialReport, onFinish, initialStep, experienceMode = 'live', saveOverride} = props;
  const training = experienceMode === 'training';
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const role = user?.role ?? null;
  const syncSafe = useIsSyncSafe();
  const readOnly = isTechnicalContentReadOnly(role, reportId, training);

  const [newRecord] = useState(() =>
    !reportId && !training && user ? createEmptyEicrReport({id: user.id, companyId: user.companyId}, props.newReportRevision ?? DEFAULT_EICR_REVISION) : null,
  );
  const saveFn = useCallback(
    async (report: EicrReportDocument) => {
      if (!saveOverride) throw new Error(TRAINING_NEEDS_SANDBOX);
      return saveOverride(report);
    },
    [saveOverride],
  );
  const step0 = initialStep ?? 1;
  const redirectPath = useCallback((id: string) => `/eicr/${id}/step/${step0}`, [step0]);
  const persistence = useReportPersistence<EicrReportDocument>({
    id: reportId,
    initialData: newRecord ?? initialReport ?? null,
    saveFn,
    redirectPath: training ? undefined : redirectPath,
    journalWrites: !training,
    readOnly,
  });
  const {formState: report, setFormState, triggerSave, dirtyPathsRef, persistenceStatus, reconcileServerState} = persistence;
  const reportRef = useRef(report);
  reportRef.current = report;

  const updateReport = useFormUpdate<EicrReportDocument>({
    reportRef,
    role,
    persistence,
    // An observation draft is saved even when the report itself did not change.
    saveUnchanged: (metadata) => !!(metadata?.saveAiObservationDraft || metadata?.saveObservationDraft),
  });

  const prepareForLock = useCallback(
    async (skippedIds: readonly string[] = []) => {
      const current = reportRef.current;
      if (!current?.id) throw new Error(REPORT_NOT_READY_TO_LOCK);
      if (!training && getMissingEicrRequiredDetails(current, skippedIds).length > 0) throw new Error(REQUIRED_DETAILS_BEFORE_LOCK);
      const part6 = current.part6_details as PlainObject | null;
      const collapsed = collapseAdditionalNotes(part6);
      const notesChange = !part6 || NOTE_KEYS.some((key) => part6[key] !== collapsed[key]);
      let taken = current;
      if (notesChange || training) {
        dirtyPathsRef.current.add('part6_details');
        taken = setFormState({...current, part6_details: collapsed} as EicrReportDocument) ?? current;
        reportRef.current = taken;
      }
      if (training) {
        if (!(await persistence.flushSave(taken))) throw new Error(TRAINING_NOT_LOCKED_MESSAGE);
        return;
      }
      // Every edit is saved on the device as it is made, and the dirty set
      // holds the edits the server has not confirmed: the whole report is
      // written again only when such an edit is missing from the device copy
      // (a form that only took the server's values has nothing to save).
      const unsaved = notesChange || (dirtyPathsRef.current.size > 0 && !isLocalCopyCurrent(taken));
      const localSave = unsaved ? triggerSave(taken) : null;
      const reportId = String(taken.id);
      return async (onSending?: () => void) => {
        let told = false;
        const tell = () => {
          if (told) return;
          told = true;
          onSending?.();
        };
        if (localSave) {
          tell();
          const {locallySaved} = await localSave.catch(() => ({locallySaved: false}));
          if (!locallySaved) return false;
        }
        return syncReportBeforeLock(syncClient, reportId, tell);
      };
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [training, setFormState, triggerSave, syncClient],
  );

  // An uploaded photo replaces its local reference in the observation; this is the server's value, not an edit.
  useEffect(() => {
    const onUploaded = (event: Event) => {
      const detail = (event as CustomEvent<{observationId?: string; oldUrl?: string; newUrl?: string}>).detail;
      if (!detail?.observationId || !detail.oldUrl || !detail.newUrl) return;
      const {observationId, oldUrl, newUrl} = detail;
      reconcileServerState((current) => withUploadedPhoto(current, observationId, oldUrl, newUrl));
    };
    globalThis.addEventListener?.(PHOTO_UPLOADED_EVENT, onUploaded);
    return () => globalThis.removeEventListener?.(PHOTO_UPLOADED_EVENT, onUploaded);
  }, [reconcileServerState]);

  // Lock and unlock done elsewhere reach the open form through the report's own row.
  const [row] = useSyncQuery(!training && reportId ? namedQueries.eicr_reports_748798bd({p0: reportId}) : null, DETAIL_QUERY_OPTIONS);
  const rowLock = row ? `${row.lockReferenceNumber ?? ''}\u0000${row.completedAt ?? ''}` : null;
  useEffect(() => {
    if (row) persistence.reconcileAuthoritativeFields({lockReferenceNumber: row.lockReferenceNumber ?? null, completedAt: row.completedAt ?? null});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rowLock]);

  // A newer server copy replaces the form only while nothing local is unsaved. One that
  // arrived meanwhile (another device's change, or the replica's copy once this device's own
  // writes are acknowledged) is taken as soon as the local save is through and the
  // connection is safe, not left until the next one comes.
  const {isDirty, isFlushing, isLocked: persistenceLocked, hasPendingWrites} = persistenceStatus;
  useEffect(() => {
    if (training || !initialReport) return;
    const next = adoptServerCopy(reportRef.current, initialReport, dirtyPathsRef.current, syncSafe, persistenceStatus);
    if (next) {
      reconcileServerState(next as EicrReportDocument);
      dirtyPathsRef.current.clear();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialReport, syncSafe, isDirty, isFlushing, persistenceLocked, hasPendingWrites]);

  const [step, setStep] = useState(step0);
  const {activeBoardId, setActiveBoardId, addNewBoard, deleteBoard, duplicateBoard, duplicateCircuitRow} = useBoardOperations({
    reportRef: reportRef as BoardOperationsInput['reportRef'],
    updateReport,
    setMutationLock: persistence.setMutationLock,
    ownerKey: 'reportId',
  });
  const signingEquipment = useTestingEquipment((report?.companyId as string | null | undefined) ?? user?.companyId ?? null);

  // Observation edits keep the list, the schedule and the Part 7/8 anchors in step; all refused on a locked report.
  type Editable = Parameters<typeof withObservationUpdated>[0];
  const refused = {locallySaved: false};
  const isLockedNow = () => !!reportRef.current?.lockReferenceNumber;
  const asMap = (patch: object) => patch as unknown as ReportPatchMap;
  const updateObservation = useCallback(
    async (id: string, changes: PlainObject) => {
      if (isLockedNow()) return refused;
      return updateReport((r) => asMap(withObservationUpdated(r as unknown as Editable, id, changes)), {saveObservationDraft: true});
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [updateReport],
  );
  const saveObservation = useCallback(
    async (observation: PlainObject) => {
      if (isLockedNow()) return {...refused, observationId: null};
      const observationId = typeof observation.id === 'string' && observation.id ? observation.id : createId();
      const withId = {...observation, id: observationId};
      const result = await updateReport(
        (r) => {
          const known = ((r.observations ?? []) as PlainObject[]).some((o) => o.id === observationId);
          const editable = r as unknown as Editable;
          return asMap(known ? withObservationUpdated(editable, observationId, withId) : withObservationAdded(editable, withId as never));
        },
        {saveObservationDraft: true},
      );
      return {...result, observationId};
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [updateReport],
  );
  const deleteObservation = useCallback(
    async (id: string) => {
      const current = reportRef.current;
      if (isLockedNow() || !current || !((current.observations ?? []) as PlainObject[]).some((o) => o.id === id)) return refused;
      return updateReport((r) => asMap(withObservationsDeleted(r as unknown as Editable, [id])), {deletedObservationIds: [id]});
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [updateReport],
  );
  const detachObservation = useCallback(
    async (id: string, changes: PlainObject = {}) => {
      if (isLockedNow()) return {...refused, observationId: null};
      const result = await updateReport((r) => asMap(withObservationNotApplicable(r as unknown as Editable, id, changes)), {saveObservationDraft: true});
      if (result.locallySaved) toast.success('Observation converted to manual note');
      return {...result, observationId: id};
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [updateReport],
  );

  const bulkDeleteObservations = useCallback(
    (ids: readonly string[]) =>
      runBulkDelete(ids, {
        currentReport: () => reportRef.current as unknown as Editable | null,
        deleteRows: training
          ? undefined
          : (targets) =>
              runJournaledTransaction(syncClient, (tx) => {
                for (const id of targets) tx.report_observations!.delete({id});
              }),
        updateReport: (changes, metadata) => updateReport((r) => changes(r as unknown as Editable), metadata),
        notify: toast,
      }),
    [training, syncClient, updateReport],
  );
  const latestReport = useCallback(() => reportRef.current, []);
  const updateScheduleAndSummary = useUpdateScheduleAndSummary(updateReport, latestReport);
  const addObservation = useAddObservation(updateReport, latestReport);
  const signing = useCertificateSigning(report, !report || !!report.lockReferenceNumber, updateReport, signingEquipment, user?.id ?? null);
  const {sign} = signing;
  const signSingleBlock = useCallback((basePath: string, signer: Signer, date: string) => sign(signer, date, basePath), [sign]);
  const signAllEmptyFields = useCallback((signer: Signer, date: string) => sign(signer, date), [sign]);

  const part7 = (report?.part7_supply_earthing ?? null) as PlainObject | null;
  const value: ApplicationFormContextValue = {
    report,
    reportId,
    experienceMode,
    onFinish,
    step,
    setStep,
    isLocked: !!report?.lockReferenceNumber,
    isPristine: !training && !reportId && (!report?.clientId || !String(report?.siteAddress ?? '').trim()),
    isInitialized: persistence.isInitialized,
    syncStatus: persistence.syncStatus,
    updateReport,
    prepareForLock,
    applyAuthoritativeReportFieldChanges: persistence.applyAuthoritativeFields,
    setMutationLock: persistence.setMutationLock,
    activeBoardId,
    setActiveBoardId,
    earthingSystem: getEarthingFamily((part7?.systemTypeAndEarthing ?? null) as never),
    hydration: props.hydration ?? {shellReady: true, observationsReady: true, boardsReady: true, isOffline: !syncSafe},
    setActiveField: noop,
    signingEquipment,
    addNewBoard,
    deleteBoard,
    duplicateBoard,
    duplicateCircuitRow,
    updateObservation,
    saveObservation,
    deleteObservation,
    detachObservation,
    bulkDeleteObservations,
    updateScheduleAndSummary,
    addObservation,
    signSingleBlock,
    signAllEmptyFields,
    signatureConfirmationDialog: signing.dialog,
  };
  const store = useValueStore(value);
  const [handle] = useState<ApplicationFormHandle>(() => ({store, actions: stableActions(store)}));
  return (
    <ApplicationFormContext.Provider value={handle}>
      <SigningEquipmentContext.Provider value={signingEquipment}>
        <ReadOnlyProvider readOnly={readOnly}>{training ? children : <StorageHeldInput>{children}</StorageHeldInput>}</ReadOnlyProvider>
        {signing.dialog}
      </SigningEquipmentContext.Provider>
    </ApplicationFormContext.Provider>
  );
}

function noop() {}

/** The EICR form as the field kit's certificate context. */
export function EICRContextAdapter({children}: {children?: ReactNode}) {
  const {updateReport, setActiveField} = useApplicationFormActions();
  const reportStore = useApplicationReportStore() as ValueStore<CertificateRecord>;
  const isPristine = useApplicationFormSelector((form) => form.isPristine);
  const isLocked = useApplicationFormSelector((form) => form.isLocked);
  const value = useMemo<CertificateContextValue>(
    () => ({reportStore, updateReport, isPristine, isLocked, setActiveField}),
    [reportStore, updateReport, isPristine, isLocked, setActiveField],
  );
  return <CertificateContext.Provider value={value}>{children}</CertificateContext.Provider>;
}
