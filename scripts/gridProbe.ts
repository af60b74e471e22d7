// Keystroke-to-paint probes shared by the grid benchmarks: a latency runs from
// the keydown's timeStamp to a message posted from the next
// requestAnimationFrame, so it includes the wait for the next frame.
import type {Page} from 'playwright-core';

export function stats(list: number[]): {median: number; p95: number} {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? Number.NaN;
  return {median: at(0.5), p95: at(0.95)};
}

/** Installs the keydown-to-frame probe; each key press adds one latency. */
export async function installProbe(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as {__latencies: number[]; __pending: number | null};
    w.__latencies = [];
    w.__pending = null;
    window.addEventListener('message', (event) => {
      if (event.data !== 'kv-bench-painted' || w.__pending === null) return;
      w.__latencies.push(performance.now() - w.__pending);
      w.__pending = null;
    });
    document.addEventListener(
      'keydown',
      (event) => {
        w.__pending = event.timeStamp;
        requestAnimationFrame(() => window.postMessage('kv-bench-painted', '*'));
      },
      true,
    );
  });
}

export async function takeLatencies(page: Page): Promise<number[]> {
  return page.evaluate(() => {
    const w = window as unknown as {__latencies: number[]};
    const list = w.__latencies;
    w.__latencies = [];
    return list;
  });
}

export async function pressSeries(page: Page, keys: string[]): Promise<number[]> {
  for (const key of keys) {
    await page.keyboard.press(key);
    // Let the frame land before the next key, as a person's typing does at this scale.
    await page.waitForTimeout(30);
  }
  return takeLatencies(page);
}
