import {useCallback, useEffect, useRef, useState} from 'react';
import {API_BASE_URL} from '../../../platform/config.ts';
import {checkNetworkHealth, getNetworkState} from '../../../platform/networkState.ts';
import {isStoragePaused} from '../../../platform/storageHealth.ts';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../../auth/useAuthenticatedFetch.ts';
import {SESSION_EXPIRED_MESSAGE} from '../../../data/authFetch.ts';
import {
  builderStreamPath,
  classifyBuilderError,
  createBuilderWatchdog,
  normalizeLinkedItemRef,
  ObservationBuilderTimeoutError,
  readBuilderStream,
  streamBuilderObservation,
  type BuilderFetch,
} from '../../../ai/builderStream.ts';
import {toast} from '../../../ui/toast.tsx';
import {createId} from '../../../base/createId.ts';
import type {ReportPatchMap} from '../../../domain/reportPatch.ts';
import {useApplicationForm} from '../../eicr/ApplicationFormProvider.tsx';
import {
  addHistoryEntry,
  recodeManualObservation,
  saveBuilderDraft,
  serializeBuilderDraft,
  type AiInputHistoryEntry,
  type BuilderNote,
} from '../../../ai/builderDraft.ts';
import type {ObservationLike} from '../../../domain/observationOrder.ts';
import {useTrainingSession} from '../../../onboarding/trainingSession.tsx';
import {applyBuilderObservations, withBuilderIds, type BuilderApplyOptions, type BuilderResult} from './applyBuilderObservations.ts';
import {
  buildOfflineConversion,
  CONVERSION_EMPTY,
  CONVERSION_NOT_EDITABLE,
  CONVERSION_NOT_SAVED,
  conversionRestorePatch,
  historyOf,
  offlineConversionPatch,
  photoObservationPatch,
  RUN_NOT_SAVED,
  type BuilderReport,
  type OfflineConversion,
} from './builderRuns.ts';

export interface GenerationResult {
  status: 'complete' | 'error' | 'empty';
  count: number;
  elapsedSeconds?: number;
  observationId?: string;
  message?: string;
  retryable?: boolean;
  connectionIssue?: boolean;
  failedAt?: number;
  failedHealthCheckSequence?: number;
}

export interface ProgressCard {
  id: string;
  sequence: number;
  comment: string;
  code: string;
  linkedItemRef: string;
  location?: string;
}

interface RunRecord {
  controller: AbortController;
  cancelled: boolean;
  text: string;
  photoBatch: boolean;
  /** A cancelled whole-notes run puts its notes back as the draft. */
  restoresDraft: boolean;
}

export interface BuilderRunHooks {
  /** Marks an observation as just added (its card animates in). */
  markNew(id: string): void;
  /** Clears the list filters and scrolls to the observation once it shows. */
  requestScrollTo(id: string): void;
  clearFilters(): void;
  /** Closes the Builder dialog (after an offline conversion). */
  closeBuilder(): void;
}

const NO_CODED_RESULT = 'The Builder did not return a coded observation. Your manual observation is unchanged.';
const PER_NOTE_NOT_SAVED = 'Could not save the observation on this device.';
const TRAINING_NOT_ADDED = 'The observations could not be added to this report.';
const TRAINING_FAILED = 'The training observations could not be built.';
const CONVERSION_FAILED_GENERIC = 'Observation Builder could not continue. Your notes are saved.';

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** A whole-notes request: each accepted line, as a result, handed on while the run is live. */
function readWholeNotes(
  record: RunRecord,
  watchdog: ReturnType<typeof createBuilderWatchdog>,
  fetch: BuilderFetch,
  text: string,
  rev: unknown,
  sourceText: string | undefined,
  onResult: (result: BuilderResult) => void,
) {
  return readBuilderStream({
    url: `${API_BASE_URL}${builderStreamPath(rev)}`,
    text,
    fetch,
    controller: record.controller,
    watchdog,
    mode: 'whole',
    onObservation: (line) => {
      if (record.controller.signal.aborted) throw record.controller.signal.reason ?? new Error('Aborted');
      watchdog.receivedObservation();
      const source = sourceText ?? (typeof line.sourceText === 'string' ? line.sourceText : undefined);
      onResult({
        comment: line.comment,
        code: line.code,
        linkedItemRef: normalizeLinkedItemRef(line.linkedItemRef, rev),
        ...(typeof line.location === 'string' && line.location ? {location: line.location} : {}),
        ...(source !== undefined ? {sourceText: source} : {}),
      });
    },
  });
}

