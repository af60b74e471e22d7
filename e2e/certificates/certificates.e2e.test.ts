// The certificates list in Debian's Chromium against the real stack: PostgreSQL, the API
// with its PDF workers, and zero-cache, with the production web app as the API serves it.
import {execFile} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import {promisify} from 'node:util';
import type {Browser, Page} from 'playwright-core';
import {beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from './stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

const run = promisify(execFile);

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');

const SITE = '12 High Street, Leeds, LS1 4AB';

type SeededIds = Record<'eicr' | 'locked' | 'mw' | 'board' | 'circuit' | 'obs' | 'qs' | 'label' | 'link', string>;

interface Company {
  admin: TestAccount;
  ids: SeededIds;
}

async function seedCompany(options: {scheme: boolean}): Promise<Company> {
  const admin = await createAccount(sql);
  const c = admin.companyId;
  if (options.scheme) {
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Test Co' WHERE "id" = ${c}`;
  }
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${id('client')}, ${admin.id}, 'Acme Lettings', 'office@acme.test')`;
  const part1 = {installationDetails: {address: SITE, postcode: 'LS1 4AB'}, clientDetails: {name: 'Acme Lettings'}};
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress",
              "serial_number", "part1_details", "part3_details")
            VALUES (${id('eicr')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-02T10:00:00.000Z', ${SITE},
              '26061-7K', ${sql.json(part1)}, ${sql.json({overallAssessment: 'Satisfactory'})})`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${id('board')}, ${id('eicr')}, 'DB1', 1)`;
  await sql`INSERT INTO "report_circuits" ("id", "boardId", "description", "order") VALUES (${id('circuit')}, ${id('board')}, 'Kitchen sockets', 1)`;
  await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "cont_r1") VALUES (${id('circuit')}, ${id('circuit')}, '0.42')`;
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "itemNo", "order")
            VALUES (${id('obs')}, ${id('eicr')}, 'No RCD on sockets', 'C2', '1', 1)`;
  await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt")
            VALUES (${id('qs')}, ${c}, ${id('eicr')}, 'EICR', 'pending', '2026-03-02T10:00:00.000Z')`;
  await sql`INSERT INTO "smart_labels" ("id", "companyId", "reportId", "reportType", "createdAt")
            VALUES (${id('label')}, ${c}, ${id('eicr')}, 'EICR', '2026-03-02T10:00:00.000Z')`;
  await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
            VALUES (${id('link')}, ${id('label')}, ${id('eicr')}, 'EICR', '2026-03-02T10:00:00.000Z')`;
  // A locked EICR and an unlocked Minor Works, so the lock and type filters have something to tell apart.
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress",
              "serial_number", "lockReferenceNumber", "completedAt")
            VALUES (${id('locked')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-02-01T09:00:00.000Z', '7 Mill Lane, York',
              '26032-AB', 'EICR-20260201-7KQ2M9XD', '2026-02-01T12:00:00.000Z')`;
  await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number")
            VALUES (${id('mw')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-01-05T09:00:00.000Z', '3 Low Road, Hull', '26005-MW')`;
  return {
    admin,
    ids: {
      eicr: id('eicr'),
      locked: id('locked'),
      mw: id('mw'),
      board: id('board'),
      circuit: id('circuit'),
      obs: id('obs'),
      qs: id('qs'),
      label: id('label'),
      link: id('link'),
    },
  };
}

useStackSession((session) => ({browser, sql} = session));

const signIn = (member: {email: string; password: string}): Promise<Page> => signInOnStack(browser, api(), member);

const rowIds = (page: Page) => page.locator('[data-testid="certificate-row"]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row-id')));

async function expectRows(page: Page, ids: string[]): Promise<void> {
  await expect.poll(async () => (await rowIds(page)).sort(), {timeout: 30_000}).toEqual([...ids].sort());
}

async function openMenu(page: Page, id: string) {
  await page.locator(`[data-row-id="${id}"]`).getByRole('button', {name: 'Open menu'}).click();
}

