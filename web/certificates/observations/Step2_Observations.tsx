import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {DETAIL_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {mutators} from '../../data/mutators.ts';
import {namedQueries} from '../../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import type {PlainObject} from '../../base/merge.ts';
import {usePhotoSync} from '../../photos/PhotoSyncProvider.tsx';
import {ensureUploadQueueForLocalPhotos} from '../../offline/photoStore.ts';
import {PHOTO_SYNC_REHYDRATE_EVENT} from '../../photos/PhotoSyncProvider.tsx';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Card, CardAction, CardDescription, CardHeader, CardTitle} from '../../ui/card.tsx';
import {useFieldDisabled} from '../../ui/read-only.tsx';
import {Skeleton} from '../../ui/skeleton.tsx';
import {toast} from '../../ui/toast.tsx';
import {useApplicationForm} from '../eicr/ApplicationFormProvider.tsx';
import {isScheduleItemRef, renumberObservations} from '../../domain/observationOrder.ts';
import {ObservationCard, type CardObservation} from './ObservationCard.tsx';
import {ObservationCommentModal, type ObservationDraftFields, type ObservationForm} from './ObservationCommentModal.tsx';
import {
  GroupToggle,
  ObservationFilters,
  ObservationGroupedList,
  ObservationMotion,
  ObservationToolbar,
  RemedialActionsSummary,
  useSingleOpenMenu,
  type Part5Summary,
} from './ObservationList.tsx';
import {
  ALL_FILTER_VALUE,
  effectiveFilter,
  filterObservations,
  FILTERS_THRESHOLD,
  HIGHLIGHT_MS,
  locationOptions,
  NEW_OBSERVATION_MARK_MS,
  severityOptions,
  type ObservationView,
} from './observationListRules.ts';
import {useObservationRemoval} from './useObservationRemoval.tsx';
import {trainingReviewDescription, useTrainingReview} from './useTrainingReview.tsx';
import {isTrainingActive, useTrainingSession} from '../../onboarding/trainingSession.tsx';
import {OnboardingReviewCheckpoint} from '../../onboarding/OnboardingReviewCheckpoint.tsx';
import {ObservationBuilderSlot, reviewToast} from './builder/ObservationBuilderSlot.tsx';
import {useObservationBuilderRuns} from './builder/useObservationBuilderRuns.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {CreateRemedialMinorWorksDialog} from '../remedial/CreateRemedialMinorWorksDialog.tsx';
import {DangerNoticeFromObservationsDialog} from '../remedial/DangerNoticeFromObservationsDialog.tsx';
import {linkedObservationIds} from '../remedial/remedialDrafts.ts';
import {useObservationDangerNotices, useRemedialMinorWorksCreation} from '../remedial/useRemedialActions.tsx';

type StepObservation = CardObservation & PlainObject & {id: string};

interface DialogState {
  isOpen: boolean;
  isEditing: boolean;
  editingId: string | null;
  tempObservation: ObservationDraftFields | null;
}

const CLOSED: DialogState = {isOpen: false, isEditing: false, editingId: null, tempObservation: null};
const NOT_SAVED = {locallySaved: false} as const;

interface LinkRow {
  observationId?: string;
  minorWorksReportId?: string;
  minorWorksReport?: {id?: string; serial_number?: string | null} | null;
}

function vibrate(): void {
  (globalThis.navigator as {vibrate?: (ms: number) => boolean} | undefined)?.vibrate?.(50);
}

