import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {PUSH_THROTTLED_MESSAGE} from './endpoints.ts';

const sql = testPool();
const f = fixtureIds(`thr${Date.now().toString(36)}`);
const {id, A, members: m} = f;
// 60 changes a minute is one a second, with a burst of five seconds' worth.
const PER_MINUTE = 60;
const LIMIT = 5;
// Two API servers on one database, as behind the balancer.
const servers: FastifyInstance[] = [];
let token: string;

beforeAll(async () => {
  await seedFixture(sql, f);
  for (let i = 0; i < 2; i++) {
    servers.push(await buildApp({config: testConfig({limits: {syncMutationsPerDeviceMinute: PER_MINUTE}}), sql, logger: false}));
  }
  token = await tokenFor(inject('jwtSecret'), m.employee!);
});
afterAll(async () => {
  await Promise.all(servers.map((s) => s.close()));
  await sql.end({timeout: 2});
});

/** One device: a client group with one client, numbering its mutations in order as the sync client does. */
function device() {
  const clientGroupID = randomUUID();
  const clientID = randomUUID();
  let next = 1;
  return {
    clientGroupID,
    /** Builds `n` new client inserts; `resend` sends the given ones again (the device retrying). */
    mutations(n: number) {
      return Array.from({length: n}, () => {
        const mid = next++;
        const rowId = id(`thr-${clientGroupID.slice(0, 8)}-${mid}`);
        return {
          type: 'custom',
          id: mid,
          clientID,
          name: 'data.batch',
          args: [
            {
              operations: [{table: 'client', operation: 'insert', data: {id: rowId, ownerId: m.employee!.id, name: `Row ${mid}`}}],
              operationId: `op-${rowId}`,
              ownerId: m.employee!.id,
              companyId: A,
            },
          ],
          timestamp: Date.now(),
        };
      });
    },
  };
}

async function send(server: FastifyInstance, clientGroupID: string, mutations: unknown[]) {
  const res = await server.inject({
    method: 'POST',
    url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
    headers: {authorization: `Bearer ${token}`},
    payload: {clientGroupID, mutations, pushVersion: 1, timestamp: Date.now(), requestID: randomUUID()},
  });
  expect(res.statusCode).toBe(200);
  return res.json() as {
    kind?: string;
    message?: string;
    details?: {throttled?: boolean; retryAfterMs?: number};
    mutationIDs?: unknown[];
    mutations?: unknown[];
  };
}

const rowsOf = async (ids: string[]) => (await sql`SELECT "id" FROM "client" WHERE "id" = ANY(${ids})`).length;
const idsOf = (mutations: {args: [{operations: [{data: {id: string}}]}]}[]) => mutations.map((mu) => mu.args[0].operations[0].data.id);

describe('a device that floods pushes', () => {
  it('is throttled across both API servers with a clear answer, keeps its changes, and others go on', async () => {
    const flooder = device();
    // 2 + 2 + 2 changes, alternating servers: the third push is admitted (4 s ahead, within the 5 s burst), the fourth is not (6 s).
    for (const [i, server] of [servers[0]!, servers[1]!, servers[0]!].entries()) {
      const sent = flooder.mutations(2) as never;
      expect((await send(server, flooder.clientGroupID, sent)).kind, `push ${i + 1}`).toBe('MutateResponse');
      expect(await rowsOf(idsOf(sent))).toBe(2);
    }
    const refused = flooder.mutations(2) as never;
    const answer = await send(servers[1]!, flooder.clientGroupID, refused);
    expect(answer).toMatchObject({kind: 'PushFailed', message: PUSH_THROTTLED_MESSAGE, details: {throttled: true}});
    expect(answer.mutationIDs).toHaveLength(2);
    expect(answer.details!.retryAfterMs).toBeGreaterThan(0);
    expect(answer.details!.retryAfterMs).toBeLessThanOrEqual(5_000);
    expect(await rowsOf(idsOf(refused))).toBe(0);

    // Another device of the same member is not held back by the flood.
    const other = device();
    expect((await send(servers[0]!, other.clientGroupID, other.mutations(1))).mutations).toHaveLength(1);

    // Once the device has waited, the same changes are sent again and land once.
    await sql`UPDATE kelvanor_private.rate_limits SET resets_at = clock_timestamp() - interval '1 second'
      WHERE key = ${`sync-push:${flooder.clientGroupID}`}`;
    expect((await send(servers[0]!, flooder.clientGroupID, refused)).mutations).toHaveLength(2);
    expect(await rowsOf(idsOf(refused))).toBe(2);
  });

  it('admits a backlog larger than the allowance once, then holds the device back until it is paid off', async () => {
    const returning = device();
    const backlog = returning.mutations(LIMIT * 2) as never;
    expect((await send(servers[0]!, returning.clientGroupID, backlog)).mutations).toHaveLength(LIMIT * 2);
    expect(await rowsOf(idsOf(backlog))).toBe(LIMIT * 2);
    const next = returning.mutations(1) as never;
    expect(await send(servers[1]!, returning.clientGroupID, next)).toMatchObject({kind: 'PushFailed', details: {throttled: true}});

    // The backlog is 10 s of allowance: 4 s on the device is still held back; 6 s on, it goes.
    const later = (secs: number) => sql`UPDATE kelvanor_private.rate_limits SET resets_at = resets_at - make_interval(secs => ${secs})
      WHERE key = ${`sync-push:${returning.clientGroupID}`}`;
    await later(4);
    expect(await send(servers[0]!, returning.clientGroupID, next)).toMatchObject({kind: 'PushFailed', details: {throttled: true}});
    await later(2);
    expect((await send(servers[0]!, returning.clientGroupID, next)).kind).toBe('MutateResponse');
  });
});
