// Templates in the EICR editor, in Debian's Chromium against the real stack: an office member
// finds the report's technical content read-only, saves it as a template while offline (the
// row waits in the journal), and starts a new EICR from it, which the server takes as one batch.
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
let app: OfflineApp;
const api = () => inject('apiUrl');

useStackSession(
  (session) => ({browser, sql} = session),
  () => launchChromium(['--disable-features=LocalNetworkAccessChecks']),
);
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

interface Seeded {
  admin: TestAccount;
  office: TestAccount;
  clientId: string;
  reportId: string;
  boardIds: [string, string];
  circuitIds: [string, string, string];
}

const PHOTOS = ['/uploads/isolator-1.jpg', '/uploads/isolator-2.jpg'];

/**
 * An EICR with two boards, the second fed from a circuit of the first (and one feed naming a board
 * of another report), readings on the tests, boards and supply, and two observations: a C2 that a
 * schedule entry gives, with photos, and a manual C3. Its Part 5 summary is stale on purpose.
 */
async function seed(): Promise<Seeded> {
  const admin = await createAccount(sql);
  const office = await createAccount(sql);
  const c = admin.companyId;
  await sql`UPDATE "user" SET "companyId" = ${c}, "role" = 'office_staff', "name" = 'Olive Office' WHERE "id" = ${office.id}`;
  const key = c.slice(0, 8);
  const clientId = `tclient-${key}`;
  const reportId = `treport-${key}`;
  const boardIds: [string, string] = [`tboard1-${key}`, `tboard2-${key}`];
  const circuitIds: [string, string, string] = [`tcirc1-${key}`, `tcirc2-${key}`, `tcirc3-${key}`];
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Terrace Lettings')`;
  const schedule = {
    scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: [{id: `entry-${key}`, outcome: 'C2', comment: 'Isolator damaged'}]}},
  };
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress",
      "serial_number", "certificateRevision", "part1_details", "part3_details", "part5_summary", "part7_supply_earthing", "part9_inspection_schedule")
    VALUES (${reportId}, ${admin.id}, ${admin.id}, ${clientId}, ${c}, now(), '4 Terrace Row, Leeds', '26100-TT', 'AM4',
      ${sql.json({installationDetails: {address: '4 Terrace Row, Leeds', addressLine1: '4 Terrace Row', city: 'Leeds'}, clientDetails: {name: 'Terrace Lettings'}})},
      ${sql.json({overallAssessment: 'Unsatisfactory', generalCondition: 'Fair', premisesDescription: {dwelling: true}})},
      ${sql.json({generalCondition: 'Fair', urgentRemedialActionItems: '', improvementRecommendedItems: '', observations: []})},
      ${sql.json({supplyParameters: {nominalVoltageLineToEarthV: '230', externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.2'}})},
      ${sql.json(schedule)})`;
  // A board of another report, which a circuit of this one names as its feed.
  const elsewhere = `telse-${key}`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "siteAddress")
    VALUES (${elsewhere}, ${admin.id}, ${clientId}, ${c}, now(), '9 Other Street')`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${`${elsewhere}-db`}, ${elsewhere}, 'DB9', 1)`;
  await sql`INSERT INTO "distribution_boards" ${sql([
    {id: boardIds[0], reportId, designation: 'DB1', order: 1, zdbOhms: '0.3', ipfAtDbkA: '1.1'},
    {id: boardIds[1], reportId, designation: 'DB2', order: 2, zdbOhms: null, ipfAtDbkA: null},
  ])}`;
  await sql`INSERT INTO "report_circuits" ${sql([
    {id: circuitIds[0], boardId: boardIds[0], circuitNumber: '1', description: 'Sub-main to DB2', feedsBoardId: boardIds[1], order: 1},
    {id: circuitIds[1], boardId: boardIds[0], circuitNumber: '2', description: 'Old garage feed', feedsBoardId: `${elsewhere}-db`, order: 2},
    {id: circuitIds[2], boardId: boardIds[1], circuitNumber: '1', description: 'Lights', feedsBoardId: null, order: 1},
  ])}`;
  await sql`INSERT INTO "report_circuit_tests" ${sql([
    {id: circuitIds[0], circuitId: circuitIds[0], cont_R1R2: '0.2', ins_L_E_MOhms: '>999', ins_testVoltageVDC: '500', polarityOk: true},
    {id: circuitIds[2], circuitId: circuitIds[2], cont_R1R2: '0.9', ins_L_E_MOhms: '200', ins_testVoltageVDC: '250', polarityOk: true},
  ])}`;
  await sql`INSERT INTO "report_observations" ${sql([
    {
      id: `entry-${key}`,
      reportId,
      itemNo: '2',
      order: '2',
      linkedItemRef: '1.2',
      code: 'C2',
      observationText: 'Isolator damaged',
      photos: sql.json(PHOTOS),
      sourceText: 'isolator cracked',
    },
    {
      id: `manual-${key}`,
      reportId,
      itemNo: '1',
      order: '1',
      linkedItemRef: 'manual',
      code: 'C3',
      observationText: 'No circuit labels',
      photos: sql.json([]),
      sourceText: null,
    },
  ] as never)}`;
  return {admin, office, clientId, reportId, boardIds, circuitIds};
}

interface Session {
  context: BrowserContext;
  page: Page;
  errors: string[];
  setOffline(offline: boolean): void;
}

async function signIn(member: {email: string; password: string}): Promise<Session> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  let offline = false;
  await app.serve(context, () => offline);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (process.env.KELVANOR_DEBUG_PAGE) page.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  await page.goto(`${api()}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
  return {
    context,
    page,
    errors,
    setOffline(next) {
      offline = next;
      if (next) app.zero.pause();
      else app.zero.resume();
    },
  };
}

/** A stored row as these tests read it: its id, and columns they only compare. */
type Row = {id: string; [column: string]: unknown};
/** The new report's row, with the parts these tests walk into. */
type ReportRow = Row & {
  serial_number: string;
  part5_summary: {observations: unknown[]};
  part7_supply_earthing: {supplyParameters: unknown};
  part9_inspection_schedule: {scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: [{id: string}, ...unknown[]]}}};
};

