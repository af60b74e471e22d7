// The domestic fire alarm certificate in Debian's Chromium against the real
// stack: a blank form from the new-report menu, stored once its client is
// chosen; Parts 2 to 6 open once the address is in; ticks, the associated
// certificate and the signatures reach PostgreSQL; an edit made offline
// survives a reload and reaches the server; a template of it keeps no
// signature; "Lock & Print PDF" saves the site's FA file.
import {execFile} from 'node:child_process';
import {readFile, writeFile} from 'node:fs/promises';
import path from 'node:path';
import {promisify} from 'node:util';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const stack = appStack('fire-alarm-certificate');
const shots = artifactsDir('fire-alarm-certificate');
const api = () => inject('apiUrl');
const certificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "fire_alarm_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const CARDS = '[data-slot="fire-alarm-cards"]';

let app: OfflineApp;
let offline = false;
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});
const cutOff = (next: boolean) => {
  offline = next;
  if (next) app.zero.pause();
  else app.zero.resume();
};

describe('fire alarm certificate on the real stack', {timeout: 300_000}, () => {
  it('starts from the menu, is filled and signed, keeps an offline edit, saves a bare template and locks and prints as <site>-FA-<serial>.pdf', async () => {
    const {admin, sql} = stack;
    // A second attempt starts from the same company as the first: what that one stored goes.
    await sql`DELETE FROM "fire_alarm_reports" WHERE "companyId" = ${admin.companyId}`;
    await sql`DELETE FROM "report_templates" WHERE "companyId" = ${admin.companyId} AND "reportType" = 'FA'`;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123' WHERE "id" = ${admin.companyId}`;
    const [client] = await sql`SELECT "id" FROM "client" WHERE "ownerId" = ${admin.id} AND "name" = 'Mill Lane Lettings'`;
    // An issued Minor Works certificate for the associated certificate picker to offer.
    await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateRevision", "lockReferenceNumber", "completedAt")
              VALUES (${`mw-${admin.companyId.slice(0, 8)}`}, ${admin.id}, ${admin.id}, ${client!.id}, ${admin.companyId}, '2026-03-09T09:00:00.000Z',
                'Quay St', '25001-9Z', 'AM4', 'LOCK-MW', '2026-03-09T09:00:00.000Z')
              ON CONFLICT ("id") DO NOTHING`;
    const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
    await app.serve(context, () => offline);
    const page = await context.newPage();
    stack.track(page);
    await page.goto(`${api()}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    await goInApp(page, '/dashboard');
    await page.locator('#new-eicr-button').click();
    await page.getByRole('menuitem', {name: /Fire alarm/}).click();
    await page.getByRole('menuitem', {name: /Domestic Fire Alarm/}).click();
    await page.waitForURL(/\/fire-alarm\/new$/, {timeout: 60_000});
    await page.locator('#client-select').waitFor({timeout: 60_000});
    expect(await page.locator(CARDS).isDisabled()).toBe(true);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/fire-alarm\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    expect(await page.locator(CARDS).isDisabled()).toBe(true);
    await page.locator('#installation-address').fill('12, High St.');
    await poll(async () => (await certificates()).map((r) => [r.id, r.siteAddress, r.part1_details?.clientDetails?.name]), 60_000).toEqual([
      [id, '12, High St.', 'Mill Lane Lettings'],
    ]);
    await poll(() => page.locator(CARDS).isDisabled()).toBe(false);
    const serial = String((await certificates())[0]!.serial_number);

    const part4 = page.locator('#part-4');
    await page.locator('#part-3').getByRole('checkbox', {name: 'LD2'}).click();
    await part4.getByRole('checkbox', {name: 'Heat test'}).click();
    await part4.getByText('No Sound Pressure Level Meters registered. Add one in Settings → Equipment.').waitFor();
    await part4.getByRole('button', {name: 'Search certificates'}).click();
    const picker = page.getByRole('dialog', {name: 'Select Associated Certificate'});
    await picker.getByRole('option', {name: /MWC18_4-25001-9Z/}).click({timeout: 60_000});
    await picker.waitFor({state: 'hidden'});
    expect(await part4.getByLabel('Serial No.').inputValue()).toBe('MWC18_4-25001-9Z');

    // Bulk from Signatory 2 signs it and Signatory 1; the supervisor's review only from its own picker.
    const part6 = page.locator('#part-6');
    await part6.getByRole('region', {name: 'Signatory 2'}).getByRole('button', {name: 'Sign As...'}).click();
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await poll(async () => {
      const p = (await certificates())[0]!.part6_certification ?? {};
      return [p.signatory1Name, p.signatory2Name, p.signatory1SignerUserId, p.supervisorName ?? ''];
    }, 60_000).toEqual(['TEST MEMBER', 'TEST MEMBER', admin.id, '']);
    await part6.getByRole('region', {name: 'Reviewed by Qualified Supervisor'}).getByRole('button', {name: 'Sign As...'}).click();
    await page.getByRole('button', {name: 'Sign Document'}).click();
    await poll(async () => (await certificates())[0]!.part6_certification?.supervisorSignerUserId, 60_000).toBe(admin.id);
    await poll(async () => {
      const row = (await certificates())[0]!;
      return [row.part3_grade_category?.systemCategory?.LD2, row.part4_commissioning?.heatTest, row.part4_commissioning?.associatedCertificateSerialNo];
    }, 60_000).toEqual([true, true, 'MWC18_4-25001-9Z']);
    await page.screenshot({path: path.join(shots, 'filled.png'), fullPage: true});

    // An edit made offline stays on the device through a reload and reaches the server once back.
    const description = page.locator('#part-2').getByRole('textbox').first();
    cutOff(true);
    try {
      await page.waitForTimeout(1_000);
      await description.fill('LD2 system in a flat');
      await page.waitForTimeout(1_500);
      await page.reload();
      await poll(() => page.locator('#part-2').getByRole('textbox').first().inputValue(), 60_000).toBe('LD2 system in a flat');
    } finally {
      cutOff(false);
    }
    await poll(async () => (await certificates())[0]!.part2_system_details?.description, 90_000).toBe('LD2 system in a flat');

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Save as Template'}).click();
    await page.locator('#template-name').fill('Flat LD2');
    await page.getByRole('button', {name: 'Save Template'}).click();
    await poll(
      async () => (await sql`SELECT "templateData" FROM "report_templates" WHERE "companyId" = ${admin.companyId} AND "reportType" = 'FA'`).length,
      60_000,
    ).toBe(1);
    const [template] = await sql`SELECT "templateData" FROM "report_templates" WHERE "companyId" = ${admin.companyId} AND "reportType" = 'FA'`;
    const kept = template!.templateData.part6_certification ?? {};
    expect(Object.keys(kept).filter((k) => /^(signatory1|signatory2|supervisor)/.test(k))).toEqual([]);
    expect(template!.templateData.part4_commissioning?.heatTest).toBe(true);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`12-High-St-FA-${serial}.pdf`);
    const pdf = await readFile(await download.path());
    const pdfPath = path.join(shots, 'certificate.pdf');
    await writeFile(pdfPath, pdf);
    const {stdout: text} = await promisify(execFile)('pdftotext', ['-layout', pdfPath, '-']);
    for (const expected of ['LD2 system in a flat', 'MWC18_4-25001-9Z', 'TEST MEMBER', serial]) expect(text).toContain(expected);
    const [row] = await sql`SELECT "lockReferenceNumber" FROM "fire_alarm_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(shots, 'locked.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
