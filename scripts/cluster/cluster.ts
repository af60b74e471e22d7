// The server side as a cluster of replaceable processes on one machine, all on
// loopback: PostgreSQL, one zero-cache replication-manager, view-syncers that
// follow it, stateless API servers, and HAProxy in front of the API servers
// and the view-syncers. Every process shares the data folder's secrets, so any
// API server verifies the tokens another signed.
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, rmSync, writeFileSync} from 'node:fs';
import {availableParallelism} from 'node:os';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';
import Database from '@rocicorp/zero-sqlite3';
import postgres from 'postgres';
import {readOrCreateSecret} from '../../server/src/config/secrets.ts';
import {REPO_ROOT} from '../../server/src/config/config.ts';
import {assertPortFree} from '../stack/ports.ts';
import {adminUrl, dropReplicationSlots, ensureCluster, ensureDatabase, startPostgres, waitForPostgres} from '../stack/postgres.ts';
import {Service, httpOk, sleep, waitFor} from '../stack/service.ts';
import {baseEnv, pick} from '../stack/stack.ts';

export interface ClusterPorts {
  pg: number;
  /** The balancer's front for HTTP (REST and zero-cache's push/query calls). */
  api: number;
  /** The balancer's front for the sync WebSocket. */
  sync: number;
  /**
   * zero-cache replication-manager. View-syncers reach its change streamer at
   * this + 1, the balancer's front for it; the change streamer itself listens
   * on this + 3.
   */
  replication: number;
  /** One per API server. */
  apiServers: number[];
  /** One per view-syncer. */
  viewSyncers: number[];
  /** HAProxy's own status page. */
  stats: number;
}

export interface ClusterOptions {
  dataDir: string;
  ports: ClusterPorts;
  /** Sync workers per view-syncer (default: KELVANOR_ZERO_SYNC_WORKERS, else `clusterSyncWorkers`). */
  syncWorkers?: number;
  apiEnv?: Record<string, string>;
  /** Throw-away clusters (tests, load runs) drop the replication slot before stopping. */
  ephemeral?: boolean;
  onProgress?: (line: string) => void;
}

export interface RunningCluster {
  dataDir: string;
  logDir: string;
  /** Through the balancer. */
  apiUrl: string;
  /** Through the balancer. */
  syncUrl: string;
  databaseUrl: string;
  jwtSecret: string;
  ports: ClusterPorts;
  /** By name: "PostgreSQL", "replication-manager", "view-syncer 1", "API server 2", "balancer". */
  service(name: string): Service;
  names(): string[];
  /** Sends SIGKILL to the whole process group of a service, as a crash would end it. */
  kill(name: string): Promise<void>;
  /** Starts a service again after it ended and waits until it is ready. */
  restart(name: string): Promise<void>;
  stop(): Promise<void>;
}

const DATABASE = 'kelvanor';
/**
 * Node flags for the zero-cache and API server processes and their workers,
 * e.g. `--cpu-prof --cpu-prof-dir=/tmp/prof` to profile a load run (a
 * profile is written when the process ends on the cluster's stop).
 */
const nodeOptions = (): Record<string, string> => (process.env.KELVANOR_CLUSTER_NODE_OPTIONS ? {NODE_OPTIONS: process.env.KELVANOR_CLUSTER_NODE_OPTIONS} : {});
/** Connections each API server's pool may open. */
const API_POOL = 10;
/** zero-cache's own pools at their defaults (upstream 20, CVR 30) and its few single connections. */
const ZERO_CONNECTIONS = 60;

/**
 * PostgreSQL's default of 100 connections is one zero-cache's and one API
 * server's worth; every further process of the cluster needs its own share,
 * or under load the pools are refused with "too many clients".
 */