describe('EICR templates in Chromium against the stack', {timeout: 300_000}, () => {
  it('an office member saves an EICR as a template offline and starts a new EICR from it', async () => {
    // A failed first try may have left the sync proxy paused.
    app.zero.resume();
    const seeded = await seed();
    const {page, errors, setOffline, context} = await signIn(seeded.office);

    // The office role reads the technical content but may still change the job details.
    await goInApp(page, `/eicr/${seeded.reportId}/step/1`);
    const note = page.locator('[data-slot="certificate-read-only-note"]');
    await note.waitFor({timeout: 60_000});
    await expect(note.textContent()).resolves.toBe(
      'Technical content is read-only. Your office role can manage job details, but cannot edit technical certificate content.',
    );
    await page.waitForFunction(() => (document.getElementById('installation-address') as HTMLInputElement | null)?.value === '4 Terrace Row', null, {
      timeout: 60_000,
    });
    await expect(page.locator('[id="part3_details-generalCondition"]').isDisabled()).resolves.toBe(true);
    await expect(page.locator('#installation-address').isDisabled()).resolves.toBe(false);

    // Offline, the template is kept on the device and reaches the server once back online.
    setOffline(true);
    await page.waitForTimeout(1_000);
    await page.getByRole('button', {name: /More Actions/}).click();
    await page.getByRole('menuitem', {name: 'Save as Template'}).click();
    await expect(page.getByLabel('Template Name *').inputValue()).resolves.toBe('4 Terrace Row, Leeds');
    await page.getByLabel('Template Name *').fill('Terrace with sub-board');
    await page.getByRole('button', {name: 'Save Template'}).click();
    await page.locator('[data-sonner-toast]', {hasText: 'Template saved successfully'}).waitFor({timeout: 30_000});
    const templateRow = async () => {
      const [row] = await sql`SELECT * FROM "report_templates" WHERE "companyId" = ${seeded.admin.companyId}`;
      return (row as Row | undefined) ?? null;
    };
    await page.waitForTimeout(1_500);
    expect(await templateRow()).toBeNull();
    setOffline(false);
    await expect.poll(templateRow, {timeout: 60_000}).not.toBeNull();
    const template = (await templateRow())!;
    expect(template).toMatchObject({
      name: 'Terrace with sub-board',
      reportType: 'EICR',
      creatorId: seeded.office.id,
      outcomeType: 'unsatisfactory',
      buildingType: 'dwelling',
    });

    // Start from Template on the dashboard: the template's own client is readable, so the report is made at once.
    await goInApp(page, '/dashboard');
    await page.getByRole('button', {name: 'Create new report'}).click();
    await page.getByRole('menuitem', {name: /Start from Template/}).click();
    const dialog = page.getByRole('dialog', {name: 'Start from Template'});
    await dialog.getByRole('button', {name: /Terrace with sub-board/}).click();
    await page.waitForURL((url) => /^\/eicr\/[^/]+/.test(url.pathname) && !url.pathname.includes(seeded.reportId), {timeout: 30_000});
    const newId = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('[data-sonner-toast]', {hasText: 'New EICR created from template'}).waitFor({timeout: 30_000});

    const created = async () => {
      const [report] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${newId}`;
      if (!report) return null;
      const boards = await sql`SELECT * FROM "distribution_boards" WHERE "reportId" = ${newId} ORDER BY "order"`;
      const circuits = await sql`SELECT c.* FROM "report_circuits" c JOIN "distribution_boards" b ON b."id" = c."boardId"
        WHERE b."reportId" = ${newId} ORDER BY b."order", c."order"`;
      const tests = await sql`SELECT * FROM "report_circuit_tests" WHERE "id" IN ${sql(circuits.length ? circuits.map((c) => c.id as string) : [''])}`;
      const observations = await sql`SELECT * FROM "report_observations" WHERE "reportId" = ${newId} ORDER BY "order"`;
      return {
        report: report as ReportRow,
        boards: boards as unknown as Row[],
        circuits: circuits as unknown as Row[],
        tests: tests as unknown as Row[],
        observations: observations as unknown as Row[],
      };
    };
    await expect
      .poll(
        async () => {
          const got = await created();
          return got && [got.boards.length, got.circuits.length, got.tests.length, got.observations.length];
        },
        {timeout: 60_000},
      )
      .toEqual([2, 3, 2, 2]);
    const {report, boards, circuits, tests, observations} = (await created())!;

    expect(report).toMatchObject({
      creatorId: seeded.office.id,
      assigneeId: seeded.office.id,
      clientId: seeded.clientId,
      siteAddress: null,
      lockReferenceNumber: null,
      certificateRevision: 'AM4',
    });
    expect(report.serial_number).not.toBe('26100-TT');

    // New ids everywhere; each test row shares its circuit's id.
    const oldIds = new Set<string>([seeded.reportId, ...seeded.boardIds, ...seeded.circuitIds]);
    for (const row of [...boards, ...circuits]) expect(oldIds.has(row.id)).toBe(false);
    expect(new Set(tests.map((t) => t.id))).toEqual(new Set([circuits[0]!.id, circuits[2]!.id]));
    for (const test of tests) expect(test.circuitId).toBe(test.id);

    // The feed follows the copied board; a feed to a board outside the report is dropped.
    expect(circuits.map((c) => [c.description, c.boardId, c.feedsBoardId])).toEqual([
      ['Sub-main to DB2', boards[0]!.id, boards[1]!.id],
      ['Old garage feed', boards[0]!.id, null],
      ['Lights', boards[1]!.id, null],
    ]);

    // Readings belong to the old installation; the chosen test voltage stays.
    const testOf = (circuit: Row) => tests.find((t) => t.id === circuit.id)!;
    expect(testOf(circuits[0]!)).toMatchObject({cont_R1R2: null, ins_L_E_MOhms: null, polarityOk: null, ins_testVoltageVDC: '500'});
    expect(testOf(circuits[2]!)).toMatchObject({cont_R1R2: null, ins_testVoltageVDC: '250'});
    expect(boards[0]).toMatchObject({designation: 'DB1', zdbOhms: null, ipfAtDbkA: null});
    expect(report.part7_supply_earthing.supplyParameters).toEqual({nominalVoltageLineToEarthV: '230'});

    // The schedule's C2 comes back with its photos on the schedule entry, the manual C3 beside it, renumbered.
    const entry = report.part9_inspection_schedule.scheduleOfItemsInspected.intakeEquipment_1_0.consumerIsolatorPresent_1_2[0];
    expect(entry).toMatchObject({outcome: 'C2', photos: PHOTOS, sourceText: 'isolator cracked'});
    expect(entry.id).not.toBe(`entry-${seeded.admin.companyId.slice(0, 8)}`);
    expect(observations.map((o) => [o.code, o.linkedItemRef, o.itemNo])).toEqual([
      ['C3', 'manual', '1'],
      ['C2', '1.2', '2'],
    ]);
    expect(observations[1]!.id).toBe(entry.id);
    expect(observations[1]!.photos).toEqual(PHOTOS);
    for (const o of observations) expect(oldIds.has(o.id) || o.id.startsWith('manual-') || o.id.startsWith('entry-')).toBe(false);

    // Part 5 lists both observations again.
    expect(report.part5_summary).toMatchObject({
      generalCondition: 'Fair',
      urgentRemedialActionItems: '2',
      improvementRecommendedItems: '1',
      remedialActionRequired: true,
    });
    expect(report.part5_summary.observations).toHaveLength(2);

    // The new report opens in the editor, where it stays read-only for the office role.
    await note.waitFor({timeout: 60_000});
    await expect(page.getByTestId('certificate-serial').textContent()).resolves.toBe(report.serial_number);

    expect(errors).toEqual([]);
    await context.close();
  });
});
