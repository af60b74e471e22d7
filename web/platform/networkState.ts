import {useSyncExternalStore} from 'react';
import {API_BASE_URL} from './config.ts';

/**
 * Whether the app is online, decided by a health probe of the REST API and not
 * by the browser's flag alone. One probe loop serves the whole page and runs
 * only while something subscribes.
 */

export const NETWORK_HEALTH_TIMEOUT_MS = 4_000;
export const NETWORK_DEGRADED_LATENCY_MS = 2_500;
export const NETWORK_HEALTH_INTERVAL_MS = 15_000;
export const NETWORK_HEALTH_OFFLINE_INTERVAL_MS = 7_500;
const DEGRADED_INTERVAL_MS = 5_000;

export type NetworkStatus = 'online' | 'degraded' | 'offline';

export interface NetworkState {
  status: NetworkStatus;
  browserOnline: boolean;
  backendReachable: boolean;
  latencyMs: number | null;
  lastCheckedAt: number | null;
  failureCount: number;
  reason: string;
  checkSequence?: number;
  apiReachable?: boolean;
  httpStatus?: number;
  failureKind?: 'service' | 'timeout' | 'network';
  deviceConnected?: boolean;
  connectionType?: string;
}

export interface NativeNetworkStatus {
  connected: boolean;
  connectionType: string;
}

export type SyncConnectionStateName = 'connecting' | 'connected' | 'disconnected' | 'needs-auth' | 'error' | 'closed';

export interface SyncHealth {
  status: 'auth' | 'offline' | 'degraded' | 'online';
  isSyncSafe: boolean;
  canQueueSyncWrites: boolean;
  reason: string;
  api: NetworkState;
  syncConnectionState: SyncConnectionStateName;
}

/** Marks reasons that come from the sync connection rather than the API probe. */
export const SYNC_REASON_PREFIX = 'sync-';

function browserFlag(): boolean | null {
  return typeof navigator === 'undefined' ? null : navigator.onLine;
}

export function effectiveBrowserOnline(state: NetworkState): boolean {
  return browserFlag() ?? state.browserOnline;
}

function initialState(): NetworkState {
  const online = browserFlag() ?? true;
  return {
    status: online ? 'online' : 'offline',
    browserOnline: online,
    backendReachable: false,
    latencyMs: null,
    lastCheckedAt: null,
    failureCount: 0,
    reason: online ? 'initial' : 'browser-offline',
  };
}

let apiBaseUrl = API_BASE_URL;
let state: NetworkState = initialState();
const listeners = new Set<(state: NetworkState) => void>();
let subscriberCount = 0;
let loopRunning = false;
let generation = 0;
let sequence = 0;
let inflight: Promise<NetworkState> | null = null;
let inflightController: AbortController | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let nativeStatus: NativeNetworkStatus | null = null;
let nativeChangeHook: (() => void) | null = null;

function publish(next: NetworkState): NetworkState {
  state = nativeStatus ? {...next, deviceConnected: nativeStatus.connected, connectionType: nativeStatus.connectionType} : next;
  for (const listener of [...listeners]) listener(state);
  return state;
}

function offlineState(previous: NetworkState): NetworkState {
  return {
    ...previous,
    status: 'offline',
    browserOnline: false,
    backendReachable: false,
    latencyMs: null,
    lastCheckedAt: Date.now(),
    failureCount: previous.failureCount + 1,
    reason: 'browser-offline',
  };
}

export function getNetworkState(): NetworkState {
  return state;
}

export function isNetworkOnline(s: NetworkState = state): boolean {
  return s.status === 'online';
}

export function isApiReachable(s: NetworkState = state): boolean {
  return s.status === 'online' || (effectiveBrowserOnline(s) && s.backendReachable && s.reason === 'health-slow');
}

export function checkNetworkHealth(trigger = 'manual'): Promise<NetworkState> {
  if (inflight) return inflight;
  const run = probe(trigger);
  inflight = run;
  void run.finally(() => {
    if (inflight === run) inflight = null;
  });
  return run;
}

