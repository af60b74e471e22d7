// "Download certificates" of the user menu, in Chromium against the real stack.
// The page syncs through a proxy that can hold one data set back (so the
// download is seen running) or make the server refuse one (so it fails).
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {withSyncUrl} from '../../server/src/routes/web.ts';
import {launchChromium} from '../support/browser.ts';
import {startQueryFaultProxy, type QueryFaultProxy} from './queryFaultProxy.ts';
import {signInWithin} from './support.ts';

let browser: Browser;
let sql: Sql;
let proxy: QueryFaultProxy;
const api = () => inject('apiUrl');

const EICR_BODIES = 'eicr_reports_b21598a9';
const SMART_LABELS = 'smart_labels_83be9869';

beforeAll(async () => {
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  sql = createPool(inject('databaseUrl'), 2);
  proxy = await startQueryFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await proxy?.close();
});

/** An admin of a company of its own with one EICR. */
async function seedCompany(): Promise<TestAccount> {
  const admin = await createAccount(sql);
  const id = `dl-${admin.companyId.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${id}-client`}, ${admin.id}, 'Harbour Flats')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number")
            VALUES (${id}, ${admin.id}, ${admin.id}, ${`${id}-client`}, ${admin.companyId}, '2026-03-02T10:00:00.000Z', '9 Dock Road, Hull', '26061-DL')`;
  return admin;
}

/** Signed in with the page syncing through the proxy. */
async function signIn(admin: TestAccount): Promise<{context: BrowserContext; page: Page}> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  await context.route(`${api()}/**`, async (route) => {
    if (route.request().resourceType() !== 'document') return route.continue();
    // The page is rewritten here, so it is fetched uncompressed, and its policy is the page's own
    // (which withSyncUrl points at the proxy) rather than the header made for the server's sync address.
    const response = await route.fetch({headers: {...route.request().headers(), 'accept-encoding': 'identity'}});
    const headers = Object.fromEntries(Object.entries(response.headers()).filter(([name]) => name !== 'content-security-policy'));
    await route.fulfill({response, headers, body: withSyncUrl(await response.text(), proxy.url)});
  });
  return {context, page: await signInWithin(context, api(), admin)};
}

async function chooseDownload(page: Page, label = 'Download certificates'): Promise<void> {
  await page.locator('#user-menu-trigger').click();
  await page.getByRole('menuitem', {name: label}).click();
}
const toastWith = (page: Page, text: string) => page.locator('[data-sonner-toast]', {hasText: text});

describe('offline certificate download', () => {
  it('starts, hides on request, shows the progress so far when reopened and completes', async () => {
    const admin = await seedCompany();
    const {context, page} = await signIn(admin);
    // The report summaries have reached the replica once the count shows.
    await chooseDownload(page);
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.textContent(), {timeout: 30_000}).toContain('1 certificates will be prepared.');
    expect(await dialog.getByRole('heading').textContent()).toBe('Download certificates for offline use?');

    proxy.hold(EICR_BODIES);
    await dialog.getByRole('button', {name: 'Continue'}).click();
    await toastWith(page, 'Keeping full certificate data available on this device.').waitFor();
    await dialog.getByRole('heading', {name: 'Downloading certificates...'}).waitFor();
    const eicrEntry = dialog.getByRole('listitem').filter({hasText: 'EICR certificates'});
    await expect.poll(() => eicrEntry.textContent(), {timeout: 30_000}).toContain('Downloading');
    expect(await dialog.getByRole('listitem').filter({hasText: 'Company profile'}).textContent()).toContain('Done');
    expect(await dialog.textContent()).toMatch(/6 of 26 data sets prepared\. Downloading EICR report bodies\./);
    expect(await dialog.textContent()).toContain('You can hide this window. The download will continue while the app stays open.');

    // Closing asks first; keeping it visible keeps it.
    await page.keyboard.press('Escape');
    const hide = page.getByRole('alertdialog', {name: 'Hide download progress?'});
    await hide.waitFor();
    await hide.getByRole('button', {name: 'Keep visible'}).click();
    await hide.waitFor({state: 'detached'});
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByRole('button', {name: 'Hide'}).click();
    await hide.getByRole('button', {name: 'Hide window'}).click();
    await dialog.waitFor({state: 'detached'});

    // The entry names the running download; choosing it again reopens the dialog where it was.
    await chooseDownload(page, 'Downloading certificates...');
    await toastWith(page, 'Certificate download is already running.').waitFor();
    await dialog.getByRole('heading', {name: 'Downloading certificates...'}).waitFor();
    expect(await eicrEntry.textContent()).toContain('Downloading');
    expect(await dialog.getByRole('listitem').filter({hasText: 'Company profile'}).textContent()).toContain('Done');
    expect(proxy.asked.filter((name) => name === EICR_BODIES)).toHaveLength(1);

    proxy.release();
    await dialog.getByRole('heading', {name: 'Certificates downloaded'}).waitFor({timeout: 60_000});
    await toastWith(page, 'Certificates downloaded for offline use.').waitFor();
    expect(await toastWith(page, 'Certificates downloaded for offline use.').textContent()).toContain('1 certificates are now available offline.');
    await dialog.getByRole('button', {name: 'Done'}).click();
    await chooseDownload(page, 'Certificates downloaded');
    await toastWith(page, 'Certificates are already downloaded for offline use.').waitFor();
    await context.close();
  });

  it('refuses to start offline', async () => {
    const {context, page} = await signIn(await seedCompany());
    // Offline once the page's code has arrived: a page still fetching its chunk is another case.
    await page.getByRole('heading', {name: 'Dashboard'}).waitFor({timeout: 30_000});
    await context.setOffline(true);
    await page.getByText('You are currently offline.').waitFor({timeout: 15_000});
    await chooseDownload(page);
    const refusal = toastWith(page, 'Go online to download certificates.');
    await refusal.waitFor();
    expect(await refusal.textContent()).toContain('Already cached certificates remain available while you are offline.');
    expect(await page.getByRole('dialog').count()).toBe(0);
    await context.close();
  });

  it('names the data set that failed, and starts afresh when chosen again', async () => {
    const {context, page} = await signIn(await seedCompany());
    proxy.refuse(SMART_LABELS);
    await chooseDownload(page);
    await page.getByRole('dialog').getByRole('button', {name: 'Continue'}).click();
    const failure = toastWith(page, 'Some certificate data could not be downloaded.');
    await failure.waitFor({timeout: 60_000});
    expect(await failure.textContent()).toContain('Smart labels');
    const entry = page.getByRole('dialog').getByRole('listitem').filter({hasText: 'Smart labels'});
    expect(await entry.textContent()).toContain('Issue');

    // The failed download is not reused: the dialog offers a new start.
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({state: 'detached'});
    await chooseDownload(page);
    await page.getByRole('dialog').getByRole('heading', {name: 'Download certificates for offline use?'}).waitFor();
    await context.close();
  });
});
