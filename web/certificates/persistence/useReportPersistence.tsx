import {useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {canUseSyncConnection, useSyncHealth} from '../../platform/networkState.ts';
import {getStorageHealth, isStoragePaused, subscribeStorageHealth} from '../../platform/storageHealth.ts';
import {requestReportSave} from '../../sync/requestReportSave.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {
  getRecoverySnapshot,
  observeRecoveryReport,
  RECOVERY_CHANGED,
  RECOVERY_DRAFT_SELECTED_EVENT,
  readRecoveryDraft,
  recoveryBranches,
  recoveryDraftsNeedingReview,
  rememberRecoveryOrigin,
  subscribeRecovery,
  type RecoveryDraft,
} from '../../offline/drafts.ts';
import {prepareReportText} from '../../offline/reportText.ts';
import {getReportOfflineQueue, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT} from '../../offline/journal.ts';
import {
  hasPendingLocalChanges,
  isLocalCopyCurrent,
  readLocalReport,
  readPendingLocalReport,
  readReportBaseline,
  readSaveMetadata,
  saveReportBaseline,
  saveReportLocally,
} from '../../offline/localReports.ts';
import {readRecoveryRetiredMarker} from '../../offline/photoStore.ts';
import {getOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {applyObservationPhotoDraft, registerObservationPhotoHandler} from '../../photos/photoDrafts.ts';
import {applyUploadedPhotoUrls, readPhotoUploadOriginals} from '../../offline/photoUploadOriginals.ts';
import {protectedRecoveryReportIds} from '../../offline/recoveryState.ts';
import type {ReportDocument} from '../../offline/rules/savePlanner.ts';
import {toast} from '../../ui/toast.tsx';
import {createId} from '../../base/createId.ts';
import {withObservationUpdated, type EicrEditableReport} from '../../data/observationEdits.ts';
import {isJobDetailsOnlyChange, isPermissionDeniedError, isStructuralSave, isTechnicalContentReadOnly} from '../../domain/officeRules.ts';
import {notifyTechnicalContentReadOnly} from '../frame/notifyTechnicalContentReadOnly.tsx';
import {REPORT_NOT_READY_TO_LOCK} from './lockMessages.ts';
import {useTrainingReportPersistence} from './useTrainingReportPersistence.tsx';
import {saveFailureNotice} from './saveFailureNotice.ts';
import type {LockFields, ReportPersistence, ReportPersistenceOptions, SaveMetadata, SyncStatus, Updater} from './reportPersistence.ts';

export const MUTATION_LOCK_MS = 7_000;
export const RETRY_INTERVAL_MS = 30_000;
export const PHOTO_QUEUE_UPDATED_EVENT = 'photo-queue-updated';
export {REPORT_NOT_READY_TO_LOCK};

const OFFLINE_PHRASES = ['offline', 'disconnected', 'not connected', 'Failed to fetch', 'acknowledgement', 'Offline change'];
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));
const isOfflineFailure = (message: string) => OFFLINE_PHRASES.some((p) => message.includes(p));
const isConflictMessage = (message: string) => message.includes('Sync conflict at') || /\bSync conflict:/.test(message);
const reportIdOf = (report: ReportDocument | null | undefined): string => (report && typeof report.id === 'string' ? report.id : '');

/** Review is pending when more than one draft branch exists, or the current one asks for it, and no recovery protects it. */
export function isRecoveryReviewPending(reportId: string | null | undefined): boolean {
  if (!reportId || protectedRecoveryReportIds().includes(reportId)) return false;
  return recoveryBranches(reportId).length > 1 || !!readRecoveryDraft(reportId)?.reviewRequired;
}

/** Lock fields win over a late update computed from an older copy until the server row agrees. */
function withPendingLockFields<T extends ReportDocument>(next: T, pending: (LockFields & {id: string}) | null): T {
  if (!pending || pending.id !== reportIdOf(next)) return next;
  if (next.lockReferenceNumber === pending.lockReferenceNumber && next.completedAt === pending.completedAt) return next;
  return {...next, lockReferenceNumber: pending.lockReferenceNumber, completedAt: pending.completedAt} as T;
}

