import 'fake-indexeddb/auto';
import v8 from 'node:v8';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {getStorageHealth, isStoragePaused, resetStorageHealth} from '../platform/storageHealth.ts';
import {CERTIFICATE_EDIT_DENIED} from '../domain/officeRules.ts';
import {mutators} from '../data/mutators.ts';
import type {PlainObject} from '../base/merge.ts';
import type {RowOperation} from '../data/rowOperation.ts';
import {
  ACKNOWLEDGEMENT_PENDING_MESSAGE,
  commitJournal,
  enqueueOfflineMutations,
  getOfflineQueue,
  getOwnedOfflineQueue,
  groupOfflineMutations,
  JOURNAL_KEY,
  OFFLINE_MUTATION_QUEUE_UPDATED_EVENT,
  OFFLINE_WRITES_CHANNEL,
  isBatchCommitted,
  isTransientSyncError,
  journalEntryNeedsReview,
  operationDependencyKeys,
  planAutoArchive,
  readReportWriteAck,
  REPLAY_WINDOW,
  replayOfflineQueue,
  ROW_LOOKUP_WINDOW,
  runJournaledMutation,
  runJournaledTransaction,
  subscribeBatchCommitted,
  TRAINING_WRITE_MESSAGE,
  verifyJournalStorage,
  type MutationOutcome,
  type OfflineMutation,
  type PlannerReportSummary,
} from './journal.ts';
import {deleteJournalDatabase, fakeSyncClient, installWebLocks} from './journalTestKit.ts';
import {openKeyval} from './keyval.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';

const toastError = vi.hoisted(() => vi.fn());
vi.mock('../ui/toast.tsx', () => ({toast: {error: toastError}}));

const owner = {userId: 'u-1', companyId: 'co-1'};
const TRAINING = 'training-0a1b2c3d-0000-4000-8000-000000000001';
const locks = installWebLocks();

beforeEach(async () => {
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner(owner);
});

afterEach(() => {
  vi.restoreAllMocks();
  setOfflineOwner(null);
});

const op = (table: string, operation: RowOperation['operation'], data: Record<string, unknown>, base?: Record<string, unknown> | null): RowOperation => ({
  table,
  operation,
  data,
  ...(base !== undefined ? {base} : {}),
});

describe('dependency keys', () => {
  const journal: RowOperation[] = [
    op('distribution_boards', 'upsert', {id: 'b1', reportId: 'r1'}, null),
    op('report_circuits', 'upsert', {id: 'c1', boardId: 'b1'}, null),
    op('el_lighting_faults', 'upsert', {id: 'f1', logbookId: 'lb1', assetId: 'a1'}, null),
    op('el_lighting_assets', 'upsert', {id: 'a1', logbookId: 'lb1'}, null),
  ];
  it.each([
    ['a report row', op('eicr_reports', 'update', {id: 'r1', siteAddress: 'x'}), ['report:r1', 'row:eicr_reports:r1']],
    [
      'a circuit test reaches its board and report through the journal',
      op('report_circuit_tests', 'update', {id: 'c1', cont_r1: '0.4'}, {id: 'c1', circuitId: 'c1'}),
      ['report:r1', 'row:distribution_boards:b1', 'row:report_circuit_tests:c1', 'row:report_circuits:c1'],
    ],
    [
      'a lighting repair follows fault, asset and logbook',
      op('el_lighting_repairs', 'upsert', {id: 'p1', faultId: 'f1'}, null),
      ['logbook:lb1', 'row:el_lighting_assets:a1', 'row:el_lighting_faults:f1', 'row:el_lighting_repairs:p1'],
    ],
    [
      'an EIC board names its report by eicReportId',
      op('distribution_boards', 'upsert', {id: 'b9', eicReportId: 'e1'}, null),
      ['report:e1', 'row:distribution_boards:b9'],
    ],
    [
      'tester defaults follow instrument and user',
      op('tester_equipment_defaults', 'upsert', {id: 'd1', instrumentId: 't1', userId: 'u1'}, null),
      ['row:tester_equipment_defaults:d1', 'row:testing_equipment:t1', 'row:user:u1'],
    ],
    ['an unrelated client row', op('client', 'insert', {id: 'cl1', name: 'A'}, null), ['row:client:cl1']],
  ])('%s', (_name, operation, expected) => {
    expect(operationDependencyKeys([operation], journal)).toEqual(expected);
  });
});

