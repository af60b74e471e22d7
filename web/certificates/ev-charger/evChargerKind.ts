import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapEVChargerToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import type {EVChargerReport} from './evChargerFormContext.ts';
import {EV_LOCK_ANSWERS, EV_LOCK_CONFIRM_TEXT, EV_PDF_CHECK, EV_PDF_FAILED, EV_PROFILE_MISSING, EV_REGISTRATION_TEXT} from './evChargerPageRules.ts';

// The EV charge point installation record as the page shell sees it: a new
// record, its two steps, the PDF, the lock and the shared actions it offers,
// and the rules of its declaration.

type Row = Record<string, unknown>;

export const EV_REPORT_TYPE = 'EVC';
export const EV_PATH_PREFIX = '/ev-charger/';
export const DEFAULT_EV_AMENDMENT_PREFIX = 'BS 7671:2018+A4:';

export const EV_INSTALLATION_TYPES = ['New', 'Extension', 'Alteration'] as const;
export const EV_PHASES = ['Single phase', 'Three phase'] as const;
export const EV_CHARGING_MODES = ['Mode 3', 'Mode 4'] as const;
export const EV_CONNECTION_TYPES = ['Tethered', 'Socketed'] as const;
export const EV_ENVIRONMENTS = ['Indoor', 'Outdoor'] as const;
export const EV_DNO_STATUSES = ['Not required', 'Notify', 'Apply to connect', 'Completed'] as const;
export const EV_EARTHING = ['TN-S', 'TN-C-S', 'TT', 'IT'] as const;
export const EV_RCD_TYPES = ['Type A', 'Type B', 'Type F', 'Other'] as const;
export const EV_RESULTS = ['Satisfactory', 'Unsatisfactory'] as const;

/** The functional checks of Part 4 in display order, each stored as true or false. */
export const EV_FUNCTIONAL_CHECKS = [
  {key: 'polaritySatisfactory', label: 'Polarity verified'},
  {key: 'rcdTestButtonSatisfactory', label: 'RCD test button satisfactory'},
  {key: 'rdcDdFunctionalTest', label: 'RDC-DD functional test satisfactory'},
  {key: 'openPenFunctionalTest', label: 'Open-PEN protection functional test satisfactory'},
  {key: 'chargerFunctionalTest', label: 'Charging equipment functional test satisfactory'},
  {key: 'vehicleSimulatorUsed', label: 'Vehicle simulator used'},
  {key: 'loadManagementTest', label: 'Load-management operation verified'},
  {key: 'smartFunctionTest', label: 'Smart charging functions verified'},
  {key: 'communicationTest', label: 'Communications / monitoring verified'},
  {key: 'labelsAndInstructionsProvided', label: 'Labels and user instructions provided'},
] as const;

/** A blank EV charger record of the signed-in user, holding exactly the defaults of a new record. */
export function createEVChargerReport(user: RecordOwner, options: NewReportOptions = {}): EVChargerReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    isArchived: false,
    isClientAccessUnlocked: false,
    part2_installation: {
      installationType: 'New',
      charger: {phases: 'Single phase', chargingMode: 'Mode 3', connectionType: 'Tethered'},
      location: {indoorOutdoor: 'Outdoor', accessibleBay: false},
      loadManagement: {present: false},
      notifications: {dnoStatus: 'Notify'},
    },
    part3_protection: {
      supply: {},
      circuit: {},
      overcurrentProtection: {},
      residualProtection: {rcdType: 'Type A', ratedResidualCurrentMa: '30'},
      openPenProtection: {required: true},
      additionalProtection: {},
    },
    part4_inspection_testing: {insulationTestVoltageV: '500', overallResult: 'Satisfactory'},
    part5_declaration: {declarationAccepted: false, bs7671Amendment: `${DEFAULT_EV_AMENDMENT_PREFIX}2026`, departures: 'None'},
  } as unknown as EVChargerReport;
}

