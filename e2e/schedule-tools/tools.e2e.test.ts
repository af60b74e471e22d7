// The schedule tools in Chromium against the real stack (PostgreSQL, the API
// and zero-cache): tester readings sent to the step's handler, board links,
// three-pole conversion, fault logging and hostile designations.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import type {TesterMeasurement} from '../../web/instruments/types.ts';
import {circuitColumnIndex} from '../../web/schedules/circuitGridColumns.ts';
import {materialsItemId} from '../../web/schedules/tools/notes.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
// The circuit schedule harness of e2e/schedule, whose instrument slot keeps the reading handler.
const HARNESS = '/schedule-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};
const HOSTILE = '<img src=x onerror=window.__x=1>';

const run = `tools${Date.now().toString(36)}`;
const ids = {
  report: `${run}-r`,
  db1: `${run}-db1`,
  db2: `${run}-db2`,
  db3: `${run}-db3`,
  db4: `${run}-db4`,
  hostile: `${run}-hx`,
  phone: `${run}-db5`,
  old: `${run}-db6`,
  rcd: `${run}-db7`,
};
const cid = (name: string) => `${run}-${name}`;

let browser: Browser;
let sql: Sql;
let outDir: string;
const api = () => inject('apiUrl');
const col = (key: string) => circuitColumnIndex(key);
const poll = <T>(check: () => Promise<T> | T, options: {timeout?: number} = {}) => expect.poll(check, {timeout: 20_000, ...options});

const DEVICE = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '1.37', maxDisconnectionTimeSecs: '0.4'};
const RCD = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '40', rcd_operatingCurrentMa: '30'};

interface SeedCircuit {
  id: string;
  board: string;
  number: string;
  description: string;
  circuit?: Record<string, string | null>;
  test?: Record<string, string | boolean | null>;
}

