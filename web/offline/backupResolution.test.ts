import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {discardRecordChanges, keepServerVersion, loadCertificateRecovery, loadDiscardTarget, uploadSyncIssuesBackup} from './automaticRecovery.ts';
import {BACKUPS_SETTLED_EVENT, sendBackupResolutions} from './backupResolution.ts';
import {commitJournal, CONFLICT_ARCHIVE_PREFIX, enqueueOfflineMutations, getOfflineQueue, type OfflineMutation} from './journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {keyvalTransaction, requestValue} from './keyval.ts';
import {loadBatchReview, saveReviewChoices} from './review.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};

/** The server's receipt for an upload, as the backup route answers it. */
const uploadFetch = vi.fn(async (url: string, init?: RequestInit) => {
  const checksum = url.split('/').pop()!;
  const backup = JSON.parse(String(init?.body));
  const receipt = {
    stored: true,
    archiveId: checksum,
    checksum,
    userId: owner.userId,
    companyId: owner.companyId,
    backupOnly: true,
    complete: backup.bundle.omissions.length === 0 && !(backup.bundle.assetOmissions ?? []).length,
    objectKey: `sync-issues/${owner.companyId}/${owner.userId}/${checksum}.json.enc`,
    storedAt: new Date().toISOString(),
  };
  return new Response(JSON.stringify(receipt), {status: 200});
});

/** The resolve route: answers each call with the next status, or fails the request when it is an error. */
function resolveServer(...answers: (number | Error)[]) {
  const fetch = vi.fn(async (_url: string, _init?: RequestInit) => {
    const answer = answers.shift() ?? 200;
    if (answer instanceof Error) throw answer;
    return new Response('{}', {status: answer});
  });
  return {fetch, options: {apiUrl: 'http://api.test/', fetch}};
}

/** One batch over the given rows, then refused as `mark` says; answers its entries. */
async function refused(rows: [table: string, id: string][], mark: Partial<OfflineMutation>): Promise<OfflineMutation[]> {
  const ids = await enqueueOfflineMutations(
    rows.map(([table, id]) => ({table, operation: 'update', data: {id, name: 'Typed', siteAddress: 'Typed'}, base: {id, name: 'Old', siteAddress: 'Old'}})),
  );
  await commitJournal(async (entries) => ({entries: entries.map((e) => (ids.includes(e.id) ? {...e, ...mark} : e)), result: undefined}));
  return (await getOfflineQueue()).filter((e) => ids.includes(e.id));
}

async function backedUp(reportId: string, retireAfterBackup = false): Promise<string> {
  const outcome = await uploadSyncIssuesBackup(reportId, 'recovery-failed', {apiUrl: 'http://api.test', fetch: uploadFetch, retireAfterBackup});
  return outcome.checksum!;
}

const resolveUrl = (checksum: string) => `http://api.test/api/report-recovery/sync-issues/${checksum}/resolve`;

async function archiveCount(): Promise<number> {
  return keyvalTransaction({mode: 'readonly', timeoutMs: 4_000, timeoutMessage: 't', abortMessage: 'a'}, async (store) => {
    const keys = (await requestValue(store.getAllKeys())) as string[];
    return keys.filter((k) => String(k).startsWith(CONFLICT_ARCHIVE_PREFIX)).length;
  });
}

beforeEach(async () => {
  localStorage.clear();
  await freshOfflineProfile(owner);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  setOfflineOwner(null);
});

