import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {NetworkState} from '../platform/networkState.ts';
import {createReconnectController} from './reconnect.ts';
import {reconnectDelayMs, shouldRequestReconnect, toConnectionStateName} from './syncClient.ts';

const reachable: NetworkState = {
  status: 'online',
  browserOnline: true,
  backendReachable: true,
  latencyMs: 10,
  lastCheckedAt: 0,
  failureCount: 0,
  reason: 'health-ok',
};

function fakeConnection(initial: string) {
  let name = initial;
  const connect = vi.fn(async (_opts?: {auth: string}) => {});
  return {
    connect,
    set: (next: string) => {
      name = next;
    },
    state: {
      get current() {
        return {name} as never;
      },
      subscribe: () => () => {},
    },
  };
}

describe('reconnect policy', () => {
  it.each([
    [0, 5_000],
    [1, 10_000],
    [2, 20_000],
    [3, 40_000],
    [4, 60_000],
    [9, 60_000],
    [-3, 5_000],
    [1.9, 10_000],
  ])('attempt %s waits %s ms', (attempt, delay) => {
    expect(reconnectDelayMs(attempt)).toBe(delay);
  });

  it.each([
    ['disconnected', reachable, true],
    ['error', reachable, true],
    ['connecting', reachable, false],
    ['needs-auth', reachable, false],
    ['closed', reachable, false],
    [undefined, reachable, false],
    ['disconnected', {...reachable, backendReachable: false}, false],
    ['error', {...reachable, browserOnline: false}, false],
  ] as const)('state %s asks for a reconnect: %s', (state, network, expected) => {
    expect(shouldRequestReconnect(state, network)).toBe(expected);
  });

  it('reads the engine\'s "initializing" as connecting', () => {
    expect(toConnectionStateName('initializing')).toBe('connecting');
    expect(toConnectionStateName('needs-auth')).toBe('needs-auth');
  });
});

describe('createReconnectController', () => {
  beforeEach(() => vi.useFakeTimers({now: 1_000_000}));
  afterEach(() => vi.useRealTimers());

  it('spaces three drops in a row at once, then 5 s, then 10 s; sync-now ignores the wait', async () => {
    const connection = fakeConnection('disconnected');
    const controller = createReconnectController({connection, getToken: () => 'token-1'});
    const ask = (forced = false) => controller.requestReconnect(reachable, forced);

    expect(await ask()).toBe('reconnect-requested');
    expect(connection.connect).toHaveBeenLastCalledWith({auth: 'token-1'});
    vi.advanceTimersByTime(4_999);
    expect(await ask()).toBe('ignored');
    vi.advanceTimersByTime(1);
    expect(await ask()).toBe('reconnect-requested');
    vi.advanceTimersByTime(9_999);
    expect(await ask()).toBe('ignored');
    // The user's "sync now" goes out whatever the back-off says.
    expect(await ask(true)).toBe('reconnect-requested');
    expect(connection.connect).toHaveBeenCalledTimes(3);
    expect(controller.attempts).toBe(3);
  });

  it('resets the back-off once connected, so the next drop reconnects at once', async () => {
    const connection = fakeConnection('error');
    const onConnected = vi.fn();
    const controller = createReconnectController({connection, getToken: () => null, onConnected});
    await controller.requestReconnect(reachable);
    await controller.requestReconnect(reachable, true);
    connection.set('connected');
    expect(await controller.requestReconnect(reachable)).toBe('already-connected');
    expect(onConnected).toHaveBeenCalledTimes(1);
    connection.set('error');
    expect(await controller.requestReconnect(reachable)).toBe('reconnect-requested');
    // Without a token the connect call carries no auth.
    expect(connection.connect).toHaveBeenLastCalledWith();
  });

  it('never asks while the session needs authentication, the network is down or a connect is pending', async () => {
    const connection = fakeConnection('needs-auth');
    const controller = createReconnectController({connection, getToken: () => 't'});
    expect(await controller.requestReconnect(reachable, true)).toBe('needs-auth');
    expect(await controller.requestReconnect({...reachable, backendReachable: false}, true)).toBe('network-unavailable');
    connection.set('connecting');
    expect(await controller.requestReconnect(reachable, true)).toBe('ignored');
    expect(connection.connect).not.toHaveBeenCalled();

    connection.set('error');
    let release!: () => void;
    connection.connect.mockImplementationOnce(() => new Promise<void>((resolve) => (release = resolve)));
    const first = controller.requestReconnect(reachable, true);
    expect(await controller.requestReconnect(reachable, true)).toBe('ignored');
    release();
    expect(await first).toBe('reconnect-requested');
    expect(connection.connect).toHaveBeenCalledTimes(1);
  });

  it('answers network-unavailable when the connect call throws', async () => {
    const connection = fakeConnection('error');
    connection.connect.mockRejectedValueOnce(new Error('boom'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const controller = createReconnectController({connection, getToken: () => 't'});
    expect(await controller.requestReconnect(reachable)).toBe('network-unavailable');
    expect(warn).toHaveBeenCalledWith('[ZeroRecovery] Failed to request reconnect:', expect.any(Error));
    warn.mockRestore();
  });
});
