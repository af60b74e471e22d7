// A browser killed outright, as a crash or a pulled power lead ends it, must
// not cost the electrician what was typed. Chromium runs on a profile folder
// that outlives the process, and the app is served from disk, so the device is
// offline (API and sync cut) while typing: the words exist only on the device
// when Chromium is SIGKILLed, and the relaunch must show them and then save them.
import {execFileSync} from 'node:child_process';
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import type {BrowserContext, Page} from 'playwright-core';
import {afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromiumProfile} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const FIELD = '[id="part3_details-generalCondition"]';
const TYPED = 'Rewired 2015; bathroom extractor fan has no isolator.';

let sql: Sql;
let app: OfflineApp;
let profile = '';
let offline = false;
const api = () => inject('apiUrl');

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);

// Each attempt gets a profile of its own, and whatever it left running is killed.
beforeEach(async () => {
  profile = await mkdtemp(path.join(tmpdir(), 'kelvanor-killed-profile-'));
  setOffline(false);
});

afterEach(async () => {
  for (const pid of profilePids()) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  await rm(profile, {recursive: true, force: true});
});

afterAll(async () => {
  await sql?.end({timeout: 5});
  await app?.close();
});

function setOffline(next: boolean): void {
  offline = next;
  if (next) app.zero.pause();
  else app.zero.resume();
}

async function launch(): Promise<{context: BrowserContext; page: Page}> {
  const context = await launchChromiumProfile(profile, {viewport: {width: 1440, height: 900}}, ['--disable-features=LocalNetworkAccessChecks']);
  await app.serve(context, () => offline);
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  const page = context.pages()[0] ?? (await context.newPage());
  return {context, page};
}

/** Signs in with the password when the page asks for it (online). */
async function signInIfAsked(page: Page): Promise<void> {
  await page.waitForURL(/\/(login|dashboard|eicr\/)/, {timeout: 60_000});
  if (!/\/login/.test(new URL(page.url()).pathname)) return;
  await page.fill('#email', inject('adminEmail'));
  if (await page.locator('#password').isEditable()) await page.fill('#password', inject('adminPassword'));
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL((url) => !url.pathname.startsWith('/login'), {timeout: 60_000});
}

function profilePids(): string[] {
  try {
    return execFileSync('pgrep', ['-f', '--', `--user-data-dir=${profile}`], {encoding: 'utf8'})
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Waits until no process of the profile's Chromium is left. Debian's
 * /usr/bin/chromium is a wrapper script, so the browser itself may outlive
 * the process Playwright watches; its profile lock names a pid that can
 * linger as a zombie, and Chromium takes over the lock of a dead process, so
 * clear it as that would.
 */
async function chromiumGone(): Promise<void> {
  await until(async () => profilePids().length === 0, "the profile's Chromium to exit", 30_000);
  await Promise.all(['SingletonLock', 'SingletonSocket', 'SingletonCookie'].map((name) => rm(path.join(profile, name), {force: true})));
}

async function closeChromium(context: BrowserContext): Promise<void> {
  await context.close();
  await chromiumGone();
}

/** SIGKILLs every process of the profile's Chromium: no unload, no flush, no goodbye. */
async function killChromium(context: BrowserContext): Promise<void> {
  const pids = profilePids();
  expect(pids.length).toBeGreaterThan(0);
  for (const pid of pids) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // Already gone with its parent.
    }
  }
  await context.close().catch(() => undefined);
  await chromiumGone();
}

async function serverText(id: string): Promise<string> {
  const [row] = await sql`SELECT "part3_details" FROM "eicr_reports" WHERE "id" = ${id}`;
  return (row?.part3_details as {generalCondition?: string} | null)?.generalCondition ?? '';
}

async function until(read: () => Promise<boolean>, what: string, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!(await read())) {
    if (Date.now() > end) throw new Error(`[killed e2e] timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

describe('a killed browser', {timeout: 300_000}, () => {
  // The draft is written on every keystroke, so a kill straight after the last one loses nothing either.
  it.each([
    ['', 1_500],
    [' 50 ms after the last keystroke', 50],
  ])('keeps text typed offline through SIGKILL%s and saves it after the relaunch', async (_when, settleMs) => {
    // A report that exists on the server, created as the electrician creates one.
    let {context, page} = await launch();
    await page.goto(`${api()}/login`);
    await signInIfAsked(page);
    await page.getByRole('button', {name: 'Create new report'}).click();
    await page.locator('[data-category="electrical"]').click();
    await page.locator('[data-report="eicr"]').click();
    await page.locator('#client-select').click();
    await page.getByText('Create a new client').click();
    await page.fill('#client-editor-name', 'Killed Browser Ltd');
    await page.getByRole('button', {name: 'Save Client'}).click();
    await page.waitForURL(/\/eicr\/(?!new\/)[^/]+\/step\/1$/, {timeout: 60_000});
    const reportUrl = page.url();
    const reportId = new URL(reportUrl).pathname.split('/')[2]!;
    await until(async () => (await sql`SELECT 1 FROM "eicr_reports" WHERE "id" = ${reportId}`).length === 1, 'the new report row', 60_000);
    await page.locator(FIELD).waitFor();

    // The signal goes; the electrician types on, and the browser is killed.
    setOffline(true);
    await page.waitForTimeout(1_000);
    await page.locator(FIELD).click();
    await page.keyboard.type(TYPED);
    // Long enough for the local save to settle, far shorter than any sync retry; or hardly any time at all.
    await page.waitForTimeout(settleMs);
    await killChromium(context);
    expect(await serverText(reportId)).toBe('');

    // Relaunched, still offline: still signed in, and the words are on the screen.
    // The address is the report's until the app has read its session, so wait
    // for what the app settles on, the editor or the sign-in form, not the URL.
    // Offline the sign-in form would be a dead end without an offline PIN.
    ({context, page} = await launch());
    await page.goto(reportUrl);
    await page
      .locator(`${FIELD}, #email`)
      .first()
      .waitFor({timeout: 60_000})
      .catch(async (error) => {
        await page.screenshot({path: path.join(artifactsDir('offline'), 'killed-relaunch-no-field.png'), fullPage: true});
        throw new Error(`no editor after the relaunch at ${page.url()}`, {cause: error});
      });
    if (!(await page.locator(FIELD).isVisible())) {
      await page.screenshot({path: path.join(artifactsDir('offline'), 'killed-relaunch-signed-out.png'), fullPage: true});
      throw new Error(`the relaunch signed the member out (at ${page.url()})`);
    }
    await expect(page.locator(FIELD).inputValue()).resolves.toBe(TYPED);
    await page.screenshot({path: path.join(artifactsDir('offline'), `after-sigkill-relaunch-${settleMs}ms.png`), fullPage: true});
    expect(await serverText(reportId)).toBe('');

    // With the network back, the save the killed window could not send reaches the server.
    setOffline(false);
    await until(async () => (await serverText(reportId)) === TYPED, 'the typed text on the server', 90_000);
    await expect(page.locator(FIELD).inputValue()).resolves.toBe(TYPED);
    await closeChromium(context);
  });
});
