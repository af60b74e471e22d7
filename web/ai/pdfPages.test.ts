import {describe, expect, it, vi} from 'vitest';
import {UPLOAD_MESSAGES, toCertificateUploadError} from '../domain/uploadErrors.ts';
import {convertPdfToPages, pageDataUrl, type PdfProgress} from './pdfPages.ts';

const page = (n: number) => ({type: 'page', page_number: n, image_data: 'QUJD', width: 10, height: 20, mime_type: 'image/jpeg'});

/** A body that sends each chunk only when the test says so. */
function controlledBody() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({start: (c) => void (controller = c)});
  const encoder = new TextEncoder();
  return {body, send: (line: object) => controller.enqueue(encoder.encode(`${JSON.stringify(line)}\n`)), close: () => controller.close()};
}

const file = new File(['%PDF-1.7'], 'sheet.pdf', {type: 'application/pdf'});

describe('convertPdfToPages', () => {
  it('shows the first page before the rest arrive and reports progress', async () => {
    const stream = controlledBody();
    const progress: PdfProgress[] = [];
    const received: number[] = [];
    let init: RequestInit | undefined;
    const fetch = vi.fn(async (_url: string, given?: RequestInit) => {
      init = given;
      return new Response(stream.body);
    });
    const done = convertPdfToPages({
      file,
      url: 'https://api.test/api/pdf-to-images-stream',
      fetch,
      signedIn: true,
      onProgress: (p) => progress.push(p),
      onPage: (_p, n) => received.push(n),
    });
    stream.send({type: 'meta', total_pages: 3});
    stream.send(page(1));
    await vi.waitFor(() => expect(received).toEqual([1]));
    stream.send(page(2));
    stream.send(page(3));
    stream.close();
    expect(await done).toHaveLength(3);
    expect(progress.map((p) => p.percent)).toEqual([0, 5, 10, 10, 38, 67, 95, 100]);
    expect(progress.map((p) => p.text)).toContain('Converting 3 pages...');
    expect(progress.map((p) => p.text)).toContain('Page 2 of 3 received');
    expect((init!.body as FormData).get('file')).toMatchObject({name: 'sheet.pdf'});
    expect(new Headers(init!.headers).has('Authorization')).toBe(false);
    expect(pageDataUrl(page(1))).toBe('data:image/jpeg;base64,QUJD');
  });

  it.each([
    ['two of three pages', [{type: 'meta', total_pages: 3}, page(1), page(2)], UPLOAD_MESSAGES.generic, true],
    ['no pages', [{type: 'meta', total_pages: 0}], UPLOAD_MESSAGES.unreadable, false],
    [
      'an error line',
      [
        {type: 'meta', total_pages: 2},
        {type: 'error', detail: 'The PDF could not be converted.'},
      ],
      UPLOAD_MESSAGES.unreadable,
      false,
    ],
  ])('fails on %s', async (_name, lines, message, retryable) => {
    const fetch = async () => new Response(lines.map((line) => JSON.stringify(line)).join('\n'));
    const error = await convertPdfToPages({file, url: '/p', fetch, signedIn: true}).catch((e: unknown) => toCertificateUploadError(e));
    expect(error).toMatchObject({message, retryable});
  });

  it('refuses when signed out and maps error answers', async () => {
    const fetch = vi.fn();
    const signedOut = await convertPdfToPages({file, url: '/p', fetch, signedIn: false}).catch((e: unknown) => toCertificateUploadError(e));
    expect(signedOut).toMatchObject({message: UPLOAD_MESSAGES.session, retryable: false});
    expect(fetch).not.toHaveBeenCalled();
    const encrypted = async () => Response.json({detail: 'This PDF is password protected.'}, {status: 422});
    const error = await convertPdfToPages({file, url: '/p', fetch: encrypted, signedIn: true}).catch((e: unknown) => toCertificateUploadError(e));
    expect((error as Error).message).toBe(UPLOAD_MESSAGES.password);
  });

  it('gives up when the answer does not start within 20 s and asks for a probe', async () => {
    vi.useFakeTimers();
    try {
      const onStartTimeout = vi.fn();
      const fetch = (_url: string, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init!.signal!.addEventListener('abort', () => reject(init!.signal!.reason)));
      const done = convertPdfToPages({file, url: '/p', fetch, signedIn: true, onStartTimeout}).catch((e: unknown) => toCertificateUploadError(e));
      await vi.advanceTimersByTimeAsync(20_000);
      expect(await done).toMatchObject({message: UPLOAD_MESSAGES.timeout, retryable: true});
      expect(onStartTimeout).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
