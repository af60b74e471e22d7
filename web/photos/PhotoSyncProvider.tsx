import {createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {isDeepEqual} from '../base/merge.ts';
import {API_BASE_URL} from '../platform/config.ts';
import {getNetworkState, isApiReachable, useSyncHealth} from '../platform/networkState.ts';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {OFFLINE_REPORT_INDEX_UPDATED_EVENT} from '../offline/localReports.ts';
import {getOfflineOwner, isSameOwner, OFFLINE_OWNER_CHANGED_EVENT, type OfflineOwner} from '../offline/rules/offlineOwner.ts';
import {
  getLocalPhotoRefCount,
  getOwnedUploadQueue,
  PHOTO_LOCAL_REFS_UPDATED_EVENT,
  PHOTO_QUEUE_UPDATED_EVENT,
  type PendingPhotoUpload,
} from '../offline/photoStore.ts';
import {toast} from '../ui/toast.tsx';
import {runPhotoPass} from './photoPass.ts';

export const PHOTO_SYNC_REHYDRATE_EVENT = 'photo-sync-rehydrate';
const PASS_INTERVAL_MS = 30_000;

export interface PhotoSyncValue {
  pendingCount: number;
  pendingUploads: PendingPhotoUpload[];
  isSyncing: boolean;
  lastError: string | null;
  retryNow(): void;
}

const EMPTY: PhotoSyncValue = {pendingCount: 0, pendingUploads: [], isSyncing: false, lastError: null, retryNow: () => undefined};
const PhotoSyncContext = createContext<PhotoSyncValue | null>(null);

/** The photo sync state; outside the provider (or for another account) it reads as nothing waiting. */
export function usePhotoSync(): PhotoSyncValue {
  return useContext(PhotoSyncContext) ?? EMPTY;
}

/**
 * Uploads the signed-in owner's queued photos whenever syncing is safe, one
 * pass at a time in this window; the report and replay locks keep passes of
 * other windows from interleaving with saves of the same report.
 */
export function PhotoSyncProvider({children}: {children?: ReactNode}) {
  const {apiToken, user, refreshToken} = useAuth();
  const client = useOptionalSyncClient();
  const health = useSyncHealth();
  const [owner, setOwner] = useState<OfflineOwner | null>(() => getOfflineOwner());
  const [pendingUploads, setPending] = useState<PendingPhotoUpload[]>([]);
  const [localCount, setLocalCount] = useState(0);
  const [isSyncing, setSyncing] = useState(false);
  const [lastError, setLastError] = useState<string | null>(null);

  // What the pass reads at the moment it runs, not at the render that scheduled it.
  const live = useRef({apiToken, role: user?.role ?? null, client, health, refreshToken});
  live.current = {apiToken, role: user?.role ?? null, client, health, refreshToken};
  const running = useRef(false);
  const again = useRef(false);

  const refreshCounts = useCallback(() => {
    // Asked again on every saved keystroke: an answer like the last leaves the photo status alone.
    const current = getOfflineOwner();
    setOwner((previous) => (previous && current && isSameOwner(previous, current) ? previous : current));
    setLocalCount(getLocalPhotoRefCount());
    getOwnedUploadQueue(current).then(
      (next) => setPending((previous) => (isDeepEqual(previous, next) ? previous : next)),
      () => undefined,
    );
  }, []);

  const syncSafe = () => {
    const h = live.current.health;
    const connected = live.current.client?.connection?.state.current.name === 'connected';
    return h.isSyncSafe || (connected && isApiReachable(getNetworkState()));
  };

  const pass = useCallback(async () => {
    const current = getOfflineOwner();
    const syncClient = live.current.client;
    if (!current || !syncClient) return;
    if (running.current) {
      again.current = true;
      return;
    }
    running.current = true;
    again.current = false;
    setSyncing(true);
    let retrigger = false;
    try {
      const result = await runPhotoPass({
        client: syncClient,
        owner: current,
        role: live.current.role,
        apiBaseUrl: API_BASE_URL,
        token: () => live.current.apiToken,
        refresh: () => live.current.refreshToken(),
        syncSafe,
      });
      if (result.uploaded > 0) toast.success(`Synced ${result.uploaded} photo(s).`);
      const left = await getOwnedUploadQueue(current).catch(() => []);
      setLastError(result.ownerChanged || left.length === 0 ? null : result.message);
      retrigger = result.ownerChanged || (result.message === null && result.unseenRemaining);
    } catch (error) {
      setLastError(error instanceof Error ? error.message : String(error));
    } finally {
      running.current = false;
      setSyncing(false);
      refreshCounts();
      if (again.current || retrigger) {
        again.current = false;
        globalThis.dispatchEvent(new Event(PHOTO_QUEUE_UPDATED_EVENT));
      }
    }
  }, [refreshCounts]);

  const retryNow = useCallback(() => {
    window.dispatchEvent(new Event(PHOTO_SYNC_REHYDRATE_EVENT));
    void pass();
  }, [pass]);

  useEffect(() => {
    refreshCounts();
    void pass();
    const trigger = () => {
      refreshCounts();
      void pass();
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') trigger();
    };
    const events = [OFFLINE_REPORT_INDEX_UPDATED_EVENT, PHOTO_QUEUE_UPDATED_EVENT, PHOTO_LOCAL_REFS_UPDATED_EVENT, 'pageshow', 'focus'];
    for (const name of events) window.addEventListener(name, trigger);
    window.addEventListener(OFFLINE_OWNER_CHANGED_EVENT, refreshCounts);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      for (const name of events) window.removeEventListener(name, trigger);
      window.removeEventListener(OFFLINE_OWNER_CHANGED_EVENT, refreshCounts);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [pass, refreshCounts]);

  // A pass when syncing becomes safe, and every 30 s while it stays so and a token exists.
  const safeNow = health.isSyncSafe && !!apiToken;
  useEffect(() => {
    if (!safeNow) return;
    void pass();
    const timer = setInterval(() => void pass(), PASS_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [safeNow, pass]);

  // A pass that finds no photo waiting uploads nothing: it is not shown as syncing.
  const pendingCount = Math.max(pendingUploads.length, localCount);
  const uploading = isSyncing && pendingCount > 0;
  const value = useMemo<PhotoSyncValue>(() => {
    if (!owner || !isSameOwner(owner, getOfflineOwner())) return {...EMPTY, retryNow};
    return {pendingCount, pendingUploads, isSyncing: uploading, lastError, retryNow};
  }, [owner, pendingUploads, pendingCount, uploading, lastError, retryNow]);

  return <PhotoSyncContext.Provider value={value}>{children}</PhotoSyncContext.Provider>;
}
