import {createId} from '../../base/createId.ts';
import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapSolarArrayTestToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import type {SolarArrayRow, SolarArrayTestReport} from './solarArrayTestFormContext.ts';
import {SATR_LOCK_CONFIRM_TEXT, SATR_LOCK_RESULTS, SATR_PDF_FAILED, SATR_PROFILE_MISSING, SATR_REGISTRATION_TEXT} from './solarArrayTestPageRules.ts';

// The solar PV array test report as the page shell sees it, and the rules of
// its array rows and its declaration, DOM-free so that they are tested as tables.

export const SATR_REPORT_TYPE = 'SATR';
export const SATR_PATH_PREFIX = '/solar-array-test/';

type Row = Record<string, unknown>;

export const SOLAR_ARRAY_FIELD_GROUPS: readonly {title: string; fields: readonly {key: string; label: string}[]}[] = [
  {
    title: 'Array parameters',
    fields: [
      {key: 'arrayNumber', label: 'Array number'},
      {key: 'module', label: 'Module make / model'},
      {key: 'quantity', label: 'Quantity'},
      {key: 'moduleVocStc', label: 'Module Voc (STC), V'},
      {key: 'moduleIscStc', label: 'Module Isc (STC), A'},
      {key: 'mppt', label: 'MPPT reference'},
    ],
  },
  {
    title: 'String overcurrent protective device',
    fields: [
      {key: 'overcurrentType', label: 'Type'},
      {key: 'overcurrentRatingA', label: 'Rating, A'},
      {key: 'overcurrentDcRatingV', label: 'DC rating, V'},
      {key: 'overcurrentCapacityKa', label: 'Capacity, kA'},
    ],
  },
  {
    title: 'Wiring',
    fields: [
      {key: 'wiringType', label: 'Cable type'},
      {key: 'wiringPositiveMm2', label: 'Positive conductor, mm²'},
      {key: 'wiringEarthMm2', label: 'Earth conductor, mm²'},
    ],
  },
  {
    title: 'String test',
    fields: [
      {key: 'stringVocV', label: 'Voc, V'},
      {key: 'stringIscA', label: 'Isc, A'},
      {key: 'irradianceWm2', label: 'Irradiance, W/m²'},
    ],
  },
  {
    title: 'Array insulation resistance',
    fields: [
      {key: 'insulationTestVoltageV', label: 'Test voltage, V'},
      {key: 'positiveEarthMohm', label: 'Positive to earth, MΩ'},
      {key: 'negativeEarthMohm', label: 'Negative to earth, MΩ'},
    ],
  },
  {
    title: 'Inverter',
    fields: [
      {key: 'inverterMake', label: 'Make / model'},
      {key: 'inverterSerial', label: 'Serial number'},
    ],
  },
];

export const SOLAR_ARRAY_OTHER_TESTS: readonly {key: string; label: string}[] = [
  {key: 'polarity', label: 'Polarity'},
  {key: 'earthContinuity', label: 'Earth continuity'},
  {key: 'switchgearFunctioning', label: 'Switchgear functioning'},
  {key: 'inverterFunctioning', label: 'Inverter functioning'},
  {key: 'lossOfMainsTest', label: 'Loss of mains test'},
];

export const SOLAR_TEST_OUTCOMES = ['Satisfactory', 'Unsatisfactory', 'N/A'] as const;

/** A blank solar array test report of the signed-in user: one array numbered "1", no identity until its first save. */
export function createSolarArrayTestReport(user: RecordOwner, options: Omit<NewReportOptions, 'revision'> = {}): SolarArrayTestReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    test_details: {extentOfInstallation: '', mainIsolatorLocation: '', inverterLocation: '', arrays: [{id: createId(), arrayNumber: '1'}]},
    declaration: {},
  } as unknown as SolarArrayTestReport;
}

