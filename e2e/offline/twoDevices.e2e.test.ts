// One member on two devices, each a Chromium with its own profile folder and
// its own sync connection, editing one report. Each device can lose its
// signal alone: its API requests are refused and its proxy to zero-cache is
// paused. What one device typed must reach the other without a reload, and a
// value that lost to the other device's must wait for the member's decision,
// never vanish.
import {execFileSync} from 'node:child_process';
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import type {BrowserContext, Page} from 'playwright-core';
import {afterAll, afterEach, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromiumProfile} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const X = '[id="part3_details-generalCondition"]';
const Y = '[id="part3_details-premisesDescription-other"]';
const Z = '[id="part4_details-recommendation-reason"]';
const STATUS = '[data-slot="auto-save-indicator"]';
const api = () => inject('apiUrl');

interface Device {
  name: string;
  app: OfflineApp;
  profile: string;
  offline: boolean;
  context?: BrowserContext;
  page?: Page;
}

let sql: Sql;
const devices: Device[] = [];

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  for (const name of ['a', 'b']) {
    devices.push({name, app: await buildOfflineApp(api(), inject('zeroUrl')), profile: '', offline: false});
  }
}, 300_000);

afterEach(async () => {
  for (const device of devices) {
    await device.context?.close().catch(() => undefined);
    for (const pid of profilePids(device.profile)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // Already gone.
      }
    }
    if (device.profile) await rm(device.profile, {recursive: true, force: true});
    device.context = undefined;
    device.page = undefined;
    setOffline(device, false);
  }
});

afterAll(async () => {
  await sql?.end({timeout: 5});
  for (const device of devices) await device.app.close();
});

