import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {UPLOAD_MESSAGES, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {indexRowsByCircuitRef} from '../circuitRefs.ts';
import {
  INCOMPLETE_BOARD_RESPONSE,
  applyImportedRows,
  classificationRuns,
  streamScheduleCrop,
  streamScheduleCrops,
  type RowClassification,
  type StreamedRow,
} from './importedRows.ts';

const buffer: CircuitGridRow[] = [
  {id: 'a', circuitNumber: '1', description: 'Lights', opd_ratingA: '6'},
  {id: 'b', circuitNumber: '2', description: ''},
];

describe('applyImportedRows', () => {
  it('fills by reference without overwriting and appends unknown references', () => {
    const next = applyImportedRows(
      buffer,
      [
        {circuitNumber: 'L1', description: 'Lighting', opd_ratingA: '10', opd_type: 'B', cont_R1R2: '0.2'},
        {circuitNumber: '3', description: 'Cooker'},
      ],
      'circuit_details',
      indexRowsByCircuitRef(buffer),
      0,
    );
    expect(next[0]).toEqual({id: 'a', circuitNumber: '1', description: 'Lights', opd_ratingA: '6', opd_type: 'B'});
    expect(next[2]).toMatchObject({circuitNumber: '3', description: 'Cooker'});
    expect(buffer[0]!.opd_type).toBeUndefined();
  });

  it('places test results by position from the start index', () => {
    const next = applyImportedRows(buffer, [{cont_R1R2: '0.5', description: 'x'}, {cont_R1R2: '0.7'}], 'test_results', new Map(), 1);
    expect(next[1]).toEqual({id: 'b', circuitNumber: '2', description: '', cont_R1R2: '0.5'});
    expect(next[2]).toMatchObject({cont_R1R2: '0.7'});
  });

  it('drops a row whose reference the board holds twice', () => {
    const twice: CircuitGridRow[] = [
      {id: 'a', circuitNumber: '1/L1', description: ''},
      {id: 'b', circuitNumber: 'L1-1', description: ''},
    ];
    expect(applyImportedRows(twice, [{circuitNumber: '1/L1', description: 'x'}], 'combined', indexRowsByCircuitRef(twice), 0)).toEqual(twice);
  });
});

const stream = (text: string) => async () => new Response(text);

describe('streamScheduleCrop', () => {
  it('follows the classification of meta lines and skips bad lines when lenient', async () => {
    const batches: StreamedRow[][] = [];
    let url = '';
    const count = await streamScheduleCrop({
      fetch: async (given) => {
        url = given;
        return new Response(
          '{"type":"meta","classification":"circuit_details"}\n{"type":"data","row":{"circuitNumber":"1","opd_bsEn":"BS EN 60898"}}\nnope\n{"type":"meta","classification":"test_results"}\n{"type":"data","row":{"cont_R1R2":"0.3"}}',
        );
      },
      url: '/api/ocr/stream-circuit-schedule',
      image: new Blob(['x']),
      consumerUnit: true,
      onRows: (rows) => batches.push(rows),
    });
    expect(url).toBe('/api/ocr/stream-circuit-schedule?classification=consumer_unit');
    expect(count).toBe(2);
    const rows = batches.flat();
    expect(rows.map((r) => [r.classification, r.index])).toEqual([
      ['circuit_details', 0],
      ['test_results', 1],
    ]);
    expect(rows[0]!.row.opd_bsEn).toBe('60898');
    expect(rows[0]!.row.id).toHaveLength(21);
    expect(classificationRuns(rows).map((run) => run.length)).toEqual([1, 1]);
  });

  it('fails a strict read on a bad line and maps error lines', async () => {
    const base = {url: '/s', image: new Blob(['x']), consumerUnit: true, onRows: () => undefined};
    await expect(streamScheduleCrop({...base, strict: true, fetch: stream('{"type":"meta"}\n{bad\n')})).rejects.toThrow(INCOMPLETE_BOARD_RESPONSE);
    const error = await streamScheduleCrop({...base, fetch: stream('{"type":"error","detail":"The reader is temporarily busy."}')}).catch((e: unknown) => e);
    expect(toCertificateUploadError(error).message).toBe(UPLOAD_MESSAGES.busy);
  });
});

describe('streamScheduleCrops', () => {
  const lines = (...events: object[]) => new Response(events.map((e) => JSON.stringify(e)).join('\n') + '\n');
  const crops = (n: number) => Array.from({length: n}, (_, i) => new Blob([`crop ${i + 1}`], {type: 'image/jpeg'}));
  const fileOf = (init?: RequestInit) => ((init?.body as FormData).get('file') as File).name;

  /** Reads the crops against `answers` (by form file name) into a buffer, as the schedule step does. */
  async function read(count: number, start: CircuitGridRow[], answers: Record<string, (init?: RequestInit) => Promise<Response>>) {
    let grid = start;
    const index = indexRowsByCircuitRef(grid);
    const applied: [string[], RowClassification, number][] = [];
    const total = await streamScheduleCrops({
      fetch: (_url, init) => answers[fileOf(init)]!(init),
      url: 'http://api/api/ocr/stream-circuit-schedule',
      consumerUnit: true,
      images: crops(count),
      bufferLength: () => grid.length,
      apply: (rows, classification, at) => {
        applied.push([rows.map((row) => `${row.circuitNumber ?? ''}:${row.description ?? row.cont_R1R2}`), classification, at]);
        grid = applyImportedRows(grid, rows, classification, index, at);
        indexRowsByCircuitRef(grid, index);
      },
    });
    return {total, applied, grid};
  }

  it('applies crops in their order whatever order they finish in, numbering a later crop on from the earlier ones', async () => {
    let releaseFirst!: () => void;
    const firstWaits = new Promise<void>((resolve) => (releaseFirst = resolve));
    const {total, applied, grid} = await read(2, [], {
      'cropped-schedule-1.jpg': async () => {
        await firstWaits;
        return lines({type: 'meta', classification: 'combined'}, {type: 'data', row: {description: 'A'}}, {type: 'data', row: {description: 'B'}});
      },
      'cropped-schedule-2.jpg': async () => {
        setTimeout(releaseFirst, 40);
        return lines({type: 'meta', classification: 'combined'}, {type: 'data', row: {description: 'C'}});
      },
    });
    expect(applied).toEqual([
      [[':A', ':B'], 'combined', 0],
      [['3:C'], 'combined', 0],
    ]);
    expect(total).toBe(3);
    expect(grid.map((row) => [row.circuitNumber ?? '', row.description])).toEqual([
      ['', 'A'],
      ['', 'B'],
      ['3', 'C'],
    ]);
  });

  it('places test results by position and holds back those past the buffer’s end until the end', async () => {
    const {applied, grid} = await read(1, [{id: 'a', circuitNumber: '1', description: 'Lights'}], {
      'cropped-schedule-1.jpg': async () =>
        lines({type: 'meta', classification: 'test_results'}, {type: 'data', row: {cont_R1R2: '0.5'}}, {type: 'data', row: {cont_R1R2: '0.7'}}),
    });
    expect(applied).toEqual([
      [[':0.5'], 'test_results', 0],
      [[':0.7'], 'test_results', 1],
    ]);
    expect(grid.map((row) => row.cont_R1R2)).toEqual(['0.5', '0.7']);
  });

  it('fails the whole read on one crop’s failure and stops the other streams', async () => {
    let firstAborted = false;
    const hangUntilAborted = (init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) =>
        init?.signal?.addEventListener('abort', () => {
          firstAborted = true;
          reject(new DOMException('Aborted', 'AbortError'));
        }),
      );
    await expect(
      read(2, [], {'cropped-schedule-1.jpg': hangUntilAborted, 'cropped-schedule-2.jpg': async () => Response.json({detail: 'x'}, {status: 429})}),
    ).rejects.toMatchObject({message: UPLOAD_MESSAGES.busy});
    expect(firstAborted).toBe(true);
    await expect(read(2, [], {'cropped-schedule-1.jpg': hangUntilAborted, 'cropped-schedule-2.jpg': () => Promise.reject('dropped')})).rejects.toThrow(
      'Stream failed for Crop 2/2',
    );
  });
});