describe('recording', () => {
  it('turns an insert over a queued row into an update whose base is the queued row', async () => {
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl1', name: 'Acme'}, null)]);
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl1', name: 'Acme Ltd'}, null)]);
    const [first, second] = await getOfflineQueue();
    expect(first).toMatchObject({operation: 'insert', base: null, id: `${first!.batchId}-0`, owner});
    expect(second).toMatchObject({operation: 'update', base: {id: 'cl1', name: 'Acme'}, data: {id: 'cl1', name: 'Acme Ltd'}});
    expect(second!.batchId).not.toBe(first!.batchId);
  });

  it('answers from the copy it committed, reads the store again after another window wrote, and never before a write it began', async () => {
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl1', name: 'Acme'}, null)]);
    const transactions = vi.spyOn(IDBDatabase.prototype, 'transaction');
    const ids = (queue: OfflineMutation[]) => queue.map((entry) => entry.data.id);
    const together = await Promise.all([getOfflineQueue(), getOwnedOfflineQueue(), getOfflineQueue()]);
    expect(together.map(ids)).toEqual([['cl1'], ['cl1'], ['cl1']]);
    expect(transactions).not.toHaveBeenCalled();

    // Another window appends a batch straight into the store and says so on the writes channel.
    const stored = together[0]!;
    const theirs = {...stored[0]!, id: 'b9-0', batchId: 'b9', data: {id: 'cl9', name: 'Other tab'}};
    const db = await openKeyval();
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction('keyval', 'readwrite');
      tx.objectStore('keyval').put([...stored, theirs], JOURNAL_KEY);
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    const heard = new Promise<void>((resolve) => window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, () => resolve(), {once: true}));
    const channel = new BroadcastChannel(OFFLINE_WRITES_CHANNEL);
    channel.postMessage('changed');
    channel.close();
    await heard;
    transactions.mockClear();
    const shared = await Promise.all([getOfflineQueue(), getOwnedOfflineQueue()]);
    expect(shared.map(ids)).toEqual([
      ['cl1', 'cl9'],
      ['cl1', 'cl9'],
    ]);
    expect(transactions).toHaveBeenCalledTimes(1);
    expect(ids(await getOfflineQueue())).toEqual(['cl1', 'cl9']);
    expect(transactions).toHaveBeenCalledTimes(1);

    const before = getOfflineQueue();
    const write = enqueueOfflineMutations([op('client', 'insert', {id: 'cl2', name: 'Bolt'}, null)]);
    const after = getOfflineQueue();
    await write;
    expect(ids(await before)).toEqual(['cl1', 'cl9']);
    expect(ids(await after)).toEqual(['cl1', 'cl9', 'cl2']);

    // The listeners told of a commit read at once, and take the copy it left.
    transactions.mockClear();
    const listenerReads: Promise<OfflineMutation[]>[] = [];
    const listener = () => listenerReads.push(getOfflineQueue());
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, listener);
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl3', name: 'Cray'}, null)]);
    window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, listener);
    expect(listenerReads).toHaveLength(1);
    expect(ids(await listenerReads[0]!)).toEqual(['cl1', 'cl9', 'cl2', 'cl3']);
    expect(transactions).toHaveBeenCalledTimes(1);
  });

  it('reads the store again after one of its own commits failed', async () => {
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl1', name: 'Acme'}, null)]);
    const transactions = vi.spyOn(IDBDatabase.prototype, 'transaction');
    await expect(
      commitJournal(async (entries) => {
        expect(entries).toHaveLength(1);
        throw new Error('planned failure');
      }),
    ).rejects.toThrow('planned failure');
    transactions.mockClear();
    expect(await getOfflineQueue()).toHaveLength(1);
    expect(transactions).toHaveBeenCalledTimes(1);
    expect(await getOfflineQueue()).toHaveLength(1);
    expect(transactions).toHaveBeenCalledTimes(1);
  });

  it('records a repeated save once and keeps other owners apart', async () => {
    const offline = fakeSyncClient(owner);
    offline.state.current.name = 'disconnected';
    const write = () => runJournaledMutation(offline.client, mutators.client.update({id: 'cl1', name: 'New'}));
    offline.rows.set('client:cl1', {id: 'cl1', ownerId: 'u-1', name: 'Old'});
    expect(await write()).toBe('queued');
    expect(await write()).toBe('queued');
    const queue = await getOfflineQueue();
    expect(queue).toHaveLength(1);
    expect(queue[0]).toMatchObject({operation: 'update', base: {id: 'cl1', ownerId: 'u-1', name: 'Old'}});

    setOfflineOwner({userId: 'u-2', companyId: 'co-1'});
    expect(await getOwnedOfflineQueue()).toEqual([]);
  });

  it('refuses training rows and a client of another account before anything is recorded', async () => {
    const {client, state} = fakeSyncClient(owner);
    state.current.name = 'disconnected';
    await expect(runJournaledMutation(client, mutators.distribution_boards.insert({id: 'b1', reportId: TRAINING}))).rejects.toThrow(TRAINING_WRITE_MESSAGE);
    const other = fakeSyncClient({userId: 'u-9', companyId: 'co-1'});
    await expect(runJournaledMutation(other.client, mutators.client.insert({id: 'c'}))).rejects.toThrow(
      'The account changed before this write. Its previous saved work is retained.',
    );
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('stores the keys of a large batch once, also after a repair rewrites it', async () => {
    // A first save of a big board schedule: one batch of hundreds of rows, each
    // key naming one of them. Keys copied per entry made the journal grow with
    // the square of the batch and its commits time out.
    const circuits = Array.from({length: 600}, (_, n) => op('report_circuits', 'update', {id: `c${n}`, feedsBoardId: 'b2'}, {id: `c${n}`, boardId: 'b1'}));
    await enqueueOfflineMutations([...circuits, op('distribution_boards', 'upsert', {id: 'b2', reportId: 'r1'}, null)]);
    const shared = async () => {
      const queue = await getOfflineQueue();
      expect(queue).toHaveLength(601);
      expect(queue[0]!.dependencyKeys.length).toBeGreaterThan(600);
      expect(new Set(queue.map((e) => e.dependencyKeys)).size).toBe(1);
      expect(v8.serialize(queue).length).toBeLessThan(601 * 601 * 4);
      return queue;
    };
    const before = await shared();

    // Refused for the board order, then repaired (rewritten) and refused again for another reason: it stays queued.
    const message = 'insert or update on table "report_circuits" violates foreign key constraint "fk_report_circuits_feeds_board"';
    await replayOfflineQueue(fakeSyncClient(owner, () => ({type: 'error', error: {type: 'app', message}})).client);
    await replayOfflineQueue(fakeSyncClient(owner, () => ({type: 'error', error: {type: 'app', message: 'Refused for the test.'}})).client);
    const after = await shared();
    expect(after[0]!.batchId).not.toBe(before[0]!.batchId);
    expect(after[0]!.table).toBe('distribution_boards');
  });

  it('records a transaction as one batch and refuses other calls', async () => {
    const {client, state} = fakeSyncClient(owner);
    state.current.name = 'disconnected';
    await runJournaledTransaction(client, (tx) => {
      tx.client!.insert({id: 'cl1', name: 'A'});
      tx.client!.update({id: 'cl1', name: 'B'});
    });
    const queue = await getOfflineQueue();
    expect(queue.map((e) => e.batchId).filter((v, i, a) => a.indexOf(v) === i)).toHaveLength(1);
    expect(queue.map((e) => [e.operation, e.base])).toEqual([
      ['insert', null],
      ['update', {id: 'cl1', name: 'A'}],
    ]);
    await expect(runJournaledTransaction(client, (tx) => (tx.client as never as Record<string, () => void>).merge!())).rejects.toThrow(
      'Unsupported offline batch operation: client.merge',
    );
    await expect(runJournaledTransaction(client, (tx) => tx.client!.insert('x' as never))).rejects.toThrow(
      'Offline batch mutation client.insert requires an object payload.',
    );
  });
});

