import {join} from 'node:path';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {goInApp, seedMember, signedInPage, signInWithin} from './support.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const DENIED = "You don't have permission to access that page.";

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

const OFFICE = ['admin', 'qs', 'office_staff'];
const STAFF = ['admin', 'qs', 'employee', 'office_staff'];
/** Every restricted route with its roles, "/", an unknown path, and the list against one member. */
const ROUTES: Array<[string, string[] | null]> = [
  ['/admin/dashboard', OFFICE],
  ['/planner', OFFICE],
  ['/templates', OFFICE],
  ['/settings/profile', ['admin']],
  ['/settings/clients', STAFF],
  ['/settings/equipment', STAFF],
  ['/settings/smart-labels', STAFF],
  ['/settings/presetta', ['admin', 'qs']],
  ['/users', ['admin']],
  ['/users/some-member-id', ['admin']],
  ['/', null],
  ['/no/such/page', null],
];
const ROLES = ['admin', 'qs', 'employee', 'office_staff', 'contractor', null] as const;

/** Counts permission toasts as they appear, across in-app navigations. */
async function watchDenials(page: Page): Promise<void> {
  await page.evaluate((text) => {
    const w = window as unknown as {__denied: number};
    w.__denied = 0;
    const seen = new WeakSet<Element>();
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
        if (!seen.has(toast) && toast.textContent?.includes(text)) {
          seen.add(toast);
          w.__denied++;
        }
      }
    }).observe(document.body, {subtree: true, childList: true, characterData: true});
  }, DENIED);
}

async function visit(page: Page, path: string) {
  await page.evaluate(() => ((window as unknown as {__denied: number}).__denied = 0));
  await goInApp(page, path);
  await page.waitForTimeout(250);
  // A refusal navigates inside a view transition, which finishes a little later.
  if (await page.evaluate(() => (window as unknown as {__denied: number}).__denied > 0)) {
    await page.waitForURL((url) => url.pathname === '/dashboard', {timeout: 5_000});
    await page.waitForTimeout(100);
  }
  const state = await page.evaluate(() => ({
    path: location.pathname,
    denied: (window as unknown as {__denied: number}).__denied,
    placeholder: document.querySelector('[data-testid="placeholder-page"] h1, [data-testid="dashboard-page"] h1')?.textContent ?? null,
    notFound: document.querySelector('main h1')?.textContent === 'This page has dropped off the board.',
  }));
  return state;
}

describe('route guards', () => {
  it.each(ROLES)('role %s lands where its role allows', async (role) => {
    const member = await seedMember(sql, role, `Guard ${role ?? 'none'}`);
    const page = await signedInPage(browser, api(), member);
    await page.locator('#user-menu-trigger').waitFor();
    await watchDenials(page);
    for (const [path, roles] of ROUTES) {
      const state = await visit(page, path);
      if (roles === null || (role !== null && roles.includes(role))) {
        expect(state, path).toMatchObject({path, denied: 0});
        if (path === '/no/such/page') expect(state.notFound, path).toBe(true);
        // The page itself shows: its heading, once its data has arrived.
        else await page.locator('main h1').first().waitFor({timeout: 15_000});
      } else if (role === null) {
        // No role: an empty page, no redirect and no toast.
        expect(state, path).toMatchObject({path, denied: 0, placeholder: null});
      } else {
        expect(state, `${path} ${JSON.stringify(state)}`).toMatchObject({path: '/dashboard', denied: 1, placeholder: 'Dashboard'});
      }
    }
    await page.context().close();
  });

  it('signed out, every address but the public ones leads to the sign-in page', async () => {
    const page = await (await browser.newContext()).newPage();
    for (const [path] of ROUTES) {
      await page.goto(`${api()}${path}`);
      await page.waitForURL(/\/login$/);
    }
    await page.goto(`${api()}/signup`);
    await page.getByRole('heading', {name: 'Create your account'}).waitFor();
    await page.context().close();
  });

  it('"/", the address every start of the app opens, shows the dashboard and not a placeholder', async () => {
    const member = await seedMember(sql, 'employee', 'First Screen');
    const page = await signedInPage(browser, api(), member);
    await page.goto(`${api()}/`);
    await page.locator('#new-eicr-button').waitFor();
    expect(new URL(page.url()).pathname).toBe('/');
    expect(await page.locator('main h1').first().textContent()).toBe('Dashboard');
    expect(await page.locator('main').textContent()).not.toContain('is not available in this version yet');
    // The picture once the start-up splash has faded out.
    await page.locator('#app-loading-indicator.app-loading-hidden').waitFor({state: 'attached'});
    await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    await page.screenshot({path: join(artifactsDir('routes'), 'first-screen.png')});
    await page.context().close();
  });

  it('a signed-in member who opens the sign-in page goes on to the dashboard', async () => {
    const member = await seedMember(sql, 'employee', 'Already In');
    const page = await signedInPage(browser, api(), member);
    await page.goto(`${api()}/login`);
    await page.waitForURL(/\/dashboard$/);
    await page.context().close();
  });
});

