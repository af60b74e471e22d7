import '../../ui/test-setup.ts';
import {act, render, renderHook, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {toCircuitGridRows} from '../../schedules/circuitGridMapping.ts';
import {boardOf} from '../../schedules/tools/fixtures.test-support.ts';
import {TP_ROWS_REFUSED, useScheduleImport} from './useScheduleImport.tsx';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
beforeEach(() => Object.values(toast).forEach((fn) => fn.mockClear()));

const ndjson = (...events: object[]) => new Response(events.map((e) => JSON.stringify(e)).join('\n') + '\n');

/**
 * The hook on one board, with every request answered by `answer` and every
 * write kept. `stored.board` is the board as it stands now: a test may move
 * it on while a read is under way, as a sync would.
 */
function setup(board: ReportBoard, answer: (url: string) => Response | Promise<Response>) {
  const urls: string[] = [];
  const written: ReportBoard[] = [];
  const stored = {board};
  const fetch = vi.fn(async (url: string) => {
    urls.push(url);
    return answer(url);
  });
  const writeBoard = vi.fn(async (change: (current: ReportBoard, rows: ReturnType<typeof toCircuitGridRows>) => ReportBoard | null) => {
    const next = change(stored.board, toCircuitGridRows(stored.board, [stored.board]));
    if (next) written.push(next);
    return {locallySaved: next !== null};
  });
  const hook = renderHook(() =>
    useScheduleImport({
      reportId: 'r1',
      board,
      rows: toCircuitGridRows(board, [board]),
      locked: false,
      earthingSystem: 'TN',
      fetch,
      apiBase: 'http://api',
      signedIn: true,
      currentBoardId: () => board.id,
      isLocked: () => false,
      writeBoard,
      saveBoardSetup: async () => ({locallySaved: true}),
      onReview: () => undefined,
    }),
  );
  return {hook, urls, written, writeBoard, stored};
}

async function runImport(hook: ReturnType<typeof setup>['hook'], type: 'test_sheets' | 'consumer_unit') {
  act(() => hook.result.current.chooseFile(new File(['x'], 'sheet.jpg', {type: 'image/jpeg'}), type));
  await act(() => hook.result.current.confirm([new Blob(['crop'], {type: 'image/jpeg'})]));
  return hook.result.current.session?.getSnapshot();
}

const sheetBoard = () =>
  boardOf('db1', [
    {circuitNumber: '1', description: 'Sockets', opd_ratingA: '20'},
    {circuitNumber: '2', description: 'Lights'},
  ]);

describe('schedule imports from test sheets', () => {
  it('fills only the empty cells and then offers another sheet', async () => {
    const {hook, urls, written} = setup(sheetBoard(), (url) =>
      url.endsWith('/read-printed-board')
        ? Response.json({events: []})
        : ndjson(
            {type: 'meta', classification: 'combined'},
            {type: 'data', source_description: 'Sockets', row: {circuitNumber: '1', description: 'Sockets', opd_ratingA: '32', opd_type: 'B'}},
            {type: 'data', source_description: 'Lights', row: {circuitNumber: '2', description: 'Lights', opd_ratingA: '6', opd_type: 'B'}},
            {type: 'done', rows_count: 2},
          ),
    );
    expect(hook.result.current.importedCount).toBe(0);
    const snapshot = await runImport(hook, 'test_sheets');
    expect(urls).toEqual(['http://api/api/ocr/read-printed-board', 'http://api/api/ocr/stream-test-sheet']);
    expect(snapshot).toMatchObject({status: 'complete'});
    const [sockets, lights] = written[0]!.circuits;
    expect([sockets!.opd_ratingA, sockets!.opd_type, lights!.opd_ratingA]).toEqual(['20', 'B', '6']);
    expect(hook.result.current.importedCount).toBe(2);
    expect(hook.result.current.importing).toBe(false);
  });

  it('matches a circuit that reached the board during the read instead of adding it again', async () => {
    const early = boardOf('db1', [{circuitNumber: '1', description: 'Sockets', opd_ratingA: '20'}]);
    const synced = boardOf('db1', [
      {circuitNumber: '1', description: 'Sockets', opd_ratingA: '20'},
      {id: 'late', circuitNumber: '2', description: 'Lights', opd_ratingA: null},
    ]);
    const harness: ReturnType<typeof setup> = setup(early, (url) => {
      // The second circuit arrives while the sheet is being read.
      harness.stored.board = synced;
      return Response.json(
        url.endsWith('/read-printed-board')
          ? {
              events: [
                {type: 'meta', classification: 'combined', source_positions: false},
                {type: 'data', row: {circuitNumber: '1', description: 'Sockets', opd_ratingA: '32', maxZsMeasuredOhms: '0.45'}},
                {type: 'data', row: {circuitNumber: '2', description: 'Lights', opd_ratingA: '6'}},
                {type: 'done', rows_count: 2},
              ],
            }
          : {},
      );
    });
    expect(await runImport(harness.hook, 'test_sheets')).toMatchObject({status: 'complete', count: 2});
    expect(harness.written[0]!.circuits.map((c) => [c.id, c.circuitNumber, c.description, c.opd_ratingA])).toEqual([
      ['db1-c1', '1', 'Sockets', '20'],
      ['late', '2', 'Lights', '6'],
    ]);
  });

  it('writes nothing when the sheet holds only what the schedule has', async () => {
    const {hook, written} = setup(sheetBoard(), () =>
      Response.json({
        events: [
          {type: 'meta', classification: 'combined'},
          {type: 'data', row: {circuitNumber: '1', description: 'Sockets', opd_ratingA: '20'}},
          {type: 'done', rows_count: 1},
        ],
      }),
    );
    expect(await runImport(hook, 'test_sheets')).toMatchObject({status: 'complete', count: 0, message: 'These values are already on the schedule.'});
    expect(written).toEqual([]);
  });

  it('refuses a board holding a TP way before anything is read', async () => {
    const board = boardOf('db1', [{circuitNumber: '1/TP', description: 'Cooker'}, {circuitNumber: '2'}], {phaseConfiguration: '3'});
    const {hook, urls, writeBoard} = setup(board, () => ndjson());
    expect(await runImport(hook, 'test_sheets')).toBeUndefined();
    expect(toast.error).toHaveBeenCalledWith(TP_ROWS_REFUSED[0], {description: TP_ROWS_REFUSED[1]});
    expect(urls).toEqual([]);
    expect(writeBoard).not.toHaveBeenCalled();
  });
});

describe('schedule imports from board photos', () => {
  const photoBoard = () => boardOf('db1', [{circuitNumber: '1', description: 'Sockets'}], {phaseConfiguration: '1'});

  it('shows the server’s own no-model detail, not retryable, and leaves the grid alone', async () => {
    const detail = 'Reading consumer-unit photos needs a vision model, which is not configured on this server.';
    const {hook, urls, writeBoard} = setup(photoBoard(), () => Response.json({detail}, {status: 501}));
    const snapshot = await runImport(hook, 'consumer_unit');
    expect(urls).toEqual(['http://api/api/ocr/stream-circuit-schedule?classification=consumer_unit']);
    expect(snapshot).toMatchObject({status: 'error', message: detail, retryable: false});
    expect(writeBoard).not.toHaveBeenCalled();
    expect(hook.result.current.previewRows).toBeNull();

    render(hook.result.current.dialogs);
    expect(await screen.findByText(detail)).toBeTruthy();
    expect(screen.queryByRole('button', {name: 'Try again'})).toBeNull();
  });

  it('drops the streamed preview when the read fails part-way, offering Try again', async () => {
    const {hook, writeBoard} = setup(photoBoard(), () =>
      ndjson(
        {type: 'meta', classification: 'circuit_details'},
        {type: 'data', row: {circuitNumber: '1', description: 'Ring', opd_ratingA: '32'}},
        {type: 'data', row: {circuitNumber: '2', description: 'Lights'}},
        {type: 'error', message: 'The board reader is temporarily unavailable.', status: 503},
      ),
    );
    const snapshot = await runImport(hook, 'consumer_unit');
    expect(snapshot).toMatchObject({status: 'error', retryable: true, hasReceivedRows: true});
    expect(writeBoard).not.toHaveBeenCalled();
    expect(hook.result.current.previewRows).toBeNull();

    render(hook.result.current.dialogs);
    expect(await screen.findByRole('button', {name: 'Try again'})).toBeTruthy();
  });

  it('puts a photo’s rows on the board as it stands when they are written', async () => {
    const synced = boardOf('db1', [
      {circuitNumber: '1', description: 'Sockets'},
      {id: 'late', circuitNumber: '2', description: 'Lights', opd_ratingA: '10'},
    ]);
    const harness: ReturnType<typeof setup> = setup(photoBoard(), () => {
      harness.stored.board = {...synced, phaseConfiguration: '1'};
      return ndjson(
        {type: 'meta', classification: 'circuit_details'},
        {type: 'data', row: {circuitNumber: '1', description: 'Ring', opd_ratingA: '32'}},
        {type: 'data', row: {circuitNumber: '2', description: 'Lights', opd_ratingA: '6'}},
        {type: 'done'},
      );
    });
    expect(await runImport(harness.hook, 'consumer_unit')).toMatchObject({status: 'complete', count: 2});
    expect(harness.written[0]!.circuits.map((c) => [c.id, c.opd_ratingA])).toEqual([
      ['db1-c1', '32'],
      ['late', '10'],
    ]);
  });

  it('commits a photo’s rows without touching what was typed', async () => {
    const {hook, written} = setup(photoBoard(), () =>
      ndjson(
        {type: 'meta', classification: 'circuit_details'},
        {type: 'data', row: {circuitNumber: '1', description: 'Ring', opd_ratingA: '32'}},
        {type: 'data', row: {circuitNumber: '2', description: 'Lights', opd_ratingA: '6'}},
        {type: 'done'},
      ),
    );
    expect(await runImport(hook, 'consumer_unit')).toMatchObject({status: 'complete', count: 2});
    expect(written[0]!.circuits.map((c) => [c.circuitNumber, c.description, c.opd_ratingA])).toEqual([
      ['1', 'Sockets', '32'],
      ['2', 'Lights', '6'],
    ]);
  });
});