describe('row lookups of a write', () => {
  /** A client that looks connected but whose server never answers a lookup; its replica holds each row. */
  function silentServer() {
    const kit = fakeSyncClient(owner);
    const asked: string[] = [];
    (kit.client as unknown as {run: unknown}).run = async (query: {args: {id?: string}}, options?: {type?: string}) => {
      asked.push(`${options?.type ?? 'local'}:${query.args.id}`);
      if (options?.type === 'complete') return new Promise(() => undefined);
      return {id: query.args.id, name: 'Stored'};
    };
    /** The bases the write recorded, as the server was sent them. */
    const sentBases = () => kit.sent.flatMap((m) => m.args.operations.map((o) => o.base));
    return {client: kit.client, asked, sentBases};
  }
  const renameFive = (tx: Parameters<Parameters<typeof runJournaledTransaction>[1]>[0]) => {
    for (const n of [1, 2, 3, 4, 5]) tx.client!.update({id: `cl${n}`, name: `Renamed ${n}`});
  };
  const stored = [1, 2, 3, 4, 5].map((n) => ({id: `cl${n}`, name: 'Stored'}));

  it('waits out a silent server once per write, then takes every base from the replica', async () => {
    const {client, asked, sentBases} = silentServer();
    await runJournaledTransaction(client, renameFive);
    expect(asked.filter((a) => a.startsWith('complete:'))).toEqual(['complete:cl1']);
    expect(sentBases()).toEqual(stored);
  }, 15_000);

  it('asks only the replica while the browser knows it is offline, and nothing for rows whose base the write gives', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const {client, asked, sentBases} = silentServer();
    await runJournaledTransaction(client, renameFive);
    expect(asked).toEqual([1, 2, 3, 4, 5].map((n) => `local:cl${n}`));

    asked.length = 0;
    await runJournaledTransaction(client, (tx) => {
      tx.client!.insert({id: 'new-1', name: 'Fresh'}, {base: null});
      tx.client!.update({id: 'cl1', name: 'Again'}, {base: {id: 'cl1', name: 'Renamed 1'}});
    });
    expect(asked).toEqual([]);
    expect(sentBases()).toEqual([...stored, null, {id: 'cl1', name: 'Renamed 1'}]);
  });

  it('looks the rows of a large write up a window at a time after the first, each base on its own operation', async () => {
    const kit = fakeSyncClient(owner);
    let open = 0;
    const inFlight: number[] = [];
    (kit.client as unknown as {run: unknown}).run = async (query: {args: {table: string; id: string}}, options?: {type?: string}) => {
      inFlight.push(++open);
      await new Promise((r) => setTimeout(r, 2));
      open--;
      // Every row is looked up once, from the server: the replica is never asked while it answers.
      expect(options?.type).toBe('complete');
      return query.args.id === 'o7' ? undefined : {id: query.args.id, reportId: 'r1', observationText: `Text of ${query.args.id}`};
    };
    const ids = Array.from({length: 100}, (_, n) => `o${n}`);
    await runJournaledTransaction(kit.client, (tx) => {
      for (const id of ids) tx.report_observations!.delete({id});
    });
    expect(inFlight).toHaveLength(100);
    expect(inFlight[0]).toBe(1);
    expect(Math.max(...inFlight)).toBe(ROW_LOOKUP_WINDOW);
    const bases = kit.sent.flatMap((m) => m.args.operations.map((o) => [(o.data as PlainObject).id, o.base]));
    expect(bases).toEqual(ids.map((id) => [id, id === 'o7' ? null : {id, reportId: 'r1', observationText: `Text of ${id}`}]));
  });
});

