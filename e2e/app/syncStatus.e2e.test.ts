// The sync status controls of the signed-in frame in the built app: a lost
// IndexedDB connection, as the browser reports it, pauses saving; the header's
// pill takes the place of the theme toggle; its panel says a refresh is needed
// and refreshes safely, after which saving is healthy again.
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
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
  it('shows the storage pill over the theme toggle when IndexedDB is lost, and refreshes safely back to healthy saving', async () => {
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

    await pill.click();
    const panel = page.getByRole('region', {name: 'Storage recovery'});
    await panel.waitFor();
    await panel.getByRole('button', {name: 'Retry saving'}).click();
    // The engine's own database connection cannot be reopened in place.
    await panel.getByText('Your latest draft is saved. Refresh to reopen the interrupted connection.').first().waitFor();

    await page.evaluate(() => ((window as {beforeRefresh?: boolean}).beforeRefresh = true));
    await panel.getByRole('button', {name: 'Refresh safely'}).click();
    await expect.poll(() => page.evaluate(() => (window as {beforeRefresh?: boolean}).beforeRefresh ?? false), {timeout: 30_000}).toBe(false);
    await header.getByRole('button', {name: 'Toggle theme'}).waitFor({timeout: 30_000});
    await page.waitForTimeout(1_000);
    expect(await header.getByRole('button', {name: PILL}).count()).toBe(0);
    expect(await header.locator('[data-sync-buttons]').getAttribute('inert')).toBeNull();
    await page.context().close();
  });
});
