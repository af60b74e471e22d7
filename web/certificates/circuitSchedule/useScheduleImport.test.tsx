import '../../ui/test-setup.ts';
import {act, fireEvent, render, renderHook, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {toCircuitGridRows} from '../../schedules/circuitGridMapping.ts';
import {boardOf} from '../../schedules/tools/fixtures.test-support.ts';
import {CABLE_NOT_APPLIED} from '../../schedules/readers/boardScan.ts';
import {DUAL_BOARD_DONE} from '../../schedules/readers/dualBoard.ts';
import {OPEN_BOARD_AGAIN, TP_KEPT, TP_ROWS_REFUSED, useScheduleImport} from './useScheduleImport.tsx';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
beforeEach(() => Object.values(toast).forEach((fn) => fn.mockClear()));

const ndjson = (...events: object[]) => new Response(events.map((e) => JSON.stringify(e)).join('\n') + '\n');

/**
 * The hook on one board, with every request answered by `answer` and every
 * write kept. `stored.board` is the board as it stands now: a test may move
 * it on while a read is under way, as a sync would.
 */
function setup(board: ReportBoard, answer: (url: string, init?: RequestInit) => Response | Promise<Response>) {
  const urls: string[] = [];
  const inits: (RequestInit | undefined)[] = [];
  const written: ReportBoard[] = [];
  const stored = {board};
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    urls.push(url);
    inits.push(init);
    return answer(url, init);
  });
  const writeBoard = vi.fn(async (change: (current: ReportBoard, rows: ReturnType<typeof toCircuitGridRows>) => ReportBoard | null) => {
    const next = change(stored.board, toCircuitGridRows(stored.board, [stored.board]));
    if (next) written.push(next);
    return {locallySaved: next !== null};
  });
  const hook = renderHook(
    ({shown}) =>
      useScheduleImport({
        reportId: 'r1',
        board: shown,
        rows: toCircuitGridRows(shown, [shown]),
        locked: false,
        earthingSystem: 'TN',
        fetch,
        apiBase: 'http://api',
        signedIn: true,
        currentBoardId: () => shown.id,
        isLocked: () => false,
        writeBoard,
        saveBoardSetup: async () => ({locallySaved: true}),
        ensureBoardSetupSynced: async () => undefined,
        prefersReducedMotion: () => true,
        onReview: () => undefined,
      }),
    {initialProps: {shown: board}},
  );
  return {hook, urls, inits, written, writeBoard, stored};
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

  it('warns once that the cover was removed, however often the reader says so', async () => {
    const cover = (state: string) => ({type: 'board_cover', data: {cover_state: state}});
    const {hook} = setup(photoBoard(), () =>
      ndjson(
        {type: 'meta', classification: 'circuit_details'},
        cover('fitted'),
        cover('removed'),
        {type: 'data', row: {circuitNumber: '1', opd_ratingA: '32'}},
        cover('removed'),
        {type: 'done'},
      ),
    );
    expect(await runImport(hook, 'consumer_unit')).toMatchObject({status: 'complete'});
    expect(toast.warning.mock.calls).toEqual([
      ['Cover removed', {description: 'Breakers only. Check ways and add descriptions.', id: 'board-cover-db1', duration: 10_000}],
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

describe('three-phase board photos', () => {
  const tpBoard = () =>
    boardOf(
      'db3',
      [
        {circuitNumber: '1/L1', description: 'Sockets'},
        {circuitNumber: '1/L2'},
        {circuitNumber: '1/L3', opd_ratingA: '20'},
        {circuitNumber: '2/TP', description: 'Heater'},
      ],
      {phaseConfiguration: '3', numWays: 2},
    );
  const armoured = {cable_type: 'G', reference_method: 'E', cpc_arrangement: 'armour_only', use_twin_and_earth: false, source: 'user'};
  const scan = (echo: object) =>
    ndjson(
      {type: 'meta', run_id: 'run-1', classification: 'three_phase_consumer_unit'},
      {type: 'cable_context', run_id: 'run-1', data: echo},
      {type: 'data', run_id: 'run-1', row: {circuitNumber: 'L1-1', description: 'Ring', opd_ratingA: '32', wiringType: 'G'}},
      {type: 'data', run_id: 'run-1', row: {circuitNumber: '1/L3', description: 'Lights', opd_ratingA: '6'}},
      {type: 'data', run_id: 'run-1', row: {circuitNumber: '2/L1', description: 'Heater L1'}},
      {type: 'review', run_id: 'run-1', data: {status: 'needs_review', issues: []}},
      {type: 'done', run_id: 'run-1', replayed: false},
    );

  /** The hook and its dialogs on one page, as the step mounts them. */
  function mount(answer: Parameters<typeof setup>[1]) {
    const harness = setup(tpBoard(), answer);
    const Dialogs = () => harness.hook.result.current.dialogs;
    const view = render(<Dialogs />);
    return {...harness, rerender: () => view.rerender(<Dialogs />)};
  }

  /** Submits the photo (chosen first unless this is a retry) and picks armoured cable when asked. */
  async function scanWithArmoured(harness: ReturnType<typeof mount>, {retry = false} = {}) {
    if (!retry) act(() => harness.hook.result.current.chooseFile(new File(['x'], 'board.jpg', {type: 'image/jpeg'}), 'consumer_unit'));
    const sent = harness.urls.length;
    let done!: Promise<void>;
    act(() => void (done = harness.hook.result.current.confirm([new Blob(['photo'], {type: 'image/jpeg'})])));
    harness.rerender();
    // Nothing is sent before the cable is chosen.
    expect(harness.urls).toHaveLength(sent);
    // The picker opens over the crop dialog, which hides the page beneath it from the tree.
    fireEvent.click(await screen.findByRole('radio', {name: /Armoured/, hidden: true}));
    fireEvent.click(screen.getByRole('button', {name: 'Use for this board', hidden: true}));
    await act(() => done);
    return harness.hook.result.current.session?.getSnapshot();
  }

  it('asks for the cable first, then fills only empty cells of matching rows and keeps the TP way', async () => {
    const harness = mount((url) => (url.includes('stream-circuit-schedule') ? scan(armoured) : Response.json({cable_context: armoured})));
    const snapshot = await scanWithArmoured(harness);
    expect(harness.urls).toEqual([
      'http://api/api/ocr/stream-circuit-schedule?classification=three_phase_consumer_unit&board_id=db3',
      'http://api/api/ocr/runs/run-1/cable-context',
      'http://api/api/ocr/runs/run-1/decision',
    ]);
    const upload = harness.inits[0]!;
    expect(new Headers(upload.headers).get('Idempotency-Key')).toBeTruthy();
    expect(JSON.parse((upload.body as FormData).get('cable_context') as string)).toEqual(armoured);
    expect(snapshot).toMatchObject({
      status: 'complete',
      count: 2,
      message: 'Check the imported circuit details and numbering against your photo. Cable assumptions: G/E.',
    });
    expect(harness.written[0]!.circuits.map((c) => [c.circuitNumber, c.description, c.opd_ratingA ?? null])).toEqual([
      ['1/L1', 'Sockets', '32'],
      ['1/L2', '', null],
      ['1/L3', 'Lights', '20'],
      ['2/TP', 'Heater', null],
    ]);
    expect(toast.info).toHaveBeenCalledWith(TP_KEPT[0], {description: TP_KEPT[1]});
  });

  it('restores the grid and starts a new scan key when the reader did not apply the chosen cable', async () => {
    const harness = mount((url) => (url.includes('stream-circuit-schedule') ? scan({...armoured, source: 'timeout_default'}) : Response.json({})));
    const snapshot = await scanWithArmoured(harness);
    expect(snapshot).toMatchObject({status: 'error', message: CABLE_NOT_APPLIED, retryable: true});
    expect(harness.writeBoard).not.toHaveBeenCalled();
    expect(harness.hook.result.current.previewRows).toBeNull();
    const scanKeys = () =>
      harness.urls.flatMap((url, i) => (url.includes('stream-circuit-schedule') ? [new Headers(harness.inits[i]!.headers).get('Idempotency-Key')] : []));
    const [firstKey] = scanKeys();
    // "Try again" sends the same photo under a fresh key: the failed run cannot be resumed.
    await scanWithArmoured(harness, {retry: true});
    const [, retryKey] = scanKeys();
    expect(retryKey).toBeTruthy();
    expect(retryKey).not.toBe(firstKey);
  });
});

describe('dual-board photos', () => {
  const singleBoard = () => boardOf('db1', [{circuitNumber: '1', description: 'Sockets'}, {circuitNumber: '2'}], {phaseConfiguration: '1'});
  const rowsOf = (...rows: object[]) => ndjson({type: 'meta', classification: 'circuit_details'}, ...rows.map((row) => ({type: 'data', row})), {type: 'done'});

  function mount(answer: Parameters<typeof setup>[1]) {
    const harness = setup(singleBoard(), answer);
    const Dialogs = () => harness.hook.result.current.dialogs;
    const view = render(<Dialogs />);
    return {...harness, rerender: () => view.rerender(<Dialogs />)};
  }

  /** Upload Schedule → Consumer Unit → Dual Board? → Skip: the top row's photo is asked for. */
  function startDualCapture(harness: ReturnType<typeof mount>) {
    act(() => harness.hook.result.current.openUpload());
    harness.rerender();
    fireEvent.click(screen.getByRole('button', {name: /Consumer Unit/}));
    harness.rerender();
    fireEvent.click(screen.getByRole('button', {name: 'Dual Board?'}));
    harness.rerender();
    fireEvent.click(screen.getByRole('button', {name: 'Skip'}));
    harness.rerender();
    expect(screen.getByText('Row 1 of 2 · Take or choose a photo of the top row.')).toBeTruthy();
  }

  const photo = (name: string) => new File([name], `${name}.jpg`, {type: 'image/jpeg'});

  it('reads both row photos together, retries only the failed bottom row, and puts the top rows first', async () => {
    let bottomFails = true;
    const harness = mount((_url, init) => {
      const file = (init?.body as FormData).get('file') as File;
      if (file.name === 'board-top.jpg') return rowsOf({circuitNumber: '1', description: 'Ring', opd_ratingA: '32'}, {description: 'Lights', opd_ratingA: '6'});
      if (bottomFails) return Response.json({detail: 'The board reader is temporarily unavailable.'}, {status: 503});
      return rowsOf({description: 'Cooker', opd_ratingA: '40'});
    });
    startDualCapture(harness);

    act(() => harness.hook.result.current.chooseFile(photo('top'), 'consumer_unit'));
    await act(() => harness.hook.result.current.confirm([photo('top')]));
    harness.rerender();
    // The top photo is kept; nothing is read until the bottom one is in.
    expect(harness.urls).toEqual([]);
    expect(screen.getByText('Row 2 of 2 · Take or choose a photo of the bottom row.')).toBeTruthy();

    act(() => harness.hook.result.current.chooseFile(photo('bottom'), 'consumer_unit'));
    await act(() => harness.hook.result.current.confirm([photo('bottom')]));
    const names = () => harness.inits.map((init) => ((init?.body as FormData).get('file') as File).name);
    expect(names().sort()).toEqual(['board-bottom.jpg', 'board-top.jpg']);
    expect(harness.hook.result.current.session?.getSnapshot()).toMatchObject({
      status: 'error',
      message: 'Bottom row: The upload service is temporarily unavailable. Please try again shortly.',
      retryable: true,
    });
    expect(harness.writeBoard).not.toHaveBeenCalled();

    bottomFails = false;
    await act(() => harness.hook.result.current.confirm([]));
    expect(names().slice(2)).toEqual(['board-bottom.jpg']);
    expect(harness.hook.result.current.session?.getSnapshot()).toMatchObject({status: 'complete', count: 3, message: DUAL_BOARD_DONE});
    expect(harness.written[0]!.circuits.map((c) => [c.circuitNumber, c.description, c.opd_ratingA ?? null])).toEqual([
      ['1', 'Sockets', '32'],
      ['2', 'Lights', '6'],
      ['3', 'Cooker', '40'],
    ]);
  });

  it('refuses a row photo confirmed after the capture’s board changed', async () => {
    const harness = mount(() => rowsOf());
    startDualCapture(harness);
    act(() => harness.hook.result.current.chooseFile(photo('top'), 'consumer_unit'));
    // Another board is shown: the capture was the first one's.
    harness.hook.rerender({shown: {...singleBoard(), id: 'db2'}});
    await act(() => harness.hook.result.current.confirm([photo('top')]));
    expect(toast.error).toHaveBeenCalledWith(OPEN_BOARD_AGAIN);
    expect(harness.urls).toEqual([]);
  });
});
