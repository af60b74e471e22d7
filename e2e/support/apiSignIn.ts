import type {Page} from 'playwright-core';

/**
 * Signs a member in through the API from a page already on the app's origin,
 * as the sign-in page would, and stores the session where the app reads it.
 * The refresh cookie lands in the page's context. Answers whether it worked.
 */
export async function signInThroughApi(page: Page, member: {email: string; password: string}): Promise<boolean> {
  return await page.evaluate(
    async ({email, password}) => {
      const res = await fetch('/api/login', {
        method: 'POST',
        headers: {'Content-Type': 'application/x-www-form-urlencoded'},
        body: new URLSearchParams({username: email, password}).toString(),
        credentials: 'include',
      });
      const body = (await res.json()) as {access_token?: string};
      if (!body.access_token) return false;
      localStorage.setItem('kelvanor-auth-token', body.access_token);
      return true;
    },
    {email: member.email, password: member.password},
  );
}