export function clusterMaxConnections(ports: Pick<ClusterPorts, 'apiServers' | 'viewSyncers'>): number {
  return 40 + ports.apiServers.length * API_POOL + (ports.viewSyncers.length + 1) * ZERO_CONNECTIONS;
}
/**
 * Sync workers per view-syncer when none are asked for: the view-syncers are
 * the cluster's busy processes (each sync worker advances every one of its
 * client groups through every replicated change), so together they get half
 * the machine's cores, and never fewer than the single-node stack's two each.
 * Under load a client group waits for its worker to get round to it; more
 * workers with fewer groups each answer sooner, as long as there are cores.
 */
export function clusterSyncWorkers(viewSyncers: number, cores = availableParallelism()): number {
  return Math.max(2, Math.ceil(cores / (2 * Math.max(1, viewSyncers))));
}
/** Tries to start a service that ended on its own, 1, 2, 4, 8 and 16 s apart. */
const RESTART_ATTEMPTS = 5;

export function haproxyBinary(): string {
  for (const candidate of [process.env.KELVANOR_HAPROXY, '/usr/sbin/haproxy', '/usr/bin/haproxy']) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error('HAProxy is not installed: run `make setup` (it installs the Debian package haproxy), or set KELVANOR_HAPROXY to its path.');
}

/** Where the replication-manager's change streamer itself listens, behind the balancer. */
export const changeStreamerPort = (ports: Pick<ClusterPorts, 'replication'>): number => ports.replication + 3;

/**
 * The balancer's configuration. HTTP goes round-robin to the API servers that
 * answer /health. The sync WebSocket is hashed on the client group, so one
 * group keeps its view-syncer (which holds its warm state) for as long as that
 * view-syncer is healthy; a view-syncer that fails its health check is taken
 * out and its connections are cut, so the clients reconnect to another.
 */
export function haproxyConfig(ports: ClusterPorts): string {
  const apiServers = ports.apiServers.map((port, i) => `  server api${i + 1} 127.0.0.1:${port} check inter 500 fall 2 rise 2`).join('\n');
  const viewSyncers = ports.viewSyncers.map((port, i) => `  server vs${i + 1} 127.0.0.1:${port} check inter 500 fall 2 rise 2`).join('\n');
  return `global
  maxconn 8000
  log stdout format short local0 warning

defaults
  mode http
  log global
  option dontlognull
  timeout connect 2s
  timeout client 60s
  timeout server 60s
  timeout tunnel 1h
  timeout http-request 10s
  # A health check may take this long before it counts as failed. Left at the
  # check interval (500 ms), a server that was only busy (its answer waits for
  # a database connection under load) failed twice in a row, both API servers
  # were taken out at once and every request in that moment was answered 503.
  # A process that is gone still fails its check at once (the connection is
  # refused), so it is taken out within a second as before.
  timeout check 3s
  retries 2
  option redispatch

frontend api
  bind 127.0.0.1:${ports.api}
  default_backend api_servers

backend api_servers
  balance roundrobin
  option httpchk GET /health
  http-check expect status 200
${apiServers}

frontend sync
  bind 127.0.0.1:${ports.sync}
  default_backend view_syncers

backend view_syncers
  balance url_param clientGroupID
  hash-type consistent
  option httpchk GET /
  http-check expect status 200
  default-server on-marked-down shutdown-sessions
${viewSyncers}

# The view-syncers reach the replication-manager's change streamer through
# here. While it starts again (after a crash, or after a database restart) a
# view-syncer's attempt is held and tried every 250 ms for up to 10 s, not
# refused: refused, zero-cache's own back-off left each view-syncer waiting up
# to 6.4 s more after the new one was ready.
listen change_streamer
  mode tcp
  bind 127.0.0.1:${ports.replication + 1}
  timeout connect 250ms
  timeout client 1h
  timeout server 1h
  retries 40
  server rm 127.0.0.1:${changeStreamerPort(ports)}

frontend stats
  bind 127.0.0.1:${ports.stats}
  stats enable
  stats uri /
  stats refresh 2s
`;
}

