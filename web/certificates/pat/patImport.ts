import type {PATApplianceRow} from './applianceRows.ts';

// The PAT import's two requests and the tester-export upload as plain
// functions over the authenticated fetch: what is sent, how answers and
// refusals read, and which chosen files may go.

export const PAT_IMPORT_PATH = '/api/pat-import';
export const PAT_TEST_FILE_PATH = '/api/assets/upload-pat-test-file';
export const PAT_IMPORT_ACCEPT = '.csv,.tsv,.pdf,.jpg,.jpeg,.png,.webp';
export const PAT_FILE_MAX_BYTES = 25 * 1024 * 1024;
export const PAT_DEFAULT_MACHINE_TYPE = 'Portable Appliance Tester';

export const PAT_IMPORT_TEXTS = {
  title: 'Import PAT assets',
  intro: (table: string) => `Take a photo or choose a file to add appliances to ${table}.`,
  fileLabel: 'Choose Photo, PDF or Table',
  note: 'CSV, TSV, JPEG, PNG, WebP or PDF · Up to 25 MB',
  sendExport: 'Send an unsupported tester export for mapping',
  read: 'Read table',
  badFile: 'Choose a non-empty file up to 25 MB.',
  noNewAssets: 'No new assets. The appliances are already in this table or repeated in the file.',
  failed: 'The PAT import failed.',
  couldNotFinish: 'The PAT import could not finish. Try again.',
  added: (n: number) => `${n} ${n === 1 ? 'asset' : 'assets'} added`,
} as const;

export const PAT_UPLOAD_TEXTS = {
  title: 'Upload PAT testing file',
  intro: 'Drop the tester export, spreadsheet, PDF, or image here so we can map the contents into future PAT certificates.',
  notice: 'Help us expand PAT import support. We’ll work behind the scenes with your uploaded file to support this format in future. Thanks for your help.',
  noTester: 'No specific tester selected yet',
  drop: 'Drop files here or click to choose',
  dropHint: 'Any PAT tester export is accepted, including .SSS files and archives. Max 25MB each.',
  ready: 'Ready to upload',
  uploading: 'Uploading PAT file...',
  done: 'PAT file uploaded',
  doneDetail: 'Thanks for helping us expand PAT import support. We’ll work behind the scenes with your uploaded file to support this format in future.',
  failedTitle: 'Upload failed',
  failed: 'The PAT file upload failed.',
  failedFile: (name: string) => `Failed to upload ${name}.`,
} as const;

export type Request = (url: string, init?: RequestInit) => Promise<Response>;

/** A refused or unreadable answer of the import, with its status. */
export class PatImportError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'PatImportError';
  }
}

/** The answer's JSON; a non-OK status or no body fails with the server's detail text. */
export async function readPatAnswer<T>(response: Response, fallback: string = PAT_IMPORT_TEXTS.couldNotFinish): Promise<T> {
  const body: unknown = await response.json().catch(() => null);
  if (!response.ok || body === null || typeof body !== 'object') {
    const detail = (body as {detail?: unknown} | null)?.detail;
    const message =
      typeof detail === 'string' ? detail : typeof (detail as {message?: unknown})?.message === 'string' ? (detail as {message: string}).message : fallback;
    throw new PatImportError(message, response.status);
  }
  return body as T;
}

export interface PatPreview {
  token: string;
  assetCount: number;
}

export interface PatConfirmed {
  rows: PATApplianceRow[];
  updatedAt: string | null;
  added: number;
}

export function isAcceptedImportFile(file: {size: number}): boolean {
  return file.size > 0 && file.size <= PAT_FILE_MAX_BYTES;
}

export async function sendPreview(
  request: Request,
  base: string,
  target: {reportId: string; tableId: string},
  file: File,
  signal: AbortSignal,
): Promise<PatPreview> {
  const form = new FormData();
  form.append('report_id', target.reportId);
  form.append('table_id', target.tableId);
  form.append('file', file, file.name);
  return readPatAnswer<PatPreview>(await request(`${base}${PAT_IMPORT_PATH}/preview`, {method: 'POST', body: form, signal}));
}

