import {afterEach, describe, expect, it, vi} from 'vitest';
import {ndjsonBody} from '../../base/ndjson.ts';
import {UPLOAD_MESSAGES, toCertificateUploadError} from '../../domain/uploadErrors.ts';
import {
  CABLE_NOT_APPLIED,
  CABLE_NOT_CONFIRMED,
  MIXED_CABLE_CONTEXT,
  SCAN_INCOMPLETE,
  createRowBatcher,
  filterScannedRows,
  isCableContextConfirmed,
  streamThreePhaseBoardScan,
  watchBoardCoverRemoved,
  type CableContext,
} from './boardScan.ts';

const armoured: CableContext = {cable_type: 'G', reference_method: 'E', cpc_arrangement: 'armour_only', use_twin_and_earth: false, source: 'user'};

describe('isCableContextConfirmed', () => {
  it.each([
    ['the same user context', armoured, armoured, true],
    ['no request', null, undefined, true],
    ['mixed cables without an echo', MIXED_CABLE_CONTEXT, undefined, true],
    ['no echo', armoured, undefined, false],
    ['a defaulted echo', armoured, {...armoured, source: 'timeout_default'}, false],
    ['an echo that skipped prediction', armoured, {...armoured, skip_prediction: true}, false],
    ['another method', armoured, {...armoured, reference_method: 'C'}, false],
    ['another CPC', armoured, {...armoured, cpc_arrangement: 'copper'}, false],
    ['twin and earth changed', armoured, {...armoured, use_twin_and_earth: true}, false],
  ] as const)('%s: %s', (_name, requested, echo, confirmed) => {
    expect(isCableContextConfirmed(requested, echo)).toBe(confirmed);
  });
});

describe('filterScannedRows', () => {
  const existing = [
    {circuitNumber: '3/TP', description: 'Heat pump'},
    {circuitNumber: '1/L1', description: 'Lights', opd_ratingA: '6'},
    {circuitNumber: ' ', description: 'unnumbered'},
  ];
  it('drops phase rows of TP ways, counts conflicts and appends unmatched rows on request', () => {
    const scanned = [
      {circuitNumber: '3/L2'},
      {circuitNumber: 'L2-3'},
      {circuitNumber: 'L1-1', description: 'Lighting', opd_ratingA: ' 6 ', opd_type: 'B'},
      {circuitNumber: '2/L1'},
    ];
    expect(filterScannedRows(scanned, existing, {appendUnmatched: true})).toEqual({
      rows: [scanned[2], scanned[3]],
      conflictCount: 1,
      ignoredCount: 2,
      skippedThreePoleCount: 2,
    });
    expect(filterScannedRows(scanned, existing, {appendUnmatched: false})).toMatchObject({rows: [scanned[2]], ignoredCount: 3});
  });
});

describe('createRowBatcher', () => {
  afterEach(() => vi.useRealTimers());

  it('flushes six at once and the seventh 96 ms later; cancel drops the queue', () => {
    vi.useFakeTimers();
    const batches: number[][] = [];
    const batcher = createRowBatcher<number>({onFlush: (items) => batches.push(items)});
    for (let i = 1; i <= 7; i += 1) batcher.push(i);
    expect(batches).toEqual([[1, 2, 3, 4, 5, 6]]);
    vi.advanceTimersByTime(95);
    expect(batches).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(batches).toEqual([[1, 2, 3, 4, 5, 6], [7]]);
    batcher.push(8);
    batcher.cancel();
    vi.advanceTimersByTime(500);
    batcher.flush();
    expect(batches).toHaveLength(2);
  });

  it('waits from the first queued row, not the last', () => {
    vi.useFakeTimers();
    const batches: number[][] = [];
    const batcher = createRowBatcher<number>({onFlush: (items) => batches.push(items), batchSize: 6, waitMs: 96});
    batcher.push(1);
    vi.advanceTimersByTime(60);
    batcher.push(2);
    vi.advanceTimersByTime(36);
    expect(batches).toEqual([[1, 2]]);
  });
});

describe('watchBoardCoverRemoved', () => {
  it('warns once, only for a removed cover', () => {
    const warn = vi.fn();
    const handle = watchBoardCoverRemoved(warn);
    handle({type: 'board_cover', data: {cover_state: 'fitted'}});
    handle({type: 'data', data: {cover_state: 'removed'}});
    expect(warn).not.toHaveBeenCalled();
    handle({type: 'board_cover', data: {cover_state: 'removed'}});
    handle({type: 'board_cover', data: {cover_state: 'removed'}});
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('Cover removed', 'Breakers only. Check ways and add descriptions.');
  });
});

type Call = {url: string; init: RequestInit | undefined};

function scanFetch(lines: unknown[], calls: Call[] = []) {
  return async (url: string, init?: RequestInit) => {
    calls.push({url, init});
    if (url.includes('/cable-context')) return Response.json({cable_context: armoured});
    return new Response(ndjsonBody([lines.map((line) => JSON.stringify(line)).join('\n')]));
  };
}

