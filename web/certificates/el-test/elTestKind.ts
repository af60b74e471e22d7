import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapELTestToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import type {ELTestReport} from './elTestFormContext.ts';
import {ELT_LOCK_CONFIRM_TEXT, ELT_PDF_FAILED, ELT_PROFILE_MISSING, ELT_REGISTRATION_TEXT} from './elTestPageRules.ts';
import {newElTestResults} from './elTestRules.ts';

// The emergency lighting periodic test certificate as the page shell sees it.

export const EL_TEST_REPORT_TYPE = 'EL_TEST';
export const EL_TEST_PDF_PREFIX = 'ELT';
export const EL_TEST_PATH_PREFIX = '/el-test/';

/** A blank EL test certificate of the signed-in user: every item satisfactory, stored so from the first save. */
export function createELTestReport(user: RecordOwner, options: NewReportOptions = {}): ELTestReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    status: null,
    scheduledDate: null,
    kanbanOrder: null,
    isClientAccessUnlocked: null,
    isArchived: false,
    part2_installation: {},
    part3_certification: {},
    part4_variations: {},
    part5_reference_docs: {},
    part6_next_inspection: {},
    part7_installed_system: {},
    part8_inspection_results: newElTestResults(),
    part9_test_instruments: {},
    part10_additional_variations: {},
    part11_alternative_method: {},
  } as ELTestReport;
}

/** "<site>-ELT-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<ELTestReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, EL_TEST_PDF_PREFIX, report.serial_number || report.id);
}

export const elTestFromRow = (row: ELTestReport) => withoutNullIdentity(row);

export const ELT_ACTIONS: CertificateActionsKind<ELTestReport> = {
  lockType: EL_TEST_REPORT_TYPE,
  buildPayload: (report, profile) => mapELTestToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  printChecksRecordFirst: true,
  texts: {registration: ELT_REGISTRATION_TEXT, lockConfirm: ELT_LOCK_CONFIRM_TEXT, profileMissing: ELT_PROFILE_MISSING, pdfFailed: ELT_PDF_FAILED},
};

export const ELT_MENU: CertificateMenuKind = {smartLabel: false, template: true, menuLabel: 'Actions', align: 'end'};
