import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {isStoragePaused} from '../app/storageHealth.ts';
import {
  acknowledgeRecoveryDraft,
  commitRecoveryDraft,
  getRecoverySnapshot,
  guardRecoveryNavigation,
  hasUnsavedRecovery,
  initializeRecoveryStorage,
  installRecoveryNavigationGuard,
  observeRecoveryReport,
  readRecoveryDraft,
  recoveryBranches,
  RECOVERY_DATABASE,
  refreshRecoveryRecords,
  rememberRecoveryOrigin,
  resetRecoveryStoreForTests,
  retryUnsavedDrafts,
  selectRecoveryDraft,
  UNSUPPORTED_RECORD_MESSAGE,
} from './drafts.ts';
import {getOfflineQueue, replayOfflineQueue} from './journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {setOfflineOwner} from './offlineOwner.ts';
import {submitReportSave} from './reportSave.ts';
import type {ReportDocument} from './savePlanner.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};

const server: ReportDocument = {
  id: 'r1',
  companyId: 'co-1',
  siteAddress: '1 High Street',
  part2_details: {purpose: 'Periodic'},
  observations: [],
  boards: [{id: 'b1', reportId: 'r1', designation: 'DB1', circuits: [{id: 'c1', boardId: 'b1', description: 'Lights'}], circuit_tests: []}],
};

/** A fresh page load of the same profile: memory is gone, disk stays. */
async function reload() {
  resetRecoveryStoreForTests();
  await initializeRecoveryStorage();
}

/** Writes a record into the draft store as another app version, or a damaged disk, leaves it. */
function putRawRecord(record: Record<string, unknown>): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const request = indexedDB.open(RECOVERY_DATABASE, 1);
    request.onsuccess = () => {
      const tx = request.result.transaction('drafts', 'readwrite');
      tx.objectStore('drafts').put(record);
      tx.oncomplete = () => (request.result.close(), resolve());
      tx.onerror = () => reject(tx.error);
    };
  });
}

beforeEach(() => freshOfflineProfile(owner));

afterEach(() => setOfflineOwner(null));

