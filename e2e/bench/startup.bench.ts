// Start-up to interactive of the web app in Chromium, served from web/dist by a
// stack of its own, for a signed-in member opening "/dashboard". Each run
// launches the browser on a profile folder and measures from the navigation's
// start to the boot watchdog's ready mark (`markAppReady`) and to the first
// signed-in page rendered (the dashboard in the layout):
//   cold: a new profile each run (no HTTP cache, no code cache, an empty replica);
//   warm: one profile, visited once before the measured runs, relaunched each run.
// Targets (warm): ready < 1500 ms, first signed-in page < 2500 ms.
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && bash scripts/build.sh && npm run bench:startup -w e2e
import {mkdtemp, rm} from 'node:fs/promises';
import {loadavg, tmpdir} from 'node:os';
import path from 'node:path';
import type {BrowserContext} from 'playwright-core';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool} from '../../server/src/db/pool.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {signInThroughApi} from '../support/apiSignIn.ts';
import {launchChromiumProfile} from '../support/browser.ts';

const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 5);
const say = (line: string) => console.log(`[StartupBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

type Marks = {ready?: number; page?: number; parsed?: number; fetched?: number; source?: string};

// Runs before any script of the page: wraps the watchdog's ready mark as the
// page installs it, and watches for the signed-in page. Times are the page's
// own, from the start of the navigation. Plain text, so that nothing the
// bench's own compiler adds ends up in the page.
const PROBE = `(() => {
  const marks = {};
  window.__startupMarks = marks;
  let guard;
  Object.defineProperty(window, '__KELVANOR_BOOT__', {
    configurable: true,
    get: () => guard,
    set: (value) => {
      const ready = value && value.markAppReady;
      if (typeof ready === 'function') {
        value.markAppReady = () => {
          if (marks.ready === undefined) marks.ready = performance.now();
          ready();
        };
      }
      guard = value;
    },
  });
  // Rendered means painted: the next frame after the page is in the DOM.
  new MutationObserver(() => {
    if (marks.page === undefined && document.querySelector('[data-testid="placeholder-page"]')) {
      marks.page = -1;
      requestAnimationFrame(() => { marks.page = performance.now(); });
    }
  }).observe(document, {childList: true, subtree: true});
})();`;

async function measure(context: BrowserContext, url: string): Promise<Required<Marks>> {
  await context.addInitScript(PROBE);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url, {waitUntil: 'commit'});
  await page
    .waitForFunction(
      () => {
        const m = (window as unknown as {__startupMarks?: Marks}).__startupMarks;
        return !!m && m.ready !== undefined && m.page !== undefined && m.page >= 0;
      },
      undefined,
      {timeout: 120_000, polling: 50},
    )
    .catch(async (error: unknown) => {
      const marks = await page.evaluate(() => JSON.stringify((window as unknown as {__startupMarks?: Marks}).__startupMarks)).catch(() => '?');
      throw new Error(`the start did not finish at ${page.url()} (marks ${marks})`, {cause: error});
    });
  return await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
    const main = performance.getEntriesByType('resource').find((e) => /\/assets\/index-[^/]*\.js$/.test(e.name)) as PerformanceResourceTiming | undefined;
    return {
      ...(window as unknown as {__startupMarks: Required<Marks>}).__startupMarks,
      parsed: nav?.domContentLoadedEventEnd ?? Number.NaN,
      fetched: main?.responseEnd ?? Number.NaN,
      source: !main ? 'none' : main.transferSize === 0 ? 'cache' : main.transferSize < main.encodedBodySize ? 'revalidated' : 'network',
    };
  });
}

/** Signs in on a page of the origin that loads none of the app, so that the profile's caches stay as they were. */
async function signIn(context: BrowserContext, apiUrl: string, member: {email: string; password: string}): Promise<void> {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${apiUrl}/version.json`);
  const ok = await signInThroughApi(page, member);
  if (!ok) throw new Error('the bench member could not sign in');
}

async function main(): Promise<void> {
  say(
    `load average ${loadavg()
      .map((n) => n.toFixed(1))
      .join(', ')}`,
  );
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-startup-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const profiles: string[] = [];
  const profile = async () => {
    const dir = await mkdtemp(path.join(tmpdir(), 'kelvanor-startup-profile-'));
    profiles.push(dir);
    return dir;
  };
  const options = {viewport: {width: 1440, height: 900}};
  const url = `${stack.apiUrl}/dashboard`;
  try {
    const member = await createAccount(sql);
    const runs: Record<'cold' | 'warm', Required<Marks>[]> = {cold: [], warm: []};
    for (let run = 0; run < RUNS; run++) {
      const context = await launchChromiumProfile(await profile(), options);
      try {
        await signIn(context, stack.apiUrl, member);
        runs.cold.push(await measure(context, url));
      } finally {
        await context.close();
      }
    }
    const warmDir = await profile();
    {
      const context = await launchChromiumProfile(warmDir, options);
      await signIn(context, stack.apiUrl, member);
      await measure(context, url);
      // Give the replica and the code cache time to reach the disk.
      await context.pages()[0]!.waitForTimeout(3_000);
      await context.close();
    }
    for (let run = 0; run < RUNS; run++) {
      const context = await launchChromiumProfile(warmDir, options);
      try {
        runs.warm.push(await measure(context, url));
      } finally {
        await context.close();
      }
    }
    for (const kind of ['cold', 'warm'] as const) {
      const list = runs[kind];
      say(
        `${kind} runs, ready / signed-in page: ${list.map((m) => `${m.ready.toFixed(0)}/${m.page.toFixed(0)}`).join(', ')}; ` +
          `main module fetched at ${list.map((m) => `${m.fetched.toFixed(0)} (${m.source})`).join(', ')}; ` +
          `run and DOMContentLoaded done at ${list.map((m) => m.parsed.toFixed(0)).join(', ')} ms`,
      );
    }
    const line = (kind: 'cold' | 'warm', mark: 'ready' | 'page', target?: number) => {
      const value = median(runs[kind].map((m) => m[mark]));
      const goal = target === undefined ? '' : ` (target < ${target} ms: ${value < target ? 'met' : 'missed'})`;
      return `${value.toFixed(0)} ms${goal}`;
    };
    say(`cold profile, navigation to markAppReady:         ${line('cold', 'ready')}`);
    say(`cold profile, navigation to the signed-in page:   ${line('cold', 'page')}`);
    say(`warm profile, navigation to markAppReady:         ${line('warm', 'ready', 1500)}`);
    say(`warm profile, navigation to the signed-in page:   ${line('warm', 'page', 2500)}`);
    say(`medians of ${RUNS} runs each`);
  } finally {
    await sql.end({timeout: 5});
    await stack.stop();
    for (const dir of profiles) await rm(dir, {recursive: true, force: true});
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
