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
import {ownsClientGroup, withoutForeignCleanups} from './clientGroups.ts';
import {warmSyncWrites} from './warmUp.ts';
import {ApiError} from '../http/errors.ts';
import {bearerBeforeBody, SYNC_BODY_LIMIT} from '../http/bodyLimits.ts';
import type {PgRateLimitCounters} from '../http/rateLimitStore.ts';

export interface SyncEndpointOptions {
  sql: Sql;
  tokens: TokenService;
  apiKey: string | null;
  /** The shared counters, so that a device's pushes count the same on every API server. */
  counters: PgRateLimitCounters;
  /** Changes one client group may push in a minute. */
  mutationsPerDeviceMinute: number;
  /** Run a rolled-back batch and a query transform before the server is ready (see warmUp.ts). */
  warm?: boolean;
}

/**
 * A device's changes are paced to its allowance with a burst of five
 * seconds' worth, so a flooding device gets through in small steps instead
 * of a minute's worth at once, which would hold up every other device's
 * changes behind it on the way back to the clients.
 */
const PUSH_BURST_MS = 5_000;

/**
 * Said to a device that pushes faster than its allowance. It begins with the
 * words the write journal reads as "not yet", so nothing is lost: the changes
 * wait on the device and go again once the minute is over.
 */
export const PUSH_THROTTLED_MESSAGE =
  'Server acknowledgement pending. This device is sending changes faster than the server accepts them; they remain saved on this device and will be sent again in a moment.';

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

function pushedIDs(body: {mutations?: unknown} | null): {id: unknown; clientID: unknown}[] {
  const mutations = Array.isArray(body?.mutations) ? (body.mutations as {id?: unknown; clientID?: unknown}[]) : [];
  return mutations.map((m) => ({id: m?.id, clientID: m?.clientID}));
}

/** The answer to a push that the store could not take at all; its mutations stay on the device. */
function pushFailed(body: {mutations?: unknown} | null): unknown {
  return {kind: 'PushFailed', origin: 'server', reason: 'database', message: DATABASE_RETRY_MESSAGE, mutationIDs: pushedIDs(body)};
}

/** The answer to a push over the device's allowance; like a store failure, its mutations stay on the device. */
function pushThrottled(body: {mutations?: unknown} | null, retryAfterMs: number): unknown {
  return {
    kind: 'PushFailed',
    origin: 'server',
    reason: 'internal',
    message: PUSH_THROTTLED_MESSAGE,
    details: {throttled: true, retryAfterMs},
    mutationIDs: pushedIDs(body),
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
  if (opts.warm) await warmSyncWrites(dbProvider, app.log);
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
    const body = request.body as {clientGroupID?: unknown; mutations?: unknown} | null;
    let ctx: SyncAuthContext;
    try {
      ctx = await syncContextFrom(request, opts.tokens, opts.apiKey, opts.sql);
      if (typeof body?.clientGroupID === 'string' && !(await ownsClientGroup(opts.sql, body.clientGroupID, ctx.sub))) {
        throw new ApiError(403, 'This sync session belongs to another account.');
      }
      const count = Array.isArray(body?.mutations) ? body.mutations.length : 0;
      if (count > 0) {
        // Counted per client group (one device) in the shared counters, so a
        // flood is held back however the balancer spreads its pushes.
        const device = typeof body?.clientGroupID === 'string' ? body.clientGroupID : `member:${ctx.sub}`;
        const key = `sync-push:${device}`;
        const paced = await opts.counters.pace(key, count, opts.mutationsPerDeviceMinute, PUSH_BURST_MS);
        if (!paced.admitted) {
          request.log.warn({clientGroupID: body?.clientGroupID, userId: ctx.sub, mutations: count}, '[Sync] push throttled');
          return pushThrottled(body, paced.waitMs);
        }
      }
    } catch (error) {
      if (!isDatabaseFailure(error)) throw error;
      request.log.error({err: error}, '[Sync] database failure while checking a push');
      return pushFailed(body);
    }
    if (body && Array.isArray(body.mutations)) {
      const {kept, dropped} = withoutForeignCleanups(body.mutations, body.clientGroupID);
      if (dropped) request.log.warn({dropped}, "[Sync] refused cleanups of another client group's results");
      body.mutations = kept;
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
