import {toReportBoards, type QueriedBoard} from '../../../schedules/boardLoading.ts';

// Which copy of an EICR the editor opens, and what it shows while none is
// ready. DOM-free so that the rules are tested as a table.

type Doc = Record<string, unknown>;

export const NEW_REPORT_KEY = 'new-report';

/** The record a creating flow handed over in the history state, when it is this report's. */
export function historyCopyFor(state: unknown, reportId: string | null): Doc | null {
  if (!reportId || !state || typeof state !== 'object') return null;
  const candidates = [state, (state as {state?: unknown}).state];
  for (const candidate of candidates) {
    const data = candidate && typeof candidate === 'object' ? (candidate as {initialReportData?: unknown}).initialReportData : undefined;
    if (data && typeof data === 'object' && (data as Doc).id === reportId) return data as Doc;
  }
  return null;
}

/** The report as the form holds it, from the synced row and its children. */
export function buildServerDocument(row: Doc, observations: readonly Doc[], boards: readonly QueriedBoard[]): Doc {
  const document: Doc = {...row, observations: observations.map((o) => ({...o})), boards: toReportBoards(boards)};
  delete document.part11a_db_details;
  delete document.circuits;
  delete document.circuit_tests;
  return document;
}

export interface QueryState<T> {
  value: T;
  complete: boolean;
}

export interface LoaderInputs {
  reportId: string | null;
  historyCopy: Doc | null;
  pendingLocal: Doc | null;
  offlineLocal: Doc | null;
  row: QueryState<Doc | null | undefined>;
  observations: QueryState<readonly Doc[] | undefined>;
  boards: QueryState<readonly QueriedBoard[] | undefined>;
  online: boolean;
  /** The load watchdog reported the load as late. */
  delayed: boolean;
}

export interface FormHydrationFlags {
  shellReady: boolean;
  observationsReady: boolean;
  boardsReady: boolean;
  isOffline: boolean;
}

export type LoaderView =
  | {kind: 'new'}
  | {kind: 'form'; initialReport: Doc; hydration: FormHydrationFlags}
  | {kind: 'delayed'}
  | {kind: 'skeleton'}
  | {kind: 'offline-unavailable'}
  | {kind: 'not-found'};

export function isStillLoading(i: Pick<LoaderInputs, 'row' | 'observations' | 'boards'>): boolean {
  if (!i.row.complete) return true;
  return !!i.row.value && (!i.observations.complete || !i.boards.complete);
}

let lastServer: {row: Doc; observations: readonly Doc[]; boards: readonly QueriedBoard[]; document: Doc} | null = null;

/**
 * The server's document, built again only when a query result changed. The loader renders on
 * every local save, and building the boards of a large report each time cost a keystroke
 * tens of milliseconds; one document per result also spares the form re-adopting a copy
 * that did not change.
 */
function serverDocumentOf(row: Doc, observations: readonly Doc[], boards: readonly QueriedBoard[]): Doc {
  if (lastServer && lastServer.row === row && lastServer.observations === observations && lastServer.boards === boards) return lastServer.document;
  const document = buildServerDocument(row, observations, boards);
  lastServer = {row, observations, boards, document};
  return document;
}

const NO_ROWS: readonly never[] = [];

/**
 * The first copy that exists: the history copy (only until the server's is complete), the
 * unsynced local, the replica's, and the device's last local copy only while the replica has
 * none. A local copy whose writes are all acknowledged is no newer than the replica, which
 * also holds what other devices wrote since; opening it instead would hide their changes.
 */
export function chooseInitialReport(i: LoaderInputs): Doc | null {
  const allComplete = i.row.complete && i.observations.complete && i.boards.complete;
  const local = (!allComplete ? i.historyCopy : null) ?? i.pendingLocal;
  if (local) return local;
  if (allComplete && i.row.value) return serverDocumentOf(i.row.value, i.observations.value ?? NO_ROWS, i.boards.value ?? NO_ROWS);
  return i.offlineLocal;
}

export function chooseLoaderView(i: LoaderInputs): LoaderView {
  if (!i.reportId) return {kind: 'new'};
  const initialReport = chooseInitialReport(i);
  const loading = isStillLoading(i);
  if (!initialReport) {
    if (loading && i.delayed && i.online) return {kind: 'delayed'};
    if (i.row.complete) {
      if (i.row.value) return {kind: 'skeleton'};
      return i.online ? {kind: 'not-found'} : {kind: 'offline-unavailable'};
    }
    return i.online ? {kind: 'skeleton'} : {kind: 'offline-unavailable'};
  }
  const localCopy = initialReport === i.historyCopy || initialReport === i.pendingLocal || initialReport === i.offlineLocal;
  return {
    kind: 'form',
    initialReport,
    hydration: {
      shellReady: localCopy || i.row.complete,
      observationsReady: localCopy || i.observations.complete,
      boardsReady: localCopy || i.boards.complete,
      isOffline: !i.online,
    },
  };
}

/**
 * The form's key. A new report keeps its key when its first save hands the
 * saved record over under the new id, so the editor is not rebuilt; any other
 * change of id remounts the form.
 */
export function nextFormKey(previous: {key: string; reportId: string | null} | null, reportId: string | null, historyCopyId: string | null): string {
  if (!reportId) return NEW_REPORT_KEY;
  if (previous && previous.key === NEW_REPORT_KEY && previous.reportId === null && historyCopyId === reportId) return NEW_REPORT_KEY;
  if (previous && previous.reportId === reportId) return previous.key;
  return reportId;
}

/** The wizard step named by the address, 1 when there is none or it is not a step number. */
export function parseStep(segment: string | undefined): number {
  const n = segment ? Number.parseInt(segment, 10) : NaN;
  return Number.isInteger(n) && n >= 1 && n <= 5 ? n : 1;
}
