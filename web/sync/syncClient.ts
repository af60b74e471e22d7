import {Zero} from '@rocicorp/zero';
import type {SyncAuthContext} from '../data/authContext.ts';
import {mutators} from '../data/mutators.ts';
import {syncSchema} from '../data/schema.ts';
import type {NetworkState, SyncConnectionStateName} from '../platform/networkState.ts';
import {recoveryAllowsNavigation, requestAppRestart} from '../platform/restart.ts';

/** The one sync client of the page: local replica, live queries, mutators and the connection. */
export type SyncClient = ReturnType<typeof constructClient>;
export type SyncConnection = SyncClient['connection'];

/** The states from which a reconnect is asked for; Zero retries "disconnected" itself, "error" needs a push. */
export const RECONNECT_STATES: ReadonlySet<SyncConnectionStateName> = new Set(['disconnected', 'error']);
export const RECONNECT_BASE_DELAY_MS = 5_000;
export const RECONNECT_MAX_DELAY_MS = 60_000;

export const SYNC_DISCONNECT_TIMEOUT_MS = 600_000;
export const SYNC_PING_TIMEOUT_MS = 10_000;

/** 5, 10, 20, 40 s, then 60 s: the wait before the next unforced reconnect after `attempt` earlier ones. */
export function reconnectDelayMs(attempt: number): number {
  const n = Math.max(0, Math.floor(Number.isFinite(attempt) ? attempt : 0));
  return Math.min(RECONNECT_BASE_DELAY_MS * 2 ** Math.min(n, 30), RECONNECT_MAX_DELAY_MS);
}

export function shouldRequestReconnect(state: SyncConnectionStateName | null | undefined, network: NetworkState): boolean {
  return network.browserOnline && network.backendReachable && RECONNECT_STATES.has(state ?? 'connecting');
}

/** Zero's own "initializing" is our "connecting"; every other name is ours already. */
export function toConnectionStateName(name: string | undefined): SyncConnectionStateName {
  switch (name) {
    case 'connected':
    case 'disconnected':
    case 'needs-auth':
    case 'error':
    case 'closed':
      return name;
    default:
      return 'connecting';
  }
}

export function connectionStateOf(connection: Pick<SyncConnection, 'state'>): SyncConnectionStateName {
  return toConnectionStateName(connection.state.current?.name);
}

/** Stores the token on the connection (also while connected) and resumes from "needs-auth" or "error". */
export function requestConnect(connection: Pick<SyncConnection, 'connect'>, token: string | null | undefined): Promise<void> {
  return token ? connection.connect({auth: token}) : connection.connect();
}

export interface SyncMember {
  id: string;
  name: string;
  companyId: string | null;
  role: string | null;
}

export function syncAuthContext(member: SyncMember | null): SyncAuthContext {
  return {sub: member?.id ?? '', name: member?.name ?? '', companyId: member?.companyId ?? null, role: member?.role ?? null};
}

export interface CreateSyncClientOptions {
  member: SyncMember | null;
  token: string | null;
  serverUrl: string;
  /** The local database could not be opened; Zero falls back to memory. */
  onStorageFailure(error: unknown): void;
  /** The client group is gone or the server wants newer code: the page must restart. */
  onRestartNeeded(reason: string): void;
  /** Tests swap the IndexedDB store for memory. */
  kvStore?: 'idb' | 'mem';
}

/**
 * Signed in: a client of that member, connected to the sync server. Signed
 * out: no server and no user, the local replica only. zero-cache closes a
 * connection whose user id is not the token's subject, so the id is the sub.
 */
export function createSyncClient(options: CreateSyncClientOptions): SyncClient {
  return constructClient(options);
}

function constructClient(options: CreateSyncClientOptions) {
  const {member, token} = options;
  return new Zero({
    cacheURL: member ? options.serverUrl : null,
    userID: member?.id,
    auth: member ? (token ?? undefined) : undefined,
    context: syncAuthContext(member),
    schema: syncSchema,
    mutators,
    kvStore: options.kvStore ?? 'idb',
    disconnectTimeoutMs: SYNC_DISCONNECT_TIMEOUT_MS,
    pingTimeoutMs: SYNC_PING_TIMEOUT_MS,
    slowMaterializeThreshold: Infinity,
    onStorageFailure: (failure) => options.onStorageFailure(failure),
    // Zero's defaults reload the page, which would step past the recovery guard.
    onClientStateNotFound: () => options.onRestartNeeded('client-state-not-found'),
    onUpdateNeeded: (reason) => options.onRestartNeeded(`update-needed:${reason.type}`),
  });
}

/**
 * Restarts the page for the sync engine the way every restart goes: never while
 * unsaved work would be lost (the recovery guard then opens the recovery
 * panel), and through the reload bridge, whose failure becomes a toast. A page
 * without the bridge reloads itself. Answers whether a restart was started.
 */
export function restartForSyncEngine(reason: string, target: {__KELVANOR_RELOAD__?: unknown; location?: Location} = globalThis as never): boolean {
  if (!recoveryAllowsNavigation()) return false;
  console.info('[SyncProvider] Restarting for the sync engine:', reason);
  if (typeof target.__KELVANOR_RELOAD__ === 'function') requestAppRestart();
  else target.location?.reload();
  return true;
}
