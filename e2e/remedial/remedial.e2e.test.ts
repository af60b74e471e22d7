// Follow-up certificates in Debian's Chromium against the real stack (PostgreSQL, the API
// server and zero-cache, with the production web app): remedial Minor Works from the EICR
// editor's "Remedial Works", and a satisfactory EICR from the certificates list.
import type {Browser, Page} from 'playwright-core';
import {beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const SITE = '4 Canal Street, Leeds';

interface Seeded {
  admin: TestAccount;
  eicr: string;
  mw: string;
  obs: Record<'linked' | 'open' | 'improvement', string>;
}

async function seed(): Promise<Seeded> {
  const admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Canal Lettings')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
              "certificateRevision", "part1_details", "part2_details", "part3_details", "part4_details")
            VALUES (${id('eicr')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-02T10:00:00.000Z', ${SITE}, '26061-RW', 'AM4',
              ${sql.json({installationDetails: {address: SITE}})}, ${sql.json({inspectionDates: '2026-03-01'})},
              ${sql.json({overallAssessment: 'Unsatisfactory'})}, ${sql.json({declaration: {inspectorName: 'Ian', inspectorSignature: 'sig', date: '2026-03-01'}})})`;
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order") VALUES
    (${id('o-linked')}, ${id('eicr')}, 'No RCD on sockets', 'C2', 'manual', '1', '1'),
    (${id('o-open')}, ${id('eicr')}, 'Loose neutral at DB1', 'C2', 'manual', '2', '2'),
    (${id('o-improve')}, ${id('eicr')}, 'Labels missing', 'C3', 'manual', '3', '3')`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "location", "order") VALUES (${id('board')}, ${id('eicr')}, 'DB1', 'Hall', 1)`;
  await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "conductorLiveCsa", "order")
            VALUES (${id('circuit')}, ${id('board')}, '4', 'Kitchen sockets', '2.5', 1)`;
  await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "cont_R1R2") VALUES (${id('circuit')}, ${id('circuit')}, '0.42')`;
  await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number")
            VALUES (${id('mw')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-03T09:00:00.000Z', ${SITE}, '26062-MW')`;
  await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
            VALUES (${id('link')}, ${id('o-linked')}, ${id('eicr')}, ${id('mw')}, '2026-03-03T09:00:00.000Z')`;
  return {admin, eicr: id('eicr'), mw: id('mw'), obs: {linked: id('o-linked'), open: id('o-open'), improvement: id('o-improve')}};
}

const sourceRow = async (reportId: string) => {
  const [row] = await sql`SELECT to_jsonb(r)::text AS t FROM "eicr_reports" r WHERE r.id = ${reportId}`;
  return row!.t as string;
};

useStackSession((session) => ({browser, sql} = session));

async function openActions(page: Page, item: string) {
  await page.getByRole('button', {name: 'More Actions'}).click();
  await page.getByRole('menuitem', {name: item}).click();
}

describe('remedial works and the satisfactory EICR in Chromium', {timeout: 240_000}, () => {
  let s: Seeded;
  beforeAll(async () => {
    s = await seed();
  });

  it('Remedial Works: C1 and C2 by default, one linked of two, and a new certificate opens its page with the open observation and the chosen circuit, and then shows its serial', async () => {
    const page = await signInOnStack(browser, api(), s.admin);
    await goInApp(page, `/eicr/${s.eicr}/step/1`);
    await openActions(page, 'Remedial Works');
    const dialog = page.getByRole('dialog', {name: 'Remedial Works'});
    await dialog.getByText('1/2 observations linked (50%)').waitFor({timeout: 30_000});
    expect(await dialog.getByRole('button', {name: /Urgent \(1\/2\)/}).getAttribute('aria-pressed')).toBe('true');
    expect(await dialog.getByRole('button', {name: /Improvement \(0\/1\)/}).getAttribute('aria-pressed')).toBe('false');
    await dialog.getByRole('button', {name: '26062-MW'}).waitFor();

    await dialog.getByRole('button', {name: 'Create MW'}).click();
    const create = page.getByRole('dialog', {name: 'Create Remedial Minor Works'});
    await create.locator('#remedial-board').click();
    await page.getByRole('option', {name: 'DB1 — Hall'}).click();
    await create.getByLabel('Circuit 4 — Kitchen sockets').click();
    await create.getByRole('button', {name: 'Create Minor Works'}).click();
    await page.waitForURL(/\/minor-works\/[A-Za-z0-9_-]{21}$/, {timeout: 30_000});
    const mwId = new URL(page.url()).pathname.split('/').pop()!;
    // The page opens with the open observation as the work and the chosen circuit's values.
    await expect
      .poll(() => page.locator('#mw-part-2').getByLabel('Description of the Minor Electrical Installation Work').inputValue(), {timeout: 30_000})
      .toBe('[C2] Loose neutral at DB1');
    const part3 = page.locator('#mw-part-3');
    expect(await part3.getByLabel('Description and Ref No').inputValue()).toBe('Kitchen sockets');
    expect(await part3.getByLabel('DB / Consumer Unit Ref No').inputValue()).toBe('DB1');
    expect(await part3.getByLabel('CSA Live').inputValue()).toBe('2.5');
    expect(await page.evaluate(() => (history.state as {initialReportData?: {sourceEicrId?: string}} | null)?.initialReportData?.sourceEicrId)).toBe(s.eicr);
    await expect
      .poll(async () => (await sql`SELECT "observationId" FROM "remedial_links" WHERE "minorWorksReportId" = ${mwId}`).map((r) => r.observationId), {
        timeout: 30_000,
      })
      .toEqual([s.obs.open]);
    const [mw] = await sql`SELECT "serial_number", "sourceEicrId", "isClientAccessUnlocked" FROM "minor_works_reports" WHERE "id" = ${mwId}`;
    expect(mw).toMatchObject({sourceEicrId: s.eicr, isClientAccessUnlocked: false});

    await goInApp(page, `/eicr/${s.eicr}/step/1`);
    await openActions(page, 'Remedial Works');
    await page.getByText('2/2 observations linked (100%)').waitFor({timeout: 30_000});
    await page
      .getByRole('dialog', {name: 'Remedial Works'})
      .getByRole('button', {name: String(mw!.serial_number)})
      .waitFor();
    await page.context().close();
  });

  it('Danger Notices: a C2 without text cannot be chosen; a notice from two gives "2 of 2 C1/C2 observations linked · 1 notice"', async () => {
    const c = s.admin.companyId;
    const eicr = `dn-eicr-${c.slice(0, 8)}`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "part3_details")
              VALUES (${eicr}, ${s.admin.id}, ${s.admin.id}, ${`client-${c.slice(0, 8)}`}, ${c}, '2026-03-04T10:00:00.000Z', ${SITE}, '26063-DN',
                ${sql.json({overallAssessment: 'Unsatisfactory'})})`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order") VALUES
      (${`dn-a-${c.slice(0, 8)}`}, ${eicr}, 'Exposed live parts at DB1', 'C1', 'manual', '1', '1'),
      (${`dn-b-${c.slice(0, 8)}`}, ${eicr}, 'Damaged socket in kitchen', 'C2', 'manual', '2', '2')`;
    const page = await signInOnStack(browser, api(), s.admin);
    await goInApp(page, `/eicr/${eicr}/step/1`);
    await openActions(page, 'Danger Notices');
    const dialog = page.getByRole('dialog', {name: 'Danger Notices'});
    await dialog.getByText('0 of 2 C1/C2 observations linked · 0 notices').waitFor({timeout: 30_000});
    const numbers = await dialog.getByRole('checkbox').evaluateAll((boxes) => boxes.map((b) => b.getAttribute('aria-label')));
    for (const name of numbers) await dialog.getByRole('checkbox', {name: name!}).click();
    await dialog.getByRole('button', {name: 'Create Danger Notice (2)'}).click();
    await page.waitForURL(/\/danger-notice\/[A-Za-z0-9_-]{21}$/, {timeout: 30_000});
    const noticeId = new URL(page.url()).pathname.split('/').pop()!;
    await expect
      .poll(
        async () => (await sql`SELECT "part2_danger" FROM "danger_notice_reports" WHERE "id" = ${noticeId}`)[0]?.part2_danger?.sourceEicr?.observations?.length,
        {timeout: 30_000},
      )
      .toBe(2);

    await goInApp(page, `/eicr/${eicr}/step/1`);
    await openActions(page, 'Danger Notices');
    await page.getByText('2 of 2 C1/C2 observations linked · 1 notice').waitFor({timeout: 30_000});
    await page.getByText('Every C1 or C2 observation is already linked to a Danger Notice.').waitFor();
    await page.keyboard.press('Escape');

    // A C2 without a description cannot be chosen.
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order")
              VALUES (${`dn-c-${c.slice(0, 8)}`}, ${eicr}, '', 'C2', 'manual', '3', '3')`;
    await goInApp(page, '/dashboard');
    await goInApp(page, `/eicr/${eicr}/step/1`);
    await openActions(page, 'Danger Notices');
    const again = page.getByRole('dialog', {name: 'Danger Notices'});
    await again.getByText('Add an observation description first.').waitFor({timeout: 30_000});
    expect(await again.getByRole('checkbox').isDisabled()).toBe(true);
    await page.context().close();
  });

  it('Mark satisfactory from the list: missing snippets keep it disabled; with them and every fault confirmed the new EICR opens at step 1', async () => {
    const page = await signInOnStack(browser, api(), s.admin);
    const before = await sourceRow(s.eicr);
    await goInApp(page, '/certificates');
    const row = page.locator(`[data-row-id="${s.eicr}"]`);
    await row.getByRole('button', {name: 'Open menu'}).click({timeout: 30_000});
    await page.getByRole('menuitem', {name: 'Mark satisfactory'}).click();
    let dialog = page.getByRole('dialog', {name: 'Mark EICR satisfactory'});
    await dialog.getByText('Required snippets are missing').waitFor({timeout: 30_000});
    await dialog.getByRole('button', {name: 'Check all'}).click();
    expect(await dialog.getByRole('button', {name: 'Create satisfactory EICR'}).isDisabled()).toBe(true);
    await dialog.getByRole('button', {name: 'Cancel'}).click();

    const now = new Date().toISOString();
    for (const [n, path, text] of [
      [1, 'part2_details.reasonForReport', 'This electrical installation has been re-inspected following remedial work.'],
      [2, 'part3_details.generalCondition', 'Following the completion of remedial work the installation is in good order.'],
      [3, 'part4_details.reasonForRecommendation', 'At the time of inspection no further work was required.'],
    ] as const) {
      await sql`INSERT INTO "snippets" ("id", "companyId", "createdBy", "reportType", "fieldPath", "title", "content", "createdAt")
                VALUES (${`sn${n}-${s.admin.companyId.slice(0, 8)}`}, ${s.admin.companyId}, ${s.admin.id}, 'EICR', ${path}, ${'Satisfactory ' + n}, ${text}, ${now})`;
    }
    await row.getByRole('button', {name: 'Open menu'}).click();
    await page.getByRole('menuitem', {name: 'Mark satisfactory'}).click();
    dialog = page.getByRole('dialog', {name: 'Mark EICR satisfactory'});
    await dialog.getByText('0 of 2 confirmed').waitFor({timeout: 30_000});
    const createButton = dialog.getByRole('button', {name: 'Create satisfactory EICR'});
    expect(await createButton.isDisabled()).toBe(true);
    await dialog.getByRole('button', {name: 'Check all'}).click();
    await createButton.click();
    await page.waitForURL(/\/eicr\/[A-Za-z0-9_-]{21}\/step\/1$/, {timeout: 30_000});
    const newId = new URL(page.url()).pathname.split('/')[2]!;
    await expect
      .poll(async () => (await sql`SELECT "part3_details" FROM "eicr_reports" WHERE "id" = ${newId}`)[0]?.part3_details?.overallAssessment, {timeout: 30_000})
      .toBe('Satisfactory');
    const [created] = await sql`SELECT "part4_details" FROM "eicr_reports" WHERE "id" = ${newId}`;
    expect(created!.part4_details.declaration).toEqual({inspectorName: 'Ian'});
    expect(await sourceRow(s.eicr)).toBe(before);
    await page.context().close();
  });
});
