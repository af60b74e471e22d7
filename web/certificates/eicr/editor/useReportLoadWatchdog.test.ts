import {act, renderHook} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {useReportLoadWatchdog, type ReportLoadWatchdogArgs} from './useReportLoadWatchdog.ts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(overrides: Partial<ReportLoadWatchdogArgs> = {}) {
  const retries = {shell: vi.fn(), observations: vi.fn(), boards: vi.fn()};
  const setPaused = vi.fn();
  const base: ReportLoadWatchdogArgs = {
    reportId: 'r1',
    loading: true,
    canRecover: true,
    paused: false,
    setPaused,
    shell: {type: 'error', retry: retries.shell},
    observations: {type: 'complete', retry: retries.observations},
    boards: {type: 'unknown', retry: retries.boards},
    ...overrides,
  };
  const hook = renderHook((props: ReportLoadWatchdogArgs) => useReportLoadWatchdog(props), {initialProps: base});
  return {hook, retries, setPaused, base};
}

describe('report load watchdog', () => {
  it('retries a report still loading after 15 s and 30 s, then only when asked', () => {
    const {hook, retries} = setup();
    act(() => vi.advanceTimersByTime(14_999));
    expect(hook.result.current.delayed).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(hook.result.current.delayed).toBe(true);
    expect(retries.shell).toHaveBeenCalledTimes(1);
    expect(retries.observations).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(15_000));
    expect(retries.shell).toHaveBeenCalledTimes(2);
    act(() => vi.advanceTimersByTime(60_000));
    expect(retries.shell).toHaveBeenCalledTimes(2);
    expect(hook.result.current.delayed).toBe(true);
    // The user's retry starts the automatic count again.
    act(() => hook.result.current.retry());
    expect(retries.shell).toHaveBeenCalledTimes(3);
    act(() => vi.advanceTimersByTime(15_000));
    expect(retries.shell).toHaveBeenCalledTimes(4);
  });

  it('a report that finishes loading clears delayed; nothing in error pauses and resumes the queries', () => {
    const quiet = {type: 'unknown', retry: vi.fn()};
    const {hook, setPaused, base} = setup({shell: quiet, observations: quiet, boards: quiet});
    act(() => vi.advanceTimersByTime(15_000));
    expect(setPaused).toHaveBeenCalledWith(true);
    hook.rerender({...base, shell: quiet, observations: quiet, boards: quiet, paused: true});
    act(() => vi.advanceTimersByTime(50));
    expect(setPaused).toHaveBeenLastCalledWith(false);
    hook.rerender({...base, shell: quiet, observations: quiet, boards: quiet, loading: false});
    expect(hook.result.current.delayed).toBe(false);
  });

  it('does nothing while the loader cannot recover', () => {
    const {hook, retries} = setup({canRecover: false});
    act(() => vi.advanceTimersByTime(60_000));
    expect(hook.result.current.delayed).toBe(false);
    expect(retries.shell).not.toHaveBeenCalled();
  });
});
