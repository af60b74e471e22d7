import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {clearBackedUpDrafts, createDraftBackup} from './draftBackup.ts';
import {commitRecoveryDraft, recoveryDraftsNeedingReview} from './drafts.ts';
import {CONFLICT_ARCHIVE_PREFIX, enqueueOfflineMutations} from './journal.ts';
import {freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {registerRecoveryPhotoSource} from './recoveryCopy.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const report = {id: 'r1', serial_number: '26350-AB', siteAddress: '1 High St', observations: []};

async function archiveRecords(): Promise<unknown[]> {
  return keyvalTransaction({mode: 'readonly', timeoutMs: 4_000, timeoutMessage: 't', abortMessage: 'a'}, async (store) => {
    const keys = (await requestValue(store.getAllKeys())) as string[];
    const archived = keys.filter((k) => String(k).startsWith(CONFLICT_ARCHIVE_PREFIX));
    return Promise.all(archived.map((k) => requestValue(store.get(k))));
  });
}

/** Two draft copies of r1: the current one and a restored copy, so r1 needs review. */
async function twoCopies(extra: Record<string, unknown> = {}) {
  await commitRecoveryDraft({...report, ...extra}, {}, report);
  await commitRecoveryDraft({...report, siteAddress: '1 High Street'}, {}, report, true);
  expect(recoveryDraftsNeedingReview().map((d) => d.reportId)).toEqual(['r1', 'r1']);
}

beforeEach(async () => {
  await freshOfflineProfile(owner);
  registerRecoveryPhotoSource({readBlob: async () => null, storeBlob: async () => {}, readQueue: async () => []});
});
afterEach(() => setOfflineOwner(null));

describe('draft backup and clearing', () => {
  it('backs up the copies of one report, clears them and keeps an archive record of what was cleared', async () => {
    await twoCopies();
    const backup = await createDraftBackup('r1');
    expect(backup.bundle.drafts).toHaveLength(2);
    expect(backup.bundle.omissions).toEqual([]);
    await clearBackedUpDrafts(backup);
    expect(recoveryDraftsNeedingReview()).toEqual([]);
    const archived = (await archiveRecords()) as {mutations: unknown[]; details: {action: string; local: {reportId: string}}}[];
    expect(archived).toHaveLength(1);
    expect(archived[0]).toMatchObject({mutations: [], details: {action: 'clear-backed-up-drafts', local: {reportId: 'r1'}}});
  });

  it('refuses while the report also has queued journal changes', async () => {
    await twoCopies();
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'x'}, base: report}]);
    await expect(createDraftBackup('r1')).rejects.toThrow(
      'This certificate also has queued changes. Review or discard its unsynced changes before clearing its drafts.',
    );
  });

  it('refuses a backup that leaves out a photo, naming the omission', async () => {
    await twoCopies({observations: [{id: 'o1', photos: ['local:p1']}]});
    await expect(createDraftBackup('r1')).rejects.toThrow(
      'The backup is incomplete. Drafts have been retained. Photo p1 could not be included. Keep Kelvanor open.',
    );
    expect(recoveryDraftsNeedingReview()).toHaveLength(2);
  });

  it('clears nothing when the drafts changed after the download, or when the account changed', async () => {
    await twoCopies();
    const backup = await createDraftBackup('r1');
    await commitRecoveryDraft({...report, siteAddress: 'Typed later'}, {}, report);
    await expect(clearBackedUpDrafts(backup)).rejects.toThrow('These drafts changed after the download. Download a fresh backup before clearing them.');
    const fresh = await createDraftBackup('r1');
    setOfflineOwner({userId: 'u-2', companyId: 'co-1'});
    await expect(clearBackedUpDrafts(fresh)).rejects.toThrow('Your account changed. Review the drafts again.');
    setOfflineOwner(owner);
    expect(recoveryDraftsNeedingReview()).toHaveLength(2);
    expect(await archiveRecords()).toEqual([]);
  });

  it('refuses a report whose drafts no longer need review', async () => {
    await commitRecoveryDraft(report, {}, report);
    await expect(createDraftBackup('r1')).rejects.toThrow('These drafts have changed. Review them again.');
  });
});
