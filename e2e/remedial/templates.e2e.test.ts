// The templates page in Debian's Chromium against the real stack: the filters, an edit
// and a delete reach PostgreSQL; a rename made offline shows at once and reaches the
// server when the connection comes back.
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
  it('filters with "Clear" keeping the search, writes a trimmed name with "None" tags as null, and deletes after asking', async () => {
    const admin = await createAccount(sql);
    const tpl = (name: string) => `tpl-${admin.companyId.slice(0, 8)}-${name}`;
    const rows: Array<[string, string, string, string | null, string | null]> = [
      [tpl('flat'), 'Flat standard', 'EICR', 'dwelling', 'satisfactory'],
      [tpl('shop'), 'Flat shop', 'EICR', 'commercial', null],
      [tpl('bare'), 'Flat untagged', 'EICR', null, null],
      [tpl('eic'), 'Flat EIC', 'EIC', 'dwelling', null],
      [tpl('house'), 'House', 'EICR', null, null],
    ];
    for (const [id, name, reportType, buildingType, outcomeType] of rows) {
      await sql`INSERT INTO "report_templates" ("id", "companyId", "creatorId", "name", "reportType", "buildingType", "outcomeType", "templateData", "createdAt")
                VALUES (${id}, ${admin.companyId}, ${admin.id}, ${name}, ${reportType}, ${buildingType}, ${outcomeType}, ${sql.json({})}, '2026-03-01T10:00:00.000Z')`;
    }
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await goInApp(page, '/templates');
    await page.getByText('Showing 5 of 5 templates').waitFor({timeout: 30_000});
    const choose = async (label: string, option: string) => {
      await page.getByRole('combobox', {name: label}).click();
      await page.getByRole('option', {name: option, exact: true}).click();
    };
    const listed = () => page.getByRole('list', {name: 'Templates'}).getByRole('listitem').allTextContents();

    await page.getByRole('textbox', {name: 'Search templates'}).fill('flat');
    await page.getByText('Showing 4 of 5 templates').waitFor();
    await choose('Report Type', 'EICR');
    await choose('Building', 'Dwelling');
    await expect.poll(listed).toEqual([expect.stringContaining('Flat standard')]);
    await page.getByRole('button', {name: 'Clear'}).click();
    await page.getByText('Showing 4 of 5 templates').waitFor();
    expect(await page.getByRole('textbox', {name: 'Search templates'}).inputValue()).toBe('flat');

    await page.getByRole('button', {name: 'Template actions for Flat standard'}).click();
    await page.getByRole('menuitem', {name: 'Edit'}).click();
    await page.getByLabel('Template Name').fill('  Flat, one bed  ');
    await choose('Building Type', 'None');
    await choose('Outcome', 'None');
    await page.getByRole('button', {name: 'Save Changes'}).click();
    const stored = async (id: string) =>
      (
        await sql<{name: string; buildingType: string | null; outcomeType: string | null}[]>`
      SELECT "name", "buildingType", "outcomeType" FROM "report_templates" WHERE "id" = ${id}`
      )[0] ?? null;
    await expect.poll(() => stored(tpl('flat')), {timeout: 60_000}).toEqual({name: 'Flat, one bed', buildingType: null, outcomeType: null});

    await page.getByRole('button', {name: 'Template actions for Flat shop'}).click();
    await page.getByRole('menuitem', {name: 'Delete'}).click();
    await page.getByText('Are you sure you want to delete "Flat shop"? This action cannot be undone.').waitFor();
    await page.getByRole('alertdialog').getByRole('button', {name: 'Delete'}).click();
    await expect.poll(() => stored(tpl('shop')), {timeout: 60_000}).toBeNull();
    await page.getByText('Showing 3 of 4 templates').waitFor({timeout: 15_000});
    await page.context().close();
  });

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
    await expect
      .poll(async () => (await sql`SELECT "name" FROM "report_templates" WHERE "id" = ${templateId}`)[0]!.name, {timeout: 60_000})
      .toBe('Flat, two bed');
    await page.context().close();
  });
});
