import type {Browser, BrowserContext, Page, Route} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {launchChromium} from '../support/browser.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const MAIN_MODULE = /\/assets\/index-[^/]+\.js$/;
const PANEL = '#app-loading-recovery';
const PANEL_TEXT = '#app-loading-recovery-text';
/** The EICR editor's summary step (step 3), a lazily loaded page; any address under "/eicr/" fetches it. */
const SVG_ICONS = ['/favicon.svg', '/apple-touch-icon.svg', '/masked-icon.svg', '/pwa-192x192.svg', '/pwa-512x512.svg'];
const LAZY_STEP_CHUNK = /\/assets\/EicrSummaryStep-[^/]+\.js$/;

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

/** Keeps the main module from arriving, as a stalled network would. */
async function holdMainModule(context: BrowserContext): Promise<void> {
  await context.route(MAIN_MODULE, () => new Promise<void>(() => undefined));
}

/**
 * Drops the first request for a chunk, as a connection lost mid-update would;
 * later requests load it. The route retires after one use instead of passing
 * later requests on, so no handler is left running when the context closes.
 * Answers the addresses it dropped.
 */
async function abortChunkOnce(context: BrowserContext, chunk: RegExp): Promise<string[]> {
  const aborted: string[] = [];
  const drop = async (route: Route) => {
    aborted.push(route.request().url());
    await route.abort('connectionreset');
  };
  await context.route(chunk, drop, {times: 1});
  return aborted;
}

/**
 * Keeps start-up from ending: the boot guard's markAppReady does nothing, so
 * a chunk that fails after the first render still meets a starting app.
 */
async function holdStartUp(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    let guard: unknown;
    Object.defineProperty(window, '__KELVANOR_BOOT__', {
      configurable: true,
      get: () => guard,
      set: (published: Record<string, unknown>) => {
        guard = {...published, markAppReady: () => undefined};
      },
    });
  });
}

async function serveVersion(context: BrowserContext, version: string): Promise<void> {
  await context.unroute('**/version.json*');
  await context.route('**/version.json*', (route: Route) => route.fulfill({status: 200, contentType: 'application/json', body: JSON.stringify({version})}));
}

/** Every main-frame navigation of a page, in order. */
function navigations(page: Page): string[] {
  const seen: string[] = [];
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) seen.push(frame.url());
  });
  return seen;
}

/** Every text the recovery panel shows, across navigations. */
async function recordPanelTexts(page: Page): Promise<string[]> {
  const texts: string[] = [];
  await page.exposeFunction('__recordPanelText', (text: string) => texts.push(text));
  await page.addInitScript(() => {
    const seen = new Set<string>();
    const watch = () => {
      const el = document.getElementById('app-loading-recovery-text');
      const panel = document.getElementById('app-loading-recovery');
      if (!el || !panel || panel.hidden) return;
      const text = el.textContent ?? '';
      if (!seen.has(text)) {
        seen.add(text);
        (window as unknown as {__recordPanelText: (t: string) => void}).__recordPanelText(text);
      }
    };
    new MutationObserver(watch).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  });
  return texts;
}

async function bootState(page: Page): Promise<Record<string, unknown> | null> {
  return await page.evaluate(() => JSON.parse(localStorage.getItem('kelvanor-boot-state-v1') ?? 'null'));
}

