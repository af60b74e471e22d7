// The recovery screens against the real stack (PostgreSQL, the API and
// zero-cache) in Chromium: the read-only guard and the storage pill while
// IndexedDB refuses writes, and the review of a change that the server
// really found in conflict. The harness page is served under the API's
// origin so that the session and the API calls are those of the real app.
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

const here = path.dirname(fileURLToPath(import.meta.url));
const HARNESS = '/recovery-harness/';
const TYPES: Record<string, string> = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf'};

let browser: Browser;
let sql: Sql;
let outDir: string;
const api = () => inject('apiUrl');

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-recovery-harness-'));
  process.env.VITE_SYNC_SERVER_URL = inject('zeroUrl');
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
  await sql?.end({timeout: 5});
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

/**
 * Chromium 156 ignores the DevTools quota override (navigator.storage.estimate
 * keeps the real quota and writes go through), so a full disk is played by the
 * page itself: while the flag is set, IndexedDB puts into the journal's
 * database throw the browser's own QuotaExceededError.
 */
function fullDiskScript() {
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
    if ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull && this.transaction.db.name === 'keyval-store') {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    return put.apply(this, args);
  };
}

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.addInitScript(fullDiskScript);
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

const clientName = async (id: string) => (await sql`SELECT "name" FROM "client" WHERE "id" = ${id}`)[0]?.name;

/** A client row saved from the page, then changed in PostgreSQL, then changed again on the page from the old value. */
async function conflictedClient(page: Page, tag: string): Promise<string> {
  const userId = (await page.getByTestId('client-user').textContent())!;
  const id = `review-${tag}-${Date.now().toString(36)}`;
  await page.evaluate(
    ([rowId, owner]) => window.recoveryHarness!.write([{table: 'client', operation: 'insert', data: {id: rowId!, ownerId: owner!, name: 'Original'}}]),
    [id, userId],
  );
  await expect.poll(() => clientName(id), {timeout: 30_000}).toBe('Original');
  await sql`UPDATE "client" SET "name" = 'Changed on the server' WHERE "id" = ${id}`;
  await page.evaluate(
    (rowId) =>
      window
        .recoveryHarness!.write([
          {table: 'client', operation: 'update', data: {id: rowId, name: 'Changed on this device'}, base: {id: rowId, name: 'Original'}},
        ])
        .catch((e: Error) => e.message),
    id,
  );
  await expect.poll(() => page.evaluate(() => window.recoveryHarness!.journal()), {timeout: 30_000}).toEqual([{batchId: expect.any(String), conflicted: true}]);
  return id;
}

describe('recovery screens against the real stack', () => {
  it('makes a guarded field read-only while IndexedDB refuses writes, shows the storage pill, and gives the field back after a retry', async () => {
    const context = await newContext();
    const page = await signedIn(context);
    const field = page.getByLabel('Occupier');
    await field.pressSequentially('A');
    await expect.poll(() => field.inputValue()).toBe('A');

    // The disk fills up: every write to the journal's database is refused as over quota.
    await page.evaluate(() => ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull = true));
    const userId = await page.getByTestId('client-user').textContent();
    const failed = await page.evaluate(
      (owner) =>
        window.recoveryHarness!.write([{table: 'client', operation: 'insert', data: {id: `quota-${Date.now()}`, ownerId: owner!, name: 'Typed'}}]).then(
          () => 'saved',
          (e: Error) => e.name,
        ),
      userId,
    );
    await page.evaluate(() => ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull = false));
    expect(failed).not.toBe('saved');
    expect(await page.evaluate(() => window.recoveryHarness!.storage())).toBe('unhealthy');

    await field.pressSequentially('bc');
    expect(await field.inputValue()).toBe('A');
    await page.getByRole('button', {name: 'Local saving needs attention. Tap for details.'}).click();
    await page.getByRole('heading', {name: 'Saving needs attention'}).first().waitFor();
    await page.getByText('This device has no space for the save. Free storage, then retry. Saved work will be retained.').waitFor();
    expect(await page.getByRole('button', {name: /Retry connection|Request sync now/}).count()).toBe(0);
    await page.screenshot({path: path.join(artifactsDir('recovery'), 'storage-panel.png')});

    await page.getByRole('button', {name: 'Retry saving'}).click();
    await expect.poll(() => page.evaluate(() => window.recoveryHarness!.storage()), {timeout: 30_000}).toBe('healthy');
    await page.keyboard.press('Escape');
    await field.press('End');
    await field.pressSequentially('bc');
    expect(await field.inputValue()).toBe('Abc');
    await context.close();
  });

  it("reviews a real conflict: compares and keeps this device's value, then discards another only with the box ticked", async () => {
    const context = await newContext();
    const page = await signedIn(context);
    const kept = await conflictedClient(page, 'keep');

    await page.getByRole('button', {name: 'Saved changes need attention. Tap for details.'}).click();
    await page.getByText('Saved changes conflict with the latest values. Compare them and choose which to keep.').waitFor();
    await page.getByRole('button', {name: 'Review saved changes'}).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('A value changed on another device.').waitFor();
    await dialog.getByRole('button', {name: 'Compare changes'}).click();
    await dialog.getByText('Changed on the server').waitFor();
    const save = dialog.getByRole('button', {name: 'Save selected values'});
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole('radio', {name: /Keep this device’s value/}).check();
    await page.screenshot({path: path.join(artifactsDir('recovery'), 'review-compare.png')});
    await save.click();
    await expect.poll(() => page.evaluate(() => window.resolvedCount ?? 0), {timeout: 30_000}).toBe(1);
    await expect.poll(() => clientName(kept), {timeout: 30_000}).toBe('Changed on this device');
    expect(await page.evaluate(() => window.recoveryHarness!.journal())).toEqual([]);

    const dropped = await conflictedClient(page, 'drop');
    const archivedBefore = await page.evaluate(() => window.recoveryHarness!.archiveCount());
    await page.getByRole('button', {name: 'Saved changes need attention. Tap for details.'}).click();
    await page.getByRole('button', {name: 'Review saved changes'}).click();
    await dialog.getByRole('button', {name: 'Discard unsynced changes'}).click();
    await dialog.getByRole('heading', {name: 'Discard these unsynced changes?'}).waitFor();
    const discard = dialog.getByRole('button', {name: 'Discard unsynced changes'});
    expect(await discard.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox').click();
    await discard.click();
    await expect.poll(() => page.evaluate(() => window.resolvedCount ?? 0), {timeout: 30_000}).toBe(2);
    expect(await page.evaluate(() => window.recoveryHarness!.journal())).toEqual([]);
    expect(await page.evaluate(() => window.recoveryHarness!.archiveCount())).toBeGreaterThan(archivedBefore);
    expect(await clientName(dropped)).toBe('Changed on the server');
    // Nothing is left for the pill to say.
    await expect.poll(() => page.getByRole('button', {name: /Tap for details/}).count(), {timeout: 15_000}).toBe(0);
    await context.close();
  });
});
