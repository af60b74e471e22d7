import {describe, expect, it} from 'vitest';
import {ndjsonBody} from '../../base/ndjson.ts';
import {CertificateUploadError, UPLOAD_MESSAGES, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {SHEET_INTERRUPTED, createSheetStreamReader, readPrintedBoard, readSheetCrops, streamTestSheetCrop} from './sheetReader.ts';

const meta = (extra: object = {}) => ({type: 'meta', classification: 'combined', ...extra});
const data = (extra: object = {}) => ({type: 'data', row: {description: 'Lights'}, ...extra});
const done = (extra: object = {}) => ({type: 'done', ...extra});

function read(events: unknown[]) {
  const reader = createSheetStreamReader();
  for (const event of events) reader.consume(event);
  return reader.finish();
}

describe('createSheetStreamReader', () => {
  it('reads rows, turns numbers into text and strips device standard prefixes', () => {
    const result = read([
      {type: 'source', board: 'DB1'},
      meta(),
      {type: 'unknown'},
      data({row: {circuitNumber: 1, opd_ratingA: 32, opd_bsEn: 'BS EN 60898', polarityOk: true, extra: 'x', comments: null}, ir_fill: 'sheet'}),
      data({position: 7, source_description: 'Sockets', estimated_cable_fields: ['conductorLiveCsa'], estimated_live_rating_range: [20, 32]}),
      done({rows_count: 2, review: ['Check row 2', 3]}),
    ]);
    expect(result).toEqual({
      classification: 'combined',
      sourcePositions: false,
      rows: [
        {position: 0, row: {circuitNumber: '1', opd_ratingA: '32', opd_bsEn: '60898', polarityOk: true}, irFill: 'sheet', source: ''},
        {
          position: 1,
          row: {description: 'Lights'},
          sourceDescription: 'Sockets',
          estimatedCableFields: ['conductorLiveCsa'],
          liveRatingRange: [20, 32],
          source: '',
        },
      ],
      span: 2,
      review: ['Check row 2'],
    });
  });

  it('keeps sheet positions when the sheet has them', () => {
    const result = read([meta({source_positions: true}), data({position: 2}), data({position: 5}), done({rows_count: 2, span: 8})]);
    expect(result.rows.map((row) => row.position)).toEqual([2, 5]);
    expect(result.span).toBe(8);
  });

  // [events, message the user sees]
  const failures: [string, unknown[], string][] = [
    ['second header', [meta(), meta()], UPLOAD_MESSAGES.generic],
    ['row before header', [data()], UPLOAD_MESSAGES.generic],
    ['row after done', [meta(), done({rows_count: 0}), data()], UPLOAD_MESSAGES.generic],
    ['second done', [meta(), done({rows_count: 0}), done({rows_count: 0})], UPLOAD_MESSAGES.generic],
    ['unordered positions', [meta({source_positions: true}), data({position: 3}), data({position: 3})], UPLOAD_MESSAGES.noCircuits],
    ['polarity as text', [meta(), data({row: {polarityOk: 'yes'}})], UPLOAD_MESSAGES.generic],
    ['unknown classification', [meta({classification: 'photo'})], UPLOAD_MESSAGES.generic],
    ['missing note text', [meta({classification: 'positioned_notes'}), data({position: 0})], UPLOAD_MESSAGES.generic],
    ['count too high', [meta(), data(), data(), done({rows_count: 3})], SHEET_INTERRUPTED],
    ['no done', [meta(), data()], SHEET_INTERRUPTED],
    ['no header', [], SHEET_INTERRUPTED],
    ['span not past last position', [meta({source_positions: true}), data({position: 4}), done({rows_count: 1, span: 4})], UPLOAD_MESSAGES.generic],
    ['error event', [meta(), {type: 'error', detail: 'Reading handwritten test sheets needs a vision model'}], UPLOAD_MESSAGES.generic],
  ];
  it.each(failures)('fails on %s', (_name, events, message) => {
    let caught: unknown;
    try {
      read(events);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeDefined();
    expect(toCertificateUploadError(caught).message).toBe(message);
  });

  it('keeps the interruption retryable', () => {
    expect(() => read([meta(), data(), done({rows_count: 3})])).toThrow(CertificateUploadError);
    expect(
      toCertificateUploadError(
        (() => {
          try {
            read([meta()]);
          } catch (e) {
            return e;
          }
        })(),
      ).retryable,
    ).toBe(true);
  });
});

function sheetResponse(rows = 1): Response {
  const lines = [meta(), ...Array.from({length: rows}, () => data()), done({rows_count: rows})];
  return new Response(ndjsonBody([lines.map((line) => JSON.stringify(line)).join('\n')]));
}

describe('readSheetCrops', () => {
  it('reads at most three crops at once, in crop order', async () => {
    const pending: {index: number; resolve: (response: Response) => void}[] = [];
    const started: number[] = [];
    const fetch = (_url: string, init?: RequestInit) =>
      new Promise<Response>((resolve) => {
        const file = (init!.body as FormData).get('file') as File;
        const index = Number(file.size);
        started.push(index);
        pending.push({index, resolve});
      });
    const crops = [1, 2, 3, 4, 5, 6].map((n) => new Blob(['x'.repeat(n)]));
    const result = readSheetCrops(fetch, '/api/ocr/stream-test-sheet', crops);
    await Promise.resolve();
    expect(started).toEqual([1, 2, 3]);
    pending.find((p) => p.index === 1)!.resolve(sheetResponse(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual([1, 2, 3, 4]);
    for (let rows = 2; rows <= 6; rows += 1) {
      await new Promise((r) => setTimeout(r, 0));
      pending.find((p) => p.index === rows)?.resolve(sheetResponse(rows));
    }
    for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
    pending.forEach((p) => p.resolve(sheetResponse(p.index)));
    expect((await result).map((sheet) => sheet.rows.length)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('stops starting crops after the first failure', async () => {
    const started: number[] = [];
    const fetch = async (_url: string, init?: RequestInit) => {
      const index = ((init!.body as FormData).get('file') as File).size;
      started.push(index);
      if (index === 2) return new Response(JSON.stringify({detail: 'The reader is temporarily busy.'}), {status: 429});
      await new Promise((r) => setTimeout(r, 5));
      return sheetResponse();
    };
    const crops = [1, 2, 3, 4, 5, 6].map((n) => new Blob(['x'.repeat(n)]));
    await expect(readSheetCrops(fetch, '/s', crops)).rejects.toMatchObject({message: UPLOAD_MESSAGES.busy});
    await new Promise((r) => setTimeout(r, 20));
    expect(started).toEqual([1, 2, 3]);
  });
});

describe('streamTestSheetCrop', () => {
  it('sends the crop as schedule.jpg and fails without a body', async () => {
    let form: FormData | undefined;
    const fetch = async (_url: string, init?: RequestInit) => {
      form = init!.body as FormData;
      return new Response(null, {status: 200});
    };
    await expect(streamTestSheetCrop(fetch, '/s', new Blob(['x']))).rejects.toThrow('Missing sheet stream');
    expect((form!.get('file') as File).name).toBe('schedule.jpg');
    expect(form!.get('focus_on_table')).toBe('true');
  });
});

describe('readPrintedBoard', () => {
  it('falls back on 404, 405 and an empty event list, and fails on other errors', async () => {
    const answer = (response: Response) => async () => response;
    expect(await readPrintedBoard(answer(new Response(null, {status: 405})), '/b', [new Blob(['x'])])).toBeNull();
    expect(await readPrintedBoard(answer(new Response(null, {status: 404})), '/b', [new Blob(['x'])])).toBeNull();
    expect(await readPrintedBoard(answer(Response.json({events: []})), '/b', [new Blob(['x'])])).toBeNull();
    await expect(readPrintedBoard(answer(new Response(null, {status: 503})), '/b', [new Blob(['x'])])).rejects.toMatchObject({
      message: UPLOAD_MESSAGES.unavailable,
    });
    await expect(readPrintedBoard(answer(Response.json({rows: []})), '/b', [new Blob(['x'])])).rejects.toThrow();
  });

  it('names the crops page-1.jpg onward and reads the events as one sheet', async () => {
    let names: string[] = [];
    const fetch = async (_url: string, init?: RequestInit) => {
      names = ((init!.body as FormData).getAll('files') as File[]).map((file) => file.name);
      return Response.json({events: [meta(), data(), data(), done({rows_count: 2})]});
    };
    const result = await readPrintedBoard(fetch, '/b', [new Blob(['a']), new Blob(['b'])]);
    expect(names).toEqual(['page-1.jpg', 'page-2.jpg']);
    expect(result?.rows).toHaveLength(2);
  });
});