describe('starting a report', () => {
  const NEW_REPORTS = ['/eicr/new', '/eicr/new/step/1', '/eic/new', '/coc/new'];

  it('a contractor is not offered "New Report", and each new-report address sends them back to the dashboard', async () => {
    const member = await seedMember(sql, 'contractor', 'Casey Contractor');
    const page = await signedInPage(browser, api(), member);
    await page.getByRole('heading', {name: 'Dashboard'}).waitFor();
    await page.waitForTimeout(500);
    expect(await page.getByRole('button', {name: 'Create new report'}).count()).toBe(0);
    await page.screenshot({path: join(artifactsDir('routes'), 'contractor-dashboard.png')});
    await watchDenials(page);
    for (const path of NEW_REPORTS) {
      const state = await visit(page, path);
      expect(state, path).toMatchObject({path: '/dashboard', denied: 1, placeholder: 'Dashboard'});
    }
    // Typed into the address bar, the same: the editor never opens.
    await page.goto(`${api()}/eic/new`);
    await page.waitForURL((url) => url.pathname === '/dashboard', {timeout: 15_000});
    await page.context().close();
  });

  it('an employee is offered "New Report" and opens a new EICR', async () => {
    const member = await seedMember(sql, 'employee', 'Erin Employee');
    const page = await signedInPage(browser, api(), member);
    await page.getByRole('button', {name: 'Create new report'}).waitFor();
    await watchDenials(page);
    const state = await visit(page, '/eicr/new/step/1');
    expect(state).toMatchObject({path: '/eicr/new/step/1', denied: 0});
    await page.locator('main h1').first().waitFor({timeout: 15_000});
    await page.context().close();
  });
});

describe('pages fetched when first opened', () => {
  /** Holds back the chunk whose name starts with the given prefix until release() is called. */
  async function holdChunk(context: BrowserContext, prefix: string) {
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    let requested = false;
    await context.route(new RegExp(`/assets/${prefix}-[^/]*\\.js$`), async (route) => {
      requested = true;
      await released;
      await route.continue();
    });
    return {release, wasRequested: () => requested};
  }

  it.each([
    // A settings page: the frame stays and the page's place shows the loading screen.
    ['/settings/account', 'settingsPages', '[role="status"]:has-text("Syncing data...")', 'main h1'],
    // A certificate editor: the loading page of that certificate at the step in the address.
    ['/eicr/new/step/1', 'EicrReportLoader', '[data-certificate-loading="EICR"][data-certificate-loading-step="1"]', 'main h1'],
    ['/eic/new', 'EICCertificateRoute', '[data-certificate-loading="EIC"]', 'main h1'],
  ])('%s shows its loading state inside the layout while its code loads, then the page', async (path, chunk, loading, loaded) => {
    const member = await seedMember(sql, 'admin', `Lazy ${chunk}`);
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const held = await holdChunk(context, chunk);
    const page = await signInWithin(context, api(), member);
    await goInApp(page, path);
    await page.locator(`main ${loading}`).waitFor({timeout: 15_000});
    expect(held.wasRequested()).toBe(true);
    expect(await page.locator('#user-menu-trigger').isVisible()).toBe(true);
    held.release();
    await page.locator(loaded).first().waitFor({timeout: 15_000});
    await page.locator(`main ${loading}`).waitFor({state: 'detached', timeout: 15_000});
    expect(new URL(page.url()).pathname).toBe(path);
    await context.close();
  });

  it('a deep link straight to a lazily loaded page opens it, and the sign-in page loads none of the signed-in pages', async () => {
    const member = await seedMember(sql, 'admin', 'Deep Link');
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const chunks: string[] = [];
    context.on('request', (request) => {
      const name = /\/assets\/([^/]+)\.js$/.exec(new URL(request.url()).pathname)?.[1];
      if (name) chunks.push(name);
    });
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.locator('form input[type="password"]').waitFor();
    // The signed-out page keeps a connection open, so it never goes quiet: give its start a moment.
    await page.waitForLoadState('load');
    await page.waitForTimeout(1_500);
    expect(chunks.filter((name) => /^(DashboardPage|certificateListPages|settingsPages|labelPages|EicrReportLoader|EICCertificateRoute)-/.test(name))).toEqual(
      [],
    );
    await page.fill('#email', member.email);
    await page.fill('#password', member.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/);
    // After sign-in, the certificates list is fetched while the page is idle.
    await expect.poll(() => chunks.some((name) => name.startsWith('certificateListPages-')), {timeout: 15_000}).toBe(true);
    await page.goto(`${api()}/users`);
    await page.getByRole('heading', {name: 'User Management'}).first().waitFor({timeout: 15_000});
    await context.close();
  });
});