/** "<site>-EVC-<serial>.pdf": the record's id stands in for an empty serial, "draft" for a record not yet stored. */
export function buildPdfFileName(report: Pick<EVChargerReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, EV_REPORT_TYPE, report.serial_number || report.id || 'draft');
}

/** The row as the form holds it: a null serial or address reads as missing. */
export const evChargerFromRow = (row: EVChargerReport) => withoutNullIdentity(row);

/** The step the address's hash names: 2 for "step=2", the first step for anything else. */
export function readEvStepFromHash(hash: string): number {
  const match = /step=(\d+)/.exec(hash);
  return match && Number.parseInt(match[1]!, 10) === 2 ? 2 : 1;
}

export const normalizeEvStep = (requested: number) => (requested === 2 ? 2 : 1);

// The declaration's year input edits the year at the end of the stored
// amendment; the text before it (up to its last colon) is kept. A year being
// typed digit by digit keeps the prefix too, so that it is never doubled.
const AMENDMENT = /^(.*:)(\d{0,4})$/s;

/** What the inline year input shows and the prefix a typed year goes after. */
export function amendmentYear(stored: unknown): {year: string; prefix: string} {
  const text = typeof stored === 'string' ? stored : '';
  const match = AMENDMENT.exec(text);
  return match ? {year: match[2]!, prefix: match[1]!} : {year: text, prefix: DEFAULT_EV_AMENDMENT_PREFIX};
}

/** The stored amendment after typing into the year input: empty input, empty value. */
export function withAmendmentYear(stored: unknown, typed: string): string {
  return typed === '' ? '' : `${amendmentYear(stored).prefix}${typed}`;
}

export type EvSignatureBlock = 'installer' | 'reviewer';

export interface EvSigner {
  /** The member chosen in "Sign As". */
  id: string;
  name?: string | null;
  position?: string | null;
}

/**
 * The whole part5_declaration after signing one block. A review is signed only
 * in its own block, so bulk signing reaches no other block of this form. The
 * block records the member as its signer only when they sign as themself.
 */
export function signEvDeclaration(current: unknown, block: EvSignatureBlock, signer: EvSigner, date: string, actingUserId: string | null): Row {
  const base = current && typeof current === 'object' && !Array.isArray(current) ? (current as Row) : {};
  const name = signer.name ?? '';
  const signerId = actingUserId && signer.id === actingUserId ? signer.id : '';
  if (block === 'reviewer') {
    return {...base, reviewerName: name.toUpperCase(), reviewerSignature: name, reviewerDate: date, supervisorSignerUserId: signerId};
  }
  return {
    ...base,
    installerName: name.toUpperCase(),
    installerSignature: name,
    installerPosition: signer.position ?? '',
    installerDate: date,
    signerUserId: signerId,
  };
}

/** The instrument Part 4 records: the register's make and model, or blanks for a serial typed by hand. */
export function evTestInstrument(serial: string, instrument: {make?: string | null; model?: string | null} | undefined) {
  return {manufacturer: instrument?.make ?? '', model: instrument?.model ?? '', serialNumber: serial};
}

export const EV_ACTIONS: CertificateActionsKind<EVChargerReport> = {
  lockType: EV_REPORT_TYPE,
  buildPayload: (report, profile) => mapEVChargerToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'with-lock-result'},
  texts: {registration: EV_REGISTRATION_TEXT, lockConfirm: EV_LOCK_CONFIRM_TEXT, profileMissing: EV_PROFILE_MISSING, pdfFailed: EV_PDF_FAILED},
  lockAnswers: EV_LOCK_ANSWERS,
  reviewPrompt: false,
  lockRequest: 'dialog',
  pdfCheck: EV_PDF_CHECK,
};

export const EV_MENU: CertificateMenuKind = {
  smartLabel: false,
  template: true,
  menuLabel: 'Actions',
  align: 'start',
  lockLabels: {lock: 'Lock report', unlock: 'Unlock report'},
  lockAndPrintNeedsId: true,
};
