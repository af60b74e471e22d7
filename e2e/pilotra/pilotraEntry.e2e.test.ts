// Pilotra's way in, in Debian's Chromium against the stack: the header trigger of
// an AM4 EICR and an AM4 EIC opens the dialog with its upload panel, which has no
// typed-command box, and an AM3 EICR never fetches the Pilotra chunk at all.
import path from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const shots = artifactsDir('pilotra');
const SITE = '4 Mill Lane, Leeds';

useStackSession((session) => ({browser, sql} = session));

let admin: TestAccount;
const ids = {am3: '', am4: '', eic: ''};

beforeAll(async () => {
  admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `pilotra-${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Mill Lane Homes')`;
  for (const [key, revision] of [
    ['am3', 'AM3'],
    ['am4', 'AM4'],
  ] as const) {
    ids[key] = id(key);
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateRevision")
              VALUES (${ids[key]}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-01T10:00:00.000Z', ${SITE}, ${`2609-${revision}`}, ${revision})`;
  }
  ids.eic = id('eic');
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateType", "certificateRevision")
            VALUES (${ids.eic}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-02T10:00:00.000Z', ${SITE}, '2609-EIC', 'EIC', 'AM4')`;
});

/** Every script the page fetched whose name is Pilotra's. */
function pilotraChunks(page: Page): string[] {
  const seen: string[] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (/pilotra/i.test(url.pathname) && url.pathname.endsWith('.js')) seen.push(url.pathname);
  });
  return seen;
}

describe('the Pilotra trigger in Chromium against the stack', {timeout: 300_000}, () => {
  it('is not fetched for an AM3 EICR, and opens its upload panel on an AM4 EICR and EIC', async () => {
    const page = await signInOnStack(browser, api(), admin);
    const chunks = pilotraChunks(page);
    // This test is about the way in: the reports have no jobs, so the status reads none.
    await page.route(/\/api\/eicr-intake\/jobs\?/, (route) => (route.request().method() === 'GET' ? route.fulfill({json: {job: null}}) : route.continue()));

    await goInApp(page, `/eicr/${ids.am3}/step/1`);
    await page.getByRole('button', {name: 'More Actions'}).waitFor({timeout: 60_000});
    await page.getByTestId('certificate-serial').filter({hasText: '2609-AM3'}).waitFor();
    await page.waitForTimeout(1_500);
    expect(await page.getByRole('button', {name: 'Pilotra', exact: true}).count()).toBe(0);
    expect(chunks).toEqual([]);

    await goInApp(page, `/eicr/${ids.am4}/step/1`);
    const trigger = page.getByRole('button', {name: 'Pilotra', exact: true});
    await trigger.waitFor({timeout: 60_000});
    expect(chunks.length).toBeGreaterThan(0);
    // Once the report is saved and synced the trigger is available.
    await page.waitForFunction(() => !document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
    await page.screenshot({path: path.join(shots, 'eicr-header.png'), animations: 'disabled'});
    await trigger.click();
    const dialog = page.getByRole('dialog', {name: 'Pilotra'});
    await dialog.getByRole('heading', {name: 'Let Pilotra fill your report'}).waitFor();
    await dialog.getByRole('button', {name: /Start/}).click();
    await dialog.getByRole('heading', {name: 'How would you like to work?'}).waitFor();
    await page.screenshot({path: path.join(shots, 'eicr-choices.png'), animations: 'disabled'});
    await dialog.getByRole('button', {name: /Upload a file/}).click();
    const upload = dialog.getByRole('region', {name: 'Report upload'});
    await upload.getByRole('heading', {name: 'Upload a report'}).waitFor();
    expect(await dialog.getByRole('textbox').count()).toBe(0);
    await upload.getByText('Import options').click();
    await upload.getByRole('checkbox', {name: /Replace existing values/}).waitFor();
    await page.screenshot({path: path.join(shots, 'eicr-upload.png'), animations: 'disabled'});
    await page.keyboard.press('Escape');
    await dialog.waitFor({state: 'detached'});

    await goInApp(page, `/eic/${ids.eic}`);
    await page.getByRole('button', {name: 'Pilotra', exact: true}).waitFor({timeout: 60_000});
    await page.context().close();
  });
});
