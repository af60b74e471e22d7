// The Presetta library page in Debian's Chromium against the real stack: snippets written
// from the page reach PostgreSQL through the journal and zero-cache.
import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const CHECKLIST_PATH = 'part9_inspection_schedule.scheduleOfItemsInspected.*';

useStackSession((session) => ({browser, sql} = session));

async function snippet(admin: TestAccount, id: string, reportType: string, fieldPath: string, title: string, content: string) {
  await sql`INSERT INTO "snippets" ("id", "companyId", "createdBy", "reportType", "fieldPath", "title", "content", "createdAt")
            VALUES (${id}, ${admin.companyId}, ${admin.id}, ${reportType}, ${fieldPath}, ${title}, ${content}, ${new Date().toISOString()})`;
}

const contentOf = async (where: {id?: string; companyId?: string; title?: string}) => {
  const rows = where.id
    ? await sql`SELECT "content" FROM "snippets" WHERE "id" = ${where.id}`
    : await sql`SELECT "content" FROM "snippets" WHERE "companyId" = ${where.companyId!} AND "title" = ${where.title!}`;
  return rows[0] ? (JSON.parse(rows[0].content as string) as Record<string, unknown>) : null;
};

async function choose(page: Page, label: string, option: string) {
  await page.getByRole('combobox', {name: label}).click();
  await page.getByRole('option', {name: option, exact: true}).click();
}

describe('Presetta library in Chromium', {timeout: 240_000}, () => {
  it('opens on Checklists with tab=checklist and deletes a preset there', async () => {
    const admin = await createAccount(sql);
    const presetId = `preset-${admin.companyId.slice(0, 8)}`;
    await snippet(admin, presetId, 'EICR', CHECKLIST_PATH, 'Old flat checklist', '{}');
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await goInApp(page, '/settings/presetta?tab=checklist');
    expect(await page.getByRole('tab', {selected: true}).textContent({timeout: 30_000})).toContain('Checklists');
    await page.getByRole('button', {name: 'Delete Old flat checklist'}).click({timeout: 30_000});
    await page.getByRole('button', {name: 'Delete preset'}).click();
    await expect.poll(async () => (await sql`SELECT 1 FROM "snippets" WHERE "id" = ${presetId}`).length, {timeout: 30_000}).toBe(0);
    await page.context().close();
  });

  it('switches a new snippet to the EIC field, saves poles as noOfPoles and a circuit template without readings', async () => {
    const admin = await createAccount(sql);
    const switchId = `switch-${admin.companyId.slice(0, 8)}`;
    await snippet(admin, switchId, 'EIC', 'part6_particulars.mainSwitch.*', 'Main switch 100A', JSON.stringify({poles: '2', location: 'Hall'}));
    const page = await signInOnStack(browser, inject('apiUrl'), admin);
    await goInApp(page, '/settings/presetta');

    await page.getByRole('button', {name: 'Add Snippet'}).click({timeout: 30_000});
    const dialog = page.getByRole('dialog', {name: 'New Snippet'});
    expect(await dialog.getByRole('combobox', {name: 'Field'}).textContent()).toContain('General Condition of Installation');
    await choose(page, 'Report Type', 'EIC');
    expect(await dialog.getByRole('combobox', {name: 'Field'}).textContent()).toContain('Part 2: Description & Extent');
    await dialog.getByRole('button', {name: 'Cancel'}).click();

    await page.getByRole('button', {name: 'Edit'}).click({timeout: 30_000});
    const edit = page.getByRole('dialog', {name: 'Edit Snippet'});
    expect(await edit.getByLabel('Number of Poles').inputValue()).toBe('2');
    await edit.getByRole('button', {name: 'Update'}).click();
    await expect.poll(() => contentOf({id: switchId}), {timeout: 30_000}).toMatchObject({noOfPoles: '2', location: 'Hall'});
    expect(await contentOf({id: switchId})).not.toHaveProperty('poles');

    await page.getByRole('tab', {name: /Circuit Templates/}).click();
    await page.getByRole('button', {name: 'Add Snippet'}).click();
    const circuit = page.getByRole('dialog', {name: 'New Snippet'});
    await circuit.getByLabel('Title').fill('Ring final');
    await circuit.getByLabel('Circuit Description').fill('Kitchen ring');
    await circuit.getByRole('button', {name: 'Create'}).click();
    await expect
      .poll(() => contentOf({companyId: admin.companyId, title: 'Ring final'}), {timeout: 30_000})
      .toMatchObject({description: 'Kitchen ring', insulationResistanceResults: {testVoltageVDC: '500'}});
    expect(JSON.stringify(await contentOf({companyId: admin.companyId, title: 'Ring final'}))).not.toMatch(/MOhms|polarityOk|testButtonOperates/);
    await page.context().close();
  });
});
