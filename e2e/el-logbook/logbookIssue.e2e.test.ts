// Issuing and printing a logbook visit in Debian's Chromium against the real stack: a
// visit ready to issue is locked from the screen, turns read-only, holds the lock
// reference in PostgreSQL, and prints under its own file name with its serial inside.
import {execFile} from 'node:child_process';
import {readFile, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import {promisify} from 'node:util';
import type {Browser} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

let browser: Browser;
let sql: Sql;
useStackSession((session) => ({browser, sql} = session));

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
  it('a complete monthly visit is issued, turns read-only and prints with its serial', async () => {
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
        details: sql.json({outcome: 'PASS', functional: 'PASS', supplyRestored: 'PASS', visual: '', elapsedMinutes: '', reason: '', notes: ''}) as never,
      })}`;
    }

    const page = await signInOnStack(browser, inject('apiUrl'), admin);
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

    await actions.getByRole('button', {name: 'Issue visit'}).click();
    const confirm = page.getByRole('alertdialog', {name: 'Issue this lighting visit?'});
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

    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120_000}), page.getByRole('button', {name: 'Print PDF'}).click()]);
    expect(download.suggestedFilename()).toBe(`Emergency-Lighting-2026-12-14-${serial}.pdf`);
    const shots = artifactsDir('el-logbook');
    const pdfPath = join(shots, 'issued-visit.pdf');
    await writeFile(pdfPath, await readFile((await download.path())!));
    const {stdout: text} = await promisify(execFile)('pdftotext', ['-layout', pdfPath, '-']);
    for (const expected of [serial, String(locked!.lockReferenceNumber), 'EL-01', 'EL-02']) expect(text).toContain(expected);
    expect(text).not.toContain('Draft: not issued');
    await page.screenshot({path: join(shots, 'issued-visit.png'), fullPage: true});
    await page.context().close();
  });
});
