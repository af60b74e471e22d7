import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {resetStorageHealth} from '../platform/storageHealth.ts';
import {initializeRecoveryStorage, readRecoveryDraft, RECOVERY_DATABASE, resetRecoveryStoreForTests} from './drafts.ts';
import {installWebLocks} from './journalTestKit.ts';
import {
  acknowledgeLocalReport,
  clearLocalReportState,
  createTrainingDraftStore,
  getPendingReportIds,
  legacyKeys,
  migrateLegacyReportSnapshots,
  OFFLINE_REPORT_INDEX_KEY,
  readLocalReport,
  readLocalReportState,
  readPendingLocalReport,
  readReportBaseline,
  readSaveMetadata,
  saveReportLocally,
} from './localReports.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const TRAINING = 'training-0a1b2c3d-0000-4000-8000-000000000001';
const report = (id: string, site = 'Site') => ({id, companyId: 'co-1', siteAddress: site, observations: [], boards: []});

function legacyCopy(id: string, copyOwner = owner, pending = true) {
  const keys = legacyKeys(id);
  localStorage.setItem(keys.snapshot, JSON.stringify(report(id, 'Legacy edit')));
  localStorage.setItem(keys.baseline, JSON.stringify(report(id)));
  localStorage.setItem(keys.owner, JSON.stringify(copyOwner));
  if (pending) localStorage.setItem(keys.pending, '1');
}

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  resetRecoveryStoreForTests();
  await new Promise<void>((resolve) => {
    const request = indexedDB.deleteDatabase(RECOVERY_DATABASE);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
  resetStorageHealth();
  setOfflineOwner(owner);
  await initializeRecoveryStorage();
});

afterEach(() => setOfflineOwner(null));

describe('local report storage', () => {
  it('saves over the stored baseline, reads the pending copy and acknowledges it', async () => {
    const first = await saveReportLocally(report('r1', 'Edited'), {}, report('r1'));
    expect(readPendingLocalReport('r1')).toMatchObject({siteAddress: 'Edited'});
    expect(await readReportBaseline('r1')).toMatchObject({siteAddress: 'Site'});
    const second = await saveReportLocally(report('r1', 'Edited again'));
    expect(second.baseline).toMatchObject({siteAddress: 'Site'});
    expect(await acknowledgeLocalReport(first.payload, first.revision)).toBe(false);
    expect(await acknowledgeLocalReport(second.payload, second.revision)).toBe(true);
    expect(readPendingLocalReport('r1')).toBeNull();
    expect(readLocalReport('r1')).toMatchObject({siteAddress: 'Edited again'});
  });

  it("reads and migrates only the current account's legacy copies; one without the pending marker needs review", async () => {
    legacyCopy('mine');
    legacyCopy('quiet', owner, false);
    legacyCopy('theirs', {userId: 'u-2', companyId: 'co-1'});
    localStorage.setItem(OFFLINE_REPORT_INDEX_KEY, JSON.stringify(['mine', 'theirs', TRAINING]));
    expect(readLocalReport('theirs')).toBeNull();
    expect(getPendingReportIds()).toEqual(['mine']);

    await migrateLegacyReportSnapshots();
    expect(readRecoveryDraft('mine')).toMatchObject({reviewRequired: false, payload: {siteAddress: 'Legacy edit'}, baseline: {siteAddress: 'Site'}});
    expect(readRecoveryDraft('quiet')).toMatchObject({reviewRequired: true});
    expect(readRecoveryDraft('theirs')).toBeNull();
  });

  it.each([
    ['not an object', '"x"', 'Invalid recovery metadata.'],
    ['a text flag', '{"saveAiObservationDraft":"yes"}', 'Invalid Builder draft recovery metadata.'],
    ['a list of numbers', '{"deletedBoardIds":[1]}', 'Invalid deletion recovery metadata. Its original copy has been retained.'],
  ])('refuses legacy metadata that is %s', (_name, text, message) => {
    legacyCopy('r5');
    localStorage.setItem(legacyKeys('r5').metadata, text);
    expect(() => readSaveMetadata('r5')).toThrow(message);
    resetStorageHealth();
  });

  it('refuses to clear a report edited since its state was read, and clears an unchanged one', async () => {
    legacyCopy('r3');
    await saveReportLocally(report('r3', 'One'), {}, report('r3'));
    const state = readLocalReportState('r3');
    await saveReportLocally(report('r3', 'Two'));
    await expect(clearLocalReportState(state)).rejects.toThrow('This certificate was edited while reviewing. Check your saved changes again.');
    expect(readLocalReport('r3')).toMatchObject({siteAddress: 'Two'});

    const fresh = readLocalReportState('r3');
    await clearLocalReportState(fresh);
    expect(readRecoveryDraft('r3')).toBeNull();
    expect(localStorage.getItem(legacyKeys('r3').snapshot)).toBeNull();
  });

  it('never lists a training report of the legacy index as pending', () => {
    legacyCopy(TRAINING);
    legacyCopy('r4');
    localStorage.setItem(OFFLINE_REPORT_INDEX_KEY, JSON.stringify([TRAINING, 'r4']));
    expect(getPendingReportIds()).toEqual(['r4']);
  });
});

describe('training drafts', () => {
  it('submits a retained draft once, and not after a newer retain', async () => {
    const saved: string[] = [];
    const store = createTrainingDraftStore(TRAINING, (r) => void saved.push(String(r.siteAddress)));
    const first = store.retain(report(TRAINING, 'First'));
    const second = store.retain(report(TRAINING, 'Second'));
    expect(await store.submit(first)).toBe(false);
    expect(await store.submit(second)).toBe(true);
    expect(saved).toEqual(['Second']);
    expect(store.read()).toBeNull();
    sessionStorage.setItem(`kelvanor-training-draft:${JSON.stringify(['u-1', 'co-1', TRAINING])}`, '{"version":2}');
    expect(() => store.read()).toThrow('The saved training draft could not be read.');
  });
});
