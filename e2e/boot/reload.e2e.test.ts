import type {Browser} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {launchChromium} from '../support/browser.ts';

let browser: Browser;
const api = () => inject('apiUrl');

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

describe('reload bridge in the browser', () => {
  it.each([
    {name: 'fresh', options: {fresh: true}, url: /\/login\?from=x&kv_force_reload=\d+$/},
    {name: 'a path', options: {path: '/signup?step=2'}, url: /\/signup\?step=2$/},
    {name: 'no options', options: undefined, url: /\/login\?from=x$/},
  ])('with $name it restarts in place of the current entry', async ({options, url}) => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${api()}/login?from=x`);
    await page.locator('#app-loading-indicator.app-loading-hidden').waitFor({state: 'attached'});
    await page.evaluate(() => ((window as unknown as {marker: number}).marker = 1));
    const entries = await page.evaluate(() => history.length);
    await Promise.all([
      page.waitForEvent('load'),
      page.evaluate((o) => (window as unknown as {__KELVANOR_RELOAD__: (o?: unknown) => Promise<void>}).__KELVANOR_RELOAD__(o), options),
    ]);
    expect(page.url()).toMatch(url);
    // A new document, and no new history entry.
    expect(await page.evaluate(() => (window as unknown as {marker?: number}).marker)).toBeUndefined();
    expect(await page.evaluate(() => history.length)).toBe(entries);
    await page.context().close();
  });

  it('refuses another origin and stays on the page', async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${api()}/login`);
    const message = await page.evaluate(() =>
      (window as unknown as {__KELVANOR_RELOAD__: (o?: unknown) => Promise<void>}).__KELVANOR_RELOAD__({path: 'http://example.invalid/dashboard'}).then(
        () => 'restarted',
        (error: Error) => error.message,
      ),
    );
    expect(message).toBe('Kelvanor can only restart on an app page.');
    expect(page.url()).toBe(`${api()}/login`);
    await page.context().close();
  });
});