describe('draft recovery store', () => {
  it('keeps a commit across a reload and continues it through the remembered origin', async () => {
    const first = await commitRecoveryDraft({...server, siteAddress: '2 High Street'}, {}, server);
    expect(first).toMatchObject({pending: true, reviewRequired: false, baseline: server, owner});
    expect(hasUnsavedRecovery()).toBe(false);

    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({revision: first.revision, payload: {siteAddress: '2 High Street'}});
    rememberRecoveryOrigin('r1');
    const second = await commitRecoveryDraft({...server, siteAddress: '3 High Street'}, {}, server);
    expect(second.key).not.toBe(first.key);
    expect(second).toMatchObject({lineage: first.lineage, parent: {key: first.key, revision: first.revision}});
    expect(recoveryBranches('r1').map((d) => d.revision)).toEqual([second.revision]);
    expect(readRecoveryDraft('r1')!.revision).toBe(second.revision);
  });

  it('gives two windows two branches, answers null and holds the report back until one is chosen', async () => {
    const a = await commitRecoveryDraft({...server, siteAddress: 'Window A'}, {}, server);
    await reload(); // a second window, which did not continue the first draft
    const b = await commitRecoveryDraft({...server, siteAddress: 'Window B'}, {}, server);
    await refreshRecoveryRecords();
    expect(recoveryBranches('r1')).toHaveLength(2);
    expect(readRecoveryDraft('r1')).toBeNull();
    const {client, sent} = fakeSyncClient(owner);
    expect(await submitReportSave(client, b.payload, server)).toBe('queued');
    expect(sent).toEqual([]);

    await selectRecoveryDraft(a);
    expect(readRecoveryDraft('r1')!.revision).toBe(a.revision);
    expect(getRecoverySnapshot().drafts.get(b.key)!.reviewRequired).toBe(true);
  });

  it('keeps input that cannot be written as unsaved, refuses navigation, and saves it on retry', async () => {
    // The disk is full: the write of the draft fails, on the window's open connection.
    const full = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw Object.assign(new Error('The quota has been exceeded.'), {name: 'QuotaExceededError'});
    });
    const uninstall = installRecoveryNavigationGuard();
    try {
      await expect(commitRecoveryDraft({...server, siteAddress: 'Typed'}, {}, server)).rejects.toThrow('quota');
      expect(isStoragePaused()).toBe(true);
      expect(getRecoverySnapshot().unsaved.map((d) => d.payload.siteAddress)).toEqual(['Typed']);
      expect(guardRecoveryNavigation()).toBe(false);
      expect((globalThis as {__KELVANOR_CAN_RELOAD__?: () => boolean}).__KELVANOR_CAN_RELOAD__!()).toBe(false);
    } finally {
      full.mockRestore();
    }
    await retryUnsavedDrafts();
    expect(hasUnsavedRecovery()).toBe(false);
    expect(guardRecoveryNavigation()).toBe(true);
    await reload();
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Typed');
    uninstall();
  });

  it('keeps writing after another window deletes the database under the open connection', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'Before'}, {}, server);
    await new Promise<void>((resolve, reject) => {
      const request = indexedDB.deleteDatabase(RECOVERY_DATABASE);
      request.onsuccess = () => resolve();
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('the open connection blocked the deletion'));
    });
    await commitRecoveryDraft({...server, siteAddress: 'After'}, {}, server);
    await reload();
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('After');
  });

  it('does not clear pending for an acknowledgement of a payload that changed since the save', async () => {
    const saved = await commitRecoveryDraft({...server, siteAddress: 'Saved'}, {}, server);
    await commitRecoveryDraft({...server, siteAddress: 'Edited since'}, {}, server);
    expect(await acknowledgeRecoveryDraft(saved.payload, saved.payload, saved.revision)).toBe(false);
    expect(readRecoveryDraft('r1')).toMatchObject({pending: true, payload: {siteAddress: 'Edited since'}});
    const latest = readRecoveryDraft('r1')!;
    expect(await acknowledgeRecoveryDraft(latest.payload, latest.payload, latest.revision)).toBe(true);
    expect(readRecoveryDraft('r1')).toMatchObject({pending: false, baseline: {siteAddress: 'Edited since'}});
  });

  it('stores the documents as JSON text, and still reads and rewrites a record that holds them as objects', async () => {
    const rawRecords = () => new Promise<Record<string, unknown>[]>((resolve, reject) => {
      const request = indexedDB.open(RECOVERY_DATABASE, 1);
      request.onsuccess = () => {
        const read = request.result.transaction('drafts').objectStore('drafts').getAll();
        read.onsuccess = () => (request.result.close(), resolve(read.result as Record<string, unknown>[]));
        read.onerror = () => reject(read.error);
      };
    });
    const written = await commitRecoveryDraft({...server, siteAddress: 'Text on disk'}, {}, server);
    const [stored] = await rawRecords();
    expect(stored).toMatchObject({key: written.key, version: 2, revision: written.revision});
    expect(JSON.parse(stored!.payload as string)).toEqual(written.payload);
    expect(JSON.parse(stored!.baseline as string)).toEqual(server);

    // A record written before the documents were stored as text.
    const older = {...written, version: 1, revision: 'older-revision', payload: {...server, siteAddress: 'Older shape'}, baseline: server};
    await putRawRecord(older);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({version: 1, revision: 'older-revision', payload: {siteAddress: 'Older shape'}, baseline: server});
    rememberRecoveryOrigin('r1');
    const next = await commitRecoveryDraft({...server, siteAddress: 'Rewritten'}, {}, server);
    const records = await rawRecords();
    const rewritten = records.find((r) => r.key === next.key);
    expect(rewritten).toMatchObject({version: 2});
    expect(JSON.parse(rewritten!.baseline as string)).toEqual(server);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({version: 1, payload: {siteAddress: 'Rewritten'}, baseline: server});
  });

  it('takes the baseline of a record rewritten on disk since this window wrote it', async () => {
    const first = await commitRecoveryDraft({...server, siteAddress: 'First'}, {}, server);
    const moved = {...server, siteAddress: 'Acknowledged elsewhere'};
    await putRawRecord({...first, version: 2, payload: JSON.stringify(first.payload), baseline: JSON.stringify(moved)});
    const second = await commitRecoveryDraft({...server, siteAddress: 'Second'}, {}, server);
    expect(second.baseline).toEqual(moved);
    const third = await commitRecoveryDraft({...server, siteAddress: 'Third'}, {}, server);
    expect(third.baseline).toEqual(moved);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({payload: {siteAddress: 'Third'}, baseline: moved});
  });

  it('retains a text record it cannot parse and says so', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'Mine'}, {}, server);
    await putRawRecord({key: 'torn', version: 2, payload: '{"id": "r9", "siteAdd', baseline: null, owner});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    expect([...getRecoverySnapshot().drafts.keys()]).not.toContain('torn');
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Mine');
  });

  it('keeps a record of another version on disk, ignores it and says so', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'Mine'}, {}, server);
    await putRawRecord({key: 'future', version: 3, payload: {id: 'r9'}, owner});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    expect([...getRecoverySnapshot().drafts.keys()]).not.toContain('future');
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Mine');
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
  });
});

