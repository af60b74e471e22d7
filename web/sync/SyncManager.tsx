import {useEffect, useRef} from 'react';
import {toast} from 'sonner';
import {useAuth} from '../auth/AuthProvider.tsx';
import {decodeAccessToken} from '../auth/accessToken.ts';
import {isPermissionDeniedError, PERMISSION_DENIED_SAVE_MESSAGE} from '../domain/officeRules.ts';
import {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT} from '../offline/journal.ts';
import {
  getLegacyOfflineQueue,
  getLocalReportMarkers,
  getPendingReportIds,
  OFFLINE_QUEUE_UPDATED_EVENT,
  OFFLINE_REPORT_INDEX_UPDATED_EVENT,
  readLocalReport,
  readSaveMetadata,
  type LegacyQueueItem,
} from '../offline/localReports.ts';
import {resolveReportTarget} from '../offline/rules/savePlanner.ts';
import {effectiveBrowserOnline, getNetworkState, useNetworkState, useSyncHealth} from '../platform/networkState.ts';
import {isStoragePaused} from '../platform/storageHealth.ts';
import {CONNECTION_RECOVERY_TOAST_ID} from './ZeroRecovery.tsx';
import {requestReportSave} from './requestReportSave.ts';
import {connectionStateOf} from './syncClient.ts';
import {useSyncClient} from './SyncProvider.tsx';
import {listenForUserSyncTriggers} from './userTriggers.ts';

export type PendingSaveItem = LegacyQueueItem;

/** Every report with unsynced local changes: legacy queue items, then local copies, once per id. */
export function pendingSaveItems(now = Date.now()): PendingSaveItem[] {
  const items = new Map<string, PendingSaveItem>();
  for (const item of getLegacyOfflineQueue()) items.set(item.id, item);
  for (const id of getPendingReportIds()) {
    if (items.has(id)) continue;
    const report = readLocalReport(id);
    if (!report) continue;
    const stamp = Date.parse(String(report.updatedAt ?? report.createdAt ?? ''));
    items.set(id, {id, type: 'update-report', payload: {report, syncMetadata: readSaveMetadata(id)}, timestamp: Number.isFinite(stamp) ? stamp : now});
  }
  return [...items.values()];
}

const signatureOf = (items: readonly PendingSaveItem[]) =>
  items
    .map((i) => `${i.id}:${i.timestamp}`)
    .sort()
    .join('|');

type UserTrigger = 'kelvanor-sync-now' | 'window-online' | 'window-focus' | 'visibility-visible';