async function seed(): Promise<void> {
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  const now = new Date().toISOString();
  const part7 = {
    systemTypeAndEarthing: {tncs: true},
    supplyParameters: {nominalVoltageLineToEarthV: '230', externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.2'},
  };
  const clientId = `${run}-client`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Tools Client')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part7_supply_earthing")
    VALUES (${ids.report}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, ${now}, '9 Tool Lane', ${sql.json(part7)})`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration", "dbSupplyDetails") VALUES
    (${ids.db1}, ${ids.report}, 'DB1', 1, '1', NULL), (${ids.db2}, ${ids.report}, 'DB2', 2, NULL, NULL), (${ids.db3}, ${ids.report}, 'DB3', 3, '3', NULL),
    (${ids.db4}, ${ids.report}, 'DB4', 4, '3', ${sql.json({supplyFrom: 'DB3 / Circuit 4/TP'})}), (${ids.hostile}, ${ids.report}, ${HOSTILE}, 5, '1', NULL), (${ids.phone}, ${ids.report}, 'Phone DB', 6, '1', NULL), (${ids.old}, ${ids.report}, 'Old DB', 7, '3', NULL),
    (${ids.rcd}, ${ids.report}, 'RCD DB', 8, '1', NULL)`;
  const circuits: SeedCircuit[] = [
    {id: cid('c1'), board: ids.db1, number: '1', description: 'Lights', circuit: DEVICE, test: {maxZsMeasuredOhms: '0.80'}},
    {id: cid('c2'), board: ids.db1, number: '2', description: 'Sockets', circuit: {...DEVICE, ...RCD, rcd_type: 'S'}},
    {id: cid('c3'), board: ids.db1, number: '3', description: 'Cooker', circuit: DEVICE},
    {id: cid('c4'), board: ids.db1, number: '4', description: 'Shower', circuit: DEVICE, test: {cont_R1R2: '0.45', maxZsMeasuredOhms: '2.5'}},
    {
      id: cid('c5'),
      board: ids.db1,
      number: '5',
      description: 'Boiler',
      circuit: {...DEVICE, ...RCD},
      test: {cont_R1R2: '0.45', maxZsMeasuredOhms: '2.5', rcd_operatingTimeMs: '18', rcd_testButtonOk: 'true'},
    },
    {id: cid('c6'), board: ids.db1, number: '6', description: 'Immersion', circuit: DEVICE},
    {
      id: cid('c7'),
      board: ids.db1,
      number: '7',
      description: 'Garage',
      circuit: {...DEVICE, ...RCD},
      test: {maxZsMeasuredOhms: '0.62', rcd_operatingTimeMs: '24'},
    },
    {id: cid('c8'), board: ids.db1, number: '8', description: 'Workshop feed', circuit: {...DEVICE, feedsBoardId: ids.hostile}},
    ...[1, 2, 3].map((p, i) => ({
      id: cid(`m${p}`),
      board: ids.db3,
      number: `2/L${p}`,
      description: 'Motor',
      circuit: DEVICE,
      test: {maxZsMeasuredOhms: ['0.41', '0.45', '0.43'][i]!, ins_testVoltageVDC: '500'},
    })),
    {id: cid('tp'), board: ids.db3, number: '4/TP', description: 'Plant', circuit: {...DEVICE, feedsBoardId: ids.db4}, test: {maxZsMeasuredOhms: '0.30'}},
    {id: cid('h1'), board: ids.hostile, number: '1', description: 'Bench', circuit: DEVICE},
    ...['L2-3', 'L1-3', 'L3-3'].map((number, i) => ({id: cid(`o${i + 1}`), board: ids.old, number, description: 'Pump', circuit: DEVICE})),
    ...['Hall', 'Landing', 'Loft', 'Porch'].map((description, i) => ({
      id: cid(`p${i + 1}`),
      board: ids.phone,
      number: String(i + 1),
      description,
      circuit: DEVICE,
    })),
    // One RCD combination recorded, a blank named row, a row whose type disagrees, and a spare way.
    {id: cid('r1'), board: ids.rcd, number: '1', description: 'Sockets', circuit: {...DEVICE, ...RCD}},
    {id: cid('r2'), board: ids.rcd, number: '2', description: 'Lights', circuit: DEVICE},
    {id: cid('r3'), board: ids.rcd, number: '3', description: 'Cooker', circuit: {...DEVICE, rcd_type: 'AC'}},
    {id: cid('r4'), board: ids.rcd, number: '4', description: 'Spare', circuit: DEVICE},
  ];
  let order = 0;
  for (const c of circuits) {
    order++;
    const fields = {id: c.id, boardId: c.board, circuitNumber: c.number, description: c.description, order, ...c.circuit};
    await sql`INSERT INTO "report_circuits" ${sql(fields)}`;
    await sql`INSERT INTO "report_circuit_tests" ${sql({id: c.id, circuitId: c.id, ...c.test})}`;
  }
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seed();
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-schedule-tools-'));
  process.env.VITE_SYNC_SERVER_URL = inject('zeroUrl');
  try {
    await build({configFile: path.join(here, '../schedule/vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

async function newContext(options: {viewport?: {width: number; height: number}; hasTouch?: boolean; isMobile?: boolean} = {}): Promise<BrowserContext> {
  const context = await browser.newContext({viewport: options.viewport ?? {width: 1440, height: 900}, hasTouch: options.hasTouch, isMobile: options.isMobile});
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  return context;
}

async function openStep(context: BrowserContext): Promise<{page: Page; errors: string[]}> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const address = `${api()}${HARNESS}?report=${ids.report}`;
  await page.goto(address);
  const signedIn = await page.evaluate(() => Boolean(localStorage.getItem('kelvanor-auth-token')));
  if (!signedIn) {
    const ok = await signInThroughApi(page, {email: inject('adminEmail'), password: inject('adminPassword')});
    expect(ok).toBe(true);
    await page.goto(address);
  }
  await page.waitForSelector('[data-testid="board-details-form"]', {timeout: 60_000});
  const placeholder = page.locator('[data-deferred-section="circuit schedule"]');
  if (await placeholder.count()) await placeholder.scrollIntoViewIfNeeded().catch(() => undefined);
  await page.waitForSelector('.circuit-schedule-grid .slick-header-column', {timeout: 30_000});
  await poll(() => page.getByTestId('sync-state').textContent(), {timeout: 60_000}).toBe('connected');
  return {page, errors};
}

const cellValue = (page: Page, row: number, key: string) =>
  page.evaluate(([r, k]) => window.__scheduleGrid?.()?.getDataAtRowProp(r as number, k as string), [row, key] as const);
const countRows = (page: Page) => page.evaluate(() => window.__scheduleGrid?.()?.countRows() ?? -1);
const send = (page: Page, reading: Omit<TesterMeasurement, 'timestamp'>) =>
  page.evaluate((r) => window.__reading?.({...r, timestamp: new Date().toISOString()}), reading);
const command = (page: Page, key: string, row: number) =>
  page.evaluate(
    ([k, r]) => {
      const grid = window.__scheduleGrid?.();
      grid?.selectCell(r as number, 0, r as number, grid.countCols() - 1, false);
      grid?.getPlugin('contextMenu').executeCommand(k as string, {from: {row: r as number, col: 0}, to: {row: r as number, col: 31}});
    },
    [key, row] as const,
  );
const toastText = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({hasText: text});

async function switchBoard(page: Page, name: string, rows: number) {
  await page.getByRole('button', {name: /Open board navigator/}).click();
  const list = page.getByRole('dialog');
  await list.getByRole('button', {name: new RegExp(`^${name}`)}).click();
  await poll(() => countRows(page)).toBe(rows);
  await poll(() => list.count()).toBe(0);
}

const testRow = async (circuitId: string) => (await sql<Record<string, unknown>[]>`SELECT * FROM "report_circuit_tests" WHERE "circuitId" = ${circuitId}`)[0];
const boardRow = async (id: string) => (await sql<Record<string, unknown>[]>`SELECT * FROM "distribution_boards" WHERE "id" = ${id}`)[0];
const boardCircuits = (id: string) =>
  sql<Record<string, unknown>[]>`SELECT "id", "circuitNumber", "feedsBoardId" FROM "report_circuits" WHERE "boardId" = ${id} ORDER BY "order"`;

describe('schedule tools against the real stack', () => {
  it('tester readings fill empty cells of the matched row, refuse a filled one, store a slow RCD as ">300", and reach PostgreSQL', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await send(page, {type: 'Continuity R1+R2', value: '0.45', unit: 'Ω', circuitNumber: 1});
      await poll(() => cellValue(page, 0, 'cont_R1R2')).toBe('0.45');
      expect(await cellValue(page, 0, 'polarityOk')).toBe(true);
      await poll(() => toastText(page, 'R₁+R₂ Updated').count()).toBeGreaterThan(0);

      await send(page, {type: 'Continuity R1+R2', value: '0.30', unit: 'Ω', circuitNumber: 1});
      await poll(() => toastText(page, 'R₁+R₂ already has a value').count()).toBe(1);
      expect(await cellValue(page, 0, 'cont_R1R2')).toBe('0.45');

      // A 312 ms trip is stored as ">300", marked as a failed test, and leaves the button flag;
      // a 24 ms trip is stored as sent and ticks the button.
      await send(page, {type: 'RCD', value: '312', unit: 'ms', circuitNumber: 2});
      await poll(() => cellValue(page, 1, 'rcdTest_operatingTimeMs')).toBe('>300');
      await poll(() => page.evaluate((c) => window.__scheduleGrid?.()?.getCell(1, c)?.className ?? '', col('rcdTest_operatingTimeMs'))).toMatch(
        /zs-warning-cell/,
      );
      await poll(() => toastText(page, 'RCD Trip Time Updated').count()).toBe(1);
      await send(page, {type: 'RCD', value: '24', unit: 'ms', circuitNumber: 3});
      await poll(() => cellValue(page, 2, 'rcdTest_operatingTimeMs')).toBe('24');
      // A kΩ insulation reading lands in MΩ on the selected row.
      await page.evaluate((c) => window.__scheduleGrid?.()?.selectCell(2, c), col('ins_L_E_MOhms'));
      await send(page, {type: 'Insulation L-E', value: '450', unit: 'kΩ', testVoltage: '500'});
      await poll(() => cellValue(page, 2, 'ins_L_E_MOhms')).toBe('0.45');

      await poll(
        async () => {
          const [one, two, three] = await Promise.all([testRow(cid('c1')), testRow(cid('c2')), testRow(cid('c3'))]);
          return [
            one?.cont_R1R2,
            one?.polarityOk,
            two?.rcd_operatingTimeMs,
            two?.rcd_testButtonOk,
            three?.rcd_operatingTimeMs,
            three?.rcd_testButtonOk,
            three?.ins_L_E_MOhms,
            three?.ins_testVoltageVDC,
          ];
        },
        {timeout: 60_000},
      ).toEqual(['0.45', true, '>300', null, '24', 'true', '0.45', '500']);

      // A three-phase board asks for the phase.
      await switchBoard(page, 'DB3', 4);
      await send(page, {type: 'RCD', value: '20', unit: 'ms', circuitNumber: 2});
      await poll(() => toastText(page, 'Select a phase or circuit row').count()).toBe(1);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('links DB1 circuit 7 to DB2, and logs C2 and C3 from the fault popover', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await command(page, 'feed_board', 6);
      const dialog = page.getByRole('dialog');
      await dialog.locator(`[data-link-board-option="${ids.db2}"]`).click();
      await poll(
        async () => {
          const db2 = await boardRow(ids.db2);
          const details = db2?.dbSupplyDetails as {supplyFrom?: string; associatedRcd?: {operatingTimeMs?: string}} | null;
          return [details?.supplyFrom, db2?.zdbOhms, details?.associatedRcd?.operatingTimeMs, db2?.phaseConfiguration];
        },
        {timeout: 60_000},
      ).toEqual(['DB1 / Circuit 7', '0.62', '24', '1']);
      expect((await boardCircuits(ids.db1))[6]?.feedsBoardId).toBe(ids.db2);

      for (const [row, code, label] of [
        [3, 'C2', 'Log as Observation (C2)'],
        [4, 'C3', 'Log as Observation (C3)'],
      ] as const) {
        const box = await page.evaluate(
          ([r, c]) => {
            const cell = window.__scheduleGrid?.()?.getCell(r as number, c as number);
            cell?.scrollIntoView({block: 'center'});
            const rect = cell?.getBoundingClientRect();
            return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2, marked: cell!.className.includes('zs-warning-cell')} : null;
          },
          [row, col('maxZsMeasuredOhms')],
        );
        expect(box?.marked).toBe(true);
        // From outside the grid onto the cell, as a pointer arrives. The sync
        // round trip of the observation logged just before may redraw the row
        // under the pointer, which rightly closes the popover; the pointer then
        // comes back, as a user's would.
        const button = page.locator('[data-fault-popover]').getByRole('button', {name: label});
        await poll(async () => {
          await page.mouse.move(5, 5);
          await page.mouse.move(box!.x, box!.y, {steps: 4});
          return button.click({timeout: 3_000}).then(
            () => true,
            () => false,
          );
        }).toBe(true);
        await poll(() => toastText(page, `Recorded ${code} defect for DB1 / Circuit ${row + 1}`).count()).toBe(1);
        await page.mouse.move(5, 5);
      }
      await poll(
        async () =>
          (
            await sql<{code: string; observationText: string; locationReference: string}[]>`
        SELECT "code", "observationText", "locationReference" FROM "report_observations" WHERE "reportId" = ${ids.report} ORDER BY "code"`
          ).map((o) => [o.code, o.observationText.slice(0, 30), o.locationReference]),
        {timeout: 60_000},
      ).toEqual([
        ['C2', 'Circuit 4 (DB1): Measured Zs (', 'DB1 / Circuit 4'],
        ['C3', 'Circuit 5 (DB1): Measured Zs (', 'DB1 / Circuit 5'],
      ]);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('on a desktop the fault popover follows a selection moved with the arrow keys', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      const zs = col('maxZsMeasuredOhms');
      // Circuits 4 and 5 measure 2.5 Ω against 1.37 Ω; circuits 3 and 6 have no Zs.
      // All four are brought into view first: a scroll closes the popover.
      const centres = await page.evaluate(
        ([c, rows]) => {
          const grid = window.__scheduleGrid?.();
          grid?.getCell(3, c as number)?.scrollIntoView({block: 'center', inline: 'center'});
          return (rows as readonly number[]).map((r) => {
            const rect = grid?.getCell(r, c as number)?.getBoundingClientRect();
            return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
          });
        },
        [zs, [2, 3, 4, 5]] as const,
      );
      const [start, fourth, fifth] = centres;
      const popover = page.locator('[data-fault-popover]');
      // Where the popover's arrow points, as a page height.
      const arrowAt = () =>
        popover.evaluate((node) => {
          const arrow = node.querySelector('span[aria-hidden="true"]')?.getBoundingClientRect();
          return arrow ? Math.round(arrow.y + arrow.height / 2) : null;
        });

      await page.mouse.click(start!.x, start!.y);
      await page.mouse.move(5, 5);
      await poll(() => page.evaluate(() => window.__scheduleGrid?.()?.getSelectedLast() ?? null)).toEqual([2, zs, 2, zs]);
      expect(await popover.count()).toBe(0);

      await page.keyboard.press('ArrowDown');
      await poll(() => popover.getByRole('heading').allTextContents()).toEqual(['Max Zs Exceeded']);
      await poll(arrowAt).toBeCloseTo(fourth!.y, -1);
      await page.screenshot({path: path.join(artifactsDir('schedule-tools'), 'fault-popover-keyboard.png')});

      await page.keyboard.press('ArrowDown');
      await poll(arrowAt).toBeCloseTo(fifth!.y, -1);
      expect(await popover.getByRole('button', {name: 'Log as Observation (C3)'}).count()).toBe(1);

      await page.keyboard.press('ArrowDown');
      await poll(() => popover.count()).toBe(0);
      expect(await page.evaluate(() => window.__scheduleGrid?.()?.getSelectedLast() ?? null)).toEqual([5, zs, 5, zs]);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('a hostile designation shows as text in the row menu and the link dialog', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      const box = await page.evaluate((c) => {
        const cell = window.__scheduleGrid?.()?.getCell(7, c);
        cell?.scrollIntoView({block: 'center'});
        const rect = cell?.getBoundingClientRect();
        return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
      }, col('description'));
      await page.evaluate(() => window.__scheduleGrid?.()?.selectCell(7, 1));
      await page.mouse.click(box!.x, box!.y, {button: 'right'});
      const menu = page.locator('.kv-grid-menu');
      await menu.waitFor();
      expect(await menu.locator('.kv-grid-menu-label').allTextContents()).toContain(`Manage Link → ${HOSTILE}`);
      await page.keyboard.press('Escape');
      await command(page, 'feed_board', 7);
      const current = page.locator('[data-current-link]');
      await poll(() => current.textContent()).toContain(HOSTILE);
      expect(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length)).toBe(0);
      expect(await page.evaluate(() => window.__x)).toBeUndefined();
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('a reading that arrives before the confirmation makes Convert to TP stale, differing readings then refuse it, and a TP feed splits', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'DB3', 4);
      await command(page, 'convert_three_pole', 0);
      const dialog = page.getByRole('alertdialog', {name: 'Convert to 2/TP?'});
      await dialog.waitFor();
      expect(await dialog.textContent()).toContain('Measured Zs (Ω)0.45');
      await send(page, {type: 'RCD', value: '20', unit: 'ms', circuitNumber: 2, phase: 'L2'});
      await poll(() => cellValue(page, 1, 'rcdTest_operatingTimeMs')).toBe('20');
      await dialog.getByRole('button', {name: 'Convert to TP'}).click();
      await poll(() => toastText(page, 'This way changed. Open the action again to review the latest readings.').count()).toBe(1);
      expect(await countRows(page)).toBe(4);
      await poll(async () => (await testRow(cid('m2')))?.rcd_operatingTimeMs, {timeout: 60_000}).toBe('20');
      expect(await boardCircuits(ids.db3)).toHaveLength(4);

      // The same way once more: the differing RCD time is compared too, so it cannot combine blanks with 20.
      await command(page, 'convert_three_pole', 0);
      await poll(() => toastText(page, 'Could not convert to TP').count()).toBe(1);

      // Split 4/TP, which feeds DB4: all three phases feed it and DB4 names 4/L1.
      await command(page, 'convert_three_pole', 3);
      const split = page.getByRole('alertdialog', {name: 'Split 4/TP?'});
      await split.getByRole('button', {name: 'Split TP'}).click();
      await poll(() => countRows(page)).toBe(6);
      await poll(async () => (await boardCircuits(ids.db3)).slice(3).map((c) => [c.circuitNumber, c.feedsBoardId]), {timeout: 60_000}).toEqual([
        ['4/L1', ids.db4],
        ['4/L2', ids.db4],
        ['4/L3', ids.db4],
      ]);
      await poll(async () => ((await boardRow(ids.db4))?.dbSupplyDetails as {supplyFrom?: string})?.supplyFrom).toBe('DB3 / Circuit 4/L1');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('on a 390 px touch screen rows are chosen by their No cells, moved, and two are deleted after asking', async () => {
    const context = await newContext({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'Phone DB', 4);
      const bar = page.locator('[data-touch-row-actions]');
      await bar.waitFor();
      expect(await bar.getByRole('status').textContent()).toContain('No Row Selected');
      await page.getByRole('button', {name: 'Select circuit 1', exact: true}).tap();
      await poll(() => bar.getByRole('status').textContent()).toContain('Line 1');
      await page.getByRole('button', {name: 'Select circuit 2', exact: true}).tap();
      await poll(() => bar.getByRole('status').textContent()).toContain('2 rows selected');
      expect(await bar.getByRole('button', {name: 'Feed distribution board…'}).isDisabled()).toBe(true);
      expect(await bar.getByRole('button', {name: 'Move selection up'}).isDisabled()).toBe(true);

      await bar.getByRole('button', {name: 'Move selection down'}).tap();
      await poll(
        async () =>
          (await sql<{description: string}[]>`SELECT "description" FROM "report_circuits" WHERE "boardId" = ${ids.phone} ORDER BY "order"`).map(
            (c) => c.description,
          ),
        {timeout: 60_000},
      ).toEqual(['Loft', 'Hall', 'Landing', 'Porch']);

      await bar.getByRole('button', {name: 'Delete selection'}).tap();
      const question = page.getByRole('alertdialog', {name: 'Delete 2 rows?'});
      await question.waitFor();
      await question.getByRole('button', {name: 'Delete rows'}).tap();
      await poll(() => countRows(page)).toBe(2);
      await poll(
        async () =>
          (await sql<{description: string}[]>`SELECT "description" FROM "report_circuits" WHERE "boardId" = ${ids.phone} ORDER BY "order"`).map(
            (c) => c.description,
          ),
        {timeout: 60_000},
      ).toEqual(['Loft', 'Porch']);
      expect(await sql`SELECT 1 FROM "report_circuit_tests" WHERE "id" IN (${cid('p1')}, ${cid('p2')})`).toHaveLength(0);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('RCD group fill copies the recorded set onto the blank named row, and with every row in scope skips the conflicting one', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'RCD DB', 4);
      const rcdOf = async (id: string) => {
        const [row] = await sql<
          Record<string, string | null>[]
        >`SELECT "rcd_bsEn", "rcd_type", "rcd_ratingA", "rcd_operatingCurrentMa" FROM "report_circuits" WHERE "id" = ${id}`;
        return row ? [row.rcd_bsEn, row.rcd_type, row.rcd_ratingA, row.rcd_operatingCurrentMa] : null;
      };
      const consoleErrors: string[] = [];
      page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
      const header = page.locator('.circuit-schedule-grid [data-rcd-group-fill="true"]').first();
      await header.click();
      const dialog = page.getByRole('dialog', {name: 'Fill RCD details'});
      await dialog.waitFor();
      // The board's one recorded combination is offered and already in the form.
      expect(await dialog.getByRole('group', {name: 'Recorded RCD combinations'}).textContent()).toContain('61008 · A · 40 A · 30 mA 1×');
      expect(await dialog.getByLabel('Type').inputValue()).toBe('A');
      await poll(() => dialog.getByText('1 circuit selected').count()).toBe(1);
      await dialog.getByRole('checkbox', {name: 'Matching circuits only'}).click();
      await poll(() => dialog.getByText('4 circuits selected · 1 conflicting').count()).toBe(1);
      await dialog.getByRole('button', {name: 'Fill blanks (2)'}).click();
      await poll(() => toastText(page, 'Updated RCD details for 2 circuits').count()).toBe(1);
      // The dialog closes: it is keyed apart from the column fill dialog beside it.
      await poll(() => dialog.count()).toBe(0);
      await poll(() => Promise.all([rcdOf(cid('r2')), rcdOf(cid('r3')), rcdOf(cid('r4'))]), {timeout: 60_000}).toEqual([
        ['61008', 'A', '40', '30'],
        [null, 'AC', null, null],
        ['61008', 'A', '40', '30'],
      ]);
      // Enter on the focused header opens it again; Escape closes it and focus returns to the header.
      await header.focus();
      await page.keyboard.press('Enter');
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await poll(() => dialog.count()).toBe(0);
      await poll(() => header.evaluate((node) => node === document.activeElement)).toBe(true);
      expect(errors).toEqual([]);
      expect(consoleErrors.filter((text) => text.includes('same key'))).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('Tab in an open cell editor saves the typed value and moves to the next column', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'RCD DB', 4);
      await page.evaluate((c) => window.__scheduleGrid?.()?.selectCell(1, c), col('pointsServed'));
      await page.keyboard.press('Enter');
      await page.waitForSelector('.circuit-schedule-grid input.editor-text');
      await page.keyboard.type('6');
      await page.keyboard.press('Tab');
      await poll(() => page.evaluate(() => window.__scheduleGrid?.()?.getSelectedLast())).toEqual([1, col('pointsServed') + 1, 1, col('pointsServed') + 1]);
      await poll(async () => (await sql<{pointsServed: string}[]>`SELECT "pointsServed" FROM "report_circuits" WHERE "id" = ${cid('r2')}`)[0]?.pointsServed, {
        timeout: 60_000,
      }).toBe('6');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('on a touch screen the edited cell is scrolled above a viewport shrunk by the keyboard', async () => {
    const context = await newContext({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'RCD DB', 4);
      // The last row near the bottom of the screen, its editor open.
      await page.evaluate(() => {
        const cell = window.__scheduleGrid?.()?.getCell(3, 1);
        if (cell) window.scrollBy(0, cell.getBoundingClientRect().bottom - window.innerHeight + 20);
      });
      await page.evaluate(() => window.__scheduleGrid?.()?.selectCell(3, 1));
      await page.keyboard.press('Enter');
      await page.waitForSelector('.circuit-schedule-grid input.editor-text');
      await page.setViewportSize({width: 390, height: 420});
      const middle = () =>
        page.evaluate(() => {
          const box = window.__scheduleGrid?.()?.getCell(3, 1)?.getBoundingClientRect();
          return box ? Math.round(box.top + box.height / 2) : null;
        });
      await poll(
        async () => {
          const y = await middle();
          return y !== null && y > 0 && y < 420;
        },
        {timeout: 30_000},
      ).toBe(true);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('on a phone with the description column scrolled away, the rail beside the numbers names each circuit', async () => {
    const context = await newContext({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'RCD DB', 4);
      const rail = page.locator('.circuit-description-rail');
      await poll(() => rail.getAttribute('data-visible')).toBe('false');
      await page.evaluate(() => {
        const area = document.querySelector<HTMLElement>('.circuit-schedule-grid .slick-viewport-top.slick-viewport-right');
        if (area) area.scrollLeft = 2000;
      });
      await poll(() => rail.getAttribute('data-visible')).toBe('true');
      expect(await rail.locator('.circuit-description-hint').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')))).toEqual([
        'Circuit 1: Sockets',
        'Circuit 2: Lights',
        'Circuit 3: Cooker',
        'Circuit 4: Spare',
      ]);
      // Pressing over the second hint shows the descriptions, that one marked current.
      await rail.locator('.circuit-description-hint').nth(1).scrollIntoViewIfNeeded();
      await poll(() => rail.getAttribute('data-visible')).toBe('true');
      const second = await rail.locator('.circuit-description-hint').nth(1).boundingBox();
      if (!second) throw new Error('no hint');
      await page.mouse.move(second.x + second.width / 2, second.y + second.height / 2);
      await page.mouse.down();
      const shownTips = rail.locator('.circuit-description-tooltip[data-shown="true"]');
      await poll(() => shownTips.allTextContents()).toEqual(['Sockets', 'Lights', 'Cooker', 'Spare']);
      expect(await rail.locator('[aria-current="true"]').getAttribute('aria-label')).toBe('Circuit 2: Lights');
      // Each tooltip starts 4 px after its number's text and stays 12 px clear of the screen's right edge;
      // the indicator settles on the middle of the picked hint.
      await poll(() =>
        page.evaluate(() => {
          const cells = [...document.querySelectorAll<HTMLElement>('.circuit-schedule-grid .slick-cell')];
          const tips = [...document.querySelectorAll<HTMLElement>('.circuit-description-tooltip[data-shown="true"]')];
          // The number cell of a hint: showing its circuit number, level with it, and ending where the rail begins.
          const numbers = tips.map((tip, i) => {
            const hint = tip.closest('.circuit-description-hint')!.getBoundingClientRect();
            return cells
              .filter((cell) => {
                const box = cell.getBoundingClientRect();
                const middle = box.top + box.height / 2;
                return cell.textContent?.trim() === String(i + 1) && middle > hint.top && middle < hint.bottom;
              })
              .sort((a, b) => Math.abs(a.getBoundingClientRect().right - hint.left) - Math.abs(b.getBoundingClientRect().right - hint.left))[0];
          });
          const indicator = document.querySelector<HTMLElement>('.circuit-description-indicator')?.getBoundingClientRect();
          const picked = document.querySelector<HTMLElement>('.circuit-description-hint[aria-current="true"]')?.getBoundingClientRect();
          return {
            offsets: tips.map((tip, i) => {
              const range = document.createRange();
              range.selectNodeContents(numbers[i]!);
              return Math.round(tip.getBoundingClientRect().left - range.getBoundingClientRect().right);
            }),
            clear: tips.every((tip) => tip.getBoundingClientRect().right <= window.innerWidth - 12),
            indicatorOnPick: !!indicator && !!picked && Math.abs(indicator.top + indicator.height / 2 - (picked.top + picked.height / 2)) < 1.5,
            // The picked row's number cell is framed.
            outlined: (() => {
              const outline = document.querySelector<HTMLElement>('.circuit-description-outline');
              if (!outline) return 'no outline';
              const frame = outline.getBoundingClientRect();
              const cell = numbers[1]!.getBoundingClientRect();
              const offBy = Math.max(...(['left', 'top', 'width', 'height'] as const).map((k) => Math.abs(frame[k] - cell[k])));
              return offBy < 1.5 && getComputedStyle(outline).boxShadow.endsWith('0px 0px 0px 1px inset') ? 'on the cell' : `off by ${offBy}`;
            })(),
          };
        }),
      ).toEqual({offsets: [4, 4, 4, 4], clear: true, indicatorOnPick: true, outlined: 'on the cell'});
      await page.screenshot({path: path.join(artifactsDir('schedule-tools'), 'phone-description-rail-pressed.png')});
      await page.mouse.up();
      await poll(() => shownTips.count()).toBe(0);
      expect(await page.locator('.circuit-description-outline').count()).toBe(0);
      // Faded out, they no longer show.
      await poll(() => rail.locator('.circuit-description-tooltip').evaluateAll((tips) => tips.map((tip) => getComputedStyle(tip).visibility))).toEqual(
        Array(4).fill('hidden'),
      );
      await page.evaluate(() => {
        const area = document.querySelector<HTMLElement>('.circuit-schedule-grid .slick-viewport-top.slick-viewport-right');
        if (area) area.scrollLeft = 0;
      });
      await poll(() => rail.getAttribute('data-visible')).toBe('false');
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('the No header reorganises by number, converts L2-3 to 3/L2 and renumbers, in PostgreSQL', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await switchBoard(page, 'Old DB', 3);
      const numbers = async () => (await boardCircuits(ids.old)).map((c) => c.circuitNumber);
      const run = async (name: string) => {
        const header = page.locator('.circuit-schedule-grid .slick-header-column[title="Open circuit number actions"]').first();
        await header.scrollIntoViewIfNeeded();
        const box = await header.boundingBox();
        if (!box) throw new Error('no No header');
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.up();
        const dialog = page.getByRole('dialog', {name: 'Circuit numbers'});
        await dialog.getByRole('button', {name: new RegExp(`^${name}`)}).click();
        await poll(() => dialog.count()).toBe(0);
      };
      await run('Reorganise');
      await poll(numbers, {timeout: 60_000}).toEqual(['L1-3', 'L2-3', 'L3-3']);
      await run('Use 1/L1 format');
      await poll(numbers, {timeout: 60_000}).toEqual(['3/L1', '3/L2', '3/L3']);
      await run('Renumber');
      await poll(numbers, {timeout: 60_000}).toEqual(['1/L1', '1/L2', '1/L3']);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
  it('the materials checklist appears once the company turns it on, and a checklist row reaches PostgreSQL', async () => {
    const [report] = await sql<{companyId: string}[]>`SELECT "companyId" FROM "eicr_reports" WHERE "id" = ${ids.report}`;
    const setting = (on: boolean) => sql`UPDATE "company_profile" SET "materialsChecklistEnabled" = ${on} WHERE "id" = ${report!.companyId}`;
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      const header = page.getByRole('button', {name: /Additional Notes & Comments/});
      await header.scrollIntoViewIfNeeded();
      await header.click();
      const modes = page.getByRole('radiogroup', {name: 'Additional notes input mode'});
      // Off by default: only the plain notes field.
      await poll(() => page.locator('#additional-notes').count()).toBe(1);
      expect(await modes.count()).toBe(0);

      await setting(true);
      await poll(() => modes.count(), {timeout: 60_000}).toBe(1);
      await modes.getByRole('radio', {name: 'Materials checklist'}).click();
      await page.getByRole('textbox', {name: 'Cooker switch number'}).fill('2');
      await page.getByRole('button', {name: 'Replace / Install Cooker switch: not checked'}).click();
      const stored = async () => {
        const [row] = await sql<{part6_details: {additionalNotesMode?: string; materialsChecklist?: {id: string; number: string; action: string}[]} | null}[]>`
          SELECT "part6_details" FROM "eicr_reports" WHERE "id" = ${ids.report}`;
        const item = row?.part6_details?.materialsChecklist?.find((entry) => entry.id === materialsItemId('Kitchen', 'Cooker switch'));
        return [row?.part6_details?.additionalNotesMode, item?.number, item?.action];
      };
      await poll(stored, {timeout: 60_000}).toEqual(['materials', '2', 'replace-install']);
      await poll(() => page.getByRole('button', {name: 'Additional Notes & Comments'}).getByLabel('Materials list added').count()).toBe(1);

      // Turned off again: the plain field comes back and the stored checklist stays.
      await setting(false);
      await poll(() => page.locator('#additional-notes').count(), {timeout: 60_000}).toBe(1);
      expect(await stored()).toEqual(['materials', '2', 'replace-install']);
      expect(errors).toEqual([]);
    } finally {
      await setting(false);
      await context.close();
    }
  });
  it('on a touch screen a marked cell opens the validation panel, and a press outside the panel and the grid ends the selection', async () => {
    const context = await newContext({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    try {
      const {page, errors} = await openStep(context);
      const panel = page.locator('[data-mobile-table-validation-panel]');
      // Circuit 4's measured Zs is above its maximum; selecting the cell is what a tap on it does.
      await page.evaluate((c) => window.__scheduleGrid?.()?.selectCell(3, c, 3, c, true), col('maxZsMeasuredOhms'));
      await poll(() => panel.getByRole('alert').count()).toBe(1);
      expect(await panel.getByRole('alert').textContent()).toContain('Circuit 4');

      // A press on the panel itself keeps it.
      const card = await panel.getByRole('alert').boundingBox();
      await page.touchscreen.tap(card!.x + 8, card!.y + 8);
      expect(await panel.count()).toBe(1);

      // The board details form is outside both.
      const form = page.getByTestId('board-details-form');
      await form.scrollIntoViewIfNeeded();
      const formBox = await form.boundingBox();
      await page.touchscreen.tap(formBox!.x + 4, formBox!.y + 4);
      await poll(() => panel.count()).toBe(0);
      expect(await page.evaluate(() => window.__scheduleGrid?.()?.getSelectedLast() ?? null)).toBeNull();
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
