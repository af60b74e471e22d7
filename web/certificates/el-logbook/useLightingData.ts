import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {useQuery} from '@rocicorp/zero/react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {mutators} from '../../data/mutators.ts';
import {namedQueries} from '../../data/queries.ts';
import type {RowOperation} from '../../data/rowOperation.ts';
import {getOwnedOfflineQueue, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, runJournaledMutation, type OfflineMutation} from '../../offline/journal.ts';
import {keyvalTransaction, requestValue} from '../../offline/keyval.ts';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {toast} from '../../ui/toast.tsx';
import {overlayLightingRows} from './lightingPatches.ts';
import {lightingCacheKey, type LightingTable} from './logbookRules.ts';

// The logbook's read and write paths: live rows with an offline copy and the
// queued writes laid over them, and one ordered chain of batch writes through
// the journal so that batches reach it in the order the user made them.

export const CACHE_READ_FAILED = 'The saved lighting register could not be loaded.';
export const CACHE_WRITE_FAILED = 'Lighting data could not be cached for offline use.';
export const SAVE_FAILED = 'Could not save lighting changes.';
export const SAVE_RETAINED = 'Lighting change retained for sync review.';

const cacheOptions = (mode: IDBTransactionMode) => ({
  mode,
  timeoutMs: 10_000,
  timeoutMessage: 'Lighting storage did not answer in time.',
  abortMessage: 'Lighting storage could not be written.',
});

export async function readLightingCache<T>(key: string): Promise<T[]> {
  const value = await keyvalTransaction(cacheOptions('readonly'), async (store) => requestValue(store.get(key)));
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function writeLightingCache(key: string, rows: readonly unknown[]): Promise<void> {
  await keyvalTransaction(cacheOptions('readwrite'), async (store) => {
    await requestValue(store.put(JSON.parse(JSON.stringify(rows)), key));
  });
}

/** One lighting table: live when the connection is safe, else the device's copy; queued writes on top. */
export function useLightingRows<T extends {id: string}>(
  table: LightingTable,
  queue: readonly OfflineMutation[],
  companyId: string,
  userId: string,
): {rows: T[]; loading: boolean} {
  const online = useIsSyncSafe();
  const [live, status] = useQuery(namedQueries.lightingRows({table}));
  const liveRows = live as unknown as readonly T[];
  const key = lightingCacheKey(companyId, userId, table);
  const [cache, setCache] = useState<{key: string; rows: T[]; loaded: boolean}>({key, rows: [], loaded: false});

  useEffect(() => {
    let current = true;
    setCache({key, rows: [], loaded: false});
    readLightingCache<T>(key)
      .then((rows) => {
        if (current) setCache({key, rows, loaded: true});
      })
      .catch(() => {
        if (!current) return;
        toast.error(CACHE_READ_FAILED);
        setCache({key, rows: [], loaded: true});
      });
    return () => {
      current = false;
    };
  }, [key]);

  const complete = online && status.type === 'complete';
  useEffect(() => {
    if (!complete) return;
    const rows = [...liveRows];
    setCache((held) => (held.key === key ? {...held, rows} : held));
    writeLightingCache(key, rows).catch(() => toast.error(CACHE_WRITE_FAILED));
  }, [complete, liveRows, key]);

  const rows = useMemo(
    () => overlayLightingRows(table, liveRows, cache.key === key ? cache.rows : [], complete, queue, companyId),
    [table, liveRows, cache, key, complete, queue, companyId],
  );
  const loading = online ? status.type === 'unknown' : !(cache.key === key && cache.loaded);
  return {rows, loading};
}

export interface LightingWrites {
  queue: OfflineMutation[];
  saving: number;
  save(operations: RowOperation[]): Promise<void>;
  flush(): Promise<void>;
  refresh(): Promise<void>;
}

/** The screen's writes: one promise chain, so batches reach the journal strictly in call order. */
export function useLightingWrites(): LightingWrites {
  const client = useSyncClient();
  const {user} = useAuth();
  const [queue, setQueue] = useState<OfflineMutation[]>([]);
  const [saving, setSaving] = useState(0);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const alive = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const entries = await getOwnedOfflineQueue();
      if (alive.current) setQueue(entries);
    } catch {
      // The journal's own storage handling reports an unreadable store.
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    const onUpdate = () => void refresh();
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onUpdate);
    return () => {
      alive.current = false;
      window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, onUpdate);
    };
  }, [refresh, user?.id, user?.companyId]);

  const save = useCallback(
    (operations: RowOperation[]) => {
      setSaving((n) => n + 1);
      const step = chain.current.then(async () => {
        try {
          await runJournaledMutation(client, mutators.data.batch({operations: operations as never}));
        } catch (error) {
          const entries = await getOwnedOfflineQueue().catch(() => [] as OfflineMutation[]);
          const held = entries.some((entry) => operations.some((op) => op.table === entry.table && String(op.data.id) === String(entry.data.id)));
          const message = error instanceof Error && error.message ? error.message : '';
          if (!held) {
            toast.error(message || SAVE_FAILED);
            throw error instanceof Error ? error : new Error(SAVE_FAILED);
          }
          toast.error(SAVE_RETAINED, message ? {description: message} : undefined);
        } finally {
          if (alive.current) setSaving((n) => n - 1);
          await refresh();
        }
      });
      chain.current = step.catch(() => undefined);
      return step;
    },
    [client, refresh],
  );

  const flush = useCallback(async () => {
    await chain.current;
    await refresh();
  }, [refresh]);

  return {queue, saving, save, flush, refresh};
}
