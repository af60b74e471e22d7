import {useCallback, useRef, useState} from 'react';
import {ScheduleCropImportDialog} from '../../ai/ScheduleCropDialog.tsx';
import {useImportSession} from '../../ai/useImportSession.ts';
import {SESSION_EXPIRED_MESSAGE} from '../../data/authFetch.ts';
import type {CircuitGridRow, ReportBoard} from '../../data/boardRecords.ts';
import {CertificateUploadError, createIdempotencyKey, nextIdempotencyKey, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {boardLayoutDefaults, inferBoardLayout} from '../../schedules/boardLayouts.ts';
import {fromCircuitGridRows} from '../../schedules/circuitGridMapping.ts';
import {indexRowsByCircuitRef, isTpCircuitNumber, normalizePhaseRefs} from '../../schedules/circuitRefs.ts';
import type {EarthingFamily} from '../../schedules/earthingSystem.ts';
import {
  createRowBatcher,
  filterScannedRows,
  IMPORT_ROW_PACE_MS,
  recordScanDecision,
  streamThreePhaseBoardScan,
  watchBoardCoverRemoved,
  type CableContext,
  type ScannedRow,
} from '../../schedules/readers/boardScan.ts';
import {useCableContextPrompt} from '../../schedules/readers/CableContextPicker.tsx';
import {
  applyImportedRows,
  classificationRuns,
  CU_NO_ROWS,
  streamScheduleCrop,
  streamScheduleCrops,
  type RowClassification,
} from '../../schedules/readers/importedRows.ts';
import {DUAL_BOARD_DONE} from '../../schedules/readers/dualBoard.ts';
import {mergeTestSheet, readTestSheet} from '../../schedules/readers/importTestSheet.ts';
import {mergeRowsAtIndexes} from '../../schedules/readers/rowMerge.ts';
import {toast} from '../../ui/toast.tsx';
import {BoardPhotoTypeDialog, type BoardUploadType} from './BoardPhotoTypeDialog.tsx';
import {useBoardCaptureFlow} from './useBoardCaptureFlow.ts';

export const SELECT_BOARD_FOR_PHOTO = 'Select a distribution board before uploading a board photo.';
export const CONFIGURE_BOARD_PHASE = 'Configure this board as single or three phase before scanning.';
export const SELECT_BOARD_FOR_IMPORT = 'Please select a distribution board before importing.';
export const TP_ROWS_REFUSED = [
  'Enter test-sheet readings manually on boards with TP rows.',
  'The sheet reader matches by row order and could place readings on the wrong circuit.',
] as const;
export const DUPLICATE_REFS = 'Resolve duplicate circuit numbers before importing';
export const BOARD_CHANGED_DURING_SHEET = 'The board changed while reading the sheet. Check the schedule and retry.';
export const THREE_PHASE_ONE_IMAGE = 'Three-phase scanning requires one image of the complete board.';
export const BOARD_CHANGED_BEFORE_SCAN = 'The selected board changed. Reopen it before scanning.';
export const TP_KEPT = ['Existing TP circuits were kept as entered.', 'The scan returned individual phases for a converted way.'] as const;
export const AUDIT_NOT_UPDATED = 'Import completed, but the OCR audit could not be updated.';
export const CHECK_SCAN_NUMBERING = 'Check the imported circuit details and numbering against your photo.';
export const CABLE_LEFT_FOR_REVIEW = 'Cable details left for review.';
export const COVER_WARNING_MS = 10_000;
export const OPEN_BOARD_AGAIN = 'Open the single-phase board again to scan its rows.';

export const OCR_PATHS = {
  testSheet: '/api/ocr/stream-test-sheet',
  printedBoard: '/api/ocr/read-printed-board',
  circuitSchedule: '/api/ocr/stream-circuit-schedule',
  pdfPages: '/api/pdf-to-images-stream',
} as const;

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface ScheduleImportOptions {
  reportId: string | null;
  board: ReportBoard | null;
  rows: readonly CircuitGridRow[];
  locked: boolean;
  earthingSystem: EarthingFamily;
  /** The signed-in fetch; paths are joined to `apiBase`. */
  fetch: Fetch;
  apiBase: string;
  signedIn: boolean;
  /** The board as it stands now: the import checks it did not change while reading. */
  currentBoardId(): string | null;
  isLocked(): boolean;
  /** Changes the board as it stands when written, given with its grid rows. */
  writeBoard(change: (board: ReportBoard, rows: readonly CircuitGridRow[]) => ReportBoard | null): Promise<{locallySaved: boolean}>;
  saveBoardSetup(phase: '1' | '3', ways: number | null): Promise<{locallySaved: boolean}>;
  /** Resolves once the board's setup has reached the server, which reads a three-phase photo against it. */
  ensureBoardSetupSynced(board: ReportBoard): Promise<void>;
  /** Rows of a three-phase scan land one at a time, paced, unless the user asked for less motion. */
  prefersReducedMotion(): boolean;
  onReview(): void;
  /** The guided training report: a fixed training photo and a local demo read stand in for the reader. */
  training?: ScheduleTrainingOptions | null;
}

export interface ScheduleTrainingOptions {
  photoUrl: string;
  runOcr(): Promise<{rows: Record<string, unknown>[]; elapsedSeconds: number}>;
  /** The demo rows are in the board. */
  onRead(count: number): void;
}

/** Rows read from a photo that share one classification, as streamed. */
interface ImportedRun {
  rows: Parameters<typeof applyImportedRows>[1];
  classification: RowClassification;
  start: number;
}

const boardName = (board: ReportBoard) => (typeof board.designation === 'string' && board.designation.trim()) || 'Current board';

/**
 * Fills a board's schedule from a test sheet or a board photo: the chosen
 * file is cropped, read, and merged into the rows without overwriting any
 * value already there. Only the final result is written to the report; while
 * a photo streams in, the grid shows a preview that a failure throws away.
 */
export function useScheduleImport(options: ScheduleImportOptions) {
  const live = useRef(options);
  live.current = options;
  const imports = useImportSession();
  // A board built in two rows is photographed row by row: offered on an unlocked single-phase board.
  const {reportId: scopeReport, board: scopeBoard, locked: scopeLocked} = options;
  const scope = scopeReport && scopeBoard && !scopeLocked && inferBoardLayout(scopeBoard).phaseConfiguration === '1' ? `${scopeReport}/${scopeBoard.id}` : null;
  const dualRows = useRef<Partial<CircuitGridRow>[]>([]);
  const flow = useBoardCaptureFlow<Partial<CircuitGridRow>>(scope, (read) => void (dualRows.current = read));
  const liveFlow = useRef(flow);
  liveFlow.current = flow;
  const [file, setFile] = useState<File | null>(null);
  const [uploadType, setUploadType] = useState<BoardUploadType>('test_sheets');
  const [cropOpen, setCropOpen] = useState(false);
  const [importing, setImporting] = useState(false);
  const [previewRows, setPreviewRows] = useState<CircuitGridRow[] | null>(null);
  const [importedByBoard, setImportedByBoard] = useState<Record<string, number>>({});
  const running = useRef(false);
  const scanKey = useRef<string | null>(null);
  const {requestContext: requestCable, dismiss: dismissCablePrompt, dialog: cableDialog} = useCableContextPrompt();

  const url = (path: string) => `${live.current.apiBase}${path}`;

  // Training goes straight to the board photo, where the training photo is offered.
  const openUpload = useCallback(() => liveFlow.current.changeView(live.current.training ? 'consumer_unit' : 'choose_type'), []);

  const chooseFile = useCallback((chosen: File, type: BoardUploadType) => {
    const {board} = live.current;
    if (type === 'consumer_unit') {
      if (!board) return void toast.error(SELECT_BOARD_FOR_PHOTO);
      if (board.phaseConfiguration !== '1' && board.phaseConfiguration !== '3') return void toast.error(CONFIGURE_BOARD_PHASE);
    }
    setUploadType(type);
    scanKey.current = createIdempotencyKey();
    setFile(chosen);
    setCropOpen(true);
  }, []);

  const confirm = useCallback(
    async (crops: Blob[]) => {
      const {board, rows, reportId, earthingSystem} = live.current;
      const capture = liveFlow.current;
      const dual = capture.row !== null;
      if (!dual && crops.length === 0) return setCropOpen(false);
      if (!reportId || !board) return void toast.error(SELECT_BOARD_FOR_IMPORT);
      if (running.current) return;
      let rowPhotos: [Blob, Blob] | undefined;
      if (dual) {
        if (!capture.isCurrent()) return void toast.error(OPEN_BOARD_AGAIN);
        rowPhotos = capture.prepare(crops[0]);
        if (!rowPhotos) {
          // The other row is still to be photographed.
          setCropOpen(false);
          setFile(null);
          capture.openNextRow();
          return;
        }
        crops = rowPhotos;
      }
      const consumerUnit = uploadType === 'consumer_unit';
      if (!consumerUnit && board.circuits.some((circuit) => isTpCircuitNumber(circuit.circuitNumber))) {
        setCropOpen(false);
        return void toast.error(TP_ROWS_REFUSED[0], {description: TP_ROWS_REFUSED[1]});
      }
      const duplicate = normalizePhaseRefs(rows.map((row) => row.circuitNumber)).duplicate;
      if (duplicate) return void toast.error(DUPLICATE_REFS, {description: `More than one row refers to ${duplicate}.`});
      const threePhase = consumerUnit && !live.current.training && boardLayoutDefaults(board).phase === '3';
      if (threePhase && crops.length !== 1) return void toast.error(THREE_PHASE_ONE_IMAGE);
      let cableContext: CableContext | null = null;
      if (threePhase) {
        // The reader fills cable details from the cable most circuits use, so that comes first.
        running.current = true;
        setImporting(true);
        try {
          cableContext = await requestCable();
        } finally {
          running.current = false;
          setImporting(false);
        }
        if (!cableContext) return;
      }

      const session = imports.start(
        {
          boardId: board.id,
          boardName: boardName(board),
          uploadType,
          cropCount: crops.length,
          isThreePhase: threePhase,
          isTraining: consumerUnit && !!live.current.training,
        },
        crops[0],
      );
      running.current = true;
      setImporting(true);
      // A photo of the board without its cover shows breakers but no labels: said once per import.
      const coverWatcher = watchBoardCoverRemoved((title, description) =>
        toast.warning(title, {description, id: `board-cover-${board.id}`, duration: COVER_WARNING_MS}),
      );
      const before = rows.map((row) => structuredClone(row));
      // The readings are merged again into the rows standing when they are written: a read takes
      // a while, and a circuit that reached the board meanwhile (from sync, or another device)
      // must be matched, not added a second time, nor its values taken back to the old copy.
      const commit = async <T extends {grid: CircuitGridRow[]; count?: number}>(merge: (current: readonly CircuitGridRow[]) => T): Promise<T> => {
        let merged: T | null = null;
        const saved = await live.current.writeBoard((current, currentRows) => {
          const next = merge(currentRows);
          merged = next;
          return next.count === 0 ? null : fromCircuitGridRows(current, next.grid);
        });
        const taken = merged as T | null;
        if (!taken || (!saved.locallySaved && taken.count !== 0)) throw new Error('The schedule could not be applied to this report.');
        return taken;
      };
      const replay = (current: readonly CircuitGridRow[], runs: readonly ImportedRun[]) => {
        let grid = current.map((row) => structuredClone(row));
        const index = indexRowsByCircuitRef(grid);
        for (const run of runs) {
          grid = applyImportedRows(grid, run.rows, run.classification, index, run.start);
          indexRowsByCircuitRef(grid, index);
        }
        return {grid};
      };
      /** One photo of both breaker banks: rows land paced as they stream, the board is written once at the end. */
      const scanThreePhase = async (photo: Blob, context: CableContext) => {
        await live.current.ensureBoardSetupSynced(board);
        if (live.current.isLocked() || live.current.currentBoardId() !== board.id) {
          throw new CertificateUploadError(BOARD_CHANGED_BEFORE_SCAN, {retryable: false});
        }
        const pace = live.current.prefersReducedMotion() ? 0 : IMPORT_ROW_PACE_MS;
        let buffer = before.map((row) => structuredClone(row));
        const index = indexRowsByCircuitRef(buffer);
        const runs: ImportedRun[] = [];
        let applied = 0;
        let keptThreePole = 0;
        const batcher = createRowBatcher<ScannedRow>({
          // Paced rows land one by one; without pacing they go in batches.
          ...(pace > 0 ? {batchSize: 1} : {}),
          onFlush: (scanned) => {
            const kept = filterScannedRows(scanned, buffer, {appendUnmatched: true});
            keptThreePole += kept.skippedThreePoleCount;
            if (kept.rows.length === 0) return;
            const run: ImportedRun = {rows: kept.rows, classification: 'circuit_details', start: applied};
            runs.push(run);
            buffer = applyImportedRows(buffer, run.rows, run.classification, index, run.start);
            indexRowsByCircuitRef(buffer, index);
            applied += kept.rows.length;
            session.addRows(kept.rows.length);
            setPreviewRows(buffer);
          },
        });
        const key = scanKey.current ?? createIdempotencyKey();
        scanKey.current = key;
        let result: Awaited<ReturnType<typeof streamThreePhaseBoardScan>>;
        try {
          result = await streamThreePhaseBoardScan({
            blob: photo,
            boardId: board.id,
            idempotencyKey: key,
            authedFetch: (input, init) => live.current.fetch(url(input), init),
            cableContext: context,
            rowPaceMs: pace,
            onBoardCover: coverWatcher,
            onRow: (row) => batcher.push(row),
          });
          batcher.flush();
        } catch (error) {
          batcher.cancel();
          throw error;
        }
        let total = buffer.length;
        if (applied > 0) total = (await commit((current) => replay(current, runs))).grid.length;
        if (keptThreePole > 0) toast.info(TP_KEPT[0], {description: TP_KEPT[1]});
        await recordScanDecision({runId: result.runId, decision: 'accepted', authedFetch: (input, init) => live.current.fetch(url(input), init)}).catch(
          (error: unknown) => void toast.warning(AUDIT_NOT_UPDATED, {description: error instanceof Error ? error.message : String(error)}),
        );
        const cable = result.cableContext;
        let cableNote = '';
        if (result.cablePredictionsSkipped || cable?.skip_prediction) cableNote = CABLE_LEFT_FOR_REVIEW;
        else if (cable) cableNote = ` Cable assumptions: ${cable.cable_type}/${cable.reference_method}${cable.source === 'user' ? '.' : ' (defaulted).'}`;
        scanKey.current = null;
        const parts = [result.review.status === 'needs_review' ? CHECK_SCAN_NUMBERING : '', cableNote.trim()].filter(Boolean);
        return {count: applied, message: parts.length > 0 ? parts.join(' ') : undefined, total};
      };
      try {
        let count: number;
        let message: string | undefined;
        let total: number;
        const training = live.current.training;
        if (consumerUnit && training) {
          const {rows: demo} = await training.runOcr();
          session.addRows(demo.length);
          const {grid} = await commit((current) => replay(current, [{rows: demo, classification: 'circuit_details', start: 0}]));
          count = demo.length;
          total = grid.length;
          training.onRead(count);
        } else if (dual) {
          dualRows.current = [];
          count = await capture.readBatch((photo, collect, row) =>
            streamScheduleCrop({
              fetch: live.current.fetch,
              url: url(OCR_PATHS.circuitSchedule),
              image: photo,
              fileName: `board-${row}.jpg`,
              consumerUnit: true,
              strict: true,
              onEvent: coverWatcher,
              onRows: (streamed) => {
                collect(streamed.map((item) => item.row));
                session.addRows(streamed.length);
              },
            }),
          );
          const read = dualRows.current;
          total = (await commit((current) => ({grid: mergeRowsAtIndexes(current, read)}))).grid.length;
          message = DUAL_BOARD_DONE;
        } else if (threePhase) {
          ({count, message, total} = await scanThreePhase(crops[0]!, cableContext!));
        } else if (consumerUnit) {
          let buffer = before.map((row) => structuredClone(row));
          const index = indexRowsByCircuitRef(buffer);
          const runs: ImportedRun[] = [];
          const take = (taken: ImportedRun) => {
            runs.push(taken);
            buffer = applyImportedRows(buffer, taken.rows, taken.classification, index, taken.start);
            indexRowsByCircuitRef(buffer, index);
          };
          const request = {fetch: live.current.fetch, url: url(OCR_PATHS.circuitSchedule), consumerUnit: true, onEvent: coverWatcher};
          count =
            crops.length > 1
              ? await streamScheduleCrops({
                  ...request,
                  images: crops,
                  bufferLength: () => buffer.length,
                  apply: (streamed, classification, start) => {
                    take({rows: streamed, classification, start});
                    session.addRows(streamed.length);
                    setPreviewRows(buffer);
                  },
                })
              : await streamScheduleCrop({
                  ...request,
                  image: crops[0]!,
                  onRows: (streamed) => {
                    for (const run of classificationRuns(streamed)) {
                      take({rows: run.map((item) => item.row), classification: run[0]!.classification, start: run[0]!.index});
                    }
                    session.addRows(streamed.length);
                    setPreviewRows(buffer);
                  },
                });
          if (count === 0) throw new Error(CU_NO_ROWS);
          total = (await commit((current) => replay(current, runs))).grid.length;
        } else {
          const readings = await readTestSheet(live.current.fetch, url(OCR_PATHS.testSheet), crops, url(OCR_PATHS.printedBoard));
          if (live.current.isLocked() || live.current.currentBoardId() !== board.id) throw new Error(BOARD_CHANGED_DURING_SHEET);
          const result = await commit((current) => mergeTestSheet(readings, current, earthingSystem));
          count = result.count;
          message = result.message;
          total = result.grid.length;
        }
        setImportedByBoard((state) => ({...state, [board.id]: total}));
        session.complete(count, message);
      } catch (error) {
        if (threePhase) {
          dismissCablePrompt();
          scanKey.current = nextIdempotencyKey(error, scanKey.current ?? createIdempotencyKey());
        }
        if (error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE) {
          imports.dismiss();
        } else {
          const converted = toCertificateUploadError(error);
          session.fail(converted.message, converted.retryable);
        }
      } finally {
        // The grid goes back to the stored rows: the committed result, or what was there before.
        setPreviewRows(null);
        running.current = false;
        setImporting(false);
      }
    },
    [imports, uploadType, requestCable, dismissCablePrompt],
  );

  const {board, locked} = options;
  const dialogs = (
    <>
      <BoardPhotoTypeDialog
        key={board?.id ?? 'none'}
        view={flow.view}
        onViewChange={flow.changeView}
        onFileSelected={chooseFile}
        onCancel={flow.reset}
        board={board}
        trainingPhotoUrl={options.training?.photoUrl}
        onSaveSetup={(phase, ways) => (locked ? Promise.resolve({locallySaved: false}) : live.current.saveBoardSetup(phase, ways))}
      />
      <ScheduleCropImportDialog
        isOpen={cropOpen}
        onOpenChange={setCropOpen}
        fileToCrop={file}
        onCropConfirm={confirm}
        pdf={{fetch: options.fetch, url: url(OCR_PATHS.pdfPages), signedIn: options.signedIn}}
        mode={uploadType === 'consumer_unit' ? 'whole_image' : 'crop'}
        onBackToSource={
          uploadType === 'consumer_unit' && !options.training
            ? () => {
                setCropOpen(false);
                setFile(null);
                flow.retake();
              }
            : undefined
        }
        {...(flow.row ? {submitLabel: flow.needsOtherPhoto ? 'Continue to bottom row' : 'Process both photos'} : {})}
        session={imports.session}
        onDismissImport={imports.dismiss}
        onEndCapture={() => {
          setFile(null);
          flow.reset();
        }}
        {...(flow.row
          ? {
              onRetryBatch: () => {
                imports.dismiss();
                void confirm([]);
              },
              onNewPhoto: () => {
                setCropOpen(false);
                imports.dismiss();
                setFile(null);
                flow.retake();
              },
            }
          : {})}
        onReview={() => live.current.onReview()}
      />
      {cableDialog}
    </>
  );

  return {
    importing,
    previewRows,
    importedCount: board ? (importedByBoard[board.id] ?? 0) : 0,
    openUpload,
    chooseFile,
    confirm,
    session: imports.session,
    dialogs,
  };
}
