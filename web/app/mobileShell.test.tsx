// The mobile shell never runs here; its branches are driven through a fake
// bridge on the page's globals, as the shell would publish it.
import '../ui/test-setup.ts';
import {act, render} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {BootHandoff} from './BootHandoff.tsx';
import {getNetworkState, resetNetworkState, type NativeNetworkStatus} from '../platform/networkState.ts';
import {checkAndroidAppUpdate} from './start.ts';

const g = globalThis as Record<string, unknown>;

function installBridge(platform: string, plugins: Record<string, unknown>) {
  g.__KELVANOR_MOBILE__ = {isNativePlatform: () => true, getPlatform: () => platform, plugins};
}

beforeEach(() => {
  resetNetworkState();
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0));
});

afterEach(() => {
  delete g.__KELVANOR_MOBILE__;
  delete g.__KELVANOR_BOOT__;
  delete g.__KELVANOR_CAN_RELOAD__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  resetNetworkState();
});

describe('boot hand-over in the mobile shell', () => {
  function networkPlugin(initial: NativeNetworkStatus) {
    let listener: ((status: NativeNetworkStatus) => void) | null = null;
    const remove = vi.fn();
    return {
      plugin: {
        addListener: vi.fn(async (_event: string, l: (status: NativeNetworkStatus) => void) => {
          listener = l;
          return {remove};
        }),
        getStatus: vi.fn(async () => initial),
      },
      change: (status: NativeNetworkStatus) => listener?.(status),
      remove,
    };
  }

  it('feeds the native network status, hides the native splash after two frames, then marks the app ready', async () => {
    const network = networkPlugin({connected: false, connectionType: 'none'});
    const order: string[] = [];
    const splash = {hide: vi.fn(async (options: unknown) => void order.push(`hide ${JSON.stringify(options)}`))};
    g.__KELVANOR_BOOT__ = {markAppReady: () => order.push('ready')};
    installBridge('android', {Network: network.plugin, SplashScreen: splash});

    const view = render(<BootHandoff />);
    await vi.waitFor(() => expect(order).toEqual(['hide {"fadeOutDuration":160}', 'ready']));
    expect(getNetworkState()).toMatchObject({deviceConnected: false, connectionType: 'none'});

    act(() => network.change({connected: true, connectionType: 'wifi'}));
    expect(getNetworkState()).toMatchObject({deviceConnected: true, connectionType: 'wifi'});
    view.unmount();
    expect(network.remove).toHaveBeenCalledOnce();
  });

  it('a status heard from the listener is not overwritten by the slower first read', async () => {
    let answer: (status: NativeNetworkStatus) => void = () => undefined;
    let listener: (status: NativeNetworkStatus) => void = () => undefined;
    const plugin = {
      addListener: async (_event: string, l: typeof listener) => {
        listener = l;
        return {remove: () => undefined};
      },
      getStatus: () => new Promise<NativeNetworkStatus>((resolve) => (answer = resolve)),
    };
    const ready = vi.fn();
    g.__KELVANOR_BOOT__ = {markAppReady: ready};
    installBridge('ios', {Network: plugin});
    render(<BootHandoff />);
    await vi.waitFor(() => expect(typeof answer).toBe('function'));
    await act(async () => listener({connected: true, connectionType: 'cellular'}));
    await act(async () => answer({connected: false, connectionType: 'none'}));
    expect(getNetworkState()).toMatchObject({deviceConnected: true, connectionType: 'cellular'});
    // Without a splash plugin the boot still ends.
    await vi.waitFor(() => expect(ready).toHaveBeenCalledOnce());
  });

  it('a failed splash hand-over still marks the app ready', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ready = vi.fn();
    g.__KELVANOR_BOOT__ = {markAppReady: ready};
    installBridge('android', {SplashScreen: {hide: async () => Promise.reject(new Error('gone'))}});
    render(<BootHandoff />);
    await vi.waitFor(() => expect(ready).toHaveBeenCalledOnce());
    expect(console.error).toHaveBeenCalledWith('[Splash] Native splash handoff failed:', expect.any(Error));
  });
});

describe('Android store update', () => {
  const plugin = (info: unknown) => ({
    getAppUpdateInfo: vi.fn(async () => info),
    performImmediateUpdate: vi.fn(async () => undefined),
    openAppStore: vi.fn(async () => undefined),
  });

  it.each([
    ['android, immediate allowed', 'android', {updateAvailability: 2, immediateUpdateAllowed: true}, true, 'immediate'],
    ['android, immediate allowed but unsaved work', 'android', {updateAvailability: 2, immediateUpdateAllowed: true}, false, 'none'],
    ['android, only the store', 'android', {updateAvailability: 2, immediateUpdateAllowed: false}, true, 'store'],
    ['android, no update', 'android', {updateAvailability: 1, immediateUpdateAllowed: true}, true, 'none'],
    ['ios', 'ios', {updateAvailability: 2, immediateUpdateAllowed: true}, true, 'none'],
  ] as const)('%s', async (_name, platform, info, canLeave, expected) => {
    const live = plugin(info);
    installBridge(platform, {LiveUpdate: live});
    g.__KELVANOR_CAN_RELOAD__ = () => canLeave;
    await checkAndroidAppUpdate();
    const done = live.performImmediateUpdate.mock.calls.length ? 'immediate' : live.openAppStore.mock.calls.length ? 'store' : 'none';
    expect(done).toBe(expected);
    expect(live.getAppUpdateInfo).toHaveBeenCalledTimes(platform === 'android' ? 1 : 0);
  });

  it('a failing update check is logged and does not stop the start', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installBridge('android', {LiveUpdate: {getAppUpdateInfo: async () => Promise.reject(new Error('no Play services'))}});
    await expect(checkAndroidAppUpdate()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[Mobile Updater] Play update check unavailable:', expect.any(Error));
  });
});
