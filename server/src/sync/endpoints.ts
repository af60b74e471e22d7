import type {FastifyInstance} from 'fastify';
import {handleMutateRequest, handleQueryRequest} from '@rocicorp/zero/server';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import {mustGetMutator, mustGetQuery} from '@rocicorp/zero';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {syncContextFrom} from './context.ts';
import {syncRegistry} from './registry.ts';

export interface SyncEndpointOptions {
  sql: Sql;
  tokens: TokenService;
  apiKey: string | null;
}

/**
 * The push and query endpoints that zero-cache calls. Application failures
 * travel inside a 200 answer (the mutator throws); only authentication
 * failures are HTTP errors, because those are what move the client to
 * "needs-auth".
 */
export async function syncEndpoints(app: FastifyInstance, opts: SyncEndpointOptions): Promise<void> {
  const {schema, mutators, queries} = syncRegistry;
  const dbProvider = zeroPostgresJS(schema, opts.sql as never);

  app.post('/api/zero/query', async (request) => {
    const ctx = await syncContextFrom(request, opts.tokens, opts.apiKey, opts.sql);
    return handleQueryRequest({
      handler: (name: string, args: unknown) =>
        (mustGetQuery(queries as never, name) as {fn: (o: unknown) => unknown}).fn({args, ctx}) as never,
      schema,
      query: new URLSearchParams(request.query as Record<string, string>),
      body: request.body as never,
      userID: ctx.sub,
    } as never);
  });

  app.post('/api/zero/push', async (request) => {
    const ctx = await syncContextFrom(request, opts.tokens, opts.apiKey, opts.sql);
    return handleMutateRequest({
      dbProvider,
      handler: (transact: (cb: (tx: unknown, name: string, args: unknown) => Promise<unknown>) => unknown) =>
        transact((tx, name, args) =>
          (mustGetMutator(mutators as never, name) as {fn: (o: unknown) => Promise<unknown>}).fn({tx, args, ctx}),
        ),
      query: new URLSearchParams(request.query as Record<string, string>),
      body: request.body as never,
      userID: ctx.sub,
    } as never);
  });
}