describe('start-up page', () => {
  it('starts under its content-security policy, hides the splash and serves every icon it names', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const refused: string[] = [];
    page.on('console', (message) => {
      if (/Content Security Policy|Refused to/i.test(message.text())) refused.push(message.text());
    });
    const response = await page.goto(`${api()}/login`);
    // The same policy also comes as a header, the only place that can refuse framing.
    expect(response?.headers()['content-security-policy']).toContain("frame-ancestors 'none'");
    expect(response?.headers()['x-frame-options']).toBe('DENY');
    await page.locator('#app-loading-indicator.app-loading-hidden').waitFor({state: 'attached'});
    expect(await page.locator('#app-loading-indicator').getAttribute('aria-hidden')).toBe('true');
    expect(refused).toEqual([]);
    const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    expect(policy).not.toMatch(/unsafe-eval/);
    // The page's five inline scripts, each admitted by its hash and nothing else.
    expect(policy).toMatch(/script-src 'self'( 'sha256-[^']+'){5};/);
    expect(policy).toContain("object-src 'none'");
    expect(await bootState(page)).toMatchObject({failedLaunches: 0, recoveryReason: ''});

    const icons = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLImageElement | HTMLLinkElement>('img[src^="/icons/"], link[href^="/icons/"]')].map((el) =>
        el instanceof HTMLImageElement ? el.getAttribute('src')! : el.getAttribute('href')!,
      ),
    );
    expect(icons).toContain('/icons/icon-96x96.png');
    for (const icon of new Set(icons)) {
      const response = await context.request.get(`${api()}${icon}`);
      expect(response.headers()['content-type'], icon).toBe('image/png');
    }
    // The vector icons of the asset list: each is an SVG document the browser draws as an image.
    for (const icon of SVG_ICONS) {
      const response = await context.request.get(`${api()}${icon}`);
      expect([icon, response.status(), response.headers()['content-type']?.split(';')[0]]).toEqual([icon, 200, 'image/svg+xml']);
      const drawn = await page.evaluate(
        async ({text, src}) => {
          const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
          const image = new Image();
          image.src = src;
          const loaded = await image.decode().then(
            () => true,
            () => false,
          );
          return {root: doc.documentElement.localName, parseError: doc.querySelector('parsererror') !== null, loaded, width: image.naturalWidth};
        },
        {text: await response.text(), src: icon},
      );
      expect([icon, drawn.root, drawn.parseError, drawn.loaded, drawn.width > 0]).toEqual([icon, 'svg', false, true, true]);
    }
    const reload = await context.request.get(`${api()}/app-reload.js`);
    expect(reload.headers()['content-type']).toMatch(/javascript/);
    await context.close();
  });

  it('offers the repair at 13 s, and at 1.5 s with the longer text from the third stalled launch in a minute', async () => {
    const context = await browser.newContext();
    await holdMainModule(context);
    const page = await context.newPage();
    // Paused, so only runFor moves the page's timers.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1_000);
    await page.goto(`${api()}/dashboard`, {waitUntil: 'commit'});
    await page.locator('#app-loading-repair-button').waitFor({state: 'attached'});
    await page.clock.runFor(12_900);
    expect(await page.locator(PANEL).isHidden(), (await page.locator(PANEL_TEXT).textContent()) + JSON.stringify(await bootState(page))).toBe(true);
    await page.clock.runFor(200);
    await page.locator(PANEL).waitFor();
    expect(await page.locator(PANEL_TEXT).textContent()).toBe(
      'Kelvanor is taking a little longer than usual to start. A full reload can refresh the app and fetch the latest version.',
    );
    expect(await page.locator('#app-loading-status-text').textContent()).toBe('Still loading?');

    for (const launch of [2, 3]) {
      await page.goto(`${api()}/dashboard`, {waitUntil: 'commit'});
      await page.locator('#app-loading-repair-button').waitFor({state: 'attached'});
      expect(await bootState(page)).toMatchObject({failedLaunches: launch});
    }
    await page.clock.runFor(1_400);
    expect(await page.locator(PANEL).isHidden()).toBe(true);
    await page.clock.runFor(200);
    await page.locator(PANEL).waitFor();
    expect(await page.locator(PANEL_TEXT).textContent()).toBe(
      'Kelvanor is still taking longer than usual to start. A full reload can refresh the app and fetch the latest version.',
    );
    expect(await page.evaluate(() => window.__KELVANOR_BOOT__?.shouldSuspendAutoUpdate())).toBe(true);
    await context.close();
  });

  it('ends the boot once: a second ready only hides the splash, and later errors show nothing', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.locator('#app-loading-indicator.app-loading-hidden').waitFor({state: 'attached'});
    const before = await bootState(page);
    await page.evaluate(async () => {
      window.__KELVANOR_BOOT__!.markAppReady();
      window.dispatchEvent(new ErrorEvent('error', {message: 'late failure'}));
      window.__KELVANOR_BOOT__!.showRecovery('should not show');
      await new Promise((resolve) => setTimeout(resolve, 100));
    });
    expect(await page.locator(PANEL).isHidden()).toBe(true);
    expect(await page.locator('#app-loading-indicator').getAttribute('class')).toContain('app-loading-hidden');
    expect(await bootState(page)).toEqual(before);
    await context.close();
  });

  it.each([
    {when: 'while the app starts', starting: true, panel: 'A recent update did not finish downloading. Refreshing the app to fetch a clean copy.'},
    // Once ready the splash stays hidden, but the repair still runs.
    {when: 'once the app is ready', starting: false, panel: undefined},
  ])('repairs after a lazy page chunk that did not download $when, landing on a fresh address', async ({starting, panel}) => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${api()}/login`);
    // A member of its own: the suites beside this one keep the seeded admin's sessions.
    const member = await createAccount(sql);
    expect(await signInThroughApi(page, {email: member.email, password: member.password})).toBe(true);
    if (starting) await holdStartUp(context);
    const aborted = await abortChunkOnce(context, LAZY_STEP_CHUNK);
    const texts = await recordPanelTexts(page);
    await page.goto(`${api()}/eicr/new/step/3`, {waitUntil: 'commit'});
    await expect.poll(() => aborted.length, {timeout: 30_000, message: 'the page never asked for the step chunk'}).toBe(1);
    await page.waitForURL(/\/eicr\/new\/step\/3\?kv_force_reload=\d+$/, {waitUntil: 'commit'});
    expect(texts[0]).toBe(panel);
    await context.close();
  });

  it('spends at most two repairs on one server version in two minutes, and starts again for a new one', async () => {
    const context = await browser.newContext();
    await holdMainModule(context);
    await serveVersion(context, '9.9.9');
    const page = await context.newPage();
    const seen = navigations(page);
    const texts = await recordPanelTexts(page);
    await page.goto(`${api()}/dashboard`, {waitUntil: 'commit'});
    await expect
      .poll(() => texts, {timeout: 15_000})
      .toContain('A newer version of Kelvanor is available, but automatic repair has paused after repeated attempts. Use a full reload to fetch a clean copy.');
    // The first load and the two repairs; the third attempt was refused.
    expect(seen).toHaveLength(3);
    expect(seen.slice(1).every((url) => /kv_force_reload=\d+/.test(url))).toBe(true);
    const budget = await page.evaluate(() => JSON.parse(localStorage.getItem('kelvanor-version-repair-state-v1')!));
    expect(budget).toMatchObject({latestVersion: '9.9.9', attempts: 2});

    await serveVersion(context, '9.9.10');
    await page.reload({waitUntil: 'commit'});
    await expect.poll(() => seen.length, {timeout: 15_000}).toBeGreaterThanOrEqual(5);
    expect(seen[4]).toMatch(/kv_force_reload=\d+/);
    await context.close();
  });

  it('refuses the repair while unsaved recovery work exists and clears nothing', async () => {
    const context = await browser.newContext();
    await holdMainModule(context);
    await serveVersion(context, '9.9.9');
    await context.addInitScript(() => {
      localStorage.setItem('app_version', '0.6.45');
      (window as unknown as {__KELVANOR_CAN_RELOAD__: () => boolean}).__KELVANOR_CAN_RELOAD__ = () => false;
    });
    const page = await context.newPage();
    const seen = navigations(page);
    await page.goto(`${api()}/dashboard`, {waitUntil: 'commit'});
    await expect
      .poll(() => page.locator(PANEL_TEXT).textContent(), {timeout: 10_000})
      .toBe('Your latest changes have not been saved. Keep Kelvanor open and use the recovery panel before refreshing.');
    await page.locator('#app-loading-repair-button').click();
    await page.waitForTimeout(500);
    expect(seen).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem('app_version'))).toBe('0.6.45');
    expect(await bootState(page)).toMatchObject({failedLaunches: 1});
    await context.close();
  });

  it('repairs at most once when the profile refuses all storage', async () => {
    const context = await browser.newContext();
    await holdMainModule(context);
    await serveVersion(context, '9.9.9');
    await context.addInitScript(() => {
      const refuse = () => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      };
      for (const name of ['localStorage', 'sessionStorage'] as const) {
        Object.defineProperty(window, name, {get: refuse, configurable: true});
      }
    });
    const page = await context.newPage();
    const seen = navigations(page);
    const texts = await recordPanelTexts(page);
    await page.goto(`${api()}/dashboard`, {waitUntil: 'commit'});
    await expect.poll(() => texts, {timeout: 15_000}).toContainEqual(expect.stringContaining('automatic repair has paused'));
    await page.waitForTimeout(1_500);
    expect(seen).toHaveLength(2);
    expect(seen[1]).toMatch(/kv_force_reload=\d+/);
    await context.close();
  });
});

declare global {
  interface Window {
    __KELVANOR_BOOT__?: {markAppReady(): void; showRecovery(reason?: string): void; shouldSuspendAutoUpdate(): boolean};
  }
}
