// The templates page in Debian's Chromium against the real stack: a rename made offline
// shows at once and reaches the server when the connection comes back.
import type {Browser} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;

useStackSession((session) => ({browser, sql} = session));

describe('templates page in Chromium', {timeout: 240_000}, () => {
  it('renames offline at once, and the trimmed name reaches the server once back online', async () => {
    const admin = await createAccount(sql);
    const templateId = `tpl-${admin.companyId.slice(0, 8)}`;
    await sql`INSERT INTO "report_templates" ("id", "companyId", "creatorId", "name", "reportType", "buildingType", "templateData", "createdAt")
              VALUES (${templateId}, ${admin.companyId}, ${admin.id}, 'Flat standard', 'EICR', 'dwelling', ${sql.json({})}, '2026-03-01T10:00:00.000Z')`;
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await goInApp(page, '/templates');
    await page.getByText('Showing 1 of 1 template').waitFor({timeout: 30_000});

    await page.context().setOffline(true);
    await page.getByRole('button', {name: 'Template actions for Flat standard'}).click();
    await page.getByRole('menuitem', {name: 'Edit'}).click();
    await page.getByLabel('Template Name').fill('  Flat, two bed  ');
    await page.getByRole('button', {name: 'Save Changes'}).click();
    await page.getByRole('list', {name: 'Templates'}).getByText('Flat, two bed', {exact: true}).waitFor({timeout: 15_000});
    expect((await sql`SELECT "name" FROM "report_templates" WHERE "id" = ${templateId}`)[0]!.name).toBe('Flat standard');

    await page.context().setOffline(false);
    await expect.poll(async () => (await sql`SELECT "name" FROM "report_templates" WHERE "id" = ${templateId}`)[0]!.name, {timeout: 60_000}).toBe('Flat, two bed');
    await page.context().close();
  });
});