// The trigger only says why a probe ran; it does not change how.
async function probe(_trigger: string): Promise<NetworkState> {
  if (browserFlag() === false) return publish(offlineState(state));
  if (!apiBaseUrl) {
    return publish({
      ...state,
      status: 'online',
      browserOnline: true,
      backendReachable: true,
      failureCount: 0,
      lastCheckedAt: Date.now(),
      reason: 'no-api-url',
    });
  }
  const probeGeneration = generation;
  const previous = state;
  const controller = new AbortController();
  inflightController = controller;
  let timedOut = false;
  const abortTimer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, NETWORK_HEALTH_TIMEOUT_MS);
  const pendingTimer =
    NETWORK_DEGRADED_LATENCY_MS < NETWORK_HEALTH_TIMEOUT_MS && previous.status !== 'offline'
      ? setTimeout(() => {
          if (probeGeneration !== generation || inflightController !== controller || browserFlag() === false) return;
          publish({
            ...state,
            status: 'degraded',
            browserOnline: true,
            backendReachable: false,
            latencyMs: null,
            lastCheckedAt: Date.now(),
            failureCount: previous.failureCount,
            reason: 'health-pending',
          });
        }, NETWORK_DEGRADED_LATENCY_MS)
      : null;
  const started = Date.now();
  let httpStatus: number | undefined;
  try {
    const response = await fetch(`${apiBaseUrl}/health?t=${Date.now()}`, {
      cache: 'no-store',
      credentials: 'omit',
      headers: {Accept: 'application/json'},
      signal: controller.signal,
    });
    const elapsed = Math.round(Date.now() - started);
    if (probeGeneration !== generation) return state;
    if (response.ok) {
      if (browserFlag() === false) return publish(offlineState(state));
      const slow = elapsed > NETWORK_DEGRADED_LATENCY_MS;
      return publish({
        ...state,
        status: slow ? 'degraded' : 'online',
        browserOnline: true,
        backendReachable: true,
        latencyMs: elapsed,
        lastCheckedAt: Date.now(),
        failureCount: 0,
        reason: slow ? 'health-slow' : 'health-ok',
        checkSequence: ++sequence,
        apiReachable: true,
        httpStatus: response.status,
        failureKind: undefined,
      });
    }
    httpStatus = response.status;
    return failed(probeGeneration, previous, httpStatus, false);
  } catch {
    return failed(probeGeneration, previous, httpStatus, timedOut);
  } finally {
    clearTimeout(abortTimer);
    if (pendingTimer) clearTimeout(pendingTimer);
    if (inflightController === controller) inflightController = null;
  }
}

function failed(probeGeneration: number, previous: NetworkState, httpStatus: number | undefined, timedOut: boolean): NetworkState {
  if (probeGeneration !== generation) return state;
  if (browserFlag() === false) return publish(offlineState(state));
  const failureCount = previous.failureCount + 1;
  const hasStatus = httpStatus !== undefined;
  return publish({
    ...state,
    status: failureCount >= 2 ? 'offline' : 'degraded',
    browserOnline: true,
    backendReachable: false,
    latencyMs: null,
    lastCheckedAt: Date.now(),
    failureCount,
    reason: hasStatus ? `health-http-${httpStatus}` : timedOut ? 'health-timeout' : 'health-fetch-failed',
    apiReachable: hasStatus,
    failureKind: hasStatus ? 'service' : timedOut ? 'timeout' : 'network',
    checkSequence: ++sequence,
    ...(hasStatus ? {httpStatus} : {httpStatus: undefined}),
  });
}

/** Delay before the next probe: quick retries after failures, then the period of the state. */
export function nextProbeDelay(s: NetworkState, random: () => number = Math.random): number {
  let delay: number;
  if (s.failureCount > 0 && effectiveBrowserOnline(s)) {
    delay = Math.min(NETWORK_HEALTH_INTERVAL_MS, 2_000 * 2 ** Math.min(s.failureCount - 1, 3));
  } else if (s.status === 'offline') {
    delay = NETWORK_HEALTH_OFFLINE_INTERVAL_MS;
  } else if (s.status === 'degraded') {
    delay = Math.min(DEGRADED_INTERVAL_MS, NETWORK_HEALTH_INTERVAL_MS);
  } else {
    delay = NETWORK_HEALTH_INTERVAL_MS;
  }
  return s.status === 'online' ? delay : delay * (0.85 + random() * 0.15);
}

function clearTimer(): void {
  if (timer) clearTimeout(timer);
  timer = null;
}

function schedule(): void {
  clearTimer();
  if (!loopRunning) return;
  timer = setTimeout(() => {
    timer = null;
    void checkNetworkHealth('interval').finally(schedule);
  }, nextProbeDelay(state));
}

/**
 * A probe asked for by an event. "Now" probes that find another probe running
 * (whose result may be stale, such as one started before the browser came
 * back) probe once more after it.
 */
function probeFor(trigger: string, now = false): void {
  clearTimer();
  const joined = inflight !== null;
  let run = checkNetworkHealth(trigger);
  if (now && joined) {
    run = run.then(() => (browserFlag() === false ? state : checkNetworkHealth(`${trigger}-after-inflight`)));
  }
  void run
    .catch(() => state)
    .finally(() => {
      if (loopRunning) schedule();
    });
}

function onOnline(): void {
  if (browserFlag() === false) return;
  generation++;
  const reachable = state.backendReachable;
  publish({
    ...state,
    status: reachable && state.status === 'online' ? 'online' : 'degraded',
    browserOnline: true,
    latencyMs: reachable ? state.latencyMs : null,
    lastCheckedAt: Date.now(),
    reason: reachable ? 'browser-online' : 'browser-online-pending',
  });
  probeFor('browser-online', true);
}

function onOffline(): void {
  generation++;
  inflightController?.abort();
  publish(offlineState(state));
  schedule();
}

function onFocus(): void {
  probeFor('focus');
}

function onVisibility(): void {
  if (document.visibilityState === 'visible') probeFor('visibility');
}

