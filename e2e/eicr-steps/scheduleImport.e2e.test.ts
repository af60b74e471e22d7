// A printed test sheet, as a PDF, into an EICR's circuit schedule in Debian's
// Chromium against the real stack: the server turns the PDF into pages and
// reads the crop with Tesseract, and only the cells nobody had typed fill in.
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {randomBytes} from 'node:crypto';
import type {Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {TokenService, type AccessClaims} from '../../server/src/auth/tokens.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {seedStepsReport} from './stepsFixture.ts';

const stack = appStack('schedule-import');
const api = () => inject('apiUrl');
const work = mkdtempSync(path.join(tmpdir(), 'kelvanor-sheet-e2e-'));
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const newId = () => randomBytes(15).toString('base64url').slice(0, 21);

/** A ruled printed schedule (header and rows), drawn by ffmpeg as a JPEG. */
function sheetJpeg(rows: [string, string, string, string][]): Buffer {
  const bottom = 120 + rows.length * 100;
  const rules = [
    ...Array.from({length: rows.length + 2}, (_, i) => `drawbox=x=20:y=${20 + i * 100}:w=1560:h=3:color=black:t=fill`),
    ...[20, 280, 780, 1030, 1280, 1577].map((x) => `drawbox=x=${x}:y=20:w=3:h=${bottom - 17}:color=black:t=fill`),
  ];
  const cells: [number, number, string][] = [
    [40, 40, 'Circuit No'],
    [300, 40, 'Description'],
    [800, 40, 'Rating'],
    [1050, 40, 'Zs'],
    [1300, 40, 'Polarity'],
    ...rows.flatMap(([n, d, r, zs], i): [number, number, string][] => [
      [40, 140 + i * 100, n],
      [300, 140 + i * 100, d],
      [800, 140 + i * 100, r],
      [1050, 140 + i * 100, zs],
      [1300, 140 + i * 100, 'yes'],
    ]),
  ];
  const texts = cells.map(([x, y, text]) => `drawtext=fontfile=${FONT}:fontsize=36:fontcolor=black:x=${x}:y=${y}:text='${text}'`);
  const out = path.join(work, 'sheet.jpg');
  const filters = [...rules, ...texts].join(',');
  execFileSync('ffmpeg', [
    '-nostdin',
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `color=white:s=1600x${bottom + 80}`,
    '-frames:v',
    '1',
    '-q:v',
    '2',
    '-vf',
    filters,
    out,
  ]);
  return readFileSync(out);
}

/** A one-page PDF showing the JPEG over the whole page, as a scanner writes one. */
function pdfOfJpeg(jpeg: Buffer, width: number, height: number): Buffer {
  const content = `q ${width} 0 0 ${height} 0 0 cm /Im0 Do Q`;
  const parts: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (chunk: Buffer | string) => {
    const buffer = typeof chunk === 'string' ? Buffer.from(chunk, 'latin1') : chunk;
    parts.push(buffer);
    length += buffer.length;
  };
  push('%PDF-1.4\n');
  const object = (n: number, body: (string | Buffer)[]) => {
    offsets[n] = length;
    push(`${n} 0 obj\n`);
    body.forEach(push);
    push('\nendobj\n');
  };
  object(1, ['<< /Type /Catalog /Pages 2 0 R >>']);
  object(2, ['<< /Type /Pages /Kids [3 0 R] /Count 1 >>']);
  object(3, [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>`]);
  object(4, [
    `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
    jpeg,
    '\nendstream',
  ]);
  object(5, [`<< /Length ${content.length} >>\nstream\n${content}\nendstream`]);
  const xref = length;
  push(
    `xref\n0 6\n0000000000 65535 f \n${offsets
      .slice(1)
      .map((o) => `${String(o).padStart(10, '0')} 00000 n \n`)
      .join('')}`,
  );
  push(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(parts);
}

/** Upload Schedule → Test Sheets → the PDF, once the seeded circuits show on the step. */
async function chooseSheetPdf(page: Page, stepPath: string, pdf: string, lastSeeded: string): Promise<void> {
  await goInApp(page, stepPath);
  // The schedule card mounts once it comes near the viewport.
  await page.getByText('Additional Notes & Comments').scrollIntoViewIfNeeded({timeout: 60_000});
  await page.getByTestId('circuit-schedule-card').scrollIntoViewIfNeeded({timeout: 60_000});
  await page.getByTestId('circuit-schedule-card').getByText(lastSeeded, {exact: true}).first().waitFor({timeout: 60_000});
  await page.getByRole('button', {name: 'Upload Schedule'}).click();
  await page.getByRole('button', {name: /Test Sheets/}).click();
  await page.getByTestId('schedule-file-input').setInputFiles(pdf);
}

/**
 * A schedule step: once the seeded circuits show (the last one's description
 * given), Upload Schedule → Test Sheets → the PDF, cropped whole and
 * submitted. A circuit the open step has not received yet is, to the import,
 * not on the board.
 */
async function importSheetPdf(page: Page, stepPath: string, pdf: string, lastSeeded: string): Promise<void> {
  await chooseSheetPdf(page, stepPath, pdf, lastSeeded);

  // The page arrives from the server; the crop takes the whole sheet.
  const source = page.getByRole('img', {name: 'Crop source'});
  await source.waitFor({timeout: 60_000});
  await page.getByRole('button', {name: 'Preview Crop'}).and(page.locator(':not([disabled])')).waitFor({timeout: 30_000});
  // The dialog opens with a zoom; measured before it ends, the drag misses the sheet's edges
  // and can cut through the circuit numbers, which are then misread.
  await source.evaluate((image) =>
    Promise.all((image.closest('[role="dialog"]')?.getAnimations() ?? []).map((animation) => animation.finished.catch(() => undefined))),
  );
  const box = (await source.boundingBox())!;
  await page.mouse.move(box.x + 1, box.y + 1);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, {steps: 4});
  await page.mouse.move(box.x + box.width - 1, box.y + box.height - 1, {steps: 4});
  await page.mouse.up();
  await page.getByRole('button', {name: 'Preview Crop'}).click();
  await page.getByRole('img', {name: 'Cropped Preview'}).waitFor();
  await page.getByRole('button', {name: 'Submit for Processing'}).click();
}

const SHEET_ROWS: [string, string, string, string][] = [
  ['1', 'Sockets', '32', '0.45'],
  ['2', 'Lights', '6', '0.82'],
];

describe('schedule import from a printed test sheet', {timeout: 300_000}, () => {
  it('a PDF sheet read by the server fills only the empty cells of an EICR board, then offers another sheet', async () => {
    const {sql, admin} = stack;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const boardId = newId();
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${boardId}, ${report.id}, 'DB1', 1, '1')`;
    const circuits: [string, string, string | null][] = [
      ['1', 'Sockets', '20'],
      ['2', 'Lights', null],
    ];
    for (const [index, [number, description, rating]] of circuits.entries()) {
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "opd_ratingA", "order")
                VALUES (${newId()}, ${boardId}, ${number}, ${description}, ${rating}, ${index + 1})`;
    }
    const pdf = path.join(work, 'schedule.pdf');
    writeFileSync(pdf, pdfOfJpeg(sheetJpeg(SHEET_ROWS), 1600, 120 + SHEET_ROWS.length * 100 + 80));

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await importSheetPdf(page, `/eicr/${report.id}/step/5`, pdf, 'Lights');

    await page.getByRole('region', {name: 'Schedule import progress'}).getByRole('heading', {name: '2 rows imported'}).waitFor({timeout: 150_000});
    await page.screenshot({path: path.join(artifactsDir('schedule-import'), 'sheet-imported.png')});
    const stored = async () =>
      ((await sql`SELECT "circuitNumber", "description", "opd_ratingA" FROM "report_circuits" WHERE "boardId" = ${boardId} ORDER BY "order"`) as Row[]).map(
        (r) => [r.circuitNumber, r.description, r.opd_ratingA],
      );
    await poll(stored, 60_000).toEqual([
      ['1', 'Sockets', '20'],
      ['2', 'Lights', '6'],
    ]);
    await page.keyboard.press('Escape');
    await page.getByRole('button', {name: 'Import Another Sheet'}).waitFor({timeout: 30_000});
    expect(errors).toEqual([]);
  });

  it('an EIC schedule takes the same sheet, filling only its empty cells', async () => {
    const {sql, admin} = stack;
    const id = `eic-sheet-${newId()}`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateType", "certificateRevision", "part2_work_details")
              VALUES (${id}, ${admin.id}, ${admin.id}, ${`steps-client-${admin.companyId.slice(0, 8)}`}, ${admin.companyId}, '2026-12-01T09:00:00.000Z',
                '12 Mill Lane, Leeds', '26401-EC', 'EIC', 'AM4', ${sql.json({descriptionExtent: 'Kitchen extension circuits'})})`;
    const boardId = `${id}-b`;
    await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order", "phaseConfiguration") VALUES (${boardId}, ${id}, 'DB1', 1, '1')`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "opd_ratingA", "order")
              VALUES (${`${id}-c1`}, ${boardId}, '1', 'Sockets', '20', 1), (${`${id}-c2`}, ${boardId}, '2', 'Lights', NULL, 2)`;
    await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "maxZsMeasuredOhms") VALUES (${`${id}-c1`}, ${`${id}-c1`}, '0.50')`;
    const pdf = path.join(work, 'schedule-eic.pdf');
    writeFileSync(pdf, pdfOfJpeg(sheetJpeg(SHEET_ROWS), 1600, 120 + SHEET_ROWS.length * 100 + 80));

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await importSheetPdf(page, `/eic/${id}#step=4`, pdf, 'Lights');

    await page.getByRole('region', {name: 'Schedule import progress'}).getByRole('heading', {name: '2 rows imported'}).waitFor({timeout: 150_000});
    // The typed rating and measured Zs stay; the empty rating and Zs take the sheet's.
    await poll(
      async () =>
        (
          (await sql`SELECT c."circuitNumber", c."opd_ratingA", t."maxZsMeasuredOhms" FROM "report_circuits" c
                     LEFT JOIN "report_circuit_tests" t ON t."circuitId" = c."id" WHERE c."boardId" = ${boardId} ORDER BY c."order"`) as Row[]
        ).map((r) => [r.circuitNumber, r.opd_ratingA, r.maxZsMeasuredOhms]),
      60_000,
    ).toEqual([
      ['1', '20', '0.50'],
      ['2', '6', '0.82'],
    ]);
    await page.keyboard.press('Escape');
    await page.getByRole('button', {name: 'Import Another Sheet'}).waitFor({timeout: 30_000});
    expect(errors).toEqual([]);
  });

  it('a PDF call whose token has expired refreshes once, and the pages still arrive', async () => {
    const {sql, admin} = stack;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const boardId = newId();
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${boardId}, ${report.id}, 'DB1', 1, '1')`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${newId()}, ${boardId}, '1', 'Sockets', 1)`;
    const pdf = path.join(work, 'schedule-expired.pdf');
    writeFileSync(pdf, pdfOfJpeg(sheetJpeg(SHEET_ROWS), 1600, 120 + SHEET_ROWS.length * 100 + 80));

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    // The member's own token, signed again an hour past its end: the server refuses it as expired.
    const token = (await page.evaluate(() => localStorage.getItem('kelvanor-auth-token')))!;
    const {
      exp: _exp,
      iat: _iat,
      iss: _iss,
      aud: _aud,
      ...claims
    } = JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8')) as AccessClaims & Record<string, unknown>;
    const expired = await new TokenService(inject('jwtSecret')).sign(claims, -3600);
    let calls = 0;
    await page.route(`${api()}/api/pdf-to-images-stream`, async (route) => {
      if (calls++ > 0) return route.continue();
      return route.continue({headers: {...route.request().headers(), authorization: `Bearer ${expired}`}});
    });
    const answers: number[] = [];
    let refreshes = 0;
    page.on('response', (response) => {
      if (response.url().endsWith('/api/pdf-to-images-stream')) answers.push(response.status());
      if (response.url().endsWith('/api/refresh') && calls > 0) refreshes++;
    });

    await chooseSheetPdf(page, `/eicr/${report.id}/step/5`, pdf, 'Sockets');
    await page.getByRole('img', {name: 'Crop source'}).waitFor({timeout: 60_000});
    expect(answers).toEqual([401, 200]);
    expect(refreshes).toBe(1);
  });

  it('a board photo on a server without a vision model says so, offers no retry, and leaves the schedule alone', async () => {
    const {sql, admin} = stack;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const boardId = newId();
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${boardId}, ${report.id}, 'DB1', 1, '1')`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "opd_ratingA", "order")
              VALUES (${newId()}, ${boardId}, '1', 'Sockets', '20', 1)`;
    const photo = path.join(work, 'board.jpg');
    writeFileSync(photo, sheetJpeg(SHEET_ROWS));

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, `/eicr/${report.id}/step/5`);
    await page.getByText('Additional Notes & Comments').scrollIntoViewIfNeeded({timeout: 60_000});
    const card = page.getByTestId('circuit-schedule-card');
    await card.scrollIntoViewIfNeeded({timeout: 60_000});
    await card.getByText('Sockets', {exact: true}).first().waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'Upload Schedule'}).click();
    await page.getByRole('button', {name: /Consumer Unit/}).click();
    await page.getByRole('button', {name: 'Skip'}).click();
    await page.getByTestId('schedule-file-input').setInputFiles(photo);
    await page.getByRole('button', {name: 'Submit for Processing'}).and(page.locator(':not([disabled])')).click({timeout: 60_000});

    const progress = page.getByRole('region', {name: 'Schedule import progress'});
    await progress.getByText('Reading consumer-unit photos needs a vision model, which is not configured on this server.').waitFor({timeout: 60_000});
    await page.screenshot({path: path.join(artifactsDir('schedule-import'), 'no-vision-model.png')});
    expect(await progress.getByRole('button', {name: 'Try again'}).count()).toBe(0);
    const rows =
      (await sql`SELECT "circuitNumber", "description", "opd_ratingA" FROM "report_circuits" WHERE "boardId" = ${boardId} ORDER BY "order"`) as Row[];
    expect(rows.map((r) => [r.circuitNumber, r.description, r.opd_ratingA])).toEqual([['1', 'Sockets', '20']]);
    expect(errors).toEqual([]);
  });

  it('a board holding a TP way refuses a test sheet before it is read, and keeps its rows', async () => {
    const {sql, admin} = stack;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const boardId = newId();
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration", "numWays") VALUES (${boardId}, ${report.id}, 'DB1', 1, '3', 3)`;
    const circuits: [string, string][] = [
      ['1/TP', 'Cooker'],
      ['2/L1', 'Sockets'],
      ['2/L2', 'Lights'],
    ];
    for (const [index, [number, description]] of circuits.entries()) {
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${newId()}, ${boardId}, ${number}, ${description}, ${index + 1})`;
    }
    const pdf = path.join(work, 'schedule-tp.pdf');
    writeFileSync(pdf, pdfOfJpeg(sheetJpeg(SHEET_ROWS), 1600, 120 + SHEET_ROWS.length * 100 + 80));

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const reads: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/api/ocr/')) reads.push(request.url());
    });
    await importSheetPdf(page, `/eicr/${report.id}/step/5`, pdf, 'Lights');

    await page.getByText('Enter test-sheet readings manually on boards with TP rows.').waitFor({timeout: 30_000});
    await page.getByText('The sheet reader matches by row order and could place readings on the wrong circuit.').waitFor();
    await page.screenshot({path: path.join(artifactsDir('schedule-import'), 'tp-refused.png')});
    expect(reads).toEqual([]);
    const rows =
      (await sql`SELECT "circuitNumber", "description", "opd_ratingA" FROM "report_circuits" WHERE "boardId" = ${boardId} ORDER BY "order"`) as Row[];
    expect(rows.map((r) => [r.circuitNumber, r.description, r.opd_ratingA])).toEqual(circuits.map(([n, d]) => [n, d, null]));
  });
});
