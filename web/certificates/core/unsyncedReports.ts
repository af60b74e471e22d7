// The reports this device holds work for that the server has not confirmed, from the
// three places such work can sit: the older offline queue, the local report copies and
// the write journal's report rows. Pure: the hook reads the stores and passes them in.
import type {RowOperation} from '../../data/rowOperation.ts';
import {resolveReportTarget, type ReportDocument} from '../../offline/savePlanner.ts';
import {REPORT_TABLE_LABELS} from './reportTypes.ts';

/** A report that exists on this device and may not be on the server yet. */
export interface LocalReportSummary {
  id: string;
  /** Display label. */
  type: string;
  siteAddress?: string | null;
  createdAt: string;
  updatedAt?: string | null;
  serialNumber?: string | null;
  clientId?: string | null;
  assigneeId?: string | null;
  status?: string | null;
  isLocked?: boolean;
  rawReport?: Record<string, unknown> | null;
}

type Row = Record<string, unknown>;
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

function labelOf(table: string, row: Row): string | undefined {
  if (table === 'eic_reports' && row.certificateType === 'COC') return 'COC';
  return REPORT_TABLE_LABELS[table];
}

function summaryOf(row: Row, type: string, raw: Row | null): LocalReportSummary | null {
  const id = text(row.id);
  if (!id) return null;
  return {
    id,
    type,
    siteAddress: text(row.siteAddress),
    createdAt: text(row.createdAt) ?? '',
    updatedAt: text(row.updatedAt),
    serialNumber: text(row.serial_number),
    clientId: text(row.clientId),
    assigneeId: text(row.assigneeId),
    status: text(row.status),
    isLocked: Boolean(text(row.lockReferenceNumber)),
    rawReport: raw,
  };
}

function fromDocument(doc: ReportDocument): LocalReportSummary | null {
  const target = resolveReportTarget(doc);
  // A lighting logbook is a site register, not a certificate of the list.
  if (target.tableName === 'el_logbooks') return null;
  const label = labelOf(target.tableName, doc) ?? target.label;
  return summaryOf(doc, label, doc);
}

export interface UnsyncedSources {
  /** Reports of the older offline queue. */
  legacy: readonly ReportDocument[];
  /** Local copies with pending changes. */
  local: readonly ReportDocument[];
  /** The signed-in owner's journal entries. */
  journal: readonly RowOperation[];
}

/**
 * Merged by id: a later source fills in what an earlier one left out, and a local copy
 * (the whole record) wins over a journal row (often a patch of a few columns).
 */
export function mergeUnsyncedReports({legacy, local, journal}: UnsyncedSources): LocalReportSummary[] {
  const byId = new Map<string, LocalReportSummary>();
  const add = (summary: LocalReportSummary | null, prefer: boolean) => {
    if (!summary) return;
    const known = byId.get(summary.id);
    if (!known) byId.set(summary.id, summary);
    else byId.set(summary.id, prefer ? fill(summary, known) : fill(known, summary));
  };
  for (const doc of legacy) add(fromDocument(doc), true);
  for (const doc of local) add(fromDocument(doc), true);
  const deleted = new Set<string>();
  for (const op of journal) {
    const label = labelOf(op.table, op.data);
    if (!label) continue;
    const id = text(op.data.id);
    if (op.operation === 'delete') {
      if (id) deleted.add(id);
      continue;
    }
    if (id) deleted.delete(id);
    add(summaryOf(op.data, label, null), false);
  }
  // A report whose deletion waits in the journal is gone for this device already.
  for (const id of deleted) byId.delete(id);
  return [...byId.values()];
}

function fill(primary: LocalReportSummary, secondary: LocalReportSummary): LocalReportSummary {
  const out: LocalReportSummary = {...secondary};
  for (const [key, value] of Object.entries(primary) as Array<[keyof LocalReportSummary, unknown]>) {
    if (value !== null && value !== undefined && value !== '') (out as unknown as Row)[key] = value;
  }
  out.isLocked = Boolean(primary.isLocked || secondary.isLocked);
  return out;
}