export async function sendConfirm(
  request: Request,
  base: string,
  target: {reportId: string; tableId: string},
  token: string,
  signal: AbortSignal,
): Promise<PatConfirmed> {
  const response = await request(`${base}${PAT_IMPORT_PATH}/confirm`, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({report_id: target.reportId, table_id: target.tableId, token}),
    signal,
  });
  return readPatAnswer<PatConfirmed>(response);
}

// --- tester exports ----------------------------------------------------------------------

export interface PatTester {
  machineType: string;
  /** Make, model and "S/N <serial>" joined, or the text for no tester. */
  line: string;
  testInstrument: {manufacturer: string; model: string; serialNo: string; instrumentType: string};
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** The report's tester as the upload dialog shows and sends it. */
export function testerOf(testDetails: Record<string, unknown> | null | undefined): PatTester {
  const instrument = (testDetails?.testInstrument ?? {}) as Record<string, unknown>;
  const machineType = text(testDetails?.machineType) || text(instrument.instrumentType) || PAT_DEFAULT_MACHINE_TYPE;
  const serial = text(instrument.serialNo);
  const parts = [text(instrument.manufacturer), text(instrument.model), serial ? `S/N ${serial}` : ''].filter(Boolean);
  return {
    machineType,
    line: parts.length ? parts.join(' · ') : PAT_UPLOAD_TEXTS.noTester,
    testInstrument: {manufacturer: text(instrument.manufacturer), model: text(instrument.model), serialNo: serial, instrumentType: machineType},
  };
}

/** Files over 25 MB stay out, each named in one message; the rest are listed in order. */
export function splitTesterFiles<F extends {name: string; size: number}>(files: readonly F[]): {accepted: F[]; error: string | null} {
  const accepted = files.filter((f) => f.size <= PAT_FILE_MAX_BYTES);
  const refused = files.filter((f) => f.size > PAT_FILE_MAX_BYTES).map((f) => `${f.name} is over 25MB`);
  return {accepted, error: refused.length ? `Some files could not be added: ${refused.join(', ')}` : null};
}

/** Under 1 MiB "<n> KB" rounded up, else "<n.n> MB". */
export function formatUploadSize(bytes: number): string {
  return bytes < 1024 * 1024 ? `${Math.ceil(bytes / 1024)} KB` : `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export type PatUploadFile = Record<string, unknown>;

/** Sends the files one after another; the first refusal stops with its detail. */
export async function uploadTesterFiles(
  request: Request,
  base: string,
  reportId: string,
  tester: PatTester,
  files: readonly File[],
  onProgress: (done: number) => void,
): Promise<PatUploadFile[]> {
  const answers: PatUploadFile[] = [];
  for (const file of files) {
    const form = new FormData();
    form.append('file', file, file.name);
    form.append('report_id', reportId);
    form.append('machine_type', tester.machineType);
    form.append('instrument_manufacturer', tester.testInstrument.manufacturer);
    form.append('instrument_model', tester.testInstrument.model);
    form.append('instrument_serial_no', tester.testInstrument.serialNo);
    const response = await request(`${base}${PAT_TEST_FILE_PATH}`, {method: 'POST', body: form});
    answers.push(await readPatAnswer<PatUploadFile>(response, PAT_UPLOAD_TEXTS.failedFile(file.name)));
    onProgress(answers.length);
  }
  return answers;
}

/** The answers as the report keeps them: the tester added where the server's answer lacks it. */
export function withTester(answers: readonly PatUploadFile[], tester: PatTester): PatUploadFile[] {
  return answers.map((answer) => ({
    ...answer,
    machineType: answer.machineType ?? tester.machineType,
    testInstrument: answer.testInstrument ?? tester.testInstrument,
  }));
}