describe('office_staff writes', () => {
  const office = {userId: 'u-1', companyId: 'co-1', role: 'office_staff'};
  const report = {id: 'r1', companyId: 'co-1', siteAddress: 'Old', part2_details: {purpose: 'A'}};
  it.each([
    ['job details of an existing report', [op('eicr_reports', 'update', {id: 'r1', siteAddress: 'New', status: 'col-2'}, report)], null],
    ['technical content of an existing report', [op('eicr_reports', 'update', {id: 'r1', part2_details: {purpose: 'B'}}, report)], CERTIFICATE_EDIT_DENIED],
    [
      'a board of a report created in the batch',
      [
        op('eicr_reports', 'insert', {id: 'r2', companyId: 'co-1'}, null),
        op('distribution_boards', 'insert', {id: 'b2', reportId: 'r2'}, null),
        op('report_circuits', 'insert', {id: 'c2', boardId: 'b2'}, null),
      ],
      null,
    ],
    ['a board of an existing report', [op('distribution_boards', 'insert', {id: 'b3', reportId: 'r1'}, null)], CERTIFICATE_EDIT_DENIED],
    ['deleting a report', [op('eicr_reports', 'delete', {id: 'r1'}, report)], CERTIFICATE_EDIT_DENIED],
  ])('%s', async (_name, operations, refusal) => {
    const {client, state} = fakeSyncClient(office);
    state.current.name = 'disconnected';
    const write = runJournaledMutation(client, mutators.data.batch({operations: operations as never}));
    if (refusal) await expect(write).rejects.toThrow(refusal);
    else expect(await write).toBe('queued');
    expect(await getOfflineQueue()).toHaveLength(refusal ? 0 : operations.length);
  });
});

