import type {SyncHealth} from '../platform/networkState.ts';

/** What the status indicators say about the connection. */
export type ConnectionLabel = 'auth' | 'offline' | 'reconnecting' | 'degraded' | 'online';

export function connectionLabel(health: Pick<SyncHealth, 'status' | 'syncConnectionState'>): ConnectionLabel {
  if (health.status === 'auth') return 'auth';
  if (health.status === 'offline') return 'offline';
  if (health.status === 'degraded') return health.syncConnectionState === 'connecting' ? 'reconnecting' : 'degraded';
  return 'online';
}
