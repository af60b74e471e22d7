import {cloneJson, isDeepEqual, type PlainObject} from '../../base/merge.ts';
import {canEditJobFields, JOB_FIELDS} from '../../domain/officeRules.ts';
import {applyReportPatch, patchTopLevelKeys, type ReportPatchMap} from '../../domain/reportPatch.ts';
import {needsClientDetails, NEW_REPORT_ID, toCertificateClientDetails} from '../../data/reportTypes.ts';

// The DOM-free core of every certificate type's module: which record a route
// shows, how an update is applied, when a server copy may replace the form,
// and the client details fill. The React providers wrap these.

export type RouteQueryStatus = 'loading' | 'complete' | 'error';

export type RouteRecord<T> =
  {kind: 'new'} | {kind: 'record'; record: T; source: 'sync' | 'history' | 'local'} | {kind: 'loading'} | {kind: 'error'} | {kind: 'not-found'};

export interface RouteSources<T> {
  id: string | null | undefined;
  synced: T | null | undefined;
  status: RouteQueryStatus;
  /** initialReportData of the navigation state, when it is this record. */
  fromHistory?: T | null;
  /** The local copy while it still holds unsynced changes. */
  pendingLocal?: T | null;
}

/** The synced row wins, then the record handed over by navigation, then the unsynced local copy. */
export function resolveRouteRecord<T extends {id?: unknown}>(sources: RouteSources<T>): RouteRecord<T> {
  const {id} = sources;
  if (!id || id === NEW_REPORT_ID) return {kind: 'new'};
  if (sources.synced) return {kind: 'record', record: sources.synced, source: 'sync'};
  if (sources.fromHistory && sources.fromHistory.id === id) return {kind: 'record', record: sources.fromHistory, source: 'history'};
  if (sources.pendingLocal) return {kind: 'record', record: sources.pendingLocal, source: 'local'};
  if (sources.status === 'error') return {kind: 'error'};
  return sources.status === 'loading' ? {kind: 'loading'} : {kind: 'not-found'};
}

export function reportNotAvailableTitle(label: string): string {
  return `This ${label} report is not available.`;
}

export const REPORT_NOT_AVAILABLE_DESCRIPTION =
  'It may have been deleted, moved, or not synced to this device yet. Return to the certificates list to find the latest available reports.';

export interface PlannedUpdate<T> {
  next: T;
  dirtyKeys: string[];
}

/**
 * An update of a record by the provider: refused on a locked record unless the
 * role may move job fields and every key is one; otherwise applied to a copy
 * (a record is made by the factory when there is none yet).
 */
export function planReportUpdate<T extends PlainObject>(
  record: T | null | undefined,
  changes: ReportPatchMap,
  role: string | null | undefined,
  factory: () => T | null,
): PlannedUpdate<T> | null {
  if (record?.lockReferenceNumber) {
    const keys = Object.keys(changes);
    if (!canEditJobFields(role) || keys.length === 0 || !keys.every((k) => JOB_FIELDS.includes(k))) return null;
  }
  const base = record ?? factory();
  if (!base) return null;
  return {next: applyReportPatch(cloneJson(base), changes), dirtyKeys: patchTopLevelKeys(changes)};
}

export interface PersistenceState {
  isDirty: boolean;
  isFlushing: boolean;
  isLocked: boolean;
  hasPendingWrites: boolean;
}

/**
 * A later server copy replaces the form only when the connection can be
 * trusted and nothing local is unsaved; the values of dirty keys are carried
 * over in any case so that nothing typed is lost. Null: keep the form.
 */
export function adoptServerCopy<T extends PlainObject>(
  current: T | null,
  server: T,
  dirtyKeys: ReadonlySet<string>,
  connectionSafe: boolean,
  status: PersistenceState,
): T | null {
  if (!connectionSafe || status.isDirty || status.isFlushing || status.isLocked || status.hasPendingWrites) return null;
  if (current && isDeepEqual(current, server)) return null;
  const next = cloneJson(server) as PlainObject;
  if (current) for (const key of dirtyKeys) if (Object.hasOwn(current, key)) next[key] = cloneJson(current[key]);
  return next as T;
}

interface ClientRow {
  id: string;
  name?: string | null;
  address?: string | null;
  postcode?: string | null;
  phone?: string | null;
  contractorRefNo?: string | null;
}

/** The client block a page writes when the record names a client but holds none of its details; null when nothing is due. */
export function clientDetailsFill(report: PlainObject | null | undefined, clients: readonly ClientRow[]): ReportPatchMap | null {
  if (!report || !needsClientDetails(report)) return null;
  const client = clients.find((c) => c.id === report.clientId);
  if (!client) return null;
  const full = toCertificateClientDetails(client);
  const block = {name: full.name, address: full.address, postcode: full.postcode, telNo: full.telNo, contractorRefNo: full.contractorRefNo};
  const current = (report.part1_details as {clientDetails?: unknown} | null | undefined)?.clientDetails;
  if (isDeepEqual(current, block)) return null;
  return {'part1_details.clientDetails': block};
}