describe('commit failures', () => {
  it('times out a commit that cannot get the store and pauses storage', async () => {
    const db = await openKeyval();
    // Another transaction holds the store for longer than the commit may wait.
    const holder = db.transaction('keyval', 'readwrite');
    const until = Date.now() + 5_000;
    const spin = () => {
      if (Date.now() < until) holder.objectStore('keyval').get('x').onsuccess = spin;
    };
    spin();
    await expect(enqueueOfflineMutations([op('client', 'insert', {id: 'c'}, null)])).rejects.toThrow('The journal commit timed out.');
    expect(getStorageHealth()).toMatchObject({status: 'unhealthy', source: 'journal', operation: 'commit mutation journal', reason: 'timeout'});
    await new Promise((resolve) => (holder.oncomplete = resolve));
    expect(await getOfflineQueue()).toEqual([]);
  }, 10_000);

  it('aborts on an error while computing and refuses writes while storage is paused', async () => {
    await expect(
      commitJournal(async () => {
        throw new Error('bad state');
      }),
    ).rejects.toThrow('bad state');
    expect(isStoragePaused()).toBe(true);
    const {client} = fakeSyncClient(owner);
    await expect(runJournaledMutation(client, mutators.client.insert({id: 'c'}))).rejects.toThrow('Editing is paused');
  });

  it('verifies the journal store by a probe write', async () => {
    await expect(verifyJournalStorage()).rejects.toThrow('The saved-work journal is missing.');
    await openKeyval();
    await expect(verifyJournalStorage()).resolves.toBeUndefined();
  });
});

describe('failure texts', () => {
  it.each([
    ['Server acknowledgement pending. Your change remains saved locally.', true],
    ['photo upload is waiting for the connection', true],
    ['Photo upload timed out.', true],
    ['Failed to fetch', true],
    ['NetworkError when attempting to fetch resource.', true],
    ['disconnected', true],
    ['Not connected to the sync server', true],
    ['offline', true],
    ['offlineish', false],
    ['The client is disconnected', false],
    ['Sync conflict at part1_details. Your saved change is retained for review.', false],
    ['This row is outside your authorized company or role.', false],
  ])('%s → %s', (text, transient) => {
    expect(isTransientSyncError(text)).toBe(transient);
    const entry = {lastError: text} as OfflineMutation;
    expect(journalEntryNeedsReview(entry)).toBe(!transient);
  });
});

