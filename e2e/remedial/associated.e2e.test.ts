// The associated certificate picker in Debian's Chromium against the real stack: the
// company's report summaries come through zero-cache, the page signs in through the API,
// and the picker answers the printed serial of the certificate chosen with the keyboard.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/picker-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2'};

let browser: Browser;
let sql: Sql;
let outDir: string;
const api = () => inject('apiUrl');

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-picker-harness-'));
  process.env.VITE_SYNC_SERVER_URL = inject('zeroUrl');
  try {
    await build({configFile: path.join(here, 'picker/vite.config.ts'), build: {outDir}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  // Pages fulfilled by the test have no address of their own; Chromium would
  // then treat the loopback sync server as a more private network and block it.
  browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

/** The harness page under the API's origin, signed in as the member through the API. */
async function openHarness(member: TestAccount): Promise<Page> {
  const context = await browser.newContext();
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  const page = await context.newPage();
  await page.goto(`${api()}${HARNESS}`);
  const ok = await page.evaluate(
    async ({email, password}) => {
      const res = await fetch('/api/login', {
        method: 'POST',
        credentials: 'include',
        headers: {'Content-Type': 'application/x-www-form-urlencoded'},
        body: new URLSearchParams({username: email, password}).toString(),
      });
      const body = (await res.json()) as {access_token?: string};
      if (body.access_token) localStorage.setItem('kelvanor-auth-token', body.access_token);
      return Boolean(body.access_token);
    },
    {email: member.email, password: member.password},
  );
  expect(ok).toBe(true);
  await page.goto(`${api()}${HARNESS}`);
  return page;
}

async function seed(): Promise<TestAccount> {
  const admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Harbour Homes')`;
  const report = (table: string, name: string, serial: string | null, revision: string, createdAt: string, locked = true) => sql`
    INSERT INTO ${sql(table)} ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
      "certificateRevision", "lockReferenceNumber", "completedAt")
    VALUES (${id(name)}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, ${createdAt}, ${`${name} Quay, Bristol`}, ${serial},
      ${revision}, ${locked ? `LOCK-${name}` : null}, ${locked ? createdAt : null})`;
  await report('eicr_reports', 'am3-eicr', '24123-AB', 'AM3', '2026-03-10T09:00:00.000Z');
  await report('minor_works_reports', 'am4-mw', '25001-9Z', 'AM4', '2026-03-09T09:00:00.000Z');
  await report('eic_reports', 'am4-eic', '25002-EC', 'AM4', '2026-03-08T09:00:00.000Z');
  await report('eicr_reports', 'am4-eicr', '25003-XY', 'AM4', '2026-03-07T09:00:00.000Z');
  await report('minor_works_reports', 'am3-mw', '25004-MM', 'AM3', '2026-03-06T09:00:00.000Z');
  // Never listed: an unlocked EICR, a locked one without a serial, a locked PAT report.
  await report('eicr_reports', 'open-eicr', '25005-OP', 'AM4', '2026-03-11T09:00:00.000Z', false);
  await report('eicr_reports', 'no-serial', null, 'AM4', '2026-03-11T09:00:00.000Z');
  await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "lockReferenceNumber")
            VALUES (${id('pat')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-11T09:00:00.000Z', 'PAT Quay', '25006-PT', 'LOCK-pat')`;
  return admin;
}

const serials = (page: Page) =>
  page
    .getByRole('listbox', {name: 'Associated certificates'})
    .getByRole('option')
    .evaluateAll((options) => options.map((o) => o.querySelector('.font-medium')?.firstChild?.textContent ?? ''));
const activeSerial = (page: Page) => page.getByRole('option', {selected: true}).evaluate((o) => o.querySelector('.font-medium')?.firstChild?.textContent ?? '');

describe('associated certificate picker in Chromium', {timeout: 240_000}, () => {
  it('lists only locked EIC, EICR and Minor Works by their printed serials, and the keyboard chooses one', async () => {
    const admin = await seed();
    const page = await openHarness(admin);
    await page.getByRole('button', {name: 'Choose associated certificate'}).click({timeout: 60_000});
    const dialog = page.getByRole('dialog', {name: 'Select Associated Certificate'});
    await dialog.getByText('5 certificates found').waitFor({timeout: 60_000});
    expect(await serials(page)).toEqual(['CR18-A3S-24123-AB', 'MWC18_4-25001-9Z', 'EIC18_4-25002-EC', 'EICR18_4-25003-XY', 'MW-25004-MM']);
    await expect.poll(() => dialog.getByRole('option').first().textContent()).toContain('Harbour Homes');

    const field = dialog.getByRole('combobox', {name: 'Search certificates'});
    await field.focus();
    const steps: Array<[key: string, serial: string]> = [
      ['PageDown', 'EICR18_4-25003-XY'],
      ['End', 'MW-25004-MM'],
      ['ArrowDown', 'MW-25004-MM'],
      ['Home', 'CR18-A3S-24123-AB'],
      ['Control+n', 'MWC18_4-25001-9Z'],
      ['Control+Home', 'MWC18_4-25001-9Z'],
      ['Control+j', 'EIC18_4-25002-EC'],
      ['Control+p', 'MWC18_4-25001-9Z'],
    ];
    for (const [key, serial] of steps) {
      await field.press(key);
      expect(await activeSerial(page), key).toBe(serial);
    }
    const active = await field.getAttribute('aria-activedescendant');
    expect(await page.getByRole('option', {selected: true}).getAttribute('id')).toBe(active);

    await field.press('Enter');
    await dialog.waitFor({state: 'hidden'});
    expect(await page.getByTestId('chosen').textContent()).toBe('MWC18_4-25001-9Z');
    // The focus goes back to the button that opened the picker.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Choose associated certificate');

    await page.getByRole('button', {name: 'Choose associated certificate'}).click();
    await dialog.getByText('5 certificates found').waitFor();
    await dialog.getByRole('combobox', {name: 'Search certificates'}).fill('minor');
    await dialog.getByText('2 certificates found').waitFor();
    expect(await serials(page)).toEqual(['MWC18_4-25001-9Z', 'MW-25004-MM']);
    await page.context().close();
  });
});
