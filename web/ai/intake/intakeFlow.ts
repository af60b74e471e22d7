import type {IntakeCertificateType, IntakeContext} from './schemas.ts';

/** The rules of the Pilotra control that need no screen: when it can be used, what it sends, which files it takes. */

export const MAX_UPLOAD_BYTES = 20 * 1024 * 1024;
export const FILE_TOO_LARGE = 'Choose a file smaller than 20 MB.';
export const FILE_TYPE_REFUSED = 'Choose a PDF, JPG, PNG, WebP, or audio file.';
export const UPLOAD_ACCEPT = 'application/pdf,image/jpeg,image/png,image/webp,audio/*';

export type PilotraSyncStatus = 'idle' | 'writing' | 'saved' | 'offline' | 'error';

export interface PilotraCircuit {
  circuitNumber?: unknown;
}

export interface PilotraBoard {
  id?: unknown;
  designation?: unknown;
  circuits?: readonly PilotraCircuit[] | null;
}

/** What the control reads of the report record. */
export interface PilotraReport {
  id?: unknown;
  clientId?: unknown;
  siteAddress?: unknown;
  certificateRevision?: unknown;
  boards?: readonly PilotraBoard[] | null;
}

const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

/** Why Pilotra cannot be used now, or null when it can. */
export function pilotraAvailability(report: PilotraReport | null | undefined, reportId: string | null | undefined, syncStatus: string): string | null {
  const client = filled(report?.clientId);
  const site = filled(report?.siteAddress);
  if (!client && !site) return 'Assign a client and add a site address to use Pilotra.';
  if (!client) return 'Assign a client to use Pilotra.';
  if (!site) return 'Add a site address to use Pilotra.';
  if (syncStatus === 'offline') return 'Connect to the internet and let this report sync to use Pilotra.';
  if (syncStatus === 'error') return 'This report could not be saved. Check your connection and let it sync before using Pilotra.';
  const id = report?.id;
  if (typeof id !== 'string' || !id || id !== reportId || syncStatus === 'writing') return 'Wait for this report to finish saving before using Pilotra.';
  return null;
}

/** The editor's view of the report that goes with every input. */
export function buildIntakeContext(
  report: PilotraReport | null | undefined,
  activeBoardId: string | null | undefined,
  observationOrder?: readonly string[],
  certificateType?: IntakeCertificateType,
): IntakeContext {
  const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
  return {
    ...(observationOrder ? {observationOrder: [...observationOrder]} : {}),
    ...(certificateType ? {certificateType} : {}),
    activeBoardId: activeBoardId || null,
    boards: (report?.boards ?? [])
      .filter((board) => filled(board.id))
      .map((board) => ({
        id: board.id as string,
        designation: text(board.designation),
        circuits: (board.circuits ?? []).map((circuit) => text(circuit.circuitNumber)),
      })),
  };
}

const ACCEPTED_TYPES = new Set(['application/pdf', 'image/jpeg', 'image/png', 'image/webp']);
const ACCEPTED_ENDINGS = /\.(pdf|jpe?g|png|webp|mp3|wav|m4a|ogg|webm)$/i;

/** A file is taken by its media type, or by its name when the browser gives none. */
export function acceptedUpload(file: Pick<File, 'name' | 'type'>): boolean {
  if (!file.type) return ACCEPTED_ENDINGS.test(file.name);
  return ACCEPTED_TYPES.has(file.type) || /^audio\/[^;\s]+$/.test(file.type);
}

/** The error of a set of chosen files, checked as a whole: types first, then sizes. */
export function uploadError(files: readonly Pick<File, 'name' | 'type' | 'size'>[]): string | null {
  if (files.some((file) => !acceptedUpload(file))) return FILE_TYPE_REFUSED;
  if (files.some((file) => file.size > MAX_UPLOAD_BYTES)) return FILE_TOO_LARGE;
  return null;
}

/** The multipart body of one input; the job client adds the report id. */
export function buildIntakeForm(context: IntakeContext, file: File | null, replaceExisting: boolean, text = ''): FormData {
  const form = new FormData();
  form.append('revision', 'AM4');
  form.append('text', file ? '' : text);
  form.append('context', JSON.stringify(context));
  if (file) form.append('file', file, file.name);
  form.append('replaceExisting', replaceExisting ? 'true' : 'false');
  return form;
}
