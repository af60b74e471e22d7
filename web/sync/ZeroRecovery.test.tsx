import '../ui/test-setup.ts';
import {render} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import type {SyncClient} from './syncClient.ts';

const calls: string[] = [];
const signals: AbortSignal[] = [];
let queueCount = 1;

vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({apiToken: 'token'})}));
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => async () => new Response('{}')}));
vi.mock('../offline/automaticRecovery.ts', () => ({
  collectRecoveryReportIds: async () => ['r1', 'r2'],
  runAutomaticRecovery: async (_client: unknown, id: string, options: {signal: AbortSignal}) => {
    calls.push(`recover:${id}`);
    signals.push(options.signal);
    return {status: 'skipped', reportId: id, elapsedMs: 0};
  },
}));
const resolutions: {apiUrl: string; signal: AbortSignal}[] = [];
vi.mock('../offline/backupResolution.ts', () => ({
  BACKUPS_SETTLED_EVENT: 'kelvanor-recovery-backups-settled',
  sendBackupResolutions: async (options: {apiUrl: string; signal: AbortSignal}) => {
    resolutions.push(options);
    return [];
  },
}));
vi.mock('../offline/journal.ts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../offline/journal.ts')>()),
  getOfflineQueueCount: async () => queueCount,
  replayOfflineQueue: async () => {
    calls.push('replay');
    queueCount = 0;
  },
}));
vi.mock('../platform/networkState.ts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../platform/networkState.ts')>()),
  getNetworkState: () => ({status: 'online', browserOnline: true, backendReachable: true}),
  subscribeNetworkState: () => () => {},
}));

const {ZeroRecovery} = await import('./ZeroRecovery.tsx');

function connectedClient(): SyncClient {
  return {
    connection: {state: {current: {name: 'connected'}, subscribe: () => () => {}}, connect: async () => {}},
  } as unknown as SyncClient;
}

afterEach(() => {
  calls.length = 0;
  resolutions.length = 0;
  signals.length = 0;
  queueCount = 1;
});

describe('ZeroRecovery', () => {
  it('runs the automatic recovery of every pending report before and after replaying the journal, and stops with its client', async () => {
    const {unmount} = render(<ZeroRecovery client={connectedClient()} />);
    await vi.waitFor(() => expect(calls).toEqual(['recover:r1', 'recover:r2', 'replay', 'recover:r1', 'recover:r2']));
    expect(signals.every((s) => !s.aborted)).toBe(true);
    unmount();
    expect(signals.every((s) => s.aborted)).toBe(true);
  });

  it('does not replay an empty journal', async () => {
    queueCount = 0;
    render(<ZeroRecovery client={connectedClient()} />);
    await vi.waitFor(() => expect(calls).toEqual(['recover:r1', 'recover:r2']));
    await new Promise((r) => setTimeout(r, 20));
    expect(calls).not.toContain('replay');
  });

  it('reports resolved backups after each pass and as soon as the review settles one', async () => {
    queueCount = 0;
    const {unmount} = render(<ZeroRecovery client={connectedClient()} />);
    await vi.waitFor(() => expect(resolutions).toHaveLength(1));
    expect(calls).toEqual(['recover:r1', 'recover:r2']);
    window.dispatchEvent(new Event('kelvanor-recovery-backups-settled'));
    await vi.waitFor(() => expect(resolutions).toHaveLength(2));
    unmount();
    expect(resolutions.every((r) => r.signal.aborted)).toBe(true);
    window.dispatchEvent(new Event('kelvanor-recovery-backups-settled'));
    await new Promise((r) => setTimeout(r, 20));
    expect(resolutions).toHaveLength(2);
  });
});
