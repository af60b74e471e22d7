import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

// The shared stack keeps the partner invitation off so its banner stays out of
// the other suites' pages; this file runs a stack of its own with it on.
let stack: RunningStack;
let sql: Sql;
let browser: Browser;

beforeAll(async () => {
  stack = await startTestStack('kelvanor-e2e-partners-', {apiEnv: {KELVANOR_PARTNER_PROMPT: 'on'}});
  sql = createPool(stack.databaseUrl, 2);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await stack?.stop();
});

async function signIn(page: Page, member: {email: string; password: string}): Promise<void> {
  await page.goto(`${stack.apiUrl}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/);
}

describe('partner programme in the browser', () => {
  it('invites a member, takes one prefilled application, and does not invite again', async () => {
    const member = await createAccount(sql);
    await sql`UPDATE "company_profile" SET "tradingTitle" = 'Alpha Sparks', "registrationNumber" = 'SC123456' WHERE "id" = ${member.companyId}`;
    const page = await (await browser.newContext()).newPage();
    await signIn(page, member);
    await page.getByText('Refer Kelvanor to a friend. Get paid when they subscribe.').waitFor();
    await page.getByRole('button', {name: 'Apply now'}).click();
    const form = page.getByRole('dialog', {name: 'Partner application'});
    await expect.poll(() => form.getByLabel('Business or channel name').inputValue()).toBe('Alpha Sparks');
    expect(await form.getByLabel(/^Registration or company number/).inputValue()).toBe('SC123456');
    expect(await form.getByLabel('Email').inputValue()).toBe(member.email);
    await form.getByLabel(/^Audience size/).fill('Local trade group, 300 members');
    await page.screenshot({path: `${artifactsDir('helpdesk')}/partner-form.png`});
    await form.getByRole('button', {name: 'Submit application'}).click();
    await page.getByText("Application submitted. We'll review it and get back to you in 3 days.").waitFor();
    expect(await page.getByText('Refer Kelvanor to a friend. Get paid when they subscribe.').count()).toBe(0);

    const rows =
      await sql`SELECT "businessName", "audienceSize", "registrationNumber", "email" FROM kelvanor_private.partner_applications WHERE "memberId" = ${member.id}`;
    expect(rows).toEqual([{businessName: 'Alpha Sparks', audienceSize: 'Local trade group, 300 members', registrationNumber: 'SC123456', email: member.email}]);

    await page.reload();
    await page.getByRole('link', {name: 'Go to Dashboard'}).waitFor();
    await page.waitForTimeout(1500);
    expect(await page.getByText('Refer Kelvanor to a friend. Get paid when they subscribe.').count()).toBe(0);
    await page.context().close();
  });
});
