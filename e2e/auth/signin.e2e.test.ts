import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {REFRESH_COOKIE_NAME} from '../../server/src/auth/refreshCookie.ts';
import {totpCode} from '../../server/src/auth/totp.ts';
import {launchChromium} from '../support/browser.ts';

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

async function openLogin(): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${api()}/login`);
  await page.getByTestId('auth-title').filter({hasText: 'Sign in to your account'}).waitFor();
  return page;
}

async function submitPassword(page: Page, email: string, password: string): Promise<void> {
  await page.fill('#email', email);
  await page.fill('#password', password);
  await page.getByRole('button', {name: 'Sign in'}).click();
}

async function expectSignedIn(page: Page, name: string): Promise<void> {
  await page.waitForURL(/\/dashboard$/);
  await page.locator(`#user-menu-trigger[aria-label="User menu for ${name}"]`).waitFor({timeout: 10_000});
}

describe('sign-in page', () => {
  it('signs the demo admin in with a password, survives a reload and signs out', async () => {
    const page = await openLogin();
    await submitPassword(page, ` ${inject('adminEmail').toUpperCase()} `, inject('adminPassword'));
    await expectSignedIn(page, 'Demo Admin');
    const cookie = (await page.context().cookies()).find((c) => c.name === REFRESH_COOKIE_NAME);
    expect(cookie).toMatchObject({httpOnly: true, sameSite: 'Lax'});

    await page.reload();
    await page.locator('#user-menu-trigger[aria-label="User menu for Demo Admin"]').waitFor({timeout: 10_000});
    // The stored session refreshes against the cookie after a reload too.
    const refreshed = await page.evaluate(async (base) => {
      const res = await fetch(`${base}/api/refresh`, {method: 'POST', credentials: 'include'});
      return res.status;
    }, api());
    expect(refreshed).toBe(200);

    // The server is told after the local sign-out; wait for that call before probing the cookie.
    const loggedOut = page.waitForResponse((response) => response.url().endsWith('/api/logout'));
    await page.locator('#user-menu-trigger').click();
    await page.getByRole('menuitem', {name: 'Log out'}).click();
    await page.waitForURL(/\/login$/);
    expect((await loggedOut).status()).toBe(200);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('kelvanor-auth-token'))).toBeNull();
    const afterLogout = await page.evaluate(async (base) => {
      const res = await fetch(`${base}/api/refresh`, {method: 'POST', credentials: 'include'});
      return res.status;
    }, api());
    expect(afterLogout).toBe(401);
  });

  it('shows the server message for a wrong password and the resend button for an unverified address', async () => {
    const page = await openLogin();
    await submitPassword(page, inject('adminEmail'), 'definitely-wrong');
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Incorrect email or password.');

    const unverified = await createAccount(sql, {emailVerified: false});
    await submitPassword(page, unverified.email, unverified.password);
    await expect.poll(() => page.getByRole('alert').textContent()).toMatch(/email not verified/i);
    await page.getByRole('button', {name: 'Resend verification email'}).waitFor();
  });

  describe('with MFA', () => {
    let account: TestAccount;
    let manualKey = '';
    let recoveryCodes: string[] = [];

    it('sets up the authenticator on the first sign-in when the company requires it', async () => {
      account = await createAccount(sql, {companyRequiresMfa: true});
      const page = await openLogin();
      await submitPassword(page, account.email, account.password);
      await page.getByTestId('auth-title').filter({hasText: 'Secure your account'}).waitFor();
      await page.getByAltText('MFA setup QR code').waitFor();
      manualKey = (await page.locator('code').textContent()) ?? '';
      expect(manualKey).toMatch(/^[A-Z2-7]{32}$/);

      await page.fill('#mfaCode', '12345');
      await page.getByRole('button', {name: 'Enable MFA'}).click();
      await expect.poll(() => page.getByRole('alert').textContent()).toBe('Enter the 6-digit code from your authenticator app.');

      await page.fill('#mfaCode', totpCode(manualKey));
      await page.getByRole('button', {name: 'Enable MFA'}).click();
      await page.getByText('MFA is enabled').waitFor();
      recoveryCodes = await page.getByTestId('recovery-codes').locator('li').allTextContents();
      expect(recoveryCodes).toHaveLength(10);
      await page.getByRole('button', {name: 'Continue'}).click();
      await expectSignedIn(page, 'Test Member');
    });

    it('asks for the authenticator code on the next sign-in', async () => {
      const page = await openLogin();
      await submitPassword(page, account.email, account.password);
      await page.getByTestId('auth-title').filter({hasText: 'Verify it is you'}).waitFor();
      // The set-up spent the current time step; the next one is inside the clock window.
      await page.fill('#mfaCode', totpCode(manualKey, Date.now() + 30_000));
      await page.getByRole('button', {name: 'Verify'}).click();
      await expectSignedIn(page, 'Test Member');
    });

    it('accepts a recovery code once, and returns to the form when the challenge is spent', async () => {
      const page = await openLogin();
      await submitPassword(page, account.email, account.password);
      await page.getByRole('button', {name: 'Use recovery code'}).click();
      await page.fill('#mfaCode', recoveryCodes[0]!.toLowerCase());
      await page.getByRole('button', {name: 'Verify'}).click();
      await expectSignedIn(page, 'Test Member');

      const again = await openLogin();
      await submitPassword(again, account.email, account.password);
      await again.getByRole('button', {name: 'Use recovery code'}).click();
      for (let i = 0; i < 5; i++) {
        await again.fill('#mfaCode', recoveryCodes[0]!);
        await again.getByRole('button', {name: 'Verify'}).click();
        await expect.poll(() => again.getByRole('alert').textContent()).toMatch(/Invalid recovery code|Too many incorrect codes/);
      }
      // The fifth wrong answer burns the challenge: the page starts again from the form.
      await again.getByTestId('auth-title').filter({hasText: 'Sign in to your account'}).waitFor();
      expect(await again.getByRole('alert').textContent()).toBe('Too many incorrect codes. Please sign in again.');
    });
  });
});