/**
 * The Builder runs of the observations step: one run at a time, every network
 * wait raced against the run's controller, and no path that loses a note.
 */
export function useObservationBuilderRuns(hooks: BuilderRunHooks) {
  const form = useApplicationForm();
  const {report, updateReport, isLocked, experienceMode} = form;
  const training = useTrainingSession();
  const {user} = useAuth();
  const authFetch = useAuthenticatedFetch();
  const [isLoading, setIsLoading] = useState(false);
  const [result, setResult] = useState<GenerationResult | null>(null);
  const [cards, setCards] = useState<ProgressCard[]>([]);
  const [count, setCount] = useState(0);
  const [convertingIds, setConvertingIds] = useState<ReadonlySet<string>>(new Set());
  const run = useRef<RunRecord | null>(null);
  const conversion = useRef<OfflineConversion | null>(null);
  const lastId = useRef<string | null>(null);
  const latest = useRef({report, hooks, authFetch, user, isLocked});
  latest.current = {report, hooks, authFetch, user, isLocked};

  const fetchBuilder: BuilderFetch = useCallback((url, init) => latest.current.authFetch(url, init), []);
  const revision = () => (latest.current.report as BuilderReport | null)?.certificateRevision;
  const update = updateReport as unknown as (
    changes: (r: BuilderReport) => PlainPatch,
    metadata?: Parameters<typeof updateReport>[1],
  ) => Promise<{locallySaved: boolean}>;

  /** Adds results at once and answers their ids; the save itself is awaited by the caller when it matters. */
  const addObservationsFromAi = useCallback(
    (results: readonly BuilderResult[], options: BuilderApplyOptions = {}) => {
      const withIds = withBuilderIds(results);
      const current = latest.current.report as BuilderReport | null;
      if (!current) return {ids: [] as string[], saved: Promise.resolve({locallySaved: false})};
      const {ids} = applyBuilderObservations(current, withIds, options);
      const saved = update((r) => applyBuilderObservations(r, withIds, options).patch, {
        saveObservationDraft: true,
        ...(options.replaceManualObservationId ? {deletedObservationIds: [options.replaceManualObservationId]} : {}),
      });
      return {ids, saved};
    },
    [update],
  );

  const begin = (text: string, photoBatch: boolean, restoresDraft = !photoBatch): RunRecord | null => {
    if (run.current) return null;
    const record = {controller: new AbortController(), cancelled: false, text, photoBatch, restoresDraft};
    run.current = record;
    setIsLoading(true);
    setResult(null);
    setCards([]);
    setCount(0);
    return record;
  };
  const finish = (record: RunRecord) => {
    if (run.current === record) run.current = null;
    if (!record.cancelled) setIsLoading(false);
  };
  const historyEntry = (text: string, fallbackUser: string): AiInputHistoryEntry => ({
    id: createId(),
    timestamp: new Date().toISOString(),
    userId: latest.current.user?.id || fallbackUser,
    userName: latest.current.user?.name || 'Unknown User',
    text: text.trim(),
  });

  const trainingRun = useCallback(
    async (text: string) => {
      if (!training) return;
      const record = begin(text, false);
      if (!record) return;
      const started = Date.now();
      try {
        const lines = await training.runObservations(text, record.controller.signal);
        if (record.controller.signal.aborted) throw new Error('Aborted');
        const list: BuilderResult[] = lines.flatMap((l) =>
          'comment' in l
            ? [{comment: l.comment, code: l.code, linkedItemRef: l.linkedItemRef || 'N/A', sourceText: text, ...(l.location ? {location: l.location} : {})}]
            : [],
        );
        setCards(
          list.map((l, i) => ({
            id: `training-${i + 1}`,
            sequence: i + 1,
            comment: l.comment,
            code: l.code,
            linkedItemRef: l.linkedItemRef,
            ...(l.location ? {location: l.location} : {}),
          })),
        );
        setCount(list.length);
        const {ids, saved} = addObservationsFromAi(list);
        if (ids.length === 0) throw new Error(TRAINING_NOT_ADDED);
        ids.forEach((id) => latest.current.hooks.markNew(id));
        await saved;
        const entry = {...historyEntry(text, 'training'), userName: latest.current.user?.name || 'Training user'};
        const answer = await update((r) => ({ai_input_history: [entry, ...historyOf(r)], ai_observation_draft: null}), {saveAiObservationDraft: true});
        if (record.cancelled) return;
        if (!answer.locallySaved) throw new Error(RUN_NOT_SAVED);
        setResult({
          status: 'complete',
          count: ids.length,
          elapsedSeconds: Math.max(1, Math.round((Date.now() - started) / 1000)),
          ...(ids.length === 1 ? {observationId: ids[0]!} : {}),
        });
      } catch (error) {
        if (!record.cancelled) setResult({status: 'error', count: 0, message: errorMessage(error, TRAINING_FAILED)});
      } finally {
        finish(record);
      }
    },
    [training, addObservationsFromAi, update],
  );

  const wholeNotesRun = useCallback(
    async (text: string) => {
      const record = begin(text, false);
      if (!record) return;
      const started = Date.now();
      const watchdog = createBuilderWatchdog(record.controller);
      const rev = revision();
      let built = 0;
      const saves: Promise<{locallySaved: boolean}>[] = [];
      try {
        await readWholeNotes(record, watchdog, fetchBuilder, text.trim(), rev, undefined, (item) => {
          const {ids, saved} = addObservationsFromAi([item]);
          saves.push(saved);
          ids.forEach((id) => latest.current.hooks.markNew(id));
          built++;
          const n = built;
          setCount(n);
          setCards((c) => [
            ...c,
            {
              id: `builder-${n}`,
              sequence: n,
              comment: item.comment,
              code: item.code,
              linkedItemRef: item.linkedItemRef,
              ...(item.location ? {location: item.location} : {}),
            },
          ]);
          lastId.current = ids[0] ?? null;
        });
        if (built === 0) {
          setResult({status: 'empty', count: 0});
          return;
        }
        const added = await Promise.all(saves);
        if (added.some((a) => !a.locallySaved)) throw new Error(RUN_NOT_SAVED);
        const entry = historyEntry(text, 'unknown');
        const answer = await update((r) => ({ai_input_history: addHistoryEntry(historyOf(r), entry), ai_observation_draft: null}), {
          saveAiObservationDraft: true,
        });
        if (record.cancelled) return;
        if (!answer.locallySaved) throw new Error(RUN_NOT_SAVED);
        setResult({
          status: 'complete',
          count: built,
          elapsedSeconds: Math.round((Date.now() - started) / 1000),
          ...(built === 1 && lastId.current ? {observationId: lastId.current} : {}),
        });
      } catch (error) {
        if (record.cancelled) return;
        const classified = classifyBuilderError(error, built);
        setResult({
          status: 'error',
          count: built,
          ...classified,
          failedAt: Date.now(),
          failedHealthCheckSequence: getNetworkState().checkSequence ?? 0,
        });
        if (error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE) return;
        if (classified.connectionIssue || error instanceof ObservationBuilderTimeoutError) void checkNetworkHealth('clause-finder-connection-failed');
      } finally {
        watchdog.dispose();
        finish(record);
      }
    },
    [addObservationsFromAi, fetchBuilder, update],
  );
  const recodeRun = useCallback(
    async (text: string, manual: ObservationLike & {id: string}) => {
      const sent = text.trim();
      const record = begin(sent, false, false);
      if (!record) return;
      setIsLoading(false);
      setConvertingIds((s) => new Set(s).add(manual.id));
      const started = Date.now();
      const toastId = toast.loading('Putting your observations in order...', {description: 'This might take a moment.'});
      const watchdog = createBuilderWatchdog(record.controller);
      const rev = revision();
      const results: BuilderResult[] = [];
      try {
        await readWholeNotes(record, watchdog, fetchBuilder, sent, rev, sent, (item) => results.push(item));
        if (record.cancelled) return;
        if (results.length === 0) {
          toast.message('No observations found.', {id: toastId, description: 'Try adding more detail to your notes.'});
          return;
        }
        const list = recodeManualObservation(manual, results as unknown as ObservationLike[]) as unknown as BuilderResult[];
        if (list.length === 0) throw new Error(NO_CODED_RESULT);
        const {ids, saved} = addObservationsFromAi(list, {replaceManualObservationId: manual.id});
        if (!(await saved).locallySaved) throw new Error(RUN_NOT_SAVED);
        ids.forEach((id) => latest.current.hooks.markNew(id));
        const entry = historyEntry(sent, 'unknown');
        await update((r) => ({ai_input_history: addHistoryEntry(historyOf(r), entry)}));
        const seconds = Math.round((Date.now() - started) / 1000);
        toast.success('Analysis Complete', {
          id: toastId,
          description: `${ids.length} ${plural(ids.length, 'observation', 'observations')} built in ${seconds}s. Original text and photos retained.`,
          ...(ids.length === 1 ? {action: {label: 'View observation', onClick: () => latest.current.hooks.requestScrollTo(ids[0]!)}} : {}),
        });
        if (ids[0]) latest.current.hooks.requestScrollTo(ids[0]);
      } catch (error) {
        if (record.cancelled) return;
        const {message} = classifyBuilderError(error, 0);
        const title = error instanceof ObservationBuilderTimeoutError ? 'Analysis is taking longer than expected' : 'Processing Failed';
        toast.error(title, {id: toastId, description: message});
      } finally {
        watchdog.dispose();
        setConvertingIds((s) => {
          const next = new Set(s);
          next.delete(manual.id);
          return next;
        });
        finish(record);
      }
    },
    [addObservationsFromAi, fetchBuilder, update],
  );

  const runObservationBuilder = useCallback(
    (text: string, manualObservation?: ObservationLike & {id: string}) => {
      if (manualObservation) return recodeRun(text, manualObservation);
      if (experienceMode === 'training' && training) return trainingRun(text);
      return wholeNotesRun(text);
    },
    [experienceMode, training, recodeRun, trainingRun, wholeNotesRun],
  );

  const runBuilderPerNote = useCallback(
    async (text: string, notes?: readonly BuilderNote[]) => {
      if (!notes) return runObservationBuilder(text);
      const current = latest.current.report as BuilderReport | null;
      if (!current || latest.current.isLocked) return;
      const record = begin(text, true);
      if (!record) return;
      const started = Date.now();
      const entry = historyEntry(text, '');
      const rev = revision();
      let remaining = [...notes];
      let built = 0;
      let firstId: string | null = null;
      try {
        for (const note of notes) {
          if (!note.text.trim()) continue;
          const found = await streamBuilderObservation(note, fetchBuilder, `${API_BASE_URL}${builderStreamPath(rev)}`, record.controller);
          if (record.cancelled) return;
          const observation = {...found, linkedItemRef: normalizeLinkedItemRef(found.linkedItemRef, rev)};
          const next = remaining.filter((n) => n.id !== note.id);
          const more = next.some((n) => n.text.trim() !== '');
          const expected = serializeBuilderDraft(remaining, true);
          const remainingDraft = more ? serializeBuilderDraft(next, true) : '';
          const answer = await update((r) => photoObservationPatch(r, observation, expected, remainingDraft, more ? undefined : entry), {
            saveAiObservationDraft: true,
            saveObservationDraft: true,
          });
          if (!answer.locallySaved) throw new Error(PER_NOTE_NOT_SAVED);
          remaining = next;
          built++;
          firstId ??= note.id;
          latest.current.hooks.markNew(note.id);
          if (record.cancelled) return;
          const n = built;
          setCount(n);
          setCards((c) => [
            ...c,
            {
              id: note.id,
              sequence: n,
              comment: observation.comment,
              code: observation.code,
              linkedItemRef: observation.linkedItemRef,
              ...(observation.location ? {location: observation.location} : {}),
            },
          ]);
        }
        setResult({
          status: 'complete',
          count: built,
          elapsedSeconds: Math.round((Date.now() - started) / 1000),
          ...(built === 1 && firstId ? {observationId: firstId} : {}),
        });
      } catch (error) {
        if (record.cancelled) return;
        const classified = classifyBuilderError(error, built);
        setResult({status: 'error', count: built, ...classified, failedAt: Date.now(), failedHealthCheckSequence: getNetworkState().checkSequence ?? 0});
        if (classified.connectionIssue || error instanceof ObservationBuilderTimeoutError) void checkNetworkHealth('clause-finder-connection-failed');
      } finally {
        finish(record);
      }
    },
    [runObservationBuilder, fetchBuilder, update],
  );

  const convertNotesOffline = useCallback(
    async (text: string, notes?: readonly BuilderNote[]) => {
      const current = latest.current.report as BuilderReport | null;
      const reportId = typeof current?.id === 'string' ? current.id : '';
      if (!current || !reportId || latest.current.isLocked) throw new Error(CONVERSION_NOT_EDITABLE);
      const draftText = notes ? serializeBuilderDraft(notes, true) : text;
      const reused = conversion.current?.reportId === reportId && conversion.current.draftText === draftText ? conversion.current : null;
      const built =
        reused ??
        buildOfflineConversion(reportId, text, notes, {
          id: createId(),
          timestamp: new Date().toISOString(),
          userId: latest.current.user?.id || '',
          userName: latest.current.user?.name || 'Unknown User',
        });
      conversion.current = built;
      if (built.observations.length === 0) throw new Error(CONVERSION_EMPTY);
      try {
        const answer = await update((r) => offlineConversionPatch(r, built, notes !== undefined), {saveAiObservationDraft: true, saveObservationDraft: true});
        if (!answer.locallySaved) throw new Error(CONVERSION_NOT_SAVED);
      } catch (error) {
        try {
          // While storage is paused the form holds the conversion in memory and
          // writes it once storage answers: notes restored beside it would be
          // saved with it, and converted twice.
          if (!isStoragePaused()) {
            if (notes) await update((r) => conversionRestorePatch(r, built), {saveAiObservationDraft: true});
            else await saveBuilderDraft(updateReport as never, text);
          }
        } catch {
          // The original failure is the one to show.
        }
        throw error instanceof Error ? error : new Error(CONVERSION_FAILED_GENERIC);
      }
      conversion.current = null;
      const {hooks: h} = latest.current;
      h.clearFilters();
      built.observations.forEach((o) => h.markNew(o.id));
      h.closeBuilder();
      const n = built.observations.length;
      toast.success(`${n} manual ${plural(n, 'observation', 'observations')} added.`, {
        description: built.hadOutcome ? 'Saved with your selected outcomes.' : 'Saved as N/A. Add photos now and use Observation Builder when you are online.',
        ...(n === 1 ? {action: {label: 'View observation', onClick: () => h.requestScrollTo(built.observations[0]!.id)}} : {}),
      });
    },
    [update, updateReport],
  );

  const cancelBuilderRun = useCallback(() => {
    const record = run.current;
    if (!record) return;
    record.cancelled = true;
    record.controller.abort();
    run.current = null;
    if (record.restoresDraft) void saveBuilderDraft(updateReport as never, record.text).catch(() => undefined);
    setIsLoading(false);
  }, [updateReport]);

  const resetGeneration = useCallback(() => {
    setResult(null);
    setCards([]);
    setCount(0);
  }, []);

  // Leaving the step ends a run without touching the draft.
  useEffect(
    () => () => {
      const record = run.current;
      if (!record) return;
      record.cancelled = true;
      record.controller.abort();
      run.current = null;
    },
    [],
  );

  return {
    isLoading,
    result,
    cards,
    count,
    convertingIds,
    runObservationBuilder,
    runBuilderPerNote,
    convertNotesOffline,
    cancelBuilderRun,
    resetGeneration,
  };
}

type PlainPatch = ReportPatchMap | Record<string, unknown>;