const review = {type: 'review', data: {status: 'ok', issues: [{positions: ['1'], code: 'cable_details_unconfirmed', message: 'x', fields: []}]}};

async function scan(lines: unknown[], cableContext: CableContext | null, calls: Call[] = []) {
  return streamThreePhaseBoardScan({blob: new Blob(['jpg']), boardId: 'b1', idempotencyKey: 'k1', authedFetch: scanFetch(lines, calls), cableContext});
}

async function failure(promise: Promise<unknown>) {
  try {
    await promise;
  } catch (error) {
    return error as Error & {restartRequired?: boolean};
  }
  throw new Error('expected a failure');
}

describe('streamThreePhaseBoardScan', () => {
  it('saves the cable once after meta, rewrites L<phase>-<way> and keeps the echo', async () => {
    const calls: Call[] = [];
    const result = await scan(
      [
        {type: 'meta', run_id: 'run-1', classification: 'three_phase_consumer_unit'},
        {type: 'meta', run_id: 'run-1'},
        {type: 'cable_context', data: armoured},
        {type: 'data', row: {circuitNumber: 'L2-3', opd_bsEn: 'BS EN 60898', wiringType: 'G'}},
        review,
        {type: 'done', duration_ms: 1200, replayed: true},
      ],
      armoured,
      calls,
    );
    expect(calls.map((call) => call.url)).toEqual([
      '/api/ocr/stream-circuit-schedule?classification=three_phase_consumer_unit&board_id=b1',
      '/api/ocr/runs/run-1/cable-context',
    ]);
    const form = calls[0]!.init!.body as FormData;
    expect((form.get('file') as File).name).toBe('three-phase-board.jpg');
    expect(JSON.parse(form.get('cable_context') as string)).toEqual(armoured);
    expect((calls[0]!.init!.headers as Record<string, string>)['Idempotency-Key']).toBe('k1');
    expect(result).toMatchObject({runId: 'run-1', rows: [{circuitNumber: '3/L2', opd_bsEn: '60898', wiringType: 'G'}], durationMs: 1200, replayed: true});
  });

  it('with mixed cables: no save, no cable fields, one unconfirmed issue', async () => {
    const calls: Call[] = [];
    const result = await scan(
      [{type: 'meta', run_id: 'r'}, {type: 'data', row: {circuitNumber: '1/L1', wiringType: 'G', conductorLiveCsa: '4', description: 'Pump'}}, review],
      MIXED_CABLE_CONTEXT,
      calls,
    );
    expect(calls).toHaveLength(1);
    expect(result.rows).toEqual([{circuitNumber: '1/L1', description: 'Pump'}]);
    expect(result.review.status).toBe('needs_review');
    expect(result.review.issues.filter((issue) => issue.code === 'cable_details_unconfirmed')).toHaveLength(1);
    expect(result.cablePredictionsSkipped).toBe(true);
  });

  it.each([
    [
      'a defaulted echo',
      [
        {type: 'meta', run_id: 'r'},
        {type: 'cable_context', data: {...armoured, source: 'timeout_default'}},
      ],
      CABLE_NOT_APPLIED,
    ],
    [
      'a row before the echo',
      [
        {type: 'meta', run_id: 'r'},
        {type: 'data', row: {}},
      ],
      CABLE_NOT_CONFIRMED,
    ],
    ['no echo at all', [{type: 'meta', run_id: 'r'}, review], CABLE_NOT_CONFIRMED],
  ])('fails with a restart on %s', async (_name, lines, message) => {
    const error = await failure(scan(lines, armoured));
    expect([error.message, error.restartRequired]).toEqual([message, true]);
  });

  it('fails without a review, on an error line and on a bad line', async () => {
    expect((await failure(scan([{type: 'meta', run_id: 'r'}], null))).message).toBe(SCAN_INCOMPLETE);
    const conflict = await failure(
      scan(
        [
          {type: 'meta', run_id: 'r'},
          {type: 'error', code: 'three_phase_topology_conflict'},
        ],
        null,
      ),
    );
    expect([conflict.message, conflict.restartRequired]).toEqual([UPLOAD_MESSAGES.topology, true]);
    const bad = streamThreePhaseBoardScan({
      blob: new Blob(['x']),
      boardId: 'b',
      idempotencyKey: 'k',
      authedFetch: async () => new Response(ndjsonBody(['{"type":"meta","run_id":"r"}\n{oops\n'])),
    });
    expect(toCertificateUploadError(await failure(bad)).message).toBe(UPLOAD_MESSAGES.generic);
  });

  it('maps an error answer through the table', async () => {
    const authedFetch = async () => Response.json({detail: 'Configure the board ways before scanning.'}, {status: 409});
    const error = await failure(streamThreePhaseBoardScan({blob: new Blob(['x']), boardId: 'b', idempotencyKey: 'k', authedFetch}));
    expect(error.message).toBe(UPLOAD_MESSAGES.boardSetup);
  });
});
