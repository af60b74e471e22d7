import {randomUUID} from 'node:crypto';
import type {FastifyBaseLogger, FastifyInstance} from 'fastify';
import {handleMutateRequest, handleQueryRequest} from '@rocicorp/zero/server';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {jsonProblem, MAX_ARGS_DEPTH, TOO_DEEP_MESSAGE} from '../../../web/data/jsonLimits.ts';
import {syncContextFrom, type SyncAuthContext} from './context.ts';
import {DATABASE_RETRY_MESSAGE, isDatabaseFailure, publicMutationError, withPublicFailures} from './failures.ts';
import {isMutatorEntry, isQueryEntry, ownEntry} from './registryLookup.ts';
import {syncRegistry} from './registry.ts';
import {bearerBeforeBody, SYNC_BODY_LIMIT} from '../http/bodyLimits.ts';

export interface SyncEndpointOptions {
  sql: Sql;
  tokens: TokenService;
  apiKey: string | null;
}

/**
 * Stands in for arguments nested too deeply to hand to the sync engine, whose
 * own checks walk them recursively. The mutation or query then fails alone,
 * with a clear message, instead of the whole request.
 */
const TOO_DEEP_ARGS = `kelvanor-too-deep-${randomUUID()}`;

interface WireCall {
  name?: unknown;
  args?: unknown;
}

function replaceTooDeepArgs(calls: unknown): void {
  if (!Array.isArray(calls)) return;
  for (const call of calls as WireCall[]) {
    if (call && typeof call === 'object' && jsonProblem(call.args, MAX_ARGS_DEPTH + 1, {text: false}) === 'depth') {
      call.args = [TOO_DEEP_ARGS];
    }
  }
}

async function runMutator(name: string, tx: unknown, args: unknown, ctx: SyncAuthContext, log: FastifyBaseLogger): Promise<unknown> {
  if (args === TOO_DEEP_ARGS) throw new Error(TOO_DEEP_MESSAGE);
  const mutator = ownEntry(syncRegistry.mutators, name, isMutatorEntry);
  if (!mutator) throw new Error(`Unknown mutator: ${name}`);
  try {
    return await mutator.fn({tx, args, ctx});
  } catch (error) {
    throw publicMutationError(error, log);
  }
}

/** The answer to a push that the store could not take at all; its mutations stay on the device. */
function pushFailed(body: {mutations?: unknown} | null): unknown {
  const mutations = Array.isArray(body?.mutations) ? (body.mutations as {id?: unknown; clientID?: unknown}[]) : [];
  return {
    kind: 'PushFailed',
    origin: 'server',
    reason: 'database',
    message: DATABASE_RETRY_MESSAGE,
    mutationIDs: mutations.map((m) => ({id: m?.id, clientID: m?.clientID})),
  };
}

/** A push that failed as a whole says why only in the log: its text can name hosts, ports or SQL. */
function withoutInternals(response: unknown, log: FastifyBaseLogger): unknown {
  const failed = response as {kind?: string; message?: string; details?: unknown; reason?: string};
  if (failed?.kind !== 'PushFailed' || failed.reason === 'parse' || failed.reason === 'unsupportedPushVersion') return response;
  log.error({reason: failed.reason, message: failed.message}, '[Sync] push failed');
  const {details: _details, ...rest} = failed;
  return {...rest, message: DATABASE_RETRY_MESSAGE};
}

/**
 * The push and query endpoints that zero-cache calls. Application failures
 * travel inside a 200 answer (the mutator throws); only authentication
 * failures are HTTP errors, because those are what move the client to
 * "needs-auth".
 */
export async function syncEndpoints(app: FastifyInstance, opts: SyncEndpointOptions): Promise<void> {
  const {schema, queries} = syncRegistry;
  const dbProvider = zeroPostgresJS(schema, opts.sql as never);
  const large = {bodyLimit: SYNC_BODY_LIMIT, onRequest: bearerBeforeBody(opts.tokens), config: {bodyCheckedPerCall: true}};

  app.post('/api/zero/query', large, async (request) => {
    const ctx = await syncContextFrom(request, opts.tokens, opts.apiKey, opts.sql);
    const body = request.body;
    if (Array.isArray(body)) replaceTooDeepArgs(body[1]);
    return handleQueryRequest({
      handler: (name: string, args: unknown) => {
        if (args === TOO_DEEP_ARGS) throw new Error(TOO_DEEP_MESSAGE);
        const query = ownEntry(queries, name, isQueryEntry);
        if (!query) throw new Error(`Unknown query: ${name}`);
        return query.fn({args, ctx}) as never;
      },
      schema,
      query: new URLSearchParams(request.query as Record<string, string>),
      body: body as never,
      userID: ctx.sub,
      logLevel: 'error',
    } as never);
  });

  app.post('/api/zero/push', large, async (request) => {
    const body = request.body as {mutations?: unknown} | null;
    let ctx: SyncAuthContext;
    try {
      ctx = await syncContextFrom(request, opts.tokens, opts.apiKey, opts.sql);
    } catch (error) {
      if (!isDatabaseFailure(error)) throw error;
      request.log.error({err: error}, '[Sync] database failure while checking a push');
      return pushFailed(body);
    }
    replaceTooDeepArgs(body?.mutations);
    const response = await handleMutateRequest({
      dbProvider: withPublicFailures(dbProvider, request.log),
      handler: (transact: (cb: (tx: unknown, name: string, args: unknown) => Promise<unknown>) => unknown) =>
        transact((tx, name, args) => runMutator(name, tx, args, ctx, request.log)),
      query: new URLSearchParams(request.query as Record<string, string>),
      body: body as never,
      userID: ctx.sub,
      // Refusals are routine answers; the engine's own log would repeat each one with a stack.
      logLevel: 'error',
    } as never);
    return withoutInternals(response, request.log);
  });
}
