import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, testApp} from '../auth/authTestKit.ts';
import {PUBLIC_CALLS_PER_MINUTE} from '../routes/publicVerify.ts';
import {newLabelId} from '../routes/smartLabels.ts';
import {PgRateLimitCounters} from './rateLimitStore.ts';

let sql: Sql;
beforeAll(() => {
  sql = createPool(inject('databaseUrl'), 8);
});
afterAll(async () => {
  await sql.end({timeout: 5});
});

describe('the shared rate-limit counters', () => {
  it('two API servers on one database count against the same limit', async () => {
    const config = authTestConfig();
    const [one, two] = [await testApp(sql, config, false), await testApp(sql, config, false)];
    try {
      // The public label lookups allow 60 calls a minute per source: 30 on each server use them up.
      const call = (server: FastifyInstance) => server.inject({method: 'GET', url: `/api/public/verify/${newLabelId()}`, remoteAddress: '10.200.0.1'});
      for (let i = 0; i < PUBLIC_CALLS_PER_MINUTE / 2; i++) {
        expect((await call(one)).statusCode).not.toBe(429);
        expect((await call(two)).statusCode).not.toBe(429);
      }
      expect([(await call(one)).statusCode, (await call(two)).statusCode]).toEqual([429, 429]);
    } finally {
      await Promise.all([one.close(), two.close()]);
    }
  });

  it('counts simultaneous hits once each and starts a new window after the last one ended', async () => {
    const counters = new PgRateLimitCounters(sql);
    const key = `test:${randomUUID()}`;
    const counts = await Promise.all(Array.from({length: 20}, () => counters.hit(key, 60_000)));
    expect(counts.map((c) => c.current).sort((a, b) => a - b)).toEqual(Array.from({length: 20}, (_, i) => i + 1));
    expect(Math.max(...counts.map((c) => c.ttl))).toBeLessThanOrEqual(60_000);
    await sql`UPDATE kelvanor_private.rate_limits SET resets_at = now() - interval '1 second' WHERE key = ${key}`;
    expect((await counters.hit(key, 60_000)).current).toBe(1);
  });

  it('takes an amount all or nothing', async () => {
    const counters = new PgRateLimitCounters(sql);
    const key = `test:${randomUUID()}`;
    expect(await counters.take(key, 5, 4, 60_000)).toBeNull();
    expect((await counters.take(key, 3, 4, 60_000))?.current).toBe(3);
    expect(await counters.take(key, 2, 4, 60_000)).toBeNull();
    expect((await counters.take(key, 1, 4, 60_000))?.current).toBe(4);
    // Simultaneous takes never go past the allowance.
    const other = `test:${randomUUID()}`;
    const taken = await Promise.all(Array.from({length: 10}, () => counters.take(other, 1, 4, 60_000)));
    expect(taken.filter(Boolean)).toHaveLength(4);
  });
});
