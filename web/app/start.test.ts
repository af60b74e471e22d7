import 'fake-indexeddb/auto';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {getOwnedOfflineQueue, JOURNAL_KEY, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, OFFLINE_WRITES_CHANNEL} from '../offline/journal.ts';
import {KEYVAL_DATABASE, KEYVAL_STORE} from '../offline/keyval.ts';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {startApp} from './start.ts';

const owner = {userId: 'u1', companyId: 'c1'};

/** Another window of the app: it writes the shared journal itself and says so on the channel. */
async function otherWindowRecordsRefusedBatch() {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open(KEYVAL_DATABASE);
    request.onupgradeneeded = () => request.result.createObjectStore(KEYVAL_STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const entry = {
    table: 'client',
    operation: 'update',
    data: {id: 'c9', name: 'Renamed'},
    base: {id: 'c9', name: 'Old'},
    id: 'b1-0',
    batchId: 'b1',
    owner,
    timestamp: 1,
    dependencyKeys: ['row:client:c9'],
    lastError: 'Permission denied',
    rejectedAt: 2,
  };
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(KEYVAL_STORE, 'readwrite');
    tx.objectStore(KEYVAL_STORE).put([entry], JOURNAL_KEY);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  const channel = new BroadcastChannel(OFFLINE_WRITES_CHANNEL);
  channel.postMessage('changed');
  channel.close();
}

afterEach(() => {
  setOfflineOwner(null);
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('startApp', () => {
  it('makes an idle window hear of a batch another window had refused', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    setOfflineOwner(owner);
    document.body.innerHTML = '<div id="root"></div>';
    startApp(() => {});
    const heard = new Promise<void>((resolve) => window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, () => resolve(), {once: true}));

    await otherWindowRecordsRefusedBatch();
    await heard;
    expect(await getOwnedOfflineQueue()).toEqual([expect.objectContaining({batchId: 'b1', rejectedAt: 2})]);
  });
});
