import {execFile} from 'node:child_process';
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join, resolve} from 'node:path';
import {promisify} from 'node:util';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {buildTestShell, type TestShell} from '../certificates/shellScenario.ts';

const run = promisify(execFile);
const ROOT = resolve(import.meta.dirname, '../..');
let shell: TestShell;

// A test build of the desktop shell of its own, with the web app inside built
// for this test stack's addresses (the page's content-security policy admits only those).
beforeAll(async () => {
  shell = await buildTestShell('shell-auth-e2e', 'uk.co.kelvanor.authtest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 600_000);
afterAll(() => {
  if (shell) rmSync(shell.work, {recursive: true, force: true});
});

/**
 * The page of the desktop shell (origin kelvanor://localhost) is cross-site to
 * the API on plain-http loopback, where WebKitGTK drops Secure cookies: the
 * refresh cookie must still round-trip there.
 */
it('keeps the refresh cookie in the desktop shell across refreshes until sign-out', async () => {
  expect(existsSync(shell.binary)).toBe(true);
  const report = join(shell.work, 'report.json');
  const scenario = join(shell.work, 'scenario.js');
  const script = `(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  window.addEventListener('load', async () => {
    const api = ${JSON.stringify(inject('apiUrl'))};
    const post = (path, init = {}) => fetch(api + path, {method: 'POST', credentials: 'include', ...init});
    const results = {origin: location.origin};
    try {
      const login = await post('/api/login', {
        headers: {'Content-Type': 'application/x-www-form-urlencoded'},
        body: new URLSearchParams({username: ${JSON.stringify(inject('adminEmail'))}, password: ${JSON.stringify(inject('adminPassword'))}}).toString(),
      });
      results.login = login.status;
      const first = await post('/api/refresh');
      results.refresh = first.status;
      results.token = typeof (await first.json()).access_token === 'string';
      results.secondRefresh = (await post('/api/refresh')).status;
      results.logout = (await post('/api/logout')).status;
      results.afterLogout = (await post('/api/refresh')).status;
    } catch (error) {
      results.error = String(error);
    }
    await window.__KELVANOR_BRIDGE__.invoke('test:write', {path: ${JSON.stringify(report)}, text: JSON.stringify(results)});
    await window.__KELVANOR_BRIDGE__.invoke('test:quit');
  }, {once: true});
})();`;
  writeFileSync(scenario, script, {mode: 0o600});
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(shell.work, 'data'),
    XDG_CACHE_HOME: join(shell.work, 'cache'),
    // No shader cache, which Mesa's helpers went on writing after the shell had gone.
    MESA_SHADER_CACHE_DISABLE: 'true',
    XDG_CONFIG_HOME: join(shell.work, 'config'),
  };
  await run(join(ROOT, 'scripts/with-xvfb.sh'), [shell.binary, `--test-script=${scenario}`], {env, timeout: 90_000});
  expect(JSON.parse(readFileSync(report, 'utf8'))).toEqual({
    origin: 'kelvanor://localhost',
    login: 200,
    refresh: 200,
    token: true,
    secondRefresh: 200,
    logout: 200,
    afterLogout: 401,
  });
}, 180_000);
