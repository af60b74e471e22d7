/// <reference path="../../web/app/env.d.ts" />
// The EIC circuit schedule step in Chromium against the real stack
// (PostgreSQL, the API and zero-cache): a slow RCD is painted, a Ze reading
// goes to Part 5, faults offer nothing to log, the ventilation notes become
// the certificate's notes text, and deleted rows leave the synchronised tables.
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
import {launchChromium} from '../support/browser.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
// The circuit schedule harness of e2e/schedule; ?eic=<id> mounts the EIC step inside the EIC form.
const HARNESS = '/schedule-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};

const run = `eic${Date.now().toString(36)}`;
const ids = {report: `${run}-r`, client: `${run}-client`, db1: `${run}-db1`};
const cid = (name: string) => `${run}-${name}`;

let browser: Browser;
let sql: Sql;
let outDir: string;
const api = () => inject('apiUrl');
const col = (key: string) => circuitColumnIndex(key);
const poll = <T>(check: () => Promise<T> | T, options: {timeout?: number} = {}) => expect.poll(check, {timeout: 20_000, ...options});

const DEVICE = {opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '1.37', maxDisconnectionTimeSecs: '0.4'};
// A general (non-delay) type A RCD: its trip limit is 300 ms.
const RCD = {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '40', rcd_operatingCurrentMa: '30'};

async function seed(): Promise<void> {
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE lower("email") = lower(${inject('adminEmail')})`;
  if (!admin) throw new Error('demo admin missing');
  const part5 = {systemTypeAndEarthing: {tncs: true}, supplyProtectiveDevice: {}, liveConductors: {}, supplyParameters: {nominalVoltageToEarthV: '230'}};
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${ids.client}, ${admin.id}, 'EIC Client')`;
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "certificateType", "certificateRevision", "part5_supply", "part6_particulars")
    VALUES (${ids.report}, ${admin.id}, ${admin.id}, ${ids.client}, ${admin.companyId}, ${new Date().toISOString()}, '4 Install Road', 'EIC', 'AM4', ${sql.json(part5)}, ${sql.json({})})`;
  await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order", "phaseConfiguration") VALUES (${ids.db1}, ${ids.report}, 'DB1', 1, '1')`;
  const circuits: {id: string; number: string; description: string; circuit: Record<string, string>; test: Record<string, string>}[] = [
    {id: cid('c1'), number: '1', description: 'Sockets', circuit: {...DEVICE, ...RCD}, test: {}},
    {id: cid('c2'), number: '2', description: 'Shower', circuit: DEVICE, test: {cont_R1R2: '0.45', maxZsMeasuredOhms: '2.5'}},
    {id: cid('c3'), number: '3', description: 'Cooker', circuit: DEVICE, test: {maxZsMeasuredOhms: '0.6'}},
    {id: cid('c4'), number: '4', description: 'Immersion', circuit: DEVICE, test: {maxZsMeasuredOhms: '0.7'}},
    {id: cid('c5'), number: '5', description: 'Garage', circuit: DEVICE, test: {}},
  ];
  let order = 0;
  for (const c of circuits) {
    order++;
    await sql`INSERT INTO "report_circuits" ${sql({id: c.id, boardId: ids.db1, circuitNumber: c.number, description: c.description, order, ...c.circuit})}`;
    await sql`INSERT INTO "report_circuit_tests" ${sql({id: c.id, circuitId: c.id, ...c.test})}`;
  }
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seed();
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-eic-schedule-'));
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

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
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
  const address = `${api()}${HARNESS}?eic=${ids.report}`;
  await page.goto(address);
  const signedIn = await page.evaluate(() => Boolean(localStorage.getItem('kelvanor-auth-token')));
  if (!signedIn) {
    expect(await signInThroughApi(page, {email: inject('adminEmail'), password: inject('adminPassword')})).toBe(true);
    await page.goto(address);
  }
  await page.waitForSelector('[data-testid="eic-circuit-schedule-step"] .circuit-schedule-grid .slick-header-column', {timeout: 60_000});
  await poll(() => page.getByTestId('sync-state').textContent(), {timeout: 60_000}).toBe('connected');
  return {page, errors};
}

const cellValue = (page: Page, row: number, key: string) => page.evaluate(([r, k]) => window.__scheduleGrid?.()?.getDataAtRowProp(r as number, k as string), [row, key] as const);
const cellClass = (page: Page, row: number, key: string) => page.evaluate(([r, c]) => window.__scheduleGrid?.()?.getCell(r as number, c as number)?.className ?? '', [row, col(key)] as const);
const countRows = (page: Page) => page.evaluate(() => window.__scheduleGrid?.()?.countRows() ?? -1);
const send = (page: Page, reading: Omit<TesterMeasurement, 'timestamp'>) => page.evaluate((r) => window.__reading?.({...r, timestamp: new Date().toISOString()}), reading);
const toastText = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({hasText: text});
const part5 = async () => (await sql<{part5_supply: {systemTypeAndEarthing?: unknown; supplyParameters?: Record<string, unknown>} | null}[]>`SELECT "part5_supply" FROM "eic_reports" WHERE "id" = ${ids.report}`)[0]?.part5_supply;

