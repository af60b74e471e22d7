// The reports this device holds work for that the server has not confirmed, from the
// three places such work can sit: the older offline queue, the local report copies and
// the write journal's report rows. Pure: the hook reads the stores and passes them in.
import type {RowOperation} from '../data/rowOperation.ts';
import {REPORT_TABLE_LABELS, type ReportTypeLabel} from '../data/reportTypes.ts';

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
const has = (record: Row, key: string) => Object.hasOwn(record, key);
const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

/** The kind of a record, recognised from the parts it carries; the first rule that matches wins. */
export function inferReportTypeLabel(record: Row): ReportTypeLabel {
  if (record.logbookId != null && record.visit_details != null) return 'Emergency Lighting Logbook';
  if (record.certificateType === 'COC') return 'COC';
  if (has(record, 'part2_installation') && has(record, 'part3_protection')) return 'EV Charger';
  if (has(record, 'part2_danger')) return 'Danger Notice';
  const details = record.test_details;
  if ((isRow(details) && details.arrays !== undefined) || (typeof record.serial_number === 'string' && record.serial_number.startsWith('SATR-'))) {
    return 'Solar Array Test';
  }
  if (has(record, 'appliance_schedule')) return 'PAT Testing';
  if (has(record, 'part3_inspection') && has(record, 'part4_commissioning')) return 'Ventilation Test';
  if (has(record, 'part3_declaration')) return 'Minor Works';
  if (has(record, 'observations')) return 'EICR';
  if (has(record, 'part2_system_details')) return 'Fire Alarm';
  if (has(record, 'part11_alternative_method')) return 'EL Test';
  if (has(record, 'form1_part2') || has(record, 'form4_part6')) return 'EL Install';
  return 'EIC';
}

const textOr = <T>(value: unknown, fallback: T): string | T => (typeof value === 'string' && value !== '' ? value : fallback);

/** The list's summary of a local record, or null when it has no id. */
export function toLocalReportSummary(record: Row, timestamp: number, type?: string): LocalReportSummary | null {
  if (typeof record.id !== 'string' || record.id === '') return null;
  return {
    id: record.id,
    type: type ?? inferReportTypeLabel(record),
    siteAddress: textOr(record.siteAddress, null),
    createdAt: textOr(record.createdAt, new Date(timestamp).toISOString()),
    updatedAt: textOr(record.updatedAt, null),
    serialNumber: textOr(record.serial_number, null),
    clientId: textOr(record.clientId, ''),
    assigneeId: textOr(record.assigneeId, null),
    status: textOr(record.status, null),
    isLocked: Boolean(record.lockReferenceNumber),
    rawReport: record,
  };
}

export interface UnsyncedSources {
  /** Items of the older offline queue: the report and when it was queued. */
  legacy: ReadonlyArray<{report: Row | null | undefined; timestamp: number}>;
  /** Reports with pending local copies. */
  local: ReadonlyArray<Row | null | undefined>;
  /** The signed-in owner's journal entries, in journal order. */
  journal: ReadonlyArray<RowOperation & {timestamp?: number}>;
  /** The device's local copy of a report, if any. */
  readLocal: (id: string) => Row | null | undefined;
  now: number;
}

/**
 * One summary per id; a later source's summary replaces an earlier one, and the list keeps
 * the order in which ids first appeared.
 */
export function mergeUnsyncedReports({legacy, local, journal, readLocal, now}: UnsyncedSources): LocalReportSummary[] {
  const byId = new Map<string, LocalReportSummary>();
  const put = (summary: LocalReportSummary | null) => {
    if (summary) byId.set(summary.id, summary);
  };
  for (const item of legacy) if (isRow(item.report)) put(toLocalReportSummary(item.report, item.timestamp));
  for (const doc of local) if (isRow(doc)) put(toLocalReportSummary(doc, now));

  const merged = new Map<string, {record: Row; table: string; timestamp: number}>();
  for (const entry of journal) {
    const label = REPORT_TABLE_LABELS[entry.table];
    const id = entry.data?.id;
    if (!label || entry.operation === 'delete' || typeof id !== 'string' || id === '') continue;
    let current = merged.get(id);
    if (!current) {
      const base = readLocal(id);
      current = {record: isRow(base) ? {...base} : {}, table: entry.table, timestamp: entry.timestamp ?? now};
      merged.set(id, current);
    }
    Object.assign(current.record, entry.data);
    current.timestamp = entry.timestamp ?? current.timestamp;
  }
  for (const {record, table, timestamp} of merged.values()) {
    put(toLocalReportSummary(record, timestamp, record.certificateType === 'COC' ? 'COC' : REPORT_TABLE_LABELS[table]));
  }
  return [...byId.values()];
}
