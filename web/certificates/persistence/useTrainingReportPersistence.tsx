import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {createTrainingDraftStore, type TrainingDraft} from '../../offline/localReports.ts';
import type {ReportDocument} from '../../offline/rules/savePlanner.ts';
import {toast} from '../../ui/toast.tsx';
import type {ReportPersistence, ReportPersistenceOptions, SyncStatus} from './reportPersistence.ts';
import {REPORT_NOT_READY_TO_LOCK} from './lockMessages.ts';

export const TRAINING_SUBMIT_DELAY_MS = 600;
export const TRAINING_NOT_LOCKED_MESSAGE = 'The certificate changes could not be saved. The report was not locked.';

type Store = ReturnType<typeof createTrainingDraftStore>;

/**
 * The onboarding report: edits live in a session-storage training draft and
 * reach the caller's save function 600 ms after the last change; nothing goes
 * through the write journal and nothing is read-only.
 */
export function useTrainingReportPersistence<T extends ReportDocument>(options: ReportPersistenceOptions<T>): ReportPersistence<T> {
  const id = options.id || null;
  const saveFnRef = useRef(options.saveFn);
  saveFnRef.current = options.saveFn;

  const store = useMemo<Store | null>(() => {
    if (!id) return null;
    try {
      return createTrainingDraftStore(id, async (report) => !!(await saveFnRef.current?.(report as T)));
    } catch {
      return null;
    }
  }, [id]);
  const readStored = (): TrainingDraft | null => {
    try {
      return store?.read() ?? null;
    } catch {
      // An unreadable draft must not keep the form closed: it opens from initialData.
      return null;
    }
  };

  const [formState, setFormStateValue] = useState<T | null>(() => (readStored()?.data as T | undefined) ?? options.initialData ?? null);
  const formRef = useRef(formState);
  const commit = useCallback((next: T) => {
    formRef.current = next;
    setFormStateValue(next);
  }, []);
  useEffect(() => {
    if (!formRef.current && options.initialData) commit(options.initialData);
  }, [options.initialData, commit]);

  const [syncStatus, setSyncStatus] = useState<SyncStatus>('idle');
  const [hasPendingWrites, setHasPendingWrites] = useState(false);
  const dirtyPathsRef = useRef(new Set<string>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const submit = useCallback(
    async (draft: TrainingDraft): Promise<boolean> => {
      if (!store) return false;
      try {
        const done = await store.submit(draft);
        if (done && readStored() === null) {
          setHasPendingWrites(false);
          dirtyPathsRef.current.clear();
          setSyncStatus('saved');
        }
        return done && readStored() === null;
      } catch {
        setSyncStatus('error');
        toast.error('Training progress could not be saved', {description: 'Your edits remain on this device. Try again before continuing.'});
        return false;
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store],
  );

  const retain = useCallback(
    (report: T): TrainingDraft | null => {
      if (!store) return null;
      try {
        return store.retain(report);
      } catch {
        return null;
      }
    },
    [store],
  );

  const triggerSave = useCallback(
    async (report: T) => {
      const draft = retain(report);
      if (!draft) {
        setSyncStatus('error');
        return {locallySaved: false};
      }
      setHasPendingWrites(true);
      setSyncStatus('writing');
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        void submit(draft);
      }, TRAINING_SUBMIT_DELAY_MS);
      return {locallySaved: true};
    },
    [retain, submit],
  );

  const flushSave = useCallback(
    async (report: T) => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      const draft = retain(report);
      if (!draft) {
        setSyncStatus('error');
        return false;
      }
      setHasPendingWrites(true);
      setSyncStatus('writing');
      return submit(draft);
    },
    [retain, submit],
  );

  // A draft left by an earlier visit or an offline spell is submitted at mount and when the browser is back online.
  useEffect(() => {
    const submitStored = () => {
      const stored = readStored();
      if (stored) void submit(stored);
    };
    submitStored();
    globalThis.addEventListener?.('online', submitStored);
    return () => {
      globalThis.removeEventListener?.('online', submitStored);
      if (timer.current) clearTimeout(timer.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [submit]);

  const setFormState = useCallback(
    (value: T | ((c: T) => T)) => {
      const next = typeof value === 'function' ? (value as (c: T) => T)(formRef.current as T) : value;
      if (!next) return null;
      commit(next);
      return next;
    },
    [commit],
  );
  const applyFields = useCallback(
    (patch: {lockReferenceNumber?: unknown; completedAt?: unknown}) => {
      if (formRef.current) commit({...formRef.current, ...patch} as T);
    },
    [commit],
  );

  const prepareForLock = useCallback(async () => {
    const current = formRef.current;
    if (!current || !id) throw new Error(REPORT_NOT_READY_TO_LOCK);
    if (!(await flushSave(current))) throw new Error(TRAINING_NOT_LOCKED_MESSAGE);
  }, [flushSave, id]);

  const writing = syncStatus === 'writing';
  return {
    formState,
    setFormState,
    reconcileServerState: setFormState,
    applyAuthoritativeFields: applyFields,
    reconcileAuthoritativeFields: applyFields,
    triggerSave,
    flushSave,
    prepareForLock,
    syncStatus,
    isInitialized: true,
    setMutationLock: () => {},
    persistenceStatus: {isDirty: dirtyPathsRef.current.size > 0, isSyncing: writing, isFlushing: writing, isLocked: false, hasPendingWrites},
    dirtyPathsRef,
  };
}
