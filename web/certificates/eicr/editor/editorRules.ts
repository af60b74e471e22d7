import {circuitLabelPdfFileName} from '../../../output/circuitLabels.ts';
import {certificatePdfFileName} from '../../../output/pdfFileName.ts';

export {includesClientLogo} from '../../../output/circuitLabels.ts';

// The EICR editor's rules that need no page: step moves, file names, the
// training header and the photo warning.

export const EICR_STEP_TITLES = ['Details', 'Observations', 'Summary', 'Inspection Schedule', 'Circuit Schedule'] as const;
export const LAST_STEP = EICR_STEP_TITLES.length;
export const TRAINING_PDF_FILE_NAME = 'Kelvanor-Training-EICR.pdf';

export const PRISTINE_STEP_TITLE = 'Finish basic details first';
export const PRISTINE_STEP_DESCRIPTION = 'Select a client and enter the installation address to continue.';

/** Where a step request leads: the step itself, or null when a new report still lacks its client or address. */
export function guardedStep(requested: number, current: number, isPristine: boolean): number | null {
  const target = Math.min(LAST_STEP, Math.max(1, requested));
  if (isPristine && target !== 1) return null;
  return target === current ? current : target;
}

type Doc = Record<string, unknown>;
const serialOf = (report: Doc) => String(report.serial_number || report.id || '');

export function eicrPdfFileName(report: Doc): string {
  return certificatePdfFileName(typeof report.siteAddress === 'string' ? report.siteAddress : '', 'EICR', serialOf(report));
}

export function circuitLabelFileName(report: Doc): string {
  return circuitLabelPdfFileName('EICR', serialOf(report));
}

/** The editor's address for a step: the id once the report has one. */
export function eicrStepPath(reportId: string | null | undefined, step: number): string {
  return `/eicr/${reportId || 'new'}/step/${step}`;
}

export function localPhotoCount(observations: unknown): number {
  if (!Array.isArray(observations)) return 0;
  let n = 0;
  for (const o of observations) {
    const photos = (o as {photos?: unknown} | null)?.photos;
    if (Array.isArray(photos)) n += photos.filter((p) => typeof p === 'string' && p.startsWith('local:')).length;
  }
  return n;
}

export function localPhotoWarning(n: number): string {
  return n === 1 ? '1 observation photo has not finished uploading.' : `${n} observation photos have not finished uploading.`;
}

/** The guided report's header: which of the three lessons it is on. */
export function trainingHeader(sessionStep: string | null | undefined, formStep: number): {index: number; title: string} {
  if (sessionStep === 'finalise') return {index: 3, title: 'Lock and print'};
  if (formStep === 5) return {index: 1, title: 'Scan a consumer unit'};
  return {index: 2, title: 'Build observations'};
}

export function registrationMessages(isAdmin: boolean, action: 'locking' | 'printing' | 'emailing'): {title: string; description: string} {
  return isAdmin
    ? {
        title: 'Scheme Registration Incomplete',
        description: `Please set your certification body and registration number in the Company Profile before ${action} a report.`,
      }
    : {title: 'Action Blocked', description: "The company's scheme registration is incomplete. Please ask an administrator to update the Company Profile."};
}

/** The company the certificate e-mail comes from: its trading title, else its name. */
export function contractorName(profile: {tradingTitle?: unknown; companyName?: unknown} | null | undefined): string {
  const pick = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
  return pick(profile?.tradingTitle) ?? pick(profile?.companyName) ?? 'Kelvanor';
}
