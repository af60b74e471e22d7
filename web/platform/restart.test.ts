import {readFileSync} from 'node:fs';
import {resolve} from 'node:path';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const toastError = vi.hoisted(() => vi.fn());
vi.mock('../ui/toast.tsx', () => ({toast: {error: toastError}}));

import {requestAppRestart, restartApp, restartAppFromMenu} from './restart.ts';
import {restartForSyncEngine} from '../sync/syncClient.ts';

const BRIDGE_SOURCE = readFileSync(resolve(import.meta.dirname, '../public/app-reload.js'), 'utf8');

type FakeWindow = Record<string, unknown> & {location: {href: string; replace: ReturnType<typeof vi.fn>; reload: ReturnType<typeof vi.fn>}};

/** Runs the page's bridge script against a window of our own making. */
function loadBridge(globals: Record<string, unknown> = {}, href = 'https://app.kelvanor.test/dashboard?tab=2#top') {
  const win = {
    location: {href, replace: vi.fn(), reload: vi.fn()},
    ...globals,
  } as FakeWindow;
  new Function('window', BRIDGE_SOURCE)(win);
  return {win, reload: win.__KELVANOR_RELOAD__ as (options?: unknown) => Promise<void>};
}

describe('reload bridge in each host', () => {
  it('the desktop shell gets reload_app with the path, query and fragment', async () => {
    const invoke = vi.fn(async () => undefined);
    const {win, reload} = loadBridge({__KELVANOR_SHELL__: true, __KELVANOR_BRIDGE__: {invoke}});
    await reload();
    await reload({path: '/certificates?x=1', fresh: true});
    expect(invoke.mock.calls).toEqual([
      ['reload_app', {path: '/dashboard?tab=2#top'}],
      ['reload_app', {path: '/certificates?x=1'}],
    ]);
    expect(win.location.replace).not.toHaveBeenCalled();
  });

  it('passes the shell command failure on unchanged, and a shell without invoke is refused', async () => {
    const invoke = vi.fn(async () => {
      throw new Error('Only the main window can restart Kelvanor.');
    });
    await expect(loadBridge({__KELVANOR_SHELL__: true, __KELVANOR_BRIDGE__: {invoke}}).reload()).rejects.toThrow('Only the main window can restart Kelvanor.');
    await expect(loadBridge({__KELVANOR_SHELL__: true}).reload()).rejects.toThrow('Close and reopen Kelvanor to restart this version.');
  });

  it('the mobile shell reloads through AppReload and never falls back to navigating', async () => {
    const pluginReload = vi.fn(async () => undefined);
    const mobile = {isNativePlatform: () => true, plugins: {AppReload: {reload: pluginReload}}};
    const {win, reload} = loadBridge({__KELVANOR_MOBILE__: mobile});
    await reload({path: '/planner', fresh: true});
    expect(pluginReload).toHaveBeenCalledWith({path: '/planner'});

    const bare = loadBridge({__KELVANOR_MOBILE__: {isNativePlatform: () => true, plugins: {}}});
    await expect(bare.reload()).rejects.toThrow('Close and reopen Kelvanor to restart this version.');
    expect(bare.win.location.replace).not.toHaveBeenCalled();
    expect(bare.win.location.reload).not.toHaveBeenCalled();

    pluginReload.mockRejectedValueOnce(new Error('bundle missing'));
    await expect(reload()).rejects.toThrow('bundle missing');
    expect(win.location.replace).not.toHaveBeenCalled();
  });

  it('refuses another origin before any host step, and does nothing while unsaved work exists', async () => {
    const invoke = vi.fn(async () => undefined);
    const shell = loadBridge({__KELVANOR_SHELL__: true, __KELVANOR_BRIDGE__: {invoke}});
    await expect(shell.reload({path: 'https://elsewhere.test/dashboard'})).rejects.toThrow('Kelvanor can only restart on an app page.');
    await expect(shell.reload({path: '//elsewhere.test/x'})).rejects.toThrow('Kelvanor can only restart on an app page.');
    expect(invoke).not.toHaveBeenCalled();

    const guarded = loadBridge({__KELVANOR_CAN_RELOAD__: () => false});
    await expect(guarded.reload({fresh: true})).resolves.toBeUndefined();
    expect(guarded.win.location.replace).not.toHaveBeenCalled();
  });
});

describe('restart functions of the app', () => {
  const g = globalThis as Record<string, unknown>;
  beforeEach(() => toastError.mockClear());
  afterEach(() => {
    delete g.__KELVANOR_RELOAD__;
    delete g.__KELVANOR_CAN_RELOAD__;
  });

  it('restartApp resolves without restarting while unsaved work exists', async () => {
    const bridge = vi.fn(async () => undefined);
    g.__KELVANOR_RELOAD__ = bridge;
    g.__KELVANOR_CAN_RELOAD__ = () => false;
    await expect(restartApp({fresh: true})).resolves.toBeUndefined();
    expect(bridge).not.toHaveBeenCalled();
    g.__KELVANOR_CAN_RELOAD__ = () => true;
    await restartApp({path: '/dashboard'});
    expect(bridge).toHaveBeenCalledWith({path: '/dashboard'});
  });

  it('a missing bridge or a failed restart becomes the toast', async () => {
    await expect(restartApp()).rejects.toThrow('Close and reopen Kelvanor to restart this version.');
    requestAppRestart();
    await vi.waitFor(() =>
      expect(toastError).toHaveBeenCalledWith('Kelvanor could not restart', {
        description: 'Close and reopen Kelvanor to restart this version.',
      }),
    );
    g.__KELVANOR_RELOAD__ = () => Promise.reject('not an error');
    await restartAppFromMenu();
    expect(toastError).toHaveBeenLastCalledWith('Kelvanor could not restart', {description: 'Close and reopen Kelvanor.'});
  });

  it('the sync engine restarts through the guard and the bridge, with the bridge failure as the toast', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const bridge = vi.fn(async () => {
      throw new Error('Only the main window can restart Kelvanor.');
    });
    g.__KELVANOR_RELOAD__ = bridge;
    g.__KELVANOR_CAN_RELOAD__ = () => false;
    expect(restartForSyncEngine('client-state-not-found')).toBe(false);
    expect(bridge).not.toHaveBeenCalled();

    g.__KELVANOR_CAN_RELOAD__ = () => true;
    expect(restartForSyncEngine('update-needed:SchemaVersionNotSupported')).toBe(true);
    expect(bridge).toHaveBeenCalledWith(undefined);
    await vi.waitFor(() => expect(toastError).toHaveBeenCalledWith('Kelvanor could not restart', {description: 'Only the main window can restart Kelvanor.'}));

    // A page without the bridge reloads itself.
    const reload = vi.fn();
    expect(restartForSyncEngine('client-state-not-found', {location: {reload} as unknown as Location})).toBe(true);
    expect(reload).toHaveBeenCalledOnce();
  });

  it('restartAppFromMenu lets go of the focus before restarting', async () => {
    const button = document.createElement('button');
    document.body.append(button);
    button.focus();
    let focusedAtRestart: Element | null = button;
    g.__KELVANOR_RELOAD__ = async () => {
      focusedAtRestart = document.activeElement;
    };
    await restartAppFromMenu();
    expect(focusedAtRestart).toBe(document.body);
    button.remove();
  });
});
