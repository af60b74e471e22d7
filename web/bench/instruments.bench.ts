// Instrument link benchmark.
// Node: MFT-X1 decoding over mixed frames (target >= 500,000/s), the MFT 1741
// accumulator fed 20-byte chunks (target >= 20,000 frames/s) and one chunk on a
// buffer full of text that never makes a frame (target < 1 ms).
// Chromium, through the fake instruments: time from a frame leaving the fake to
// `onMeasurementReceived`, 1,000 frames per link (target median <= 2 ms, p95 <= 10 ms).
// Run: npm run bench:instruments -w web   (add --node-only to skip Chromium)
import path from 'node:path';
import {performance} from 'node:perf_hooks';
import {fileURLToPath} from 'node:url';
import {mft1741Frame, mftX1Frame} from '../../e2e/support/fakeInstruments.ts';
import {decodeMftX1Notification} from '../instruments/mftX1.ts';
import {MAX_PENDING_TEXT, Megger1741Accumulator} from '../instruments/megger1741.ts';

const say = (line: string) => console.log(`[InstrumentsBench] ${line}`);
const here = path.dirname(fileURLToPath(import.meta.url));
const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
const summary = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return {median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), max: sorted.at(-1)!};
};

function mixedX1Frames(): Uint8Array[] {
  return [
    mftX1Frame({kind: 1, functionCode: 9, continuity: 45, circuit: 3, phase: 1}),
    mftX1Frame({kind: 4, functionCode: 2, range: 1, insulation: 299, testVoltage: 500}),
    mftX1Frame({kind: 5, functionCode: 11, loopA: 0, loopB: 35, faultCurrent: 150}),
    mftX1Frame({kind: 6, rcdTenths: 3048}),
    mftX1Frame({kind: 6, rcdTenths: 200, length: 58}),
    mftX1Frame({kind: 1, continuity: 1, length: 41}),
  ].map((frame) => Uint8Array.from(frame));
}

function benchX1(): number {
  const frames = mixedX1Frames();
  const count = 1_000_000;
  let kept = 0;
  for (let i = 0; i < 50_000; i += 1) decodeMftX1Notification(frames[i % frames.length]!);
  const start = performance.now();
  for (let i = 0; i < count; i += 1) if (decodeMftX1Notification(frames[i % frames.length]!)) kept += 1;
  const rate = count / ((performance.now() - start) / 1000);
  say(`MFT-X1 decode: ${Math.round(rate).toLocaleString('en-GB')} frames/s (${kept.toLocaleString('en-GB')} readings; target >= 500,000/s)`);
  return rate;
}

