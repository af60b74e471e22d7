import {execFile} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {promisify} from 'node:util';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';

const run = promisify(execFile);
const ROOT = resolve(import.meta.dirname, '../..');
// A test build of the desktop shell of its own, with the built web app inside.
const BUILD = join(ROOT, '.tmp', 'shell-auth-e2e');
const BINARY = join(BUILD, 'kelvanor');
const work = mkdtempSync(join(tmpdir(), 'kelvanor-shell-auth-'));

beforeAll(async () => {
  // The page's content-security policy admits only the API it was built for, so the
  // embedded web app is built for this test stack's addresses.
  const webDist = join(work, 'web-dist');
  await run('npx', ['vite', 'build', '--outDir', webDist, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: join(ROOT, 'web'),
    env: {...process.env, VITE_DESKTOP_API_BASE_URL: inject('apiUrl'), VITE_SYNC_SERVER_URL: inject('zeroUrl')},
    maxBuffer: 64 * 1024 * 1024,
  });
  await run('cmake', ['-S', join(ROOT, 'shell'), '-B', BUILD, '-DCMAKE_BUILD_TYPE=Release', '-DKELVANOR_TEST_HOOKS=ON',
    '-DKELVANOR_IDENTIFIER=uk.co.kelvanor.authtest.desktop', `-DKELVANOR_WEB_DIST=${webDist}`]);
  await run('cmake', ['--build', BUILD, '-j4', '--target', 'kelvanor'], {maxBuffer: 64 * 1024 * 1024});
}, 600_000);
afterAll(() => rmSync(work, {recursive: true, force: true}));

/**
 * The page of the desktop shell (origin kelvanor://localhost) is cross-site to
 * the API on plain-http loopback, where WebKitGTK drops Secure cookies: the
 * refresh cookie must still round-trip there.
 */
it('keeps the refresh cookie in the desktop shell across refreshes until sign-out', async () => {
  expect(existsSync(BINARY)).toBe(true);
  const report = join(work, 'report.json');
  const scenario = join(work, 'scenario.js');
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
    XDG_DATA_HOME: join(work, 'data'),
    XDG_CACHE_HOME: join(work, 'cache'),
    // No shader cache, which Mesa's helpers went on writing after the shell had gone.
    MESA_SHADER_CACHE_DISABLE: 'true',
    XDG_CONFIG_HOME: join(work, 'config'),
  };
  await run(join(ROOT, 'scripts/with-xvfb.sh'), [BINARY, `--test-script=${scenario}`], {env, timeout: 90_000});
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
