import {randomUUID} from 'node:crypto';
import type {FastifyBaseLogger} from 'fastify';
import {handleQueryRequest} from '@rocicorp/zero/server';
import type {SyncAuthContext} from './context.ts';
import {isMutatorEntry, isQueryEntry, ownEntry} from './registryLookup.ts';
import {syncRegistry} from './registry.ts';

/**
 * The first push a server process handles pays for much that later pushes
 * do not: the engine reads the database's table shapes, the driver prepares
 * each statement the batch sends, and the batch and rule code runs before the
 * JIT has compiled it. A small batch of a made-up EICR, run through the same
 * database handle and mutator as a real push in a transaction that is always
 * rolled back, pays that before the server is ready; nothing of it is ever
 * committed, and the rules run exactly as for any member.
 */

/** Thrown inside the warm-up's transaction so that it rolls back. */
class WarmUpRollback extends Error {}

/** Boards and circuits per board of the made-up EICR: enough for every statement shape a batch sends. */
const WARM_BOARDS = 2;
const WARM_CIRCUITS = 3;

interface ServerTx {
  dbTransaction: {query(sql: string, params: unknown[]): Promise<unknown>};
}

interface DbProvider {
  transaction(callback: (tx: unknown) => Promise<unknown>): Promise<unknown>;
}

/** The row operations of a new EICR with boards, circuits and circuit tests. */
export function warmUpOperations(ctx: Required<Pick<SyncAuthContext, 'sub' | 'companyId'>>, reportId: string) {
  const ops: {table: string; operation: 'upsert'; base: null; data: Record<string, unknown>}[] = [
    {
      table: 'eicr_reports',
      operation: 'upsert',
      base: null,
      data: {id: reportId, companyId: ctx.companyId, creatorId: ctx.sub, clientId: `${reportId}-client`, createdAt: new Date(0).toISOString()},
    },
  ];
  for (let b = 0; b < WARM_BOARDS; b++) {
    const boardId = `${reportId}-b${b}`;
    ops.push({table: 'distribution_boards', operation: 'upsert', base: null, data: {id: boardId, reportId, designation: `DB${b}`, order: b}});
    for (let c = 0; c < WARM_CIRCUITS; c++) {
      const circuitId = `${boardId}-c${c}`;
      ops.push({table: 'report_circuits', operation: 'upsert', base: null, data: {id: circuitId, boardId, description: 'Warm-up', order: c}});
      ops.push({table: 'report_circuit_tests', operation: 'upsert', base: null, data: {id: circuitId, circuitId, cont_r1: '0.5'}});
    }
  }
  return ops;
}

/**
 * Runs the warm-up batch and rolls it back. Resolves with the number of
 * operations the mutator applied; a failure is logged and never stops the
 * server, which then simply starts cold.
 */
export async function warmSyncWrites(dbProvider: DbProvider, log: FastifyBaseLogger): Promise<number> {
  const batch = ownEntry(syncRegistry.mutators, 'data.batch', isMutatorEntry);
  const query = ownEntry(syncRegistry.queries, 'eicr_reports_b58538c3', isQueryEntry);
  if (!batch || !query) return 0;
  // Ids no member can hold: the rows exist only inside the rolled-back transaction.
  const tag = `kelvanor-warm-up-${randomUUID()}`;
  const ctx = {sub: `${tag}-user`, name: 'Warm-up', companyId: `${tag}-company`, role: 'admin'};
  const operations = warmUpOperations(ctx, `${tag}-eicr`);
  let applied = 0;
  try {
    await dbProvider.transaction(async (tx) => {
      // The member, company and client the report refers to, made up inside the same transaction.
      const db = (tx as ServerTx).dbTransaction;
      await db.query(`INSERT INTO "company_profile" ("id") VALUES ($1)`, [ctx.companyId]);
      await db.query(`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES ($1, $2, $3, $4, $5)`, [
        ctx.sub,
        ctx.name,
        `${ctx.sub}@warm-up.invalid`,
        ctx.companyId,
        ctx.role,
      ]);
      await db.query(`INSERT INTO "client" ("id", "ownerId", "name") VALUES ($1, $2, $3)`, [operations[0]!.data.clientId, ctx.sub, 'Warm-up']);
      await batch.fn({tx, args: {operations}, ctx});
      applied = operations.length;
      throw new WarmUpRollback();
    });
  } catch (error) {
    if (!(error instanceof WarmUpRollback)) {
      log.warn({err: error}, '[Sync] warm-up of the push path failed; the first push will start cold');
      return 0;
    }
  }
  // A device opening a report has its named query transformed first; that path is warmed alike.
  try {
    await handleQueryRequest({
      handler: (_name: string, args: unknown) => query.fn({args, ctx}) as never,
      schema: syncRegistry.schema,
      // The app id zero-cache runs with (ZERO_APP_ID) and its first shard.
      query: new URLSearchParams({schema: 'kelvanor_0', appID: 'kelvanor'}),
      body: ['transform', [{id: tag, name: 'eicr_reports_b58538c3', args: [{p0: `${tag}-eicr`}]}]],
      userID: ctx.sub,
      logLevel: 'error',
    } as never);
  } catch (error) {
    log.warn({err: error}, '[Sync] warm-up of the query transform failed');
  }
  return applied;
}
