import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor, type PushOutcome} from '../../test/syncFixture.ts';

// Batches on rows outside reports lock the rows (and the new ids) they write,
// not their table: these tests hold a batch at a known point, with its locks
// taken, and look at who waits for whom in PostgreSQL's own lock views.

const sql = testPool();
// The holder and the lock probes use their own connections, so they never queue behind the app's.
const probe = testPool();
const f = fixtureIds(`rowlk${Date.now().toString(36)}`);
const {id, members: m} = f;
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig(), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
  await probe.end({timeout: 2});
});

const batch = (who: keyof typeof m, operations: unknown[]) => push(app, tokens.get(who)!, 'data.batch', {operations});

async function insertClients(ids: readonly string[]): Promise<void> {
  const rows = ids.map((cid) => ({id: cid, ownerId: m.admin!.id, name: 'Stored'}));
  for (let i = 0; i < rows.length; i += 1000) await sql`INSERT INTO "client" ${sql(rows.slice(i, i + 1000))}`;
}

/** Polls until `read` answers something; the test's time-out bounds the wait. */
async function until<T>(read: () => Promise<T | undefined>): Promise<T> {
  for (;;) {
    const value = await read();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** The backends that wait for a lock `pid` holds. */
async function waitingFor(pid: number): Promise<number[]> {
  const rows = await probe<{pid: number}[]>`SELECT pid FROM pg_stat_activity WHERE ${pid}::int = ANY(pg_blocking_pids(pid))`;
  return rows.map((row) => row.pid);
}

/** The one backend that waits for `pid`, once there is one. */
const firstWaiting = (pid: number) => until(async () => (await waitingFor(pid))[0]);

/**
 * Runs `body` while a batch is held at a known point: a probe connection
 * holds the row lock of `heldId`, the last row (in id order) the batch
 * writes, so the batch has taken every other lock it takes and waits there.
 */
async function withHeldBatch(
  heldId: string,
  operations: unknown[],
  body: (batchPid: number, held: Promise<PushOutcome>) => Promise<void>,
): Promise<PushOutcome> {
  const holder = await probe.reserve();
  try {
    await holder`BEGIN`;
    const [{pid}] = (await holder`SELECT pg_backend_pid() AS pid`) as unknown as [{pid: number}];
    await holder`SELECT 1 FROM "client" WHERE "id" = ${heldId} FOR UPDATE`;
    const held = batch('admin', [...operations, {table: 'client', operation: 'update', data: {id: heldId, name: 'Held'}}]);
    held.catch(() => {});
    const batchPid = await firstWaiting(pid);
    try {
      await body(batchPid, held);
    } finally {
      await holder`COMMIT`;
    }
    return await held;
  } finally {
    holder.release();
  }
}

describe('a batch on rows outside reports', () => {
  it('does not hold up a colleague editing another client (ten times over)', async () => {
    for (let round = 0; round < 10; round++) {
      const ids = Array.from({length: 500}, (_, i) => id(`r${round}-c${String(i).padStart(4, '0')}`));
      const [heldId, unrelated] = [id(`r${round}-zz-held`), id(`r${round}-other`)];
      await insertClients([...ids, heldId, unrelated]);
      const ops = [
        ...ids.map((cid) => ({table: 'client', operation: 'update', data: {id: cid, name: `Batch ${round}`}})),
        // New clients too: their keys are taken before the held row is reached.
        ...Array.from({length: 50}, (_, i) => ({
          table: 'client',
          operation: 'insert',
          base: null,
          data: {id: id(`r${round}-new${i}`), ownerId: m.admin!.id, name: 'New'},
        })),
      ];
      const outcome = await withHeldBatch(heldId, ops, async (batchPid, held) => {
        let settled = false;
        void held.finally(() => (settled = true));
        const edit = batch('employee', [{table: 'client', operation: 'update', data: {id: unrelated, name: `Edited ${round}`}}]);
        // Either the edit commits, or PostgreSQL shows it waiting for the held batch.
        const first = await Promise.race([edit, until(async () => ((await waitingFor(batchPid)).length ? 'waits for the batch' : undefined))]);
        expect(first).toEqual({ok: true});
        expect(settled).toBe(false);
        const [row] = await probe`SELECT "name" FROM "client" WHERE "id" = ${unrelated}`;
        expect(row?.name).toBe(`Edited ${round}`);
      });
      expect(outcome).toEqual({ok: true});
    }
    // Ten rounds of 550-row batches: on a loaded two-core runner this takes minutes, not seconds.
  }, 240_000);

  it('serialises two writers of one row or one new id: the second sees what the first wrote', async () => {
    const [shared, heldId] = [id('same-row'), id('same-zz-held')];
    await insertClients([shared, heldId]);
    const base = {id: shared, ownerId: m.admin!.id, name: 'Stored'};
    const cases: {what: string; first: unknown; who: keyof typeof m; second: unknown; message: string}[] = [
      {
        what: 'one stored row, one field changed from one base',
        first: {table: 'client', operation: 'update', base, data: {id: shared, name: 'First'}},
        who: 'employee',
        second: {table: 'client', operation: 'update', base, data: {id: shared, name: 'Second'}},
        message: 'Sync conflict at name. Your saved change is retained for review.',
      },
      {
        what: 'one new id created twice',
        first: {table: 'client', operation: 'insert', base: null, data: {id: id('same-new'), ownerId: m.admin!.id, name: 'First'}},
        // The same member on a second device: the rules let only the owner create the row.
        who: 'admin',
        second: {table: 'client', operation: 'insert', base: null, data: {id: id('same-new'), ownerId: m.admin!.id, name: 'Second'}},
        message: 'Sync conflict: this row already exists. Your change is retained.',
      },
    ];
    for (const c of cases) {
      let second: Promise<PushOutcome> | undefined;
      const first = await withHeldBatch(heldId, [c.first], async (batchPid) => {
        second = batch(c.who, [c.second]);
        second.catch(() => {});
        // The second writer waits for the held first one, not merely for the row it writes.
        expect(await firstWaiting(batchPid), c.what).toBeGreaterThan(0);
      });
      expect(first, c.what).toEqual({ok: true});
      expect(await second, c.what).toEqual({ok: false, message: c.message});
    }
    const rows = await probe`SELECT "id", "name" FROM "client" WHERE "id" = ANY(${[shared, id('same-new')]}) ORDER BY "id"`;
    expect(rows.map((row) => row.name)).toEqual(['First', 'First']);
  });

  it('of 10,000 rows succeeds three at once with a bounded number of advisory locks', async () => {
    const stored = Array.from({length: 10_000}, (_, i) => id(`big-s${String(i).padStart(5, '0')}`));
    await insertClients([...stored, id('big-zz-held')]);
    const updates = stored.map((cid) => ({table: 'client', operation: 'update', data: {id: cid, name: 'Updated'}}));
    const creations = (n: number) =>
      Array.from({length: 10_000}, (_, i) => ({
        table: 'client',
        operation: 'insert',
        base: null,
        data: {id: id(`big-n${n}-${i}`), ownerId: m.admin!.id, name: 'New'},
      }));
    let more: Promise<PushOutcome> | undefined;
    const outcome = await withHeldBatch(id('big-zz-held'), creations(0).slice(1), async (batchPid) => {
      const [row] = await probe`SELECT count(*)::int AS n FROM pg_locks WHERE pid = ${batchPid} AND locktype = 'advisory'`;
      expect(row?.n).toBeGreaterThan(0);
      expect(row?.n).toBeLessThanOrEqual(256);
      // Meanwhile a batch of 10,000 stored rows runs beside it, and one of 10,000 more new rows
      // waits for the keys of new ids the held batch has.
      more = batch('admin', creations(1));
      more.catch(() => {});
      expect(await batch('admin', updates)).toEqual({ok: true});
    });
    expect(outcome).toEqual({ok: true});
    expect(await more).toEqual({ok: true});
    const [count] = await probe`SELECT count(*)::int AS n FROM "client" WHERE "id" LIKE ${id('big-n') + '%'}`;
    expect(count?.n).toBe(19_999);
    // Thirty thousand operations take about a minute beside the other suites on a fast machine,
    // and several on a small one.
  }, 600_000);
});
