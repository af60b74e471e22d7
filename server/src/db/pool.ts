import postgres from 'postgres';

export type Sql = postgres.Sql<Record<string, never>>;

/** The driver's own codes for a connection that went away under a query. */
const DRIVER_LOSS_CODES = new Set(['CONNECTION_CLOSED', 'CONNECTION_ENDED', 'CONNECTION_DESTROYED', 'CONNECT_TIMEOUT']);
const SOCKET_LOSS_CODES = new Set(['ECONNRESET', 'ECONNREFUSED', 'EPIPE', 'ETIMEDOUT', 'EHOSTUNREACH', 'ENOTCONN']);

/**
 * Whether an error means the database connection is gone (the server was
 * stopped or killed, the backend was terminated, the network dropped), as
 * opposed to a statement the database refused on a live connection.
 */
export function isConnectionLoss(error: unknown): boolean {
  const code = (error as {code?: unknown} | null)?.code;
  if (typeof code !== 'string') return false;
  // SQLSTATE class 08 (connection exception; a protocol violation leaves the
  // connection usable) and 57P01-57P05 (shutdown, crash,
  // cannot connect now, database dropped, idle session timeout).
  return DRIVER_LOSS_CODES.has(code) || SOCKET_LOSS_CODES.has(code) || (code.startsWith('08') && code !== '08P01') || /^57P0[1-5]$/.test(code);
}

type Query = Promise<unknown>;
type Run = (tx: Sql) => unknown;

/**
 * Transactions on a reserved connection, in place of the driver's own.
 *
 * The driver's transaction sends ROLLBACK on its connection whatever made the
 * callback fail; when the connection itself is gone that write lands on a
 * closed socket from a timer and throws where no caller can catch it, which
 * ends the process, and the connection is handed back to the pool unusable.
 * Here a lost connection is never written to again nor returned to the pool:
 * the driver reconnects that slot by itself on its next use.
 *
 * Otherwise the behaviour is the driver's: `begin(options?, fn)`, the result
 * of `fn` (an array of queries is awaited as a whole), COMMIT on success,
 * ROLLBACK and the error on failure, and a statement that failed inside the
 * transaction fails it even where the callback swallowed the error. Nothing
 * here opens savepoints, so they are not offered.
 */
function reservedBegin(pool: Sql) {
  return async function begin(optionsOrFn: string | Run, maybeFn?: Run): Promise<unknown> {
    const fn = typeof optionsOrFn === 'function' ? optionsOrFn : maybeFn!;
    // Only the words of an isolation or access mode, as the driver allows.
    const options = typeof optionsOrFn === 'string' ? optionsOrFn.replace(/[^a-z ]/gi, '') : '';
    const connection = await pool.reserve();
    let lost = false;
    let firstFailure: unknown = null;
    const noteFailure = (error: unknown) => {
      if (isConnectionLoss(error)) lost = true;
      firstFailure ??= error;
    };
    // Every statement sent through the transaction is watched for failure once
    // it is actually sent: a fragment nested in another statement never is.
    const watch = <T>(result: T): T => {
      const query = result as {handler?: ((q: Query) => unknown) & {debug?: unknown}};
      const send = query?.handler;
      if (typeof send === 'function') {
        const watched = Object.assign((q: Query) => (q.catch(noteFailure), send(q)), {debug: send.debug});
        query.handler = watched;
      }
      return result;
    };
    const tx = new Proxy(connection, {
      apply: (target, thisArg, args: unknown[]) => watch(Reflect.apply(target as never, thisArg, args)),
      get: (target, key, receiver) =>
        key === 'unsafe' ? (...args: unknown[]) => watch(Reflect.apply(target.unsafe as never, target, args)) : (Reflect.get(target, key, receiver) as unknown),
    }) as unknown as Sql;

    try {
      await connection.unsafe(`begin ${options}`);
      const result = await settled(fn(tx));
      if (firstFailure) throw firstFailure as Error;
      await connection.unsafe('commit');
      return result;
    } catch (error) {
      if (isConnectionLoss(error)) lost = true;
      if (!lost) await connection.unsafe('rollback').catch(noteFailure);
      // A statement refused because an earlier one (that the callback caught)
      // aborted the transaction: the earlier one is the cause.
      throw ((error as {code?: string}).code === '25P02' && firstFailure) || error;
    } finally {
      if (!lost) connection.release();
    }
  };
}

/**
 * Seconds before a pool connection tries to reach the database again after
 * `retries` failed attempts (counted across the pool, reset by a success).
 * The driver's own wait grows to 10-20 s within a few seconds of refused
 * connections, so requests arriving just after a database restart sat that
 * long before their first attempt. On the loopback or LAN a refused attempt
 * costs next to nothing: the wait stays short and is capped at one second.
 */
export function reconnectBackoffSeconds(retries: number): number {
  return (0.5 + Math.random() / 2) * Math.min(0.05 * 2 ** Math.max(0, retries), 1);
}

function settled(value: unknown): Promise<unknown> {
  return Array.isArray(value) ? Promise.all(value) : Promise.resolve(value);
}

/**
 * One pooled client for the whole process. `onnotice` is silenced because
 * zero-cache's event triggers print a NOTICE for every DDL statement.
 * `onclose` hears of every established connection that closed.
 */
export function createPool(databaseUrl: string, max = 10, events: {onclose?: () => void} = {}): Sql {
  const pool = postgres(databaseUrl, {
    max,
    ...(events.onclose ? {onclose: events.onclose} : {}),
    idle_timeout: 30,
    connect_timeout: 10,
    backoff: reconnectBackoffSeconds,
    onnotice: () => {},
    connection: {application_name: 'kelvanor-api'},
  }) as Sql;
  pool.begin = reservedBegin(pool) as Sql['begin'];
  return pool;
}