function reducedMotion(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

/** Brings an observation into view: filters cleared, scrolled to the centre, focused and ringed for a moment. */
export function scrollToObservation(id: string): void {
  const element = document.getElementById(`observation-${id}`);
  if (!element) return;
  element.scrollIntoView({block: 'center', behavior: reducedMotion() ? 'instant' : 'smooth'});
  element.focus({preventScroll: true});
}

/** Step 2 of the EICR: every observation of the report, filtered, grouped, edited and deleted. */
export function Step2_Observations() {
  const form = useApplicationForm();
  const {report, isLocked, experienceMode, hydration} = form;
  const {saveObservation, updateObservation, deleteObservation, bulkDeleteObservations, detachObservation} = form;
  const training = experienceMode === 'training';
  const readOnly = useFieldDisabled(isLocked);
  const syncClient = useSyncClient();
  const navigate = useNavigate();
  const {pendingUploads} = usePhotoSync();
  const reportId = typeof report?.id === 'string' && report.id ? report.id : null;

  // ---- the list --------------------------------------------------------------------------
  const observations = useMemo(
    () => renumberObservations(((report?.observations ?? []) as StepObservation[]).filter((o) => typeof o.id === 'string' && o.id)),
    [report?.observations],
  );
  // Every local photo the report still lists has an upload item, also one whose item was lost.
  useEffect(() => {
    if (training || !reportId) return;
    const queue = () => {
      ensureUploadQueueForLocalPhotos(observations.map((o) => ({...o, reportId}))).catch(() => undefined);
    };
    queue();
    window.addEventListener(PHOTO_SYNC_REHYDRATE_EVENT, queue);
    return () => window.removeEventListener(PHOTO_SYNC_REHYDRATE_EVENT, queue);
  }, [observations, reportId, training]);
  const removal = useObservationRemoval(observations);
  const visible = removal.visibleItems;
  const filtersShown = visible.length > FILTERS_THRESHOLD;
  const locations = useMemo(() => locationOptions(visible), [visible]);
  const severities = useMemo(() => severityOptions(visible), [visible]);
  const [chosenLocation, setChosenLocation] = useState(ALL_FILTER_VALUE);
  const [chosenSeverity, setChosenSeverity] = useState(ALL_FILTER_VALUE);
  const location = effectiveFilter(chosenLocation, locations, filtersShown);
  const severity = effectiveFilter(chosenSeverity, severities, filtersShown);
  // The stored filter follows the one in force, so a vanished location does not come back later.
  useEffect(() => {
    if (location !== chosenLocation) setChosenLocation(location);
    if (severity !== chosenSeverity) setChosenSeverity(severity);
  }, [location, severity, chosenLocation, chosenSeverity]);
  const filtered = useMemo(() => filterObservations(visible, location, severity, filtersShown), [visible, location, severity, filtersShown]);
  const [view, setView] = useState<ObservationView>({groupBy: null, animate: false});

  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const selectedInList = filtered.filter((o) => selection.has(o.id));
  const allSelected = filtered.length > 0 && selectedInList.length === filtered.length;
  const clearSelection = useCallback(() => setSelection(new Set()), []);
  const toggleSelect = useCallback((id: string) => {
    setSelection((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);
  const changeLocation = (value: string) => {
    setChosenLocation(value);
    clearSelection();
  };
  const changeSeverity = (value: string) => {
    setChosenSeverity(value);
    clearSelection();
  };
  const clearFilters = useCallback(() => {
    setChosenLocation(ALL_FILTER_VALUE);
    setChosenSeverity(ALL_FILTER_VALUE);
    setSelection(new Set());
  }, []);

  // ---- remedial links --------------------------------------------------------------------
  const [linkRows] = useSyncQuery(!training && reportId ? namedQueries.remedial_links_75f1957e({p0: reportId}) : null, DETAIL_QUERY_OPTIONS);
  const links = useMemo(() => {
    const map = new Map<string, {mwId: string; mwSerial: string | null}>();
    for (const row of (linkRows ?? []) as unknown as LinkRow[]) {
      if (row.observationId && row.minorWorksReportId) {
        map.set(row.observationId, {mwId: row.minorWorksReportId, mwSerial: row.minorWorksReport?.serial_number ?? null});
      }
    }
    return map;
  }, [linkRows]);
  const linkIdsOf = useCallback(
    (observationId: string) => ((linkRows ?? []) as unknown as (LinkRow & {id: string})[]).filter((r) => r.observationId === observationId).map((r) => r.id),
    [linkRows],
  );

  // ---- new and highlighted cards ---------------------------------------------------------
  const [newIds, setNewIds] = useState<ReadonlySet<string>>(new Set());
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const [scrollTarget, setScrollTarget] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      if (highlightTimer.current) clearTimeout(highlightTimer.current);
    };
  }, []);
  const markNew = useCallback((id: string) => {
    if (reducedMotion()) return;
    setNewIds((s) => new Set(s).add(id));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setNewIds((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }, NEW_OBSERVATION_MARK_MS);
    timers.current.add(timer);
  }, []);
  const requestScrollTo = useCallback(
    (id: string) => {
      clearFilters();
      setScrollTarget(id);
    },
    [clearFilters],
  );
  useEffect(() => {
    if (!scrollTarget || !filtered.some((o) => o.id === scrollTarget)) return;
    const id = scrollTarget;
    setScrollTarget(null);
    requestAnimationFrame(() => scrollToObservation(id));
    setHighlightId(id);
    if (highlightTimer.current) clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlightId(null), HIGHLIGHT_MS);
  }, [scrollTarget, filtered]);

  // ---- the Observation Builder -------------------------------------------------------------
  const [builderOpen, setBuilderOpen] = useState(false);
  // In training the ids a Builder run adds are kept, so the review can save them once they are all in the report.
  const trainingSession = useTrainingSession();
  const sandbox = isTrainingActive(experienceMode, trainingSession) ? trainingSession : null;
  const runIds = useRef<string[]>([]);
  const markBuilt = useCallback(
    (id: string) => {
      runIds.current.push(id);
      markNew(id);
    },
    [markNew],
  );
  const builderRuns = useObservationBuilderRuns({markNew: markBuilt, requestScrollTo, clearFilters, closeBuilder: () => setBuilderOpen(false)});
  const trainingReview = useTrainingReview(
    sandbox,
    report as Record<string, unknown> | null,
    observations.map((o) => o.id),
  );
  const {runFinished} = trainingReview;
  const runResult = builderRuns.result;
  // Once per finished run: the session object is replaced by every save, which must not start the review again.
  const reviewedRun = useRef<unknown>(null);
  useEffect(() => {
    if (!sandbox || runResult?.status !== 'complete' || reviewedRun.current === runResult) return;
    reviewedRun.current = runResult;
    runFinished(runIds.current, runResult.count, runResult.elapsedSeconds);
    runIds.current = [];
  }, [sandbox, runResult, runFinished]);
  const openBuilder = () => {
    builderRuns.resetGeneration();
    runIds.current = [];
    setBuilderOpen(true);
  };
  const recodeWithBuilderNow = (o: StepObservation) => {
    if (builderRuns.isLoading || builderRuns.convertingIds.size > 0) return;
    const text = typeof o.observationText === 'string' ? o.observationText.trim() : '';
    if (!text) {
      toast.warning('Add some observation text before using the Builder.');
      return;
    }
    builderRuns.runObservationBuilder(text, o as StepObservation & {id: string})?.catch((error: unknown) => {
      toast.error('Could not open Observation Builder', {description: error instanceof Error && error.message ? error.message : 'Please try again.'});
    });
  };

  // The cards are memoised: every prop they get must keep its identity from one
  // render to the next, or regrouping 300 cards re-renders all of them.
  const recodeLatest = useRef(recodeWithBuilderNow);
  recodeLatest.current = recodeWithBuilderNow;
  const recodeWithBuilder = useCallback((o: StepObservation) => recodeLatest.current(o), []);
  const conversionIdle = useMemo(() => ({onConvert: recodeWithBuilder, status: 'idle' as const}), [recodeWithBuilder]);
  const conversionBusy = useMemo(() => ({onConvert: recodeWithBuilder, status: 'converting' as const}), [recodeWithBuilder]);

  // ---- deletes ---------------------------------------------------------------------------
  const removeWith = useCallback(
    (ids: readonly string[], commit: () => Promise<boolean | {locallySaved: boolean}>) => {
      const left = visible.filter((o) => !ids.includes(o.id)).length;
      removal.remove(ids, commit, filtersShown && left <= FILTERS_THRESHOLD);
    },
    [visible, filtersShown, removal],
  );
  const deleteOne = useCallback(
    (id: string) => {
      removeWith([id], async () => {
        const result = await deleteObservation(id);
        if (result.locallySaved) toast.success('Observation deleted');
        return result;
      });
    },
    [removeWith, deleteObservation],
  );

  const [singleDeleteId, setSingleDeleteId] = useState<string | null>(null);
  const [bulkOpen, setBulkOpen] = useState(false);
  const confirmSingleDelete = async () => {
    const id = singleDeleteId;
    setSingleDeleteId(null);
    if (!id) return;
    vibrate();
    if (!training) {
      // The observation's own delete removes its links too; this only makes them leave sooner.
      for (const linkId of linkIdsOf(id)) {
        await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.remedial_links.delete({id: linkId}) as never).catch(() => undefined);
      }
    }
    deleteOne(id);
  };
  const confirmBulkDelete = () => {
    setBulkOpen(false);
    const ids = filtered.filter((o) => selection.has(o.id)).map((o) => o.id);
    if (ids.length === 0) return;
    vibrate();
    removeWith(ids, async () => {
      const ok = await bulkDeleteObservations(ids);
      if (ok) setSelection(new Set());
      return ok;
    });
  };

  // ---- the dialog ------------------------------------------------------------------------
  const [dialog, setDialog] = useState<DialogState>(CLOSED);
  const [unlinkAsk, setUnlinkAsk] = useState<{ref: string | null; resolve: (answer: 'delete' | 'keep' | null) => void} | null>(null);
  const openAdd = () => setDialog({isOpen: true, isEditing: false, editingId: null, tempObservation: {code: 'N/A'}});
  const openEdit = useCallback((o: StepObservation) => {
    setDialog({
      isOpen: true,
      isEditing: true,
      editingId: o.id,
      tempObservation: {...o, photos: Array.isArray(o.photos) ? (o.photos as string[]) : []} as ObservationDraftFields,
    });
  }, []);
  const closeDialog = () => setDialog(CLOSED);

  const submit = async (data: ObservationForm) => {
    const {
      itemNo: _itemNo,
      order: _order,
      sourcePath: _sourcePath,
      ...fields
    } = data as ObservationForm & {itemNo?: unknown; order?: unknown; sourcePath?: unknown};
    if (!dialog.isEditing) {
      const result = await saveObservation(fields);
      if (!result.locallySaved || !result.observationId) return NOT_SAVED;
      const id = result.observationId;
      markNew(id);
      toast.success('Observation added.', {action: {label: 'View observation', onClick: () => requestScrollTo(id)}});
      return {locallySaved: true, observationId: id};
    }
    const id = dialog.editingId;
    const current = observations.find((o) => o.id === id);
    if (!id || !current) return NOT_SAVED;
    if (isScheduleItemRef(current.linkedItemRef) && fields.code === 'N/A') {
      const answer = await new Promise<'delete' | 'keep' | null>((resolve) =>
        setUnlinkAsk({ref: typeof current.linkedItemRef === 'string' ? current.linkedItemRef : null, resolve}),
      );
      if (answer === 'keep') {
        const result = await detachObservation(id, {
          observationText: fields.observationText,
          code: 'N/A',
          locationReference: fields.locationReference,
          photos: fields.photos,
        });
        return {locallySaved: result.locallySaved, observationId: result.observationId};
      }
      if (answer === 'delete') {
        setDialog(CLOSED);
        deleteOne(id);
      }
      return NOT_SAVED;
    }
    const result = await updateObservation(id, fields);
    if (result.locallySaved) toast.success('Observation updated.');
    return {locallySaved: result.locallySaved, observationId: id};
  };
  const answerUnlink = (answer: 'delete' | 'keep' | null) => {
    unlinkAsk?.resolve(answer);
    setUnlinkAsk(null);
  };

  const menu = useSingleOpenMenu();
  const viewLinkedMW = useCallback((mwId: string) => navigate(`/minor-works/${mwId}`), [navigate]);

  // ---- follow-up certificates --------------------------------------------------------------
  const {user} = useAuth();
  const dangerNotices = useObservationDangerNotices(report as Record<string, unknown> | null, !training);
  const [remedialFor, setRemedialFor] = useState<{open: boolean; observationId: string | null}>({open: false, observationId: null});
  const [dangerFor, setDangerFor] = useState<string | null>(null);
  const closeRemedial = useCallback(() => setRemedialFor((r) => ({...r, open: false})), []);
  const onCreateMW = useRemedialMinorWorksCreation(reportId, closeRemedial);
  const openRemedialFor = useCallback((item: {id: string}) => setRemedialFor({open: true, observationId: item.id}), []);
  // One action object per observation for as long as the notices stay as they are.
  const {notices: dangerNoticeRows, ready: dangerReady, canCreate: dangerCanCreate, openNotice: openDangerNotice} = dangerNotices;
  const dangerActions = useMemo(() => {
    const linked = dangerNoticeRows.map((n) => ({id: String(n.id), observations: linkedObservationIds([n])}));
    const actions = new Map<string, {label: string; disabled?: boolean; onSelect: () => void}>();
    return (id: string) => {
      let action = actions.get(id);
      if (!action) {
        const notice = linked.find((n) => n.observations.has(id));
        action = notice
          ? {label: 'Open Danger Notice', onSelect: () => openDangerNotice(notice.id)}
          : {label: 'Create Danger Notice', disabled: !dangerReady || !dangerCanCreate, onSelect: () => setDangerFor(id)};
        actions.set(id, action);
      }
      return action;
    };
  }, [dangerNoticeRows, dangerReady, dangerCanCreate, openDangerNotice]);
  const dangerActionOf = (o: StepObservation) => (training ? undefined : dangerActions(o.id));
  const locked = readOnly || removal.isRemoving;
  const uploadsNeedingAttention = useMemo(
    () => new Set(pendingUploads.filter((u) => u.state === 'needs-attention').map((u) => u.observationId)),
    [pendingUploads],
  );
  const hydrating = !hydration.observationsReady;
  const summary = (report?.part5_summary ?? null) as Part5Summary | null;
  const singleLink = singleDeleteId ? links.get(singleDeleteId) : undefined;

  return (
    <div className="flex flex-col gap-4" data-testid="observations-step">
      <Card>
        <CardHeader>
          <CardTitle>Part 5: Observations and Recommendations</CardTitle>
          <CardDescription>A summary of all defects and recommendations recorded in the Inspection Schedule (Step 4).</CardDescription>
          <CardAction>
            <ObservationToolbar
              selectedCount={selectedInList.length}
              totalCount={filtered.length}
              allSelected={allSelected}
              isLoading={builderRuns.isLoading}
              isHydrating={hydrating}
              isRemoving={removal.isRemoving}
              isLocked={locked}
              onManualAdd={openAdd}
              onAutoAdd={openBuilder}
              onSelectAll={() => setSelection(allSelected ? new Set() : new Set(filtered.map((o) => o.id)))}
              onClearSelection={clearSelection}
              onBulkDelete={() => setBulkOpen(true)}
            />
          </CardAction>
        </CardHeader>
      </Card>
      {sandbox && trainingReview.review ? (
        <OnboardingReviewCheckpoint
          status={trainingReview.review.status}
          title="Observations added successfully"
          description={trainingReviewDescription(trainingReview.review)}
          continueLabel="Continue to lock and print"
          onContinue={() => void trainingReview.continueToFinal()}
          onRetry={trainingReview.retry}
          isContinuing={trainingReview.isContinuing}
          errorMessage={trainingReview.review.errorMessage}
          reviewStep="observations-review"
          isReviewPageOpen={!builderOpen && !builderRuns.isLoading}
        />
      ) : null}

      {filtersShown || removal.filtersExiting ? (
        <ObservationFilters
          isExiting={removal.filtersExiting}
          isDisabled={removal.isRemoving}
          location={location}
          severity={severity}
          locations={locations}
          severities={severities}
          resultCount={filtered.length}
          totalCount={visible.length}
          onLocationChange={changeLocation}
          onSeverityChange={changeSeverity}
          onClear={clearFilters}
          locationAction={<GroupToggle value={view} groupBy="location" onChange={setView} disabled={removal.isRemoving} />}
          severityAction={<GroupToggle value={view} groupBy="severity" onChange={setView} disabled={removal.isRemoving} />}
        />
      ) : null}

      {hydrating && observations.length === 0 ? (
        <div aria-busy="true" className="flex flex-col gap-2">
          <p className="text-sm text-muted-foreground">Loading observations…</p>
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} className="h-20 w-full" />
          ))}
        </div>
      ) : visible.length === 0 ? (
        <div className="rounded-lg border border-dashed p-8 text-center">
          <p className="font-medium">No observations recorded yet</p>
          <p className="text-sm text-muted-foreground">Add observations manually or use the Observations Builder.</p>
        </div>
      ) : filtered.length === 0 ? (
        <div className="rounded-lg border border-dashed p-8 text-center">
          <p className="font-medium">No observations match these filters</p>
          <p className="text-sm text-muted-foreground">Try another location or severity.</p>
          <Button type="button" variant="outline" size="sm" className="mt-2" onClick={clearFilters}>
            Clear filters
          </Button>
        </div>
      ) : (
        <ObservationGroupedList observations={filtered} view={view} disabled={removal.isRemoving}>
          {(o) => {
            const link = links.get(o.id);
            return (
              <ObservationMotion animateOnMount={newIds.has(o.id)} isExiting={removal.exitingIds.has(o.id)}>
                <ObservationCard
                  observation={o}
                  isTemporarilyHighlighted={highlightId === o.id}
                  isSelected={selection.has(o.id)}
                  isLocked={locked}
                  actionMenu={menu}
                  needsAttention={uploadsNeedingAttention.has(o.id)}
                  onToggleSelect={toggleSelect}
                  onEdit={openEdit}
                  onDelete={setSingleDeleteId}
                  linkedMwId={link?.mwId ?? null}
                  linkedMwSerial={link?.mwSerial ?? null}
                  onViewLinkedMW={training ? undefined : viewLinkedMW}
                  builderConversion={
                    !training && o.linkedItemRef === 'manual' && !o.sourceText && typeof o.observationText === 'string' && o.observationText.trim()
                      ? builderRuns.convertingIds.has(o.id)
                        ? conversionBusy
                        : conversionIdle
                      : undefined
                  }
                  onCreateRemedialMW={training || !user ? undefined : openRemedialFor}
                  dangerNoticeAction={dangerActionOf(o)}
                />
              </ObservationMotion>
            );
          }}
        </ObservationGroupedList>
      )}

      <RemedialActionsSummary summary={summary} observationCount={(report?.observations ?? []).length} />

      {!training && report && user ? (
        <CreateRemedialMinorWorksDialog
          isOpen={remedialFor.open}
          onOpenChange={(open) => setRemedialFor((r) => ({...r, open}))}
          report={report as Record<string, unknown>}
          observations={filtered}
          initialObservationId={remedialFor.observationId}
          currentUserId={user.id}
          onCreateMW={onCreateMW}
        />
      ) : null}
      {!training && dangerFor ? (
        <DangerNoticeFromObservationsDialog
          observations={observations}
          notices={dangerNotices.notices}
          ready={dangerNotices.ready}
          loadError={dangerNotices.loadError}
          waitingForConnection={dangerNotices.waitingForConnection}
          onRetry={dangerNotices.retry}
          canCreate={dangerNotices.canCreate}
          initialObservationId={dangerFor}
          onClose={() => setDangerFor(null)}
          onOpenNotice={dangerNotices.openNotice}
          onCreate={dangerNotices.create}
        />
      ) : null}

      <ObservationCommentModal
        isOpen={dialog.isOpen}
        onOpenChange={(open) => (open ? undefined : closeDialog())}
        reportId={reportId}
        observation={dialog.tempObservation}
        isEditing={dialog.isEditing}
        recoverPhotoDrafts={!training}
        readOnly={readOnly}
        onSubmit={submit}
        onDelete={
          dialog.isEditing && dialog.editingId
            ? () => {
                const id = dialog.editingId!;
                setDialog(CLOSED);
                deleteOne(id);
              }
            : undefined
        }
      />

      <ObservationBuilderSlot
        open={builderOpen}
        onOpenChange={setBuilderOpen}
        runs={builderRuns}
        readOnly={readOnly}
        training={training}
        onReviewObservation={(id) => reviewToast(id, requestScrollTo)}
      />

      <AlertDialog open={singleDeleteId !== null} onOpenChange={(open) => (open ? undefined : setSingleDeleteId(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete Observation?</AlertDialogTitle>
            <AlertDialogDescription>
              {singleLink ? (
                <>
                  {'This observation is linked to Minor Works certificate '}
                  <strong>{singleLink.mwSerial || 'MW Cert'}</strong>
                  {'. Deleting it will remove the link but will NOT delete the MW certificate. This action cannot be undone.'}
                </>
              ) : (
                'This action cannot be undone. This will permanently delete this observation from the report.'
              )}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction onClick={() => void confirmSingleDelete()}>Delete</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={bulkOpen} onOpenChange={setBulkOpen}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{`Delete ${selectedInList.length} Observations?`}</AlertDialogTitle>
            <AlertDialogDescription>
              Are you sure you want to delete these observations? This action cannot be undone and will update the inspection schedule accordingly.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction onClick={confirmBulkDelete}>{`Delete ${selectedInList.length} Items`}</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={unlinkAsk !== null} onOpenChange={(open) => (open ? undefined : answerUnlink(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Remove Link to Schedule?</AlertDialogTitle>
            <AlertDialogDescription className="whitespace-pre-line">
              {`Setting this item to N/A will remove it from the Inspection Schedule (Item ${unlinkAsk?.ref || 'Unknown Item'}).\n\nDo you want to delete this observation entirely, or keep the text as a manual note?`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogAction className="bg-destructive text-white hover:bg-destructive/90" onClick={() => answerUnlink('delete')}>
              Delete Completely
            </AlertDialogAction>
            <AlertDialogAction onClick={() => answerUnlink('keep')}>Keep as Manual Note</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
