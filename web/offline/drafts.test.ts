import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {isStoragePaused, recoverStorage} from '../platform/storageHealth.ts';
import {
  acknowledgeRecoveryDraft,
  applyHeldField,
  commitRecoveryDraft,
  discardHeldField,
  getRecoverySnapshot,
  guardRecoveryNavigation,
  hasUnsavedRecovery,
  heldRecoveryFields,
  initializeRecoveryStorage,
  installRecoveryNavigationGuard,
  observeRecoveryReport,
  readRecoveryDraft,
  recoveryBranches,
  RECOVERY_DATABASE,
  refreshRecoveryRecords,
  rememberRecoveryOrigin,
  removeRecoveryDrafts,
  resetRecoveryStoreForTests,
  retryUnsavedDrafts,
  selectRecoveryDraft,
  UNSUPPORTED_RECORD_MESSAGE,
  type RecoveryDraft,
} from './drafts.ts';
import {getOfflineQueue, replayOfflineQueue} from './journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {submitReportSave} from './reportSave.ts';
import type {ReportDocument} from './rules/savePlanner.ts';
import {diffServerAgainstBaseline} from './rules/baselineUpkeep.ts';

// The checkpoint walk as it is, counted: where a keystroke runs it is what these tests pin.
vi.mock('./rules/baselineUpkeep.ts', async (importOriginal) => {
  const real = await importOriginal<typeof import('./rules/baselineUpkeep.ts')>();
  return {...real, diffServerAgainstBaseline: vi.fn(real.diffServerAgainstBaseline)};
});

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

/** One transaction on the draft store from outside this module, as another app version, or a damaged disk, leaves it. */
function rawTransaction<T>(mode: IDBTransactionMode, body: (store: IDBObjectStore) => IDBRequest<T> | void): Promise<T | undefined> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(RECOVERY_DATABASE, 1);
    request.onsuccess = () => {
      const tx = request.result.transaction('drafts', mode);
      const result = body(tx.objectStore('drafts'));
      tx.oncomplete = () => (request.result.close(), resolve(result ? result.result : undefined));
      tx.onerror = () => reject(tx.error);
    };
  });
}

