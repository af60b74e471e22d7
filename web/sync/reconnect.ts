import type {NetworkState} from '../platform/networkState.ts';
import {connectionStateOf, reconnectDelayMs, requestConnect, shouldRequestReconnect, type SyncConnection} from './syncClient.ts';

export type ReconnectOutcome = 'network-unavailable' | 'already-connected' | 'needs-auth' | 'ignored' | 'reconnect-requested';

export interface ReconnectControllerOptions {
  connection: Pick<SyncConnection, 'state' | 'connect'>;
  /** The newest access token, read at the moment of the request. */
  getToken(): string | null;
  /** Runs whenever a request finds the connection up. */
  onConnected?(): void;
  now?(): number;
}

export interface ReconnectController {
  requestReconnect(network: NetworkState, forced?: boolean): Promise<ReconnectOutcome>;
  /** The connection came up: the next drop reconnects at once again. */
  reset(): void;
  readonly attempts: number;
}

/**
 * Asks the sync client to reconnect with back-off: the first request after a
 * drop goes out at once, later unforced ones wait 5, 10, 20, 40, then 60 s
 * after the previous one. A forced request ignores the wait, never the other
 * conditions. Only one connect call is outstanding at a time.
 */
export function createReconnectController(options: ReconnectControllerOptions): ReconnectController {
  const now = options.now ?? Date.now;
  let attempts = 0;
  let nextAllowedAt = 0;
  let pending: Promise<void> | null = null;

  const reset = () => {
    attempts = 0;
    nextAllowedAt = 0;
  };

  return {
    get attempts() {
      return attempts;
    },
    reset,
    async requestReconnect(network, forced = false) {
      if (!network.browserOnline || !network.backendReachable) return 'network-unavailable';
      const state = connectionStateOf(options.connection);
      if (state === 'connected') {
        reset();
        options.onConnected?.();
        return 'already-connected';
      }
      // The session keeper hands over a fresh token; a bare connect would only repeat the refusal.
      if (state === 'needs-auth') return 'needs-auth';
      if (!shouldRequestReconnect(state, network) || pending) return 'ignored';
      if (!forced && now() < nextAllowedAt) return 'ignored';
      nextAllowedAt = now() + reconnectDelayMs(attempts);
      attempts += 1;
      const call = requestConnect(options.connection, options.getToken());
      pending = call;
      try {
        await call;
        return 'reconnect-requested';
      } catch (error) {
        console.warn('[ZeroRecovery] Failed to request reconnect:', error);
        return 'network-unavailable';
      } finally {
        if (pending === call) pending = null;
      }
    },
  };
}
