// Issuing, printing and e-mailing a logbook visit in Debian's Chromium against the real
// stack, served by an API server of this file's own that sends to a loopback SMTP sink:
// issuing waits for a fault photo still queued on the device; the issued visit turns
// read-only, holds the lock reference in PostgreSQL, prints under its own file name with
// its serial inside and is e-mailed to the client; a repair logged on the site logbook
// afterwards leaves the issued record and its PDF as they were.
import {execFile} from 'node:child_process';
import {readFile, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import {promisify} from 'node:util';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {attachmentOf} from '../../server/src/mail/smtpSink.ts';
import {artifactsDir} from '../support/browser.ts';
import {startMailingApi, type MailingApi} from '../support/mailingApi.ts';
import {useStackSession} from '../support/stackSession.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

let browser: Browser;
let sql: Sql;
let api: MailingApi;
useStackSession((session) => ({browser, sql} = session));
beforeAll(async () => {
  api = await startMailingApi(sql);
});
afterAll(async () => {
  await api?.close();
});

// A 2 x 2 red PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==';
const shots = artifactsDir('el-logbook');
const pdfText = async (name: string, pdf: Buffer): Promise<string> => {
  const pdfPath = join(shots, name);
  await writeFile(pdfPath, pdf);
  return (await promisify(execFile)('pdftotext', ['-layout', pdfPath, '-'])).stdout;
};
const printVisit = async (page: Page, name: string) => {
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120_000}), page.getByRole('button', {name: 'Print PDF'}).click()]);
  return {filename: download.suggestedFilename(), text: await pdfText(name, await readFile((await download.path())!))};
};

