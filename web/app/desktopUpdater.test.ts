import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {resetDesktopUpdaterForTests, startDesktopUpdater} from './desktopUpdater.ts';

const g = globalThis as Record<string, unknown>;
const UPDATE = {rid: 7, currentVersion: '0.6.45', version: '0.6.46'};

function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: string[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push(command);
    const answer = answers[command];
    if (!answer) throw new Error(`unexpected ${command}`);
    return answer(args);
  });
  return {invoke, calls};
}

let info: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  resetDesktopUpdaterForTests();
  info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
  error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  delete g.__KELVANOR_CAN_RELOAD__;
});

describe('desktop updater', () => {
  it('says so when up to date, and a second call makes no second check', async () => {
    const shell = fakeShell({'plugin:updater|check': () => null});
    await startDesktopUpdater(shell.invoke);
    await startDesktopUpdater(shell.invoke);
    expect(shell.calls).toEqual(['plugin:updater|check']);
    expect(info).toHaveBeenCalledWith('[Desktop Updater] Kelvanor is up to date.');
  });

  it('installs a newer release and relaunches', async () => {
    const shell = fakeShell({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': (args) => {
        expect(args.rid).toBe(7);
        expect(typeof args.onEvent).toBe('function');
      },
      'plugin:process|restart': () => undefined,
    });
    await startDesktopUpdater(shell.invoke);
    expect(shell.calls).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']);
    expect(info).toHaveBeenCalledWith('[Desktop Updater] Installing Kelvanor 0.6.46.');
  });

  it.each([
    ['before the download', true, ['plugin:updater|check'], 'Recover your unsaved changes before installing the update.'],
    ['during the download', false, ['plugin:updater|check', 'plugin:updater|download_and_install'], 'Recover your unsaved changes before restarting Kelvanor.'],
  ])('unsaved work %s stops it and is only logged', async (_when, early, expected, message) => {
    g.__KELVANOR_CAN_RELOAD__ = () => !early;
    const shell = fakeShell({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': () => {
        g.__KELVANOR_CAN_RELOAD__ = () => false;
      },
      'plugin:process|restart': () => undefined,
    });
    await expect(startDesktopUpdater(shell.invoke)).resolves.toBeUndefined();
    expect(shell.calls).toEqual(expected);
    expect(error).toHaveBeenCalledWith('[Desktop Updater] Update check failed:', new Error(message));
  });

  it('a refused signature leaves the app running', async () => {
    const shell = fakeShell({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download_and_install': () => {
        throw new Error('signature verification failed');
      },
    });
    await expect(startDesktopUpdater(shell.invoke)).resolves.toBeUndefined();
    expect(shell.calls).not.toContain('plugin:process|restart');
    expect(error).toHaveBeenCalledWith('[Desktop Updater] Update check failed:', new Error('signature verification failed'));
  });
});
