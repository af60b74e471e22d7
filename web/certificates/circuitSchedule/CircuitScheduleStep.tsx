import {CheckCircle2} from 'lucide-react';
import {useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {boardLayoutDefaults, generateBoardLayout, moveSelectedRows} from '../../schedules/boardLayouts.ts';
import {canonicalPhaseRef, circuitNumberForRow, isTpCircuitNumber, maxWaysForPhase, rowCountForWays} from '../../schedules/circuitRefs.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import {useApplicationForm} from '../eicr/ApplicationFormProvider.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {canEditJobFields, type InstrumentLike} from '../../domain/officeRules.ts';
import type {SignerUser} from '../signing/SignAsPicker.tsx';
import type {AddObservation} from '../eicr/useScheduleAndSummary.tsx';
import type {SaveMetadata} from '../persistence/reportPersistence.ts';
import {usePointerCapabilities} from '../../ui/usePointerCapabilities.tsx';
import type {InstrumentControlsProps} from '../../instruments/types.ts';
import {isTrainingActive, useTrainingSession} from '../../onboarding/trainingSession.tsx';
import {OnboardingReviewCheckpoint} from '../../onboarding/OnboardingReviewCheckpoint.tsx';
import {trainingScheduleDescription, useTrainingScheduleReview} from './useTrainingScheduleReview.tsx';
import {runJournaledTransaction, type JournalSyncClient} from '../../offline/journal.ts';
import {setAtFieldPath, type PlainObject} from '../../base/merge.ts';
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
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../ui/card.tsx';
import {cn} from '../../ui/cn.ts';
import {playToastHaptic} from '../../ui/haptics.ts';
import {ReadOnlyProvider, useFieldDisabled} from '../../ui/read-only.tsx';
import {Skeleton} from '../../ui/skeleton.tsx';
import {toast} from '../../ui/toast.tsx';
import {BoardDetailsForm, type BoardSupplyParameters, type LoopObservation} from '../../schedules/board/BoardDetailsForm.tsx';
import type {CircuitGridRow, ReportBoard} from '../../data/boardRecords.ts';
import type {BoardOperations} from '../../schedules/useBoardOperations.tsx';
import {getCircuitCompletion} from '../../schedules/circuitCompletion.ts';
import {
  CIRCUIT_GRID_COLUMNS,
  CIRCUIT_GRID_LAYOUTS,
  CIRCUIT_GRID_NESTED_HEADERS,
  circuitGridColumnWidths,
  circuitGridLayoutForWidth,
  type CircuitGridLayout,
} from '../../schedules/circuitGridColumns.ts';
import {
  buildFillContext,
  getFillColumn,
  planCircuitColumnCalculation,
  planColumnFill,
  planMeasuredZsFill,
  type FillColumnConfig,
} from '../../schedules/columnFill.ts';
import {ColumnFillDialog} from '../../schedules/grid/ColumnFillDialog.tsx';
import {boardFillRows, runFillPlan} from '../../schedules/grid/columnFillRunner.ts';
import {guardHeaderMouseDown, normalizeGridChanges} from '../../schedules/grid/gridEditAids.ts';
import {useGridTheme} from '../../schedules/grid/gridTheme.ts';
import {createRowMoveMenuItems, CIRCUIT_ROW_COMMANDS, renderMenuItemIcon, selectedRowIndexes, selectGridRows} from '../../schedules/grid/rowActions.ts';
import {
  CIRCUIT_ROW_EXTRA_ACTIONS,
  FEED_BOARD_COMMAND,
  PRESETTA_CIRCUIT_COMMAND,
  SAVE_CIRCUIT_TEMPLATE_COMMAND,
  THREE_POLE_COMMAND,
} from '../../schedules/grid/rowToolbar.ts';
import {ScheduleGrid} from '../../schedules/grid/ScheduleGrid.tsx';
import type {
  CellCoords,
  CellRange,
  CellRenderer,
  ContextMenuSettings,
  GridChange,
  GridColumn,
  GridRow,
  NestedHeaderCell,
  ScheduleGridInstance,
} from '../../schedules/grid/types.ts';
import {useEarthingAutofillReminder} from '../../schedules/grid/useEarthingAutofillReminder.ts';
import {BoardLayoutChooser, type BoardPhase} from '../../schedules/layout/BoardLayoutChooser.tsx';
import {BoardLayoutDialog} from '../../schedules/layout/BoardLayoutDialog.tsx';
import {deleteCircuitRows} from '../../schedules/layout/deleteCircuitRows.ts';
import {testSheetIrPlaceholder} from '../../schedules/testSheetIrDefaults.ts';
import {TestDetailsSection} from './testDetails/TestDetailsSection.tsx';
import {FaultPopover, type FaultPopoverData} from '../../schedules/grid/FaultPopover.tsx';
import {useFaultPopoverHover} from '../../schedules/grid/useFaultPopoverHover.ts';
import {useFaultFollowsSelection} from '../../schedules/grid/useFaultFollowsSelection.ts';
import {
  buildFaultMap,
  faultKey,
  faultNoticeContent,
  faultPopoverContent,
  noticeItemFor,
  validationItemFor,
  type ValidationItem,
} from '../../schedules/tools/faultMarks.ts';
import {EICR_SUPPLY, type SupplyPaths} from '../../schedules/tools/testerReadings.ts';
import type {EarthingFamily} from '../../schedules/earthingSystem.ts';
import {createThreePoleMenuItem, useThreePoleConversion} from '../../schedules/tools/ThreePoleConversion.tsx';
import {CircuitNumbersDialog} from '../../schedules/tools/CircuitNumbersDialog.tsx';
import {convertBoardToPhaseRefs, sortCircuitsByNumber} from '../../schedules/tools/circuitNumbers.ts';
import {AdditionalNotesCard, EicrNotesEditor, eicrNotesBadge} from '../../schedules/tools/NotesCard.tsx';
import {useKeepEditedCellVisible} from '../../schedules/grid/keepEditedCellVisible.ts';
import {CircuitDescriptionRail} from '../../schedules/tools/CircuitDescriptionRail.tsx';
import {ScheduleBanner} from '../../schedules/tools/ScheduleBanners.tsx';
import {TouchRowActions} from '../../schedules/tools/TouchRowActions.tsx';
import {planRcdGroupFill, RcdGroupFillDialog, rcdFillContext} from '../../schedules/tools/RcdGroupFillDialog.tsx';
import {CircuitTemplatePicker, SaveCircuitTemplateDialog} from '../../schedules/tools/CircuitTemplateDialogs.tsx';
import {applyCircuitTemplateToBoard, circuitTemplateFromRow, findNextEmptyRow, rowHasCircuitData} from '../../schedules/tools/circuitTemplates.ts';
import type {CircuitTemplate} from '../../domain/snippetCatalogue.ts';
import {Label} from '../../ui/label.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {TouchValidationPanel} from '../../schedules/tools/TouchValidationPanel.tsx';
import {useBoardLinkDialog} from '../../schedules/tools/useBoardLinkDialog.tsx';
import {useTesterReadings} from './useTesterReadings.tsx';
import {applyCellChanges, autoFillMaxZs, autoFillMaxZsMessage, createRowCache, insertBlankCircuits, planDraggedMove, reorderBoard} from './circuitEdits.ts';
import {DeferredSection} from './DeferredSection.tsx';
import {ensureBoardSetupSaved} from './boardSetupGuard.ts';
import {useScheduleImport, type ScheduleTrainingOptions} from './useScheduleImport.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {applyBoardPhaseSetup} from '../../schedules/boardSummary.ts';
import {Loader2, Upload} from 'lucide-react';

export const SCHEDULE_TITLE = 'Part 11A&B: Schedule of Circuit Details & Test Results';
const GRID_COLUMNS: GridColumn[] = CIRCUIT_GRID_COLUMNS.map(({key, type}) => ({data: key, type}));
const GRID_NESTED_HEADERS: NestedHeaderCell[][] = CIRCUIT_GRID_NESTED_HEADERS.map((level) => level.map(({label, colspan}) => ({label, colspan})));
const ACTION_CLASSES = [
  'kv-hot-action-header',
  'kv-hot-action-header-complete',
  'kv-hot-action-header-renumber',
  'kv-hot-action-header-fill',
  'kv-hot-action-header-calculate',
];
/** Room above the grid inside the window: the step's header and the card's own header. */
const GRID_VIEWPORT_OFFSET = 160;
const EMPTY_ROWS: CircuitGridRow[] = [];
/** The toolbar offers the row menu's own commands only. */
const TOOLBAR_EXTRAS = CIRCUIT_ROW_EXTRA_ACTIONS;
const ACTIVE_FIELD_DELAY_MS = 300;
/** The item an observation logged from a board's Zdb warning is linked to. */
const BOARD_ZDB_REF = 'P11A - Zdb';

const svg = (body: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
const ICONS = {
  above: svg('<path d="M12 19V5"/><path d="m5 12 7-7 7 7"/><path d="M4 21h16"/>'),
  below: svg('<path d="M12 5v14"/><path d="m19 12-7 7-7-7"/><path d="M4 3h16"/>'),
  arrowUp: svg('<path d="m5 12 7-7 7 7"/><path d="M12 19V5"/>'),
  arrowDown: svg('<path d="M12 5v14"/><path d="m19 12-7 7-7-7"/>'),
  copy: svg('<rect width="14" height="14" x="8" y="8" rx="2"/><path d="M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2"/>'),
  trash: svg('<path d="M3 6h18"/><path d="M19 6v14c0 1-1 2-2 2H7c-1 0-2-1-2-2V6"/><path d="M8 6V4c0-1 1-2 2-2h4c1 0 2 1 2 2v2"/>'),
};

type PendingSelection = {row: number; col: number} | {rows: number[]};

export interface CircuitScheduleStepProps {
  /** The live instrument menu; it gets the step's reading handler. */
  instrumentControls?: (props: InstrumentControlsProps) => ReactNode;
}

/** The report as the schedule sees it: its id, its boards and the JSON parts it reads. */
export type ScheduleReport = PlainObject & {id?: unknown; boards?: unknown};

/** What the schedule needs of a certificate's form state; each certificate's step maps its own form onto it. */
export interface ScheduleFormAdapter extends BoardOperations {
  report: ScheduleReport | null;
  updateReport(changes: ReportPatchMap | ((current: ScheduleReport) => ReportPatchMap), metadata?: SaveMetadata): Promise<{locallySaved: boolean}>;
  isLocked: boolean;
  setActiveField(path: string | null): void;
  setMutationLock(): void;
  earthingSystem: EarthingFamily;
  /** Turns a fault into an observation; null where the certificate records none. */
  addObservation: AddObservation | null;
  /** A training session: nothing reaches the synchronised tables directly. */
  training: boolean;
  /** The boards have loaded, so the automatic maximum Zs may run. */
  boardsReady: boolean;
  /** While true the step shows its loading placeholder. */
  showLoading: boolean;
  /** The earthing reminder may look at the report. */
  reminderReady: boolean;
  /** Who signs the test summary, how, and the instruments its slots offer. */
  testSummary: TestSummarySigning;
}

export interface TestSummarySigning {
  allUsers: readonly SignerUser[];
  currentUser: SignerUser | null;
  equipment: readonly InstrumentLike[];
  signAllEmptyFields(user: SignerUser, date: string): void;
  signSingleBlock(path: string, user: SignerUser, date: string): void;
}

/** The part of the adapter that each certificate's form offers under the same names. */
type SharedFormFields = Omit<
  ScheduleFormAdapter,
  'report' | 'updateReport' | 'addObservation' | 'training' | 'boardsReady' | 'showLoading' | 'reminderReady' | 'testSummary'
>;
type FormState = Pick<ScheduleFormAdapter, 'addObservation' | 'training' | 'boardsReady' | 'showLoading' | 'reminderReady' | 'testSummary'>;

/** A certificate's form as the schedule sees it: the fields both forms share, and the state that differs. */
export function scheduleFormOf(form: SharedFormFields & {report: unknown; updateReport: unknown}, state: FormState): ScheduleFormAdapter {
  return {
    report: form.report as ScheduleReport | null,
    updateReport: form.updateReport as ScheduleFormAdapter['updateReport'],
    isLocked: form.isLocked,
    setActiveField: form.setActiveField,
    setMutationLock: form.setMutationLock,
    activeBoardId: form.activeBoardId,
    setActiveBoardId: form.setActiveBoardId,
    addNewBoard: form.addNewBoard,
    duplicateBoard: form.duplicateBoard,
    deleteBoard: form.deleteBoard,
    duplicateCircuitRow: form.duplicateCircuitRow,
    earthingSystem: form.earthingSystem,
    ...state,
  };
}

export interface ScheduleNotesProps {
  report: ScheduleReport;
  updateReport: ScheduleFormAdapter['updateReport'];
  locked: boolean;
  /** Sets one dotted path of the report. */
  onFieldChange: (path: string, value: unknown) => void;
}

/** The supply values the board form and board links read, from the certificate's supply record. */
function boardSupplyParameters(record: PlainObject | null | undefined, paths: SupplyPaths): BoardSupplyParameters | null {
  const supply = record?.supplyParameters as PlainObject | undefined;
  if (!supply) return null;
  return {
    nominalVoltageV: supply[paths.voltageField] as string | undefined,
    zeOhms: supply[paths.zeField] as string | undefined,
    ipfKA: supply[paths.ipfField] as string | undefined,
  };
}

/** Where the certificates' schedules differ: titles, parts, where the supply lives and which notes they keep. */
export interface ScheduleVariant {
  kind: 'EICR' | 'EIC';
  title: string;
  testId: string;
  /** The schedule's part number in the board form and the test summary. */
  partPrefix: string;
  supply: SupplyPaths;
  /** The report column a new board belongs to the report through. */
  ownerKey: 'reportId' | 'eicReportId';
  /** The board form offers the maximum Zs source. */
  showMaximumZsSource(report: ScheduleReport): boolean;
  /** The schedule card and the test summary wait until they are near the viewport. */
  deferSections: boolean;
  /** The grid is one of the regions the editor's loading skeleton stands in for. */
  skeletonRegion: boolean;
  Notes: (props: ScheduleNotesProps) => ReactNode;
}

function useWindowLayout(): CircuitGridLayout {
  const [layout, setLayout] = useState<CircuitGridLayout>(() => circuitGridLayoutForWidth(typeof window === 'undefined' ? 1280 : window.innerWidth));
  useEffect(() => {
    const update = () => setLayout(circuitGridLayoutForWidth(window.innerWidth));
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return layout;
}

/** A description cell: the text, then for a way that feeds a board a "↳ <designation>" badge; always text nodes. */
const descriptionRenderer: CellRenderer = (cell, _row, _col, _prop, value, rowData) => {
  cell.textContent = typeof value === 'string' ? value : '';
  if (!rowData?.feedsBoardId) return;
  const badge = document.createElement('span');
  badge.className = 'board-link-badge';
  const fed = rowData.feedsBoardDesignation;
  badge.textContent = `↳ ${typeof fed === 'string' && fed !== '' ? fed : 'Board'}`;
  cell.append(badge);
};

const plainRenderer: CellRenderer = (cell, _row, _col, _prop, value) => {
  cell.textContent = value === null || value === undefined ? '' : String(value);
};

function designationOf(board: Pick<ReportBoard, 'designation'> | null | undefined): string {
  const text = typeof board?.designation === 'string' ? board.designation.trim() : '';
  return text === '' ? 'this board' : text;
}

const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

/**
 * A certificate's schedule of circuits: the report's boards, each board's
 * circuits in the grid, and the test summary. Every change goes to the form
 * state at once; the step keeps no copy of its own.
 */
export function CircuitScheduleBody({
  form,
  variant,
  instrumentControls,
  trainingScan = null,
}: CircuitScheduleStepProps & {form: ScheduleFormAdapter; variant: ScheduleVariant; trainingScan?: ScheduleTrainingOptions | null}) {
  const {
    report,
    updateReport,
    isLocked,
    setActiveField,
    setMutationLock,
    activeBoardId,
    setActiveBoardId,
    addNewBoard,
    duplicateBoard,
    deleteBoard,
    earthingSystem,
    duplicateCircuitRow,
    addObservation,
    training,
    boardsReady,
    testSummary: signing,
  } = form;
  const pointer = usePointerCapabilities();
  const locked = useFieldDisabled(isLocked);
  const syncClient = useSyncClient();
  const layout = useWindowLayout();
  const metrics = CIRCUIT_GRID_LAYOUTS[layout];
  const gridTheme = useGridTheme();
  const gridRef = useRef<ScheduleGridInstance | null>(null);
  // On touch-first devices the keyboard covers the lower screen: the edited cell is kept above it.
  const editedCell = useKeepEditedCellVisible(gridRef, pointer.useTouchUI);

  const boards = useMemo(() => (report?.boards ?? []) as unknown as ReportBoard[], [report?.boards]);
  const board = useMemo(() => boards.find((b) => b.id === activeBoardId) ?? null, [boards, activeBoardId]);
  const rowCache = useMemo(() => createRowCache(), []);
  const rows = useMemo(() => (board ? rowCache(board, boards) : EMPTY_ROWS), [board, boards, rowCache]);
  const completion = useMemo(() => getCircuitCompletion(rows), [rows]);
  const hasRows = rows.length > 0;
  const phase = board ? boardLayoutDefaults(board).phase : '1';
  const checkRcdTrip = variant.kind === 'EICR';
  const faults = useMemo(() => buildFaultMap(rows, earthingSystem, {rcdTripTime: checkRcdTrip}), [rows, earthingSystem, checkRcdTrip]);
  const touchMode = pointer.useTouchUI || layout === 'mobile';

  const [layoutSaving, setLayoutSaving] = useState(false);
  const generating = useRef(false);
  const [layoutDialogOpen, setLayoutDialogOpen] = useState(false);
  const [replaceRequest, setReplaceRequest] = useState<{ways: number; phase: BoardPhase; boardId: string} | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<ReportBoard | null>(null);
  const [fillColumn, setFillColumn] = useState<FillColumnConfig | null>(null);
  const [numbersOpen, setNumbersOpen] = useState(false);
  const [rcdFillOpen, setRcdFillOpen] = useState(false);
  const rcdFillOpener = useRef<HTMLElement | null>(null);

  // The latest values for callbacks that the grid holds on to.
  const live = useRef({report, board, boards, rows, locked, earthingSystem, training, layoutSaving, faults, touchMode});
  live.current = {report, board, boards, rows, locked, earthingSystem, training, layoutSaving, faults, touchMode};
  /** The row the user last selected: a reading without its own circuit number goes there. */
  const selectedRow = useRef<number | null>(null);
  const pendingSelection = useRef<PendingSelection | null>(null);
  const selectionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const authedFetch = useAuthenticatedFetch();
  const {apiToken} = useAuth();
  const gridRoot = useRef<HTMLDivElement | null>(null);
  useEarthingAutofillReminder({reportId: report?.id ? String(report.id) : null, earthingSystem, isLocked: locked, isReady: form.reminderReady});

  /** Replaces the active board through an updater, against the latest report. */
  const writeBoard = useCallback(
    (change: (board: ReportBoard, boards: ReportBoard[]) => ReportBoard | null, metadata?: Parameters<typeof updateReport>[1]) => {
      const boardId = live.current.board?.id;
      if (!boardId) return Promise.resolve({locallySaved: false});
      return updateReport((current) => {
        const list = (current.boards ?? []) as unknown as ReportBoard[];
        const index = list.findIndex((b) => b.id === boardId);
        if (index < 0) return {};
        const next = change(list[index]!, list);
        if (!next || next === list[index]) return {};
        return {boards: list.map((b, i) => (i === index ? next : b))} as unknown as ReportPatchMap;
      }, metadata);
    },
    [updateReport],
  );

  // ------------------------------------------------------------------ imports from test sheets and board photos

  const importer = useScheduleImport({
    reportId: report?.id ? String(report.id) : null,
    board,
    rows,
    locked,
    earthingSystem,
    fetch: authedFetch,
    apiBase: API_BASE_URL,
    signedIn: Boolean(apiToken),
    training: trainingScan,
    currentBoardId: () => live.current.board?.id ?? null,
    isLocked: () => live.current.locked,
    writeBoard: (change) => writeBoard((current, list) => change(current, rowCache(current, list))),
    saveBoardSetup: (phase, ways) => {
      const boardId = live.current.board?.id;
      if (!boardId) return Promise.resolve({locallySaved: false});
      return updateReport((current) => applyBoardPhaseSetup(boardId, phase, ways)(current as never) as unknown as ReportPatchMap);
    },
    ensureBoardSetupSynced: (target) => {
      const reportId = live.current.report?.id;
      return reportId ? ensureBoardSetupSaved(syncClient, String(reportId), target) : Promise.resolve();
    },
    prefersReducedMotion: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
    onReview: () => {
      const root = gridRoot.current;
      if (!root) return;
      root.focus({preventScroll: true});
      const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
      root.scrollIntoView({block: 'start', behavior: reduced ? 'instant' : 'smooth'});
    },
  });
  const gridReadOnly = locked || layoutSaving || importer.importing;
  const gridRows = importer.previewRows ?? rows;

  // ------------------------------------------------------------------ the edit pipeline

  const afterChange = useCallback(
    (changes: GridChange[], source: string) => {
      if (source === 'loadData' || source === 'updateData') return;
      if (live.current.locked || !live.current.report || changes.length === 0) return;
      const family = live.current.earthingSystem;
      void writeBoard((current, list) => applyCellChanges(current, rowCache(current, list), changes, family));
    },
    [writeBoard, rowCache],
  );

  // ------------------------------------------------------------------ row operations

  const gridOf = () => gridRef.current;
  const insertRows = useCallback(
    (ranges: CellRange[], where: 'above' | 'below') => {
      const grid = gridOf();
      if (!grid || live.current.locked) return;
      const selected = selectedRowIndexes(ranges, grid);
      const count = Math.max(1, selected.length);
      const index = selected.length === 0 ? grid.countRows() : where === 'above' ? selected[0]! : selected.at(-1)! + 1;
      pendingSelection.current = {rows: Array.from({length: count}, (_, k) => index + k)};
      void writeBoard((current) => insertBlankCircuits(current, index, count));
      toast.success(`${count} new circuit row(s) added.`);
    },
    [writeBoard],
  );

  const reorder = useCallback(
    (plan: {order: number[]; selectedRows: number[]} | null) => {
      if (!plan || live.current.locked) return;
      pendingSelection.current = {rows: plan.selectedRows};
      void writeBoard((current) => reorderBoard(current, plan.order));
      toast.success('Circuit order updated.');
    },
    [writeBoard],
  );

  const deleteRows = useCallback(
    async (indexes: number[]) => {
      const {report: current, board: active, locked: isLockedNow, training: inTraining} = live.current;
      if (!current || !active || isLockedNow) return;
      const {deletedCircuitIds} = deleteCircuitRows([active], active.id, indexes, indexes.length);
      if (deletedCircuitIds.length === 0) return;
      const ids = new Set(deletedCircuitIds);
      const reportId = current.id;
      try {
        if (!inTraining) {
          const tests = (active.circuit_tests ?? []).filter((t) => ids.has(t.id) || ids.has(t.circuitId));
          await runJournaledTransaction(syncClient as unknown as JournalSyncClient, (tx) => {
            for (const test of tests) tx.report_circuit_tests!.delete({id: test.id} as never);
            for (const id of deletedCircuitIds) tx.report_circuits!.delete({id} as never);
          });
        }
        pendingSelection.current = {row: indexes[0] ?? 0, col: 0};
        // The synchronised copy may already be back without the rows: then only the order is left to close up.
        let alreadyGone = false;
        const result = await updateReport(
          (latest) => {
            if (latest.id !== reportId) return {};
            const list = (latest.boards ?? []) as unknown as ReportBoard[];
            const target = list.find((b) => b.id === active.id);
            if (!target) return {};
            const now = target.circuits.flatMap((c, i) => (ids.has(c.id) ? [i] : []));
            if (now.length === 0) {
              if (target.circuits.every((c, i) => c.order === i + 1)) {
                alreadyGone = true;
                return {};
              }
              const circuits = target.circuits.map((c, i) => ({...c, order: i + 1}));
              return {boards: list.map((b) => (b.id === active.id ? {...b, circuits} : b))} as unknown as ReportPatchMap;
            }
            return {boards: deleteCircuitRows(list, active.id, now, now.length).boards} as unknown as ReportPatchMap;
          },
          {deletedCircuitIds},
        );
        if (!result.locallySaved && !alreadyGone) throw new Error('not saved');
        const n = deletedCircuitIds.length;
        toast.success(n === 1 ? `${n} row deleted.` : `${n} rows deleted.`);
      } catch {
        toast.error('Could not delete the selected rows. Please try again.');
      }
    },
    [syncClient, updateReport],
  );

  // ------------------------------------------------------------------ tools: readings, three-pole ways, board links

  const onMeasurementReceived = useTesterReadings({
    updateReport: updateReport as never,
    boardId: () => live.current.board?.id,
    selectedRow,
    supply: variant.supply,
    locked: () => live.current.locked,
    onRowMatched: (row) => {
      const grid = gridRef.current;
      if (grid && row < grid.countRows()) grid.selectCell(row, Math.max(0, grid.getSelectedLast()?.[1] ?? 0), undefined, undefined, false);
    },
  });
  const threePole = useThreePoleConversion({
    report: report as unknown as PlainObject | null,
    board,
    disabled: gridReadOnly || phase !== '3',
    hotRef: gridRef,
    updateReport: updateReport as never,
  });
  const canConvertThreePole = useRef<() => boolean>(() => false);
  canConvertThreePole.current = () =>
    !live.current.locked && !live.current.layoutSaving && live.current.board !== null && boardLayoutDefaults(live.current.board).phase === '3';
  const requestThreePole = useRef(threePole.request);
  requestThreePole.current = threePole.request;

  const supplyRecord = report?.[variant.supply.key] as PlainObject | null | undefined;
  const supplyParameters = useMemo(() => boardSupplyParameters(supplyRecord, variant.supply), [variant, supplyRecord]);
  const supplyForLinks = useMemo(() => (supplyParameters ? {nominalVoltageV: supplyParameters.nominalVoltageV} : null), [supplyParameters]);
  const boardLink = useBoardLinkDialog({
    board,
    boards,
    updateReport: updateReport as never,
    setActiveBoardId,
    supplyParameters: supplyForLinks,
    ownerKey: variant.ownerKey,
    locked,
  });
  const openBoardLink = useRef(boardLink.open);
  openBoardLink.current = boardLink.open;

  const [picker, setPicker] = useState<{row: number | null; applied: number} | null>(null);
  const [templateToSave, setTemplateToSave] = useState<CircuitTemplate | null>(null);
  const openPicker = useRef((row: number) => {
    const active = live.current.board;
    if (!active) return;
    setPicker({row: active.circuits[row] ? row : findNextEmptyRow(active.circuits, active.circuit_tests ?? [], 0), applied: 0});
  });
  const applyTemplate = (template: CircuitTemplate, replace: boolean, row: number | null) => {
    const active = live.current.board;
    if (row === null || !active || live.current.locked) return;
    const circuit = active.circuits[row];
    if (!circuit) return void toast.error('Could not find the selected circuit');
    void writeBoard((current) => applyCircuitTemplateToBoard(current, row, template, {replace, earthingSystem: live.current.earthingSystem})).then(
      ({locallySaved}) => {
        if (!locallySaved) return void toast.error('The template could not be saved. Check the report save status.');
        const latest = live.current.board;
        const next = latest ? findNextEmptyRow(latest.circuits, latest.circuit_tests ?? [], row + 1) : null;
        setPicker((state) => (state ? {row: next, applied: state.applied + 1} : state));
        toast.success(`${template.description || 'Circuit template'} added to circuit ${circuit.circuitNumber?.trim() || row + 1}`);
      },
    );
  };

  const contextMenu = useMemo<ContextMenuSettings>(() => {
    const rowItems = createRowMoveMenuItems({
      icons: ICONS,
      grid: gridOf,
      isLocked: () => live.current.locked,
      move: (selected, direction) => reorder(moveSelectedRows(live.current.rows.length, selected, direction)),
      duplicate: (selected) => {
        const active = live.current.board;
        if (!active || live.current.locked) return;
        const last = selected.at(-1) ?? 0;
        pendingSelection.current = {rows: selected.map((_, k) => last + 1 + k)};
        duplicateCircuitRow(selected, active.id);
      },
      remove: (selected) => void deleteRows(selected),
    });
    const hiddenWhenLocked = () => live.current.locked;
    return {
      items: {
        row_above: {
          name: 'Insert Row Above',
          icon: () => renderMenuItemIcon(ICONS.above),
          hidden: hiddenWhenLocked,
          callback: (_k, ranges) => insertRows(ranges, 'above'),
        },
        row_below: {
          name: 'Insert Row Below',
          icon: () => renderMenuItemIcon(ICONS.below),
          hidden: hiddenWhenLocked,
          callback: (_k, ranges) => insertRows(ranges, 'below'),
        },
        separator_1: {separator: true},
        [CIRCUIT_ROW_COMMANDS.up]: rowItems[CIRCUIT_ROW_COMMANDS.up]!,
        [CIRCUIT_ROW_COMMANDS.down]: rowItems[CIRCUIT_ROW_COMMANDS.down]!,
        [CIRCUIT_ROW_COMMANDS.remove]: rowItems[CIRCUIT_ROW_COMMANDS.remove]!,
        separator_2: {separator: true},
        [CIRCUIT_ROW_COMMANDS.duplicate]: rowItems[CIRCUIT_ROW_COMMANDS.duplicate]!,
        separator_3: {separator: true},
        [PRESETTA_CIRCUIT_COMMAND]: {
          name: 'Fill from Snippet...',
          hidden: hiddenWhenLocked,
          callback: (_k, ranges) => {
            const grid = gridOf();
            const selected = grid ? selectedRowIndexes(ranges, grid) : [];
            openPicker.current(selected[0] ?? -1);
          },
        },
        [SAVE_CIRCUIT_TEMPLATE_COMMAND]: {
          name: 'Save Row as Snippet...',
          hidden: hiddenWhenLocked,
          disabled: (ranges) => {
            const grid = gridOf();
            return !grid || selectedRowIndexes(ranges, grid).length !== 1;
          },
          callback: (_k, ranges) => {
            const grid = gridOf();
            const selected = grid ? selectedRowIndexes(ranges, grid) : [];
            const row = selected.length === 1 ? live.current.rows[selected[0]!] : undefined;
            if (row && !live.current.locked) setTemplateToSave(circuitTemplateFromRow(row));
          },
        },
        [THREE_POLE_COMMAND]: createThreePoleMenuItem(
          () => canConvertThreePole.current(),
          (selected) => requestThreePole.current(selected),
          gridOf,
          () => live.current.board?.circuits ?? [],
        ),
        [FEED_BOARD_COMMAND]: {
          // The menu draws names as text, so a designation holding markup stays text.
          name: (ranges) => {
            const grid = gridOf();
            const selected = grid ? selectedRowIndexes(ranges, grid) : [];
            const fed = selected.length === 1 ? live.current.board?.circuits[selected[0]!]?.feedsBoardId : null;
            if (!fed) return 'Feed Distribution Board...';
            const target = live.current.boards.find((b) => b.id === fed);
            return `Manage Link → ${target?.designation?.trim() || 'Board'}`;
          },
          hidden: hiddenWhenLocked,
          disabled: (ranges) => {
            const grid = gridOf();
            return !grid || selectedRowIndexes(ranges, grid).length !== 1;
          },
          callback: (_k, ranges) => {
            const grid = gridOf();
            const selected = grid ? selectedRowIndexes(ranges, grid) : [];
            if (selected.length === 1) openBoardLink.current(selected[0]!);
          },
        },
      },
    };
    // Built once: every item reads the current report, board and lock through `live`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const beforeRowMove = useCallback((moved: number[], target: number) => reorder(planDraggedMove(live.current.rows.length, moved, target)), [reorder]);

  // A row operation's selection, once the grid shows the new rows.
  useLayoutEffect(() => {
    const pending = pendingSelection.current;
    const grid = gridRef.current;
    if (!pending || !grid) return;
    pendingSelection.current = null;
    if ('rows' in pending) selectGridRows(grid, pending.rows);
    else if (grid.countRows() > 0) grid.selectCell(Math.min(pending.row, grid.countRows() - 1), Math.max(0, pending.col), undefined, undefined, false);
  }, [rows]);

  // ------------------------------------------------------------------ cells, headers, selection

  const cells = useCallback((row: number, _col: number, prop: string) => {
    const data = live.current.rows[row];
    const placeholder = data ? testSheetIrPlaceholder(data, prop) : '';
    const fault = live.current.faults.get(faultKey(row, prop));
    const properties = {className: cn('htCenter htMiddle', fault?.className), placeholder: placeholder || undefined};
    if (!data) return properties;
    if (prop === 'description') {
      return {
        ...properties,
        className: cn(properties.className, data.feedsBoardId && 'circuit-feeds-board'),
        renderer: data.feedsBoardId ? descriptionRenderer : plainRenderer,
      };
    }
    return properties;
    // Stable: the rows are read through `live`, and a new function would redraw every cell.
  }, []);

  const openRcdFill = useCallback((opener: HTMLElement | null) => {
    if (live.current.locked || !live.current.board) return;
    rcdFillOpener.current = opener;
    setRcdFillOpen(true);
  }, []);

  const afterGetColHeader = useCallback(
    (col: number, cell: HTMLElement, level: number) => {
      cell.classList.remove(...ACTION_CLASSES);
      for (const attribute of ['data-hot-action', 'data-rcd-group-fill', 'aria-haspopup', 'title', 'aria-label']) cell.removeAttribute(attribute);
      const key = CIRCUIT_GRID_COLUMNS[col]?.key;
      // The "RCD" group header, where its four columns start, opens the RCD group fill.
      if (level === 0 && key === 'rcd_bsEn' && !live.current.locked) {
        cell.dataset.rcdGroupFill = 'true';
        cell.title = 'Fill RCD details';
        cell.setAttribute('aria-label', 'Fill RCD details');
        cell.setAttribute('aria-haspopup', 'dialog');
        cell.tabIndex = 0;
        cell.onkeydown = (event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          event.stopPropagation();
          openRcdFill(cell);
        };
        return;
      }
      if (cell.onkeydown) {
        cell.onkeydown = null;
        cell.removeAttribute('tabindex');
      }
      if (level !== 1 || live.current.locked) return;
      const mark = (kind: string, action: string, label: string) => {
        cell.classList.add('kv-hot-action-header', `kv-hot-action-header-${kind}`);
        cell.dataset.hotAction = action;
        cell.title = label;
        cell.setAttribute('aria-label', label);
      };
      if (key === 'testComplete') return mark('complete', 'complete', 'Set circuit completion');
      if (key === 'circuitNumber') return mark('renumber', 'renumber', 'Open circuit number actions');
      const config = getFillColumn(col);
      if (!config) return;
      if (key === 'maxZsMeasuredOhms') mark('calculate', 'calculate', 'Calculate or fill measured Max Zs');
      else mark('fill', 'fill', `Fill ${config.label || 'this column'}`);
    },
    [openRcdFill],
  );

  const beforeOnCellMouseDown = useCallback(
    (event: MouseEvent, coords: CellCoords) => {
      if (coords.row === -2 && CIRCUIT_GRID_COLUMNS[coords.col]?.key === 'rcd_bsEn' && !live.current.locked && live.current.board) {
        event.stopImmediatePropagation();
        event.preventDefault();
        openRcdFill(event.target instanceof Element ? event.target.closest<HTMLElement>('[data-rcd-group-fill]') : null);
        return;
      }
      guardHeaderMouseDown(event, coords);
      if (coords.row !== -1 || live.current.locked || !live.current.board) return;
      if (CIRCUIT_GRID_COLUMNS[coords.col]?.key === 'circuitNumber') {
        event.stopImmediatePropagation();
        event.preventDefault();
        setNumbersOpen(true);
        return;
      }
      const config = getFillColumn(coords.col);
      if (!config) return;
      event.stopImmediatePropagation();
      event.preventDefault();
      setFillColumn(config);
    },
    [openRcdFill],
  );

  const [popoverData, setPopoverData] = useState<(FaultPopoverData & {observationText?: string; c3ObservationText?: string; location: string}) | null>(null);
  const logsObservations = useRef(addObservation !== null);
  logsObservations.current = addObservation !== null;
  const hover = useFaultPopoverHover(popoverData, setPopoverData as (data: FaultPopoverData | null) => void);
  const popoverFor = useCallback((row: number, col: number, cell: HTMLElement) => {
    const key = CIRCUIT_GRID_COLUMNS[col]?.key;
    const data = live.current.rows[row];
    const mark = key ? live.current.faults.get(faultKey(row, key)) : undefined;
    if (!mark || !data || !key) return null;
    const content = logsObservations.current ? faultPopoverContent : faultNoticeContent;
    return {...content(mark, data, live.current.board?.designation, data[key as keyof typeof data]), target: cell};
  }, []);
  // The hovered-or-selected cell: on a desktop the popover follows it, so a
  // keyboard user reaches a fault too; on touch the validation panel reads it.
  const followed = useFaultFollowsSelection({gridRef, touchMode, faultAt: popoverFor, show: hover.showAt});
  const selectedCell = followed.cell;
  const clearFollowedCell = followed.clear;
  const selectFollowedCell = followed.select;
  // A row remembered on another board must not take this board's readings.
  useEffect(() => {
    selectedRow.current = null;
    clearFollowedCell();
  }, [activeBoardId, clearFollowedCell]);

  const afterSelection = useCallback(
    (row: number, col: number) => {
      if (selectionTimer.current) clearTimeout(selectionTimer.current);
      selectedRow.current = row >= 0 ? row : null;
      selectFollowedCell(row, col);
      const id = live.current.rows[row]?.id;
      const key = CIRCUIT_GRID_COLUMNS[col]?.key;
      if (!id || !key) return;
      selectionTimer.current = setTimeout(() => setActiveField(`circuitGrid.${id}.${key}`), ACTIVE_FIELD_DELAY_MS);
    },
    [setActiveField, selectFollowedCell],
  );
  const {clearEditingState} = editedCell;
  const afterDeselect = useCallback(() => {
    clearEditingState();
    if (selectionTimer.current) clearTimeout(selectionTimer.current);
    if (!live.current.touchMode) {
      selectedRow.current = null;
      clearFollowedCell();
    }
    setActiveField(null);
  }, [setActiveField, clearEditingState, clearFollowedCell]);
  useEffect(
    () => () => {
      if (selectionTimer.current) clearTimeout(selectionTimer.current);
    },
    [],
  );

  const colWidths = useMemo(() => circuitGridColumnWidths(layout, phase), [layout, phase]);
  const beforeChange = useCallback((changes: (GridChange | null)[]) => normalizeGridChanges(changes), []);

  // ------------------------------------------------------------------ column fill

  const fillTarget = useCallback(() => {
    const grid = gridRef.current;
    const active = live.current.board;
    if (!grid || !active) return null;
    return {
      boardId: active.id,
      rows: boardFillRows(
        grid,
        active.circuits.map((c) => c.id),
      ),
      earthingSystem: live.current.earthingSystem,
    };
  }, []);
  const fillContext = useMemo(() => {
    if (!fillColumn || !board) return null;
    const target = fillTarget();
    return target ? buildFillContext(target, fillColumn, board.zdbOhms) : null;
    // The rows are read from the grid, which shows `rows`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fillColumn, board, rows, fillTarget]);
  const runPlan = (plan: Parameters<typeof runFillPlan>[1]) => {
    const grid = gridRef.current;
    if (grid && !live.current.locked) runFillPlan(grid, plan);
  };
  const closeFill = (open: boolean) => {
    if (open) return;
    setFillColumn(null);
    gridRef.current?.listen();
  };

  // ------------------------------------------------------------------ board layout

  const generate = useCallback(
    async (request: {ways: number; phase: BoardPhase; boardId: string}) => {
      if (generating.current) return;
      generating.current = true;
      setMutationLock();
      const toastId = toast.loading('Generating new board layout...');
      setLayoutSaving(true);
      setLayoutDialogOpen(false);
      try {
        const result = await updateReport(
          (current) => {
            const list = (current.boards ?? []) as unknown as ReportBoard[];
            const next = generateBoardLayout(list, request.boardId, rowCountForWays(request.ways, request.phase), request.phase);
            return {boards: next.boards} as unknown as ReportPatchMap;
          },
          {deletedCircuitIds: live.current.board?.circuits.map((c) => c.id) ?? []},
        );
        if (result.locallySaved) toast.success('Board layout saved on this device', {id: toastId});
        else toast.error('Board layout could not be saved. Check the save status before retrying.', {id: toastId});
      } catch {
        toast.error('Board layout could not be saved. Check the save status before retrying.', {id: toastId});
      } finally {
        generating.current = false;
        setLayoutSaving(false);
      }
    },
    [setMutationLock, updateReport],
  );

  const requestLayout = useCallback(
    (choice: {ways: number; phase: BoardPhase}) => {
      const {board: active, report: current, locked: isLockedNow} = live.current;
      if (generating.current || isLockedNow) return;
      if (!active) {
        toast.error('Cannot generate circuits: No active board selected.');
        return;
      }
      if (!current?.id) {
        toast.error('Cannot generate circuits. Report data is missing.');
        return;
      }
      const max = maxWaysForPhase(choice.phase);
      if (!Number.isInteger(choice.ways) || choice.ways < 1 || choice.ways > max) {
        toast.error(`Please enter a valid number of ways (1-${max}).`);
        return;
      }
      const request = {...choice, boardId: active.id};
      if (active.circuits.length > 0) {
        setLayoutDialogOpen(false);
        setReplaceRequest(request);
        return;
      }
      return generate(request);
    },
    [generate],
  );

  const chooseQuickLayout = useCallback(
    async (choice: {ways: number; phase: BoardPhase}) => {
      const boardId = live.current.board?.id;
      await requestLayout(choice);
      requestAnimationFrame(() => {
        const grid = gridRef.current;
        if (!grid || live.current.board?.id !== boardId || live.current.rows.length === 0) return;
        grid.selectCell(0, 1);
        grid.listen();
      });
    },
    [requestLayout],
  );

  // ------------------------------------------------------------------ boards

  const handleBoardFieldChange = useCallback(
    (path: string, value: unknown) => {
      if (!live.current.board) return;
      void writeBoard((current) => setAtFieldPath(current, path.split('.'), value) as unknown as ReportBoard);
    },
    [writeBoard],
  );
  const handleBoardFieldChangeBatch = useCallback(
    (patch: Record<string, unknown>) => {
      if (!live.current.board) return;
      void writeBoard((current) => {
        let next: PlainObject = current as unknown as PlainObject;
        for (const [path, value] of Object.entries(patch)) next = setAtFieldPath(next, path.split('.'), value);
        return next as unknown as ReportBoard;
      });
    },
    [writeBoard],
  );
  const handleReportFieldChange = useCallback(
    (path: string, value: unknown) => {
      const current = live.current.report;
      if (!current) return;
      const segments = path.split('.');
      const top = segments[0]!;
      const next = setAtFieldPath(current, segments, value);
      void updateReport({[top]: next[top]} as ReportPatchMap);
    },
    [updateReport],
  );
  const requestDeleteBoard = useCallback((id: string) => {
    const list = (live.current.report?.boards ?? []) as unknown as ReportBoard[];
    if (list.length <= 1) {
      toast.error('Cannot delete the last remaining board schedule.');
      return;
    }
    const target = list.find((b) => b.id === id);
    if (target) setDeleteTarget(target);
  }, []);
  const confirmDeleteBoard = () => {
    const target = deleteTarget;
    setDeleteTarget(null);
    if (!target) return;
    playToastHaptic('warning');
    if (target.id === activeBoardId) {
      const index = boards.findIndex((b) => b.id === target.id);
      const neighbour = index > 0 ? boards[index - 1] : boards[index + 1];
      if (neighbour) setActiveBoardId(neighbour.id);
    }
    void deleteBoard(target.id);
  };

  // ------------------------------------------------------------------ automatic maximum Zs

  const recordedFamily = useRef<string | null>(null);
  useEffect(() => {
    if (!report || !boardsReady) return;
    if ((earthingSystem !== 'TN' && earthingSystem !== 'TT') || boards.length === 0) {
      recordedFamily.current = earthingSystem;
      return;
    }
    if (recordedFamily.current === earthingSystem) return;
    recordedFamily.current = earthingSystem;
    if (locked) return;
    // Against the latest report: a cell edit may land between this render and the write.
    let filled = 0;
    void updateReport((current) => {
      const result = autoFillMaxZs((current.boards ?? []) as unknown as ReportBoard[], earthingSystem);
      filled = result.filled;
      return filled === 0 ? {} : ({boards: result.boards} as unknown as ReportPatchMap);
    }).then(({locallySaved}) => {
      if (locallySaved && filled > 0) toast.success(autoFillMaxZsMessage(filled, earthingSystem));
    });
  }, [earthingSystem, boards, report, boardsReady, locked, updateReport]);

  // ------------------------------------------------------------------ circuit numbers

  const renumber = () => {
    const grid = gridRef.current;
    const active = live.current.board;
    if (!grid || !active || live.current.locked) return;
    if (active.circuits.length === 0) return void toast.error('No circuits to renumber');
    if (active.circuits.some((c) => isTpCircuitNumber(c.circuitNumber))) return void toast.error('Use Reorganise to sort a board with TP circuits.');
    const layoutPhase = boardLayoutDefaults(active).phase;
    const changes = active.circuits.map((_c, i) => [i, 'circuitNumber', circuitNumberForRow(i, layoutPhase)] as [number, string, unknown]);
    grid.setDataAtRowProp(changes, 'renumber');
    const n = changes.length;
    toast.success(`Renumbered ${plural(n, 'circuit')}`, {
      description: layoutPhase === '3' ? 'Three-phase sequence (1/L1, 1/L2, 1/L3)' : 'Single-phase sequence (1, 2, 3...)',
    });
  };
  const reorganise = () => {
    const active = live.current.board;
    if (!active || live.current.locked) return;
    if (active.circuits.length === 0) return void toast.error('No circuits to reorganise');
    const sorted = sortCircuitsByNumber(active.circuits, active.circuit_tests ?? []);
    if (!sorted.changed) {
      toast.info('Circuit order already matches the No column', {description: `${plural(sorted.numberedCount, 'numbered circuit')} checked`});
      return;
    }
    void writeBoard((current) => {
      const again = sortCircuitsByNumber(current.circuits, current.circuit_tests ?? []);
      return {...current, circuits: again.circuits, circuit_tests: again.circuitTests};
    });
    const n = sorted.circuits.length;
    toast.success(`Reorganised ${plural(n, 'circuit')}`, {
      description: sorted.numberedCount < n ? 'Rows without a usable number were kept at the end.' : 'Rows were sorted by the No column.',
    });
  };
  const convertNumbers = async () => {
    const boardId = live.current.board?.id;
    if (!boardId || live.current.locked) return;
    let duplicate: string | null = null;
    const result = await updateReport((current) => {
      const converted = convertBoardToPhaseRefs((current.boards ?? []) as unknown as ReportBoard[], boardId);
      duplicate = converted.duplicate;
      return converted.boards ? ({boards: converted.boards} as unknown as ReportPatchMap) : {};
    });
    if (duplicate) toast.error('Resolve duplicate circuit numbers before converting', {description: `More than one row refers to ${duplicate}.`});
    else if (result.locallySaved) toast.success('Circuit number format saved on this device');
    else toast.error('Circuit number format could not be saved. Check the save status before retrying.');
  };
  const canConvertNumbers =
    !gridReadOnly && board !== null && board.phaseConfiguration !== '1' && board.circuits.some((c) => canonicalPhaseRef(c.circuitNumber) !== null);

  // ------------------------------------------------------------------ fault marks

  const afterOnCellMouseOver = useCallback(
    (event: MouseEvent, coords: CellCoords, cell: HTMLElement) => {
      if (live.current.touchMode || coords.row < 0) return;
      const data = popoverFor(coords.row, coords.col, cell);
      if (data) hover.enterCell(event, cell, data);
    },
    [hover, popoverFor],
  );
  const afterOnCellMouseOut = useCallback((event: MouseEvent) => hover.leaveCell(event), [hover]);
  // A cell whose fault appears or clears keeps its row object when only the earthing changed.
  useEffect(() => gridRef.current?.render(), [earthingSystem]);

  const logObservation = useCallback(
    async (
      observation: {code: string; observationText: string; locationReference: string; linkedItemRef?: string},
      toastText: (code: string) => [string, string?],
    ) => {
      if (live.current.locked || !addObservation) return;
      const id = await addObservation(observation);
      const [title, description] = toastText(observation.code);
      if (id) toast.success(title, description ? {description} : undefined);
      else toast.error('The observation could not be logged. Check the report save status.');
    },
    [addObservation],
  );
  const logFromPopover = (code: string) => {
    const data = popoverData;
    if (!data?.observationText) return;
    const text = code === 'C3' && data.c3ObservationText ? data.c3ObservationText : data.observationText;
    setPopoverData(null);
    void logObservation({code, observationText: text!, locationReference: data.location}, (c) => [
      'Observation logged',
      `Recorded ${c} defect for ${data.location}`,
    ]);
  };
  // A Zdb above the typical maximum of the earthing system, logged from the board card.
  const logLoopObservation = useCallback(
    ({code, observationText}: LoopObservation) => {
      const current = live.current.board;
      const name = [current?.designation, current?.location].map((v) => (typeof v === 'string' ? v.trim() : '')).find(Boolean) ?? 'Origin board';
      void logObservation({code, linkedItemRef: BOARD_ZDB_REF, observationText, locationReference: name}, (c) => [
        'Observation logged',
        `Recorded ${c} defect for ${name} Zdb`,
      ]);
    },
    [logObservation],
  );
  const validationItems = useMemo<ValidationItem[]>(() => {
    if (!touchMode || !selectedCell) return [];
    const key = CIRCUIT_GRID_COLUMNS[selectedCell.col]?.key;
    const data = rows[selectedCell.row];
    const mark = key ? faults.get(faultKey(selectedCell.row, key)) : undefined;
    if (!mark || !data) return [];
    return [(addObservation ? validationItemFor : noticeItemFor)(mark, data, selectedCell.row)];
  }, [touchMode, selectedCell, rows, faults, addObservation]);
  // While the panel is up, a press elsewhere on the page ends the cell's selection
  // entirely, so the panel does not linger over what the user turned to. The
  // touch row toolbar acts on the grid's selection, so a press there keeps it.
  const panelShown = validationItems.length > 0;
  useEffect(() => {
    if (!panelShown) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest('[data-mobile-table-validation-panel], .circuit-schedule-grid, [data-touch-row-actions]')) return;
      if (selectionTimer.current) clearTimeout(selectionTimer.current);
      gridRef.current?.deselectCell();
      clearEditingState();
      selectedRow.current = null;
      clearFollowedCell();
      setPopoverData(null);
      setActiveField(null);
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [panelShown, clearEditingState, setActiveField, clearFollowedCell]);
  const logFromPanel = (item: ValidationItem, code: string, text: string) => {
    const designation = board?.designation?.trim() || 'DB';
    void logObservation({code, observationText: text, locationReference: `${designation} / ${item.locationRef}`}, (c) => [`Logged ${c} Observation`]);
  };

  // ------------------------------------------------------------------ the page

  if (!report) return null;
  const grid = (
    <div
      ref={gridRoot}
      tabIndex={-1}
      className={cn('circuit-schedule-grid')}
      data-grid-theme={gridTheme}
      data-eicr-skeleton-region={variant.skeletonRegion ? 'circuit-grid' : undefined}
    >
      <ScheduleGrid
        gridRef={gridRef}
        data={gridRows as unknown as GridRow[]}
        columns={GRID_COLUMNS}
        nestedHeaders={GRID_NESTED_HEADERS}
        colWidths={colWidths}
        rowHeights={metrics.rowHeight}
        fixedColumnsStart={metrics.frozenColumns}
        stretchColumns
        manualRowMove
        readOnly={gridReadOnly}
        contextMenu={contextMenu}
        cells={cells}
        beforeChange={beforeChange}
        afterChange={afterChange}
        beforeRowMove={beforeRowMove}
        afterGetColHeader={afterGetColHeader}
        beforeOnCellMouseDown={beforeOnCellMouseDown}
        afterSelection={afterSelection}
        afterDeselect={afterDeselect}
        afterBeginEditing={editedCell.handleAfterBeginEditing}
        afterOnCellMouseOver={afterOnCellMouseOver}
        afterOnCellMouseOut={afterOnCellMouseOut}
        viewportOffset={GRID_VIEWPORT_OFFSET}
      />
    </div>
  );

  const scheduleCard = (
    <Card className={cn('transition-opacity', locked && 'opacity-60 grayscale-[40%]')} data-testid="circuit-schedule-card">
      <CardHeader className="flex flex-col gap-3 md:flex-row md:items-start md:justify-between">
        <div className="space-y-1.5">
          <CardTitle>{variant.title}</CardTitle>
          <CardDescription>Comprehensive circuit testing data with electrical measurements and safety verification results</CardDescription>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {instrumentControls ? instrumentControls({onMeasurementReceived, disabled: locked || !hasRows}) : null}
          {completion.isComplete ? (
            <span title={`All ${completion.testableCount} testable circuits are complete!`} className="inline-flex">
              <Button type="button" size="sm" disabled={locked} className="bg-emerald-600 text-white hover:bg-emerald-600">
                <CheckCircle2 aria-hidden /> Ready for QS
              </Button>
            </span>
          ) : (
            <Button
              type="button"
              size="sm"
              data-onboarding-anchor={variant.kind === 'EICR' ? 'schedule-upload' : undefined}
              disabled={locked || layoutSaving || importer.importing || !board}
              onClick={importer.openUpload}
            >
              {importer.importing ? <Loader2 aria-hidden className="animate-spin" /> : <Upload aria-hidden />}
              {importer.importing ? 'Processing...' : 'Upload Schedule'}
            </Button>
          )}
          {importer.importedCount > 0 && hasRows && !locked ? (
            <span title="Add circuits from another page of the same schedule. New circuits will be appended after existing ones." className="inline-flex">
              <Button type="button" size="sm" variant="outline" disabled={importer.importing} onClick={importer.openUpload}>
                Import Another Sheet
              </Button>
            </span>
          ) : null}
          {board ? (
            <BoardLayoutDialog
              key={board.id}
              board={board}
              open={layoutDialogOpen}
              onOpenChange={setLayoutDialogOpen}
              onGenerate={(choice) => void requestLayout(choice)}
              disabled={locked || layoutSaving}
              hasLayout={hasRows}
            />
          ) : null}
        </div>
      </CardHeader>
      <CardContent className="space-y-3">
        {board ? (
          <TouchRowActions
            hotRef={gridRef}
            enabled={touchMode && hasRows}
            disabled={gridReadOnly}
            scopeKey={board.id}
            rows={rows}
            faults={faults}
            extras={TOOLBAR_EXTRAS}
            threePoleConversion={phase === '3'}
            idleMessage={completion.isComplete ? 'Board complete. Tap No cells to select circuits.' : undefined}
            fallback={<ScheduleBanner complete={completion.isComplete} testableCount={completion.testableCount} />}
          />
        ) : null}
        <CircuitDescriptionRail hotRef={gridRef} scopeKey={board?.id ?? ''}>
          {grid}
        </CircuitDescriptionRail>
        {board && !hasRows && !locked ? <BoardLayoutChooser key={board.id} board={board} disabled={layoutSaving} onGenerate={chooseQuickLayout} /> : null}
      </CardContent>
    </Card>
  );

  const testSummary = (
    <TestDetailsSection
      report={report as unknown as Record<string, unknown>}
      isLocked={locked}
      allUsers={signing.allUsers}
      currentUser={signing.currentUser}
      userEquipmentList={signing.equipment}
      setActiveField={setActiveField}
      handleFieldChange={handleReportFieldChange}
      signAllEmptyFields={signing.signAllEmptyFields}
      signSingleBlock={signing.signSingleBlock}
      partPrefix={variant.partPrefix}
      reportType={variant.kind}
    />
  );

  return (
    <ReadOnlyProvider readOnly={locked}>
      <div className="space-y-6" data-testid={variant.testId}>
        {form.showLoading ? (
          <div className="space-y-6" aria-busy="true">
            <span role="status" className="sr-only">
              Loading circuit schedule…
            </span>
            <Skeleton className="h-64 w-full" />
            <Skeleton className="h-96 w-full" />
          </div>
        ) : (
          <>
            {board ? (
              <BoardDetailsForm
                activeBoard={board}
                activeBoardId={activeBoardId}
                report={{boards}}
                isLocked={locked}
                setActiveBoardId={setActiveBoardId}
                setActiveField={setActiveField}
                handleBoardFieldChange={handleBoardFieldChange}
                handleBoardFieldChangeBatch={handleBoardFieldChangeBatch}
                addNewBoard={addNewBoard}
                onDuplicateBoard={duplicateBoard}
                onDeleteBoard={requestDeleteBoard}
                supplyParameters={supplyParameters}
                systemTypeAndEarthing={supplyRecord?.systemTypeAndEarthing as PlainObject | undefined}
                partPrefix={variant.partPrefix}
                showMaximumZsSource={variant.showMaximumZsSource(report)}
                onLogLoopObservation={addObservation ? logLoopObservation : undefined}
              />
            ) : (
              <Card>
                <CardHeader>
                  <CardTitle>No distribution board</CardTitle>
                  <CardDescription>This report has no board schedule yet.</CardDescription>
                </CardHeader>
                {!locked ? (
                  <CardContent>
                    <Button type="button" onClick={addNewBoard}>
                      Add board
                    </Button>
                  </CardContent>
                ) : null}
              </Card>
            )}
            {variant.deferSections ? (
              <>
                <DeferredSection label="circuit schedule" eager={training} minHeight={Math.max(metrics.rowHeight, rows.length * metrics.rowHeight + 100) + 200}>
                  {scheduleCard}
                </DeferredSection>
                <DeferredSection label="test results summary" eager={training} minHeight={360}>
                  {testSummary}
                </DeferredSection>
              </>
            ) : (
              <>
                {scheduleCard}
                {testSummary}
              </>
            )}
            <variant.Notes report={report} updateReport={updateReport} locked={locked} onFieldChange={handleReportFieldChange} />
          </>
        )}
      </div>

      {importer.dialogs}
      <AlertDialog
        open={replaceRequest !== null}
        onOpenChange={(open) => {
          if (open) return;
          setReplaceRequest(null);
          setLayoutDialogOpen(true);
        }}
      >
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Replace Board Layout?</AlertDialogTitle>
            <AlertDialogDescription>
              {`This board currently has ${board?.circuits.length ?? 0} circuits. Generating a new layout will permanently delete all existing circuits and test results for ${designationOf(board)}. This action cannot be undone.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className="bg-destructive text-white hover:bg-destructive/90"
              disabled={layoutSaving || locked}
              onClick={(event) => {
                event.preventDefault();
                const request = replaceRequest;
                setReplaceRequest(null);
                if (request && request.boardId === live.current.board?.id) void generate(request);
              }}
            >
              Replace & Generate
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={deleteTarget !== null} onOpenChange={(open) => !open && setDeleteTarget(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{`Delete ${designationOf(deleteTarget)}?`}</AlertDialogTitle>
            <AlertDialogDescription>
              {`This will permanently delete ${deleteTarget?.circuits.length ?? 0} circuits and their test results. This action cannot be undone.`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction className="bg-destructive text-white hover:bg-destructive/90" onClick={confirmDeleteBoard}>
              Delete board
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      {threePole.dialog}
      {rcdFillOpen && board && !locked ? (
        <RcdGroupFillDialog
          // Keyed apart from the column-fill dialog beside it, which is keyed by the board too.
          key={`rcd-fill-${board.id}`}
          context={rcdFillContext(board.id, earthingSystem, rows)}
          onOpenAutoFocus={() => gridRef.current?.unlisten()}
          onOpenChange={(open) => {
            setRcdFillOpen(open);
            if (!open) gridRef.current?.listen();
          }}
          restoreFocus={() => {
            const opener = rcdFillOpener.current;
            rcdFillOpener.current = null;
            const target = opener?.isConnected ? opener : gridRef.current?.rootElement.querySelector<HTMLElement>('[data-rcd-group-fill="true"]');
            target?.focus({preventScroll: true});
            return Boolean(target);
          }}
          onFill={(details, replace, scope) => {
            const grid = gridRef.current;
            const current = live.current.board;
            // A dialog left open across a board switch fills nothing.
            if (!grid || live.current.locked || !current || scope.boardId !== current.id) return;
            const {changes, rows: changed} = planRcdGroupFill(
              rcdFillContext(current.id, live.current.earthingSystem, live.current.rows),
              details,
              replace,
              scope,
            );
            if (changes.length === 0) return void toast.info('No RCD details changed');
            grid.setDataAtRowProp(changes, 'columnFill');
            toast.success(`Updated RCD details for ${plural(changed, 'circuit')}`);
          }}
        />
      ) : null}
      {picker && board ? (
        <CircuitTemplatePicker
          open
          onOpenChange={(open) => !open && setPicker(null)}
          onApply={(template, replace) => applyTemplate(template, replace, picker.row)}
          onSkipAndApply={(template) =>
            applyTemplate(template, false, picker.row === null ? null : findNextEmptyRow(board.circuits, board.circuit_tests ?? [], picker.row + 1))
          }
          targetLabel={
            picker.row === null || !board.circuits[picker.row] ? null : `Circuit ${board.circuits[picker.row]!.circuitNumber?.trim() || picker.row + 1}`
          }
          targetHasData={
            picker.row !== null &&
            !!board.circuits[picker.row] &&
            rowHasCircuitData(
              board.circuits[picker.row]!,
              (board.circuit_tests ?? []).find((t) => t.circuitId === board.circuits[picker.row!]!.id),
            )
          }
          targetFeedsBoard={picker.row !== null && !!board.circuits[picker.row]?.feedsBoardId}
          nextEmptyLabel={(() => {
            const next = picker.row === null ? null : findNextEmptyRow(board.circuits, board.circuit_tests ?? [], picker.row + 1);
            return next === null ? null : `Circuit ${board.circuits[next]!.circuitNumber?.trim() || next + 1}`;
          })()}
          appliedCount={picker.applied}
        />
      ) : null}
      {templateToSave ? (
        <SaveCircuitTemplateDialog
          key={templateToSave.description}
          open
          onOpenChange={(open) => !open && setTemplateToSave(null)}
          circuitData={templateToSave}
          reportType={variant.kind}
        />
      ) : null}
      <CircuitNumbersDialog
        open={numbersOpen && !locked}
        onOpenChange={(open) => {
          setNumbersOpen(open);
          if (!open) gridRef.current?.listen();
        }}
        onOpenAutoFocus={() => gridRef.current?.unlisten()}
        onRenumber={renumber}
        onReorganise={reorganise}
        onConvert={canConvertNumbers ? () => void convertNumbers() : undefined}
        circuitCount={board?.circuits.length ?? 0}
      />
      {boardLink.dialog}
      {popoverData && !touchMode ? (
        <FaultPopover
          data={popoverData}
          onLog={locked || !addObservation ? undefined : logFromPopover}
          overlayRef={hover.overlayRef}
          onMouseEnter={hover.cancelClose}
          onMouseLeave={hover.scheduleClose}
        />
      ) : null}
      <TouchValidationPanel items={validationItems} onLog={locked || !addObservation ? undefined : logFromPanel} />
      {board ? (
        <ColumnFillDialog
          key={board.id}
          open={fillColumn !== null && fillContext !== null}
          onOpenChange={closeFill}
          onOpenAutoFocus={() => gridRef.current?.unlisten()}
          columnConfig={fillColumn}
          scopeContext={fillContext}
          zdbValue={board.zdbOhms === null || board.zdbOhms === undefined ? null : String(board.zdbOhms)}
          presentation={layout === 'mobile' ? 'compact' : undefined}
          onFill={(value, options) => {
            const target = fillTarget();
            if (target && fillColumn) runPlan(planColumnFill(target, fillColumn, value, options));
          }}
          onCalculateZs={(scope) => {
            const target = fillTarget();
            if (target) runPlan(planMeasuredZsFill(target, live.current.board?.zdbOhms, scope));
          }}
          onCalculateCircuitColumn={(column, scope, percentage) => {
            const target = fillTarget();
            if (target) runPlan(planCircuitColumnCalculation(target, column, scope, percentage));
          }}
        />
      ) : null}
    </ReadOnlyProvider>
  );
}

/** The EICR's notes: free text, or for companies that use it the materials checklist. */
function EicrScheduleNotes({report, updateReport, locked, onFieldChange}: ScheduleNotesProps) {
  const materialsChecklistEnabled = useSchemeRegistration().companyProfile?.materialsChecklistEnabled === true;
  const notes = report.part6_details as PlainObject | null | undefined;
  return (
    <AdditionalNotesCard kind="EICR" badge={eicrNotesBadge(notes, materialsChecklistEnabled)} locked={locked}>
      {materialsChecklistEnabled ? (
        <EicrNotesEditor
          value={(notes ?? {}) as PlainObject}
          disabled={locked}
          // Against the latest report: a checklist press may land between this render and the write.
          onChange={(change) =>
            void updateReport(
              (current) =>
                ({part6_details: change(((current.part6_details as PlainObject | null | undefined) ?? {}) as PlainObject)}) as unknown as ReportPatchMap,
            )
          }
        />
      ) : (
        <div className="space-y-1.5">
          <Label htmlFor="additional-notes">Notes</Label>
          <Textarea
            id="additional-notes"
            className="navigable-form-input min-h-32"
            placeholder="Type your notes here..."
            disabled={locked}
            value={String(notes?.additionalNotes ?? '')}
            onChange={(event) => onFieldChange('part6_details.additionalNotes', event.target.value)}
          />
          <p className="text-muted-foreground text-xs">This text will be rendered on a dedicated page at the end of the report.</p>
        </div>
      )}
    </AdditionalNotesCard>
  );
}

export const EICR_SCHEDULE: ScheduleVariant = {
  kind: 'EICR',
  title: SCHEDULE_TITLE,
  testId: 'eicr-circuit-schedule-step',
  partPrefix: '11',
  supply: EICR_SUPPLY,
  ownerKey: 'reportId',
  showMaximumZsSource: () => false,
  deferSections: true,
  skeletonRegion: true,
  Notes: EicrScheduleNotes,
};

const NO_COMPANY = 'no-company';

/** The EICR's test summary signers: the company's members for roles that see them, else the signed-in user alone. */
function useEicrTestSummarySigning(form: ReturnType<typeof useApplicationForm>): TestSummarySigning {
  const {user} = useAuth();
  const officeOrLead = canEditJobFields(user?.role);
  const [companyUsers = []] = useSyncQuery(namedQueries.user_87f75eb0({p0: user?.companyId ?? NO_COMPANY}), {...LIST_QUERY_OPTIONS, enabled: officeOrLead});
  const currentUser = useMemo(() => (user ? {id: user.id, name: user.name} : null), [user]);
  const allUsers = useMemo<SignerUser[]>(
    () =>
      officeOrLead
        ? (companyUsers as unknown as Array<{id: string; name?: string | null}>).map((u) => ({id: u.id, name: u.name ?? null}))
        : currentUser
          ? [currentUser]
          : [],
    [officeOrLead, companyUsers, currentUser],
  );
  const {signAllEmptyFields, signSingleBlock} = form;
  const equipment = form.signingEquipment.equipment as readonly InstrumentLike[];
  return useMemo(
    () => ({allUsers, currentUser, equipment, signAllEmptyFields, signSingleBlock}),
    [allUsers, currentUser, equipment, signAllEmptyFields, signSingleBlock],
  );
}

/** Step 5 of the EICR, over the EICR form state. */
export function Step5_CircuitSchedule({instrumentControls}: CircuitScheduleStepProps = {}) {
  const form = useApplicationForm();
  const session = useTrainingSession();
  const training = isTrainingActive(form.experienceMode, session);
  const {hydration} = form;
  const testSummary = useEicrTestSummarySigning(form);
  const adapter = scheduleFormOf(form, {
    testSummary,
    addObservation: form.addObservation,
    training,
    boardsReady: hydration.boardsReady,
    showLoading: !hydration.boardsReady,
    reminderReady: !training && hydration.shellReady && hydration.boardsReady,
  });
  const scheduleReview = useTrainingScheduleReview(training ? session : null, form.report as Record<string, unknown> | null, form.setStep);
  const body = <CircuitScheduleBody form={adapter} variant={EICR_SCHEDULE} instrumentControls={instrumentControls} trainingScan={scheduleReview.options} />;
  // The body keeps its place whether or not the card shows, so the import under way survives it.
  return (
    <>
      {scheduleReview.review ? (
        <div className="mb-4">
          <OnboardingReviewCheckpoint
            status={scheduleReview.review.status}
            title="Circuit schedule imported"
            description={trainingScheduleDescription(scheduleReview.review)}
            continueLabel="Continue to observations"
            onContinue={() => void scheduleReview.continueToObservations()}
            onRetry={scheduleReview.retry}
            isContinuing={scheduleReview.isContinuing}
            errorMessage={scheduleReview.review.errorMessage}
            reviewStep="schedule-review"
            isReviewPageOpen
          />
        </div>
      ) : null}
      {body}
    </>
  );
}
