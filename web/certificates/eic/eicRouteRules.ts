import {toReportBoards, type QueriedBoard} from '../../schedules/boardLoading.ts';
import {handedOverState} from '../shell/routeRules.ts';
import {eicReportTypeCode, type EICCertificateType, type EICReport} from './eicRecord.ts';

// Which record an EIC or COC route opens. DOM-free so that the rules are tested as a table.

type Doc = Record<string, unknown>;

/** The row counts for a route only when it is that route's kind: a COC never opens as an EIC, nor the reverse. */
export function rowMatchesRoute(row: Doc | null | undefined, route: EICCertificateType): boolean {
  return !!row && eicReportTypeCode(row) === route;
}

/**
 * The record a first save, a template or a conversion handed over in the
 * navigation state (or its inner state). The EIC route takes it whatever its
 * type; the COC route only a COC. A state that cannot be read counts as none.
 */
export function handedOverRecord(state: unknown, route: EICCertificateType): EICReport | null {
  const data = handedOverState(state);
  if (!data || (route === 'COC' && data.certificateType !== 'COC')) return null;
  return data as EICReport;
}

/** The local copy with unsynced changes, when it is this route's kind (the EIC route takes any). */
export function localCopyFor(local: Doc | null | undefined, route: EICCertificateType): EICReport | null {
  if (!local) return null;
  if (route === 'COC' && local.certificateType !== 'COC') return null;
  return local as EICReport;
}

/** The synced row as the form holds it: a creation time, no null serial or address, and its boards. */
export function recordFromRow(row: Doc, boards: readonly QueriedBoard[] | null | undefined, now: () => string = () => new Date().toISOString()): EICReport {
  const record: Doc = {...row, createdAt: row.createdAt || now(), boards: toReportBoards(boards ?? [])};
  if (record.serial_number === null || record.serial_number === undefined) delete record.serial_number;
  if (record.siteAddress === null || record.siteAddress === undefined) delete record.siteAddress;
  return record as EICReport;
}

export type EICRouteView = {kind: 'error'} | {kind: 'loading'} | {kind: 'not-found'} | {kind: 'form'; initialReport: EICReport | null; boardsReady: boolean};

export interface EICRouteInputs {
  reportId: string | null;
  /** The row query's result and whether it has completed or failed. */
  row: Doc | null | undefined;
  rowStatus: 'loading' | 'complete' | 'error';
  /** The board query's rows and status (only asked for a counted row). */
  boards: readonly QueriedBoard[] | null | undefined;
  boardStatus: 'loading' | 'complete' | 'error';
  handedOver: EICReport | null;
  local: EICReport | null;
  route: EICCertificateType;
  now?: () => string;
}

/** The synced row wins, then the handed-over record, then the local copy; without any, the query's state decides. */
export function chooseEICRouteView(i: EICRouteInputs): EICRouteView {
  if (!i.reportId) return {kind: 'form', initialReport: null, boardsReady: true};
  const counted = rowMatchesRoute(i.row, i.route) ? i.row! : null;
  const fallback = i.handedOver ?? i.local;
  if (counted) {
    // Until its boards arrive the row alone is a certificate without boards, and the form would
    // start from it: a handed-over or local copy already holds them; without one the page waits.
    if (i.boardStatus === 'loading') return fallback ? {kind: 'form', initialReport: fallback, boardsReady: true} : {kind: 'loading'};
    return {kind: 'form', initialReport: recordFromRow(counted, i.boardStatus === 'error' ? [] : i.boards, i.now), boardsReady: i.boardStatus === 'complete'};
  }
  if (fallback) return {kind: 'form', initialReport: fallback, boardsReady: true};
  if (i.rowStatus === 'error') return {kind: 'error'};
  if (i.rowStatus === 'loading') return {kind: 'loading'};
  return {kind: 'not-found'};
}
