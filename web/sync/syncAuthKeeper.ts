import type {TokenRefreshResult} from '../data/authFetch.ts';
import {connectionStateOf, type SyncConnection} from './syncClient.ts';

export const KEEPER_POLL_MS = 1_000;
/** This long connected closes a re-authentication episode. */
export const KEEPER_STEADY_MS = 5_000;
export const KEEPER_REFRESH_INTERVAL_MS = 30_000;
/** Still refused this long after the episode's first refresh: the member must sign in again. */
export const KEEPER_SIGN_IN_AFTER_MS = 60_000;

export interface SyncAuthKeeperOptions {
  connection: Pick<SyncConnection, 'state' | 'connect'>;
  refreshToken(options: {force: boolean}): Promise<TokenRefreshResult>;
  requireSignIn(): void;
  now?(): number;
}

export interface SyncAuthKeeperController {
  /** Hands a new access token to the sync client once. */
  handOver(token: string | null): void;
  step(force?: boolean): Promise<void>;
  /** Offline or the API unreachable: the episode starts afresh later. */
  resetEpisode(): void;
  stop(): void;
}

/**
 * Keeps the sync connection authenticated. A refused token ("needs-auth") is
 * answered by a token refresh and a hand-over at most every 30 s; when the
 * refusal outlasts 60 s after the first successful refresh of the episode,
 * the member is asked to sign in again.
 */
export function createSyncAuthKeeper(options: SyncAuthKeeperOptions): SyncAuthKeeperController {
  const now = options.now ?? Date.now;
  const {connection} = options;
  let lastHanded: string | null = null;
  let firstRefreshAt: number | null = null;
  let nextAttemptAt = 0;
  let inFlight = false;
  let connectedSince: number | null = null;
  let stopped = false;

  const give = (token: string) => {
    lastHanded = token;
    // A failed hand-over is retried by the next state change or poll.
    connection.connect({auth: token}).catch(() => undefined);
  };

  const resetEpisode = () => {
    firstRefreshAt = null;
    nextAttemptAt = 0;
  };

  return {
    handOver(token) {
      if (!stopped && token && token !== lastHanded) give(token);
    },
    resetEpisode,
    stop() {
      stopped = true;
    },
    async step(force = false) {
      if (stopped) return;
      const state = connectionStateOf(connection);
      if (state === 'connected') {
        connectedSince ??= now();
        if (now() - connectedSince >= KEEPER_STEADY_MS) resetEpisode();
        return;
      }
      connectedSince = null;
      if (state !== 'needs-auth') {
        if (state !== 'connecting') firstRefreshAt = null;
        return;
      }
      if (inFlight) return;
      if (firstRefreshAt !== null && now() - firstRefreshAt >= KEEPER_SIGN_IN_AFTER_MS) {
        options.requireSignIn();
        return;
      }
      if (now() < nextAttemptAt) return;
      inFlight = true;
      const handedBefore = lastHanded;
      try {
        const result = await options.refreshToken({force});
        if (stopped) return;
        if (result.status === 'ended') {
          options.requireSignIn();
        } else if (result.status === 'refreshed') {
          firstRefreshAt ??= now();
          nextAttemptAt = now() + KEEPER_REFRESH_INTERVAL_MS;
          // The hand-over may already have passed this very token on while the refresh ran.
          const alreadyHanded = lastHanded === result.token && handedBefore !== result.token;
          if (!alreadyHanded) give(result.token);
        } else {
          firstRefreshAt = null;
        }
      } catch {
        if (!stopped) firstRefreshAt = null;
      } finally {
        inFlight = false;
      }
    },
  };
}
