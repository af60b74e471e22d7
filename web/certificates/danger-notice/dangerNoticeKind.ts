import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {createReportRecord, type NewReportOptions, type RecordOwner} from '../core/newReportRecord.ts';
import type {DangerNoticeReport, DangerNoticeSource, DangerNoticeSourceObservation} from './dangerNoticeFormContext.ts';

// The danger notice as data: a new record, its file name, the risks it ticks,
// the EICR it came from and the issuer's signature. DOM-free, tested as tables.

export const DN_REPORT_TYPE = 'DN';
export const DN_PDF_PREFIX = 'EDN';
export const DN_PATH_PREFIX = '/danger-notice/';

export const DANGER_NOTICE_RISKS = {
  electricShock: 'Electric shock',
  fire: 'Fire',
  burns: 'Burns',
  mechanicalMovement: 'Mechanical movement of electrically-actuated equipment',
} as const;
export type DangerNoticeRisk = keyof typeof DANGER_NOTICE_RISKS;

/** A blank notice of the signed-in user: no identity until its first save, no client yet. */
export function createDangerNoticeReport(user: RecordOwner, options: Omit<NewReportOptions, 'revision'> = {}): DangerNoticeReport {
  return {
    ...createReportRecord(user, options),
    siteAddress: '',
    part2_danger: {risks: {}},
    part3_immediate_action: {},
    part4_urgent_action: {},
    part5_receipt: {},
  } as unknown as DangerNoticeReport;
}

/** "<site>-EDN-<serial>.pdf"; the record's id stands in for an empty serial. */
export function buildPdfFileName(report: Pick<DangerNoticeReport, 'siteAddress' | 'serial_number' | 'id'>): string {
  return certificatePdfFileName(report.siteAddress, DN_PDF_PREFIX, report.serial_number || report.id);
}

const isRow = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The EICR a notice came from, or null for a notice made blank (or a source too damaged to use). */
export function dangerNoticeSource(report: {part2_danger?: unknown} | null | undefined): DangerNoticeSource | null {
  const part = isRow(report?.part2_danger) ? report.part2_danger : null;
  const source = isRow(part?.sourceEicr) ? part.sourceEicr : null;
  if (!source || !str(source.reportId)) return null;
  const observations: DangerNoticeSourceObservation[] = (Array.isArray(source.observations) ? source.observations : []).filter(isRow).map((o) => ({
    id: str(o.id),
    itemNo: str(o.itemNo),
    code: str(o.code),
    description: str(o.description),
    location: str(o.location),
  }));
  return {reportId: str(source.reportId), serialNumber: str(source.serialNumber), observations};
}

/** "#3, #7": the observations' item numbers as the EICR showed them. */
export const sourceObservationNumbers = (source: DangerNoticeSource) => source.observations.map((o) => `#${o.itemNo}`).join(', ');

/** The source EICR's observations step. */
export const sourceEicrObservationsPath = (source: DangerNoticeSource) => `/eicr/${encodeURIComponent(source.reportId)}/step/2`;

/**
 * The whole part5_receipt after "Sign As..." for the issuer. The block records
 * its signer only when members sign as themselves: a signature chosen for
 * someone else clears any earlier signer, so no member's stored image prints
 * under another's name.
 */
export function signDangerNoticeIssuer(
  current: unknown,
  signer: {id: string; name: string; position?: string | null},
  date: string,
  currentUserId: string | null | undefined,
): Record<string, unknown> {
  const base = isRow(current) ? current : {};
  return {
    ...base,
    issuerName: signer.name.toUpperCase(),
    issuerPosition: signer.position ?? '',
    issuerSignature: signer.name,
    issuerDate: date,
    signerUserId: currentUserId && signer.id === currentUserId ? signer.id : '',
  };
}
