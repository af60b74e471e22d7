import {useEffect, useState} from 'react';
import {REPORT_TABLES, REPORT_TYPES} from '../../certificates/core/reportTypes.ts';
import {getOwnedOfflineQueue, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, type OfflineMutation} from '../../offline/journal.ts';
import {
  getLegacyOfflineQueue,
  getPendingReportIds,
  OFFLINE_QUEUE_UPDATED_EVENT,
  OFFLINE_REPORT_INDEX_UPDATED_EVENT,
  readLocalReport,
  type LegacyQueueItem,
} from '../../offline/localReports.ts';
import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import {OFFLINE_OWNER_CHANGED_EVENT} from '../../offline/offlineOwner.ts';
import {resolveReportTarget, type ReportDocument} from '../../offline/savePlanner.ts';

/** A report with local work that the server has not confirmed yet. */
export interface UnsyncedReport {
  id: string;
  /** The report type's display label ("EICR", "Minor Works", ...). */
  type: string;
  /** The report type's code ("EICR", "MW", ...), for its page path. */
  typeCode: string;
  siteAddress: string | null;
  createdAt: string | number | null;
  updatedAt: string | number | null;
  serialNumber: string | null;
  clientId: string | null;
  assigneeId: string | null;
  status: string | null;
  isLocked: boolean;
  rawReport: PlainObject;
}

const LABEL_BY_CODE = new Map(REPORT_TYPES.map((t) => [t.code as string, t.label as string]));

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
const time = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? value : null);

function describe(id: string, doc: ReportDocument): UnsyncedReport {
  const {reportType} = resolveReportTarget(doc);
  return {
    id,
    type: LABEL_BY_CODE.get(reportType) ?? reportType,
    typeCode: reportType,
    siteAddress: text(doc.siteAddress),
    createdAt: time(doc.createdAt),
    updatedAt: time(doc.updatedAt),
    serialNumber: text(doc.serial_number),
    clientId: text(doc.clientId),
    assigneeId: text(doc.assigneeId),
    status: text(doc.status),
    isLocked: !!text(doc.lockReferenceNumber),
    rawReport: doc,
  };
}

/**
 * Merges by id, in this order of preference: the local copy (the whole
 * document), the legacy queue's copy, then the row of the journal's
 * report-table operations (the newest operation of a report wins).
 */
export function mergeUnsyncedReports(
  legacy: readonly LegacyQueueItem[],
  local: readonly ReportDocument[],
  journal: readonly OfflineMutation[],
): UnsyncedReport[] {
  const byId = new Map<string, UnsyncedReport>();
  for (const doc of local) if (typeof doc.id === 'string') byId.set(doc.id, describe(doc.id, doc));
  for (const item of legacy) {
    if (!byId.has(item.id) && isPlainObject(item.payload?.report)) byId.set(item.id, describe(item.id, item.payload.report));
  }
  const rows = new Map<string, ReportDocument>();
  for (const entry of journal) {
    const id = entry.data.id;
    if (!REPORT_TABLES.has(entry.table) || typeof id !== 'string' || byId.has(id)) continue;
    rows.set(id, {...(rows.get(id) ?? {}), ...(entry.base ?? {}), ...entry.data, _recoveryTable: entry.table});
  }
  for (const [id, row] of rows) byId.set(id, describe(id, row));
  return [...byId.values()];
}

export async function readUnsyncedReports(): Promise<UnsyncedReport[]> {
  const local = getPendingReportIds()
    .map((id) => readLocalReport(id))
    .filter((doc): doc is ReportDocument => doc !== null);
  return mergeUnsyncedReports(getLegacyOfflineQueue(), local, await getOwnedOfflineQueue());
}

const EVENTS = [OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, OFFLINE_REPORT_INDEX_UPDATED_EVENT, OFFLINE_QUEUE_UPDATED_EVENT, OFFLINE_OWNER_CHANGED_EVENT, 'storage'];

/** The reports with local work not yet confirmed by the server, kept current. */
export function useUnsyncedReports(): UnsyncedReport[] {
  const [reports, setReports] = useState<UnsyncedReport[]>([]);
  useEffect(() => {
    let generation = 0;
    let stopped = false;
    const refresh = () => {
      const mine = ++generation;
      readUnsyncedReports().then(
        (next) => {
          if (!stopped && mine === generation) setReports((prev) => (JSON.stringify(prev) === JSON.stringify(next) ? prev : next));
        },
        () => undefined,
      );
    };
    refresh();
    for (const name of EVENTS) window.addEventListener(name, refresh);
    return () => {
      stopped = true;
      for (const name of EVENTS) window.removeEventListener(name, refresh);
    };
  }, []);
  return reports;
}
