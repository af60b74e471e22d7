import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapPATTestingToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import {FIRST_APPLIANCE_TABLE_ID, normalizeApplianceTables, type PATApplianceRow} from './applianceRows.ts';
import type {PATTestingReport} from './patFormContext.ts';
import {PAT_LOCK_CONFIRM_TEXT, PAT_PDF_CHECK, PAT_PDF_FAILED, PAT_PROFILE_MISSING, PAT_REGISTRATION_TEXT} from './patPageRules.ts';

// The PAT report as the page shell sees it: a new record, the PDF, the lock
// type and the shared actions it offers.

export const PAT_REPORT_TYPE = 'PAT';
export const PAT_PDF_PREFIX = 'PAT';
export const PAT_PATH_PREFIX = '/pat-testing/';

/** A blank PAT report of the signed-in user: one empty building table, no identity until its first save. */
export function createPATTestingReport(user: RecordOwner, options: NewReportOptions = {}): PATTestingReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    test_details: {testInstrument: {}},
    appliance_schedule: [],
    appliance_schedule_tables: [{id: FIRST_APPLIANCE_TABLE_ID, name: 'Building 1', rows: []}],
    declaration: {},
  } as unknown as PATTestingReport;
}

/** "<site>-PAT-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<PATTestingReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, PAT_PDF_PREFIX, report.serial_number || report.id);
}

export const patFromRow = (row: PATTestingReport) => withoutNullIdentity(row);

export const PAT_ACTIONS: CertificateActionsKind<PATTestingReport> = {
  lockType: PAT_REPORT_TYPE,
  buildPayload: (report, profile) => mapPATTestingToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  pdfCheck: PAT_PDF_CHECK,
  texts: {registration: PAT_REGISTRATION_TEXT, lockConfirm: PAT_LOCK_CONFIRM_TEXT, profileMissing: PAT_PROFILE_MISSING, pdfFailed: PAT_PDF_FAILED},
};

export const PAT_MENU: CertificateMenuKind = {smartLabel: false, template: false, menuLabel: 'Actions', align: 'end', lockAndPrintNeedsId: true};

/** The last import's report and the server's time stamp of it. */
export interface ImportMarker {
  reportId: string;
  time: number;
}

const stampOf = (value: unknown) => {
  const time = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(time) ? -Infinity : time;
};

export const importMarkerOf = (reportId: string, updatedAt: string | null | undefined): ImportMarker => ({reportId, time: stampOf(updatedAt)});

/**
 * The report with the server's imported rows appended to that building table,
 * leaving out rows it already holds; null when there is nothing to take in.
 */
export function withImportedRows(
  report: PATTestingReport | null,
  reportId: string,
  tableId: string,
  rows: readonly PATApplianceRow[],
): PATTestingReport | null {
  if (!report || report.id !== reportId) return null;
  const tables = normalizeApplianceTables(report);
  const index = tables.findIndex((table) => table.id === tableId);
  if (index < 0) return null;
  const table = tables[index]!;
  const held = new Set(table.rows.map((row) => row.id));
  const fresh = rows.filter((row) => !held.has(row.id));
  if (fresh.length === 0) return null;
  const nextRows = [...table.rows, ...fresh];
  return {
    ...report,
    appliance_schedule: nextRows,
    appliance_schedule_tables: tables.map((t, i) => (i === index ? {...t, rows: nextRows} : t)),
  };
}

/**
 * A server copy stamped before the last import of this report still lacks the
 * imported rows: the local appliance parts stay over it. A copy as new as the
 * import ends the marker (the second value says whether it still holds).
 */
export function overImportedRows(
  server: PATTestingReport,
  local: PATTestingReport | null,
  marker: ImportMarker | null,
): {copy: PATTestingReport; marker: ImportMarker | null} {
  if (!marker || marker.reportId !== server.id) return {copy: server, marker};
  if (stampOf(server.updatedAt) >= marker.time || !local) return {copy: server, marker: null};
  return {copy: {...server, appliance_schedule: local.appliance_schedule, appliance_schedule_tables: local.appliance_schedule_tables}, marker};
}

type Row = Record<string, unknown>;
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export type PatSignatureBlock = 'tester' | 'reviewer';
export interface PatSigner {
  id: string;
  name: string;
  position?: string | null;
}

/**
 * One block signed as that member on that date. The member's id is kept only
 * when they sign as themself, so a stored signature image can never print in
 * a block someone else filled in their name.
 */
export function signPatDeclaration(current: unknown, block: PatSignatureBlock, signer: PatSigner, date: string, memberId: string | null): Row {
  return {
    ...(current && typeof current === 'object' ? (current as Row) : {}),
    [`${block}Name`]: signer.name.toUpperCase(),
    [`${block}Signature`]: signer.name,
    [`${block}Position`]: signer.position ?? '',
    [`${block}Date`]: date,
    [`${block}SignerUserId`]: memberId && signer.id === memberId ? memberId : '',
  };
}

/** The tester fields for a chosen serial: the register's make, model and type, or the defaults for a hand-typed serial. */
export function patTesterFields(serial: string, instrument: Row | undefined, defaultType: string): {testInstrument: Row; machineType: string} {
  const type = text(instrument?.instrumentType) || defaultType;
  return {
    testInstrument: {manufacturer: text(instrument?.make), model: text(instrument?.model), serialNo: serial, instrumentType: type},
    machineType: type,
  };
}
