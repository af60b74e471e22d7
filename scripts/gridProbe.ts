// Keystroke-to-paint probes shared by the grid benchmarks: a latency runs from
// the keydown's timeStamp to a message posted from the next
// requestAnimationFrame, so it includes the wait for the next frame.
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {chromium, type Browser, type Page} from 'playwright-core';
import {build, preview} from 'vite';

export function stats(list: number[]): {median: number; p95: number} {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? Number.NaN;
  return {median: at(0.5), p95: at(0.95)};
}

/**
 * Installs the keydown-to-frame probe; each key press adds one latency, kept
 * under its key. Each keydown keeps its own start and waits for its own frame,
 * so a key pressed before the last one's frame landed neither takes that
 * frame nor drops the last one's figure.
 */
export async function installProbe(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as {__latencies: {key: string; ms: number}[]; __open: Map<number, {key: string; start: number}>};
    w.__latencies = [];
    w.__open = new Map();
    let next = 0;
    window.addEventListener('message', (event) => {
      const id = (event.data as {kvBenchPainted?: number} | null)?.kvBenchPainted;
      const open = id === undefined ? undefined : w.__open.get(id);
      if (id === undefined || !open) return;
      w.__open.delete(id);
      w.__latencies.push({key: open.key, ms: performance.now() - open.start});
    });
    document.addEventListener(
      'keydown',
      (event) => {
        const id = next++;
        w.__open.set(id, {key: event.key, start: event.timeStamp});
        requestAnimationFrame(() => window.postMessage({kvBenchPainted: id}, '*'));
      },
      true,
    );
  });
}

/**
 * The latencies since the last take, once every key pressed so far has its
 * frame; with `key`, only that key's (an Enter series must not count the
 * letter typed before it).
 */
export async function takeLatencies(page: Page, key?: string): Promise<number[]> {
  await page.waitForFunction(() => (window as unknown as {__open: Map<number, unknown>}).__open.size === 0);
  return page.evaluate((only) => {
    const w = window as unknown as {__latencies: {key: string; ms: number}[]};
    const list = w.__latencies;
    w.__latencies = [];
    return list.filter((entry) => only === null || entry.key === only).map((entry) => entry.ms);
  }, key ?? null);
}

export async function pressSeries(page: Page, keys: string[]): Promise<number[]> {
  for (const key of keys) {
    await page.keyboard.press(key);
    // Let the frame land before the next key, as a person's typing does at this scale.
    await page.waitForTimeout(30);
  }
  return takeLatencies(page);
}

/**
 * Builds the grid harness of `configFile` into a temporary folder, serves it
 * on a free loopback port and starts headless Chromium; `close` ends all three.
 */
export async function openHarness(configFile: string, name: string): Promise<{base: string; browser: Browser; close: () => Promise<void>}> {
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-bench-grid-'));
  await build({configFile, build: {outDir}, logLevel: 'error'});
  const server = await preview({configFile, build: {outDir}, preview: {host: '127.0.0.1', port: 0, strictPort: false}, logLevel: 'error'});
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error(`[${name}] preview server has no port`);
  const browser = await chromium.launch({
    executablePath: process.env.KELVANOR_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-gpu', '--no-first-run'],
  });
  return {
    base: `http://127.0.0.1:${address.port}/`,
    browser,
    close: async () => {
      await browser.close();
      await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
      await rm(outDir, {recursive: true, force: true});
    },
  };
}
