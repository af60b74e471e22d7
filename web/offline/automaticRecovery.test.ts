import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {keepServerVersion, loadCertificateRecovery, recoveryBackoffMs, runAutomaticRecovery, uploadSyncIssuesBackup} from './automaticRecovery.ts';
import {commitRecoveryDraft, readRecoveryDraft, rememberRecoveryOrigin} from './drafts.ts';
import {commitJournal, enqueueOfflineMutations, getOfflineQueue, type OfflineMutation} from './journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {getAutomaticRecoveryPhase} from './recoveryState.ts';
import {addToUploadQueue, getUploadQueue} from './photoStore.ts';
import {buildRecoveryCopy} from './recoveryCopy.ts';
import {RECOVERY_STORAGE_FULL_MESSAGE} from './rules/recoveryCopyFormat.ts';
import {readSyncProblems} from '../sync/syncProblems.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const report = {id: 'r1', companyId: 'co-1', siteAddress: 'Typed', observations: [], boards: []};

/** The server's side of the backup upload, answering the receipt it would give. */
function backupServer(tamper: (receipt: Record<string, unknown>) => void = () => undefined) {
  const bodies: string[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    const text = String(init?.body);
    bodies.push(text);
    const checksum = url.split('/').pop()!;
    const backup = JSON.parse(text);
    const receipt: Record<string, unknown> = {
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
    tamper(receipt);
    return new Response(JSON.stringify(receipt), {status: 200, headers: {'content-type': 'application/json'}});
  });
  return {fetch, bodies, options: {apiUrl: 'http://api.test/', fetch}};
}