function bench1741(): {rate: number; fullChunkMs: number} {
  const frames = [
    mft1741Frame({
      type: 'Loop Zs',
      results: [
        ['0.35', 'Ohm'],
        ['1200', 'A'],
      ],
      settings: ['VOLTAGE = 230'],
    }),
    mft1741Frame({type: 'Insulation L-E', results: [['>299', 'MOhm']], settings: ['VOLTAGE = 500']}),
    mft1741Frame({
      type: 'RCD x1',
      results: [
        ['30', 'mA'],
        ['18.2', 'ms'],
      ],
      rcdType: 'AC',
    }),
  ];
  const text = frames.join('').repeat(2_000);
  const total = 6_000;
  const accumulator = new Megger1741Accumulator();
  let readings = 0;
  const start = performance.now();
  for (let at = 0; at < text.length; at += 20) readings += accumulator.push(text.slice(at, at + 20)).length;
  const rate = readings / ((performance.now() - start) / 1000);
  say(`MFT 1741 accumulator, 20-byte chunks: ${Math.round(rate).toLocaleString('en-GB')} frames/s (${readings}/${total} frames; target >= 20,000/s)`);

  const full = new Megger1741Accumulator();
  full.push('x'.repeat(MAX_PENDING_TEXT));
  const times: number[] = [];
  for (let i = 0; i < 2_000; i += 1) {
    const t0 = performance.now();
    full.push('noise without a frame');
    times.push(performance.now() - t0);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const {median, max} = summary(times);
  say(`one chunk on a full buffer: median ${median.toFixed(4)} ms, p99 ${quantile(sorted, 0.99).toFixed(4)} ms, max ${max.toFixed(4)} ms (target < 1 ms)`);
  return {rate, fullChunkMs: max};
}

async function benchChromium(): Promise<void> {
  const {launchChromium} = await import('../../e2e/support/browser.ts');
  const {startHarness} = await import('../../e2e/support/harness.ts');
  const {installFakeInstruments} = await import('../../e2e/support/fakeInstruments.ts');
  const harness = await startHarness(path.join(here, '../../e2e/instruments/vite.config.ts'), 'instruments-bench');
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    await installFakeInstruments(context);
    const page = await context.newPage();
    // Real timers: the page's clock must not be faked, or performance.now() stands still.
    await page.goto(harness.baseUrl);
    // A menu still fading out after an item was chosen (or after Escape) takes
    // a click on the trigger as a click outside it and stays shut: wait until
    // it has gone before opening it again.
    const openMenu = async () => {
      await page.locator('[data-slot="veltrace-menu"]').waitFor({state: 'detached'});
      await page.locator('[data-slot="veltrace-menu-trigger"]').click();
    };
    await openMenu();
    await page.getByRole('menuitem', {name: 'Find my MFT-X1'}).click();
    const until = async (text: string) => {
      try {
        await page.waitForFunction((t) => document.querySelector('[data-testid="state"]')?.textContent?.includes(t) ?? false, text, {timeout: 20_000});
      } catch (error) {
        say(`page state: ${await page.getByTestId('state').textContent()}`);
        throw error;
      }
    };
    await until('"status":"connected"');
    const ble = await page.evaluate(
      (frame) => {
        const times: number[] = [];
        for (let i = 0; i < 1_000; i += 1) {
          const before = window.__readings.length;
          const t0 = performance.now();
          window.__fakeInstruments.notify(frame, i % 4);
          const reading = window.__readings[before];
          if (reading) times.push(reading.at - t0);
        }
        return times;
      },
      mftX1Frame({kind: 1, continuity: 45}),
    );
    const b = summary(ble);
    say(`Chromium MFT-X1 dispatch: ${ble.length} readings, median ${b.median.toFixed(3)} ms, p95 ${b.p95.toFixed(3)} ms (target <= 2 / <= 10 ms)`);

    await page.keyboard.press('Escape');
    await openMenu();
    await page.getByRole('tab', {name: 'MFT 1741'}).click();
    await page.getByRole('menuitem', {name: 'Select MFT Device'}).click();
    await openMenu();
    await page.getByRole('tab', {name: 'MFT 1741'}).click();
    await page.getByRole('menuitem', {name: 'Start Auto Sync'}).click();
    await until('"status":"reading"');
    const serial = await page.evaluate(
      async (frame) => {
        const times: number[] = [];
        for (let i = 0; i < 1_000; i += 1) {
          const before = window.__readings.length;
          const t0 = performance.now();
          window.__fakeInstruments.feed(frame, 20);
          while (window.__readings.length === before) await new Promise<void>((resolve) => queueMicrotask(resolve));
          times.push(window.__readings[before]!.at - t0);
        }
        return times;
      },
      mft1741Frame({type: 'Continuity', results: [['0.41', 'Ohm']]}),
    );
    const s = summary(serial);
    say(`Chromium MFT 1741 dispatch: ${serial.length} readings, median ${s.median.toFixed(3)} ms, p95 ${s.p95.toFixed(3)} ms (target <= 2 / <= 10 ms)`);
  } finally {
    await browser.close();
    await harness.close();
  }
}

benchX1();
bench1741();
if (!process.argv.includes('--node-only')) await benchChromium();
