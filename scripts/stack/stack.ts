import {mkdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {availableParallelism} from 'node:os';
import {pathToFileURL} from 'node:url';
import {readOrCreateSecret} from '../../server/src/config/secrets.ts';
import {REPO_ROOT} from '../../server/src/config/config.ts';
import {assertPortFree} from './ports.ts';
import {adminUrl, dropReplicationSlots, ensureCluster, ensureDatabase, startPostgres, waitForPostgres} from './postgres.ts';
import {httpOk, Service, waitFor} from './service.ts';

export interface StackPorts {
  api: number;
  pg: number;
  zero: number;
}

export interface StackOptions {
  dataDir: string;
  ports: StackPorts;
  /** Start zero-cache (default true). */
  withZero?: boolean;
  /** Start the API server (default true). Without it nothing applies the migrations. */
  withApi?: boolean;
  /** Extra settings for the API server (SMTP, model endpoint, ...). */
  apiEnv?: Record<string, string>;
  /** Throw-away stacks (tests) drop replication slots before stopping. */
  ephemeral?: boolean;
  onProgress?: (line: string) => void;
}

export interface RunningStack {
  dataDir: string;
  logDir: string;
  apiUrl: string;
  zeroUrl: string;
  databaseUrl: string;
  jwtSecret: string;
  services: Service[];
  /** Starts a service of the stack again (after it exited) and waits until it is ready. */
  restart(name: string): Promise<Service>;
  /** Services that can be restarted on their own: the API server and zero-cache. */
  restartable: ReadonlySet<string>;
  stop(): Promise<void>;
}

const DATABASE = 'kelvanor';

/** Settings every child inherits; nothing of the launcher's own environment leaks further. */
export function baseEnv(): Record<string, string> {
  const keep = ['PATH', 'HOME', 'LANG', 'LC_ALL', 'TZ', 'TMPDIR', 'USER', 'npm_config_nodedir'];
  const env: Record<string, string> = {};
  for (const key of keep) {
    const value = process.env[key];
    if (value !== undefined) env[key] = value;
  }
  return env;
}

export async function startStack(options: StackOptions): Promise<RunningStack> {
  const {dataDir, ports} = options;
  const withApi = options.withApi ?? true;
  const withZero = options.withZero ?? true;
  const progress = options.onProgress ?? (() => {});
  const logDir = join(dataDir, 'logs');
  mkdirSync(logDir, {recursive: true});

  // Every port is checked before anything starts, so a taken port is reported
  // in plain words instead of as a service dying half-way.
  await assertPortFree('127.0.0.1', ports.pg, 'PostgreSQL', 'KELVANOR_PG_PORT');
  if (withApi) await assertPortFree('127.0.0.1', ports.api, 'the API server', 'KELVANOR_API_PORT');
  if (withZero) {
    await assertPortFree('127.0.0.1', ports.zero, 'zero-cache', 'KELVANOR_ZERO_PORT');
    await assertPortFree('127.0.0.1', ports.zero + 1, "zero-cache's change streamer (sync port + 1)", 'KELVANOR_ZERO_PORT');
  }

  const pgPassword = readOrCreateSecret(dataDir, 'postgres-password').value;
  const jwtSecret = process.env.KELVANOR_JWT_SECRET || readOrCreateSecret(dataDir, 'jwt-signing-key').value;
  const zeroAdminPassword = process.env.KELVANOR_ZERO_ADMIN_PASSWORD || readOrCreateSecret(dataDir, 'zero-admin-password').value;
  const zeroApiKey = readOrCreateSecret(dataDir, 'zero-api-key').value;

  // zero-cache keeps scratch databases for each sync worker in its temp
  // folder and never removes them; a folder of the stack's own is removed
  // with the stack instead of piling up in the system's temp folder.
  const zeroDir = join(dataDir, 'zero');
  const zeroTmpDir = join(zeroDir, 'tmp');
  const services: Service[] = [];
  const stop = async () => {
    for (const service of [...services].reverse()) {
      if (service.name === 'PostgreSQL' && options.ephemeral && service.running) {
        await dropReplicationSlots(ports.pg, pgPassword).catch(() => {});
      }
      await service.stop();
      if (service.name === 'zero-cache') rmSync(zeroTmpDir, {recursive: true, force: true});
    }
  };

  try {
    const pgDir = join(dataDir, 'pg');
    const {created} = ensureCluster(pgDir, pgPassword);
    if (created) progress(`created a PostgreSQL cluster in ${pgDir}`);
    const pg = startPostgres(pgDir, ports.pg, join(logDir, 'postgres.log'));
    services.push(pg);
    await waitForPostgres(pg, ports.pg, pgPassword);
    await ensureDatabase(ports.pg, pgPassword, DATABASE);
    const databaseUrl = adminUrl(ports.pg, pgPassword, DATABASE);
    progress(`PostgreSQL listens on 127.0.0.1:${ports.pg} (log: ${pg.logFile})`);

    const apiUrl = `http://127.0.0.1:${ports.api}`;
    const zeroUrl = `http://127.0.0.1:${ports.zero}`;
    const starters = new Map<string, () => Promise<Service>>();
    const startApi = async () => {
      const api = new Service('API server', process.execPath, ['--import', 'tsx', join(REPO_ROOT, 'server/src/main.ts')], join(logDir, 'api.log'), {
        cwd: REPO_ROOT,
        env: {
          ...baseEnv(),
          // Every setting of the API server passes through; those the
          // launcher decides (where the stack's own services are) win.
          ...pick(process.env, /^KELVANOR_/),
          NODE_ENV: 'production',
          // Password hashing (scrypt) runs on libuv's pool, four threads by
          // default: sign-ins would queue on a bigger machine's idle cores.
          UV_THREADPOOL_SIZE: process.env.UV_THREADPOOL_SIZE || String(Math.max(4, availableParallelism())),
          KELVANOR_DATA_DIR: dataDir,
          KELVANOR_API_HOST: '127.0.0.1',
          KELVANOR_API_PORT: String(ports.api),
          KELVANOR_PG_PORT: String(ports.pg),
          KELVANOR_DATABASE_URL: databaseUrl,
          KELVANOR_ZERO_API_KEY: zeroApiKey,
          // Browser pages served by the API reach this stack's zero-cache, whatever the build named.
          KELVANOR_SYNC_URL: zeroUrl,
          ...options.apiEnv,
        },
      });
      services.push(api);
      await waitFor(api, `answering ${apiUrl}/health`, () => httpOk(`${apiUrl}/health`), 60_000);
      return api;
    };
    if (withApi) {
      starters.set('API server', startApi);
      const api = await startApi();
      progress(`API server listens on ${apiUrl} (log: ${api.logFile})`);
    }

    const startZero = async () => {
      // What an earlier run left (killed, or stopped before this cleanup existed) goes first.
      rmSync(zeroTmpDir, {recursive: true, force: true});
      mkdirSync(zeroTmpDir, {recursive: true});
      const zero = new Service(
        'zero-cache',
        process.execPath,
        [
          '--import',
          pathToFileURL(join(REPO_ROOT, 'scripts/stack/zero-loopback.mjs')).href,
          join(REPO_ROOT, 'node_modules/@rocicorp/zero/out/zero/src/cli.js'),
        ],
        join(logDir, 'zero-cache.log'),
        {
          cwd: zeroDir,
          env: {
            ...baseEnv(),
            TMPDIR: zeroTmpDir,
            NODE_ENV: 'production',
            ZERO_UPSTREAM_DB: databaseUrl,
            ZERO_MUTATE_URL: `${apiUrl}/api/zero/push`,
            ZERO_QUERY_URL: `${apiUrl}/api/zero/query`,
            ZERO_MUTATE_API_KEY: zeroApiKey,
            ZERO_QUERY_API_KEY: zeroApiKey,
            ZERO_ADMIN_PASSWORD: zeroAdminPassword,
            ZERO_REPLICA_FILE: join(zeroDir, 'replica.db'),
            ZERO_PORT: String(ports.zero),
            ZERO_APP_ID: 'kelvanor',
            ZERO_APP_PUBLICATIONS: 'kelvanor_sync',
            ZERO_NUM_SYNC_WORKERS: process.env.KELVANOR_ZERO_SYNC_WORKERS || '2',
            ZERO_LOG_LEVEL: process.env.KELVANOR_ZERO_LOG_LEVEL || 'warn',
            ZERO_ENABLE_TELEMETRY: 'false',
            DO_NOT_TRACK: '1',
            KELVANOR_ZERO_HOST: '127.0.0.1',
          },
        },
      );
      services.push(zero);
      await waitFor(zero, `answering ${zeroUrl}/`, () => httpOk(`${zeroUrl}/`), 120_000);
      return zero;
    };
    if (withZero) {
      starters.set('zero-cache', startZero);
      const zero = await startZero();
      progress(`zero-cache listens on ${zeroUrl} (log: ${zero.logFile})`);
    }

    const restart = async (name: string): Promise<Service> => {
      const start = starters.get(name);
      if (!start) throw new Error(`${name} cannot be restarted on its own`);
      const index = services.findIndex((service) => service.name === name);
      const old = services[index];
      if (old) {
        // Whatever the exited service left behind (workers holding its ports) goes first.
        await old.stop(2_000, 'SIGKILL');
        services.splice(index, 1);
      }
      const fresh = await start();
      // Keep the start order, which is the reverse of the stop order.
      services.splice(services.indexOf(fresh), 1);
      services.splice(index < 0 ? services.length : index, 0, fresh);
      return fresh;
    };

    return {dataDir, logDir, apiUrl, zeroUrl, databaseUrl, jwtSecret, services, restart, restartable: new Set(starters.keys()), stop};
  } catch (error) {
    await stop();
    throw error;
  }
}

export function pick(env: NodeJS.ProcessEnv, pattern: RegExp): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(env)) if (pattern.test(key) && value !== undefined) out[key] = value;
  return out;
}
