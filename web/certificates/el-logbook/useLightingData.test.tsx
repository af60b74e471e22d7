import 'fake-indexeddb/auto';
import {act, renderHook, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {OfflineMutation} from '../../offline/journal.ts';
import {deleteJournalDatabase, fakeSyncClient, installWebLocks} from '../../offline/journalTestKit.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {resetStorageHealth} from '../../platform/storageHealth.ts';

const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn()}));
const live = vi.hoisted(() => ({rows: [] as unknown[], type: 'unknown', online: false}));
// Cache reads can be held back to finish in an order the test chooses.
const held = vi.hoisted(() => ({reads: null as null | Array<{key: string; release: () => void; fail: () => void}>}));
const sync = vi.hoisted(() => ({client: null as unknown}));

vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('@rocicorp/zero/react', () => ({useQuery: () => [live.rows, {type: live.type}]}));
vi.mock('../../platform/networkState.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  useIsSyncSafe: () => live.online,
}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => sync.client}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co'}})}));
vi.mock('../../offline/keyval.ts', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../offline/keyval.ts')>();
  return {
    ...real,
    keyvalTransaction: (options: {mode: string}, body: (store: IDBObjectStore) => Promise<unknown>) => {
      if (options.mode !== 'readonly' || !held.reads) return real.keyvalTransaction(options as never, body);
      return new Promise((resolve, reject) => {
        held.reads!.push({key: '', release: () => resolve(real.keyvalTransaction(options as never, body)), fail: () => reject(new Error('disk gone'))});
      });
    },
  };
});

const {useLightingRows, useLightingWrites, writeLightingCache, readLightingCache, CACHE_READ_FAILED, SAVE_FAILED, SAVE_RETAINED} =
  await import('./useLightingData.ts');
const {lightingCacheKey} = await import('./logbookRules.ts');

installWebLocks();
beforeEach(async () => {
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner({userId: 'u1', companyId: 'co'});
  Object.assign(live, {rows: [], type: 'unknown', online: false});
  held.reads = null;
  Object.values(toasts).forEach((f) => f.mockClear());
});
afterEach(() => setOfflineOwner(null));

const queued = (data: Record<string, unknown>, operation = 'insert'): OfflineMutation =>
  ({table: 'el_lighting_assets', operation, data, dependencyKeys: []}) as unknown as OfflineMutation;

describe('useLightingRows', () => {
  it('offline: the cached rows and queued inserts, loading until the cache is read', async () => {
    await writeLightingCache(lightingCacheKey('co', 'u1', 'el_lighting_assets'), [
      {id: 'a', v: 'cached'},
      {id: 'b', v: 'cached'},
    ]);
    const queue = [queued({id: 'c', companyId: 'co'}), queued({id: 'b'}, 'delete')];
    const {result} = renderHook(() => useLightingRows('el_lighting_assets', queue, 'co', 'u1'));
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.rows).toEqual([
      {id: 'a', v: 'cached'},
      {id: 'c', companyId: 'co'},
    ]);
  });

  it('online and complete: the live rows replace the cache and are stored for offline use', async () => {
    await writeLightingCache(lightingCacheKey('co', 'u1', 'el_lighting_faults'), [{id: 'old'}]);
    Object.assign(live, {rows: [{id: 'f1'}], type: 'complete', online: true});
    const {result} = renderHook(() => useLightingRows('el_lighting_faults', [], 'co', 'u1'));
    expect(result.current).toEqual({rows: [{id: 'f1'}], loading: false});
    await waitFor(async () => expect(await readLightingCache(lightingCacheKey('co', 'u1', 'el_lighting_faults'))).toEqual([{id: 'f1'}]));
  });

  it('a failed cache read shows its toast; a read that finishes after the key changed is ignored', async () => {
    held.reads = [];
    await writeLightingCache(lightingCacheKey('co', 'u2', 'el_lighting_assets'), [{id: 'theirs'}]);
    await writeLightingCache(lightingCacheKey('co', 'u1', 'el_lighting_assets'), [{id: 'mine'}]);
    const {result, rerender} = renderHook(({userId}) => useLightingRows('el_lighting_assets', [], 'co', userId), {initialProps: {userId: 'u2'}});
    await waitFor(() => expect(held.reads).toHaveLength(1));
    rerender({userId: 'u1'});
    await waitFor(() => expect(held.reads).toHaveLength(2));
    await act(async () => held.reads![1]!.release());
    await waitFor(() => expect(result.current.rows).toEqual([{id: 'mine'}]));
    await act(async () => held.reads![0]!.release());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.rows).toEqual([{id: 'mine'}]);

    rerender({userId: 'u3'});
    await waitFor(() => expect(held.reads).toHaveLength(3));
    await act(async () => held.reads![2]!.fail());
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(CACHE_READ_FAILED));
    expect(result.current.loading).toBe(false);
  });
});

describe('useLightingWrites', () => {
  const op = (id: string) => ({
    table: 'el_lighting_assets',
    operation: 'insert' as const,
    data: {id, companyId: 'co', clientId: 'cl', creatorId: 'u1', createdAt: 'x', logbookId: 'lb', details: {}},
  });

  it('submits batches in call order and shows them queued while offline', async () => {
    const {client, sent, state} = fakeSyncClient({userId: 'u1', companyId: 'co'});
    state.current.name = 'disconnected';
    sync.client = client;
    const {result} = renderHook(() => useLightingWrites());
    await act(async () => {
      const first = result.current.save([op('a')]);
      const second = result.current.save([op('b')]);
      await Promise.all([first, second]);
      await result.current.flush();
    });
    expect(result.current.saving).toBe(0);
    expect(result.current.queue.map((entry) => entry.data.id)).toEqual(['a', 'b']);
    expect(sent).toEqual([]);
  });

  it('a batch the journal refuses outright rejects with its toast', async () => {
    const {client} = fakeSyncClient({userId: 'someone-else', companyId: 'co'});
    sync.client = client;
    const {result} = renderHook(() => useLightingWrites());
    let error: unknown;
    await act(async () => {
      error = await result.current.save([op('a')]).catch((e: unknown) => e);
    });
    expect(error).toBeInstanceOf(Error);
    expect(toasts.error).toHaveBeenCalledWith((error as Error).message || SAVE_FAILED);
    expect(toasts.error).not.toHaveBeenCalledWith(SAVE_RETAINED, expect.anything());
    expect(result.current.saving).toBe(0);
  });
});
