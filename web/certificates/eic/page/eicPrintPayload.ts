// What the EIC and COC page sends to the PDF and label services, and the names
// it saves the answers under. DOM-free: the page supplies the record and the
// profile, these functions only shape them.
import {circuitLabelPdfFileName, includesClientLogo} from '../../../output/circuitLabels.ts';
import {certificatePdfFileName} from '../../../output/pdfFileName.ts';
import {eicScheduleEntry, mapEICToPrintData, type CompanyProfileInput, type PrintPayload} from '../../../output/printData.ts';
import type {ReportBoard} from '../../../data/boardRecords.ts';
import type {EICBoard, EICCertificateType, EICReport} from '../eicRecord.ts';

export type EICPrintPayload = PrintPayload & {type: EICCertificateType};

type Boards = ReadonlyArray<EICBoard | ReportBoard> | null | undefined;

/** The certificate PDF body; the same for printing and for the e-mail attachment. */
export function buildEICPrintPayload(report: EICReport, certificateType: EICCertificateType, companyProfile: CompanyProfileInput): EICPrintPayload {
  const boards = (report.boards ?? []) as unknown as ReportBoard[];
  return mapEICToPrintData({...report, boards}, certificateType, companyProfile) as EICPrintPayload;
}

/** The boards as the label sheet reads them: designations and circuits, never test results. */
export function buildCircuitLabelSchedules(boards: Boards): Array<Record<string, unknown>> {
  return (boards ?? []).map((board) => eicScheduleEntry(board as unknown as ReportBoard, false));
}

export interface CircuitLabelBody {
  type: 'EIC';
  serialNumber: string;
  reportId: string;
  includeClientLogo: boolean;
  schedules: Array<Record<string, unknown>>;
}

/** The "/api/circuit-label-pdf" body. The label service has one EIC layout, so a COC is sent as an EIC. */
export function buildCircuitLabelBody(report: EICReport, client: {logoUrl?: unknown; showLogoOnCircuitLabels?: unknown} | null | undefined): CircuitLabelBody {
  return {
    type: 'EIC',
    serialNumber: report.serial_number ?? '',
    reportId: report.id,
    includeClientLogo: includesClientLogo(client),
    schedules: buildCircuitLabelSchedules(report.boards),
  };
}

const serialOrId = (report: Pick<EICReport, 'serial_number' | 'id'>) => String(report.serial_number || report.id || '');

/** "<site>-<EIC|COC>-<serial or id>.pdf", or without the site part when nothing of it is left. */
export function buildPdfFileName(report: Pick<EICReport, 'siteAddress' | 'serial_number' | 'id'>, certificateType: EICCertificateType): string {
  return certificatePdfFileName(report.siteAddress, certificateType, serialOrId(report));
}

/** The label sheet is named after the certificate's own type, even though its body says EIC. */
export function buildCircuitLabelFileName(report: Pick<EICReport, 'serial_number' | 'id'>, certificateType: EICCertificateType): string {
  return circuitLabelPdfFileName(certificateType, serialOrId(report));
}
