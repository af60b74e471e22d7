// Log out while the input just typed could not be saved locally: the built app
// in Chromium against the real stack refuses to sign out, says why, opens the
// storage recovery panel and keeps both the session and the input.
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {seedMember, signedInPage} from './support.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const REFUSED = 'Your latest changes have not been saved. Recover them before signing out.';

/** From now on the draft store's database refuses every write, as a full disk makes it. */
function fillDraftStorage(page: Page) {
  return page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<typeof put>) {
      if (this.transaction.db.name === 'kelvanor-draft-recovery') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
}

describe('signing out with unsaved recovery work', () => {
  it('refuses Log out with the reason, opens the recovery panel and keeps the session and the input', async () => {
    const page = await signedInPage(browser, api(), await seedMember(sql, 'admin', 'Guard Member'));
    await page.getByRole('button', {name: 'Create new report'}).click();
    await page.locator('[data-category="electrical"]').click();
    await page.locator('[data-report="eicr"]').click();
    await page.waitForURL(/\/eicr\/new\/step\/1$/);
    await page.locator('#client-select').click();
    await page.getByText('Create a new client').click();
    await page.fill('#client-editor-name', 'Guard Lettings');
    await page.getByRole('button', {name: 'Save Client'}).click();
    await page.waitForURL(/\/eicr\/(?!new\/)[^/]+\/step\/1$/, {timeout: 30_000});
    const reportPath = new URL(page.url()).pathname;
    const address = page.locator('#installation-address');
    await address.waitFor();
    await page.waitForTimeout(1_000);

    await fillDraftStorage(page);
    await address.pressSequentially('7', {delay: 50});
    await page
      .getByRole('region', {name: 'Storage recovery'})
      .or(page.getByRole('button', {name: /Local saving needs attention/}))
      .first()
      .waitFor();
    const token = await page.evaluate(() => localStorage.getItem('kelvanor-auth-token'));
    expect(token).not.toBeNull();

    await page.locator('#user-menu-trigger').click();
    await page.getByRole('menuitem', {name: 'Log out'}).click();
    await page.getByText(REFUSED).first().waitFor();
    const panel = page.getByRole('region', {name: 'Storage recovery'});
    await panel.waitFor();
    await page.waitForTimeout(500);
    await page.screenshot({path: `${artifactsDir()}/sign-out-refused.png`});

    expect(new URL(page.url()).pathname).toBe(reportPath);
    expect(await page.evaluate(() => localStorage.getItem('kelvanor-auth-token'))).toBe(token);
    expect(await panel.getByText(/Not saved/).count()).toBeGreaterThan(0);
    expect(await address.inputValue()).toBe('7');
    await page.context().close();
  });
});
