import type {Browser} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {seedMember, signedInPage} from './support.ts';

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

const MENUS: Array<[string, string[], string[]]> = [
  [
    'admin',
    ['Dashboard', 'Planner', 'Certificates'],
    [
      'Admin Dashboard',
      'User Management',
      'Company Profile',
      'Testing Equipment',
      'Clients',
      'Smart Labels',
      'Presetta',
      'Templates',
      'Download certificates',
      'Account',
      'Log out',
    ],
  ],
  [
    'qs',
    ['Dashboard', 'Planner', 'Certificates'],
    ['Admin Dashboard', 'Testing Equipment', 'Clients', 'Smart Labels', 'Presetta', 'Templates', 'Download certificates', 'Account', 'Log out'],
  ],
  [
    'office_staff',
    ['Dashboard', 'Planner', 'Certificates'],
    ['Admin Dashboard', 'Testing Equipment', 'Clients', 'Smart Labels', 'Templates', 'Download certificates', 'Account', 'Log out'],
  ],
  ['employee', ['Dashboard', 'Certificates'], ['Testing Equipment', 'Clients', 'Smart Labels', 'Download certificates', 'Account', 'Log out']],
  ['contractor', ['Dashboard', 'Certificates'], ['Download certificates', 'Account', 'Log out']],
];

describe('signed-in frame', () => {
  it.each(MENUS)('%s sees its navigation and menu entries, and no reload entry', async (role, nav, menu) => {
    const page = await signedInPage(browser, api(), await seedMember(sql, role, `Frame ${role}`));
    const navLabels = await page
      .getByRole('navigation', {name: 'Main navigation'})
      .getByRole('link')
      .evaluateAll((links) => links.map((a) => a.getAttribute('aria-label')));
    expect(navLabels).toEqual(nav.map((label) => `Go to ${label}`));
    expect(await page.getByRole('link', {name: 'Go to Dashboard'}).getAttribute('aria-current')).toBe('page');
    await page.locator('#user-menu-trigger').click();
    const items = await page.getByRole('menuitem').allTextContents();
    expect(items.map((text) => text.trim())).toEqual(menu);
    expect(await page.getByText('Reload app').count()).toBe(0);
    await page.keyboard.press('Escape');
    // The browser's footer offers the force update.
    await page.getByRole('button', {name: /v0\.6\.45 - GA: force update/}).click();
    await page.getByRole('alertdialog', {name: 'Force Update Kelvanor'}).waitFor();
    await page.context().close();
  });

  it('going offline twice shows one notice, which goes when the connection returns', async () => {
    const page = await signedInPage(browser, api(), await seedMember(sql, 'employee', 'Offline Member'));
    // The dashboard's code arrives after the address changes; the drop comes once it is shown.
    await page.getByRole('heading', {name: 'Dashboard'}).waitFor();
    const notice = page.getByText('You are currently offline.');
    await page.context().setOffline(true);
    await notice.waitFor();
    // A second drop while the first notice is up shows no second one.
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await page.waitForTimeout(500);
    expect(await notice.count()).toBe(1);
    await page.context().setOffline(false);
    await notice.waitFor({state: 'detached', timeout: 15_000});
    await page.context().close();
  });
});
