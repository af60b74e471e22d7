import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  commitRecoveryDraft,
  getRecoverySnapshot,
  hasUnsavedRecovery,
  readRecoveryDraft,
  RECOVERY_DATABASE,
  refreshRecoveryRecords,
  resetRecoveryStoreForTests,
} from './drafts.ts';
import {enqueueOfflineMutations, getOfflineQueue, isJournalHeldInMemory} from './journal.ts';
import {freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {KEYVAL_DATABASE, openKeyval} from './keyval.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const report = {id: 'r1', companyId: 'co-1', siteAddress: '1 High Street', observations: [], boards: []};

/** The browser deletes a database under the running page, as clearing site data does. */
function deleteUnderPage(name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

beforeEach(() => freshOfflineProfile(owner));
afterEach(() => setOfflineOwner(null));

describe('storage deleted while work is pending', () => {
  it('holds the drafts that were on disk in memory, guards leaving, and writes them into the re-created store', async () => {
    await commitRecoveryDraft({...report, siteAddress: 'Typed before the loss'}, {isFirstSave: true});
    expect(hasUnsavedRecovery()).toBe(false);

    await deleteUnderPage(RECOVERY_DATABASE);
    // The next read finds the store created afresh: the draft exists only in memory now.
    const reading = refreshRecoveryRecords();
    await reading;
    expect(getRecoverySnapshot().unsaved.map((d) => d.payload.siteAddress)).toEqual(['Typed before the loss']);

    await vi.waitFor(() => expect(getRecoverySnapshot().unsaved).toEqual([]));
    // A new page load reads it back from disk.
    resetRecoveryStoreForTests();
    await refreshRecoveryRecords();
    expect(readRecoveryDraft('r1')?.payload.siteAddress).toBe('Typed before the loss');
  });

  it('holds the journal in memory when its connection is lost, and writes it back as the store is created again', async () => {
    await enqueueOfflineMutations([{table: 'client', operation: 'insert', data: {id: 'c1', name: 'One'}, base: null}]);
    await enqueueOfflineMutations([{table: 'client', operation: 'insert', data: {id: 'c2', name: 'Two'}, base: null}]);
    const db = await openKeyval();
    await deleteUnderPage(KEYVAL_DATABASE);
    // What the browser does when it deletes an open database itself: the connection closes.
    const gone = vi.spyOn(IDBFactory.prototype, 'open').mockImplementation(() => {
      throw new DOMException('Internal error opening backing store.', 'UnknownError');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    db.onclose?.(new Event('close'));
    await settle();
    expect(isJournalHeldInMemory()).toBe(true);
    expect(hasUnsavedRecovery()).toBe(true);
    // While the store does not answer, readers see the held copy.
    expect((await getOfflineQueue()).map((e) => e.data.id)).toEqual(['c1', 'c2']);

    gone.mockRestore();
    db.onclose?.(new Event('close'));
    await vi.waitFor(() => expect(isJournalHeldInMemory()).toBe(false));
    expect(hasUnsavedRecovery()).toBe(false);
    const stored = await new Promise<unknown>((resolve, reject) => {
      const request = indexedDB.open(KEYVAL_DATABASE);
      request.onsuccess = () => {
        const get = request.result.transaction('keyval').objectStore('keyval').get('zero-offline-mutations');
        get.onsuccess = () => (request.result.close(), resolve(get.result));
        get.onerror = () => reject(get.error);
      };
      request.onerror = () => reject(request.error);
    });
    expect((stored as {data: {id: string}}[]).map((e) => e.data.id)).toEqual(['c1', 'c2']);
  });
});
