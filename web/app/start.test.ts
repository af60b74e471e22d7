import 'fake-indexeddb/auto';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {getOwnedOfflineQueue, JOURNAL_KEY, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, OFFLINE_WRITES_CHANNEL} from '../offline/journal.ts';
import {AUTH_TOKEN_KEY} from '../auth/tokenStore.ts';
import {closeKeyval, KEYVAL_DATABASE, KEYVAL_STORE} from '../offline/keyval.ts';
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
  closeKeyval();
  localStorage.clear();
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

  // Signed out, the sign-in form waits for the durable session copy: its
  // store is opened before the first render, not after it.
  it.each([
    ['no session in localStorage', null, [KEYVAL_DATABASE]],
    ['a session in localStorage', 'header.payload.signature', []],
  ])('%s: which stores are opened before the first render', (_case, token, openedBeforeRender) => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    if (token) localStorage.setItem(AUTH_TOKEN_KEY, token);
    document.body.innerHTML = '<div id="root"></div>';
    const open = vi.spyOn(indexedDB, 'open');
    let opened: string[] = [];
    startApp(() => {
      opened = open.mock.calls.map(([name]) => name);
    });
    expect(opened).toEqual(openedBeforeRender);
  });
});