export async function startCluster(options: ClusterOptions): Promise<RunningCluster> {
  const {dataDir, ports} = options;
  const progress = options.onProgress ?? (() => {});
  const logDir = join(dataDir, 'logs');
  mkdirSync(logDir, {recursive: true});
  const haproxy = haproxyBinary();

  const wanted: [number, string][] = [
    [ports.pg, 'PostgreSQL'],
    [ports.api, "the balancer's HTTP front"],
    [ports.sync, "the balancer's sync front"],
    [ports.stats, "the balancer's status page"],
    [ports.replication, 'the replication-manager'],
    [ports.replication + 1, "the balancer's front for the change streamer"],
    [ports.replication + 2, "the replication-manager's backup metrics"],
    [changeStreamerPort(ports), "the replication-manager's change streamer"],
    ...ports.apiServers.map((port, i): [number, string] => [port, `API server ${i + 1}`]),
    ...ports.viewSyncers.flatMap((port, i): [number, string][] => [
      [port, `view-syncer ${i + 1}`],
      [port + 1, `view-syncer ${i + 1} (sync port + 1)`],
    ]),
  ];
  for (const [port, label] of wanted) await assertPortFree('127.0.0.1', port, label, 'KELVANOR_CLUSTER_PORT_BASE');

  const pgPassword = readOrCreateSecret(dataDir, 'postgres-password').value;
  const jwtSecret = process.env.KELVANOR_JWT_SECRET || readOrCreateSecret(dataDir, 'jwt-signing-key').value;
  // Read once here so that no two API servers race to create them.
  const mfaKey = process.env.KELVANOR_MFA_KEY || readOrCreateSecret(dataDir, 'mfa-encryption-key').value;
  const zeroAdminPassword = process.env.KELVANOR_ZERO_ADMIN_PASSWORD || readOrCreateSecret(dataDir, 'zero-admin-password').value;
  const zeroApiKey = readOrCreateSecret(dataDir, 'zero-api-key').value;

  const services = new Map<string, Service>();
  const starters = new Map<string, () => Promise<Service>>();
  const order: string[] = [];
  const apiUrl = `http://127.0.0.1:${ports.api}`;
  const syncUrl = `http://127.0.0.1:${ports.sync}`;
  const databaseUrl = adminUrl(ports.pg, pgPassword, DATABASE);

  // A service that ends without being asked to is started again, as the
  // single-node launcher does; one killed through `kill` waits for `restart`.
  let stopping = false;
  const held = new Set<string>();
  const replacing = new Set<string>();
  const supervise = (name: string, service: Service) => {
    void service.exited.then(async () => {
      const current = () => !stopping && !held.has(name) && !replacing.has(name) && services.get(name) === service;
      if (!current()) return;
      progress(`${name} ${service.describeExit()}; starting it again (log: ${service.logFile})`);
      for (let attempt = 0; attempt < RESTART_ATTEMPTS; attempt++) {
        await sleep(1_000 * 2 ** attempt);
        if (!current()) return;
        try {
          await startAgain(name);
          progress(`${name} started again`);
          return;
        } catch (error) {
          progress(`${name} did not come back: ${error instanceof Error ? error.message : String(error)}`);
        }
      }
    });
  };

  const launch = async (name: string, start: () => Promise<Service>) => {
    starters.set(name, start);
    if (!order.includes(name)) order.push(name);
    const service = await start();
    services.set(name, service);
    supervise(name, service);
    progress(`${name} is up (log: ${service.logFile})`);
  };

  /** Ends what is left of a service and starts it afresh under supervision; throws when the start fails. */
  const startAgain = async (name: string) => {
    await services.get(name)?.stop(2_000, 'SIGKILL');
    const fresh = await starters.get(name)!();
    services.set(name, fresh);
    supervise(name, fresh);
  };

  /** Ends a running service and starts it afresh, with its supervisor standing aside meanwhile. */
  const replace = async (name: string) => {
    if (!starters.has(name) || stopping || held.has(name) || replacing.has(name)) return;
    replacing.add(name);
    try {
      await startAgain(name);
      progress(`${name} started again`);
    } catch (error) {
      progress(`${name} did not come back: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      replacing.delete(name);
    }
    // Left down by a failed start: the supervisor takes over from here.
    const now = services.get(name);
    if (now && !now.running && !stopping) supervise(name, now);
  };

  let stopWatching = () => {};
  const stop = async () => {
    stopping = true;
    stopWatching();
    for (const name of [...order].reverse()) {
      const service = services.get(name);
      if (!service) continue;
      if (name === 'PostgreSQL' && options.ephemeral && service.running) await dropReplicationSlots(ports.pg, pgPassword).catch(() => {});
      await service.stop();
    }
  };

  const zeroEnv = (name: string, port: number, dir: string): Record<string, string> => ({
    ...baseEnv(),
    ...nodeOptions(),
    TMPDIR: join(dir, 'tmp'),
    NODE_ENV: 'production',
    ZERO_UPSTREAM_DB: databaseUrl,
    // zero-cache calls the API servers through the balancer, so a push or a
    // query survives the loss of any one of them.
    ZERO_MUTATE_URL: `${apiUrl}/api/zero/push`,
    ZERO_QUERY_URL: `${apiUrl}/api/zero/query`,
    ZERO_MUTATE_API_KEY: zeroApiKey,
    ZERO_QUERY_API_KEY: zeroApiKey,
    ZERO_ADMIN_PASSWORD: zeroAdminPassword,
    ZERO_REPLICA_FILE: join(dir, 'replica.db'),
    ZERO_PORT: String(port),
    ZERO_APP_ID: 'kelvanor',
    ZERO_APP_PUBLICATIONS: 'kelvanor_sync',
    ZERO_TASK_ID: name.replace(/\s+/g, '-'),
    ZERO_LOG_LEVEL: process.env.KELVANOR_ZERO_LOG_LEVEL || 'warn',
    ZERO_ENABLE_TELEMETRY: 'false',
    // zero-cache's database pools would otherwise wait the driver's default
    // back-off between attempts, which grows to 10-20 s within seconds of a
    // PostgreSQL restart and held acknowledgements back that long after the
    // database was back. The driver reads this setting from the environment.
    PGBACKOFF: '0.5',
    // The driver's wait for a connection to be set up (30 s by default), in
    // seconds. A connection begun as PostgreSQL came back sometimes got no
    // answer at all, and every query queued on it, the view-syncers' CVR
    // writes among them, waited out those 30 s: no device was acknowledged
    // for that long. On loopback a connection is set up in milliseconds.
    PGCONNECT_TIMEOUT: '3',
    DO_NOT_TRACK: '1',
    KELVANOR_ZERO_HOST: '127.0.0.1',
  });
  const zeroService = (name: string, env: Record<string, string>, dir: string) => {
    rmSync(join(dir, 'tmp'), {recursive: true, force: true});
    mkdirSync(join(dir, 'tmp'), {recursive: true});
    return new Service(
      name,
      process.execPath,
      ['--import', pathToFileURL(join(REPO_ROOT, 'scripts/stack/zero-loopback.mjs')).href, join(REPO_ROOT, 'node_modules/@rocicorp/zero/out/zero/src/cli.js')],
      join(logDir, `${name.replace(/\s+/g, '-')}.log`),
      {cwd: dir, env},
    );
  };

  try {
    await launch('PostgreSQL', async () => {
      const pgDir = join(dataDir, 'pg');
      ensureCluster(pgDir, pgPassword);
      const pg = startPostgres(pgDir, ports.pg, join(logDir, 'postgres.log'), [`max_connections=${clusterMaxConnections(ports)}`]);
      await waitForPostgres(pg, ports.pg, pgPassword);
      await ensureDatabase(ports.pg, pgPassword, DATABASE);
      return pg;
    });

    const apiCount = ports.apiServers.length;
    for (let i = 0; i < apiCount; i++) {
      const name = `API server ${i + 1}`;
      const port = ports.apiServers[i]!;
      await launch(name, async () => {
        const api = new Service(name, process.execPath, ['--import', 'tsx', join(REPO_ROOT, 'server/src/main.ts')], join(logDir, `api-${i + 1}.log`), {
          cwd: REPO_ROOT,
          env: {
            ...baseEnv(),
            ...nodeOptions(),
            ...pick(process.env, /^KELVANOR_/),
            NODE_ENV: 'production',
            UV_THREADPOOL_SIZE: process.env.UV_THREADPOOL_SIZE || String(Math.max(4, Math.ceil(availableParallelism() / apiCount))),
            KELVANOR_DATA_DIR: dataDir,
            KELVANOR_API_HOST: '127.0.0.1',
            KELVANOR_API_PORT: String(port),
            KELVANOR_PG_PORT: String(ports.pg),
            KELVANOR_DATABASE_URL: databaseUrl,
            KELVANOR_JWT_SECRET: jwtSecret,
            KELVANOR_MFA_KEY: mfaKey,
            KELVANOR_ZERO_API_KEY: zeroApiKey,
            KELVANOR_SYNC_URL: syncUrl,
            // Pages are opened at the balancer's address, not the instance's own.
            KELVANOR_CORS_ORIGINS: process.env.KELVANOR_CORS_ORIGINS || `${apiUrl},http://localhost:${ports.api},kelvanor://localhost`,
            ...options.apiEnv,
          },
        });
        await waitFor(api, `answering http://127.0.0.1:${port}/health`, () => httpOk(`http://127.0.0.1:${port}/health`), 60_000);
        return api;
      });
    }

    const configFile = join(dataDir, 'haproxy.cfg');
    writeFileSync(configFile, haproxyConfig(ports));
    execFileSync(haproxy, ['-c', '-q', '-f', configFile], {stdio: 'pipe'});
    await launch('balancer', async () => {
      const lb = new Service('balancer', haproxy, ['-W', '-db', '-f', configFile], join(logDir, 'haproxy.log'), {cwd: dataDir, env: baseEnv()});
      await waitFor(lb, `answering ${apiUrl}/health`, () => httpOk(`${apiUrl}/health`), 20_000);
      return lb;
    });

    const rmDir = join(dataDir, 'zero', 'replication-manager');
    mkdirSync(rmDir, {recursive: true});
    await launch('replication-manager', async () => {
      const env = {
        ...zeroEnv('replication-manager', ports.replication, rmDir),
        ZERO_NUM_SYNC_WORKERS: '0',
        ZERO_CHANGE_STREAMER_PORT: String(changeStreamerPort(ports)),
      };
      const rm = zeroService('replication-manager', env, rmDir);
      await waitFor(rm, `answering http://127.0.0.1:${ports.replication}/`, () => httpOk(`http://127.0.0.1:${ports.replication}/`), 120_000);
      return rm;
    });

    for (let i = 0; i < ports.viewSyncers.length; i++) {
      const name = `view-syncer ${i + 1}`;
      const port = ports.viewSyncers[i]!;
      const dir = join(dataDir, 'zero', `view-syncer-${i + 1}`);
      mkdirSync(dir, {recursive: true});
      await launch(name, async () => {
        const env = {
          ...zeroEnv(name, port, dir),
          ZERO_NUM_SYNC_WORKERS: String(
            options.syncWorkers ?? (Number(process.env.KELVANOR_ZERO_SYNC_WORKERS) || clusterSyncWorkers(ports.viewSyncers.length)),
          ),
          // Through the balancer, which holds an attempt while the replication-manager starts again.
          ZERO_CHANGE_STREAMER_URI: `http://127.0.0.1:${ports.replication + 1}/`,
        };
        // A view-syncer starts from a replica that has been synced already;
        // it then catches up from the replication-manager's change log.
        await restoreReplica(join(rmDir, 'replica.db'), join(dir, 'replica.db'));
        const vs = zeroService(name, env, dir);
        await waitFor(vs, `answering http://127.0.0.1:${port}/`, () => httpOk(`http://127.0.0.1:${port}/`), 120_000);
        return vs;
      });
    }
    stopWatching = watchPostgresRestarts(databaseUrl, () => {
      progress('PostgreSQL came back as a new server; starting the replication-manager again');
      void replace('replication-manager');
    });
  } catch (error) {
    await stop();
    throw error;
  }

  const service = (name: string) => {
    const found = services.get(name);
    if (!found) throw new Error(`no service named ${name} (have: ${order.join(', ')})`);
    return found;
  };
  return {
    dataDir,
    logDir,
    apiUrl,
    syncUrl,
    databaseUrl,
    jwtSecret,
    ports,
    service,
    names: () => [...order],
    async kill(name) {
      held.add(name);
      await service(name).stop(0, 'SIGKILL');
    },
    async restart(name) {
      const start = starters.get(name);
      if (!start) throw new Error(`${name} cannot be restarted`);
      await services.get(name)?.stop(2_000, 'SIGKILL');
      // A killed PostgreSQL leaves its pid file; pg_ctl start copes, but give
      // the kernel a moment to free the port.
      await sleep(200);
      const fresh = await start();
      services.set(name, fresh);
      held.delete(name);
      supervise(name, fresh);
    },
    stop,
  };
}

