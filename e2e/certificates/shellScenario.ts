// The desktop shell as the browser tests drive it: a test build with the web app built for the
// running stack inside, and page scenarios that run in the shell's window, drive the real page
// through its DOM and report back through the test build's commands.
import {execFile} from 'node:child_process';
import {existsSync, mkdirSync, mkdtempSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {promisify} from 'node:util';

const run = promisify(execFile);
const ROOT = resolve(import.meta.dirname, '../..');

export interface TestShell {
  binary: string;
  /** A private folder for this run's scenario, report, saved files and the shell's data. */
  work: string;
}

/**
 * Builds the web app for the stack's addresses (the page's security policy admits only those) and a test build of the shell around it.
 * `buildEnv` adds build settings of the web app (the hosted services' addresses, say).
 */
export async function buildTestShell(
  name: string,
  identifier: string,
  stack: {apiUrl: string; zeroUrl: string},
  buildEnv: Record<string, string> = {},
): Promise<TestShell> {
  const work = mkdtempSync(join(tmpdir(), `kelvanor-${name}-`));
  const webDist = join(work, 'web-dist');
  // Vite refuses a second build of one project while another runs, and the shell tests of
  // parallel shards each build one: they take turns on a lock.
  const locks = join(ROOT, '.tmp', 'locks');
  mkdirSync(locks, {recursive: true});
  await run('flock', [join(locks, 'web-build.lock'), 'npx', 'vite', 'build', '--outDir', webDist, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: join(ROOT, 'web'),
    env: {...process.env, ...buildEnv, VITE_DESKTOP_API_BASE_URL: stack.apiUrl, VITE_SYNC_SERVER_URL: stack.zeroUrl},
    maxBuffer: 64 * 1024 * 1024,
  });
  return {binary: await buildShellAround(name, identifier, webDist), work};
}

/**
 * The test builds differ from one another only in their identifier and the
 * embedded web app, so with ccache on the machine every build after the first
 * compiles just those and reuses the rest. Builds take turns on a lock: shards
 * that start together would otherwise each compile everything at once, and
 * find nothing in the cache.
 */
const CCACHE = ['/usr/bin/ccache', '/usr/local/bin/ccache'].find((path) => existsSync(path));
const CCACHE_ENV = {
  ...process.env,
  CCACHE_DIR: join(ROOT, '.tmp', 'ccache'),
  // Paths under the repository are hashed relative to the build folder, which is .tmp/<name> for every test build.
  CCACHE_BASEDIR: ROOT,
  CCACHE_NOHASHDIR: 'true',
};

/** A test build of the shell (in .tmp/<name>) embedding the built web root `webDist`; answers the program's path. */
export async function buildShellAround(name: string, identifier: string, webDist: string): Promise<string> {
  const build = join(ROOT, '.tmp', name);
  const launcher = CCACHE ? [`-DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE}`, `-DCMAKE_C_COMPILER_LAUNCHER=${CCACHE}`] : [];
  await run('cmake', [
    '-S',
    join(ROOT, 'shell'),
    '-B',
    build,
    '-DCMAKE_BUILD_TYPE=Release',
    '-DKELVANOR_TEST_HOOKS=ON',
    `-DKELVANOR_IDENTIFIER=${identifier}`,
    `-DKELVANOR_WEB_DIST=${webDist}`,
    ...launcher,
  ]);
  const compile = ['cmake', '--build', build, '-j4', '--target', 'kelvanor'];
  if (CCACHE) {
    mkdirSync(CCACHE_ENV.CCACHE_DIR, {recursive: true});
    await run('flock', [join(CCACHE_ENV.CCACHE_DIR, 'test-builds.lock'), ...compile], {env: CCACHE_ENV, maxBuffer: 64 * 1024 * 1024});
  } else {
    await run(compile[0]!, compile.slice(1), {maxBuffer: 64 * 1024 * 1024});
  }
  return join(build, 'kelvanor');
}

/**
 * Runs the shell under a private Xvfb with the scenario; its save dialog answers `savePath`. Each
 * run has a data folder of its own, so a repeated run starts signed out like the first.
 * `extraArgs` go to the shell as well (e.g. "--test-save-cancel", a save dialog the user cancels).
 */
export async function runShell(
  shell: TestShell,
  scenarioPath: string,
  savePath: string,
  timeoutMs = 240_000,
  extraArgs: readonly string[] = [],
): Promise<void> {
  const home = mkdtempSync(join(shell.work, 'home-'));
  // No shader cache: Mesa's helpers went on writing one into the profile after the shell had
  // gone, which raced the removal of the test's folder.
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  try {
    await run(join(ROOT, 'scripts/with-xvfb.sh'), [shell.binary, `--test-script=${scenarioPath}`, `--test-save-path=${savePath}`, ...extraArgs], {
      env,
      timeout: timeoutMs,
    });
  } catch (error) {
    // How the shell ended (its exit status, a signal, or our timeout) tells a crash from a slow run.
    const {code, signal, killed} = error as {code?: number | string; signal?: string | null; killed?: boolean};
    const how = killed ? `killed after ${timeoutMs} ms` : signal ? `ended by ${signal}` : `exited with ${code}`;
    throw new Error(`the shell ${how}: ${(error as Error).message}`, {cause: error});
  }
}

/**
 * A page scenario: on the shell's own origin, once the page has loaded, signs in through the form
 * and runs `steps` (the body of an async function with `results`, `until`, `type`, `press`, `byText`,
 * `openMenu`, `go`, `onPath`, `goAndStay`, `savedToast` and `screenshot` in scope); whatever it records, or the error that stopped it, is written to
 * `reportPath` before the shell quits.
 */
export function pageScenario(member: {email: string; password: string}, reportPath: string, steps: string): string {
  return `(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  window.addEventListener('load', async () => {
    const results = {};
    // Local saving paused locks the editor's keys; its cause goes with any timeout below.
    const storageErrors = [];
    const consoleError = console.error.bind(console);
    console.error = (...args) => {
      if (String(args[0]).startsWith('[IndexedDBHealth]')) storageErrors.push(JSON.stringify(args).slice(0, 300));
      consoleError(...args);
    };
    const until = async (what, test, ms = 60000) => {
      const end = Date.now() + ms;
      for (;;) {
        const value = test();
        if (value) return value;
        if (Date.now() > end) {
          // What the page showed instead, so a failure far away (CI) can be read from its report alone.
          const shown = (document.querySelector('main') ?? document.body)?.innerText.replace(/\\s+/g, ' ').slice(0, 400);
          // A popover or menu is drawn outside the page's main element.
          const floating = [...document.querySelectorAll('[data-radix-popper-content-wrapper], [role="dialog"]')]
            .map((el) => el.innerText.replace(/\\s+/g, ' ').slice(0, 200))
            .join(' | ');
          const storage = storageErrors.length ? '; local storage reported: ' + storageErrors.slice(0, 3).join(' ') : '';
          // Storage and what is open over the page first: a summary far away keeps only the start of the message.
          throw new Error(
            'timed out waiting for ' + what + ' at ' + location.pathname + storage + (floating ? '; open over the page: ' + floating : '') + '; the page showed: ' + shown,
          );
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    };
    const type = (el, value) => {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', {bubbles: true}));
    };
    // A key press as the page sees it, with the legacy key codes that older widget code still reads.
    const KEY_CODES = {Enter: 13, Escape: 27, Tab: 9, ' ': 32, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Delete: 46, Backspace: 8};
    const press = (target, key) => {
      const code = KEY_CODES[key] ?? key.toUpperCase().charCodeAt(0);
      const event = new KeyboardEvent('keydown', {key, bubbles: true, cancelable: true});
      Object.defineProperty(event, 'keyCode', {get: () => code});
      Object.defineProperty(event, 'which', {get: () => code});
      return target.dispatchEvent(event);
    };
    // The window as the shell draws it, written as a PNG to \`path\`.
    const screenshot = (path) => window.__KELVANOR_BRIDGE__.invoke('test:screenshot', {path});
    const byText = (selector, text) => [...document.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
    // Menus open on a primary-button press, as a pointer gives it.
    const openMenu = (trigger) => trigger.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0, pointerType: 'mouse'}));
    const go = (path) => {
      history.pushState(null, '', path);
      dispatchEvent(new PopStateEvent('popstate'));
    };
    // Goes to a page and waits until the app stays there. A navigation of the app's own can still
    // be under way when the scenario moves on (sign-in navigates inside a view transition, whose
    // update the software-rendered shell can run seconds later) and take it back, so the page
    // must hold for two seconds; \`onPath\` lets a later wait go back to it as well.
    const onPath = (path) => {
      if (location.pathname === path) return true;
      go(path);
      return false;
    };
    const goAndStay = async (path) => {
      let since = 0;
      await until(path, () => {
        if (!onPath(path)) since = 0;
        else since ||= Date.now();
        return since > 0 && Date.now() - since >= 2000;
      }, 120000);
    };
    const savedToast = async () => (await until('the saved toast', () => [...document.querySelectorAll('[data-sonner-toast]')]
      .find((el) => el.textContent.includes('PDF saved.') || el.textContent.includes('Failed')), 90000)).textContent;
    try {
      type(await until('the sign-in form', () => document.getElementById('email')), ${JSON.stringify(member.email)});
      type(document.getElementById('password'), ${JSON.stringify(member.password)});
      byText('button', 'Sign in').click();
      await until('the dashboard', () => location.pathname === '/dashboard');
      ${steps}
    } catch (error) {
      results.error = String(error);
    }
    await window.__KELVANOR_BRIDGE__.invoke('test:write', {path: ${JSON.stringify(reportPath)}, text: JSON.stringify(results)});
    await window.__KELVANOR_BRIDGE__.invoke('test:quit');
  }, {once: true});
})();`;
}
