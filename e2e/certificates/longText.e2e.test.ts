// Long texts in Debian's Chromium against the real stack: a 10,000-character client
// name stays inside the certificates table and keeps the e-mail dialog's buttons on screen.
import {join} from 'node:path';
import type {Browser} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';
import {goInApp, signInOnStack} from './stackPage.ts';

let browser: Browser;
let sql: Sql;
useStackSession((session) => ({browser, sql} = session));

// One unbroken run (it cannot wrap) and many words (they wrap into a tall block).
const LONG_NAME = `${'W'.repeat(5000)}${' Lettings'.repeat(556)}`.slice(0, 10_000);

describe('long texts in Chromium', {timeout: 240_000}, () => {
  it('cuts a 10,000-character client name in the table and keeps Cancel and Send inside the e-mail dialog', async () => {
    const admin = await createAccount(sql);
    const clientId = `long-${admin.companyId.slice(0, 8)}`;
    const reportId = `longeicr-${admin.companyId.slice(0, 8)}`;
    // A locked certificate of a registered company: the menu offers the e-mail straight to composing.
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${clientId}, ${admin.id}, ${LONG_NAME}, 'office@long.test')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "lockReferenceNumber", "completedAt")
              VALUES (${reportId}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, '2026-02-01T09:00:00.000Z', '7 Mill Lane, York', '26032-LG',
                'EICR-20260201-LONGX', '2026-02-01T12:00:00.000Z')`;
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await page.setViewportSize({width: 1280, height: 720});
    await goInApp(page, '/certificates');
    const row = page.locator(`[data-row-id="${reportId}"]`);
    await row.waitFor({timeout: 60_000});

    const table = await page.getByTestId('certificates-table').evaluate((box) => ({
      box: box.clientWidth,
      table: box.querySelector('table')!.getBoundingClientRect().width,
      assigneeRight: box.querySelector('th:last-child')!.getBoundingClientRect().right,
      boxRight: box.getBoundingClientRect().right,
    }));
    expect(table.table).toBeLessThanOrEqual(table.box);
    expect(table.assigneeRight).toBeLessThanOrEqual(table.boxRight);
    expect(await row.getByTitle(LONG_NAME, {exact: true}).count()).toBe(1);
    await page.screenshot({path: join(artifactsDir('long-text'), 'certificates-table.png')});

    await row.getByRole('button', {name: 'Open menu'}).click();
    await page.getByRole('menuitem', {name: 'Email Certificate'}).click();
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await dialog.waitFor();
    // Wait for the opening animation to settle before measuring.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const frame = (await dialog.boundingBox())!;
    expect(frame.x).toBeGreaterThanOrEqual(0);
    expect(frame.x + frame.width).toBeLessThanOrEqual(1280);
    for (const name of ['Cancel', 'Send certificate']) {
      const button = (await dialog.getByRole('button', {name, exact: true}).boundingBox())!;
      expect(button.y).toBeGreaterThanOrEqual(Math.max(0, frame.y));
      expect(button.y + button.height).toBeLessThanOrEqual(Math.min(720, frame.y + frame.height));
      expect(button.x + button.width).toBeLessThanOrEqual(frame.x + frame.width);
    }
    await page.screenshot({path: join(artifactsDir('long-text'), 'email-dialog.png')});
    await page.context().close();
  });
});