function profilePids(profile: string): string[] {
  if (!profile) return [];
  try {
    return execFileSync('pgrep', ['-f', '--', `--user-data-dir=${profile}`], {encoding: 'utf8'})
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

function setOffline(device: Device, next: boolean): void {
  device.offline = next;
  if (next) device.app.zero.pause();
  else device.app.zero.resume();
}

async function launch(device: Device): Promise<Page> {
  device.profile = await mkdtemp(path.join(tmpdir(), `kelvanor-device-${device.name}-`));
  const context = await launchChromiumProfile(device.profile, {viewport: {width: 1440, height: 900}}, ['--disable-features=LocalNetworkAccessChecks']);
  await device.app.serve(context, () => device.offline);
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[${device.name}] ${m.type()} ${m.text()}\n`));
  device.context = context;
  device.page = context.pages()[0] ?? (await context.newPage());
  return device.page;
}

async function signIn(page: Page, to: string): Promise<void> {
  await page.goto(to);
  await page.waitForURL(/\/(login|dashboard|eicr\/)/, {timeout: 60_000});
  if (!/\/login/.test(new URL(page.url()).pathname)) return;
  await page.fill('#email', inject('adminEmail'));
  await page.fill('#password', inject('adminPassword'));
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL((url) => !url.pathname.startsWith('/login'), {timeout: 60_000});
}

async function until(read: () => Promise<boolean>, what: string, ms = 60_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await read())) {
    if (Date.now() > end) throw new Error(`[two devices e2e] timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

interface Fields {
  x: string;
  y: string;
  z: string;
}

async function serverFields(id: string): Promise<Fields> {
  const [row] = await sql`SELECT "part3_details", "part4_details" FROM "eicr_reports" WHERE "id" = ${id}`;
  const p3 = (row?.part3_details ?? {}) as {generalCondition?: string; premisesDescription?: {other?: string}};
  const p4 = (row?.part4_details ?? {}) as {recommendation?: {reason?: string}};
  return {x: p3.generalCondition ?? '', y: p3.premisesDescription?.other ?? '', z: p4.recommendation?.reason ?? ''};
}

async function shownFields(page: Page): Promise<Fields> {
  return {x: await page.locator(X).inputValue(), y: await page.locator(Y).inputValue(), z: await page.locator(Z).inputValue()};
}

/** Waits until the device shows exactly these values, without reloading it. */
async function untilShown(device: Device, want: Fields, what: string): Promise<void> {
  await until(async () => JSON.stringify(await shownFields(device.page!)) === JSON.stringify(want), `${device.name} to show ${what}`, 60_000).catch(
    async (error: unknown) => {
      await device.page!.screenshot({path: path.join(artifactsDir('offline'), `two-devices-${device.name}-stale.png`), fullPage: true});
      throw new Error(`${device.name} shows ${JSON.stringify(await shownFields(device.page!))}`, {cause: error});
    },
  );
}

async function typeInto(page: Page, selector: string, text: string): Promise<void> {
  await page.locator(selector).click();
  await page.locator(selector).fill(text);
}

/** A report on the server, created on A and opened on both devices while online. */
async function openOnBoth(): Promise<{reportId: string; a: Device; b: Device}> {
  const [a, b] = devices as [Device, Device];
  const pageA = await launch(a);
  await signIn(pageA, `${api()}/login`);
  await pageA.getByRole('button', {name: 'Create new report'}).click();
  await pageA.locator('[data-category="electrical"]').click();
  await pageA.locator('[data-report="eicr"]').click();
  await pageA.locator('#client-select').click();
  await pageA.getByText('Create a new client').click();
  await pageA.fill('#client-editor-name', `Two Devices ${Date.now()}`);
  await pageA.getByRole('button', {name: 'Save Client'}).click();
  await pageA.waitForURL(/\/eicr\/(?!new\/)[^/]+\/step\/1$/, {timeout: 60_000});
  const reportUrl = pageA.url();
  const reportId = new URL(reportUrl).pathname.split('/')[2]!;
  await until(async () => (await sql`SELECT 1 FROM "eicr_reports" WHERE "id" = ${reportId}`).length === 1, 'the new report row');
  await pageA.locator(X).waitFor();
  const pageB = await launch(b);
  await signIn(pageB, `${api()}/login`);
  await pageB.goto(reportUrl);
  await pageB.locator(X).waitFor();
  await until(async () => (await statusOf(pageB)) !== 'Saving changes…', 'B to open the report');
  return {reportId, a, b};
}

const statusOf = (page: Page) => page.locator(STATUS).innerText();

async function untilStatus(page: Page, want: string): Promise<void> {
  await until(async () => (await statusOf(page)) === want, `the status "${want}"`, 30_000);
}

const HELD_STATUS = 'Changes need attention';
const NOTICE = 'Another device changed General condition first: yours is kept for review.';

describe('one member on two devices', {timeout: 360_000}, () => {
  it('converges after both edit offline, and keeps the losing value for review until it is applied again', async () => {
    const {reportId, a, b} = await openOnBoth();
    const pageA = a.page!;
    const pageB = b.page!;

    setOffline(a, true);
    setOffline(b, true);
    await pageA.waitForTimeout(1_000);
    await typeInto(pageA, X, 'A-version');
    await typeInto(pageA, Y, 'Shop with flat above');
    await typeInto(pageB, X, 'B-version');
    await typeInto(pageB, Z, 'Five-year cycle');
    // Long enough for both local saves to settle.
    await pageA.waitForTimeout(2_000);
    expect(await serverFields(reportId)).toEqual({x: '', y: '', z: ''});

    setOffline(a, false);
    await until(async () => (await serverFields(reportId)).y === 'Shop with flat above', "A's saves on the server");
    setOffline(b, false);
    await until(async () => (await serverFields(reportId)).z === 'Five-year cycle', "B's saves on the server");
    const server = {x: 'A-version', y: 'Shop with flat above', z: 'Five-year cycle'};
    expect(await serverFields(reportId)).toEqual(server);

    // Both show the server's rows, without a reload.
    await untilShown(a, server, "B's disjoint field");
    await untilShown(b, server, "A's fields");

    // B's own value for the field A changed first is named, kept, and holds the status.
    await pageB.getByText(NOTICE).first().waitFor({timeout: 30_000});
    expect(await statusOf(pageB)).not.toBe('Synced');
    await pageB.waitForTimeout(2_000);
    expect(await statusOf(pageB)).not.toBe('Synced');
    await pageB.getByRole('button', {name: 'Review', exact: true}).first().click();
    const held = pageB.locator('[data-held-field]');
    await expect.poll(() => held.innerText()).toContain('General condition');
    await expect.poll(() => held.innerText()).toContain('B-version');
    await expect.poll(() => held.innerText()).toContain('A-version');
    await pageB.screenshot({path: path.join(artifactsDir('offline'), 'two-devices-review.png'), fullPage: true});

    // Applied again, it is written, and both devices show it.
    await held.getByRole('button', {name: 'Apply again'}).click();
    await until(async () => (await serverFields(reportId)).x === 'B-version', "B's value applied again on the server");
    const after = {...server, x: 'B-version'};
    await untilShown(b, after, 'the value applied again');
    await untilShown(a, after, 'the value B applied again');
    await untilStatus(pageB, 'Synced');
  });

  it('keeps a value typed on a stale view for review instead of dropping it', async () => {
    const {reportId, a, b} = await openOnBoth();
    const pageA = a.page!;
    const pageB = b.page!;

    // B's view lags: its sync connection is down while A changes the field.
    setOffline(b, true);
    await typeInto(pageA, X, 'A-changed-first');
    await until(async () => (await serverFields(reportId)).x === 'A-changed-first', "A's change on the server");
    await typeInto(pageB, X, 'B-typed-on-stale-view');
    await pageB.waitForTimeout(2_000);
    setOffline(b, false);

    await pageB.getByText(NOTICE).first().waitFor({timeout: 60_000});
    await pageB.screenshot({path: path.join(artifactsDir('offline'), 'two-devices-notice.png')});
    expect((await serverFields(reportId)).x).toBe('A-changed-first');
    await untilShown(b, {x: 'A-changed-first', y: '', z: ''}, "the server's value");
    expect(await statusOf(pageB)).not.toBe('Synced');

    // Still there after a reload: kept, never silently dropped.
    await pageB.reload();
    await pageB.locator(X).waitFor();
    await untilStatus(pageB, HELD_STATUS);
    await pageB.evaluate(() => window.dispatchEvent(new Event('kelvanor-review-sync-conflicts')));
    const held = pageB.locator('[data-held-field]');
    await expect.poll(() => held.innerText()).toContain('B-typed-on-stale-view');
    await expect.poll(() => held.innerText()).toContain('A-changed-first');

    // Discarding it settles the status without writing it.
    await held.getByRole('button', {name: 'Discard'}).click();
    await held.waitFor({state: 'detached'});
    await untilStatus(pageB, 'Synced');
    expect((await serverFields(reportId)).x).toBe('A-changed-first');
  });
});
