// The guided training report in Debian's Chromium against the real stack: a
// new admin walks welcome, company details and referral, scans the training
// board (the local demo read), codes the three training notes and prints the
// training PDF, reloading on the way; another skips. Nothing live is created.
import {execFileSync} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import {join} from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const shots = artifactsDir('onboarding');

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

/** An admin as sign-up leaves one: onboarding to do, a company with only its name. */
async function newAdmin() {
  const account = await createAccount(sql);
  await sql`UPDATE "user" SET "hasCompletedOnboarding" = false WHERE "id" = ${account.id}`;
  return account;
}

async function signIn(email: string, password: string): Promise<Page> {
  const page = await (await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}})).newPage();
  await page.goto(`${api()}/login`);
  await page.fill('#email', email);
  await page.fill('#password', password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/onboarding$/, {timeout: 30_000});
  return page;
}

async function flag(userId: string): Promise<boolean | null> {
  const [row] = await sql<{hasCompletedOnboarding: boolean | null}[]>`SELECT "hasCompletedOnboarding" FROM "user" WHERE "id" = ${userId}`;
  return row?.hasCompletedOnboarding ?? null;
}

/** The coach shows its card, the dimming panels, and holds the focus on its anchor. */
async function expectCoachOn(page: Page, anchor: string, title: string): Promise<void> {
  const card = page.locator('[data-slot="onboarding-coach"]');
  await card.getByRole('heading', {name: title}).waitFor({timeout: 30_000});
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest('[data-onboarding-anchor]')?.getAttribute('data-onboarding-anchor') ?? null))
    .toBe(anchor);
  expect(await page.locator('[data-coach-panel]').count()).toBe(4);
  // A click anywhere but the anchor lands on a panel, never on the page beneath.
  const hit = () =>
    page.evaluate(() =>
      [
        [5, 5],
        [5, window.innerHeight - 5],
      ].map(([x, y]) => document.elementFromPoint(x!, y!)?.getAttribute('data-coach-panel') ?? null),
    );
  await expect.poll(hit, {timeout: 10_000}).toEqual(['top', 'bottom']);
  // The anchor itself stays uncovered and clickable.
  const anchorOpen = () =>
    page.evaluate((value) => {
      const element = document.querySelector(`[data-onboarding-anchor="${value}"]`);
      const box = element?.getBoundingClientRect();
      const hit = box ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
      return !!hit && !!element?.contains(hit);
    }, anchor);
  await expect.poll(anchorOpen).toBe(true);
  await page.screenshot({path: join(shots, `coach-${anchor}.png`)});
  // Tabbing away puts the focus back.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest('[data-onboarding-anchor]')?.getAttribute('data-onboarding-anchor') ?? null))
    .toBe(anchor);
  await expect.poll(anchorOpen).toBe(true);
}

