// Log out while the input just typed could not be saved locally: the built app
// in Chromium against the real stack refuses to sign out, says why, opens the
// storage recovery panel and keeps both the session and the input. Typing goes
// on meanwhile: the field keeps every key, and Retry saving writes it to disk.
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
    (window as {kelvanorPut?: typeof put}).kelvanorPut = put;
    IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<typeof put>) {
      if (this.transaction.db.name === 'kelvanor-draft-recovery') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
}

/** The disk has room again. */
function freeDraftStorage(page: Page) {
  return page.evaluate(() => {
    IDBObjectStore.prototype.put = (window as {kelvanorPut?: typeof IDBObjectStore.prototype.put}).kelvanorPut!;
  });
}

/** Every record of the draft store on disk, as text. */
function draftStoreText(page: Page) {
  return page.evaluate(
    () =>
      new Promise<string>((resolve, reject) => {
        const request = indexedDB.open('kelvanor-draft-recovery');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const all = request.result.transaction('drafts', 'readonly').objectStore('drafts').getAll();
          all.onsuccess = () => (request.result.close(), resolve(JSON.stringify(all.result)));
          all.onerror = () => reject(all.error);
        };
      }),
  );
}

/** A new EICR for a new client, open on its first step with its address field ready. */
async function openNewEicr(page: Page, client: string) {
  await page.getByRole('button', {name: 'Create new report'}).click();
  await page.locator('[data-category="electrical"]').click();
  await page.locator('[data-report="eicr"]').click();
  await page.waitForURL(/\/eicr\/new\/step\/1$/);
  await page.locator('#client-select').click();
  await page.getByText('Create a new client').click();
  await page.fill('#client-editor-name', client);
  await page.getByRole('button', {name: 'Save Client'}).click();
  await page.waitForURL(/\/eicr\/(?!new\/)[^/]+\/step\/1$/, {timeout: 30_000});
  const address = page.locator('#installation-address');
  await address.waitFor();
  await page.waitForTimeout(1_000);
  return {reportPath: new URL(page.url()).pathname, address};
}

describe('signing out with unsaved recovery work', () => {
  it('refuses Log out with the reason, opens the recovery panel and keeps the session and the input', async () => {
    const page = await signedInPage(browser, api(), await seedMember(sql, 'admin', 'Guard Member'));
    const {reportPath, address} = await openNewEicr(page, 'Guard Lettings');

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

  it('keeps a word typed on after the draft store fills in the field, and Retry saving writes all of it to disk', async () => {
    const page = await signedInPage(browser, api(), await seedMember(sql, 'admin', 'Paused Typist'));
    const {reportPath, address} = await openNewEicr(page, 'Paused Lettings');
    const reportId = reportPath.split('/')[2]!;
    const serverRow = async () => String((await sql`SELECT row_to_json(r)::text AS t FROM "eicr_reports" r WHERE "id" = ${reportId}`)[0]?.t ?? '');

    await fillDraftStorage(page);
    // The first key's write fails and pauses storage; the rest arrive while it is paused.
    await address.pressSequentially('Flat 7 rear', {delay: 50});
    await page.getByRole('button', {name: /Local saving needs attention/}).waitFor();
    expect(await address.inputValue()).toBe('Flat 7 rear');
    expect(await draftStoreText(page)).not.toContain('Flat 7 rear');
    // Nothing typed while paused goes to the server either.
    await page.waitForTimeout(1_000);
    expect(await serverRow()).not.toContain('Flat 7 rear');

    await freeDraftStorage(page);
    const panel = page.getByRole('region', {name: 'Storage recovery'});
    if (!(await panel.isVisible())) await page.getByRole('button', {name: /Local saving needs attention/}).click();
    await panel.getByRole('button', {name: 'Retry saving'}).click();
    await expect.poll(() => draftStoreText(page), {timeout: 15_000}).toContain('Flat 7 rear');
    await page.screenshot({path: `${artifactsDir()}/paused-typing-retried.png`});
    expect(await address.inputValue()).toBe('Flat 7 rear');
    // Written on the device, it then goes to the server as any saved input does.
    await expect.poll(serverRow, {timeout: 30_000}).toContain('Flat 7 rear');
    await page.context().close();
  });
});
