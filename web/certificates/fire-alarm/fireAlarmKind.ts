import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapFireAlarmToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import type {FireAlarmReport} from './fireAlarmFormContext.ts';
import {FA_LOCK_CONFIRM_TEXT, FA_PDF_FAILED, FA_PROFILE_MISSING, FA_REGISTRATION_TEXT} from './fireAlarmPageRules.ts';

// The domestic fire alarm certificate as the page shell sees it: a new record,
// the PDF, the lock type and the shared actions it offers.

export const FA_REPORT_TYPE = 'FA';
export const FA_PATH_PREFIX = '/fire-alarm/';

/** A blank fire alarm certificate of the signed-in user: no identity until its first save, no client yet. */
export function createFireAlarmReport(user: RecordOwner, options: NewReportOptions = {}): FireAlarmReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    part2_system_details: {},
    part3_grade_category: {},
    part4_commissioning: {},
    part5_user_instructions: {},
    part6_certification: {},
  } as FireAlarmReport;
}

/** "<site>-FA-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<FireAlarmReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, FA_REPORT_TYPE, report.serial_number || report.id);
}

/** The row as the form holds it: a null serial or address reads as missing. */
export const fireAlarmFromRow = (row: FireAlarmReport) => withoutNullIdentity(row);

export const FA_ACTIONS: CertificateActionsKind<FireAlarmReport> = {
  lockType: FA_REPORT_TYPE,
  buildPayload: (report, profile) => mapFireAlarmToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  texts: {registration: FA_REGISTRATION_TEXT, lockConfirm: FA_LOCK_CONFIRM_TEXT, profileMissing: FA_PROFILE_MISSING, pdfFailed: FA_PDF_FAILED},
};

export const FA_MENU: CertificateMenuKind = {smartLabel: true, template: true, menuLabel: 'Actions', align: 'end'};
