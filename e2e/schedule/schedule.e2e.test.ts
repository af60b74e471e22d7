// Step 5 of the EICR in Chromium against the real stack: PostgreSQL, the API
// and zero-cache, with a fault proxy between the page and zero-cache to take
// the sync server away. The harness mounts the real form state over the real
// sync client, served under the API's origin so the session is the app's.
import {mkdir, mkdtemp, readFile, rm, stat} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {circuitColumnIndex} from '../../web/schedules/circuitGridColumns.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {comparable, DESCRIPTIONS, FILLED_ROW, HEADER_FILLS, storedRows as readStoredRows, TYPED_CELLS, TYPED_ROW} from './typedBoard.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/schedule-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};
const HOSTILE = '<img src=x onerror=window.__x=1>';
const artefacts = artifactsDir('schedule');
const mod = process.platform === 'darwin' ? 'Meta' : 'Control';

const run = `sch${Date.now().toString(36)}`;
const ids = {
  open: `${run}-open`,
  db1: `${run}-db1`,
  db2: `${run}-db2`,
  locked: `${run}-locked`,
  main: `${run}-main`,
  hostile: `${run}-hostile`,
};

let browser: Browser;
let sql: Sql;
let zero: FaultProxy;
let outDir: string;
const api = () => inject('apiUrl');
const col = (key: string) => circuitColumnIndex(key);
/** Polls with room for a loaded machine: saves and sync round trips take seconds there. */
const poll = <T>(check: () => Promise<T> | T, options: {timeout?: number} = {}) => expect.poll(check, {timeout: 15_000, ...options});