describe('onboarding in the browser', () => {
  it('walks a new admin through the training report, resuming after a reload, and prints the training PDF', async () => {
    const admin = await newAdmin();
    const page = await signIn(admin.email, admin.password);
    await page.getByRole('heading', {name: 'Build your first EICR with us.'}).waitFor();
    await page.screenshot({path: join(shots, 'welcome.png')});
    await page.getByRole('button', {name: 'Get started'}).click();

    await page.getByRole('heading', {name: 'Let’s set up your company.'}).waitFor();
    await page.getByRole('button', {name: 'Continue'}).click();
    await page.getByText('Enter your trading name.').waitFor();
    await page.getByRole('button', {name: 'Use company name as trading name'}).click();
    await page.getByLabel('Business address').fill('1 High St, York');
    await page.getByLabel('Postcode').fill('YO1 7HH');
    await page.getByLabel('Contact telephone').fill('01904 000000');
    await page.getByRole('button', {name: 'Continue'}).click();

    await page.getByRole('heading', {name: 'How did you hear about us?'}).waitFor();
    await page.getByLabel('Reddit').check();
    await page.getByRole('button', {name: 'Start training report'}).click();
    await page.getByText('Enter the subreddit name.').waitFor();
    await page.getByLabel('Which subreddit?').fill('r/electricians');
    await page.getByRole('button', {name: 'Start training report'}).click();

    // The board: the coach points at the schedule importer.
    await expectCoachOn(page, 'schedule-upload', 'Build the circuit schedule');
    const [profile] = await sql`SELECT "tradingTitle", "postcode" FROM "company_profile" WHERE "id" = ${admin.companyId}`;
    expect(profile).toEqual({tradingTitle: 'Test Co', postcode: 'YO1 7HH'});

    await page.locator('[data-onboarding-anchor="schedule-upload"]').click();
    await page.getByRole('button', {name: 'Use training board photo'}).click();
    await page.getByRole('button', {name: 'Submit for Processing'}).click();
    await page.getByText('Your training board demo will be ready in about 15 seconds.').waitFor();
    await page.getByRole('button', {name: 'Review schedule'}).click({timeout: 40_000});
    const checkpoint = page.getByRole('region', {name: 'Circuit schedule imported'});
    await checkpoint.getByText('Board Reader filled 10 circuits', {exact: false}).waitFor({timeout: 30_000});
    await expect
      .poll(async () => (await checkpoint.getAttribute('data-review-status')) ?? '', {timeout: 30_000})
      .toBe('ready')
      .catch(async (error: unknown) => {
        await page.screenshot({path: join(shots, 'failure.png')});
        throw error;
      });
    await page.screenshot({path: join(shots, 'schedule-read.png')});

    // A reload comes back to the read board, saved in the sandbox.
    await page.reload();
    const resumed = page.getByRole('region', {name: 'Circuit schedule imported'});
    await resumed.getByRole('button', {name: 'Continue to observations'}).waitFor({timeout: 30_000});
    await page.getByText('Lights + Smoke Detector').first().waitFor();
    await resumed.getByRole('button', {name: 'Continue to observations'}).click();

    // The observations: the Builder codes the three training notes.
    await expectCoachOn(page, 'observation-builder', 'Turn notes into coded observations');
    await page.locator('[data-onboarding-anchor="observation-builder"]').click();
    const builder = page.getByRole('dialog', {name: 'Bulk Observations Builder'});
    await builder.getByRole('button', {name: 'Process Observations'}).click();
    await builder.getByRole('heading', {name: 'Ready for your review'}).waitFor({timeout: 30_000});
    await page.screenshot({path: join(shots, 'builder.png')});
    await builder.getByRole('button', {name: 'Review observations'}).click();
    const observed = page.getByRole('region', {name: 'Observations added successfully'});
    await expect
      .poll(async () => (await observed.getAttribute('data-review-status')) ?? '', {timeout: 30_000})
      .toBe('ready')
      .catch(async (error: unknown) => {
        await page.screenshot({path: join(shots, 'failure.png')});
        throw error;
      });
    await observed.getByRole('button', {name: 'Continue to lock and print'}).click();

    // Lock and print: the PDF downloads, marked as training on every page.
    await page.getByRole('heading', {name: 'Your training EICR is ready'}).waitFor({timeout: 30_000});
    const download = page.waitForEvent('download', {timeout: 60_000});
    await page.getByRole('button', {name: 'Lock & Print PDF'}).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('Kelvanor-Training-EICR.pdf');
    const saved = join(shots, 'Kelvanor-Training-EICR.pdf');
    await file.saveAs(saved);
    expect((await readFile(saved)).subarray(0, 5).toString()).toBe('%PDF-');
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [saved], {encoding: 'utf8'}))?.[1]);
    for (let n = 1; n <= pages; n += 1) {
      expect(execFileSync('pdftotext', ['-raw', '-f', String(n), '-l', String(n), saved, '-'], {encoding: 'utf8'})).toContain('TRAINING');
    }
    await page.getByRole('heading', {name: 'Training complete'}).waitFor({timeout: 30_000});
    await page.screenshot({path: join(shots, 'complete.png')});

    expect(await flag(admin.id)).toBe(true);
    const reports = await sql`SELECT 1 FROM "eicr_reports" WHERE "companyId" = ${admin.companyId}`;
    expect(reports).toHaveLength(0);
    await page.getByRole('button', {name: 'Explore your dashboard'}).click();
    await page.waitForURL(/\/dashboard$/);
    await page.context().close();
  });

  it('"Skip onboarding" ends it and lands on the dashboard for good', async () => {
    const admin = await newAdmin();
    const page = await signIn(admin.email, admin.password);
    await page.getByRole('button', {name: 'Skip onboarding'}).click();
    const dialog = page.getByRole('alertdialog', {name: 'Skip the guided training?'});
    await dialog.getByRole('button', {name: 'Keep training'}).click();
    await page.getByRole('heading', {name: 'Build your first EICR with us.'}).waitFor();
    await page.getByRole('button', {name: 'Skip onboarding'}).click();
    await dialog.getByRole('button', {name: 'Skip onboarding'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 30_000});
    expect(await flag(admin.id)).toBe(true);
    // Asked again, the server offers nothing, and the page sends the member on.
    await page.goto(`${api()}/onboarding`);
    await page.waitForURL(/\/dashboard$/, {timeout: 30_000});
    await page.context().close();
  });
});
