import {createId} from '../../base/createId.ts';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';

// The ventilation commissioning certificate as data: the record with its four
// row lists, the new record, the trim of trailing empty rows on opening, the
// row operations, the instrument copy and the PDF's file name. DOM-free.

type Row = Record<string, unknown>;

export const VTC_REPORT_TYPE = 'VTC';
export const VTC_PATH_PREFIX = '/ventilation-test/';
/** The trim's key for a record that has no id yet. */
export const NEW_VENTILATION_KEY = 'new-ventilation-report';

export interface VentilationRow {
  id: string;
  [field: string]: unknown;
}

/** One row of ventilation_test_reports as the form holds it; the JSON parts stay open objects. */
export interface VentilationTestReport {
  id: string;
  creatorId: string;
  assigneeId?: string | null;
  clientId: string;
  companyId: string;
  createdAt?: string | null;
  serial_number?: string | null;
  siteAddress?: string | null;
  completedAt?: string | null;
  lockReferenceNumber?: string | null;
  updatedAt?: string | null;
  part1_details?: Row | null;
  part2_system_details?: Row | null;
  part3_inspection?: Row | null;
  part4_commissioning?: Row | null;
  part5_declaration?: Row | null;
  [key: string]: unknown;
}

export type VentilationListKey = 'intermittentFans' | 'extractFanMeasurements' | 'extractAirflowMeasurements' | 'supplyAirflowMeasurements';

/** Which JSON part holds each list. */
export const LIST_PART: Readonly<Record<VentilationListKey, 'part2_system_details' | 'part4_commissioning'>> = {
  intermittentFans: 'part2_system_details',
  extractFanMeasurements: 'part4_commissioning',
  extractAirflowMeasurements: 'part4_commissioning',
  supplyAirflowMeasurements: 'part4_commissioning',
};

export const emptyRow = (): VentilationRow => ({id: createId()});

/** A blank ventilation certificate: one empty row in each list, no identity until its first save. */
export function createVentilationTestReport(user: RecordOwner, options: NewReportOptions = {}): VentilationTestReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    part2_system_details: {intermittentFans: [emptyRow()]},
    part3_inspection: {},
    part4_commissioning: {extractFanMeasurements: [emptyRow()], extractAirflowMeasurements: [emptyRow()], supplyAirflowMeasurements: [emptyRow()]},
    part5_declaration: {},
  } as unknown as VentilationTestReport;
}

/** A row has content when a field other than its id holds a value: non-blank text, or any number or flag. */
export function rowHasContent(row: unknown): boolean {
  if (!row || typeof row !== 'object') return false;
  return Object.entries(row as Row).some(([key, value]) => {
    if (key === 'id' || value === null || value === undefined) return false;
    return typeof value === 'string' ? value.trim() !== '' : true;
  });
}

/** Cuts trailing empty rows, keeping at least one; the same list when nothing is cut. */
export function trimRowList<T>(list: T[] | undefined | null): T[] | undefined | null {
  if (!Array.isArray(list) || list.length <= 1) return list;
  let last = -1;
  list.forEach((row, index) => {
    if (rowHasContent(row)) last = index;
  });
  const keep = Math.max(1, last + 1);
  return keep === list.length ? list : list.slice(0, keep);
}

const partOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

/** The report without trailing empty rows in its four lists; the same object when nothing is cut or it is locked. */
export function trimVentilationRows<T extends VentilationTestReport>(report: T): T {
  if (report.lockReferenceNumber) return report;
  const system = partOf(report.part2_system_details);
  const commissioning = partOf(report.part4_commissioning);
  const fans = trimRowList(system.intermittentFans as unknown[] | undefined);
  const cut = {
    extractFanMeasurements: trimRowList(commissioning.extractFanMeasurements as unknown[] | undefined),
    extractAirflowMeasurements: trimRowList(commissioning.extractAirflowMeasurements as unknown[] | undefined),
    supplyAirflowMeasurements: trimRowList(commissioning.supplyAirflowMeasurements as unknown[] | undefined),
  };
  const same = fans === system.intermittentFans && (Object.keys(cut) as Array<keyof typeof cut>).every((key) => cut[key] === commissioning[key]);
  if (same) return report;
  return {
    ...report,
    part2_system_details: {...system, intermittentFans: fans},
    part4_commissioning: {...commissioning, ...cut},
  };
}

