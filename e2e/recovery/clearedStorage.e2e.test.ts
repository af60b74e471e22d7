// Local storage deleted under a running page, against the real stack
// (PostgreSQL, the API and zero-cache, behind a fault proxy) in Chromium: the
// origin's IndexedDB is cleared over the DevTools protocol while saved work
// waits for the server, and that work must still reach it. The harness page is
// the one of the recovery screens, served under the API's origin.
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/recovery-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf'};

let browser: Browser;
let sql: Sql;
let outDir: string;
let proxy: FaultProxy;
const api = () => inject('apiUrl');

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-cleared-storage-'));
  proxy = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  process.env.VITE_SYNC_SERVER_URL = proxy.url;
  try {
    await build({configFile: path.join(here, 'vite.config.ts'), build: {outDir}, logLevel: 'error'});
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
  await proxy?.close();
  await sql?.end({timeout: 5});
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

/**
 * While the flag is set, opening the app's own databases fails as a broken
 * profile would, so the test can hold the page in the moment after the
 * deletion, before storage answers again.
 */
function storageGoneScript() {
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (this: IDBFactory, name: string, version?: number) {
    if ((window as {kelvanorStorageGone?: boolean}).kelvanorStorageGone && ['keyval-store', 'kelvanor-draft-recovery'].includes(name)) {
      throw new DOMException('Internal error opening backing store for indexedDB.open.', 'UnknownError');
    }
    return version === undefined ? open.call(this, name) : open.call(this, name, version);
  };
}

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.addInitScript(storageGoneScript);
  await context.route(`${api()}${HARNESS}**`, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice(HARNESS.length) || 'index.html';
    const file = path.join(outDir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ''));
    const body = await readFile(file).catch(() => readFile(path.join(outDir, 'index.html')));
    await route.fulfill({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'});
  });
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  return context;
}

async function signedIn(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${api()}${HARNESS}`);
  const ok = await signInThroughApi(page, {email: inject('adminEmail'), password: inject('adminPassword')});
  expect(ok).toBe(true);
  await page.goto(`${api()}${HARNESS}`);
  await expect.poll(() => page.getByTestId('sync-state').textContent(), {timeout: 30_000}).toBe('connected');
  return page;
}

const savedClients = async (prefix: string) => (await sql`SELECT count(*)::int AS n FROM "client" WHERE "id" LIKE ${prefix + '%'}`)[0]!.n as number;

/** Whether leaving the page now asks the user first. */
const leavingIsGuarded = (page: Page) =>
  page.evaluate(() => {
    const event = new Event('beforeunload', {cancelable: true});
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });

describe('local storage deleted under the page', () => {
  it('holds 14 pending edits and a draft in memory, guards leaving, writes them back, and they reach the server with no reload and after one', async () => {
    const context = await newContext();
    const page = await signedIn(context);
    const userId = (await page.getByTestId('client-user').textContent())!;
    const prefix = `cleared-${Date.now().toString(36)}-`;
    const reportId = `${prefix}report`;
    try {
      proxy.pause();
      await expect.poll(() => page.getByTestId('sync-state').textContent(), {timeout: 30_000}).not.toBe('connected');
      for (let i = 0; i < 14; i++) {
        const result = await page.evaluate(
          ([rowId, owner]) =>
            window.recoveryHarness!.write([{table: 'client', operation: 'insert', data: {id: rowId!, ownerId: owner!, name: 'Typed offline'}}]),
          [`${prefix}${i}`, userId],
        );
        expect(result).toBe('queued');
      }
      await page.evaluate(
        (id) => window.recoveryHarness!.commitDraft({id, serial_number: 'KV-CLEARED-1', siteAddress: 'Typed before the wipe', observations: [], boards: []}),
        reportId,
      );
      expect(await leavingIsGuarded(page)).toBe(false);

      // The origin's IndexedDB goes, and for a while storage does not answer at all.
      await page.evaluate(() => ((window as {kelvanorStorageGone?: boolean}).kelvanorStorageGone = true));
      const cdp = await context.newCDPSession(page);
      await cdp.send('Storage.clearDataForOrigin', {origin: new URL(api()).origin, storageTypes: 'indexeddb'});
      await expect.poll(() => page.evaluate(() => window.recoveryHarness!.memoryOnly()), {timeout: 15_000}).toEqual({drafts: 1, guarded: true});
      expect(await leavingIsGuarded(page)).toBe(true);
      expect((await page.evaluate(() => window.recoveryHarness!.journal())).length).toBe(14);

      await page.getByRole('button', {name: 'Local saving needs attention. Tap for details.'}).click();
      await page.getByText('Certificate KV-CLEARED-1 — Not saved on this device').waitFor();
      expect(await page.getByText('Certificate KV-CLEARED-1 — Saved on this device').count()).toBe(0);
      const buttons = await page.locator('[data-storage-recovery-controls] button').allTextContents();
      expect(buttons.indexOf('Download recovery copy')).toBeLessThan(buttons.indexOf('Retry saving'));
      await page.screenshot({path: path.join(artifactsDir('recovery'), 'cleared-storage-panel.png')});

      // Storage answers again: the work goes back to disk and leaving is no longer guarded.
      await page.evaluate(() => ((window as {kelvanorStorageGone?: boolean}).kelvanorStorageGone = false));
      await page.getByRole('button', {name: 'Retry saving'}).click();
      await expect.poll(() => page.evaluate(() => window.recoveryHarness!.memoryOnly()), {timeout: 30_000}).toEqual({drafts: 0, guarded: false});
      expect(await leavingIsGuarded(page)).toBe(false);
      expect(await savedClients(prefix)).toBe(0);

      // The sync engine lost its own database with the rest: the recovery opened a new one,
      // and the work written back reaches the server with no reload.
      proxy.resume();
      await expect.poll(() => page.getByTestId('sync-state').textContent(), {timeout: 30_000}).toBe('connected');
      await expect.poll(() => savedClients(prefix), {timeout: 60_000}).toBe(14);
      // And a reload finds it all in place, sent once.
      await page.reload();
      await expect.poll(() => page.getByTestId('sync-state').textContent(), {timeout: 30_000}).toBe('connected');
      await expect.poll(() => page.evaluate(() => window.recoveryHarness!.journal()), {timeout: 30_000}).toEqual([]);
      expect(await savedClients(prefix)).toBe(14);
      expect(await page.evaluate((id) => window.recoveryHarness!.draftSite(id), reportId)).toBe('Typed before the wipe');
    } finally {
      proxy.resume();
      await context.close();
    }
  });
});
