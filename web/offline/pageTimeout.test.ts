import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {setPageTimeout} from './pageTimeout.ts';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Moves the clock without running any timer, as a page busy on its main thread experiences it. */
function stall(ms: number) {
  vi.setSystemTime(Date.now() + ms);
}

describe('setPageTimeout', () => {
  it.each([
    {what: 'a page that runs freely', stalls: [] as number[], expiresAfter: 4_000},
    {what: 'a page busy for 5 s at once', stalls: [5_000], expiresAfter: 3_750},
    {what: 'a page busy three times for 3 s', stalls: [3_000, 3_000, 3_000], expiresAfter: 3_250},
    {what: 'a clock set back by a minute', stalls: [-60_000], expiresAfter: 4_250},
  ])('with $what, a 4 s deadline expires when the timers have run $expiresAfter ms', async ({stalls, expiresAfter}) => {
    const expired = vi.fn();
    setPageTimeout(expired, 4_000);
    for (const ms of stalls) {
      stall(ms);
      await vi.advanceTimersByTimeAsync(250);
    }
    const ran = stalls.length * 250;
    await vi.advanceTimersByTimeAsync(expiresAfter - ran - 250);
    expect(expired).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(250);
    expect(expired).toHaveBeenCalledOnce();
  });

  it('never runs once cancelled', async () => {
    const expired = vi.fn();
    const cancel = setPageTimeout(expired, 1_000);
    await vi.advanceTimersByTimeAsync(900);
    cancel();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(expired).not.toHaveBeenCalled();
  });
});
