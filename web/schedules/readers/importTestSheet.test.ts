import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {mergeTestSheet, readTestSheet} from './importTestSheet.ts';

const rows: CircuitGridRow[] = [{id: 'r1', circuitNumber: '1', description: 'Sockets'}];
const device = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32'};
const events = (row: object) => [
  {type: 'meta', classification: 'combined'},
  {type: 'data', source_description: 'Sockets', row},
  {type: 'done', rows_count: 1},
];

function fetchFor(batch: Response | null, stream: () => Response) {
  const urls: string[] = [];
  const fetch = async (url: string) => {
    urls.push(url);
    return url === '/batch' && batch ? batch : stream();
  };
  return {fetch, urls};
}

const importTestSheet = async (
  fetch: (url: string) => Promise<Response>,
  streamUrl: string,
  crops: Blob[],
  grid: CircuitGridRow[],
  earthing: 'TN',
  batchUrl?: string,
) => mergeTestSheet(await readTestSheet(fetch, streamUrl, crops, batchUrl), grid, earthing);

const streamed = (row: object) => () =>
  new Response(
    events(row)
      .map((e) => JSON.stringify(e))
      .join('\n'),
  );

describe('reading and merging a test sheet', () => {
  it('merges a batch without the max Zs completion, and per-crop reads with it', async () => {
    const batch = fetchFor(Response.json({events: events(device)}), streamed(device));
    const fromBatch = await importTestSheet(batch.fetch, '/stream', [new Blob(['a'])], rows, 'TN', '/batch');
    expect(batch.urls).toEqual(['/batch']);
    expect(fromBatch.grid[0]!.opd_maxZsOhms).toBeUndefined();

    const fallback = fetchFor(new Response(null, {status: 405}), streamed(device));
    const perCrop = await importTestSheet(fallback.fetch, '/stream', [new Blob(['a'])], rows, 'TN', '/batch');
    expect(fallback.urls).toEqual(['/batch', '/stream']);
    expect(perCrop.grid[0]!.opd_maxZsOhms).toBeTruthy();
    expect(perCrop.count).toBe(1);
    expect(perCrop.message).toBeUndefined();
  });

  it('says when nothing changed, and fails when no circuit was read', async () => {
    const same = fetchFor(null, streamed({description: 'Sockets'}));
    expect((await importTestSheet(same.fetch, '/stream', [new Blob(['a'])], rows, 'TN')).message).toBe('These values are already on the schedule.');
    const empty = fetchFor(null, () => new Response('{"type":"meta","classification":"combined"}\n{"type":"done","rows_count":0}'));
    await expect(importTestSheet(empty.fetch, '/stream', [new Blob(['a'])], rows, 'TN')).rejects.toMatchObject({
      message: 'No circuits were found. Include the circuit lines in the crop and try again.',
      retryable: false,
    });
  });
});
