// Board photos read by the office's vision model, in Debian's Chromium on the
// real stack: an API server of this file's own points its model endpoint at a
// loopback fake model, so the whole path runs: the photo step, the upload, the
// server's model call and checks, the stream, the grid and the stored rows.
import {execFileSync} from 'node:child_process';
import {randomBytes} from 'node:crypto';
import {mkdtempSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import type {Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {imageSizeOf} from '../../server/src/accounts/assetStore.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {startFakeVisionModel, type FakeVisionModel} from '../support/fakeVisionModel.ts';
import {startOwnApi, type OwnApi} from '../support/ownApi.ts';
import {seedStepsReport} from './stepsFixture.ts';

const stack = appStack('board-photos');
const shots = artifactsDir('board-photos');
const work = mkdtempSync(path.join(tmpdir(), 'kelvanor-board-e2e-'));
const newId = () => randomBytes(15).toString('base64url').slice(0, 21);

let model: FakeVisionModel;
let api: OwnApi;

beforeAll(async () => {
  model = await startFakeVisionModel();
  api = await startOwnApi(stack.sql, {modelEndpoint: model.endpoint});
});

afterAll(async () => {
  await api?.close();
  await model?.close();
});

/** A plain board photo for the fake model to "read"; its content does not matter. */
function boardPhoto(name: string, colour: string, size = '1200x800'): string {
  const out = path.join(work, name);
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=${colour}:s=${size}`, '-frames:v', '1', '-q:v', '3', out]);
  return out;
}

/** The width of the photo the model was sent, which tells the test's photos apart. */
const sentWidth = (imageUrl: string) => imageSizeOf(Buffer.from(imageUrl.slice(imageUrl.indexOf(',') + 1), 'base64'))?.width;

async function seedBoard(circuits: [string, string, string | null][], board: {phase: '1' | '3'; ways?: number}) {
  const {sql, admin} = stack;
  const report = await seedStepsReport(sql, admin, {empty: true});
  const boardId = newId();
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration", "numWays")
            VALUES (${boardId}, ${report.id}, 'DB1', 1, ${board.phase}, ${board.ways ?? null})`;
  for (const [index, [number, description, rating]] of circuits.entries()) {
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "opd_ratingA", "order")
              VALUES (${newId()}, ${boardId}, ${number}, ${description}, ${rating}, ${index + 1})`;
  }
  return {reportId: report.id, boardId};
}

const storedRows = async (boardId: string, columns: readonly string[] = ['circuitNumber', 'description', 'opd_ratingA']) =>
  ((await stack.sql`SELECT * FROM "report_circuits" WHERE "boardId" = ${boardId} ORDER BY "order"`) as Row[]).map((row) => columns.map((c) => row[c]));

/** Opens the schedule step with its seeded circuits drawn, and the photo dialog on a consumer unit. */
async function openConsumerUnit(page: Page, reportId: string, lastSeeded: string) {
  await goInApp(page, `/eicr/${reportId}/step/5`);
  await page.getByText('Additional Notes & Comments').scrollIntoViewIfNeeded({timeout: 60_000});
  const card = page.getByTestId('circuit-schedule-card');
  await card.scrollIntoViewIfNeeded({timeout: 60_000});
  await card.getByText(lastSeeded, {exact: true}).first().waitFor({timeout: 60_000});
  await page.getByRole('button', {name: 'Upload Schedule'}).click();
  await page.getByRole('button', {name: /Consumer Unit/}).click();
}

/** Records, from now on, every number of rows the schedule grid shows. */
async function watchGridRowCounts(page: Page) {
  await page.evaluate(() => {
    const seen: number[] = [];
    (window as unknown as {gridRowCounts: number[]}).gridRowCounts = seen;
    const canvas = document.querySelector('[data-testid="circuit-schedule-card"] .grid-canvas');
    const record = () => {
      const count = canvas?.querySelectorAll(':scope > .slick-row').length ?? 0;
      if (seen.at(-1) !== count) seen.push(count);
    };
    record();
    new MutationObserver(record).observe(document.body, {childList: true, subtree: true});
  });
}
const gridRowCounts = (page: Page) => page.evaluate(() => (window as unknown as {gridRowCounts: number[]}).gridRowCounts);

/** Records, from now on, every number of grid cells showing one of the read descriptions (`Phase circuit <n>`). */
async function watchReadCells(page: Page) {
  await page.evaluate(() => {
    const seen: number[] = [];
    (window as unknown as {readCells: number[]}).readCells = seen;
    const record = () => {
      const canvas = document.querySelector('[data-testid="circuit-schedule-card"] .grid-canvas');
      const count = [...(canvas?.querySelectorAll('.slick-cell') ?? [])].filter((cell) => /^Phase circuit \d$/.test(cell.textContent?.trim() ?? '')).length;
      if (seen.at(-1) !== count) seen.push(count);
    };
    record();
    new MutationObserver(record).observe(document.body, {childList: true, subtree: true, characterData: true});
  });
}
const readCells = (page: Page) => page.evaluate(() => (window as unknown as {readCells: number[]}).readCells);

describe('board photos read by the vision model', {timeout: 300_000}, () => {
  it('a single-phase board photo fills only the empty cells, adds the new circuits and keeps what was typed', async () => {
    const {boardId, reportId} = await seedBoard(
      [
        ['1', 'Sockets', '20'],
        ['2', 'Lights', null],
      ],
      {phase: '1'},
    );
    const photo = boardPhoto('single.jpg', 'gray');
    const read = [
      {circuitNumber: '1', description: 'Ring final', opd_ratingA: 32, opd_bsEn: 'BS EN 60898', opd_type: 'B'},
      {circuitNumber: '2', description: 'Lights', opd_ratingA: '6', opd_type: 'B', sparePart: 'dropped'},
      ...Array.from({length: 6}, (_, i) => ({circuitNumber: String(i + 3), description: `Circuit ${i + 3}`, opd_ratingA: '16'})),
    ];
    model.answer(() => ({rows: read, cover_state: 'removed'}));
    const before = model.calls.length;

    const page = await signInOnStack(stack.browser, api.origin, stack.admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await openConsumerUnit(page, reportId, 'Lights');
    await page.getByRole('button', {name: 'Skip'}).click();
    await watchGridRowCounts(page);
    await page.getByTestId('schedule-file-input').setInputFiles(photo);
    await page.getByRole('button', {name: 'Submit for Processing'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});

    const progress = page.getByRole('region', {name: 'Schedule import progress'});
    await progress.getByRole('heading', {name: '8 circuits imported'}).waitFor({timeout: 120_000});
    // The model saw bare breakers: the labels were not on the photo, so the user is told to check them.
    await page.getByText('Breakers only. Check ways and add descriptions.').waitFor();
    await page.screenshot({path: path.join(shots, 'single-phase-read.png')});
    await poll(() => storedRows(boardId, ['circuitNumber', 'description', 'opd_ratingA', 'opd_type', 'opd_bsEn']), 60_000).toEqual([
      ['1', 'Sockets', '20', 'B', '60898'],
      ['2', 'Lights', '6', 'B', null],
      ...Array.from({length: 6}, (_, i) => [String(i + 3), `Circuit ${i + 3}`, '16', null, null]),
    ]);
    // The rows reached the grid while the read ran, the way the stream brought them.
    expect((await gridRowCounts(page)).at(-1)).toBe(8);

    const calls = model.calls.slice(before);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.imageUrl).toMatch(/^data:image\/jpeg;base64,\/9j\//);
    expect(calls[0]!.system).toContain('consumer unit');
    expect(errors).toEqual([]);
  });

  it('a three-phase board asks for the cable first, then fills row by row and records the scan as accepted', async () => {
    const ways = ['1/L1', '1/L2', '1/L3', '2/L1', '2/L2', '2/L3'];
    const {boardId, reportId} = await seedBoard(
      ways.map((way, i): [string, string, string | null] => [way, i === 0 ? 'Sockets' : '', null]),
      {phase: '3', ways: 6},
    );
    const photo = boardPhoto('three-phase.jpg', 'darkgray');
    model.answer((call) => ({
      rows: call.system.includes('three-phase')
        ? ways.map((way, i) => ({circuitNumber: way, description: i === 0 ? 'Ring' : `Phase circuit ${i}`, opd_ratingA: i === 0 ? '32' : '16'}))
        : [],
    }));
    const before = model.calls.length;

    const page = await signInOnStack(stack.browser, api.origin, stack.admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await openConsumerUnit(page, reportId, 'Sockets');
    await page.getByText('Photograph the three-phase board').waitFor();
    await page.getByRole('button', {name: 'Skip'}).click();
    await page.getByTestId('schedule-file-input').setInputFiles(photo);
    await page.getByRole('button', {name: 'Submit for Processing'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});

    // The cable comes first: nothing has gone to the model yet.
    const picker = page.getByRole('dialog', {name: 'What cable is used?'});
    await picker.waitFor({timeout: 30_000});
    expect(model.calls.length).toBe(before);
    await page.screenshot({path: path.join(shots, 'three-phase-cable.png')});
    await watchReadCells(page);
    await picker.getByRole('radio', {name: /Armoured/}).click();
    await picker.getByRole('button', {name: 'Use for this board'}).click();

    const progress = page.getByRole('region', {name: 'Schedule import progress'});
    await progress.getByRole('heading', {name: '6 circuits imported'}).waitFor({timeout: 120_000});
    await progress.getByText('Cable assumptions: G/E.').waitFor();
    await page.screenshot({path: path.join(shots, 'three-phase-read.png')});
    // Paced: the read descriptions came into the grid a few at a time, not all in one go.
    const counts = await readCells(page);
    expect(counts.at(-1)).toBe(5);
    expect(counts.length).toBeGreaterThan(2);

    await poll(() => storedRows(boardId, ['circuitNumber', 'description', 'opd_ratingA', 'wiringType', 'referenceMethod', 'conductorLiveCsa']), 60_000).toEqual(
      ways.map((way, i) => [way, i === 0 ? 'Sockets' : `Phase circuit ${i}`, i === 0 ? '32' : '16', 'G', 'E', i === 0 ? '6' : '2.5']),
    );
    const runs = await stack.sql`SELECT "decision", "state" FROM kelvanor_private.ocr_runs WHERE "memberId" = ${stack.admin.id} AND "boardId" = ${boardId}`;
    expect(runs.map((run) => [run.state, run.decision])).toEqual([['completed', 'accepted']]);
    expect(model.calls.slice(before)).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it('a dual board takes the top row, then the bottom row, and a failed bottom read is retried alone', async () => {
    const {boardId, reportId} = await seedBoard(
      [
        ['1', 'Sockets', null],
        ['2', '', null],
      ],
      {phase: '1'},
    );
    const topPhoto = boardPhoto('top-row.jpg', 'gray', '1200x400');
    const bottomPhoto = boardPhoto('bottom-row.jpg', 'darkgray', '1000x400');
    let bottomFails = true;
    model.answer((call) => {
      if (sentWidth(call.imageUrl) === 1200)
        return {
          rows: [
            {circuitNumber: '1', description: 'Ring', opd_ratingA: '32'},
            {description: 'Lights', opd_ratingA: '6'},
          ],
        };
      if (bottomFails) return {status: 500};
      return {rows: [{description: 'Cooker', opd_ratingA: '40'}]};
    });
    const before = model.calls.length;

    const page = await signInOnStack(stack.browser, api.origin, stack.admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await openConsumerUnit(page, reportId, 'Sockets');
    await page.getByRole('button', {name: 'Dual Board?'}).click();
    await page.getByText('Photograph each row').waitFor();
    await page.getByRole('button', {name: 'Skip'}).click();
    await page.getByText('Row 1 of 2 · Take or choose a photo of the top row.').waitFor();
    await page.getByTestId('schedule-file-input').setInputFiles(topPhoto);
    await page.getByRole('button', {name: 'Continue to bottom row'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});
    await page.getByText('Row 2 of 2 · Take or choose a photo of the bottom row.').waitFor({timeout: 30_000});
    expect(model.calls.length).toBe(before);
    await page.getByTestId('schedule-file-input').setInputFiles(bottomPhoto);
    await page.getByRole('button', {name: 'Process both photos'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});

    const progress = page.getByRole('region', {name: 'Schedule import progress'});
    await progress.getByText('Bottom row: The upload service is temporarily unavailable. Please try again shortly.').waitFor({timeout: 120_000});
    await page.screenshot({path: path.join(shots, 'dual-bottom-failed.png')});
    expect(await storedRows(boardId)).toEqual([
      ['1', 'Sockets', null],
      ['2', '', null],
    ]);
    bottomFails = false;
    await progress.getByRole('button', {name: 'Try again'}).click();
    await progress.getByRole('heading', {name: '3 circuits imported'}).waitFor({timeout: 120_000});
    await progress.getByText('Both rows are in this board’s schedule. Check them against your photos.').waitFor();
    await page.screenshot({path: path.join(shots, 'dual-read.png')});
    await poll(() => storedRows(boardId), 60_000).toEqual([
      ['1', 'Sockets', '32'],
      ['2', 'Lights', '6'],
      ['3', 'Cooker', '40'],
    ]);
    // The top row was read once; only the bottom one was read again.
    expect(model.calls.slice(before).map((call) => sentWidth(call.imageUrl))).toEqual(expect.arrayContaining([1200, 1000, 1000]));
    expect(model.calls.slice(before)).toHaveLength(3);
    expect(errors).toEqual([]);
  });

  it('a three-phase read that goes wrong part-way takes its rows back out of the grid and offers Try again', async () => {
    const ways = ['1/L1', '1/L2', '1/L3'];
    const {boardId, reportId} = await seedBoard(
      ways.map((way): [string, string, string | null] => [way, '', null]),
      {phase: '3', ways: 3},
    );
    // The third circuit lies beyond the board: the server stops the stream after the first two rows.
    model.answer(() => ({rows: ['1/L1', '1/L2', '7/L1'].map((way, i) => ({circuitNumber: way, description: `Phase circuit ${i + 1}`, opd_ratingA: '16'}))}));

    const page = await signInOnStack(stack.browser, api.origin, stack.admin);
    stack.track(page);
    await openConsumerUnit(page, reportId, '1/L3');
    await page.getByRole('button', {name: 'Skip'}).click();
    await page.getByTestId('schedule-file-input').setInputFiles(boardPhoto('three-phase-wrong.jpg', 'black'));
    await page.getByRole('button', {name: 'Submit for Processing'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});
    const picker = page.getByRole('dialog', {name: 'What cable is used?'});
    await picker.waitFor({timeout: 30_000});
    await watchReadCells(page);
    await picker.getByRole('radio', {name: /Singles/}).click();
    await picker.getByRole('button', {name: 'Use for this board'}).click();

    const progress = page.getByRole('region', {name: 'Schedule import progress'});
    await progress
      .getByText('The breaker positions could not be matched reliably. Include both complete breaker banks and check the configured layout, then try again.')
      .waitFor({timeout: 120_000});
    await progress.getByRole('button', {name: 'Try again'}).waitFor();
    await page.screenshot({path: path.join(shots, 'three-phase-rolled-back.png')});
    const counts = await readCells(page);
    expect(Math.max(...counts)).toBeGreaterThan(0);
    expect(counts.at(-1)).toBe(0);
    expect(await storedRows(boardId)).toEqual(ways.map((way) => [way, '', null]));
  });
});