async function markFirstBatch(mark: Partial<OfflineMutation>) {
  await commitJournal(async (entries) => ({entries: entries.map((e, i) => (i === 0 ? {...e, ...mark} : e)), result: undefined}));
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

describe('automatic recovery', () => {
  it.each([
    [1, 30_000],
    [2, 60_000],
    [3, 120_000],
    [7, 1_800_000],
    [50, 1_800_000],
  ])('waits %i failures × back-off = %i ms', (failures, ms) => {
    expect(recoveryBackoffMs(failures)).toBe(ms);
  });

  it('keeps a report whose batch waits for its acknowledgement waiting, with no backup', async () => {
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'A'}, base: {id: 'r1'}}]);
    await markFirstBatch({lastError: 'Server acknowledgement pending. Your change remains saved locally.'});
    const server = backupServer();
    const result = await runAutomaticRecovery(fakeSyncClient(owner).client, 'r1', server.options);
    expect(result.status).toBe('waiting');
    expect(getAutomaticRecoveryPhase(owner, 'r1')).toEqual({phase: 'waiting'});
    expect(server.fetch).not.toHaveBeenCalled();
  });

  it('marks a refused report failed, backs it up once and keeps the work for review', async () => {
    await commitRecoveryDraft(report, {}, {...report, siteAddress: 'Old'});
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Typed'}, base: {id: 'r1', siteAddress: 'Old'}}]);
    await markFirstBatch({rejectedAt: Date.now(), lastError: 'This report is outside your authorized company or role.'});
    const server = backupServer();
    const {client} = fakeSyncClient(owner);
    const first = await runAutomaticRecovery(client, 'r1', server.options);
    expect(first).toMatchObject({status: 'failed', failureCode: 'recovery-failed'});
    expect(await first.backup).toMatchObject({status: 'stored', complete: true, retired: false});
    expect(getAutomaticRecoveryPhase(owner, 'r1')).toEqual({
      phase: 'failed',
      message: 'Automatic reconciliation is disabled. Saved changes require manual recovery.',
    });
    const backup = JSON.parse(server.bodies[0]!);
    expect(backup).toMatchObject({
      format: 'kelvanor-sync-issues-v1',
      purpose: 'automatic-recovery-fallback',
      owner,
      reportIds: ['r1'],
      standaloneReportIds: [],
    });
    expect(backup.bundle.mutations).toHaveLength(1);
    expect(server.fetch.mock.calls[0]![0]).toMatch(/^http:\/\/api\.test\/api\/report-recovery\/sync-issues\/[0-9a-f]{64}$/);
    expect(await getOfflineQueue()).toHaveLength(1);
    expect(readRecoveryDraft('r1')).toMatchObject({pending: true});

    const again = await runAutomaticRecovery(client, 'r1', server.options);
    expect(again.backup).toBeUndefined();
    expect(server.fetch).toHaveBeenCalledTimes(1);
  });

  it('keeps all local work when the receipt names another storage key', async () => {
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r2', siteAddress: 'A'}, base: {id: 'r2'}}]);
    await markFirstBatch({rejectedAt: Date.now(), lastError: 'refused'});
    const server = backupServer((r) => void (r.objectKey = 'elsewhere.json.enc'));
    await expect(uploadSyncIssuesBackup('r2', 'recovery-failed', {...server.options, retireAfterBackup: true})).rejects.toThrow(
      'Recovery backup receipt did not match.',
    );
    expect(await getOfflineQueue()).toHaveLength(1);
  });

  it('keeps the work and its export when the server says recovery storage is full, and tells the user so', async () => {
    await commitRecoveryDraft(report, {}, {...report, siteAddress: 'Old'});
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Typed'}, base: {id: 'r1', siteAddress: 'Old'}}]);
    await markFirstBatch({rejectedAt: Date.now(), lastError: 'refused'});
    const full = vi.fn(async () => new Response(JSON.stringify({detail: RECOVERY_STORAGE_FULL_MESSAGE}), {status: 413}));
    const {client} = fakeSyncClient(owner);
    const run = await runAutomaticRecovery(client, 'r1', {apiUrl: 'http://api.test', fetch: full});
    await expect(run.backup).rejects.toThrow(RECOVERY_STORAGE_FULL_MESSAGE);
    expect(full).toHaveBeenCalledTimes(1);
    expect(getAutomaticRecoveryPhase(owner, 'r1')).toEqual({phase: 'failed', message: RECOVERY_STORAGE_FULL_MESSAGE});
    expect(await getOfflineQueue()).toHaveLength(1);
    expect(readRecoveryDraft('r1')).toMatchObject({pending: true});
    expect(localStorage.getItem(`kelvanor-recovery-retired:${JSON.stringify([owner.userId, owner.companyId, 'r1'])}`)).toBeNull();
    // The recovery copy the user is told to export still carries the refused work.
    const copy = await buildRecoveryCopy(['r1']);
    expect(copy.mutations).toEqual([expect.objectContaining({table: 'eicr_reports', data: {id: 'r1', siteAddress: 'Typed'}})]);
    expect(copy.drafts).toHaveLength(1);
    // Another run leaves the message standing; the pill says it.
    await runAutomaticRecovery(client, 'r1', {apiUrl: 'http://api.test', fetch: full});
    expect(getAutomaticRecoveryPhase(owner, 'r1')?.message).toBe(RECOVERY_STORAGE_FULL_MESSAGE);
    expect((await readSyncProblems(true)).message).toBe(RECOVERY_STORAGE_FULL_MESSAGE);
  });

  it('hands over only work whose backup is complete', async () => {
    await commitRecoveryDraft({...report, observations: [{id: 'o1', reportId: 'r1', photos: ['local:missing']}]}, {}, report);
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Typed'}, base: {id: 'r1', siteAddress: 'Old'}}]);
    await markFirstBatch({rejectedAt: Date.now(), lastError: 'refused'});
    const server = backupServer();
    expect(await uploadSyncIssuesBackup('r1', 'recovery-failed', {...server.options, retireAfterBackup: true})).toMatchObject({
      complete: false,
      retired: false,
    });
    expect(await getOfflineQueue()).toHaveLength(1);

    expect(console.warn).toHaveBeenCalledWith('[Sync recovery] Manual recovery backup stored with omissions; local changes retained.');

    rememberRecoveryOrigin('r1');
    await commitRecoveryDraft(report, {}, report);
    expect(await uploadSyncIssuesBackup('r1', 'recovery-failed', {...server.options, retireAfterBackup: true})).toMatchObject({complete: true, retired: true});
    expect(await getOfflineQueue()).toEqual([]);
    expect(readRecoveryDraft('r1')).toBeNull();
    expect(getAutomaticRecoveryPhase(owner, 'r1')).toEqual({phase: 'idle'});
  });

  it('keeps a queued photo whose bytes the backup could not carry, and hands nothing over', async () => {
    await commitRecoveryDraft(report, {}, report);
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Typed'}, base: {id: 'r1', siteAddress: 'Old'}}]);
    await markFirstBatch({rejectedAt: Date.now(), lastError: 'refused'});
    await addToUploadQueue({localId: 'no-bytes', observationId: 'o1', reportId: 'r1', timestamp: 1});
    const server = backupServer();
    expect(await uploadSyncIssuesBackup('r1', 'recovery-failed', {...server.options, retireAfterBackup: true})).toMatchObject({
      complete: false,
      retired: false,
    });
    expect(getUploadQueue().map((i) => i.localId)).toEqual(['no-bytes']);
    expect(await getOfflineQueue()).toHaveLength(1);
  });

  it('refuses to keep the server version while the user is typing, and keeps the new edits', async () => {
    await commitRecoveryDraft(report, {}, {...report, siteAddress: 'Old'});
    await enqueueOfflineMutations([{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Typed'}, base: {id: 'r1', siteAddress: 'Old'}}]);
    await markFirstBatch({conflictedAt: Date.now(), lastError: 'Sync conflict at siteAddress. Your saved change is retained for review.'});
    const {client} = fakeSyncClient(owner);
    const [entry] = await getOfflineQueue();
    const target = await loadCertificateRecovery(client, entry!.batchId);
    expect(target).toMatchObject({kind: 'certificate', reportId: 'r1', title: 'Typed'});
    const typing = commitRecoveryDraft({...report, siteAddress: 'Typed while recovering'});
    await expect(keepServerVersion(target)).rejects.toThrow(/edited while reviewing|New edits were made during recovery/);
    await typing;
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Typed while recovering');
    expect(await getOfflineQueue()).toHaveLength(1);
  });
});
