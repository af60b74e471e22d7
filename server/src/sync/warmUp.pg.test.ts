import type {FastifyBaseLogger} from 'fastify';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import {afterAll, describe, expect, it, vi} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {testPool} from '../../test/db.ts';
import {syncRegistry} from './registry.ts';
import {warmSyncWrites, warmUpOperations} from './warmUp.ts';

const sql = testPool();
afterAll(() => sql.end({timeout: 2}));

const quietLog = () => ({warn: vi.fn()}) as unknown as FastifyBaseLogger & {warn: ReturnType<typeof vi.fn>};

/** Rows anywhere the warm-up's batch writes that carry its made-up ids. */
async function warmUpLeftovers(): Promise<number> {
  const [row] = await sql<{n: number}[]>`
    SELECT (SELECT count(*) FROM eicr_reports WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM distribution_boards WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM report_circuits WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM report_circuit_tests WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM "user" WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM company_profile WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM client WHERE id LIKE 'kelvanor-warm-up-%')
         + (SELECT count(*) FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "reportId" LIKE 'kelvanor-warm-up-%') AS n`;
  return Number(row!.n);
}

describe('warming the push path at start', () => {
  it('runs the whole batch under the rules and leaves nothing behind', async () => {
    const log = quietLog();
    const advisoryLocks = async () => (await sql<{n: number}[]>`SELECT count(*)::int AS n FROM pg_locks WHERE locktype = 'advisory'`)[0]!.n;
    const locksBefore = await advisoryLocks();
    const applied = await warmSyncWrites(zeroPostgresJS(syncRegistry.schema, sql as never) as never, log);
    // Every operation went through the mutator: a refusal would have left the path cold.
    expect(applied).toBe(warmUpOperations({sub: 'u', companyId: 'c'}, 'r').length);
    expect(log.warn).not.toHaveBeenCalled();
    expect(await warmUpLeftovers()).toBe(0);
    // No lock of the warm-up outlives it.
    expect(await advisoryLocks()).toBe(locksBefore);
  });

  it('starts cold, with a warning, when the database refuses', async () => {
    const log = quietLog();
    const failing = {transaction: () => Promise.reject(Object.assign(new Error('connection refused'), {code: 'ECONNREFUSED'}))};
    expect(await warmSyncWrites(failing, log)).toBe(0);
    expect(log.warn).toHaveBeenCalledTimes(1);
  });
});
