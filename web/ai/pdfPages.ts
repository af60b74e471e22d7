import {readNdjson} from '../base/ndjson.ts';
import {certificateUploadErrorFromResponse, toCertificateUploadError} from '../domain/uploadErrors.ts';

// A PDF turned into page images by the server, a page at a time, so the first
// page can be cropped while the rest are still being made. The call goes
// through the signed-in fetch (which refreshes an expired token once) with a
// limit on the wait for the answer to start.

export const PDF_START_TIMEOUT_MS = 20_000;
export const PDF_AUTH_REQUIRED = 'Authentication required. Please log in again.';
export const PDF_NO_STREAM = 'Streaming not supported';
export const PDF_NO_PAGES = 'PDF has no pages or could not be converted.';
export const PDF_INCOMPLETE = 'PDF conversion ended before all pages arrived.';

export interface PdfPage {
  page_number: number;
  image_data: string;
  width: number;
  height: number;
  mime_type: string;
}

export interface PdfProgress {
  percent: number;
  text: string;
}

export type PdfFetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface ConvertPdfOptions {
  file: File;
  url: string;
  fetch: PdfFetch;
  signedIn: boolean;
  signal?: AbortSignal;
  onProgress?(progress: PdfProgress): void;
  onPage?(page: PdfPage, received: number): void;
  /** Asked for a fresh probe after the start limit ran out. */
  onStartTimeout?(): void;
}

export function pageDataUrl(page: Pick<PdfPage, 'image_data' | 'mime_type'>): string {
  return `data:${page.mime_type};base64,${page.image_data}`;
}

function isPage(value: Record<string, unknown>): boolean {
  return typeof value.image_data === 'string' && typeof value.mime_type === 'string';
}

function timeoutError(): Error {
  const error = new Error('The PDF upload timed out.');
  error.name = 'AbortError';
  return error;
}

export async function convertPdfToPages(options: ConvertPdfOptions): Promise<PdfPage[]> {
  const progress = (percent: number, text: string) => options.onProgress?.({percent, text});
  progress(0, 'Preparing upload...');
  if (!options.signedIn) throw new Error(PDF_AUTH_REQUIRED);
  progress(5, 'Uploading PDF...');
  const body = new FormData();
  body.append('file', options.file, options.file.name);
  const controller = new AbortController();
  const outer = options.signal;
  const onAbort = () => controller.abort(outer?.reason);
  if (outer?.aborted) controller.abort(outer.reason);
  else outer?.addEventListener('abort', onAbort, {once: true});
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort(timeoutError());
  }, PDF_START_TIMEOUT_MS);
  let response: Response;
  try {
    response = await options.fetch(options.url, {method: 'POST', body, signal: controller.signal});
  } catch (error) {
    if (timedOut) options.onStartTimeout?.();
    throw timedOut ? timeoutError() : error;
  } finally {
    clearTimeout(timer);
  }
  try {
    if (!response.ok) throw await certificateUploadErrorFromResponse(response);
    if (!response.body) throw new Error(PDF_NO_STREAM);
    progress(10, 'Converting pages...');
    const pages: PdfPage[] = [];
    let total: number | null = null;
    await readNdjson(response.body, {
      strict: true,
      onLine: (line) => {
        if (typeof line !== 'object' || line === null) return;
        const event = line as Record<string, unknown>;
        if (event.type === 'meta' && typeof event.total_pages === 'number') {
          total = event.total_pages;
          progress(10, `Converting ${total} ${total === 1 ? 'page' : 'pages'}...`);
        } else if (event.type === 'page' && isPage(event)) {
          const page = event as unknown as PdfPage;
          pages.push(page);
          const percent = total ? 10 + Math.round((85 * pages.length) / total) : 50;
          progress(percent, `Page ${pages.length} of ${total ?? '?'} received`);
          options.onPage?.(page, pages.length);
        } else if (event.type === 'error') {
          throw toCertificateUploadError(event);
        }
      },
    });
    if (pages.length === 0) throw new Error(PDF_NO_PAGES);
    if (total !== null && total !== pages.length) throw new Error(PDF_INCOMPLETE);
    progress(100, 'Complete!');
    return pages;
  } finally {
    outer?.removeEventListener('abort', onAbort);
  }
}