describe('replay', () => {
  const report = (id: string, site: string) => op('eicr_reports', 'update', {id, siteAddress: site}, {id, siteAddress: 'Old'});

  it('sends each batch under its own id, marks a conflict, holds what depends on it and sends what does not', async () => {
    await enqueueOfflineMutations([report('r1', 'A')]);
    await enqueueOfflineMutations([report('r1', 'B')]);
    await enqueueOfflineMutations([op('client', 'insert', {id: 'cl1', name: 'X'}, null)]);
    const conflict = 'Sync conflict at siteAddress. Your saved change is retained for review.';
    const {client, sent} = fakeSyncClient(owner, (m) =>
      m.args.operations[0]!.table === 'eicr_reports' ? {type: 'error', error: {type: 'app', message: conflict}} : {type: 'success'},
    );
    const [firstBatch] = await getOfflineQueue();
    expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 1});
    expect(sent.map((m) => [m.name, m.args.operationId === undefined])).toEqual([
      ['data.batch', false],
      ['data.batch', false],
    ]);
    expect(sent[0]!.args).toMatchObject({operationId: firstBatch!.batchId, ownerId: 'u-1', companyId: 'co-1'});
    expect(locks.names).toContain('kelvanor-offline-replay:u-1:co-1');
    const left = await getOfflineQueue();
    expect(left).toHaveLength(2);
    expect(left[0]).toMatchObject({lastError: conflict, conflictedAt: expect.any(Number)});
    expect(left[0]!.rejectedAt).toBeUndefined();
    expect(left[1]!.lastError).toBeUndefined();

    // A later run does not retry the conflicted batch, nor anything behind it.
    expect(await replayOfflineQueue(client)).toEqual({replayed: 0, failed: 0});
    expect(sent).toHaveLength(2);
  });

  it('marks a refusal as rejected and starts nothing new after a network failure', async () => {
    // More independent batches than may wait at once, so some are still unsent when the failure arrives.
    const ids = Array.from({length: REPLAY_WINDOW + 2}, (_, n) => `c${n}`);
    for (const id of ids) await enqueueOfflineMutations([op('client', 'update', {id, name: id.toUpperCase()}, {id})]);
    const answers = [
      {type: 'error', error: {type: 'app', message: 'This row is outside your authorized company or role.'}},
      {type: 'error', error: {type: 'zero', message: 'disconnected'}},
    ] as const;
    const {client, sent} = fakeSyncClient(owner, (m) => answers[ids.indexOf(String((m.args.operations[0]!.data as PlainObject).id))] ?? answers[1]);
    const outcome = await replayOfflineQueue(client);
    expect(outcome.replayed).toBe(0);
    expect(outcome.failed).toBe(sent.length);
    expect(sent.length).toBeGreaterThanOrEqual(2);
    expect(sent.length).toBeLessThanOrEqual(REPLAY_WINDOW);
    const [a, b, ...rest] = await getOfflineQueue();
    expect(a).toMatchObject({rejectedAt: expect.any(Number)});
    expect(b).toMatchObject({lastError: 'disconnected'});
    expect(b!.rejectedAt).toBeUndefined();
    expect(journalEntryNeedsReview(b!)).toBe(false);
    // Whatever was not sent before the failure is untouched, for the next run.
    const unsent = rest.slice(sent.length - 2);
    expect(unsent.length).toBeGreaterThanOrEqual(2);
    for (const entry of unsent) expect(entry.lastError).toBeUndefined();
  });

  it('tells of a batch committed by the server while it is still in the journal, and of none the server refused', async () => {
    await enqueueOfflineMutations([report('r1', 'A')]);
    await enqueueOfflineMutations([op('client', 'update', {id: 'cl1', name: 'X'}, {id: 'cl1'})]);
    const [saved, refused] = groupOfflineMutations(await getOfflineQueue()).map((b) => b[0]!.batchId);
    const {client} = fakeSyncClient(owner, (m) =>
      m.args.operations[0]!.table === 'client'
        ? {type: 'error', error: {type: 'app', message: 'This row is outside your authorized company or role.'}}
        : {type: 'success'},
    );
    const seen: Array<[boolean, boolean]> = [];
    const stop = subscribeBatchCommitted(() => seen.push([isBatchCommitted(saved!), isBatchCommitted(refused!)]));
    try {
      expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 1});
    } finally {
      stop();
    }
    // Told once on the server's answer, before the batch is written out of the journal, and once when it has left.
    expect(seen).toEqual([
      [true, false],
      [false, false],
    ]);
    expect(isBatchCommitted(saved!)).toBe(false);
    expect((await getOfflineQueue()).map((e) => e.batchId)).toEqual([refused]);
  });

  it('keeps independent batches in flight together while a batch waits for the one it depends on', async () => {
    await enqueueOfflineMutations([report('r1', 'A')]);
    await enqueueOfflineMutations([report('r2', 'B')]);
    await enqueueOfflineMutations([report('r1', 'C')]);
    const held = new Map<string, () => void>();
    const {client, sent} = fakeSyncClient(
      owner,
      (m) =>
        new Promise<MutationOutcome>((resolve) => {
          held.set(String((m.args.operations[0]!.data as PlainObject).siteAddress), () => resolve({type: 'success'}));
        }),
    );
    const sites = () => sent.map((m) => (m.args.operations[0]!.data as PlainObject).siteAddress);
    const run = replayOfflineQueue(client);
    await vi.waitFor(() => expect(sites()).toEqual(['A', 'B']));
    // The second save of r1 is not sent while the first waits for the server.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sites()).toEqual(['A', 'B']);
    held.get('B')!();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sites()).toEqual(['A', 'B']);
    held.get('A')!();
    await vi.waitFor(() => expect(sites()).toEqual(['A', 'B', 'C']));
    held.get('C')!();
    expect(await run).toEqual({replayed: 3, failed: 0});
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('drops a refused snippet alone and reports it, while the report saves behind it and other refusals stay for review', async () => {
    const snippet = (id: string, title: string) =>
      op('snippets', 'insert', {id, companyId: 'co-1', createdBy: 'u-1', title, fieldPath: 'circuit_template'}, null);
    await enqueueOfflineMutations([snippet('s1', 'Kitchen ring')]);
    await enqueueOfflineMutations([report('r1', 'A')]);
    await enqueueOfflineMutations([snippet('s2', 'Shower')]);
    // A batch that also writes another table is not the snippet's alone: it stays marked.
    await enqueueOfflineMutations([snippet('s3', 'Mixed'), op('client', 'insert', {id: 'cl1', name: 'X'}, null)]);
    const refused = 'This row is outside your authorized company or role.';
    const conflict = 'Sync conflict: this row already exists. Your change is retained.';
    const {client, sent} = fakeSyncClient(owner, (m) => {
      const ids = m.args.operations.map((o) => o.data as {id: string}).map((d) => d.id);
      if (ids.includes('s2')) return {type: 'error', error: {type: 'app', message: conflict}};
      if (ids.some((id) => id.startsWith('s'))) return {type: 'error', error: {type: 'app', message: refused}};
      return {type: 'success'};
    });
    expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 4});
    expect(sent).toHaveLength(4);
    const left = await getOfflineQueue();
    expect(left.map((e) => [e.data.id, e.rejectedAt !== undefined, e.conflictedAt !== undefined])).toEqual([
      ['s2', false, true],
      ['s3', true, false],
      ['cl1', true, false],
    ]);
    await vi.waitFor(() => expect(toastError).toHaveBeenCalledWith('Snippet not saved: Kitchen ring', {description: refused}));
    expect(toastError).toHaveBeenCalledTimes(1);
  });

  it('answers a snippet save refused while online with the refusal and leaves nothing queued', async () => {
    await enqueueOfflineMutations([report('r1', 'A')]);
    const refused = 'This row is outside your authorized company or role.';
    const {client} = fakeSyncClient(owner, (m) =>
      m.args.operations[0]!.table === 'snippets' ? {type: 'error', error: {type: 'app', message: refused}} : {type: 'success'},
    );
    await expect(runJournaledMutation(client, mutators.snippets.insert({id: 's1', companyId: 'co-1', title: 'Ring'} as never))).rejects.toThrow(refused);
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('waits 15 s for an acknowledgement, then lets the late one remove the batch', async () => {
    // Only the acknowledgement bound is shortened; every other timer runs as it is.
    const realSetTimeout = globalThis.setTimeout;
    const bounds: number[] = [];
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number) => {
      if (ms === 15_000) bounds.push(ms);
      return realSetTimeout(fn, ms === 15_000 ? 20 : ms);
    }) as typeof setTimeout);
    await enqueueOfflineMutations([op('client', 'update', {id: 'a', name: 'A'}, {id: 'a'})]);
    let answer!: (outcome: {type: 'success'}) => void;
    const {client} = fakeSyncClient(owner, () => new Promise((resolve) => (answer = resolve)));
    expect(await replayOfflineQueue(client)).toEqual({replayed: 0, failed: 1});
    expect(bounds).toEqual([15_000]);
    expect((await getOfflineQueue())[0]!.lastError).toBe(ACKNOWLEDGEMENT_PENDING_MESSAGE);
    vi.restoreAllMocks();
    answer({type: 'success'});
    await vi.waitFor(async () => expect(await getOfflineQueue()).toEqual([]));
  });

  it('records the acknowledgement of a report save with the settled field values', async () => {
    const write = {owner, reportId: 'r1', draftKey: 'k', revision: 'rev-1', lineage: 'lin-1', report: {id: 'r1'}, fieldSequence: 1};
    const fieldOp: RowOperation = {
      table: 'eicr_reports',
      operation: 'update',
      fieldPath: ['part1_details', 'client'],
      data: {id: 'r1', part1_details: {client: 'A'}},
      base: {id: 'r1'},
    };
    await enqueueOfflineMutations([fieldOp], owner, undefined, write);
    const settled = {id: 'r1', part1_details: {client: 'A (settled)'}};
    const {client, sent} = fakeSyncClient(owner, () => ({type: 'success', data: {settledFields: [{index: 0, data: settled}]}}));
    expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 0});
    expect(sent[0]!.name).toBe('data.reportFields');
    const ack = await readReportWriteAck(owner, 'r1', 'lin-1');
    expect(ack).toMatchObject({sequence: 1, revision: 'rev-1', settledFields: [{data: settled}], operations: [{data: settled}]});
    await enqueueOfflineMutations([fieldOp], owner, undefined, {...write, revision: 'rev-2', fieldSequence: 2});
    const plain = fakeSyncClient(owner);
    await replayOfflineQueue(plain.client);
    expect(await readReportWriteAck(owner, 'r1', 'lin-1')).toMatchObject({sequence: 2, revision: 'rev-2'});
  });

  it('sends a queued observation with the url of a photo that finished uploading meanwhile, in the confirmed order', async () => {
    const {retainPhotoUploadOriginal} = await import('./photoUploadOriginals.ts');
    const url = '/api/assets/observation/k1';
    const obs = {id: 'o1', reportId: 'r1', observationText: 'Scorched terminal', photos: ['/api/assets/observation/k0', 'local:p1']};
    await enqueueOfflineMutations([
      op('report_observations', 'update', obs, {...obs, observationText: 'Old'}),
      op('report_observations', 'update', {id: 'o2', reportId: 'r1', photos: ['local:p2']}, null),
    ]);
    await retainPhotoUploadOriginal(owner, 'r1', {observationId: 'o1', localId: 'p1', url, photos: [url, '/api/assets/observation/k0']});
    const {client, sent} = fakeSyncClient(owner);
    expect(await replayOfflineQueue(client)).toEqual({replayed: 2, failed: 0});
    const [first, second] = sent[0]!.args.operations as unknown as RowOperation[];
    expect(first!.data.photos).toEqual([url, '/api/assets/observation/k0']);
    expect((first!.base as {photos: string[]}).photos).toEqual([url, '/api/assets/observation/k0']);
    // A photo of another observation, and one that never uploaded, keep their local references.
    expect(second!.data.photos).toEqual(['local:p2']);
  });

  it('refuses a settled field that names no field operation of the batch', async () => {
    await enqueueOfflineMutations([op('client', 'update', {id: 'a', name: 'A'}, {id: 'a'})]);
    const {client} = fakeSyncClient(owner, () => ({type: 'success', data: {settledFields: [{index: 0, data: {id: 'a'}}]}}));
    await replayOfflineQueue(client);
    expect((await getOfflineQueue())[0]).toMatchObject({lastError: 'Invalid field acknowledgement.', rejectedAt: expect.any(Number)});
  });

  it('reorders a batch refused for a board created after its circuit', async () => {
    const message = 'insert or update on table "report_circuits" violates foreign key constraint "fk_report_circuits_feeds_board"';
    await enqueueOfflineMutations([
      op('report_circuits', 'update', {id: 'c1', feedsBoardId: 'b2'}, {id: 'c1', boardId: 'b1'}),
      op('distribution_boards', 'upsert', {id: 'b2', reportId: 'r1'}, null),
    ]);
    const first = fakeSyncClient(owner, () => ({type: 'error', error: {type: 'app', message}}));
    await replayOfflineQueue(first.client);
    const rejected = await getOfflineQueue();
    expect(rejected[0]).toMatchObject({rejectedAt: expect.any(Number)});

    const second = fakeSyncClient(owner);
    expect(await replayOfflineQueue(second.client)).toEqual({replayed: 2, failed: 0});
    expect(second.sent[0]!.args.operations.map((o) => o.table)).toEqual(['distribution_boards', 'report_circuits']);
    expect(second.sent[0]!.args.operationId).not.toBe(rejected[0]!.batchId);
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('skips training batches and queues nothing while disconnected', async () => {
    const {client, sent, state} = fakeSyncClient(owner);
    await commitJournal(async (entries) => ({
      entries: [
        ...entries,
        {
          ...op('distribution_boards', 'upsert', {id: 'b', reportId: TRAINING}, null),
          base: null,
          id: 't-0',
          batchId: 't',
          owner,
          timestamp: 1,
          dependencyKeys: [],
        } as OfflineMutation,
      ],
      result: undefined,
    }));
    state.current.name = 'disconnected';
    await enqueueOfflineMutations([op('client', 'insert', {id: 'x'}, null)]);
    expect(await replayOfflineQueue(client)).toEqual({replayed: 0, failed: 0});
    state.current.name = 'connected';
    expect(await replayOfflineQueue(client)).toEqual({replayed: 1, failed: 0});
    expect(sent).toHaveLength(1);
    expect((await getOfflineQueue()).map((e) => e.batchId)).toEqual(['t']);
  });
});

