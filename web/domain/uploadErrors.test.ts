import {describe, expect, it} from 'vitest';
import {
  CertificateUploadError,
  UPLOAD_MESSAGES as M,
  certificateUploadErrorFromResponse,
  createIdempotencyKey,
  nextIdempotencyKey,
  toCertificateUploadError,
} from './uploadErrors.ts';

const abort = Object.assign(new Error('The operation was aborted.'), {name: 'AbortError'});

describe('toCertificateUploadError', () => {
  // [value, status, message, retryable, restart]: one case per table row, in table order.
  const rows: [unknown, number | undefined, string, boolean, boolean][] = [
    [{code: 'three_phase_topology_conflict'}, undefined, M.topology, true, true],
    [{detail: 'This scan key belongs to a failed run.'}, 409, M.failedRun, true, true],
    ['Three-phase board analysis could not be completed', undefined, M.analysis, true, true],
    [null, 401, M.session, false, false],
    [null, 403, M.forbidden, false, false],
    [null, 413, M.tooLarge, false, false],
    [{detail: 'This PDF is password protected.'}, 422, M.password, false, false],
    [null, 415, M.format, false, false],
    [{detail: 'Configure the board ways before scanning.'}, 409, M.boardSetup, true, false],
    [null, 400, M.unreadable, false, false],
    [null, 429, M.busy, true, false],
    [abort, undefined, M.timeout, true, false],
    [null, 500, M.unavailable, true, false],
    [new TypeError('Failed to fetch'), undefined, M.connection, true, false],
    ['Unordered sheet rows', undefined, M.noCircuits, false, false],
    ['Duplicate sheet header', undefined, M.generic, true, false],
  ];
  it.each(rows)('maps %j (status %s)', (value, status, message, retryable, restart) => {
    const error = toCertificateUploadError(value, status);
    expect(error).toBeInstanceOf(CertificateUploadError);
    expect([error.message, error.retryable, error.restartRequired]).toEqual([message, retryable, restart]);
  });

  // Every text the server sends, with its status, lands on its intended row.
  const serverTexts: [number, string, string][] = [
    [413, 'The file exceeds the maximum upload size of 20 MB.', M.tooLarge],
    [413, 'The image exceeds the maximum size of 40 megapixels.', M.tooLarge],
    [413, 'This PDF exceeds the maximum size of 50 pages.', M.tooLarge],
    [415, 'Unsupported file type. Send a JPEG, PNG or WebP image.', M.format],
    [415, 'Unsupported file type. Send a PDF.', M.format],
    [429, 'The reader is temporarily busy.', M.busy],
    [503, 'The board reader is temporarily unavailable.', M.unavailable],
    [422, 'This PDF is password protected.', M.password],
    [422, 'The PDF could not be converted.', M.unreadable],
    [404, 'The distribution board was not found for this company.', M.boardSetup],
    [409, 'The selected distribution board is not configured as three phase.', M.boardSetup],
    [409, 'Configure the board ways before scanning.', M.boardSetup],
    [409, 'This scan key belongs to a failed run.', M.failedRun],
    [409, 'A scan with this key is still running.', M.generic],
    [422, 'Send an Idempotency-Key header.', M.unreadable],
    [422, 'This scan key belongs to another board.', M.unreadable],
    [401, 'Missing bearer token.', M.session],
  ];
  it.each(serverTexts)('server %i "%s"', (status, detail, message) => {
    expect(toCertificateUploadError({detail}, status).message).toBe(message);
  });

  // "error" lines after the stream has begun carry no status.
  it.each([
    [{code: 'busy', detail: 'The reader is temporarily busy.'}, M.busy],
    [{code: 'three_phase_topology_conflict', detail: 'Unsafe three-phase topology: a read circuit lies beyond the configured board.'}, M.topology],
    [{code: 'reader_unavailable', detail: 'The board reader is temporarily unavailable.'}, M.generic],
    [{code: 'read_failed', detail: 'The board reader stopped before finishing. Try again.'}, M.generic],
  ])('stream line %j', (line, message) => {
    expect(toCertificateUploadError(line).message).toBe(message);
  });

  it('tries text rows in table order with the status rows', () => {
    expect(toCertificateUploadError({detail: 'rate limit'}, 500).message).toBe(M.busy);
    expect(toCertificateUploadError({detail: 'Upstream timed out'}, 503).message).toBe(M.timeout);
    expect(toCertificateUploadError({error: {detail: 'Duplicate schedule position'}}).restartRequired).toBe(true);
    expect(toCertificateUploadError('rate: limit').message).toBe(M.generic);
    expect(toCertificateUploadError('The file exceeds the size').message).toBe(M.tooLarge);
  });

  it('shows a 501 with its own detail, not retryable', () => {
    const detail = 'Reading consumer-unit photos needs a vision model, which is not configured on this server.';
    const error = toCertificateUploadError({detail}, 501);
    expect([error.message, error.retryable, error.restartRequired]).toEqual([detail, false, false]);
    expect(toCertificateUploadError(null, 501).retryable).toBe(false);
  });

  it('returns an upload error unchanged', () => {
    const own = new CertificateUploadError('The sheet read was interrupted. Retry the upload.');
    expect(toCertificateUploadError(own, 500)).toBe(own);
  });
});

describe('certificateUploadErrorFromResponse', () => {
  it('reads the JSON body, or none', async () => {
    expect((await certificateUploadErrorFromResponse(new Response(null, {status: 413}))).message).toBe(M.tooLarge);
    const busy = new Response(JSON.stringify({detail: 'The reader is temporarily busy.'}), {status: 503});
    expect((await certificateUploadErrorFromResponse(busy)).message).toBe(M.busy);
    expect((await certificateUploadErrorFromResponse(new Response('<html>', {status: 502}))).message).toBe(M.unavailable);
  });
});

describe('idempotency keys', () => {
  it('falls back to an ocr- key without a platform UUID', () => {
    expect(createIdempotencyKey({})).toMatch(/^ocr-\d+-[0-9a-z]+$/);
    expect(createIdempotencyKey({randomUUID: () => 'uuid-1'})).toBe('uuid-1');
  });

  it('keeps the key unless the failure needs a restart', () => {
    expect(nextIdempotencyKey(new Error('Failed to fetch'), 'k1')).toBe('k1');
    expect(nextIdempotencyKey({code: 'three_phase_topology_conflict'}, 'k1')).not.toBe('k1');
  });
});