describe('the EIC circuit schedule step against the real stack', () => {
  it('marks a 400 ms general type RCD, writes Ze to Part 5 once, and offers no observation for a fault', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      expect(await page.getByText('Part 9A&B: Schedule of Circuit Details & Test Results').count()).toBe(1);
      expect(await page.getByText('Part 9A: Distribution Board (DB) Details').count()).toBe(1);

      await send(page, {type: 'RCD', value: '400', unit: 'ms', circuitNumber: 1});
      await poll(() => cellValue(page, 0, 'rcdTest_operatingTimeMs')).toBe('400');
      await poll(() => cellClass(page, 0, 'rcdTest_operatingTimeMs')).toMatch(/zs-warning-cell/);
      await poll(async () => (await sql<{rcd_operatingTimeMs: string | null}[]>`SELECT "rcd_operatingTimeMs" FROM "report_circuit_tests" WHERE "id" = ${cid('c1')}`)[0]?.rcd_operatingTimeMs, {timeout: 60_000}).toBe('400');

      // The external loop reading goes to the certificate's Part 5, with its fault current.
      await send(page, {type: 'Loop Ze', value: '0.28', unit: 'Ω', secondaryValue: '1.9', secondaryUnit: 'kA', circuitNumber: 1});
      await poll(() => toastText(page, 'Ze Updated in Part 5').count()).toBe(1);
      expect(await toastText(page, 'Ze Updated in Part 5').textContent()).toContain('0.28Ω, Ipf: 1.9kA');
      await poll(part5, {timeout: 60_000}).toMatchObject({
        systemTypeAndEarthing: {tncs: true},
        supplyParameters: {nominalVoltageToEarthV: '230', earthFaultLoopImpedanceZeOhms: '0.28', prospectiveFaultCurrentIpfKA: '1.9'},
      });
      await send(page, {type: 'Loop Ze', value: '0.5', unit: 'Ω', circuitNumber: 1});
      await poll(() => toastText(page, 'Ze already has a value in Part 5').count()).toBe(1);
      expect((await part5())?.supplyParameters?.earthFaultLoopImpedanceZeOhms).toBe('0.28');

      // The Zs fault of circuit 2 is painted and explained, with nothing to log.
      expect(await cellClass(page, 1, 'maxZsMeasuredOhms')).toMatch(/zs-warning-cell/);
      const box = await page.evaluate((c) => {
        const cell = window.__scheduleGrid?.()?.getCell(1, c);
        cell?.scrollIntoView({block: 'center'});
        const rect = cell?.getBoundingClientRect();
        return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
      }, col('maxZsMeasuredOhms'));
      await page.mouse.move(5, 5);
      await page.mouse.move(box!.x, box!.y, {steps: 4});
      const popover = page.locator('[data-fault-popover]');
      await poll(() => popover.count()).toBe(1);
      expect(await popover.textContent()).toContain('Max Zs Exceeded');
      expect(await popover.getByRole('button').count()).toBe(0);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('the ventilation schedule becomes the notes text of part 6', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await page.getByRole('button', {name: /Additional Notes & Comments/}).click();
      await page.getByRole('radio', {name: 'Ventilation schedule'}).click();
      await page.getByPlaceholder('Type room').fill('Kitchen');
      await page.getByLabel('Boost airflow').fill('13');
      await poll(async () => (await sql<{part6_particulars: Record<string, unknown> | null}[]>`SELECT "part6_particulars" FROM "eic_reports" WHERE "id" = ${ids.report}`)[0]?.part6_particulars, {timeout: 60_000})
        .toMatchObject({additionalNotesMode: 'ventilation', additionalNotes: 'Ventilation Characteristics\n\n1. Kitchen - System not specified\n   Boost: 13 l/s | Trickle: Not specified'});
      expect(await page.getByLabel('Ventilation added').count()).toBe(1);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('deleting two rows removes their circuits and test records from PostgreSQL', async () => {
    const context = await newContext();
    try {
      const {page, errors} = await openStep(context);
      await poll(() => countRows(page)).toBe(5);
      await page.evaluate(() => {
        const grid = window.__scheduleGrid?.();
        grid?.selectCell(2, 0, 3, grid.countCols() - 1, false);
        grid?.getPlugin('contextMenu').executeCommand('remove_row', {from: {row: 2, col: 0}, to: {row: 3, col: 31}});
      });
      await poll(() => toastText(page, '2 rows deleted.').count()).toBe(1);
      await poll(() => countRows(page)).toBe(3);
      await poll(async () => (await sql<{id: string; order: number}[]>`SELECT "id", "order" FROM "report_circuits" WHERE "boardId" = ${ids.db1} ORDER BY "order"`).map((c) => [c.id, c.order]), {timeout: 60_000})
        .toEqual([[cid('c1'), 1], [cid('c2'), 2], [cid('c5'), 3]]);
      expect(await sql`SELECT 1 FROM "report_circuit_tests" WHERE "id" IN (${cid('c3')}, ${cid('c4')})`).toHaveLength(0);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