/** The trim runs once per record and key; office staff never trim. */
export function ventilationTrimKey(report: {id?: string | null} | null, role: string | null | undefined): string | null {
  if (!report || role === 'office_staff') return null;
  return report.id || NEW_VENTILATION_KEY;
}

/** The rows a list shows: the stored list, or one fresh empty row while none is stored. */
export function shownRows(part: unknown, key: VentilationListKey, fresh: () => VentilationRow = emptyRow): VentilationRow[] {
  const list = partOf(part)[key];
  return Array.isArray(list) ? (list as VentilationRow[]) : [fresh()];
}

export type RowOperation = {op: 'add'} | {op: 'duplicate'; id: string} | {op: 'remove'; id: string} | {op: 'change'; index: number; changes: Row};

/** The list after one operation; every new row, a copy included, gets a fresh id. */
export function applyRowOperation(rows: readonly VentilationRow[], operation: RowOperation, makeId: () => string = createId): VentilationRow[] {
  switch (operation.op) {
    case 'add':
      return [...rows, {id: makeId()}];
    case 'duplicate': {
      const index = rows.findIndex((row) => row.id === operation.id);
      if (index < 0) return [...rows];
      return [...rows.slice(0, index + 1), {...rows[index], id: makeId()}, ...rows.slice(index + 1)];
    }
    case 'remove':
      return rows.filter((row) => row.id !== operation.id);
    case 'change':
      return rows.map((row, index) => (index === operation.index ? {...row, ...operation.changes} : row));
  }
}

export const VENTILATION_INSTRUMENT = 'Ventilation Test Instrument';

const field = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * The five instrument fields of part4_commissioning for a picker choice: the
 * instrument handed over, else the registered one with that serial; a serial
 * typed by hand keeps empty make and model, and clearing empties all five.
 */
export function instrumentFields(serial: string, handed: InstrumentLike | undefined, register: readonly InstrumentLike[]): Row {
  const instrument =
    handed ?? (serial ? register.find((i) => i.instrumentType === VENTILATION_INSTRUMENT && field(i.serialNumber).trim() === serial) : undefined);
  const of = (key: string) => field((instrument as Row | undefined)?.[key]);
  return {
    equipmentManufacturer: of('make'),
    equipmentModel: of('model'),
    equipmentSerialNumber: serial,
    ukasCalibrationDate: of('calibrationDate'),
    calibrationCertificateNumber: of('calibrationCertificateNumber'),
  };
}

/** "<site>-VTC-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildVentilationPdfFileName(report: Pick<VentilationTestReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, VTC_REPORT_TYPE, report.serial_number || report.id);
}

export type VentilationSignatureBlock = 'inspectedBy' | 'reviewedBy';

export interface VentilationSigner {
  id: string;
  name: string;
  position?: string | null;
}

/**
 * part5_declaration after a "Sign As..." choice. Only the chosen block is
 * written, also with apply-to-all on: the supervisor's review is never signed
 * from the inspector's picker, nor the inspector's block from the review's.
 * The block records its signer's id only when members sign as themselves, so
 * that a stored signature image prints only in their own block.
 */
export function signVentilationDeclaration(
  current: unknown,
  block: VentilationSignatureBlock,
  signer: VentilationSigner,
  date: string,
  memberId: string | null,
): Row {
  return {
    ...partOf(current),
    [`${block}Name`]: signer.name.toUpperCase(),
    [`${block}Signature`]: signer.name,
    [`${block}Position`]: signer.position ?? '',
    [`${block}Date`]: date,
    [`${block}SignerUserId`]: memberId && signer.id === memberId ? memberId : '',
  };
}
