import {randomUUID} from 'node:crypto';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {hashPassword} from '../../server/src/auth/passwords.ts';
import {launchChromium} from '../support/browser.ts';

const PNG_1PX = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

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

/** The link of the newest mail of a kind to an address, as a local install reads the outbox. */
async function mailLink(recipient: string, kind: string): Promise<string> {
  for (let i = 0; i < 50; i++) {
    const [row] = await sql<{link: string}[]>`
      SELECT link FROM kelvanor_private.email_outbox WHERE lower(recipient) = ${recipient.toLowerCase()} AND kind = ${kind}
      ORDER BY id DESC LIMIT 1`;
    if (row) return row.link;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`no ${kind} mail to ${recipient}`);
}

async function signIn(email: string, password: string): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${api()}/login`);
  await page.fill('#email', email);
  await page.fill('#password', password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/);
  return page;
}

async function openProfile(page: Page): Promise<void> {
  await page.goto(`${api()}/settings/profile`);
  await page.getByRole('heading', {name: 'Company Profile'}).waitFor({timeout: 20_000});
  // The synced row has arrived once its name fills the field.
  await expect.poll(() => page.inputValue('#companyName'), {timeout: 20_000}).toBe('Test Co');
}

describe('account e-mails in the browser', () => {
  it('signs up, follows the verification link from the outbox and lands signed in', async () => {
    const email = `founder-${randomUUID().slice(0, 8)}@example.test`;
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${api()}/signup`);
    await page.fill('#signup-name', 'Fay Founder');
    await page.fill('#signup-email', email.toUpperCase());
    await page.fill('#signup-company', 'Fay Electrical');
    await page.fill('#signup-password', 'long-password');
    await page.fill('#signup-confirm', 'long-password');
    await page.getByRole('checkbox').click();
    await page.getByRole('button', {name: 'Create Account'}).click();
    await page.waitForURL(/\/check-email$/);
    await page.getByText('Check Your Email').waitFor();
    expect(await page.getByTestId('check-email-address').textContent()).toBe(email);

    const link = await mailLink(email, 'verify_email');
    expect(new URL(link).origin).toBe(new URL(api()).origin);
    await page.goto(link);
    await page.getByText('Email Verified!').waitFor({timeout: 20_000});
    await page.waitForURL(/\/dashboard$/, {timeout: 20_000});
    await page.locator('#user-menu-trigger[aria-label="User menu for Fay Founder"]').waitFor({timeout: 20_000});
  });

  it('resets a forgotten password through the mailed link', async () => {
    const account = await createAccount(sql);
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${api()}/login`);
    await page.fill('#email', account.email);
    await page.getByRole('button', {name: 'Forgot password?'}).click();
    await page.getByText('Password reset instructions have been sent to your email address.').waitFor();
    await page.goto(await mailLink(account.email, 'reset_password'));
    await page.fill('#reset-password', 'brand-new-password');
    await page.fill('#reset-confirm', 'brand-new-password');
    await page.getByRole('button', {name: 'Reset Password'}).click();
    await page.getByText('Password Reset Successful!').waitFor();
    await page.waitForURL(/\/login$/, {timeout: 10_000});
    await page.fill('#email', account.email);
    await page.fill('#password', 'brand-new-password');
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/);
  });
});

describe('company profile in the browser', () => {
  let admin: TestAccount;
  let secondAdmin: {email: string; password: string};

  beforeAll(async () => {
    admin = await createAccount(sql);
    const id = randomUUID();
    secondAdmin = {email: `second-${id.slice(0, 8)}@example.test`, password: 'second-admin-pw'};
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified") VALUES (${id}, 'Second Admin', ${secondAdmin.email}, ${admin.companyId}, 'admin', true)`;
    await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, ${await hashPassword(secondAdmin.password)})`;
  });

  it("saves through sync, uploads a logo, and keeps one admin's edits when the other saves", async () => {
    // A second try starts from the profile the first one found: a value it
    // already saved would leave nothing to save.
    await sql`UPDATE "company_profile" SET "tradingTitle" = NULL, "address" = NULL, "postcode" = NULL, "logoUrl" = NULL WHERE "id" = ${admin.companyId}`;
    const first = await signIn(admin.email, admin.password);
    await openProfile(first);
    await first.fill('#postcode', 'LS1 4AB');
    await first.getByRole('button', {name: 'Save changes'}).click();
    await first.getByText('Profile updated successfully!').waitFor();
    await expect
      .poll(async () => (await sql`SELECT "postcode" FROM "company_profile" WHERE "id" = ${admin.companyId}`)[0]!.postcode, {timeout: 20_000})
      .toBe('LS1 4AB');

    await first.getByTestId('logo-input').setInputFiles({name: 'logo.png', mimeType: 'image/png', buffer: PNG_1PX});
    await first.getByText('Logo updated successfully!').waitFor({timeout: 20_000});
    await expect.poll(() => first.getByAltText('Company Logo').getAttribute('src'), {timeout: 20_000}).toMatch(/^blob:/);
    expect(await first.getByTestId('profile-save-bar').getAttribute('data-open')).toBe('false');
    const [row] = await sql`SELECT "logoUrl" FROM "company_profile" WHERE "id" = ${admin.companyId}`;
    expect(row!.logoUrl).toMatch(new RegExp(`^/api/assets/${admin.companyId}/logo-`));

    const big = Buffer.alloc(6 * 1024 * 1024);
    PNG_1PX.copy(big);
    await first.getByTestId('logo-input').setInputFiles({name: 'big.png', mimeType: 'image/png', buffer: big});
    await first.getByText('Logo image must be less than 5MB.').waitFor();

    // The first admin types; the second saves another field meanwhile.
    await first.fill('#tradingTitle', 'Typed by the first');
    const second = await signIn(secondAdmin.email, secondAdmin.password);
    await openProfile(second);
    await second.fill('#address', '9 Other Road');
    await second.getByRole('button', {name: 'Save changes'}).click();
    await second.getByText('Profile updated successfully!').waitFor();
    await expect.poll(() => first.inputValue('#address'), {timeout: 20_000}).toBe('9 Other Road');
    expect(await first.inputValue('#tradingTitle')).toBe('Typed by the first');
    await first.getByText(/The company profile was changed elsewhere/).waitFor();
  });

  it('sends a member who is not an admin away from the profile', async () => {
    const id = randomUUID();
    const email = `employee-${id.slice(0, 8)}@example.test`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified") VALUES (${id}, 'Eve Employee', ${email}, ${admin.companyId}, 'employee', true)`;
    await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, ${await hashPassword('employee-password')})`;
    const page = await signIn(email, 'employee-password');
    // The route is for admins: the member is sent back with a message.
    await page.goto(`${api()}/settings/profile`);
    await page.waitForURL(/\/dashboard$/, {timeout: 20_000});
  });
});