/** The n-th array row as "Add array" makes it: numbered n, every other test "N/A". */
export function createSolarArrayRow(n: number): SolarArrayRow {
  const row: SolarArrayRow = {id: createId(), arrayNumber: String(n)};
  for (const test of SOLAR_ARRAY_OTHER_TESTS) row[test.key] = 'N/A';
  return row;
}

/** The stored rows, when there are any. */
export function storedArrayRows(report: Pick<SolarArrayTestReport, 'test_details'> | null | undefined): SolarArrayRow[] {
  const arrays = (report?.test_details as Row | null | undefined)?.arrays;
  return Array.isArray(arrays) ? arrays.filter((r): r is SolarArrayRow => !!r && typeof r === 'object' && !Array.isArray(r)) : [];
}

/** The list with one more array, numbered after the count of rows (not after the highest number). */
export const withAddedArray = (rows: readonly SolarArrayRow[]): SolarArrayRow[] => [...rows, createSolarArrayRow(rows.length + 1)];

/** The list without the row at index; the only row stays. The others keep their numbers. */
export const withoutArray = (rows: readonly SolarArrayRow[], index: number): SolarArrayRow[] =>
  rows.length <= 1 ? [...rows] : rows.filter((_, i) => i !== index);

/** The list with one value of one row replaced; the other rows are the same objects. */
export const withArrayValue = (rows: readonly SolarArrayRow[], index: number, key: string, value: string): SolarArrayRow[] =>
  rows.map((row, i) => (i === index ? {...row, [key]: value} : row));

/** "Array 3": the row's own number, else its position. */
export const arrayHeading = (row: SolarArrayRow, index: number) => `Array ${row.arrayNumber || index + 1}`;

export type SolarSignatureBlock = 'inspector' | 'reviewer';

export interface SolarSigner {
  id: string;
  name: string;
  position?: string | null;
}

/** Where each block records the member who signed it themself. */
export const SOLAR_SIGNER_KEYS: Readonly<Record<SolarSignatureBlock, string>> = {inspector: 'signerUserId', reviewer: 'supervisorSignerUserId'};

/**
 * The whole declaration after signing one block through the picker. The name is
 * the signer's in capitals, the signature as given; the block records a signer
 * only when the member signs as themself. A bulk choice signs no more than
 * this block: the authorisation is never signed from the inspector's picker,
 * nor the inspector's block from the authoriser's.
 */
export function signSolarDeclaration(current: unknown, block: SolarSignatureBlock, signer: SolarSigner, date: string, myId: string | null): Row {
  const base = current && typeof current === 'object' && !Array.isArray(current) ? (current as Row) : {};
  const role = block === 'inspector' ? 'inspector' : 'reviewer';
  return {
    ...base,
    [`${role}Name`]: signer.name.toUpperCase(),
    [`${role}Signature`]: signer.name,
    [`${role}Position`]: signer.position ?? '',
    [`${role}Date`]: date,
    [SOLAR_SIGNER_KEYS[block]]: myId && signer.id === myId ? myId : '',
  };
}

/** "<site>-SATR-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<SolarArrayTestReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, SATR_REPORT_TYPE, report.serial_number || report.id);
}

/** The row as the form holds it: a null serial or address reads as missing. */
export const solarArrayTestFromRow = (row: SolarArrayTestReport) => withoutNullIdentity(row);

export const SATR_ACTIONS: CertificateActionsKind<SolarArrayTestReport> = {
  lockType: SATR_REPORT_TYPE,
  buildPayload: (report, profile) => mapSolarArrayTestToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: false},
  reviewPrompt: false,
  texts: {
    registration: SATR_REGISTRATION_TEXT,
    lockConfirm: SATR_LOCK_CONFIRM_TEXT,
    profileMissing: SATR_PROFILE_MISSING,
    pdfFailed: SATR_PDF_FAILED,
  },
  lockAnswers: SATR_LOCK_RESULTS,
};

export const SATR_MENU: CertificateMenuKind = {smartLabel: false, template: false, menuLabel: 'Actions', align: 'end'};