function startLoop(): void {
  loopRunning = true;
  if (typeof window !== 'undefined') {
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    window.addEventListener('focus', onFocus);
  }
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onVisibility);
  nativeChangeHook = () => probeFor('native-network-change', true);
  probeFor('mount', true);
}

function stopLoop(): void {
  loopRunning = false;
  generation++;
  inflightController?.abort();
  clearTimer();
  if (typeof window !== 'undefined') {
    window.removeEventListener('online', onOnline);
    window.removeEventListener('offline', onOffline);
    window.removeEventListener('focus', onFocus);
  }
  if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onVisibility);
  nativeChangeHook = null;
}

export function subscribeNetworkState(listener: (state: NetworkState) => void): () => void {
  listeners.add(listener);
  subscriberCount++;
  if (!loopRunning) startLoop();
  listener(state);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    listeners.delete(listener);
    subscriberCount = Math.max(0, subscriberCount - 1);
    if (subscriberCount === 0 && loopRunning) stopLoop();
  };
}

export function onNativeNetworkChange(status: NativeNetworkStatus): void {
  nativeStatus = {connected: status.connected, connectionType: status.connectionType};
  publish(state);
  nativeChangeHook?.();
}

/** A fetch that gives up after `timeoutMs` or when the caller's own signal fires. */
export async function fetchWithTimeout(url: string | URL, init: RequestInit = {}, timeoutMs = 30_000): Promise<Response> {
  const controller = new AbortController();
  const outer = init.signal;
  const onAbort = () => controller.abort(outer?.reason);
  if (outer?.aborted) controller.abort(outer.reason);
  else outer?.addEventListener('abort', onAbort, {once: true});
  const timeout = setTimeout(() => controller.abort(new DOMException('The request timed out.', 'TimeoutError')), timeoutMs);
  try {
    return await fetch(url, {...init, signal: controller.signal});
  } finally {
    clearTimeout(timeout);
    outer?.removeEventListener('abort', onAbort);
  }
}

// --- sync connection state, fed by the sync client ---------------------------

let syncConnectionState: SyncConnectionStateName = 'connecting';
const syncListeners = new Set<() => void>();

/** The sync client reports every change of its connection state here. */
export function setSyncConnectionState(name: SyncConnectionStateName): void {
  if (name === syncConnectionState) return;
  syncConnectionState = name;
  for (const listener of [...syncListeners]) listener();
}

function subscribeSyncConnectionState(listener: () => void): () => void {
  syncListeners.add(listener);
  return () => syncListeners.delete(listener);
}

export function computeSyncHealth(n: SyncConnectionStateName, api: NetworkState): SyncHealth {
  const connectionReason = SYNC_REASON_PREFIX + n;
  const base = {api, syncConnectionState: n};
  if (n === 'needs-auth') return {...base, status: 'auth', isSyncSafe: false, canQueueSyncWrites: false, reason: connectionReason};
  if (api.status === 'offline') return {...base, status: 'offline', isSyncSafe: false, canQueueSyncWrites: false, reason: api.reason};
  if (n === 'disconnected' || n === 'error' || n === 'closed') {
    return {...base, status: 'offline', isSyncSafe: false, canQueueSyncWrites: false, reason: connectionReason};
  }
  if (api.status === 'degraded' || n === 'connecting') {
    return {
      ...base,
      status: 'degraded',
      isSyncSafe: false,
      canQueueSyncWrites: n === 'connecting',
      reason: api.status === 'degraded' ? api.reason : connectionReason,
    };
  }
  return {
    ...base,
    status: 'online',
    isSyncSafe: n === 'connected',
    canQueueSyncWrites: false,
    reason: n === 'connected' ? 'sync-ok' : connectionReason,
  };
}

export function canUseSyncConnection(health: SyncHealth): boolean {
  return (
    effectiveBrowserOnline(health.api) &&
    health.syncConnectionState !== 'needs-auth' &&
    health.syncConnectionState !== 'error' &&
    health.syncConnectionState !== 'closed'
  );
}

export function useNetworkState(): NetworkState {
  return useSyncExternalStore(subscribeNetworkState, getNetworkState, getNetworkState);
}

export function useSyncHealth(): SyncHealth {
  const api = useNetworkState();
  const n = useSyncExternalStore(
    subscribeSyncConnectionState,
    () => syncConnectionState,
    () => syncConnectionState,
  );
  return computeSyncHealth(n, api);
}

export function useIsSyncSafe(): boolean {
  return useSyncHealth().isSyncSafe;
}

export function useIsOnline(): boolean {
  return useNetworkState().status !== 'offline';
}

/** Puts the module back to its first state; tests use it between cases. */
export function resetNetworkState(options: {apiBaseUrl?: string} = {}): void {
  if (loopRunning) stopLoop();
  listeners.clear();
  subscriberCount = 0;
  inflight = null;
  nativeStatus = null;
  sequence = 0;
  apiBaseUrl = options.apiBaseUrl ?? API_BASE_URL;
  state = initialState();
}
