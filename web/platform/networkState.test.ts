import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  checkNetworkHealth,
  computeSyncHealth,
  getNetworkState,
  isApiReachable,
  resetNetworkState,
  subscribeNetworkState,
  type NetworkState,
  type SyncConnectionStateName,
} from './networkState.ts';

const API = 'http://api.test';
let online = true;
let fetchMock: ReturnType<typeof vi.fn>;

function answerAfter(ms: number, status = 200): () => Promise<Response> {
  return () => new Promise((resolve) => setTimeout(() => resolve(new Response('{}', {status})), ms));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Math, 'random').mockReturnValue(1);
  online = true;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  resetNetworkState({apiBaseUrl: API});
});

afterEach(() => {
  resetNetworkState();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the probe loop', () => {
  it('turns degraded, then offline, retrying after 2, 4, 8 and then 15 s', async () => {
    const calls: number[] = [];
    const start = Date.now();
    fetchMock.mockImplementation(() => {
      calls.push(Date.now() - start);
      return Promise.reject(new TypeError('Failed to fetch'));
    });
    const seen: NetworkState[] = [];
    const stop = subscribeNetworkState((s) => seen.push(s));
    await vi.advanceTimersByTimeAsync(0);
    expect(getNetworkState()).toMatchObject({status: 'degraded', failureCount: 1, reason: 'health-fetch-failed', failureKind: 'network'});
    await vi.advanceTimersByTimeAsync(2_000);
    expect(getNetworkState()).toMatchObject({status: 'offline', failureCount: 2});
    await vi.advanceTimersByTimeAsync(27_000);
    expect(calls).toEqual([0, 2_000, 6_000, 14_000, 29_000]);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toMatch(/^http:\/\/api\.test\/health\?t=\d+$/);
    expect(init).toMatchObject({cache: 'no-store', credentials: 'omit'});
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(5);
  });

  it('reports a slow answer as pending, then degraded but reachable', async () => {
    fetchMock.mockImplementation(answerAfter(3_000));
    const reasons: string[] = [];
    const stop = subscribeNetworkState((s) => reasons.push(s.reason));
    await vi.advanceTimersByTimeAsync(2_500);
    expect(getNetworkState()).toMatchObject({status: 'degraded', reason: 'health-pending', backendReachable: false});
    await vi.advanceTimersByTimeAsync(500);
    expect(getNetworkState()).toMatchObject({status: 'degraded', reason: 'health-slow', latencyMs: 3_000, failureCount: 0});
    expect(isApiReachable()).toBe(true);
    expect(reasons).toEqual(['initial', 'health-pending', 'health-slow']);
    stop();
  });

  it('times out after 4 s and reads a 503 as a service failure', async () => {
    fetchMock.mockImplementation(
      (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('x', 'AbortError')))),
    );
    const stop = subscribeNetworkState(() => {});
    await vi.advanceTimersByTimeAsync(4_000);
    expect(getNetworkState()).toMatchObject({reason: 'health-timeout', failureKind: 'timeout', apiReachable: false});
    fetchMock.mockImplementation(answerAfter(10, 503));
    await vi.advanceTimersByTimeAsync(2_010);
    expect(getNetworkState()).toMatchObject({
      status: 'offline',
      reason: 'health-http-503',
      apiReachable: true,
      httpStatus: 503,
      failureKind: 'service',
    });
    stop();
  });

  it('drops a running probe when the browser goes offline', async () => {
    fetchMock.mockImplementation(answerAfter(1_000));
    const stop = subscribeNetworkState(() => {});
    await vi.advanceTimersByTimeAsync(100);
    online = false;
    window.dispatchEvent(new Event('offline'));
    expect(getNetworkState()).toMatchObject({status: 'offline', reason: 'browser-offline', browserOnline: false});
    await vi.advanceTimersByTimeAsync(1_000);
    expect(getNetworkState().reason).toBe('browser-offline');
    stop();
  });

  it('runs one probe for all subscribers and joins manual checks', async () => {
    fetchMock.mockImplementation(answerAfter(50));
    const stopA = subscribeNetworkState(() => {});
    const stopB = subscribeNetworkState(() => {});
    const manual = checkNetworkHealth();
    await vi.advanceTimersByTimeAsync(50);
    expect((await manual).reason).toBe('health-ok');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    stopA();
    stopA();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    stopB();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('probes again after an online event that found a probe running', async () => {
    fetchMock.mockImplementation(answerAfter(100));
    online = false;
    resetNetworkState({apiBaseUrl: API});
    const stop = subscribeNetworkState(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).not.toHaveBeenCalled();
    online = true;
    window.dispatchEvent(new Event('online'));
    expect(getNetworkState()).toMatchObject({status: 'degraded', reason: 'browser-online-pending'});
    await vi.advanceTimersByTimeAsync(100);
    expect(getNetworkState()).toMatchObject({status: 'online', reason: 'health-ok'});
    stop();
  });
});

describe('computeSyncHealth', () => {
  const api = (status: NetworkState['status'], reason = 'health-ok'): NetworkState => ({
    status,
    browserOnline: true,
    backendReachable: status !== 'offline',
    latencyMs: null,
    lastCheckedAt: null,
    failureCount: 0,
    reason,
  });
  it.each<[SyncConnectionStateName, NetworkState['status'], string, boolean, boolean, string]>([
    ['needs-auth', 'online', 'auth', false, false, 'sync-needs-auth'],
    ['connected', 'offline', 'offline', false, false, 'health-x'],
    ['error', 'online', 'offline', false, false, 'sync-error'],
    ['connecting', 'online', 'degraded', false, true, 'sync-connecting'],
    ['connected', 'degraded', 'degraded', false, false, 'health-x'],
    ['connected', 'online', 'online', true, false, 'sync-ok'],
  ])('%s with the API %s is %s', (n, apiStatus, status, safe, queue, reason) => {
    const health = computeSyncHealth(n, api(apiStatus, apiStatus === 'online' ? 'health-ok' : 'health-x'));
    expect(health).toMatchObject({status, isSyncSafe: safe, canQueueSyncWrites: queue, reason, syncConnectionState: n});
  });
});