describe('baseline upkeep in the store', () => {
  it('records a board added on another device in the baseline, not in the payload, and folds taken-over values', async () => {
    const edited = {...server, siteAddress: 'Typed'};
    await commitRecoveryDraft(edited, {}, server);
    const elsewhere = {...server, boards: [...server.boards!, {id: 'b2', reportId: 'r1', designation: 'DB2', circuits: [], circuit_tests: []}]};
    await observeRecoveryReport(elsewhere);
    await reload();
    const draft = readRecoveryDraft('r1')!;
    expect(draft.baseline!.boards!.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(draft.payload.boards!.map((b) => b.id)).toEqual(['b1']);
    expect(draft.observedOriginals).toMatchObject({boards: [{id: 'b2'}]});

    rememberRecoveryOrigin('r1');
    const preEdit = {...edited, part2_details: {purpose: 'Changed on the server'}};
    await commitRecoveryDraft({...preEdit, siteAddress: 'Typed more'}, {}, undefined, false, undefined, preEdit);
    expect(readRecoveryDraft('r1')!.baseline).toMatchObject({siteAddress: '1 High Street', part2_details: {purpose: 'Changed on the server'}});
  });
});

describe('report saves', () => {
  it('records a whole-document save once and moves the baseline when the server acknowledges it', async () => {
    const {client, sent, state} = fakeSyncClient(owner);
    state.current.name = 'disconnected';
    const edited = {...server, siteAddress: '9 New Road'};
    await commitRecoveryDraft(edited, {}, server);
    expect(await submitReportSave(client, edited)).toBe('queued');
    expect(await submitReportSave(client, edited)).toBe('queued');
    const queue = await getOfflineQueue();
    expect(queue).toHaveLength(1);
    expect(queue[0]).toMatchObject({table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: '9 New Road'}});
    expect(queue[0]!.reportWrite).toMatchObject({reportId: 'r1', revision: readRecoveryDraft('r1')!.revision});

    state.current.name = 'connected';
    expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 0});
    expect(sent).toHaveLength(1);
    expect(readRecoveryDraft('r1')).toMatchObject({acknowledgedSequence: 1, baseline: {siteAddress: '9 New Road'}});
    expect(await submitReportSave(client, edited)).toBe('acknowledged');
    expect(sent).toHaveLength(1);
  });

  it.each([
    ['clears a text the server holds', {...server, siteAddress: ''}],
    ['clears a nested value', {...server, part2_details: {}}],
  ])('sends a whole-document save that %s to review instead', async (_name, report) => {
    const {client} = fakeSyncClient(owner);
    await commitRecoveryDraft(report, {}, server);
    expect(await submitReportSave(client, report)).toBe('queued');
    expect(readRecoveryDraft('r1')).toMatchObject({reviewRequired: true, pending: true});
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('sends the field edits of a new report as it is typed, each edit once', async () => {
    const {client, sent} = fakeSyncClient(owner);
    const created = {id: 'r2', companyId: 'co-1', siteAddress: 'Start', observations: [], boards: []};
    await commitRecoveryDraft(created, {isFirstSave: true});
    expect(await submitReportSave(client, created)).toBe('acknowledged');
    const edited = {...created, siteAddress: 'Typed on'};
    await commitRecoveryDraft(edited, {}, undefined, false, undefined, created);
    expect(await submitReportSave(client, edited)).toBe('acknowledged');
    expect(sent.map((m) => m.name)).toEqual(['data.batch', 'data.reportFields']);
    expect(sent[1]!.args.operations).toEqual([
      expect.objectContaining({table: 'eicr_reports', fieldPath: ['siteAddress'], data: expect.objectContaining({siteAddress: 'Typed on'})}),
    ]);
    expect(readRecoveryDraft('r2')!.fieldEdits).toEqual([]);
  });

  it('writes a burst of keystrokes as a few durable writes that keep the last text and every edit', async () => {
    const {client, sent} = fakeSyncClient(owner);
    const created = {id: 'r3', companyId: 'co-1', siteAddress: '', observations: [], boards: []};
    await commitRecoveryDraft(created, {isFirstSave: true});
    expect(await submitReportSave(client, created)).toBe('acknowledged');

    const puts = vi.spyOn(IDBObjectStore.prototype, 'put');
    const text = 'Rewired 2015; extractor fan has no isolator.';
    let previous = created;
    const commits: Promise<unknown>[] = [];
    for (let n = 1; n <= text.length; n++) {
      const next = {...previous, siteAddress: text.slice(0, n)};
      commits.push(commitRecoveryDraft(next, {}, undefined, false, undefined, previous));
      previous = next;
    }
    await Promise.all(commits);
    const writes = puts.mock.calls.length;
    puts.mockRestore();
    expect(writes).toBeGreaterThan(0);
    expect(writes).toBeLessThan(5);

    await reload();
    expect(readRecoveryDraft('r3')!.payload.siteAddress).toBe(text);
    expect(await submitReportSave(client, previous)).toBe('acknowledged');
    expect(sent.at(-1)!.args.operations).toEqual([
      expect.objectContaining({fieldPath: ['siteAddress'], data: expect.objectContaining({siteAddress: text})}),
    ]);
  });
});