async function seed(): Promise<void> {
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  const now = new Date().toISOString();
  const part7 = {
    systemTypeAndEarthing: {tncs: true},
    supplyParameters: {nominalVoltageLineToEarthV: '230', externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.2'},
  };
  const clientId = `${run}-client`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Schedule Client')`;
  for (const [id, lock] of [
    [ids.open, null],
    [ids.locked, 'EICR-20261216-7KQ2M9XD'],
  ] as const) {
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part7_supply_earthing", "lockReferenceNumber", "completedAt")
      VALUES (${id}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, ${now}, '4 Test Street', ${sql.json(part7)}, ${lock}, ${lock ? now : null})`;
  }
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES
    (${ids.db1}, ${ids.open}, 'DB1', 1, '1'), (${ids.db2}, ${ids.open}, 'Garage DB', 2, '1'),
    (${ids.main}, ${ids.locked}, 'Main', 1, '1'), (${ids.hostile}, ${ids.locked}, ${HOSTILE}, 2, '1')`;
  const circuits: [string, string, string, string, string | null][] = [
    [`${run}-g1`, ids.db2, '1', 'Garage lights', null],
    [`${run}-g2`, ids.db2, '2', 'Garage sockets', null],
    [`${run}-m1`, ids.main, '1', 'Kitchen sockets', null],
    [`${run}-m2`, ids.main, '2', 'Garage feed', ids.hostile],
    [`${run}-h1`, ids.hostile, '1', 'Workshop', null],
  ];
  for (const [id, boardId, number, description, feeds] of circuits) {
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order", "feedsBoardId", "opd_bsEn", "opd_type", "opd_ratingA")
      VALUES (${id}, ${boardId}, ${number}, ${description}, ${Number(number)}, ${feeds}, '60898', 'B', '16')`;
    await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${id}, ${id})`;
  }
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seed();
  zero = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-schedule-harness-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({configFile: path.join(here, 'vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  await mkdir(artefacts, {recursive: true});
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await zero?.close();
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

async function newContext(viewport = {width: 1440, height: 900}, colorScheme: 'light' | 'dark' = 'light'): Promise<BrowserContext> {
  const context = await browser.newContext({viewport, colorScheme});
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: api()});
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  return context;
}

interface Opened {
  page: Page;
  errors: string[];
}

/** Signs in as the demo admin through the API, as the sign-in page does, then opens the step for the report. */
async function openStep(context: BrowserContext, reportId: string, query = ''): Promise<Opened> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const address = `${api()}${HARNESS}?report=${reportId}${query}`;
  await page.goto(address);
  const signedIn = await page.evaluate(() => Boolean(localStorage.getItem('kelvanor-auth-token')));
  if (!signedIn) {
    const ok = await signInThroughApi(page, {email: inject('adminEmail'), password: inject('adminPassword')});
    expect(ok).toBe(true);
    await page.goto(address);
  }
  await showGrid(page);
  return {page, errors};
}

/** The schedule card mounts once it is near the viewport; bring it there and wait for the grid. */
async function showGrid(page: Page): Promise<void> {
  await page.waitForSelector('[data-testid="board-details-form"]', {timeout: 60_000});
  const placeholder = page.locator('[data-deferred-section="circuit schedule"]');
  if (await placeholder.count()) await placeholder.scrollIntoViewIfNeeded().catch(() => undefined);
  await page.waitForSelector('.circuit-schedule-grid .slick-header-column', {timeout: 30_000});
}

const countRows = (page: Page) => page.evaluate(() => window.__scheduleGrid?.()?.countRows() ?? -1);
const gridRows = (page: Page) =>
  page.evaluate(() => {
    const grid = window.__scheduleGrid?.();
    return grid ? Array.from({length: grid.countRows()}, (_, i) => grid.getSourceDataAtRow(i) as Record<string, unknown>) : [];
  });
const cellValue = (page: Page, row: number, key: string) =>
  page.evaluate(([r, k]) => window.__scheduleGrid?.()?.getDataAtRowProp(r as number, k as string), [row, key] as const);

/** Selects a cell through the grid (scrolling it into view) and focuses the grid for typing. */
async function selectCell(page: Page, row: number, column: number): Promise<void> {
  await page.evaluate(([r, c]) => window.__scheduleGrid?.()?.selectCell(r as number, c as number), [row, column]);
  const box = await page.evaluate(
    ([r, c]) => {
      const cell = window.__scheduleGrid?.()?.getCell(r as number, c as number);
      cell?.scrollIntoView({block: 'center', inline: 'nearest'});
      const rect = cell?.getBoundingClientRect();
      return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
    },
    [row, column],
  );
  if (!box) throw new Error(`no cell at ${row},${column}`);
  await page.mouse.click(box.x, box.y);
}

async function cellCentre(page: Page, row: number, column: number) {
  const box = await page.evaluate(
    ([r, c]) => {
      const rect = window
        .__scheduleGrid?.()
        ?.getCell(r as number, c as number)
        ?.getBoundingClientRect();
      return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
    },
    [row, column],
  );
  if (!box) throw new Error(`no cell at ${row},${column}`);
  return box;
}

const storedRows = (boardId: string) => readStoredRows(sql, boardId);

async function shoot(page: Page, name: string): Promise<void> {
  const file = path.join(artefacts, `${name}.png`);
  await page.screenshot({path: file, fullPage: false});
  expect((await stat(file)).size).toBeGreaterThan(5_000);
}

/** Opens the column fill dialog from a lower header cell, as a press on the header does. */
async function openColumnFill(page: Page, key: string, title: string) {
  await page.evaluate((c) => window.__scheduleGrid?.()?.selectCell(0, c), col(key));
  const header = page.locator(`.circuit-schedule-grid .slick-header-column[title="${title}"]`).first();
  await header.scrollIntoViewIfNeeded();
  const box = await header.boundingBox();
  if (!box) throw new Error(`no header ${title}`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  return page.getByRole('dialog');
}

describe('EICR circuit schedule step against the real stack', () => {
  it('a 30-circuit board is entered, filled and reloaded offline and online, and lands in PostgreSQL exactly as typed', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context, ids.open);
      await poll(() => page.getByTestId('sync-state').textContent(), {timeout: 60_000}).toBe('connected');

      // Generate 30 ways on the empty DB1 through the layout dialog.
      await page.getByRole('button', {name: 'Setup Board Layout'}).click();
      await page.getByRole('button', {name: /Edit number of ways/}).click();
      await page.getByRole('textbox', {name: 'Number of ways'}).fill('30');
      await page.keyboard.press('Enter');
      await page.getByRole('button', {name: 'Generate Layout'}).click();
      await poll(() => countRows(page)).toBe(30);
      expect(await cellValue(page, 29, 'circuitNumber')).toBe('30');

      // Thirty descriptions pasted into the description column at once.
      await selectCell(page, 0, col('description'));
      await page.evaluate((text) => navigator.clipboard.writeText(text), DESCRIPTIONS.join('\n'));
      await page.keyboard.press(`${mod}+v`);
      await poll(() => cellValue(page, 29, 'description')).toBe('Circuit 30');

      // One row typed through every column type; a press on a tick cell toggles it, any other cell takes the typed text.
      for (const [key, value] of TYPED_CELLS) {
        if (value === null) continue;
        await selectCell(page, 0, col(key));
        if (value === ' ') continue;
        await page.keyboard.type(value);
        await page.keyboard.press('Enter');
      }
      await poll(() => cellValue(page, 0, 'comments')).toBe('All good');
      const first = (await gridRows(page))[0]!;
      expect(first).toMatchObject(TYPED_ROW);

      // "2" as the device type of a row without a standard is BS 3871 with 4.5 kA.
      await selectCell(page, 1, col('opd_type'));
      await page.keyboard.type('2');
      await page.keyboard.press('Enter');
      await poll(() => cellValue(page, 1, 'opd_bsEn')).toBe('3871');
      expect(await cellValue(page, 1, 'opd_capacityKa')).toBe('4.5');

      // Whole columns from their headers: blanks only, and Max Zs follows the filled devices.
      for (const [key, title, value] of HEADER_FILLS) {
        const dialog = await openColumnFill(page, key, title);
        await dialog.getByLabel('Value').fill(value);
        await dialog.getByRole('button', {name: /Fill blanks/}).click();
        await poll(() => dialog.count()).toBe(0);
      }
      await poll(() => cellValue(page, 29, 'opd_ratingA')).toBe('6');
      expect((await gridRows(page))[29]).toMatchObject(FILLED_ROW);
      expect(await cellValue(page, 1, 'opd_bsEn')).toBe('3871');

      // A 3x4 block of readings pasted, undone and redone.
      const block = [
        ['0.61', '0.60', '0.98', '0.40'],
        ['0.55', '0.56', '0.90', '0.37'],
        ['N/A', 'N/A', 'N/A', '0.52'],
      ];
      await selectCell(page, 5, col('cont_r1'));
      await page.evaluate((text) => navigator.clipboard.writeText(text), block.map((line) => line.join('\t')).join('\n'));
      await page.keyboard.press(`${mod}+v`);
      const readBlock = () =>
        page.evaluate(
          (keys) => [5, 6, 7].map((r) => keys.map((k) => window.__scheduleGrid?.()?.getDataAtRowProp(r, k) ?? null)),
          ['cont_r1', 'cont_rn', 'cont_r2_cpc', 'cont_R1R2'],
        );
      await poll(readBlock).toEqual(block);
      await page.keyboard.press(`${mod}+z`);
      await poll(readBlock).toEqual([
        [null, null, null, null],
        [null, null, null, null],
        [null, null, null, null],
      ]);
      await page.keyboard.press(`${mod}+y`);
      await poll(readBlock).toEqual(block);

      // The fill handle copies comments down three rows through the same path.
      await selectCell(page, 0, col('comments'));
      const handle = page.locator('.circuit-schedule-grid .slick-drag-replace-handle, .circuit-schedule-grid [class*="drag-replace"]').first();
      await handle.waitFor();
      const from = await handle.boundingBox();
      const to = await cellCentre(page, 3, col('comments'));
      if (!from) throw new Error('no drag handle');
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, {steps: 8});
      await page.mouse.up();
      await poll(() => page.evaluate(() => [1, 2, 3].map((r) => window.__scheduleGrid?.()?.getDataAtRowProp(r, 'comments')))).toEqual([
        'All good',
        'All good',
        'All good',
      ]);
      await shoot(page, 'schedule-30-ways');

      // Everything reaches PostgreSQL as the grid shows it.
      const expected = (await gridRows(page)).map(comparable);
      await poll(async () => (await storedRows(ids.db1)).map(comparable), {timeout: 60_000}).toEqual(expected);
      expect(await sql`SELECT "numWays", "phaseConfiguration" FROM "distribution_boards" WHERE "id" = ${ids.db1}`).toEqual([
        {numWays: 30, phaseConfiguration: '1'},
      ]);

      // Offline: an edit survives a reload without the sync server, then reaches the server once it is back.
      zero.pause();
      try {
        await poll(() => page.getByTestId('sync-state').textContent(), {timeout: 60_000}).not.toBe('connected');
        await selectCell(page, 10, col('comments'));
        await page.keyboard.type('Typed offline');
        await page.keyboard.press('Enter');
        await poll(() => cellValue(page, 10, 'comments')).toBe('Typed offline');
        await page.waitForTimeout(1_000);
        await page.reload();
        await showGrid(page);
        await poll(() => countRows(page), {timeout: 30_000}).toBe(30);
        expect(await cellValue(page, 10, 'comments')).toBe('Typed offline');
        expect((await gridRows(page)).map(comparable)).toEqual(expected.map((row, i) => (i === 10 ? {...row, comments: 'Typed offline'} : row)));
        expect((await storedRows(ids.db1))[10]?.comments).toBeUndefined();
      } finally {
        zero.resume();
      }
      await page.reload();
      await showGrid(page);
      await poll(() => page.getByTestId('sync-state').textContent(), {timeout: 60_000}).toBe('connected');
      await poll(async () => (await storedRows(ids.db1))[10]?.comments, {timeout: 90_000}).toBe('Typed offline');
      const online = (await gridRows(page)).map(comparable);
      expect(online).toHaveLength(30);
      expect((await storedRows(ids.db1)).map(comparable)).toEqual(online);
      expect(errors).toEqual([]);
    } finally {
      zero.resume();
      await context.close();
    }
  });

  it('a locked report refuses typing, paste, fill and programmatic writes, shows no menu, and a hostile designation stays text', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context, ids.locked);
      await poll(() => countRows(page)).toBe(2);
      const before = await gridRows(page);

      await selectCell(page, 0, col('comments'));
      await page.keyboard.type('typed on a locked report');
      await page.keyboard.press('Enter');
      await page.evaluate((text) => navigator.clipboard.writeText(text), 'pasted');
      await page.keyboard.press(`${mod}+v`);
      await page.keyboard.press('Delete');
      await page.evaluate(() => {
        const grid = window.__scheduleGrid?.();
        grid?.setDataAtRowProp(0, 'description', 'written by code', 'columnFill');
        grid?.setDataAtCell(1, 1, 'renumbered', 'renumber');
      });
      // No header offers a fill on a locked report.
      expect(await page.locator('.circuit-schedule-grid [data-hot-action]').count()).toBe(0);
      const box = await cellCentre(page, 1, col('description'));
      await page.mouse.click(box.x, box.y, {button: 'right'});
      await page.waitForTimeout(300);
      expect(await page.locator('.kv-grid-menu').count()).toBe(0);
      expect(await gridRows(page)).toEqual(before);
      expect((await storedRows(ids.main)).map((r) => r.description)).toEqual(['Kitchen sockets', 'Garage feed']);

      // The fed board's designation is drawn as text in the badge.
      const badge = await page.evaluate(() => {
        const cell = window.__scheduleGrid?.()?.getCell(1, 1);
        return {text: cell?.querySelector('.board-link-badge')?.textContent, images: document.querySelectorAll('img[src="x"]').length};
      });
      expect(badge).toEqual({text: `↳ ${HOSTILE}`, images: 0});
      await page.getByRole('button', {name: /Open board navigator/}).click();
      const boardList = page.getByRole('dialog');
      await poll(() => boardList.getByRole('button', {name: `Actions for ${HOSTILE}`, exact: true}).count()).toBe(1);
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length)).toBe(0);
      expect(await page.evaluate(() => window.__x)).toBeUndefined();
      await shoot(page, 'schedule-locked');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('opens the row menu inside an open editor, inserts, deletes and moves rows, switches boards and asks before a new layout', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context, ids.open);
      // Garage DB through the navigator.
      await page.getByRole('button', {name: /Open board navigator/}).click();
      const boardList = page.getByRole('dialog');
      // The navigator counts the boards and their tested circuits.
      expect(await page.getByText('2 boards').count()).toBe(1);
      await poll(() => boardList.getByRole('listitem').count()).toBe(2);
      expect(await boardList.getByRole('button', {name: /^Garage DB 0% Not started/}).count()).toBe(1);
      await boardList.getByRole('button', {name: /^Garage DB/}).click();
      await poll(() => countRows(page)).toBe(2);
      // The closing dialog hands focus back to its trigger; the grid takes it after that.
      await poll(() => boardList.count()).toBe(0);
      await page.waitForTimeout(300);

      await selectCell(page, 1, col('comments'));
      await page.keyboard.press('Enter');
      await page.waitForSelector('.circuit-schedule-grid input.editor-text');
      const editor = await page.locator('.circuit-schedule-grid input.editor-text').boundingBox();
      if (!editor) throw new Error('no editor');
      await page.mouse.click(editor.x + 5, editor.y + 5, {button: 'right'});
      const menu = page.locator('.kv-grid-menu');
      await menu.waitFor();
      expect(await menu.locator('.kv-grid-menu-label').allTextContents()).toEqual([
        'Insert Row Above',
        'Insert Row Below',
        'Move Row Up',
        'Move Row Down',
        'Delete Row',
        'Duplicate Row',
        'Fill from Snippet...',
        'Save Row as Snippet...',
        'Feed Distribution Board...',
      ]);
      await menu.getByRole('menuitem', {name: 'Insert Row Below'}).click();
      await poll(() => countRows(page)).toBe(3);
      await poll(async () => (await storedRows(ids.db2)).map((r) => r.description ?? ''), {timeout: 60_000}).toEqual(['Garage lights', 'Garage sockets', '']);

      await page.evaluate(() =>
        window
          .__scheduleGrid?.()
          ?.getPlugin('contextMenu')
          .executeCommand('remove_row', {from: {row: 0, col: 0}, to: {row: 0, col: 31}}),
      );
      await poll(() => countRows(page)).toBe(2);
      await poll(async () => (await storedRows(ids.db2)).map((r) => r.description ?? ''), {timeout: 60_000}).toEqual(['Garage sockets', '']);
      expect(await sql`SELECT 1 FROM "report_circuit_tests" WHERE "id" = ${`${run}-g1`}`).toHaveLength(0);

      // A TN report's empty Max Zs were filled from each device when the step opened.
      expect((await storedRows(ids.db2))[0]?.opd_maxZsOhms).toBe('2.73');

      // Moving a row keeps it selected at its new place.
      await page.evaluate(() =>
        window
          .__scheduleGrid?.()
          ?.getPlugin('contextMenu')
          .executeCommand('move_row_down', {from: {row: 0, col: 0}, to: {row: 0, col: 31}}),
      );
      await poll(async () => (await storedRows(ids.db2)).map((r) => r.description ?? ''), {timeout: 60_000}).toEqual(['', 'Garage sockets']);
      expect(await page.evaluate(() => window.__scheduleGrid?.()?.getSelectedLast())).toEqual([1, 0, 1, 31]);

      // A new layout over existing circuits asks first; cancelling goes back to the layout form.
      await page.getByRole('button', {name: 'Setup Board Layout'}).click();
      await page.getByRole('button', {name: 'Generate Layout'}).click();
      const question = page.getByRole('alertdialog', {name: 'Replace Board Layout?'});
      await poll(() => question.count()).toBe(1);
      expect(await question.textContent()).toContain('This board currently has 2 circuits.');
      expect(await question.textContent()).toContain('test results for Garage DB.');
      await question.getByRole('button', {name: 'Cancel'}).click();
      await poll(() => page.getByRole('button', {name: 'Generate Layout'}).count()).toBe(1);
      expect(await countRows(page)).toBe(2);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('takes the board Zdb and Ipf from the origin or from Zdb, and keeps the test details in Part 11B', async () => {
    const context = await newContext({width: 1081, height: 900});
    try {
      const {page, errors} = await openStep(context, ids.open);
      await page.getByRole('button', {name: /Open board navigator/}).click();
      await page
        .getByRole('dialog')
        .getByRole('button', {name: /^Garage DB/})
        .click();
      await poll(() => page.getByRole('dialog').count()).toBe(0);

      await page.getByRole('button', {name: 'Pull Ze & Ipf from origin'}).click();
      await poll(() => page.locator('#board-zdbOhms').inputValue()).toBe('0.35');
      expect(await page.locator('#board-ipfAtDbkA').inputValue()).toBe('1.2');
      await page.locator('#board-zdbOhms').fill('0.5');
      await page.getByRole('button', {name: 'Calculate Ipf from Zdb'}).click();
      await poll(() => page.locator('#board-ipfAtDbkA').inputValue()).toBe('0.46');
      await expect
        .poll(async () => sql`SELECT "zdbOhms", "ipfAtDbkA" FROM "distribution_boards" WHERE "id" = ${ids.db2}`, {timeout: 60_000})
        .toEqual([{zdbOhms: '0.5', ipfAtDbkA: '0.46'}]);

      const tester = page.locator('[id="part11b_test_summary-testedBy-name"]');
      await tester.scrollIntoViewIfNeeded();
      await tester.fill('Alan Brook');
      await expect
        .poll(async () => (await sql`SELECT "part11b_test_summary" #>> '{testedBy,name}' AS name FROM "eicr_reports" WHERE "id" = ${ids.open}`)[0]?.name, {
          timeout: 60_000,
        })
        .toBe('Alan Brook');
      // From 1081 px the code references are hover cards; at 1080 px they are bottom sheets.
      expect(await page.getByRole('button', {name: 'Reference Methods'}).count()).toBe(1);
      await page.setViewportSize({width: 1080, height: 900});
      await page.getByRole('button', {name: 'Ref Methods'}).click();
      await poll(() => page.getByRole('dialog', {name: 'Installation Reference Methods'}).count()).toBe(1);
      await shoot(page, 'schedule-test-details-1080');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('signs every empty field from the test summary and takes an instrument from the register, flagging one whose calibration lapsed by the test date', async () => {
    const [admin] = await sql<
      {id: string; companyId: string; name: string}[]
    >`SELECT "id", "companyId", "name" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
    const report = `${run}-signed`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part11b_test_summary")
      VALUES (${report}, ${admin!.id}, ${admin!.id}, ${`${run}-client`}, ${admin!.companyId}, ${new Date().toISOString()}, '9 Meter Row',
        ${sql.json({testInstruments: {insulationResistanceSN: 'IR OLD 42'}})})`;
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${`${report}-db`}, ${report}, 'DB1', 1, '1')`;
    // Calibrated on 10 Jan 2025: due again on 10 Jan 2026, before the test on 01 Jun 2026.
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "make", "model", "serialNumber", "calibrationDate") VALUES
      (${`${run}-mft`}, ${admin!.id}, ${admin!.companyId}, 'Multifunction Tester', 'Megger', 'MFT1741', 'MFT-LAPSED', '2025-01-10'),
      (${`${run}-rcd`}, ${admin!.id}, ${admin!.companyId}, 'RCD Tester', 'Kewtech', 'KT65', 'RCD-OK', '2026-03-01')`;
    const summary = async () =>
      (
        await sql<{s: Record<string, Record<string, unknown>> | null; p4: Record<string, Record<string, unknown>> | null}[]>`
        SELECT "part11b_test_summary" AS s, "part4_details" AS p4 FROM "eicr_reports" WHERE "id" = ${report}`
      )[0];
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context, report);
      const placeholder = page.locator('[data-deferred-section="test results summary"]');
      if (await placeholder.count()) await placeholder.scrollIntoViewIfNeeded().catch(() => undefined);
      const card = page.locator('#eicr-part-11b');
      await card.waitFor({timeout: 30_000});
      // A serial typed before the register keeps showing.
      await poll(() => card.locator('[id="part11b_test_summary-testInstruments-insulationResistanceSN"]').textContent()).toContain('S/N: IR OLD 42');

      const signAs = card.getByRole('button', {name: 'Sign As...'});
      await signAs.scrollIntoViewIfNeeded();
      await signAs.click();
      const option = page.getByRole('option', {name: new RegExp(admin!.name)});
      if (await option.isVisible().catch(() => false)) await option.click();
      await poll(() => page.getByText('Signs all fields; asks before replacing existing signatures').count()).toBe(1);
      await page.locator('#sign-as-date').fill('2026-06-01');
      await page.getByRole('button', {name: 'Sign Document'}).click();
      await poll(async () => (await summary())?.s?.testedBy, {timeout: 60_000}).toMatchObject({name: admin!.name, signature: admin!.name, date: '2026-06-01'});
      expect((await summary())?.p4?.declaration).toMatchObject({inspectorName: admin!.name, date: '2026-06-01'});

      const mft = card.locator('[id="part11b_test_summary-testInstruments-multiFunctionSN"]');
      await mft.click();
      // Only multifunction testers are offered for this slot.
      await poll(() => page.getByRole('option', {name: /Kewtech/}).count()).toBe(0);
      await page.getByRole('option', {name: /Megger MFT1741 S\/N: MFT-LAPSED/}).click();
      await poll(() => mft.textContent()).toContain('Megger MFT1741 · S/N: MFT-LAPSED');
      await poll(() => card.getByRole('button', {name: /^Calibration overdue by \d+ days for Megger MFT1741$/}).count()).toBe(1);
      const rcd = card.locator('[id="part11b_test_summary-testInstruments-rcdSN"]');
      await rcd.click();
      await page.getByRole('option', {name: /Kewtech KT65 S\/N: RCD-OK/}).click();
      await poll(() => card.getByRole('button', {name: /^Calibration up to date for Kewtech KT65$/}).count()).toBe(1);
      // Only the serials reach the record; the old typed serial stays as it was.
      await poll(async () => (await summary())?.s?.testInstruments, {timeout: 60_000}).toMatchObject({
        multiFunctionSN: 'MFT-LAPSED',
        rcdSN: 'RCD-OK',
        insulationResistanceSN: 'IR OLD 42',
      });
      await mft.scrollIntoViewIfNeeded();
      await shoot(page, 'schedule-test-summary-signed');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('draws in light, dark and system-dark themes and fits a 700 px viewport', async () => {
    for (const [theme, scheme, width] of [
      ['light', 'light', 1440],
      ['dark', 'light', 1440],
      ['system', 'dark', 1440],
      ['light', 'light', 700],
    ] as const) {
      const context = await newContext({width, height: 900}, scheme);
      try {
        const {page, errors} = await openStep(context, ids.locked, `&theme=${theme}`);
        const variant = await page.locator('.circuit-schedule-grid').getAttribute('data-grid-theme');
        expect(variant).toBe(theme === 'dark' ? 'dark' : theme === 'system' ? 'system-dark' : 'light');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        expect(overflow).toBeLessThanOrEqual(0);
        await page.locator('.circuit-schedule-grid').scrollIntoViewIfNeeded();
        await shoot(page, `schedule-${theme}-${scheme}-${width}`);
        expect(errors).toEqual([]);
      } finally {
        await context.close();
      }
    }
  });
});
