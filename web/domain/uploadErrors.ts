// One error type for every board-photo, test-sheet and PDF upload, and the
// fixed table that turns whatever went wrong (an error answer, a stream's
// "error" line, a network failure, a time-out) into the sentence the user
// sees. Text rows and status rows are tried together in table order, so a
// 500 whose detail says "rate limit" still reads as busy.

/**
 * `retryable` tells the photo flow to offer the same photo again;
 * `restartRequired` that a retry must start a new run rather than resume the last one.
 */
export class CertificateUploadError extends Error {
  readonly retryable: boolean;
  readonly restartRequired: boolean;

  constructor(message: string, {retryable = true, restartRequired = false}: {retryable?: boolean; restartRequired?: boolean} = {}) {
    super(message);
    this.name = 'CertificateUploadError';
    this.retryable = retryable;
    this.restartRequired = restartRequired;
  }
}

export const UPLOAD_MESSAGES = {
  topology: 'The breaker positions could not be matched reliably. Include both complete breaker banks and check the configured layout, then try again.',
  failedRun: 'This scan could not be completed. Try again to start a new scan.',
  analysis: 'The board scan could not be completed. Include both complete breaker banks and check the configured layout, then try again.',
  session: 'Your session has expired. Sign in again, then upload your file.',
  forbidden: 'You do not have permission to process this file. Ask your company administrator to check your access.',
  tooLarge: 'This file is too large to upload. Choose a smaller file or upload fewer PDF pages.',
  password: 'This PDF is password protected. Save an unlocked copy and upload it again.',
  format: 'This file format is not supported. Choose a JPEG, PNG, WebP image or PDF.',
  boardSetup: 'Check the selected board’s phase and number of ways, then retry once the board has synced.',
  unreadable: 'We could not read this file. Check that it opens correctly, then try a new PDF export or a clear photo.',
  busy: 'The upload service is busy. Wait a minute, then try again.',
  timeout: 'Processing took too long. Check your connection and try again. A smaller file may help.',
  unavailable: 'The upload service is temporarily unavailable. Please try again shortly.',
  connection: 'The connection was interrupted. Check your internet connection, then try again.',
  noCircuits: 'We could not find any circuits in this selection. Try a clearer photo and include the full schedule or board.',
  generic: 'We could not process this file. Please try again. If it keeps failing, try a new PDF export or a clearer photo.',
} as const;

/** Shown with a 501 that carries no text of its own: this server has no reader for the upload. */
export const READER_NOT_CONFIGURED = 'This reader is not available on this server. Enter the schedule by hand.';

interface Row {
  matches(text: string, status: number | undefined, value: unknown): boolean;
  message: string;
  retryable: boolean;
  restart: boolean;
}

const has = (text: string, ...needles: string[]) => needles.some((needle) => text.includes(needle.toLowerCase()));

