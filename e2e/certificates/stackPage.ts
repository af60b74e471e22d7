// Pages of the web app as the stack's API server serves them to a browser (the build in
// web/dist, with the stack's own sync address written into the page), signed in through the
// sign-in page like a user.
import type {Browser, Page} from 'playwright-core';

/** Signs in through the sign-in page and waits for the dashboard. */
export async function signInOnStack(browser: Browser, apiUrl: string, member: {email: string; password: string}): Promise<Page> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
  if (process.env.KELVANOR_DEBUG_PAGE) context.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  const page = await context.newPage();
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
