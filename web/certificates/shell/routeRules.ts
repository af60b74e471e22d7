import {resolveRouteRecord, type RouteQueryStatus} from '../core/certificateModule.ts';

// Which record a certificate route opens, DOM-free so that it is tested as a table.

type Doc = Record<string, unknown>;

/**
 * The record a first save, a template or a conversion handed over in the
 * navigation state (or its inner state). A state that cannot be read counts as none.
 */
export function handedOverState(state: unknown): Doc | null {
  let data: unknown;
  try {
    if (!state || typeof state !== 'object') return null;
    const inner = (state as {state?: unknown}).state;
    const holder = inner && typeof inner === 'object' ? inner : state;
    data = (holder as {initialReportData?: unknown}).initialReportData;
  } catch {
    return null;
  }
  if (!data || typeof data !== 'object' || Array.isArray(data)) return null;
  return data as Doc;
}

/** The query's state as a route reads it; offline, the device's replica is all there is, so what it holds is the answer. */
export function routeQueryState(status: {type: string}, offline: boolean): RouteQueryStatus {
  if (status.type === 'error') return 'error';
  return status.type === 'complete' || status.type === 'cached' || offline ? 'complete' : 'loading';
}

/** A synced row as the form holds it: a null serial or address reads as missing. */
export function withoutNullIdentity<T extends Doc>(row: T): T {
  const record: Doc = {...row};
  if (record.serial_number === null) delete record.serial_number;
  if (record.siteAddress === null) delete record.siteAddress;
  return record as T;
}

export type KindRouteView<T> = {kind: 'form'; initialReport: T | null} | {kind: 'loading'} | {kind: 'error'} | {kind: 'not-found'};

export interface KindRouteInputs<T> {
  reportId: string | null;
  row: T | null | undefined;
  rowStatus: RouteQueryStatus;
  handedOver: T | null;
  pendingLocal: T | null;
  /** The row as the form holds it (MW, solar and EV drop a null serial or address; DN keeps the row). */
  fromRow?: (row: T) => T;
}

/** The synced row wins, then a handed-over record of this id, then the unsynced local copy; without any the query's state decides. */
export function chooseKindRouteView<T extends {id?: unknown}>(i: KindRouteInputs<T>): KindRouteView<T> {
  const found = resolveRouteRecord<T>({id: i.reportId, synced: i.row, status: i.rowStatus, fromHistory: i.handedOver, pendingLocal: i.pendingLocal});
  switch (found.kind) {
    case 'new':
      return {kind: 'form', initialReport: null};
    case 'record':
      return {kind: 'form', initialReport: found.source === 'sync' && i.fromRow ? i.fromRow(found.record) : found.record};
    default:
      return found;
  }
}
