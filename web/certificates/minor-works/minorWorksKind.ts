import {DEFAULT_MW_REVISION} from '../../data/reportTypes.ts';
import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapMinorWorksToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import type {MinorWorksReport} from './minorWorksFormContext.ts';
import {MW_LOCK_CONFIRM_TEXT, MW_PDF_FAILED, MW_PROFILE_MISSING, MW_REGISTRATION_TEXT} from './minorWorksPageRules.ts';

// The Minor Works certificate as the page shell sees it: a new record, the
// PDF, the lock type and the shared actions it offers.

export const MW_REPORT_TYPE = 'MW';
export const MW_PATH_PREFIX = '/minor-works/';

/** A blank minor works certificate of the signed-in user: no identity until its first save, no client yet. */
export function createMinorWorksReport(user: RecordOwner, options: NewReportOptions = {}): MinorWorksReport {
  return {
    ...createReportRecord(user, {revision: DEFAULT_MW_REVISION, ...options}),
    siteAddress: '',
    part2_details: {},
    part3_declaration: {},
  } as MinorWorksReport;
}

/** "<site>-MW-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<MinorWorksReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, MW_REPORT_TYPE, report.serial_number || report.id);
}

/** The row as the form holds it: a null serial or address reads as missing. */
export const minorWorksFromRow = (row: MinorWorksReport) => withoutNullIdentity(row);

export const MW_ACTIONS: CertificateActionsKind<MinorWorksReport> = {
  lockType: MW_REPORT_TYPE,
  buildPayload: (report, profile) => mapMinorWorksToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  texts: {registration: MW_REGISTRATION_TEXT, lockConfirm: MW_LOCK_CONFIRM_TEXT, profileMissing: MW_PROFILE_MISSING, pdfFailed: MW_PDF_FAILED},
};

export const MW_MENU: CertificateMenuKind = {smartLabel: true, template: true, menuLabel: 'Actions', align: 'end'};