describe('planAutoArchive', () => {
  const now = new Date('2026-03-31T12:00:00');
  it.each([
    ['due EICR', {id: 'a', reportType: 'EICR', status: 'done', columnPlacedAt: '2026-02-28T23:00:00'}, 'eicr_reports'],
    ['COC goes to eic_reports', {id: 'b', reportType: 'COC', status: 'done', columnPlacedAt: '2026-01-01', isArchived: false}, 'eic_reports'],
    ['exactly 30 days', {id: 'c', reportType: 'EICR', status: 'done', columnPlacedAt: '2026-03-01T08:00:00'}, null],
    ['another column', {id: 'd', reportType: 'EICR', status: 'todo', columnPlacedAt: '2026-01-01'}, null],
    ['already archived', {id: 'e', reportType: 'EICR', status: 'done', columnPlacedAt: '2026-01-01', isArchived: true}, null],
    ['fire alarm is not archived', {id: 'f', reportType: 'FA', status: 'done', columnPlacedAt: '2026-01-01'}, null],
  ] as [string, PlannerReportSummary, string | null][])('%s', (_name, summary, table) => {
    const ops = planAutoArchive([summary], 'done', now);
    if (!table) expect(ops).toEqual([]);
    else
      expect(ops).toEqual([
        {table, operation: 'update', data: {id: summary.id, isArchived: true}, base: {id: summary.id, isArchived: summary.isArchived ?? null}},
      ]);
  });
});