describe('resolving server backups of refused work', () => {
  it.each([
    [
      'keeping the server version of a certificate',
      async () => {
        const [entry] = await refused([['eicr_reports', 'r1']], {rejectedAt: 1, lastError: 'refused'});
        const checksum = await backedUp('r1');
        return {checksum, deal: async () => keepServerVersion(await loadCertificateRecovery(fakeSyncClient(owner).client, entry!.batchId))};
      },
    ],
    [
      'discarding the changes of a record',
      async () => {
        const [entry] = await refused(
          [
            ['eicr_reports', 'r1'],
            ['client', 'c1'],
          ],
          {rejectedAt: 1, lastError: 'refused'},
        );
        const checksum = await backedUp('r1');
        const client = fakeSyncClient(owner).client;
        return {checksum, deal: async () => discardRecordChanges(await loadDiscardTarget(client, entry!.batchId))};
      },
    ],
    [
      'saving the chosen values of a conflict',
      async () => {
        const [entry] = await refused([['eicr_reports', 'r1']], {conflictedAt: 1, lastError: 'Sync conflict at siteAddress.'});
        const checksum = await backedUp('r1');
        const fake = fakeSyncClient(owner);
        fake.rows.set('eicr_reports:r1', {id: 'r1', name: 'Old', siteAddress: 'Other device'});
        return {
          checksum,
          deal: async () => saveReviewChoices(fake.client, await loadBatchReview(fake.client, entry!.batchId), {'eicr_reports:r1:siteAddress': 'local'}),
        };
      },
    ],
  ])('tells the server once after %s', async (_name, setUp) => {
    const {checksum, deal} = await setUp();
    const server = resolveServer();
    // Stored but not yet dealt with: nothing to say.
    expect(await sendBackupResolutions(server.options)).toEqual([]);
    const settled = vi.fn();
    window.addEventListener(BACKUPS_SETTLED_EVENT, settled);
    try {
      await deal();
    } finally {
      window.removeEventListener(BACKUPS_SETTLED_EVENT, settled);
    }
    expect(settled).toHaveBeenCalledTimes(1);
    expect(await sendBackupResolutions(server.options)).toEqual([checksum]);
    expect(server.fetch).toHaveBeenCalledExactlyOnceWith(resolveUrl(checksum), {method: 'POST'});
    expect(await sendBackupResolutions(server.options)).toEqual([]);
    expect(server.fetch).toHaveBeenCalledTimes(1);
  });

  it('loses nothing when the server cannot be told, and tells it on a later pass', async () => {
    const [entry] = await refused(
      [
        ['eicr_reports', 'r1'],
        ['client', 'c1'],
      ],
      {rejectedAt: 1, lastError: 'refused'},
    );
    const checksum = await backedUp('r1');
    await discardRecordChanges(await loadDiscardTarget(fakeSyncClient(owner).client, entry!.batchId));
    const archived = await archiveCount();
    expect(archived).toBeGreaterThan(0);

    const failing = resolveServer(new TypeError('Failed to fetch'), 500, 401);
    for (let pass = 0; pass < 3; pass++) expect(await sendBackupResolutions(failing.options)).toEqual([]);
    expect(failing.fetch).toHaveBeenCalledTimes(3);
    // The user's discard stands and its local archive is kept.
    expect(await getOfflineQueue()).toEqual([]);
    expect(await archiveCount()).toBe(archived);

    const server = resolveServer(200);
    expect(await sendBackupResolutions(server.options)).toEqual([checksum]);
    expect(server.fetch).toHaveBeenCalledExactlyOnceWith(resolveUrl(checksum), {method: 'POST'});
  });

  it('forgets a backup the server no longer has', async () => {
    const [entry] = await refused(
      [
        ['eicr_reports', 'r1'],
        ['client', 'c1'],
      ],
      {rejectedAt: 1, lastError: 'refused'},
    );
    const checksum = await backedUp('r1');
    await discardRecordChanges(await loadDiscardTarget(fakeSyncClient(owner).client, entry!.batchId));
    expect(await sendBackupResolutions(resolveServer(404).options)).toEqual([checksum]);
    const later = resolveServer();
    expect(await sendBackupResolutions(later.options)).toEqual([]);
    expect(later.fetch).not.toHaveBeenCalled();
  });

  it.each([
    [
      'its work was handed over to the backup',
      async () => {
        await refused([['eicr_reports', 'r1']], {rejectedAt: 1, lastError: 'refused'});
        await backedUp('r1', true);
        expect(await getOfflineQueue()).toEqual([]);
      },
    ],
    [
      'its work left the journal without the user, who then dealt with other work',
      async () => {
        await refused([['eicr_reports', 'r1']], {rejectedAt: 1, lastError: 'refused'});
        await backedUp('r1');
        // As after a journal lost with its database: the backup is now the only copy.
        await commitJournal(async () => ({entries: [], result: undefined}));
        const [other] = await refused([['client', 'c2']], {rejectedAt: 1, lastError: 'refused'});
        await discardRecordChanges(await loadDiscardTarget(fakeSyncClient(owner).client, other!.batchId));
        expect(await getOfflineQueue()).toEqual([]);
      },
    ],
  ])('never resolves a backup when %s', async (_name, setUp) => {
    await setUp();
    const server = resolveServer();
    expect(await sendBackupResolutions(server.options)).toEqual([]);
    expect(server.fetch).not.toHaveBeenCalled();
  });
});
