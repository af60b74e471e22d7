import {createServer, type Server, type Socket, connect} from 'node:net';
import type {FastifyInstance} from 'fastify';
import {afterAll, afterEach, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig} from '../../test/db.ts';
import {createPool, type Sql} from './pool.ts';

/**
 * A loopback relay in front of the test cluster's PostgreSQL. Taking it
 * "down" drops every open connection and refuses new ones, which is what the
 * API sees when its database is killed, without touching the shared cluster.
 */
async function startRelay(target: URL): Promise<{port: number; down(): Promise<void>; up(): Promise<void>; close(): Promise<void>}> {
  const sockets = new Set<Socket>();
  const server: Server = createServer((client) => {
    const upstream = connect(Number(target.port), target.hostname);
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => undefined);
    }
    client.pipe(upstream).pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  const listen = (port: number) => new Promise<void>((resolve) => server.listen(port, '127.0.0.1', () => resolve()));
  // Closed, the port refuses connections, as a stopped PostgreSQL's does.
  const down = () =>
    new Promise<void>((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    });
  await listen(0);
  const port = (server.address() as {port: number}).port;
  return {port, down, up: () => listen(port), close: down};
}

// A fault thrown from the driver's own timers cannot be caught by the caller:
// in the server it ends the process. Every such fault is collected here.
const escaped: unknown[] = [];
const collect = (error: unknown) => escaped.push(error);
const settle = () => new Promise((resolve) => setTimeout(resolve, 200));

let killer: Sql;
beforeAll(() => {
  process.on('uncaughtException', collect);
  killer = createPool(inject('databaseUrl'), 1);
});
afterAll(async () => {
  process.off('uncaughtException', collect);
  await killer.end({timeout: 2});
});
afterEach(() => {
  expect(escaped.map((error) => String(error))).toEqual([]);
});

async function waitFor<T>(read: () => T | undefined): Promise<T> {
  for (;;) {
    const value = read();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

describe('a transaction whose backend is terminated', () => {
  it.each([
    ['during a statement', async (tx: Sql) => void (await tx`SELECT pg_sleep(10)`)],
    ['during a statement of a batch', async (tx: Sql) => void (await Promise.all([tx`SELECT pg_sleep(10)`, tx`SELECT 1`]))],
  ])('%s fails the transaction, and the pool carries on', async (_case, work) => {
    const sql = createPool(inject('databaseUrl'), 1);
    try {
      let pid: number | undefined;
      const transaction = sql.begin(async (tx) => {
        const [row] = await tx<{pid: number}[]>`SELECT pg_backend_pid() AS pid`;
        pid = row!.pid;
        await work(tx as unknown as Sql);
      });
      // Its failure is watched before the kill: the terminated backend's
      // error can reach the transaction before the killer's own answer does.
      const failed = expect(transaction).rejects.toThrow();
      const backend = await waitFor(() => pid);
      await killer`SELECT pg_terminate_backend(${backend})`;
      await failed;
      await settle();
      // The same (only) pool slot serves the next transaction and the next query.
      await expect(sql.begin(async (tx) => (await tx<{one: number}[]>`SELECT 1 AS one`)[0]!.one)).resolves.toBe(1);
      await expect(sql<{one: number}[]>`SELECT 1 AS one`).resolves.toEqual([{one: 1}]);
    } finally {
      await sql.end({timeout: 2});
    }
  });

  it('keeps its rules: a failed statement that the callback swallowed still rolls the work back', async () => {
    const sql = createPool(inject('databaseUrl'), 1);
    try {
      await sql`CREATE TABLE IF NOT EXISTS public.kelvanor_loss_probe (n int PRIMARY KEY)`;
      await sql`TRUNCATE public.kelvanor_loss_probe`;
      const outcome = sql.begin(async (tx) => {
        await tx`INSERT INTO public.kelvanor_loss_probe VALUES (1)`;
        await tx`INSERT INTO public.kelvanor_loss_probe VALUES (1)`.catch(() => undefined);
        return 'done';
      });
      await expect(outcome).rejects.toMatchObject({code: '23505'});
      expect(await sql`SELECT n FROM public.kelvanor_loss_probe`).toHaveLength(0);
      await expect(
        sql.begin('isolation level serializable', async (tx) => (await tx<{l: string}[]>`SELECT current_setting('transaction_isolation') AS l`)[0]!.l),
      ).resolves.toBe('serializable');
    } finally {
      await sql`DROP TABLE IF EXISTS public.kelvanor_loss_probe`;
      await sql.end({timeout: 2});
    }
  });
});

describe('the API while its database is away', () => {
  let relay: Awaited<ReturnType<typeof startRelay>>;
  let sql: Sql;
  let app: FastifyInstance;

  beforeAll(async () => {
    const target = new URL(inject('databaseUrl'));
    relay = await startRelay(target);
    const relayed = new URL(target);
    relayed.port = String(relay.port);
    sql = createPool(relayed.toString(), 4);
    app = await buildApp({config: testConfig({databaseUrl: relayed.toString()}), sql});
  });
  afterAll(async () => {
    await app.close();
    await sql.end({timeout: 2});
    await relay.close();
  });

  it('answers 503 while it is down, with transactions cut mid-way, and recovers on its own', async () => {
    expect((await app.inject({url: '/health'})).statusCode).toBe(200);
    // Transactions are running when the database goes.
    const running = Array.from({length: 4}, () => sql.begin(async (tx) => void (await tx`SELECT pg_sleep(5)`)).catch((error: unknown) => error));
    await settle();
    await relay.down();
    expect((await Promise.all(running)).every((outcome) => outcome instanceof Error)).toBe(true);
    await settle();

    const health = await app.inject({url: '/health'});
    expect(health.statusCode).toBe(503);
    const signIn = await app.inject({
      method: 'POST',
      url: '/api/login',
      headers: {'content-type': 'application/x-www-form-urlencoded'},
      payload: 'username=nobody%40example.com&password=x',
    });
    expect(signIn.json()).toEqual({detail: 'Database unavailable'});
    expect(signIn.statusCode).toBe(503);

    await relay.up();
    expect((await app.inject({url: '/health'})).statusCode).toBe(200);
    await expect(sql.begin(async (tx) => (await tx<{one: number}[]>`SELECT 1 AS one`)[0]!.one)).resolves.toBe(1);
  });
});
