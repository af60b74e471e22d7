import 'fake-indexeddb/auto';
import {afterAll, beforeAll, beforeEach, describe, expect, inject, it} from 'vitest';
import {startFaultProxy, type FaultProxy} from '../../e2e/support/faultProxy.ts';
import {testPool} from './db.ts';
import {reportLockKey} from '../../web/data/rowMutator.ts';
import {fixtureIds, seedFixture, tokenFor, type Member} from './syncFixture.ts';

// The write journal against the real stack: PostgreSQL, zero-cache and the
// API server, with a fault proxy between the Zero client and zero-cache.

(globalThis as {__KELVANOR_VERSION__?: string}).__KELVANOR_VERSION__ = '0.0.0-test';
const journal = await import('../../web/offline/journal.ts');
const {setOfflineOwner} = await import('../../web/offline/rules/offlineOwner.ts');
const {resetStorageHealth} = await import('../../web/platform/storageHealth.ts');
const {deleteJournalDatabase} = await import('../../web/offline/journalTestKit.ts');
const {createSyncClient} = await import('../../web/sync/syncClient.ts');

const sql = testPool();
const f = fixtureIds(`jr${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const member = m.employee!;
const owner = {userId: member.id, companyId: A};
let proxy: FaultProxy;

async function zeroThrough(url: string, who: Member) {
  const zero = createSyncClient({
    member: who,
    token: await tokenFor(inject('jwtSecret'), who),
    serverUrl: url,
    onStorageFailure: () => undefined,
    onRestartNeeded: () => undefined,
  });
  await waitFor(() => zero.connection.state.current.name === 'connected', 30_000);
  return zero;
}

async function waitFor(check: () => boolean | Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error('condition not reached in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const receipts = (operationId: string) =>
  sql`SELECT payload FROM kelvanor_private.kelvanor_write_receipts WHERE "ownerId" = ${member.id} AND "operationId" = ${operationId}`;

beforeAll(async () => {
  await seedFixture(sql, f);
  proxy = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
});

afterAll(async () => {
  await proxy?.close();
  await sql.end({timeout: 2});
});

beforeEach(async () => {
  proxy.resume();
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner(owner);
});

describe('journal replay against the sync server', () => {
  it('removes an acknowledged batch, records the report acknowledgement and writes one receipt', async () => {
    const zero = await zeroThrough(proxy.url, member);
    try {
      const reportId = id('eicr-a2');
      const write = {owner, reportId, draftKey: 'k', revision: 'rev-1', lineage: 'lin-1', report: {id: reportId}};
      const ids = await journal.enqueueOfflineMutations(
        [{table: 'eicr_reports', operation: 'update', data: {id: reportId, siteAddress: '1 New Street'}, base: {id: reportId, siteAddress: 'Site'}}],
        owner,
        undefined,
        write,
      );
      expect(await journal.replayOfflineQueue(zero)).toEqual({replayed: 1, failed: 0});
      expect(await journal.getOfflineQueue()).toEqual([]);
      const [row] = await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${reportId}`;
      expect(row?.siteAddress).toBe('1 New Street');
      expect(await receipts(ids[0]!.replace(/-0$/, ''))).toHaveLength(1);
      expect(await journal.readReportWriteAck(owner, reportId, 'lin-1')).toMatchObject({
        sequence: 1,
        revision: 'rev-1',
        operations: [{data: {siteAddress: '1 New Street'}}],
      });
    } finally {
      await zero.close();
    }
  });

  it('replays a batch whose acknowledgement was lost, and the server applies it once', async () => {
    const zero = await zeroThrough(proxy.url, member);
    try {
      const clientId = id('lost-ack');
      await journal.enqueueOfflineMutations([{table: 'client', operation: 'insert', data: {id: clientId, ownerId: member.id, name: 'Lost'}, base: null}]);
      const [entry] = await journal.getOfflineQueue();
      // The push reaches the server, the connection is cut before its answer,
      // and the network stays down past the acknowledgement bound.
      proxy.dropAfterNextClientFrame();
      const first = journal.replayOfflineQueue(zero);
      // As soon as the server holds the receipt, the network goes, before the client can reconnect.
      while ((await receipts(entry!.batchId)).length === 0) await new Promise((resolve) => setTimeout(resolve, 2));
      proxy.pause();
      expect(await first).toEqual({replayed: 0, failed: 1});
      const marked = await journal.getOfflineQueue();
      expect(marked).toHaveLength(1);
      expect(journal.journalEntryNeedsReview(marked[0]!)).toBe(false);
      expect(await receipts(entry!.batchId)).toHaveLength(1);

      proxy.resume();
      await waitFor(() => zero.connection.state.current.name === 'connected', 30_000);
      // A second insert of an existing row would be a conflict: only the receipt makes the replay a no-op.
      const second = await journal.replayOfflineQueue(zero);
      expect(second.failed).toBe(0);
      await waitFor(async () => (await journal.getOfflineQueue()).length === 0);
      expect(await receipts(entry!.batchId)).toHaveLength(1);
      const rows = await sql`SELECT "name" FROM "client" WHERE "id" = ${clientId}`;
      expect(rows.map((r) => r.name)).toEqual(['Lost']);
    } finally {
      await zero.close();
    }
  }, 90_000);

  it('lets an acknowledgement that comes after 15 s still remove the batch', async () => {
    const zero = await zeroThrough(proxy.url, member);
    try {
      const reportId = id('eicr-a2');
      const [before] = await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${reportId}`;
      await journal.enqueueOfflineMutations([
        {table: 'eicr_reports', operation: 'update', data: {id: reportId, siteAddress: 'Late Lane'}, base: {id: reportId, siteAddress: before!.siteAddress}},
      ]);
      // The server's batch mutator waits for the row's advisory lock, which this transaction holds.
      let release!: () => void;
      const held = new Promise<void>((resolve) => (release = resolve));
      let locked!: () => void;
      const lockTaken = new Promise<void>((resolve) => (locked = resolve));
      const holder = sql.begin(async (tx) => {
        await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(reportId)}, 0))`;
        locked();
        await held;
      });
      await lockTaken;
      const started = Date.now();
      expect(await journal.replayOfflineQueue(zero)).toEqual({replayed: 0, failed: 1});
      expect(Date.now() - started).toBeGreaterThanOrEqual(15_000);
      expect((await journal.getOfflineQueue())[0]!.lastError).toBe('Server acknowledgement pending. Your change remains saved locally.');
      release();
      await holder;
      await waitFor(async () => (await journal.getOfflineQueue()).length === 0, 20_000);
      const [row] = await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${reportId}`;
      expect(row?.siteAddress).toBe('Late Lane');
    } finally {
      await zero.close();
    }
  }, 90_000);

  it('marks a conflict with the server text, holds the batch that depends on it and sends an unrelated one', async () => {
    const zero = await zeroThrough(proxy.url, member);
    try {
      const reportId = id('eicr-a2');
      const [before] = await sql`SELECT "siteAddress", "part2_details" FROM "eicr_reports" WHERE "id" = ${reportId}`;
      const stale = {id: reportId, part2_details: {purpose: 'Changed elsewhere'}};
      await journal.enqueueOfflineMutations([
        {table: 'eicr_reports', operation: 'update', data: {id: reportId, part2_details: {purpose: 'Mine'}}, base: stale},
      ]);
      await journal.enqueueOfflineMutations([
        {table: 'eicr_reports', operation: 'update', data: {id: reportId, siteAddress: 'Behind'}, base: {id: reportId, siteAddress: before!.siteAddress}},
      ]);
      const unrelated = id('unrelated');
      await journal.enqueueOfflineMutations([{table: 'client', operation: 'insert', data: {id: unrelated, ownerId: member.id, name: 'Goes'}, base: null}]);

      expect(await journal.replayOfflineQueue(zero)).toEqual({replayed: 1, failed: 1});
      const [conflicted, held, ...rest] = await journal.getOfflineQueue();
      expect(rest).toEqual([]);
      expect(conflicted).toMatchObject({
        lastError: 'Sync conflict at part2_details.purpose. Your saved change is retained for review.',
        conflictedAt: expect.any(Number),
      });
      expect(held!.lastError).toBeUndefined();
      expect(await sql`SELECT 1 FROM "client" WHERE "id" = ${unrelated}`).toHaveLength(1);
      const [report] = await sql`SELECT "siteAddress", "part2_details" FROM "eicr_reports" WHERE "id" = ${reportId}`;
      expect(report).toEqual(before);
    } finally {
      await zero.close();
    }
  }, 60_000);

  it('reorders a batch refused for a board written after the circuit that feeds it, and the server takes it', async () => {
    const zero = await zeroThrough(proxy.url, member);
    try {
      const board = id('sub-board');
      const circuit = id('circ-a2');
      const reportId = id('eicr-a2');
      const refusal = 'insert or update on table "report_circuits" violates foreign key constraint "fk_report_circuits_feeds_board"';
      await journal.commitJournal(async (entries) => {
        const batchId = crypto.randomUUID();
        const common = {batchId, owner, timestamp: Date.now(), lastError: refusal, rejectedAt: Date.now()};
        const ops = [
          {
            table: 'report_circuits',
            operation: 'update' as const,
            data: {id: circuit, feedsBoardId: board},
            base: {id: circuit, boardId: id('board-a2'), feedsBoardId: null},
          },
          {table: 'distribution_boards', operation: 'upsert' as const, data: {id: board, reportId, designation: 'DB2', order: 2}, base: null},
        ];
        const keys = journal.operationDependencyKeys(ops);
        return {entries: [...entries, ...ops.map((op, n) => ({...op, ...common, id: `${batchId}-${n}`, dependencyKeys: keys}))], result: undefined};
      });
      expect(await journal.replayOfflineQueue(zero)).toEqual({replayed: 2, failed: 0});
      expect(await journal.getOfflineQueue()).toEqual([]);
      const [row] = await sql`SELECT "feedsBoardId" FROM "report_circuits" WHERE "id" = ${circuit}`;
      expect(row?.feedsBoardId).toBe(board);
    } finally {
      await zero.close();
    }
  }, 60_000);
});