const putRawRecord = (record: Record<string, unknown>) => rawTransaction('readwrite', (store) => void store.put(record)).then(() => undefined);
const clearRawRecords = () => rawTransaction('readwrite', (store) => void store.clear()).then(() => undefined);
const rawRecords = async () => ((await rawTransaction('readonly', (store) => store.getAll())) ?? []) as Record<string, unknown>[];
const recordAt = (records: Record<string, unknown>[], key: unknown) => records.find((r) => JSON.stringify(r.key) === JSON.stringify(key));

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

  it('holds every keystroke typed while storage is paused in memory, counted unsaved, and writes it when storage answers', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'F'}, {}, server);
    const full = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw Object.assign(new Error('The quota has been exceeded.'), {name: 'QuotaExceededError'});
    });
    try {
      await expect(commitRecoveryDraft({...server, siteAddress: 'Fl'}, {}, server)).rejects.toThrow('quota');
      expect(isStoragePaused()).toBe(true);
      const refusedWrites = full.mock.calls.length;
      // The user goes on typing: no keystroke is refused, none tries the disk.
      for (const text of ['Fla', 'Flat', 'Flat 2']) {
        expect((await commitRecoveryDraft({...server, siteAddress: text}, {}, server)).payload.siteAddress).toBe(text);
      }
      expect(full.mock.calls.length).toBe(refusedWrites);
      expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Flat 2');
      expect(getRecoverySnapshot().unsaved.map((d) => d.payload.siteAddress)).toEqual(['Flat 2']);
      expect(guardRecoveryNavigation()).toBe(false);
    } finally {
      full.mockRestore();
    }
    // Typed while the recovery runs: written once storage is healthy again.
    const recovering = recoverStorage();
    const typedDuring = commitRecoveryDraft({...server, siteAddress: 'Flat 2B'}, {}, server);
    expect(await recovering).toBe(true);
    await typedDuring;
    await vi.waitFor(() => expect(hasUnsavedRecovery()).toBe(false));
    await reload();
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Flat 2B');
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

  it('stores the documents as JSON text in records of their own, rewriting the baseline only when it moves', async () => {
    const written = await commitRecoveryDraft({...server, siteAddress: 'Text on disk'}, {}, server);
    const records = await rawRecords();
    expect(records).toHaveLength(3);
    const main = recordAt(records, written.key)!;
    expect(main).toMatchObject({key: written.key, version: 3, revision: written.revision});
    expect(main).not.toHaveProperty('payload');
    expect(main).not.toHaveProperty('baseline');
    const payload = recordAt(records, [written.key, 'payload'])!;
    const baseline = recordAt(records, [written.key, 'baseline'])!;
    expect(payload.stamp).toBe(main.payloadStamp);
    expect(baseline.stamp).toBe(main.baselineStamp);
    expect(JSON.parse(payload.text as string)).toEqual(written.payload);
    expect(JSON.parse(baseline.text as string)).toEqual(server);

    // A keystroke writes a patch of the payload's text; the baseline on disk is still the one record.
    const next = await commitRecoveryDraft({...server, siteAddress: 'Typed on'}, {}, server, false, undefined, written.payload);
    const after = await rawRecords();
    expect(recordAt(after, [next.key, 'payload'])).toEqual(payload);
    const patched = recordAt(after, next.key)!;
    expect(patched).toMatchObject({version: 4, payloadStamp: payload.stamp, patches: [expect.any(String)]});
    expect(recordAt(after, [next.key, 'patch', (patched.patches as string[])[0]])).toMatchObject({splice: {insert: expect.any(String)}});
    expect(recordAt(after, [next.key, 'baseline'])).toEqual(baseline);
    expect(patched.baselineStamp).toBe(baseline.stamp);

    // An acknowledgement moves it.
    expect(await acknowledgeRecoveryDraft(next.payload, next.payload, next.revision)).toBe(true);
    const acknowledged = recordAt(await rawRecords(), [next.key, 'baseline'])!;
    expect(acknowledged.stamp).not.toBe(baseline.stamp);
    expect(JSON.parse(acknowledged.text as string)).toMatchObject({siteAddress: 'Typed on'});
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({version: 1, pending: false, payload: {siteAddress: 'Typed on'}, baseline: {siteAddress: 'Typed on'}});
  });

  it.each([
    ['documents as objects (version 1)', (d: Record<string, unknown>) => ({...d, version: 1})],
    [
      'documents as text inside the record (version 2)',
      (d: Record<string, unknown>) => ({...d, version: 2, payload: JSON.stringify(d.payload), baseline: JSON.stringify(d.baseline)}),
    ],
  ])('still reads a record with its %s, and rewrites it as three', async (_name, shape) => {
    const written = await commitRecoveryDraft({...server, siteAddress: 'Current'}, {}, server);
    await clearRawRecords();
    await putRawRecord(shape({...written, revision: 'older-revision', payload: {...server, siteAddress: 'Older shape'}, baseline: server}));
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({version: 1, revision: 'older-revision', payload: {siteAddress: 'Older shape'}, baseline: server});
    rememberRecoveryOrigin('r1');
    const next = await commitRecoveryDraft({...server, siteAddress: 'Rewritten'}, {}, server);
    // Its edit holds it until typing pauses; then its own record is written.
    await vi.waitFor(async () => expect(recordAt(await rawRecords(), next.key)).toMatchObject({version: 3}), {timeout: 5_000});
    const records = await rawRecords();
    expect(JSON.parse(recordAt(records, [next.key, 'baseline'])!.text as string)).toEqual(server);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({version: 1, payload: {siteAddress: 'Rewritten'}, baseline: server});
  });

  it.each([
    [
      'its own record of an older version',
      async (first: RecoveryDraft, moved: ReportDocument) => {
        await putRawRecord({...first, version: 2, payload: JSON.stringify(first.payload), baseline: JSON.stringify(moved)});
      },
    ],
    [
      'a new baseline record',
      async (first: RecoveryDraft, moved: ReportDocument) => {
        const main = recordAt(await rawRecords(), first.key)!;
        await putRawRecord({key: [first.key, 'baseline'], draftKey: first.key, part: 'baseline', stamp: 'elsewhere', text: JSON.stringify(moved)});
        await putRawRecord({...main, baselineStamp: 'elsewhere'});
      },
    ],
  ])('takes the baseline of a record rewritten on disk since this window wrote it, as %s', async (_name, rewrite) => {
    const first = await commitRecoveryDraft({...server, siteAddress: 'First'}, {}, server);
    const moved = {...server, siteAddress: 'Acknowledged elsewhere'};
    await rewrite(first, moved);
    const second = await commitRecoveryDraft({...server, siteAddress: 'Second'}, {}, server);
    expect(second.baseline).toEqual(moved);
    const third = await commitRecoveryDraft({...server, siteAddress: 'Third'}, {}, server);
    expect(third.baseline).toEqual(moved);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({payload: {siteAddress: 'Third'}, baseline: moved});
  });

  it('writes each keystroke as a patch that a page killed before folding it still reads, and folds the patches later', async () => {
    let report: ReportDocument = {
      ...server,
      part3_details: {generalCondition: ''},
      boards: [...(server.boards ?? []), {id: 'b2', designation: 'x'.repeat(5_000)}],
    };
    let previous = await commitRecoveryDraft(report, {}, server);
    // More keystrokes than one draft gathers patches for, so the whole text is written on the way too.
    const typed = 'Fair, with some wear to the accessories in the kitchen and two bedrooms, and a loose socket in the hall: replace';
    for (let i = 0; i < typed.length; i++) {
      report = {...report, part3_details: {generalCondition: typed.slice(0, i + 1)}};
      if (i === 20) report = {...report, siteAddress: 'Moved on'};
      previous = await commitRecoveryDraft(report, {}, server, false, undefined, previous.payload);
    }
    const records = await rawRecords();
    const main = recordAt(records, previous.key)!;
    expect(main.version).toBe(4);
    const patches = records.filter((r) => Array.isArray(r.key) && r.key[1] === 'patch');
    expect(patches.length).toBe((main.patches as string[]).length);
    expect(patches.length).toBeLessThan(typed.length);
    expect(patches.every((r) => JSON.stringify(r).length < 500)).toBe(true);

    // The page dies before the patches are folded: the next load reads every keystroke.
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({revision: previous.revision, payload: {siteAddress: 'Moved on', part3_details: {generalCondition: typed}}});
    expect(readRecoveryDraft('r1')!.payload).toEqual(report);

    // That load folds them into the payload record.
    await vi.waitFor(async () => expect(recordAt(await rawRecords(), previous.key)).toMatchObject({version: 3}), {timeout: 5_000});
    const folded = await rawRecords();
    expect(folded.filter((r) => Array.isArray(r.key) && r.key[1] === 'patch')).toEqual([]);
    expect(JSON.parse(recordAt(folded, [previous.key, 'payload'])!.text as string)).toEqual(report);
    await reload();
    expect(readRecoveryDraft('r1')!.payload).toEqual(report);
  });

  it('retains a record whose patch is missing or does not fit its payload, and says so', async () => {
    const first = await commitRecoveryDraft({...server, siteAddress: 'Mine'}, {}, server);
    await commitRecoveryDraft({...server, siteAddress: 'Mine, typed'}, {}, server, false, undefined, first.payload);
    const main = recordAt(await rawRecords(), first.key)!;
    const [patch] = main.patches as string[];
    const stored = recordAt(await rawRecords(), [first.key, 'patch', patch!])!;
    await putRawRecord({...stored, splice: {...(stored.splice as object), length: 1}});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    await rawTransaction('readwrite', (store) => void store.delete([first.key, 'patch', patch!]));
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    expect(recordAt(await rawRecords(), first.key)).toEqual(main);
  });

  it('removes a draft with the records of its documents', async () => {
    const first = await commitRecoveryDraft({...server, siteAddress: 'Going'}, {}, server);
    const written = await commitRecoveryDraft({...server, siteAddress: 'Going, going'}, {}, server, false, undefined, first.payload);
    expect((await rawRecords()).length).toBe(4);
    await removeRecoveryDrafts([written]);
    expect(await rawRecords()).toEqual([]);
  });

  it('retains a text record it cannot parse and says so', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'Mine'}, {}, server);
    await putRawRecord({key: 'torn', version: 2, payload: '{"id": "r9", "siteAdd', baseline: null, owner});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    // A record whose payload record is torn, or missing.
    await putRawRecord({key: 'torn'});
    await putRawRecord({key: 'torn3', version: 3, reportId: 'r9', payloadStamp: 's1', baselineStamp: null, owner});
    await putRawRecord({key: ['torn3', 'payload'], draftKey: 'torn3', part: 'payload', stamp: 's1', text: '{"id": "r9", "siteAdd'});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    await putRawRecord({key: 'missing3', version: 3, reportId: 'r9', payloadStamp: 's2', baselineStamp: null, owner});
    await expect(refreshRecoveryRecords()).rejects.toThrow(UNSUPPORTED_RECORD_MESSAGE);
    expect([...getRecoverySnapshot().drafts.keys()]).not.toContain('torn');
    expect(readRecoveryDraft('r1')!.payload.siteAddress).toBe('Mine');
  });

  it('keeps a record of another version on disk, ignores it and says so', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'Mine'}, {}, server);
    await putRawRecord({key: 'future', version: 4, payload: {id: 'r9'}, owner});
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

