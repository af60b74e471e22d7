import {renderHook} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {RUNNING_APP_VERSION} from '../platform/config.ts';
import {checkStorageUsage, forceUpdate, useVersionCheck, VERSION_REPAIR_STATE_KEY} from './versionCheck.ts';

const g = globalThis as Record<string, unknown>;

function serveVersion(version: string) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response(JSON.stringify({version}), {status: 200}));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  delete g.__KELVANOR_BOOT__;
  delete g.__KELVANOR_RELOAD__;
  delete g.__KELVANOR_CAN_RELOAD__;
});

describe('version check while running', () => {
  it('an equal answer stores the version and drops the repair record', async () => {
    localStorage.setItem(VERSION_REPAIR_STATE_KEY, '{"attempts":2}');
    const fetchMock = serveVersion(RUNNING_APP_VERSION);
    const {unmount} = renderHook(() => useVersionCheck());
    await vi.waitFor(() => expect(localStorage.getItem('app_version')).toBe(RUNNING_APP_VERSION));
    expect(localStorage.getItem(VERSION_REPAIR_STATE_KEY)).toBeNull();
    expect(fetchMock.mock.calls[0]![0]).toMatch(/^\/version\.json\?t=\d+$/);
    expect(fetchMock.mock.calls[0]![1]).toEqual({cache: 'no-store'});
    unmount();
  });

  it('focus and visibility in quick succession start one check, and a mismatch repairs within the budget', async () => {
    let answer!: (r: Response) => void;
    const fetchMock = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    vi.stubGlobal('fetch', fetchMock);
    const repair = vi.fn(async () => undefined);
    g.__KELVANOR_BOOT__ = {repair};
    const {unmount} = renderHook(() => useVersionCheck());
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    answer(new Response(JSON.stringify({version: '9.9.9'})));
    await vi.waitFor(() => expect(repair).toHaveBeenCalledWith('version-mismatch:mount'));
    expect(JSON.parse(localStorage.getItem(VERSION_REPAIR_STATE_KEY)!)).toMatchObject({latestVersion: '9.9.9', attempts: 1});
    unmount();
    window.dispatchEvent(new Event('online'));
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('does not run in the desktop shell', () => {
    g.__KELVANOR_SHELL__ = true;
    const fetchMock = serveVersion('9.9.9');
    const {unmount} = renderHook(() => useVersionCheck());
    window.dispatchEvent(new Event('focus'));
    expect(fetchMock).not.toHaveBeenCalled();
    unmount();
    delete g.__KELVANOR_SHELL__;
  });
});

describe('forceUpdate', () => {
  it('refuses while unsaved work exists and leaves everything in place', async () => {
    localStorage.setItem('app_version', '0.6.45');
    const repair = vi.fn();
    g.__KELVANOR_BOOT__ = {repair};
    g.__KELVANOR_CAN_RELOAD__ = () => false;
    await expect(forceUpdate()).rejects.toThrow('Recover your unsaved changes before refreshing Kelvanor.');
    expect(repair).not.toHaveBeenCalled();
    expect(localStorage.getItem('app_version')).toBe('0.6.45');
  });

  it('leaves the work to the boot watchdog when the page has one', async () => {
    const repair = vi.fn(async () => undefined);
    g.__KELVANOR_BOOT__ = {repair};
    await forceUpdate();
    expect(repair).toHaveBeenCalledWith('manual-force-update');
  });

  it('without the watchdog clears caches and keys itself and restarts fresh', async () => {
    const deleted: string[] = [];
    vi.stubGlobal('caches', {
      keys: async () => ['workbox-precache-v2', 'other'],
      delete: async (name: string) => deleted.push(name),
    });
    localStorage.setItem('app_version', '0.6.45');
    localStorage.setItem('kelvanor-boot-state-v1', '{}');
    const bridge = vi.fn(async () => undefined);
    g.__KELVANOR_RELOAD__ = bridge;
    await forceUpdate();
    expect(deleted).toEqual(['workbox-precache-v2', 'other']);
    expect(localStorage.getItem('app_version')).toBeNull();
    expect(localStorage.getItem('kelvanor-boot-state-v1')).toBeNull();
    expect(bridge).toHaveBeenCalledWith({fresh: true});
  });
});

describe('checkStorageUsage', () => {
  it.each([
    [{usage: 900 * 1_048_576, quota: 1000 * 1_048_576}, 90, 'Storage usage high: 90.0% (900.0 MB / 1000.0 MB)'],
    [{usage: 10, quota: 0}, 0, null],
    [{}, 0, null],
  ])('%o is %d %% used', async (estimate, percent, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.stubGlobal('navigator', {...navigator, storage: {estimate: async () => estimate}});
    expect((await checkStorageUsage())?.percentUsed).toBe(percent);
    if (warning) expect(warn).toHaveBeenCalledWith(`[PWA-Hardening] ${warning}`);
    else expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});