/**
 * Holds the report being edited and saves it: every accepted change becomes a
 * revision of the durable local draft first, and only then is a server save
 * requested through the write journal. Ordering rests on references (the
 * latest form state, the report being saved), never on rendered state, so two
 * quick changes save in order and a stale completion never overwrites a newer one.
 */
export function useReportPersistence<T extends ReportDocument>(options: ReportPersistenceOptions<T>): ReportPersistence<T> {
  // The mode is fixed for the life of the editor: a training report never becomes a journaled one.
  // The hook is chosen once, so every render calls the same one and with it the same hooks in the same order.
  const [usePersistence] = useState<(o: ReportPersistenceOptions<T>) => ReportPersistence<T>>(() =>
    options.journalWrites === false ? useTrainingReportPersistence : useJournalReportPersistence,
  );
  return usePersistence(options);
}

function useJournalReportPersistence<T extends ReportDocument>(options: ReportPersistenceOptions<T>): ReportPersistence<T> {
  const {initialData, redirectPath, readOnly = false} = options;
  const id = options.id || null;
  const syncClient = useSyncClient();
  const navigate = useNavigate();
  const health = useSyncHealth();
  const online = canUseSyncConnection(health);
  const storage = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const recovery = useSyncExternalStore(subscribeRecovery, getRecoverySnapshot, getRecoverySnapshot);
  const role = (syncClient.context as {role?: string | null}).role ?? null;

  const technicalReadOnly = readOnly || isTechnicalContentReadOnly(role, id, options.journalWrites === false);
  const readOnlyRef = useRef(technicalReadOnly);
  readOnlyRef.current = technicalReadOnly;
  const onlineRef = useRef(online);
  onlineRef.current = online;

  const [formState, setFormStateValue] = useState<T | null>(() => {
    if (id) {
      rememberRecoveryOrigin(id);
      const local = readPendingLocalReport(id) as T | null;
      if (local) return local;
    }
    return initialData ?? null;
  });
  const formRef = useRef<T | null>(formState);
  const baselineRef = useRef<ReportDocument | null>(initialData && reportIdOf(initialData) ? initialData : null);
  const savingRef = useRef<T | null>(null);
  const previousVersions = useRef(new WeakMap<object, T>());
  const pendingLockRef = useRef<(LockFields & {id: string}) | null>(null);
  const dirtyPathsRef = useRef(new Set<string>());
  const lockTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retryRunning = useRef(false);
  const firstSaveRunning = useRef(false);
  const needsRetryRef = useRef(id ? hasPendingLocalChanges(id) : false);
  const adoptedLocalFor = useRef<string | null>(null);
  const handledRetiredMarker = useRef<string | null>(null);

  const [syncStatus, setSyncStatus] = useState<SyncStatus>(online ? 'idle' : 'offline');
  const statusRef = useRef(syncStatus);
  const setStatus = useCallback((next: SyncStatus) => {
    statusRef.current = next;
    setSyncStatus(next);
  }, []);
  const [hasPendingWrites, setHasPendingWrites] = useState(needsRetryRef.current);
  const [needsRetry, setNeedsRetryState] = useState(needsRetryRef.current);
  const setNeedsRetry = useCallback((v: boolean) => {
    needsRetryRef.current = v;
    setNeedsRetryState(v);
  }, []);
  const [mutationLocked, setMutationLocked] = useState(false);
  const [isFlushing, setIsFlushing] = useState(false);
  const [isInitialized, setIsInitialized] = useState(false);
  const [dirtyCount, setDirtyCount] = useState(0);

  const commitForm = useCallback((next: T) => {
    const current = formRef.current;
    if (current && current !== next) previousVersions.current.set(next, current);
    formRef.current = next;
    setFormStateValue(next);
  }, []);

  // Stored baseline of the local copy, once per id.
  useEffect(() => {
    if (!id) return;
    let live = true;
    void readReportBaseline(id).then((stored) => {
      if (live && stored) baselineRef.current = stored;
    });
    return () => {
      live = false;
    };
  }, [id]);

  // A local copy with unsynced changes wins over the server copy once per hook and id. One
  // whose writes are all acknowledged does not: the server copy holds the same values and
  // whatever other devices wrote since.
  useEffect(() => {
    if (!id) return;
    rememberRecoveryOrigin(id);
    if (adoptedLocalFor.current === id) return;
    adoptedLocalFor.current = id;
    const local = readPendingLocalReport(id) as T | null;
    if (local && local !== formRef.current) commitForm(local);
  }, [id, commitForm]);

  // initialData fills an empty form, follows as the baseline while nothing is pending, and clears confirmed lock fields.
  useEffect(() => {
    if (!initialData) return;
    if (!formRef.current) commitForm(initialData);
    const initialId = reportIdOf(initialData);
    if (initialId && !hasPendingLocalChanges(initialId) && !savingRef.current) baselineRef.current = initialData;
    const pending = pendingLockRef.current;
    if (
      pending &&
      pending.id === initialId &&
      pending.lockReferenceNumber === initialData.lockReferenceNumber &&
      pending.completedAt === initialData.completedAt
    ) {
      pendingLockRef.current = null;
    }
    if (initialId && options.journalWrites !== false) {
      observeRecoveryReport(initialData).catch(() => setStatus('error'));
    }
  }, [initialData, commitForm, setStatus, options.journalWrites]);

  const reviewPending = isRecoveryReviewPending(id);

  const gate = useCallback(
    (value: Updater<T>, checkReadOnly: boolean): T | null => {
      const current = formRef.current;
      // Paused storage does not refuse a change: the field keeps it and the
      // save below holds it in memory until storage answers again.
      if (isRecoveryReviewPending(reportIdOf(current) || id)) return null;
      const computed = typeof value === 'function' ? (value as (c: T) => T)(current as T) : value;
      if (!computed || computed === current) return null;
      if (checkReadOnly && readOnlyRef.current && current && !isJobDetailsOnlyChange(current, computed)) {
        notifyTechnicalContentReadOnly();
        return null;
      }
      const next = withPendingLockFields(computed, pendingLockRef.current);
      commitForm(next);
      return next;
    },
    [commitForm, id],
  );
  const setFormState = useCallback((value: Updater<T>) => gate(value, true), [gate]);
  const reconcileServerState = useCallback(
    (value: Updater<T>) => {
      const next = gate(value, false);
      // The next key is typed on this copy: its text is made before then.
      if (next && options.journalWrites !== false) prepareReportText(next);
      return next;
    },
    [gate, options.journalWrites],
  );

  const canSave = useCallback((report: T, metadata?: SaveMetadata) => {
    if (!readOnlyRef.current) return true;
    const base = baselineRef.current ?? formRef.current;
    return !!base && !isStructuralSave(metadata) && isJobDetailsOnlyChange(base, report);
  }, []);

  const saveLocally = useCallback(
    async (report: T, metadata: SaveMetadata | undefined, toastOnFailure: boolean): Promise<boolean> => {
      savingRef.current = report;
      setHasPendingWrites(true);
      setStatus('writing');
      const previous = previousVersions.current.get(report) ?? null;
      try {
        const {saveObservationDraft: _drop, ...stored} = metadata ?? {};
        await saveReportLocally(report, stored, baselineRef.current, previous);
        previousVersions.current.delete(report);
        return true;
      } catch (error) {
        setStatus('error');
        if (toastOnFailure && !isStoragePaused()) {
          toast.error('Your latest changes have not been saved', {description: 'Keep Kelvanor open. Retry saving or download a recovery copy.'});
        }
        console.warn('[useReportPersistence] Local save failed:', error);
        return false;
      }
    },
    [setStatus],
  );

  // While storage is paused the change is kept in the draft store's memory,
  // counted unsaved (the leave and sign-out guards and the recovery panel see
  // it), and goes nowhere else: no disk write and no server save until
  // storage answers again.
  const holdWhilePaused = useCallback(
    async (report: T, metadata: SaveMetadata | undefined): Promise<void> => {
      savingRef.current = report;
      setHasPendingWrites(true);
      setNeedsRetry(true);
      setStatus('error');
      const previous = previousVersions.current.get(report) ?? null;
      try {
        const {saveObservationDraft: _drop, ...stored} = metadata ?? {};
        await saveReportLocally(report, stored, baselineRef.current, previous);
        previousVersions.current.delete(report);
      } catch (error) {
        console.warn('[useReportPersistence] Holding input while storage is paused failed:', error);
      }
    },
    [setNeedsRetry, setStatus],
  );

  const durableLocally = (reportId: string) => !getRecoverySnapshot().unsaved.some((d: RecoveryDraft) => d.reportId === reportId);

  const syncToServer = useCallback(
    async (report: T, _metadata: SaveMetadata, immediate = true): Promise<boolean> => {
      if (!canSave(report, _metadata)) return false;
      if (isStoragePaused()) {
        setStatus('error');
        return false;
      }
      const reportId = reportIdOf(report);
      try {
        if (savingRef.current && savingRef.current !== report) return false;
        if (!readRecoveryDraft(reportId)) await saveReportLocally(report, readSaveMetadata(reportId), baselineRef.current);
        if (!isLocalCopyCurrent(report)) return false;
      } catch {
        setStatus('error');
        return false;
      }
      setStatus(onlineRef.current ? 'writing' : 'offline');
      try {
        const answer = await requestReportSave(syncClient, reportId, {immediate});
        if (answer === 'waiting') {
          setHasPendingWrites(true);
          setNeedsRetry(true);
          setStatus('offline');
          return durableLocally(reportId);
        }
        if (hasPendingLocalChanges(reportId)) {
          setHasPendingWrites(true);
          setStatus(onlineRef.current ? 'writing' : 'offline');
          return durableLocally(reportId);
        }
        setStatus('saved');
        setHasPendingWrites(false);
        setNeedsRetry(false);
        dirtyPathsRef.current.clear();
        setDirtyCount(0);
        globalThis.dispatchEvent?.(new Event(PHOTO_QUEUE_UPDATED_EVENT));
        return true;
      } catch (error) {
        setHasPendingWrites(true);
        setNeedsRetry(true);
        const message = messageOf(error);
        if (isOfflineFailure(message)) {
          setStatus('offline');
          return durableLocally(reportId);
        }
        const draft = readRecoveryDraft(reportId);
        const notice = saveFailureNotice({
          permissionDenied: isPermissionDeniedError(error),
          storagePaused: isStoragePaused(),
          conflict: isConflictMessage(message),
          heldOnDevice: !!draft?.pending && durableLocally(reportId),
        });
        // Work written on this device waits for the server like offline work.
        setStatus(notice?.kind === 'info' ? 'offline' : 'error');
        if (notice) toast[notice.kind](notice.title, {description: notice.description, ...(notice.id ? {id: notice.id} : {})});
        return false;
      }
    },
    [canSave, setNeedsRetry, setStatus, syncClient],
  );

  const triggerSave = useCallback(
    async (report: T, metadata?: SaveMetadata): Promise<{locallySaved: boolean}> => {
      if (!canSave(report, metadata)) {
        notifyTechnicalContentReadOnly();
        return {locallySaved: false};
      }
      const reportId = reportIdOf(report);
      if (!reportId || isRecoveryReviewPending(reportId)) return {locallySaved: false};
      if (isStoragePaused()) {
        await holdWhilePaused(report, metadata);
        return {locallySaved: false};
      }
      if (!(await saveLocally(report, metadata, true))) return {locallySaved: false};
      if (savingRef.current !== report) return {locallySaved: true};
      if (onlineRef.current) {
        setStatus('writing');
        void syncToServer(report, readSaveMetadata(reportId), false);
      } else {
        setStatus('offline');
        setNeedsRetry(true);
      }
      return {locallySaved: true};
    },
    [canSave, holdWhilePaused, saveLocally, setNeedsRetry, setStatus, syncToServer],
  );

  const flushSave = useCallback(
    async (report: T, metadata?: SaveMetadata): Promise<boolean> => {
      if (!canSave(report, metadata)) {
        notifyTechnicalContentReadOnly();
        return false;
      }
      const reportId = reportIdOf(report);
      if (!reportId || isRecoveryReviewPending(reportId)) return false;
      if (isStoragePaused()) {
        await holdWhilePaused(report, metadata);
        return false;
      }
      if (!(await saveLocally(report, metadata, false))) return false;
      return syncToServer(report, readSaveMetadata(reportId), true);
    },
    [canSave, holdWhilePaused, saveLocally, syncToServer],
  );

  // A new record that got its id in the first save retries under that id until the page reopens it.
  const savedId = id ?? (reportIdOf(formState) || null);

  // Retry: at once, every 30 s, and when the journal holds nothing of this report any more.
  const retryPass = useCallback(async () => {
    const id = savedId;
    if (!id || retryRunning.current || !hasPendingLocalChanges(id)) return;
    retryRunning.current = true;
    try {
      const report = savingRef.current ?? (readLocalReport(id) as T | null);
      if (!report) {
        if (recoveryDraftsNeedingReview().some((d) => d.reportId === id)) setStatus('offline');
        else {
          setStatus('error');
          toast.error('Saved report needs recovery', {
            id: `saved-report-recovery:${id}`,
            description: 'Its local snapshot is missing. Recovery markers have been retained.',
          });
        }
        return;
      }
      setIsFlushing(true);
      if ((await getReportOfflineQueue(id)).length === 0) await syncToServer(report, readSaveMetadata(id), true);
    } finally {
      setIsFlushing(false);
      retryRunning.current = false;
    }
  }, [savedId, setStatus, syncToServer]);

  const storageHealthy = storage.status === 'healthy';
  useEffect(() => {
    const id = savedId;
    if (options.journalWrites === false || !online || !storageHealthy || !id || !needsRetry) return;
    void retryPass();
    const timer = setInterval(() => void retryPass(), RETRY_INTERVAL_MS);
    const onQueue = () => {
      void getReportOfflineQueue(id).then((queue) => {
        if (queue.length === 0) void retryPass();
      });
    };
    globalThis.addEventListener?.(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueue);
    return () => {
      clearInterval(timer);
      globalThis.removeEventListener?.(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onQueue);
    };
  }, [savedId, needsRetry, online, options.journalWrites, retryPass, storageHealthy]);

  // Queue settled: nothing in the journal, nothing unsaved, nothing pending.
  const unsavedCount = recovery.unsaved.length;
  useEffect(() => {
    if (options.journalWrites === false || !id) return;
    let live = true;
    const settle = async () => {
      try {
        const queue = await getReportOfflineQueue(id);
        if (!live || queue.length > 0 || !durableLocally(id) || hasPendingLocalChanges(id)) return;
        dirtyPathsRef.current.clear();
        setDirtyCount(0);
        savingRef.current = null;
        // The local work went to manual recovery: the editor starts again from
        // the server copy, so later edits are planned against it, not the old draft.
        const marker = readRecoveryRetiredMarker(id);
        if (marker && marker !== handledRetiredMarker.current && !readLocalReport(id)) {
          const server = initialData && reportIdOf(initialData) === id ? initialData : null;
          if (!server) return;
          baselineRef.current = server;
          commitForm(server);
          await saveReportBaseline(server);
          if (!live) return;
          handledRetiredMarker.current = marker;
        }
        setHasPendingWrites(false);
        setNeedsRetry(false);
        setStatus('saved');
        toast.dismiss(`saved-report-recovery:${id}`);
      } catch {
        if (live) setStatus('error');
      }
    };
    void settle();
    const onEvent = () => void settle();
    globalThis.addEventListener?.(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onEvent);
    globalThis.addEventListener?.(RECOVERY_CHANGED, onEvent);
    return () => {
      live = false;
      globalThis.removeEventListener?.(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onEvent);
      globalThis.removeEventListener?.(RECOVERY_CHANGED, onEvent);
    };
  }, [id, unsavedCount, initialData, options.journalWrites, commitForm, setNeedsRetry, setStatus]);

  // Status reset: "error" stays until a save or a settled queue says "saved".
  useEffect(() => {
    setIsInitialized(true);
    if (!storageHealthy || statusRef.current === 'error') setStatus('error');
    else setStatus(online ? 'idle' : 'offline');
  }, [online, storageHealthy, unsavedCount, setStatus]);

  // A recovery draft chosen elsewhere replaces the form and is saved again.
  useEffect(() => {
    const onSelected = (event: Event) => {
      const draft = (event as CustomEvent<RecoveryDraft>).detail;
      if (!draft || draft.reportId !== (reportIdOf(formRef.current) || id)) return;
      baselineRef.current = draft.baseline;
      savingRef.current = null;
      commitForm(draft.payload as T);
      setNeedsRetry(true);
    };
    globalThis.addEventListener?.(RECOVERY_DRAFT_SELECTED_EVENT, onSelected);
    return () => globalThis.removeEventListener?.(RECOVERY_DRAFT_SELECTED_EVENT, onSelected);
  }, [id, commitForm, setNeedsRetry]);

  // First save of a new record: once a client is chosen, with a fresh id; typing meanwhile is saved before the redirect.
  const hasClient = !!formState && !reportIdOf(formState) && !!formState.clientId;
  useEffect(() => {
    if (options.journalWrites === false || !hasClient || firstSaveRunning.current) return;
    firstSaveRunning.current = true;
    const newId = createId();
    let record = {...(formRef.current as T), id: newId} as T;
    commitForm(record);
    void (async () => {
      let result: T | null;
      try {
        for (;;) {
          const saved = await flushSave(record, {isFirstSave: true});
          const latest = formRef.current;
          if (isStoragePaused() || reportIdOf(latest) !== newId) return;
          if (latest && latest !== record) {
            record = latest;
            continue;
          }
          result = saved ? record : null;
          break;
        }
        if (result && redirectPath) navigate(redirectPath(newId), {replace: true, state: {initialReportData: result}});
        else if (!result) toast.error('Failed to create the document. Please check your connection and try again.');
      } finally {
        firstSaveRunning.current = false;
      }
    })();
  }, [hasClient, commitForm, flushSave, navigate, redirectPath, options.journalWrites]);

  // Uploaded photos: confirmed uploads take the place of their local references in the open form.
  const recoveryReady = recovery.ready;
  useEffect(() => {
    if (options.journalWrites === false || !id || !recoveryReady) return;
    const owner = getOfflineOwner();
    if (!owner) return;
    let live = true;
    readPhotoUploadOriginals(owner, id).then(
      (originals) => {
        if (!live || originals.length === 0) return;
        reconcileServerState((current) => (current && reportIdOf(current) === id ? applyUploadedPhotoUrls(current, originals) : current));
      },
      () => {
        if (live) setStatus('error');
      },
    );
    return () => {
      live = false;
    };
  }, [id, recoveryReady, options.journalWrites, reconcileServerState, setStatus]);

  // The open editor applies photo drafts and restored photos itself: a local
  // save behind its back would leave the form without them, and its next
  // save would drop them again.
  useEffect(() => {
    if (options.journalWrites === false || !id) return;
    const refused = {locallySaved: false};
    const editable = (): T | null => {
      const current = formRef.current;
      if (!current || reportIdOf(current) !== id || current.lockReferenceNumber || readOnlyRef.current) return null;
      return current;
    };
    const adopt = async (next: T, metadata?: SaveMetadata) => {
      if (!canSave(next, metadata)) return refused;
      const committed = reconcileServerState(next);
      if (!committed) return refused;
      return triggerSave(committed, metadata);
    };
    return registerObservationPhotoHandler(
      id,
      async (observationId, photos) => {
        const current = editable();
        const observations = Array.isArray(current?.observations) ? (current!.observations as Array<{id?: unknown; photos?: unknown}>) : [];
        const observation = observations.find((o) => o.id === observationId);
        if (!current || !observation) return refused;
        const existing = Array.isArray(observation.photos) ? (observation.photos as string[]) : [];
        const patch = withObservationUpdated(current as EicrEditableReport, observationId, {photos: [...new Set([...existing, ...photos])]});
        return adopt({...current, ...patch} as T);
      },
      async (draft, uploads) => {
        const current = editable();
        if (!current) return refused;
        const patch = applyObservationPhotoDraft(current, draft, readRecoveryDraft(id)?.revision ?? null, uploads);
        if (!patch) return {locallySaved: true};
        return adopt({...current, ...patch} as T, {saveObservationDraft: true});
      },
    );
  }, [id, options.journalWrites, canSave, reconcileServerState, triggerSave]);

  const applyAuthoritativeFields = useCallback(
    (patch: LockFields) => {
      const current = formRef.current;
      if (!current) return;
      const next = {...current, ...patch} as T;
      pendingLockRef.current = {id: reportIdOf(next), lockReferenceNumber: next.lockReferenceNumber, completedAt: next.completedAt};
      commitForm(next);
    },
    [commitForm],
  );

  const reconcileAuthoritativeFields = useCallback(
    (fields: LockFields) => {
      const current = formRef.current;
      if (!current) return;
      const pending = pendingLockRef.current;
      if (pending && pending.id === reportIdOf(current)) {
        if (pending.lockReferenceNumber !== fields.lockReferenceNumber || pending.completedAt !== fields.completedAt) return;
        pendingLockRef.current = null;
      }
      if (current.lockReferenceNumber === fields.lockReferenceNumber && current.completedAt === fields.completedAt) return;
      commitForm({...current, lockReferenceNumber: fields.lockReferenceNumber, completedAt: fields.completedAt} as T);
    },
    [commitForm],
  );

  const prepareForLock = useCallback(() => {
    const current = formRef.current;
    if (!current || !reportIdOf(current)) throw new Error(REPORT_NOT_READY_TO_LOCK);
    void triggerSave(current).catch(() => undefined);
  }, [triggerSave]);

  const setMutationLock = useCallback(() => {
    if (lockTimer.current) clearTimeout(lockTimer.current);
    setMutationLocked(true);
    lockTimer.current = setTimeout(() => {
      lockTimer.current = null;
      setMutationLocked(false);
    }, MUTATION_LOCK_MS);
  }, []);
  useEffect(
    () => () => {
      if (lockTimer.current) clearTimeout(lockTimer.current);
    },
    [],
  );

  const persistenceStatus = useMemo(
    () => ({
      isDirty: dirtyCount > 0 || dirtyPathsRef.current.size > 0,
      isSyncing: syncStatus === 'writing',
      isFlushing,
      isLocked: mutationLocked || !storageHealthy || reviewPending,
      hasPendingWrites,
    }),
    [dirtyCount, syncStatus, isFlushing, mutationLocked, storageHealthy, reviewPending, hasPendingWrites],
  );

  return {
    formState,
    setFormState,
    reconcileServerState,
    applyAuthoritativeFields,
    reconcileAuthoritativeFields,
    triggerSave,
    flushSave,
    prepareForLock,
    syncStatus,
    isInitialized,
    setMutationLock,
    persistenceStatus,
    dirtyPathsRef,
  };
}
