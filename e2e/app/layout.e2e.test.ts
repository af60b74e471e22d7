import type {Browser} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {seedMember, signedInPage, signInWithin} from './support.ts';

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

  it('losing the connection while the other pages are fetched for offline use keeps the open page', async () => {
    // Without the service worker every chunk goes through the route below,
    // which holds the planner's (one of the pages fetched for offline use)
    // until the connection is gone, then fails it as a dropped connection would.
    const context = await browser.newContext({viewport: {width: 1440, height: 900}, serviceWorkers: 'block'});
    let asked!: () => void;
    const plannerAsked = new Promise<void>((resolve) => (asked = resolve));
    let release!: () => void;
    const offline = new Promise<void>((resolve) => (release = resolve));
    await context.route(/\/assets\/PlannerPage-[^/]*\.js$/, async (route) => {
      asked();
      await offline;
      await route.abort('internetdisconnected');
    });
    const page = await signInWithin(context, api(), await seedMember(sql, 'employee', 'Dropped Member'));
    const navigations: string[] = [];
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) navigations.push(frame.url());
    });
    await page.getByRole('heading', {name: 'Dashboard'}).waitFor();
    await plannerAsked;
    await context.setOffline(true);
    release();
    await page.getByText('You are currently offline.').waitFor();
    await page.waitForTimeout(3_000);
    expect(navigations).toEqual([]);
    expect(await page.getByRole('heading', {name: 'Dashboard'}).count()).toBe(1);
    await context.close();
  });
});
