// The production web app built for one running stack and served under its API's origin,
// so that sign-in, sync and the REST calls are those of a user's browser.
import {mkdtemp, readFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build} from 'vite';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');
const TYPES: Record<string, string> = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
};
const SERVER_PATHS = /^\/(api\/|health$|version\.json$)/;

/** Builds the web app with the stack's sync and API addresses into a fresh folder. */
export async function buildAppForStack(apiUrl: string, zeroUrl: string): Promise<string> {
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-stack-web-'));
  const saved = {sync: process.env.VITE_SYNC_SERVER_URL, api: process.env.VITE_API_BASE_URL};
  process.env.VITE_SYNC_SERVER_URL = zeroUrl;
  process.env.VITE_API_BASE_URL = apiUrl;
  try {
    await build({root: webDir, configFile: path.join(webDir, 'vite.config.ts'), build: {outDir, emptyOutDir: true}, logLevel: 'error'});
  } finally {
    for (const [name, value] of [['VITE_SYNC_SERVER_URL', saved.sync], ['VITE_API_BASE_URL', saved.api]] as const) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
  return outDir;
}

/** Chromium flags for pages the test fulfils: they have no address of their own, so the loopback sync server would count as a more private network. */
export const STACK_PAGE_FLAGS = ['--disable-features=LocalNetworkAccessChecks'];

/** A context whose app pages come from the build; the API answers everything else. */
export async function stackContext(browser: Browser, apiUrl: string, outDir: string): Promise<BrowserContext> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
  await context.route(`${apiUrl}/**`, async (route) => {
    const {pathname} = new URL(route.request().url());
    if (SERVER_PATHS.test(pathname)) return route.continue();
    const file = path.join(outDir, path.normalize(pathname).replace(/^(\.\.[/\\])+/, ''));
    const served = await readFile(file).then(
      (body) => ({body, contentType: TYPES[path.extname(file)] ?? 'application/octet-stream'}),
      async () => ({body: await readFile(path.join(outDir, 'index.html')), contentType: 'text/html'}),
    );
    await route.fulfill(served);
  });
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  return context;
}

/** Signs in through the sign-in page and waits for the dashboard. */
export async function signInOnStack(browser: Browser, apiUrl: string, outDir: string, member: {email: string; password: string}): Promise<Page> {
  const page = await (await stackContext(browser, apiUrl, outDir)).newPage();
  await page.goto(`${apiUrl}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 30_000});
  return page;
}

/** An in-app navigation, as a link would make it. */
export async function goInApp(page: Page, to: string): Promise<void> {
  await page.evaluate((target) => {
    history.pushState(null, '', target);
    dispatchEvent(new PopStateEvent('popstate'));
  }, to);
}