async function until<T>(what: string, read: () => Promise<T>, done: (value: T) => boolean, timeout = 60_000): Promise<T> {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

describe('issuing a logbook visit', {timeout: 300_000}, () => {
  it('waits for a queued photo, then issues, prints and e-mails the visit; a later repair leaves the issued PDF as it was', async () => {
    const admin = await createAccount(sql);
    const c = admin.companyId;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Beam Sparks' WHERE "id" = ${c}`;
    const tag = c.slice(0, 8);
    const clientId = `elic-${tag}`;
    const logbookId = `elib-${tag}`;
    const visitId = `eliv-${tag}`;
    const serial = `ELL-${tag
      .toUpperCase()
      .replace(/[^0-9A-F]/g, '0')
      .padEnd(8, '0')}`;
    const row = {companyId: c, clientId, creatorId: admin.id, createdAt: '2026-12-01T09:00:00.000Z'};
    await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${clientId}, ${admin.id}, 'Beacon Estates', 'office@beacon.test')`;
    await sql`INSERT INTO "el_logbooks" ${sql({
      ...row,
      id: logbookId,
      assigneeId: admin.id,
      siteAddress: '3 Beacon Way',
      part1_details: sql.json({clientDetails: {name: 'Beacon Estates'}}) as never,
      system_details: sql.json({name: 'Beacon depot', requiredDurationMinutes: '180'}) as never,
    })}`;
    await sql`INSERT INTO "el_logbook_reports" ${sql({
      ...row,
      id: visitId,
      logbookId,
      assigneeId: admin.id,
      siteAddress: '3 Beacon Way',
      serial_number: serial,
      part1_details: sql.json({clientDetails: {name: 'Beacon Estates'}}) as never,
      system_details: sql.json({name: 'Beacon depot', requiredDurationMinutes: '180'}) as never,
      visit_details: sql.json({testDate: '2026-12-14', testTime: '09:30', engineer: 'Test Member', testType: 'MONTHLY', method: 'MANUAL'}) as never,
      declaration: sql.json({confirmation: true, testerName: 'Test Member', testerSignature: 'Test Member', testerDate: '2026-12-14'}) as never,
    })}`;
    for (const [index, asset] of ['EL-01', 'EL-02'].entries()) {
      const fittingId = `${visitId}-f${index}`;
      const details = {group: 'Building 1', assetNumber: asset, location: `Stair ${index + 1}`, fittingType: 'Bulkhead', ratedDurationMinutes: '180'};
      await sql`INSERT INTO "el_lighting_assets" ${sql({...row, id: fittingId, logbookId, details: sql.json(details) as never})}`;
      await sql`INSERT INTO "el_lighting_results" ${sql({
        ...row,
        id: `${visitId}-r${index}`,
        logbookId,
        reportId: visitId,
        assetId: fittingId,
        asset_snapshot: sql.json(details) as never,
        details: sql.json(
          index === 0
            ? {outcome: 'PASS', functional: 'PASS', supplyRestored: 'PASS', visual: '', elapsedMinutes: '', reason: '', notes: ''}
            : {outcome: 'FAIL', functional: 'FAIL', supplyRestored: '', visual: '', elapsedMinutes: '', reason: 'Lamp does not light', notes: ''},
        ) as never,
      })}`;
    }
    await sql`INSERT INTO "el_lighting_faults" ${sql({
      ...row,
      id: `${visitId}-fault`,
      logbookId,
      reportId: visitId,
      resultId: `${visitId}-r1`,
      assetId: `${visitId}-f1`,
      details: sql.json({failureDate: '2026-12-14', reason: 'Lamp does not light', safeguards: '', notification: ''}) as never,
      photos: sql.json([]) as never,
    })}`;

    const page = await signInOnStack(browser, api.origin, admin);
    await goInApp(page, '/certificates');
    await goInApp(page, `/el-logbook/${visitId}`);
    await page.getByTestId('result-row').nth(1).waitFor({timeout: 60_000});
    await page.getByText('Changes synchronised').waitFor({timeout: 60_000});
    expect(await page.getByLabel('Visit notes').isDisabled()).toBe(false);

    // Offline, nothing can be issued or printed from what the server may not have seen.
    const actions = page.getByTestId('visit-actions');
    await page.context().setOffline(true);
    await page.getByText('Offline: changes save on this device').waitFor({timeout: 60_000});
    for (const name of ['Issue visit', 'Print PDF', 'Email visit report']) expect(await actions.getByRole('button', {name}).isDisabled()).toBe(true);
    await page.context().setOffline(false);
    await page.getByText('Changes synchronised').waitFor({timeout: 60_000});

    // A fault photo that has not reached the server yet holds the issue back.
    const lockOf = async () => (await sql`SELECT "lockReferenceNumber" FROM "el_logbook_reports" WHERE "id" = ${visitId}`)[0]!.lockReferenceNumber;
    await page.route('**/api/assets/attach-lighting-photo', (route) => route.abort());
    const faultEntry = page.getByTestId('fault-entry').first();
    await faultEntry.getByRole('button', {name: 'Add photo'}).click();
    await page
      .getByRole('dialog', {name: 'Add Photo'})
      .getByTestId('photo-file-input')
      .setInputFiles({name: 'lamp.png', mimeType: 'image/png', buffer: Buffer.from(PNG, 'base64')});
    const pendingPhoto = faultEntry.getByRole('button', {name: 'Remove pending photo'});
    await pendingPhoto.waitFor();
    await actions.getByRole('button', {name: 'Issue visit'}).click();
    const confirm = page.getByRole('alertdialog', {name: 'Issue this lighting visit?'});
    await confirm.getByRole('button', {name: 'Issue visit'}).click();
    await page.getByText('Wait for the attached photographs to finish uploading.').waitFor({timeout: 60_000});
    expect(await lockOf()).toBeNull();
    await confirm.getByRole('button', {name: 'Cancel'}).click();
    await page.unroute('**/api/assets/attach-lighting-photo');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await pendingPhoto.waitFor({state: 'detached', timeout: 90_000});
    await until(
      'the uploaded photo',
      () => sql`SELECT "photos" FROM "el_lighting_faults" WHERE "id" = ${`${visitId}-fault`}`,
      (rows) => (rows[0]?.photos ?? []).length === 1,
    );

    await actions.getByRole('button', {name: 'Issue visit'}).click();
    await confirm.getByRole('button', {name: 'Issue visit'}).click();
    await page.getByText('Visit issued. Its evidence is now read-only.').waitFor({timeout: 60_000});
    const [locked] = await until(
      'the lock reference',
      () => sql`SELECT "lockReferenceNumber", "completedAt", "issued_snapshot" FROM "el_logbook_reports" WHERE "id" = ${visitId}`,
      (rows) => !!rows[0]?.lockReferenceNumber,
    );
    expect(locked!.completedAt).toBeTruthy();
    expect(locked!.issued_snapshot.details.lockReferenceNumber).toBe(locked!.lockReferenceNumber);
    await page.getByText(String(locked!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    expect(await actions.getByRole('button', {name: 'Issue visit'}).count()).toBe(0);
    expect(await page.getByLabel('Visit notes').isDisabled()).toBe(true);
    expect(await page.getByLabel('Result for EL-01').isDisabled()).toBe(true);

    const issuedPdf = await printVisit(page, 'issued-visit.pdf');
    expect(issuedPdf.filename).toBe(`Emergency-Lighting-2026-12-14-${serial}.pdf`);
    for (const expected of [serial, String(locked!.lockReferenceNumber), 'EL-01', 'EL-02', 'Lamp does not light']) expect(issuedPdf.text).toContain(expected);
    expect(issuedPdf.text).not.toContain('Draft: not issued');
    await page.screenshot({path: join(shots, 'issued-visit.png'), fullPage: true});

    // E-mailed to the client's saved address, with the issued record attached.
    await actions.getByRole('button', {name: 'Email visit report'}).click();
    const email = page.getByRole('dialog', {name: 'Email certificate'});
    await email.waitFor();
    expect(await page.locator('#email-certificate-to').inputValue()).toBe('office@beacon.test');
    await email.getByRole('button', {name: 'Send certificate'}).click();
    await email.getByRole('status').filter({hasText: 'Sent'}).waitFor({timeout: 60_000});
    const sent = api.sink.messages.filter((m) => m.to.includes('office@beacon.test'));
    expect(sent).toHaveLength(1);
    expect(sent[0]!.raw).toMatch(/^From: Beam Sparks <certificates@kelvanor\.test>$/m);
    const mailed = await pdfText('emailed-visit.pdf', attachmentOf(sent[0]!.raw));
    for (const expected of [serial, String(locked!.lockReferenceNumber), 'EL-02']) expect(mailed).toContain(expected);
    await email.getByRole('button', {name: 'Done'}).click();

    // A repair with a passing retest, logged on the site logbook after the issue.
    await goInApp(page, `/emergency-lighting/logbooks/${logbookId}`);
    await page.getByRole('tab', {name: 'Faults and repairs'}).click();
    await page.getByText('EL-02 · Open fault').waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'Log repair / retest'}).click();
    const repair = page.getByRole('dialog', {name: 'Repair and retest'});
    await repair.getByLabel('Work carried out').fill('Replaced lamp');
    await repair.getByLabel('Retest date').click();
    await page.keyboard.type('20122026');
    await repair.getByLabel('Retest outcome').selectOption('PASS');
    await repair.getByRole('button', {name: 'Save repair'}).click();
    await page.getByText('EL-02 · Retested 2026-12-20').waitFor({timeout: 60_000});
    const [repaired] = await until(
      'the repair row',
      () => sql`SELECT "reportId", "details" FROM "el_lighting_repairs" WHERE "logbookId" = ${logbookId}`,
      (rows) => rows.length === 1,
    );
    expect(repaired).toMatchObject({reportId: null, details: {work: 'Replaced lamp', retestDate: '2026-12-20', retestOutcome: 'PASS'}});

    const [after] = await sql`SELECT "lockReferenceNumber", "issued_snapshot" FROM "el_logbook_reports" WHERE "id" = ${visitId}`;
    expect(after).toEqual({lockReferenceNumber: locked!.lockReferenceNumber, issued_snapshot: locked!.issued_snapshot});
    await goInApp(page, `/el-logbook/${visitId}`);
    await page.getByText('EL-02 · Open fault').waitFor({timeout: 60_000});
    const reprinted = await printVisit(page, 'issued-visit-after-repair.pdf');
    expect(reprinted.text).toBe(issuedPdf.text);
    expect(reprinted.text).not.toContain('Replaced lamp');
    await page.context().close();
  });
});
