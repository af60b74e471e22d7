// `make cluster`: the server side as a cluster on loopback (PostgreSQL, one
// zero-cache replication-manager, two view-syncers, two API servers, HAProxy)
// in the data folder KELVANOR_CLUSTER_DATA_DIR (default data-cluster), until Ctrl-C.
import {isAbsolute, resolve} from 'node:path';
import {REPO_ROOT} from '../../server/src/config/config.ts';
import {createPool} from '../../server/src/db/pool.ts';
import {seedDemo} from '../../server/src/seed/demo.ts';
import {startCluster} from './cluster.ts';

const say = (line: string) => console.log(`[cluster] ${line}`);
const setting = (name: string, fallback: number) => Number(process.env[name]) || fallback;

async function main(): Promise<void> {
  const raw = process.env.KELVANOR_CLUSTER_DATA_DIR || 'data-cluster';
  const dataDir = isAbsolute(raw) ? raw : resolve(REPO_ROOT, raw);
  // Fixed ports from one base, in the quiet range below the kernel's ephemeral ports.
  const base = setting('KELVANOR_CLUSTER_PORT_BASE', 28000);
  const ports = {
    api: base,
    sync: base + 1,
    stats: base + 2,
    pg: base + 10,
    replication: base + 20,
    apiServers: [base + 30, base + 31],
    viewSyncers: [base + 40, base + 42],
  };
  say(`data folder: ${dataDir}`);
  const cluster = await startCluster({dataDir, ports, onProgress: say});
  const stop = () => {
    say('stopping…');
    void cluster.stop().finally(() => {
      say('stopped');
      process.exit(0);
    });
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
  const sql = createPool(cluster.databaseUrl, 1);
  try {
    const seed = await seedDemo(sql, dataDir);
    say(`demo admin: ${seed.email} (password in ${seed.passwordFile})`);
  } finally {
    await sql.end({timeout: 2});
  }
  say(`API and web app through the balancer: ${cluster.apiUrl}/`);
  say(`sync through the balancer: ${cluster.syncUrl}`);
  say(`balancer status: http://127.0.0.1:${ports.stats}/`);
  say('press Ctrl-C to stop');
}

main().catch((error: unknown) => {
  console.error('[cluster] could not start:', error instanceof Error ? error.message : error);
  process.exit(1);
});
