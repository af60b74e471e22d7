// The sync status controls of the signed-in frame in the built app: a lost
// IndexedDB connection, as the browser reports it, pauses saving; the header's
// pill takes the place of the theme toggle; Retry saving in its panel opens the
// sync engine's database afresh with no reload, and Refresh safely reloads the
// page; after either, saving is healthy again.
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

const PILL = 'Local saving needs attention. Tap for details.';

/** What Chromium raises when the IndexedDB backend goes away under a page. */
function loseIndexedDB(page: Page) {
  return page.evaluate(() => {
    const error = new Error('Connection to Indexed Database server lost. Refresh the page to try again');
    error.name = 'UnknownError';
    window.dispatchEvent(new ErrorEvent('error', {error, message: error.message}));
  });
}

describe('sync status controls in the header', () => {
  it('shows the storage pill over the theme toggle when IndexedDB is lost, retries in place and refreshes safely back to healthy saving', async () => {
    const page = await signedInPage(browser, api(), await seedMember(sql, 'employee', 'Status Member'));
    const header = page.locator('header');
    const toggle = header.getByRole('button', {name: 'Toggle theme'});
    await toggle.waitFor();
    expect(await header.getByRole('button', {name: PILL}).count()).toBe(0);

    await loseIndexedDB(page);
    const pill = header.getByRole('button', {name: PILL});
    await pill.waitFor();
    // The toggle under the pill can be neither focused nor clicked.
    expect(await header.locator('[data-sync-buttons]').getAttribute('inert')).not.toBeNull();
    await expect(toggle.click({timeout: 1_000})).rejects.toThrow();

    await page.evaluate(() => ((window as {beforeRefresh?: boolean}).beforeRefresh = true));
    const reloaded = () => page.evaluate(() => !(window as {beforeRefresh?: boolean}).beforeRefresh);
    const panel = page.getByRole('region', {name: 'Storage recovery'});
    const healthy = async () => {
      await header.getByRole('button', {name: 'Toggle theme'}).waitFor({timeout: 30_000});
      await page.waitForTimeout(1_000);
      expect(await header.getByRole('button', {name: PILL}).count()).toBe(0);
      expect(await header.locator('[data-sync-buttons]').getAttribute('inert')).toBeNull();
    };

    // Retry saving opens the sync engine's database afresh in place: healthy again with no reload.
    await pill.click();
    await panel.waitFor();
    await panel.getByRole('button', {name: 'Retry saving'}).click();
    await healthy();
    await page.screenshot({path: `${artifactsDir()}/storage-pill-retried.png`});
    expect(await reloaded()).toBe(false);

    // Lost again, Refresh safely reloads the page and comes back healthy.
    await loseIndexedDB(page);
    await header.getByRole('button', {name: PILL}).click();
    await panel.waitFor();
    await panel.getByRole('button', {name: 'Refresh safely'}).click();
    await expect.poll(reloaded, {timeout: 30_000}).toBe(true);
    await healthy();
    await page.context().close();
  });
});
