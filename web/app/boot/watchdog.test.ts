import {afterEach, describe, expect, it, vi} from 'vitest';
import {installBootWatchdog} from './watchdog.ts';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function preloadError(): Event {
  const event = new Event('vite:preloadError', {cancelable: true});
  window.dispatchEvent(event);
  return event;
}

describe('a chunk that cannot be fetched', () => {
  it.each([
    {online: true, repairs: true},
    // The background fetch of pages for offline use loses its connection this
    // way; reloading then would throw the open page away.
    {online: false, repairs: false},
  ])('online $online: asks the repair budget $repairs, and offline leaves the import to fail', ({online, repairs}) => {
    vi.useFakeTimers();
    vi.spyOn(window, 'fetch').mockRejectedValue(new Error('no server here'));
    vi.spyOn(window.navigator, 'onLine', 'get').mockReturnValue(online);
    const budget = vi.fn().mockReturnValue(false);
    installBootWatchdog(window, {runningVersion: '1.0.0', mobileBuild: false}, budget);

    const event = preloadError();

    // Left alone offline, the import rejects instead of resolving to nothing.
    expect(event.defaultPrevented).toBe(repairs);
    expect(budget.mock.calls.some(([, latest]) => latest === '__kelvanor_preload_error__')).toBe(repairs);
  });

  it('leaves alone the chunks a departing page loses, and handles them again once the page stayed', () => {
    vi.useFakeTimers();
    vi.spyOn(window, 'fetch').mockRejectedValue(new Error('no server here'));
    vi.spyOn(window.navigator, 'onLine', 'get').mockReturnValue(true);
    const budget = vi.fn().mockReturnValue(false);
    installBootWatchdog(window, {runningVersion: '1.0.0', mobileBuild: false}, budget);
    const asked = () => budget.mock.calls.filter(([, latest]) => latest === '__kelvanor_preload_error__').length;

    window.dispatchEvent(new Event('beforeunload'));
    expect(preloadError().defaultPrevented).toBe(false);
    vi.advanceTimersByTime(9_000);
    expect(preloadError().defaultPrevented).toBe(false);
    expect(asked()).toBe(0);

    // The navigation never came: the page is still the one in use.
    vi.advanceTimersByTime(1_000);
    expect(preloadError().defaultPrevented).toBe(true);
    expect(asked()).toBe(1);
  });
});