describe('certificates list in Chromium', {timeout: 240_000}, () => {
  let company: Company;
  beforeAll(async () => {
    company = await seedCompany({scheme: true});
  });

  it('filters by the address, and restores the filters from storage when the bare page is opened again', async () => {
    const {ids} = company;
    const page = await signIn(company.admin);
    await goInApp(page, '/certificates');
    await expectRows(page, [ids.eicr, ids.locked, ids.mw]);
    await expect.poll(() => page.getByTestId('certificates-count').textContent()).toBe('3 certificates');

    await goInApp(page, '/certificates?lock=locked');
    await expectRows(page, [ids.locked]);
    await expect.poll(() => page.getByTestId('certificates-count').textContent()).toBe('1 of 3 certificates');
    await expect.poll(() => page.getByTestId('active-filters').textContent()).toContain('Lock: Locked');

    // Typing narrows the list once the debounce has passed, and the term joins the address.
    await goInApp(page, '/certificates?type=EICR');
    await expectRows(page, [ids.eicr, ids.locked]);
    await page.getByLabel('Search certificates').fill('Mill Lane');
    await expectRows(page, [ids.locked]);
    await expect.poll(() => new URL(page.url()).search).toBe('?q=Mill+Lane&type=EICR');

    // Away and back to a bare address: the stored filters come back into the URL.
    await goInApp(page, '/dashboard');
    await page.getByTestId('certificates-page').waitFor({state: 'detached'});
    await goInApp(page, '/certificates');
    await expect.poll(() => new URL(page.url()).search).toBe('?q=Mill+Lane&type=EICR');
    await expectRows(page, [ids.locked]);
    await expect(page.getByLabel('Search certificates').inputValue()).resolves.toBe('Mill Lane');

    // A reload keeps them too, and an impossible date in the address is ignored.
    await page.goto(`${api()}/certificates?type=Minor+Works&from=2024-02-30`);
    await expectRows(page, [ids.mw]);
    await page.context().close();
  });

  it('"Print PDF" downloads <site>-EICR-<serial>.pdf with the site address in its text', async () => {
    const page = await signIn(company.admin);
    await goInApp(page, '/certificates');
    await expectRows(page, [company.ids.eicr, company.ids.locked, company.ids.mw]);
    await openMenu(page, company.ids.eicr);
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60_000}), page.getByRole('menuitem', {name: 'Print PDF'}).click()]);
    expect(download.suggestedFilename()).toBe('12-High-Street-Leeds-LS1-4AB-EICR-26061-7K.pdf');
    const file = await download.path();
    const bytes = await readFile(file);
    expect(bytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
    // Reading order, with line breaks inside a wrapped box read as spaces.
    const {stdout} = await run('pdftotext', [file, '-']);
    const text = stdout.replace(/\s+/g, ' ');
    expect(text).toContain(SITE);
    expect(text).toContain('Kitchen sockets');
    await page.context().close();
  });

  it('a non-admin of a company without scheme registration is blocked before any request', async () => {
    const other = await seedCompany({scheme: false});
    const employee = await createAccount(sql);
    // Move the new member into the unregistered company as an employee.
    await sql`UPDATE "user" SET "companyId" = ${other.admin.companyId}, "role" = 'employee', "name" = 'Emma Employee' WHERE "id" = ${employee.id}`;
    const page = await signIn(employee);
    const pdfRequests: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/api/convert-to-pdf')) pdfRequests.push(request.url());
    });
    await goInApp(page, '/certificates');
    await expect.poll(async () => (await rowIds(page)).length, {timeout: 30_000}).toBe(3);
    await openMenu(page, other.ids.eicr);
    await page.getByRole('menuitem', {name: 'Print PDF'}).click();
    const toast = page.locator('[data-sonner-toast]', {hasText: 'Action Blocked'});
    await toast.waitFor({timeout: 15_000});
    await expect(toast.textContent()).resolves.toContain('Company registration details are missing. Please contact an administrator.');
    await page.waitForTimeout(1_000);
    expect(pdfRequests).toEqual([]);
    await page.context().close();
  });

  it('duplicates an EICR with its boards and observations, and converts one to an EIC, through the server', async () => {
    const own = await seedCompany({scheme: true});
    const page = await signIn(own.admin);
    await goInApp(page, '/certificates');
    await expectRows(page, [own.ids.eicr, own.ids.locked, own.ids.mw]);

    await openMenu(page, own.ids.eicr);
    await page.getByRole('menuitem', {name: 'Duplicate'}).click();
    await page.waitForURL(/\/eicr\/[^/]+\/step\/1$/, {timeout: 30_000});
    const copyId = new URL(page.url()).pathname.split('/')[2]!;
    expect(copyId).not.toBe(own.ids.eicr);
    await expect
      .poll(
        async () => {
          const [r] = await sql`
          SELECT r."serial_number", r."creatorId", r."lockReferenceNumber", r."siteAddress",
                 (SELECT count(*)::int FROM "distribution_boards" b WHERE b."reportId" = r."id") AS boards,
                 (SELECT count(*)::int FROM "report_circuits" c JOIN "distribution_boards" b ON b."id" = c."boardId" WHERE b."reportId" = r."id") AS circuits,
                 (SELECT count(*)::int FROM "report_observations" o WHERE o."reportId" = r."id") AS observations
          FROM "eicr_reports" r WHERE r."id" = ${copyId}`;
          return r ?? null;
        },
        {timeout: 30_000},
      )
      .toMatchObject({creatorId: own.admin.id, lockReferenceNumber: null, siteAddress: SITE, boards: 1, circuits: 1, observations: 1});

    await goInApp(page, '/certificates');
    await expect.poll(async () => (await rowIds(page)).length, {timeout: 30_000}).toBe(4);
    await openMenu(page, own.ids.eicr);
    await page.getByRole('menuitem', {name: 'Convert to EIC'}).click();
    await page.waitForURL(/\/eic\/[^/]+$/, {timeout: 30_000});
    const eicId = new URL(page.url()).pathname.split('/')[2]!;
    await expect
      .poll(
        async () => {
          const [r] = await sql`
          SELECT r."siteAddress", (SELECT count(*)::int FROM "distribution_boards" b WHERE b."eicReportId" = r."id") AS boards
          FROM "eic_reports" r WHERE r."id" = ${eicId}`;
          return r ?? null;
        },
        {timeout: 30_000},
      )
      .toEqual({siteAddress: SITE, boards: 1});
    // The source is unchanged.
    const [source] = await sql`SELECT "serial_number" FROM "eicr_reports" WHERE "id" = ${own.ids.eicr}`;
    expect(source!.serial_number).toBe('26061-7K');
    await page.context().close();
  });

  it('"Save as Template" from the row menu stores the EICR without ids, client or readings, for an office member too', async () => {
    const own = await seedCompany({scheme: true});
    await sql`UPDATE "report_circuit_tests" SET "ins_testVoltageVDC" = '500' WHERE "id" = ${own.ids.circuit}`;
    const office = await createAccount(sql);
    await sql`UPDATE "user" SET "companyId" = ${own.admin.companyId}, "role" = 'office_staff', "name" = 'Olive Office' WHERE "id" = ${office.id}`;
    const page = await signIn(office);
    await goInApp(page, '/certificates');
    await expectRows(page, [own.ids.eicr, own.ids.locked, own.ids.mw]);
    await openMenu(page, own.ids.eicr);
    await page.getByRole('menuitem', {name: 'Save as Template'}).click();
    const name = page.getByLabel('Template Name *');
    await expect.poll(() => name.inputValue(), {timeout: 30_000}).toBe(SITE);
    await name.fill('Leeds terrace EICR');
    await page.getByRole('button', {name: 'Save Template'}).click();
    await page.locator('[data-sonner-toast]', {hasText: 'Template saved successfully'}).waitFor({timeout: 30_000});

    const stored = async () => {
      const [row] = await sql`SELECT * FROM "report_templates" WHERE "companyId" = ${own.admin.companyId} AND "name" = 'Leeds terrace EICR'`;
      return row ?? null;
    };
    await expect.poll(stored, {timeout: 30_000}).not.toBeNull();
    const template = (await stored())!;
    expect(template).toMatchObject({reportType: 'EICR', creatorId: office.id, outcomeType: 'satisfactory', updatedAt: null});
    const data = template.templateData as {
      part1_details: unknown;
      boards: [{circuits: [unknown, ...unknown[]]; circuit_tests: [unknown, ...unknown[]]}, ...unknown[]];
      observations: [unknown, ...unknown[]];
    };
    expect(data).toMatchObject({siteAddress: null, _originalClientId: `client-${own.admin.companyId.slice(0, 8)}`});
    for (const key of ['id', 'clientId', 'serial_number', 'companyId', 'part11a_db_details']) expect(data).not.toHaveProperty(key);
    expect(data.part1_details).not.toHaveProperty('installationDetails');
    // The board and circuit come from the rows behind the list, and the reading stays behind.
    expect(data.boards).toHaveLength(1);
    expect(data.boards[0]).toMatchObject({id: 'template-board-1', designation: 'DB1'});
    expect(data.boards[0].circuits).toEqual([expect.objectContaining({description: 'Kitchen sockets'})]);
    expect(data.boards[0].circuits[0]).not.toHaveProperty('id');
    expect(data.boards[0].circuit_tests).toEqual([expect.objectContaining({ins_testVoltageVDC: '500'})]);
    for (const key of ['id', 'circuitId', 'cont_r1']) expect(data.boards[0].circuit_tests[0]).not.toHaveProperty(key);
    expect(data.observations).toEqual([expect.objectContaining({observationText: 'No RCD on sockets', code: 'C2'})]);
    expect(data.observations[0]).not.toHaveProperty('id');
    expect(data.observations[0]).not.toHaveProperty('itemNo');
    await page.context().close();
  });

  it('delete asks for the address, then leaves no child rows in PostgreSQL', async () => {
    const {ids} = company;
    const page = await signIn(company.admin);
    await goInApp(page, '/certificates');
    await expectRows(page, [ids.eicr, ids.locked, ids.mw]);
    await openMenu(page, ids.eicr);
    await page.getByRole('menuitem', {name: 'Delete'}).click();
    const dialog = page.getByTestId('delete-certificate-dialog');
    await expect(dialog.textContent()).resolves.toContain('To confirm, type 12 high street below:');
    const confirm = dialog.getByRole('button', {name: 'Delete Certificate'});
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByPlaceholder('Type to confirm...').fill('12HIGHSTREET');
    await confirm.click();
    await page.locator('[data-sonner-toast]', {hasText: 'Certificate deleted successfully!'}).waitFor({timeout: 30_000});
    await expectRows(page, [ids.locked, ids.mw]);

    const count = async () => {
      const [r] = await sql`
        SELECT (SELECT count(*) FROM "eicr_reports" WHERE "id" = ${ids.eicr})
             + (SELECT count(*) FROM "distribution_boards" WHERE "reportId" = ${ids.eicr})
             + (SELECT count(*) FROM "report_circuits" WHERE "id" = ${ids.circuit})
             + (SELECT count(*) FROM "report_circuit_tests" WHERE "id" = ${ids.circuit})
             + (SELECT count(*) FROM "report_observations" WHERE "reportId" = ${ids.eicr})
             + (SELECT count(*) FROM "qs_notifications" WHERE "reportId" = ${ids.eicr})
             + (SELECT count(*) FROM "smart_label_links" WHERE "reportId" = ${ids.eicr})
             + (SELECT count(*) FROM "report_summaries" WHERE "id" = ${ids.eicr}) AS n`;
      return Number(r!.n);
    };
    await expect.poll(count, {timeout: 30_000}).toBe(0);
    const [label] = await sql`SELECT "reportId" FROM "smart_labels" WHERE "id" = ${ids.label}`;
    expect(label?.reportId ?? null).toBeNull();
    // The other reports are untouched.
    const [left] = await sql`SELECT count(*)::int AS n FROM "eicr_reports" WHERE "id" = ${ids.locked}`;
    expect(left!.n).toBe(1);
    await page.context().close();
  });
});
