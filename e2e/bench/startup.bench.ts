// Start-up of the web app in Chromium, served from web/dist by a stack of its own.
// First the sign-in form for a signed-out visitor, cold (a new profile each
// run), against a static sign-in form with no script served over the same
// loopback in the same runs, with the bytes each one sent; and the gzip size of
// the first chunk (the entry script and the chunks it preloads).
// Then, for a signed-in member opening "/dashboard", each run launches the
// browser on a profile folder and measures from the navigation's start to the
// boot watchdog's ready mark (`markAppReady`) and to the first signed-in page
// rendered (the dashboard in the layout):
//   cold: a new profile each run (no HTTP cache, no code cache, an empty replica);
//   warm: one profile, visited once before the measured runs, relaunched each run.
// Targets: sign-in form within 2x the static form; first chunk at most 250 KB
// gzip; (warm) ready < 1500 ms, first signed-in page < 2500 ms.
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && bash scripts/build.sh && npm run bench:startup -w e2e
// KELVANOR_BENCH_FORM_ONLY=1 stops after the sign-in form. KELVANOR_BENCH_PROFILE=<folder>
// writes a CPU profile and a trace of one more cold app visit to the form (open them in
// Chromium's DevTools) with its heaviest functions printed, and a screenshot of the painted form.
import {mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {mkdtemp, rm} from 'node:fs/promises';
import {createServer} from 'node:http';
import type {AddressInfo} from 'node:net';
import {loadavg, tmpdir} from 'node:os';
import path from 'node:path';
import {gzipSync} from 'node:zlib';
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
    if (marks.page === undefined && document.querySelector('[data-testid="dashboard-page"]')) {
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

// The sign-in form painted: the password field in the document, then the next
// frame. The same probe runs on the app and on the static form.
const FORM_PROBE = `(() => {
  const marks = {};
  window.__formMarks = marks;
  const check = () => {
    if (marks.form === undefined && document.querySelector('form input[type="password"]')) {
      marks.form = -1;
      requestAnimationFrame(() => { marks.form = performance.now(); });
    }
  };
  new MutationObserver(check).observe(document, {childList: true, subtree: true});
  document.addEventListener('DOMContentLoaded', check);
})();`;

// What a sign-in form costs with no application around it: the same fields
// and words, plain HTML and a little style, no script.
const STATIC_FORM = `<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>Kelvanor</title>
<style>body{font-family:sans-serif;margin:0;display:flex;min-height:100vh;align-items:center;justify-content:center}
form{display:grid;gap:1rem;width:24rem}input{padding:.5rem;border:1px solid #ccc;border-radius:.375rem}
button{padding:.6rem;border-radius:.375rem;background:#e36637;color:#fff;border:0}</style></head>
<body><main><h2>Sign in</h2><form method="post"><label for="email">Email</label>
<input id="email" name="username" type="email" autocomplete="username" placeholder="you@company.co.uk" required>
<label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password" placeholder="Enter your password" required>
<button type="submit">Sign in</button></form></main></body></html>`;

type FormRun = {form: number; bytes: number};

type ProfileNode = {id: number; callFrame: {functionName: string; url: string; lineNumber: number}; children?: number[]};
type CpuProfile = {nodes: ProfileNode[]; samples: number[]; timeDeltas: number[]};

/** The functions with the most time of their own in a CPU profile, heaviest first. */
function heaviest(profile: CpuProfile, count: number): string[] {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map<string, number>();
  profile.samples.forEach((id, i) => {
    const frame = byId.get(id)!.callFrame;
    const name = `${frame.functionName || '(anonymous)'} ${frame.url.replace(/^.*\//, '')}:${frame.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  return [...self]
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([name, ms]) => `${ms.toFixed(1).padStart(6)} ms  ${name}`);
}

/** One more cold visit to the app's form under the CPU profiler: the profile and a screenshot go to `dir`. */
async function profileForm(context: BrowserContext, url: string, dir: string): Promise<void> {
  await context.addInitScript(FORM_PROBE);
  const page = context.pages()[0] ?? (await context.newPage());
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', {interval: 100});
  await cdp.send('Profiler.start');
  const events: unknown[] = [];
  cdp.on('Tracing.dataCollected', (data: {value: unknown[]}) => events.push(...data.value));
  const traced = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'loading', 'v8', 'toplevel']},
  });
  await page.goto(url, {waitUntil: 'commit'});
  await page.waitForFunction(() => ((window as unknown as {__formMarks?: {form?: number}}).__formMarks?.form ?? -1) >= 0, undefined, {
    timeout: 120_000,
    polling: 20,
  });
  const {profile} = (await cdp.send('Profiler.stop')) as unknown as {profile: CpuProfile};
  await cdp.send('Tracing.end');
  await traced;
  mkdirSync(dir, {recursive: true});
  writeFileSync(path.join(dir, 'sign-in-form.trace.json'), JSON.stringify({traceEvents: events}));
  writeFileSync(path.join(dir, 'sign-in-form.cpuprofile'), JSON.stringify(profile));
  await page.waitForLoadState('load');
  await page.screenshot({path: path.join(dir, 'sign-in-form.png')});
  const timings = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
    const resources = (performance.getEntriesByType('resource') as PerformanceResourceTiming[]).map(
      (e) => `${e.name.replace(/^https?:\/\/[^/]+/, '')} ${e.startTime.toFixed(0)}-${e.responseEnd.toFixed(0)}`,
    );
    const paints = performance.getEntriesByType('paint').map((e) => `${e.name} ${e.startTime.toFixed(0)}`);
    const form = (window as unknown as {__formMarks: {form: number}}).__formMarks.form;
    return [
      `document ${nav.responseEnd.toFixed(0)}, interactive ${nav.domInteractive.toFixed(0)}, DOMContentLoaded ${nav.domContentLoadedEventEnd.toFixed(0)}, form ${form.toFixed(0)}`,
      ...paints,
      ...resources,
    ];
  });
  say('timings of the profiled visit (ms from the navigation):');
  for (const line of timings) say(`  ${line}`);
  say(`CPU profile and screenshot in ${dir}; heaviest functions up to the form's paint:`);
  for (const line of heaviest(profile, 25)) say(`  ${line}`);
}

/** One cold visit to a sign-in form: the time it was painted and the bytes the page took in. */
async function measureForm(context: BrowserContext, url: string): Promise<FormRun> {
  await context.addInitScript(FORM_PROBE);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url, {waitUntil: 'commit'});
  await page.waitForFunction(() => ((window as unknown as {__formMarks?: {form?: number}}).__formMarks?.form ?? -1) >= 0, undefined, {
    timeout: 120_000,
    polling: 20,
  });
  await page.waitForLoadState('load');
  return await page.evaluate(() => {
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')] as PerformanceResourceTiming[];
    return {
      form: (window as unknown as {__formMarks: {form: number}}).__formMarks.form,
      bytes: entries.reduce((sum, e) => sum + e.transferSize, 0),
    };
  });
}

/** The entry script of the built page and the chunks it preloads: what runs before the first screen. */
function firstChunk(dist: string): {entry: string; entryGzip: number; preloads: number; totalGzip: number} {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entry = /<script type="module"[^>]* src="\/([^"]+)"/.exec(html)?.[1];
  if (!entry) throw new Error(`no module script in ${dist}/index.html`);
  // Each chunk once, and the entry not as a chunk of its own: the page may also hint the entry.
  const preloads = [...new Set([...html.matchAll(/<link rel="modulepreload"[^>]* href="\/([^"]+)"/g)].map((m) => m[1]!))].filter((file) => file !== entry);
  const gz = (file: string) => gzipSync(readFileSync(path.join(dist, file)), {level: 9}).length;
  const entryGzip = gz(entry);
  return {entry, entryGzip, preloads: preloads.length, totalGzip: entryGzip + preloads.reduce((sum, file) => sum + gz(file), 0)};
}

/** Serves the static sign-in form on loopback; resolves with its address and a stop function. */
async function serveStaticForm(): Promise<{url: string; stop: () => Promise<void>}> {
  const server = createServer((_req, res) => {
    res.writeHead(200, {'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-cache'});
    res.end(STATIC_FORM);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address() as AddressInfo;
  return {url: `http://127.0.0.1:${port}/login`, stop: () => new Promise((resolve) => server.close(() => resolve()))};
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
  const staticForm = await serveStaticForm();
  try {
    const chunk = firstChunk(process.env.KELVANOR_WEB_DIST || path.resolve(import.meta.dirname, '../../web/dist'));
    const kb = (n: number) => (n / 1024).toFixed(1);
    say(
      `first chunk ${chunk.entry}: ${kb(chunk.entryGzip)} KiB gzip (target at most 250 KB: ${chunk.entryGzip <= 250_000 ? 'met' : 'missed'}); ` +
        `with its ${chunk.preloads} preloaded chunks ${kb(chunk.totalGzip)} KiB gzip`,
    );
    // Alternate the two forms run by run, so that the machine's load falls on both alike.
    const forms: Record<'app' | 'static', FormRun[]> = {app: [], static: []};
    for (let run = 0; run < RUNS; run++) {
      for (const [kind, target] of [
        ['app', `${stack.apiUrl}/login`],
        ['static', staticForm.url],
      ] as const) {
        const context = await launchChromiumProfile(await profile(), options);
        try {
          forms[kind].push(await measureForm(context, target));
        } finally {
          await context.close();
        }
      }
    }
    const appForm = median(forms.app.map((r) => r.form));
    const staticFormTime = median(forms.static.map((r) => r.form));
    say(
      `cold sign-in form painted, runs: app ${forms.app.map((r) => r.form.toFixed(0)).join(', ')}; static ${forms.static.map((r) => r.form.toFixed(0)).join(', ')} ms`,
    );
    say(
      `cold sign-in form painted: ${appForm.toFixed(0)} ms, ${kb(median(forms.app.map((r) => r.bytes)))} KiB sent; ` +
        `static form, no script: ${staticFormTime.toFixed(0)} ms, ${kb(median(forms.static.map((r) => r.bytes)))} KiB sent; ` +
        `ratio ${(appForm / staticFormTime).toFixed(2)} (target at most 2: ${appForm / staticFormTime <= 2 ? 'met' : 'missed'})`,
    );
    const profileDir = process.env.KELVANOR_BENCH_PROFILE;
    if (profileDir) {
      const context = await launchChromiumProfile(await profile(), options);
      try {
        await profileForm(context, `${stack.apiUrl}/login`, path.resolve(profileDir));
      } finally {
        await context.close();
      }
    }
    if (process.env.KELVANOR_BENCH_FORM_ONLY === '1') return;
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
    await staticForm.stop();
    await sql.end({timeout: 5});
    await stack.stop();
    for (const dir of profiles) await rm(dir, {recursive: true, force: true});
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