/**
 * Calls `onRestart` each time PostgreSQL answers again as a new server (a
 * later start time than the one last seen), however it was restarted.
 *
 * zero-cache's replication-manager does not always come through a database
 * restart by itself. When the database goes away while its change-log writer
 * is inside a transaction, the writer waits on a commit that never settles,
 * until zero-cache's progress monitor ends it after 30 s; its stop then waits
 * up to 30 s more before the process ends and the supervisor starts it again.
 * Devices got no acknowledgement for that long. Started again as soon as the
 * database is back, it serves within seconds, and the view-syncers follow it
 * as after any restart of it: the slot and the change log are the database's,
 * so nothing is lost.
 */
export function watchPostgresRestarts(databaseUrl: string, onRestart: () => void, intervalMs = 500): () => void {
  const sql = postgres(databaseUrl, {max: 1, connect_timeout: 2, idle_timeout: 0, onnotice: () => {}});
  let seen: string | null = null;
  let live = true;
  void (async () => {
    while (live) {
      try {
        const [row] = await sql<{started: string}[]>`SELECT pg_postmaster_start_time()::text AS started`;
        const started = row!.started;
        if (seen !== null && started !== seen && live) onRestart();
        seen = started;
      } catch {
        // Down or restarting: the next answer says whether it is a new server.
      }
      await sleep(intervalMs);
    }
  })();
  return () => {
    live = false;
    void sql.end({timeout: 1}).catch(() => {});
  };
}

/**
 * On one machine the view-syncers restore from the replication-manager's own
 * replica file instead of a litestream backup: an online SQLite backup gives a
 * consistent copy while the replication-manager keeps writing. Every start
 * takes a fresh copy, so a view-syncer never resumes from a replica older than
 * the change log still holds.
 */
export async function restoreReplica(source: string, target: string, timeoutMs = 60_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(source)) {
    if (Date.now() > deadline) throw new Error(`no replica to restore from at ${source}: is the replication-manager running?`);
    await sleep(200);
  }
  for (const suffix of ['', '-wal', '-shm']) rmSync(`${target}${suffix}`, {force: true});
  const db = new Database(source, {readonly: true, fileMustExist: true});
  try {
    db.pragma('busy_timeout = 5000');
    await db.backup(target);
  } finally {
    db.close();
  }
}