/** Sends every locally saved report when the connection allows, and when the user asks. */
export function SyncManager() {
  const client = useSyncClient();
  const {apiToken, refreshToken} = useAuth();
  const auth = useRef({apiToken, refreshToken});
  auth.current = {apiToken, refreshToken};
  const health = useSyncHealth();
  const network = useNetworkState();
  const itemsRef = useRef<PendingSaveItem[]>([]);
  const signatureRef = useRef('');
  const runningRef = useRef(false);
  const attemptRef = useRef(0);
  const syncAllRef = useRef<(source?: string) => Promise<void>>(async () => {});

  const refreshItems = () => {
    itemsRef.current = pendingSaveItems();
    signatureRef.current = signatureOf(itemsRef.current);
  };

  syncAllRef.current = async (source = 'manual') => {
    if (isStoragePaused()) return;
    refreshItems();
    const items = itemsRef.current;
    if (items.length === 0 || runningRef.current) return;
    if (!effectiveBrowserOnline(getNetworkState()) || connectionStateOf(client.connection) !== 'connected') return;
    const manual = source === 'manual' || source.startsWith('kelvanor-sync-now');
    const attempt = ++attemptRef.current;
    runningRef.current = true;
    try {
      const claims = decodeAccessToken(auth.current.apiToken);
      if (!claims || !Number.isFinite(claims.exp) || claims.exp * 1000 <= Date.now()) {
        const result = await auth.current.refreshToken();
        if (result.status !== 'refreshed') {
          console.warn('[SyncManager] Sync aborted: token refresh failed', {attempt, source});
          if (manual) {
            toast.error(
              result.status === 'ended'
                ? 'Session expired. Please sign in to sync your changes.'
                : 'Session refresh is temporarily unavailable. Your changes are saved and will retry.',
              {id: CONNECTION_RECOVERY_TOAST_ID},
            );
          }
          return;
        }
      }
      let waiting = 0;
      let failed = 0;
      let permissionDenied = false;
      for (const item of items) {
        if (isStoragePaused()) break;
        try {
          if ((await requestReportSave(client, item.id, {immediate: manual})) === 'waiting') waiting++;
        } catch (error) {
          failed++;
          if (isPermissionDeniedError(error)) permissionDenied = true;
          let target: unknown = null;
          try {
            target = resolveReportTarget(item.payload.report);
          } catch {
            target = null;
          }
          console.warn(`[SyncManager] Failed to sync item ${item.id}:`, {
            attempt,
            source,
            error,
            id: item.id,
            type: item.type,
            timestamp: item.timestamp,
            markers: getLocalReportMarkers(item.id),
            target,
            connectivity: {network: getNetworkState().status, connection: connectionStateOf(client.connection)},
          });
        }
      }
      if (manual && (failed > 0 || waiting > 0)) {
        toast.warning('Changes are still waiting to sync.', {
          id: CONNECTION_RECOVERY_TOAST_ID,
          description: permissionDenied
            ? PERMISSION_DENIED_SAVE_MESSAGE
            : failed > 0
              ? 'We will retry when the connection is stable.'
              : 'Waiting for the server summary to catch up.',
        });
      }
    } finally {
      runningRef.current = false;
      refreshItems();
    }
  };

  const connected = health.syncConnectionState === 'connected';
  const online = effectiveBrowserOnline(network);

  // Automatic: soon after mount and whenever the item count or the connectivity changes.
  useEffect(() => {
    refreshItems();
    if (!online || !connected || itemsRef.current.length === 0) return;
    const timer = setTimeout(() => void syncAllRef.current('auto-effect'), 500);
    return () => clearTimeout(timer);
  }, [online, connected, client]);

  useEffect(() => {
    if (!connected) return;
    refreshItems();
    if (itemsRef.current.length === 0) return;
    const timer = setTimeout(() => void syncAllRef.current('zero-connection-connected'), 250);
    return () => clearTimeout(timer);
  }, [connected, client]);

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (ms: number, fn: () => void) => {
      const t = setTimeout(() => {
        timers.delete(t);
        fn();
      }, ms);
      timers.add(t);
    };
    const onSavedWork = (event: Event) => {
      later(0, () => {
        const before = signatureRef.current;
        refreshItems();
        if (signatureRef.current !== before || event.type === OFFLINE_MUTATION_QUEUE_UPDATED_EVENT) void syncAllRef.current('saved-work-updated');
      });
    };
    const user = (trigger: UserTrigger) => {
      refreshItems();
      if (itemsRef.current.length === 0) return;
      later(750, () => void syncAllRef.current(`${trigger}:750ms`));
      later(3_000, () => void syncAllRef.current(`${trigger}:3000ms`));
    };
    const MANAGER_TRIGGERS = {'sync-now': 'kelvanor-sync-now', online: 'window-online', focus: 'window-focus', visible: 'visibility-visible'} as const;
    const savedWorkEvents = [OFFLINE_QUEUE_UPDATED_EVENT, OFFLINE_REPORT_INDEX_UPDATED_EVENT, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, 'storage'];
    for (const name of savedWorkEvents) window.addEventListener(name, onSavedWork);
    const stopUser = listenForUserSyncTriggers((trigger) => user(MANAGER_TRIGGERS[trigger]));
    return () => {
      for (const t of timers) clearTimeout(t);
      for (const name of savedWorkEvents) window.removeEventListener(name, onSavedWork);
      stopUser();
    };
  }, [client]);

  return null;
}