const ROWS: readonly Row[] = [
  {
    matches: (t) => has(t, 'three_phase_topology_conflict', 'Unsafe three-phase topology', 'Duplicate schedule position'),
    message: UPLOAD_MESSAGES.topology,
    retryable: true,
    restart: true,
  },
  {matches: (t) => has(t, 'scan key belongs to a failed run'), message: UPLOAD_MESSAGES.failedRun, retryable: true, restart: true},
  {matches: (t) => has(t, 'Three-phase board analysis could not be completed'), message: UPLOAD_MESSAGES.analysis, retryable: true, restart: true},
  {matches: (t, s) => s === 401 || has(t, 'session expired', 'authentication required'), message: UPLOAD_MESSAGES.session, retryable: false, restart: false},
  {matches: (_t, s) => s === 403, message: UPLOAD_MESSAGES.forbidden, retryable: false, restart: false},
  {
    matches: (t, s) => s === 413 || has(t, 'file too large', 'file size') || /maximum.*size|exceeds.*size/s.test(t),
    message: UPLOAD_MESSAGES.tooLarge,
    retryable: false,
    restart: false,
  },
  {matches: (t) => has(t, 'password', 'encrypted'), message: UPLOAD_MESSAGES.password, retryable: false, restart: false},
  {
    matches: (t, s) => s === 415 || /unsupported.*(?:file|format|type)/s.test(t) || has(t, 'invalid file type'),
    message: UPLOAD_MESSAGES.format,
    retryable: false,
    restart: false,
  },
  {
    matches: (t) =>
      has(
        t,
        'configure the board ways before scanning',
        'selected distribution board is not configured as three phase',
        'distribution board was not found for this company',
      ),
    message: UPLOAD_MESSAGES.boardSetup,
    retryable: true,
    restart: false,
  },
  {
    matches: (t, s) => s === 400 || s === 422 || has(t, 'invalid pdf', 'corrupt', 'no pages', 'could not be converted'),
    message: UPLOAD_MESSAGES.unreadable,
    retryable: false,
    restart: false,
  },
  {
    matches: (t, s) => s === 429 || has(t, 'temporarily busy', 'high demand') || /rate.?limit/s.test(t),
    message: UPLOAD_MESSAGES.busy,
    retryable: true,
    restart: false,
  },
  {
    matches: (t, s, value) => s === 408 || s === 504 || isAbortError(value) || /timed? ?out/.test(t),
    message: UPLOAD_MESSAGES.timeout,
    retryable: true,
    restart: false,
  },
  {matches: (_t, s) => s !== undefined && s >= 500, message: UPLOAD_MESSAGES.unavailable, retryable: true, restart: false},
  {
    matches: (t) => has(t, 'failed to fetch', 'fetch failed', 'network', 'load failed', 'connection'),
    message: UPLOAD_MESSAGES.connection,
    retryable: true,
    restart: false,
  },
  {
    matches: (t) => has(t, 'before any circuits', 'no circuits') || /no.*rows/s.test(t),
    message: UPLOAD_MESSAGES.noCircuits,
    retryable: false,
    restart: false,
  },
];

function isAbortError(value: unknown): boolean {
  return typeof value === 'object' && value !== null && (value as {name?: unknown}).name === 'AbortError';
}

/** The text a failure is matched by: a string, an Error's message, or an object's code, detail, message and error. */
export function failureText(value: unknown, depth = 0): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (typeof value !== 'object' || value === null || depth > 4) return '';
  const record = value as Record<string, unknown>;
  return ['code', 'detail', 'message', 'error']
    .map((key) => failureText(record[key], depth + 1))
    .filter((text) => text !== '')
    .join(' ');
}

function serverDetail(value: unknown): string {
  if (typeof value !== 'object' || value === null) return '';
  const detail = (value as {detail?: unknown}).detail;
  return typeof detail === 'string' ? detail.trim() : '';
}

export function toCertificateUploadError(value: unknown, status?: number): CertificateUploadError {
  if (value instanceof CertificateUploadError) return value;
  // A 501 means this server will never have the reader: its own detail says
  // which, and retrying could not help, so the user enters the schedule instead.
  if (status === 501) return new CertificateUploadError(serverDetail(value) || READER_NOT_CONFIGURED, {retryable: false});
  const text = failureText(value).toLowerCase();
  const row = ROWS.find((candidate) => candidate.matches(text, status, value));
  if (!row) return new CertificateUploadError(UPLOAD_MESSAGES.generic);
  return new CertificateUploadError(row.message, {retryable: row.retryable, restartRequired: row.restart});
}

export async function certificateUploadErrorFromResponse(response: Response): Promise<CertificateUploadError> {
  const body: unknown = await response.json().catch(() => null);
  return toCertificateUploadError(body, response.status);
}

export function createIdempotencyKey(random: {randomUUID?: () => string} | undefined = globalThis.crypto): string {
  if (typeof random?.randomUUID === 'function') return random.randomUUID();
  return `ocr-${Date.now()}-${Math.random().toString(36).slice(2, 12)}`;
}

/** The key for the retry after `error`: a fresh one when the run cannot be resumed. */
export function nextIdempotencyKey(error: unknown, currentKey: string): string {
  return toCertificateUploadError(error).restartRequired ? createIdempotencyKey() : currentKey;
}
