import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import type {Sql} from '../../server/src/db/pool.ts';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {feedbackLinksFor, feedbackLinkUrl} from '../../server/src/routes/feedback.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
useStackSession((session) => ({browser, sql} = session));
const api = () => inject('apiUrl');

async function signIn(page: Page, member: {email: string; password: string}): Promise<void> {
  await page.goto(`${api()}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/);
}

describe('help and feedback in the browser', () => {
  it('a feedback link ends on "Thank You!" and keeps the comment; a link without its signature is invalid', async () => {
    const reportId = `fb-e2e-${Date.now()}`;
    const link = feedbackLinkUrl(api(), feedbackLinksFor({dataDir: inject('dataDir')}), {reportId, userId: null, companyId: null, rating: 2});
    const page = await (await browser.newContext()).newPage();
    const unsigned = new URL(link);
    unsigned.searchParams.delete('token');
    await page.goto(unsigned.toString());
    await page.getByText('Invalid feedback link.').waitFor();

    await page.goto(link);
    await page.getByText('You rated us 2 out of 5 stars. Please let us know how we can improve.').waitFor();
    await page.getByLabel('Your Feedback').fill('The PDF took too long.');
    await page.screenshot({path: `${artifactsDir('helpdesk')}/feedback-form.png`});
    await page.getByRole('button', {name: 'Submit Feedback'}).click();
    await page.getByText('Thank You!').waitFor();
    await page.screenshot({path: `${artifactsDir('helpdesk')}/feedback-thank-you.png`});
    const rows = await sql<{comment: string; rating: number}[]>`SELECT "comment", "rating" FROM kelvanor_private.feedback WHERE "reportId" = ${reportId}`;
    expect(rows).toEqual([{comment: 'The PDF took too long.', rating: 2}]);
    await page.context().close();
  });

  it('clicks that change nothing store one help offer with the page address only, and the page loads nothing from elsewhere', async () => {
    const member = await createAccount(sql);
    const context = await browser.newContext();
    const page = await context.newPage();
    const foreign: string[] = [];
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (!['http:', 'https:', 'ws:', 'wss:'].includes(url.protocol)) return;
      if (!url.hostname.match(/^(127\.0\.0\.1|localhost)$/)) foreign.push(request.url());
    });
    await signIn(page, member);
    const policy = (await page.request.get(`${api()}/dashboard`)).headers()['content-security-policy'] ?? '';
    const scripts = policy.split(';').find((d) => d.trim().startsWith('script-src '))!;
    expect(scripts.trim().split(/\s+/).slice(1)).toEqual(expect.arrayContaining(["'self'"]));
    expect(scripts).not.toMatch(/https?:|\*/);
    expect(policy).toContain("frame-src 'none'");

    await page.goto(`${api()}/dashboard?tab=mine#top`);
    await page.getByRole('link', {name: 'Go to Dashboard'}).waitFor();
    await page.evaluate(() => {
      const dead = document.createElement('button');
      dead.id = 'dead-button';
      dead.textContent = 'Does nothing';
      document.querySelector('main')!.prepend(dead);
    });
    for (let i = 0; i < 5; i++) await page.click('#dead-button', {delay: 20});
    let rows: {pageUrl: string; elementSelector: string; clickCount: number}[] = [];
    for (let i = 0; i < 100 && !rows.length; i++) {
      await page.waitForTimeout(200);
      rows = await sql`SELECT "pageUrl", "elementSelector", "clickCount" FROM "rage_events" WHERE "userId" = ${member.id}`;
    }
    expect(rows).toEqual([{pageUrl: `${api()}/dashboard`, elementSelector: '#dead-button', clickCount: 5}]);
    // No chat is configured on this build, so the offer is recorded without a toast.
    expect(await page.locator('.rage-click-toast').count()).toBe(0);
    expect(foreign).toEqual([]);
    await context.close();
  });
});
