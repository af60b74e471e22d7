import {recoveryAllowsNavigation} from '../platform/restart.ts';

/** What the shell's updater answers for a pending release. */
export interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

function shellInvoke(): Invoke {
  const bridge = (globalThis as {__KELVANOR_BRIDGE__?: {invoke?: Invoke}}).__KELVANOR_BRIDGE__;
  if (!bridge || typeof bridge.invoke !== 'function') throw new Error('The desktop shell bridge is missing.');
  return bridge.invoke.bind(bridge);
}

async function runUpdate(invoke: Invoke): Promise<void> {
  const update = (await invoke('plugin:updater|check', {})) as UpdateRecord | null;
  if (!update) {
    console.info('[Desktop Updater] Kelvanor is up to date.');
    return;
  }
  console.info(`[Desktop Updater] Installing Kelvanor ${update.version}.`);
  if (!recoveryAllowsNavigation()) throw new Error('Recover your unsaved changes before installing the update.');
  // The shell downloads the release, checks its signature against the
  // compiled public key and installs it; progress events are not shown.
  await invoke('plugin:updater|download_and_install', {rid: update.rid, onEvent: () => undefined});
  if (!recoveryAllowsNavigation()) throw new Error('Recover your unsaved changes before restarting Kelvanor.');
  await invoke('plugin:process|restart', {});
}

let run: Promise<void> | undefined;

/**
 * Checks for a signed release once per page load, installs it and relaunches.
 * Every failure is only logged; the app keeps running on its version.
 */
export function startDesktopUpdater(invoke?: Invoke): Promise<void> {
  // The shell's windowed tests drive the updater commands themselves; a second,
  // automatic install and relaunch beside theirs would race them.
  if ((globalThis as {__KELVANOR_TEST_DRIVES_UPDATES__?: boolean}).__KELVANOR_TEST_DRIVES_UPDATES__ === true) {
    return Promise.resolve();
  }
  run ??= Promise.resolve()
    .then(() => runUpdate(invoke ?? shellInvoke()))
    .catch((error: unknown) => console.error('[Desktop Updater] Update check failed:', error));
  return run;
}

/** Tests start each case as a fresh page load. */
export function resetDesktopUpdaterForTests(): void {
  run = undefined;
}
