import type {Browser, BrowserContext, Page} from 'playwright-core';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';

export interface Member {
  email: string;
  password: string;
  name: string;
  id: string;
}

/** A member of a company of its own with the given role (null: no role). */
export async function seedMember(sql: Sql, role: string | null, name: string): Promise<Member> {
  const account = await createAccount(sql);
  await sql`UPDATE "user" SET "role" = ${role}, "name" = ${name} WHERE "id" = ${account.id}`;
  return {...account, name};
}

/** Signs in through the sign-in page and waits for the signed-in frame. */
export async function signedInPage(browser: Browser, apiUrl: string, member: Member, viewport = {width: 1440, height: 900}): Promise<Page> {
  return signInWithin(await browser.newContext({viewport}), apiUrl, member);
}

/** The same sign-in in a context the test has prepared (init scripts, routes). */
export async function signInWithin(context: BrowserContext, apiUrl: string, member: {email: string; password: string}): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${apiUrl}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/);
  return page;
}

/** An in-app navigation, as a link or the session would make it. */
export async function goInApp(page: Page, path: string): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, '', to);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}
