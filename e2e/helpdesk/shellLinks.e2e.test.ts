// The support links in the desktop shell under Xvfb: demo booking, the service status badge and
// the feature-request board must reach the shell's opener (the system browser), never load in the
// app's own window, which would leave the app for a site that holds no way back.
import {createHmac} from 'node:crypto';
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';

const SSO_KEY = 'shell-links-test-sso-key';
const SITES = {
  VITE_BOOK_DISCOVERY_URL: 'https://booking.example.test/discovery',
  VITE_BOOK_ONBOARDING_URL: 'https://booking.example.test/onboarding',
  VITE_STATUS_PAGE_URL: 'https://status.example.test',
  VITE_FEATURE_REQUEST_BOARD_URL: 'https://ideas.example.test/board',
  VITE_FEATURE_REQUEST_COMPANY_ID: 'kelvanor-test',
  VITE_FEATURE_REQUEST_SSO_URL: 'https://ideas.example.test/sso',
};

// A stack of its own: the shared one signs no feature-request tokens.
let stack: RunningStack;
let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  stack = await startTestStack('kelvanor-e2e-shell-links-', {apiEnv: {KELVANOR_FEATURE_REQUEST_SSO_KEY: SSO_KEY}});
  sql = createPool(stack.databaseUrl, 2);
  shell = await buildTestShell('shell-links-e2e', 'uk.co.kelvanor.linkstest.desktop', {apiUrl: stack.apiUrl, zeroUrl: stack.zeroUrl}, SITES);
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  await stack?.stop();
  if (shell) rmSync(shell.work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

interface Seen {
  error?: string;
  /** The window's address after each click: the app's own page every time. */
  addresses: string[];
}

it('opens the booking, status and feature-request links through the shell opener and keeps the app in its window', async () => {
  const member = await createAccount(sql);
  const report = join(shell.work, 'report.json');
  const opened = join(shell.work, 'opened.txt');
  // A second try must not read the first one's opens.
  rmSync(opened, {force: true});
  const script = join(shell.work, 'scenario.js');
  writeFileSync(
    script,
    pageScenario(
      member,
      report,
      `
      const pause = (ms) => new Promise((r) => setTimeout(r, ms));
      results.addresses = [];
      const settle = async () => {
        await pause(1500);
        results.addresses.push(location.href);
      };
      await goAndStay('/dashboard');

      openMenu(await until('the user menu button', () => document.getElementById('user-menu-trigger')));
      (await until('"Book a Demo" in the menu', () => byText('[role="menuitem"]', 'Book a Demo'))).click();
      const dialog = await until('the booking dialog', () => document.querySelector('[role="dialog"]'));
      (await until('the discovery session', () => [...dialog.querySelectorAll('button[aria-expanded]')].find((b) => b.textContent.includes('Discovery & demo')))).click();
      (await until('the discovery booking link', () => dialog.querySelector('a[href^="https://booking.example.test/discovery"]'))).click();
      await settle();
      press(document.activeElement ?? document.body, 'Escape');
      await until('the booking dialog closed', () => !document.querySelector('[role="dialog"]'));

      (await until('the status badge', () => document.querySelector('[data-testid="service-status"]'))).click();
      await settle();

      const request = await until('"Request feature"', () => document.getElementById('feature-request-link'));
      request.click();
      await until('the feature request sign-on', () => request.getAttribute('aria-busy') === 'true', 5000).catch(() => true);
      await until('the feature request opened', () => request.getAttribute('aria-busy') !== 'true' && !request.disabled);
      await settle();`,
    ),
    {mode: 0o600},
  );
  await runShell(shell, script, join(shell.work, 'unused.pdf'), 240_000, [`--test-opener-log=${opened}`]);

  const seen = JSON.parse(readFileSync(report, 'utf8')) as Seen;
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  // The window never left the app's own page.
  expect(seen.addresses).toHaveLength(3);
  for (const address of seen.addresses) expect(new URL(address).pathname).toBe('/dashboard');
  expect(new URL(seen.addresses[0]!).protocol).toBe('kelvanor:');

  expect(existsSync(opened), 'the shell opener received no address').toBe(true);
  const lines = readFileSync(opened, 'utf8').trim().split('\n');
  // Each click opens once: neither a second open by the shell's link handler nor a new window.
  expect(lines).toHaveLength(3);
  expect(lines[0]).toBe(SITES.VITE_BOOK_DISCOVERY_URL);
  expect(lines[1]).toBe(SITES.VITE_STATUS_PAGE_URL);

  const signOn = new URL(lines[2]!);
  expect(`${signOn.origin}${signOn.pathname}`).toBe(SITES.VITE_FEATURE_REQUEST_SSO_URL);
  expect(signOn.searchParams.get('companyID')).toBe(SITES.VITE_FEATURE_REQUEST_COMPANY_ID);
  expect(signOn.searchParams.get('redirect')).toBe(SITES.VITE_FEATURE_REQUEST_BOARD_URL);
  // The member's own token, signed with the server's key.
  const [header, payload, signature] = (signOn.searchParams.get('ssoToken') ?? '').split('.');
  expect(createHmac('sha256', SSO_KEY).update(`${header}.${payload}`).digest('base64url')).toBe(signature);
  expect(JSON.parse(Buffer.from(payload!, 'base64url').toString('utf8'))).toMatchObject({id: member.id, email: member.email});
}, 420_000);