describe('keystroke edits', () => {
  it('takes a pre-edit copy that is the pending draft itself as its own content, without making its text again', async () => {
    await commitRecoveryDraft({...server, siteAddress: 'T'}, {}, server);
    // The editor shows the pending draft's own copy after a reload or a restore.
    const shown = readRecoveryDraft('r1')!.payload;
    const stringify = vi.spyOn(JSON, 'stringify');
    const walks = vi.mocked(diffServerAgainstBaseline);
    walks.mockClear();
    try {
      await commitRecoveryDraft({...shown, siteAddress: 'Ty'}, {}, server, false, undefined, shown);
      expect(stringify.mock.calls.filter(([value]) => value === shown)).toHaveLength(0);
    } finally {
      stringify.mockRestore();
    }
    expect(walks).not.toHaveBeenCalled();
    expect(readRecoveryDraft('r1')).toMatchObject({pending: true, payload: {siteAddress: 'Ty'}, baseline: {siteAddress: '1 High Street'}});
  });

  it('puts the first key after an acknowledgement on disk before walking the server copy it was typed on, and keeps what the walk finds', async () => {
    const acknowledged = {...server, siteAddress: 'Saved'};
    await commitRecoveryDraft(acknowledged, {}, server);
    const saved = readRecoveryDraft('r1')!;
    expect(await acknowledgeRecoveryDraft(saved.payload, saved.payload, saved.revision)).toBe(true);
    // The replica's copy replaced the form: another device changed a value meanwhile.
    const replica = {...structuredClone(acknowledged), part2_details: {purpose: 'Changed on the server'}};
    const walks = vi.mocked(diffServerAgainstBaseline);
    walks.mockClear();
    const walksAtEditPut: number[] = [];
    const put = IDBObjectStore.prototype.put;
    const puts = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, value, key) {
      if ((value as {part?: unknown}).part === 'edit') walksAtEditPut.push(walks.mock.calls.length);
      return put.call(this, value, key);
    });
    try {
      // Two keys in one task: the second takes over before the first key's edit is on disk.
      const first = {...replica, siteAddress: 'Saved!'};
      const second = {...first, siteAddress: 'Saved!!'};
      await Promise.all([
        commitRecoveryDraft(first, {}, undefined, false, undefined, replica),
        commitRecoveryDraft(second, {}, undefined, false, undefined, first),
      ]);
    } finally {
      puts.mockRestore();
    }
    expect(walksAtEditPut[0]).toBe(0);
    expect(walks).toHaveBeenCalledTimes(1);
    const expected = {payload: {siteAddress: 'Saved!!'}, baseline: {siteAddress: 'Saved', part2_details: {purpose: 'Changed on the server'}}};
    expect(readRecoveryDraft('r1')).toMatchObject(expected);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject(expected);
  });

  type StoredRecord = Record<string, unknown>;
  const isEdit = (r: StoredRecord) => r.part === 'edit';

  /** A connection of its own, open before typing: a read on it starts in the task that calls it. */
  function openRaw(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(RECOVERY_DATABASE, 1);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  /** What is on disk once the transactions started so far have run: what a page killed now leaves. */
  function diskNow(db: IDBDatabase): Promise<StoredRecord[]> {
    const request = db.transaction('drafts', 'readonly').objectStore('drafts').getAll();
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result as StoredRecord[]);
      request.onerror = () => reject(request.error);
    });
  }

  async function restoreDisk(records: readonly StoredRecord[]): Promise<void> {
    await clearRawRecords();
    for (const record of records) await putRawRecord(record);
  }

  /** A report saved once and acknowledged, so that what is typed next is sent as field edits. */
  async function savedReport(client: ReturnType<typeof fakeSyncClient>['client']): Promise<ReportDocument> {
    const created = {id: 'r5', companyId: 'co-1', siteAddress: '', observations: [], boards: []};
    await commitRecoveryDraft(created, {isFirstSave: true});
    expect(await submitReportSave(client, created)).toBe('acknowledged');
    return created;
  }

  /** Types `text` key by key, as fast as the page takes it, and reads the disk as it stands straight after the last key. */
  async function typeThenKill(start: ReportDocument, text: string, baseline?: ReportDocument) {
    const raw = await openRaw();
    let previous = start;
    const commits: Promise<RecoveryDraft>[] = [];
    for (let n = 1; n <= text.length; n++) {
      const next = {...previous, siteAddress: `${String(start.siteAddress)}${text.slice(0, n)}`};
      commits.push(commitRecoveryDraft(next, {}, baseline, false, undefined, previous));
      previous = next;
    }
    const killed = diskNow(raw);
    const drafts = await Promise.all(commits);
    raw.close();
    return {killed: await killed, last: drafts.at(-1)!, report: previous};
  }

  it('puts each key on disk as it is committed: a page killed before the draft is written reads every key in order, and folds them', async () => {
    const {client, sent} = fakeSyncClient(owner);
    const start = await savedReport(client);
    const text = 'Loose socket in the hall';
    const {killed, last, report} = await typeThenKill(start, text);

    // The draft's own record had not moved yet: only the edits hold what was typed.
    const main = killed.find((r) => r.key === last.key)!;
    expect(main.revision).not.toBe(last.revision);
    expect(killed.filter(isEdit)).toHaveLength(text.length);

    // Without the kill, the draft's write took the edits in.
    const settled = await rawRecords();
    expect(settled.filter(isEdit)).toEqual([]);
    expect(recordAt(settled, last.key)).toMatchObject({revision: last.revision});

    await restoreDisk(killed);
    await reload();
    expect(readRecoveryDraft('r5')).toMatchObject({revision: last.revision, pending: true, payload: {siteAddress: text}});
    expect(readRecoveryDraft('r5')!.fieldEdits!.map((e) => e.sequence)).toEqual(last.fieldEdits!.map((e) => e.sequence));
    // That load folds them into the draft's record.
    await vi.waitFor(async () => expect((await rawRecords()).filter(isEdit)).toEqual([]), {timeout: 5_000});
    await reload();
    expect(readRecoveryDraft('r5')).toMatchObject({revision: last.revision, payload: {siteAddress: text}});

    expect(await submitReportSave(client, report)).toBe('acknowledged');
    expect(sent.at(-1)!.args.operations).toEqual([expect.objectContaining({fieldPath: ['siteAddress'], data: expect.objectContaining({siteAddress: text})})]);
  });

  /** A saved report typed into ("Typed before") and the page reloaded: the draft the next page's keys continue. */
  async function draftTypedBeforeReload() {
    const {client} = fakeSyncClient(owner);
    const start = await savedReport(client);
    await commitRecoveryDraft({...start, siteAddress: 'Typed before'}, {}, undefined, false, undefined, start);
    await reload();
    rememberRecoveryOrigin('r5');
    return readRecoveryDraft('r5')!;
  }

  it("puts a page's first draft of a report on disk whole with its first key, and the keys after it on top", async () => {
    const {killed, last} = await typeThenKill({...server, siteAddress: ''}, 'Flat 2', server);
    expect(recordAt(killed, last.key)).toBeUndefined();
    await restoreDisk(killed);
    await reload();
    expect(readRecoveryDraft('r1')).toMatchObject({key: last.key, revision: last.revision, pending: true, payload: {siteAddress: 'Flat 2'}, baseline: server});
    await vi.waitFor(async () => expect(recordAt(await rawRecords(), last.key)).toMatchObject({revision: last.revision}), {timeout: 1_500});
  });

  it('puts the first keys after a reload on top of the draft they continue, before their own record is written', async () => {
    const parent = await draftTypedBeforeReload();
    const {killed, last} = await typeThenKill(parent.payload, ' and after');
    expect(last.parent).toEqual({key: parent.key, revision: parent.revision});
    expect(recordAt(killed, last.key)).toBeUndefined();

    await restoreDisk(killed);
    await reload();
    expect(readRecoveryDraft('r5')).toMatchObject({key: last.key, revision: last.revision, payload: {siteAddress: 'Typed before and after'}});
    expect(readRecoveryDraft('r5')!.baseline).toEqual(parent.baseline);
    // That load writes its record at once, well before patches are folded, so a line of killed pages stays short.
    await vi.waitFor(async () => expect(recordAt(await rawRecords(), last.key)).toMatchObject({revision: last.revision}), {timeout: 1_500});
    await reload();
    expect(readRecoveryDraft('r5')).toMatchObject({key: last.key, payload: {siteAddress: 'Typed before and after'}});
  });

  it('puts every key typed after a reload on disk while the first write of its draft is still running', async () => {
    const parent = await draftTypedBeforeReload();
    const before = await rawRecords();

    // A write of a whole draft holds its transaction open, as a large one does on a loaded machine.
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    let held = false;
    const getAllKeys = IDBObjectStore.prototype.getAllKeys;
    const get = IDBObjectStore.prototype.get;
    const reads = vi.spyOn(IDBObjectStore.prototype, 'getAllKeys').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (this.transaction.mode === 'readwrite') {
        held = true;
        let open = true;
        void released.then(() => (open = false));
        const spin = () => {
          if (open) get.call(this, 'held').onsuccess = spin;
        };
        spin();
      }
      return getAllKeys.apply(this, args);
    });
    // What a kill leaves: the disk as it was, and the edits whose transactions completed.
    const completed: StoredRecord[] = [];
    const put = IDBObjectStore.prototype.put;
    const puts = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, value, key) {
      if ((value as StoredRecord).part === 'edit') this.transaction.addEventListener('complete', () => completed.push(structuredClone(value as StoredRecord)));
      return put.call(this, value, key);
    });

    // One key per task, as a browser delivers them.
    const word = ' and after';
    const commits: Promise<RecoveryDraft>[] = [];
    let previous = parent.payload;
    for (const key of word) {
      const next = {...previous, siteAddress: `${String(previous.siteAddress)}${key}`};
      commits.push(commitRecoveryDraft(next, {}, undefined, false, undefined, previous));
      previous = next;
      await new Promise((r) => setTimeout(r, 5));
    }
    await new Promise((r) => setTimeout(r, 50));
    const atKill = [...completed];
    release();
    const drafts = await Promise.all(commits);
    // Its edits hold it, so nothing counts as kept only in memory.
    expect(hasUnsavedRecovery()).toBe(false);
    // Without the kill, the draft's own record is written in the end.
    await vi.waitFor(async () => expect(recordAt(await rawRecords(), drafts.at(-1)!.key)).toMatchObject({revision: drafts.at(-1)!.revision}), {timeout: 5_000});
    reads.mockRestore();
    puts.mockRestore();
    expect(held).toBe(true);

    await restoreDisk([...before, ...atKill]);
    await reload();
    expect(readRecoveryDraft('r5')).toMatchObject({revision: drafts.at(-1)!.revision, payload: {siteAddress: 'Typed before and after'}});
  });

  it.each([
    ['is missing', (records: StoredRecord[], edit: StoredRecord) => records.filter((r) => r !== edit)],
    [
      'does not fit the text before it',
      (records: StoredRecord[], edit: StoredRecord) =>
        records.map((r) => (r === edit ? {...r, removed: 'x', splice: {...(r.splice as object), remove: 1}} : r)),
    ],
  ])('reads a draft up to the key before an edit that %s, and keeps it readable', async (_name, damage) => {
    const {client} = fakeSyncClient(owner);
    const start = await savedReport(client);
    const {killed} = await typeThenKill(start, 'Fused spur');
    const edits = killed.filter(isEdit).sort((a, b) => (a.stamp as number) - (b.stamp as number));
    await restoreDisk(damage(killed, edits[4]!));
    resetRecoveryStoreForTests();
    await expect(refreshRecoveryRecords()).resolves.toBeUndefined();
    expect(readRecoveryDraft('r5')!.payload.siteAddress).toBe('Fuse');
  });

  it('brings a draft written behind the keys already on disk up to the newest of them', async () => {
    const {client} = fakeSyncClient(owner);
    const start = await savedReport(client);
    const raw = await openRaw();
    const first = {...start, siteAddress: 'R'};
    const later = [
      {...first, siteAddress: 'RC'},
      {...first, siteAddress: 'RCD'},
    ];
    let killed: Promise<StoredRecord[]> | null = null;
    const commits: Promise<unknown>[] = [];
    // The two keys come while the first key's draft write is reading the record it replaces.
    const getAllKeys = IDBObjectStore.prototype.getAllKeys;
    const reads = vi.spyOn(IDBObjectStore.prototype, 'getAllKeys').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (!killed) {
        killed = diskNow(raw);
        commits.push(commitRecoveryDraft(later[0]!, {}, undefined, false, undefined, first));
        commits.push(commitRecoveryDraft(later[1]!, {}, undefined, false, undefined, later[0]));
      }
      return getAllKeys.apply(this, args);
    });
    const firstWrite = commitRecoveryDraft(first, {}, undefined, false, undefined, start);
    const written = readRecoveryDraft('r5')!;
    await firstWrite;
    await Promise.all(commits);
    reads.mockRestore();
    raw.close();
    // Killed once that write is done: its record is at the first key, and one edit brings it up to the last.
    const disk = await killed!;
    expect(recordAt(disk, written.key)).toMatchObject({revision: written.revision});
    await restoreDisk(disk);
    await reload();
    expect(readRecoveryDraft('r5')!.payload.siteAddress).toBe('RCD');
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

  it('writes a burst of keystrokes as one small edit each and a few writes of the draft, keeping the last text and every edit', async () => {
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
    const written = puts.mock.calls.map(([value]) => value as {key: unknown; part?: string});
    puts.mockRestore();
    const edits = written.filter((v) => v.part === 'edit');
    expect(edits.length).toBeGreaterThanOrEqual(text.length);
    // Each holds its own keystroke, not the edits before it.
    const sizes = edits.map((v) => JSON.stringify(v).length);
    expect(Math.max(...sizes)).toBeLessThan(2 * Math.min(...sizes));
    const drafts = written.filter((v) => typeof v.key === 'string');
    expect(drafts.length).toBeGreaterThan(0);
    expect(drafts.length).toBeLessThan(5);

    await reload();
    expect(readRecoveryDraft('r3')!.payload.siteAddress).toBe(text);
    expect(await submitReportSave(client, previous)).toBe('acknowledged');
    expect(sent.at(-1)!.args.operations).toEqual([expect.objectContaining({fieldPath: ['siteAddress'], data: expect.objectContaining({siteAddress: text})})]);
  });

  it('keeps a value that lost to another device for review until it is applied again or discarded', async () => {
    // The server settles the first field write of each batch to the other device's value.
    const {client, sent} = fakeSyncClient(owner, (m) =>
      m.name === 'data.reportFields'
        ? {type: 'success', data: {settledFields: [{index: 0, data: {id: 'r4', siteAddress: `Other ${sent.length}`}}]}}
        : {type: 'success'},
    );
    const created = {id: 'r4', companyId: 'co-1', siteAddress: '', observations: [], boards: []};
    await commitRecoveryDraft(created, {isFirstSave: true});
    expect(await submitReportSave(client, created)).toBe('acknowledged');
    const typed = {...created, siteAddress: 'Typed here'};
    await commitRecoveryDraft(typed, {}, undefined, false, undefined, created);
    expect(await submitReportSave(client, typed)).toBe('acknowledged');

    // The draft shows the server's value; this device's own is held, and survives a reload.
    await reload();
    expect(readRecoveryDraft('r4')!.payload.siteAddress).toBe('Other 2');
    expect(heldRecoveryFields().map((h) => [h.field.fieldPath, h.field.mine, h.field.theirs])).toEqual([[['siteAddress'], 'Typed here', 'Other 2']]);

    // Applied again, it is a new edit based on the value the server kept.
    const [held] = heldRecoveryFields();
    const next = await applyHeldField('r4', held!.field.id);
    expect(next.payload.siteAddress).toBe('Typed here');
    expect(heldRecoveryFields()).toEqual([]);
    const accept = fakeSyncClient(owner);
    expect(await submitReportSave(accept.client, next.payload)).toBe('acknowledged');
    expect(accept.sent[0]!.args.operations).toEqual([
      expect.objectContaining({
        fieldPath: ['siteAddress'],
        base: expect.objectContaining({siteAddress: 'Other 2'}),
        data: expect.objectContaining({siteAddress: 'Typed here'}),
      }),
    ]);

    // A second loss, discarded: the value is dropped and nothing is sent for it.
    const again = {...next.payload, siteAddress: 'Typed twice'};
    await commitRecoveryDraft(again, {}, undefined, false, undefined, next.payload);
    expect(await submitReportSave(client, again)).toBe('acknowledged');
    const [second] = heldRecoveryFields();
    expect(second!.field.mine).toBe('Typed twice');
    const before = sent.length;
    await discardHeldField('r4', second!.field.id);
    await reload();
    expect(heldRecoveryFields()).toEqual([]);
    expect(sent.length).toBe(before);
    await expect(discardHeldField('r4', second!.field.id)).rejects.toThrow('This value changed while reviewing. Check it again.');
  });
});
