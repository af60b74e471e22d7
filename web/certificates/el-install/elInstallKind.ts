import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {mapELInstallToPrintData, type ReportPrintRecord} from '../../output/printData.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {CertificateActionsKind, CertificateMenuKind} from '../shell/certificateKind.ts';
import {withoutNullIdentity} from '../shell/routeRules.ts';
import {EL_INSTALL_FORM_PARTS, type ELInstallReport} from './elInstallFormContext.ts';
import {ELI_LOCK_CONFIRM_TEXT, ELI_PDF_FAILED, ELI_PROFILE_MISSING, ELI_REGISTRATION_TEXT} from './elInstallPageRules.ts';

// The emergency lighting installation certificate as the page shell sees it.

export const EL_INSTALL_REPORT_TYPE = 'ELI';
export const EL_INSTALL_PDF_PREFIX = 'ELI';
export const EL_INSTALL_PATH_PREFIX = '/el-install/';

/** A blank EL installation certificate of the signed-in user: every form part an empty record. */
export function createELInstallReport(user: RecordOwner, options: NewReportOptions = {}): ELInstallReport {
  const record = {...createReportRecord(user, options), siteAddress: ''} as ELInstallReport;
  for (const key of EL_INSTALL_FORM_PARTS) record[key] = {};
  return record;
}

/** "<site>-ELI-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<ELInstallReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, EL_INSTALL_PDF_PREFIX, report.serial_number || report.id);
}

export const elInstallFromRow = (row: ELInstallReport) => withoutNullIdentity(row);

export const ELI_ACTIONS: CertificateActionsKind<ELInstallReport> = {
  lockType: EL_INSTALL_REPORT_TYPE,
  buildPayload: (report, profile) => mapELInstallToPrintData(report as unknown as ReportPrintRecord, profile),
  fileName: buildPdfFileName,
  lockAndPrint: {mode: 'after-reference', infoToast: true},
  texts: {registration: ELI_REGISTRATION_TEXT, lockConfirm: ELI_LOCK_CONFIRM_TEXT, profileMissing: ELI_PROFILE_MISSING, pdfFailed: ELI_PDF_FAILED},
};

export const ELI_MENU: CertificateMenuKind = {smartLabel: false, template: true, menuLabel: 'Actions', align: 'end'};
