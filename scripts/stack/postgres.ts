import {execFileSync, spawnSync} from 'node:child_process';
import {chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import postgres from 'postgres';
import {Service, sleep, waitFor} from './service.ts';

export const PG_BIN = process.env.KELVANOR_PG_BIN || '/usr/lib/postgresql/15/bin';

interface RunAs {
  uid?: number;
  gid?: number;
}

/**
 * PostgreSQL refuses to run as root. When the launcher is root the cluster
 * belongs to the `postgres` system account (made by Debian's package);
 * otherwise it belongs to whoever runs the launcher.
 */
export function clusterOwner(): RunAs {
  if (process.getuid?.() !== 0) return {};
  const uid = Number(execFileSync('id', ['-u', 'postgres'], {encoding: 'utf8'}).trim());
  const gid = Number(execFileSync('id', ['-g', 'postgres'], {encoding: 'utf8'}).trim());
  return {uid, gid};
}

function own(path: string, owner: RunAs): void {
  if (owner.uid !== undefined) chownSync(path, owner.uid, owner.gid ?? owner.uid);
}

/**
 * Creates the cluster on first run: UTF-8, password authentication for every
 * connection (the superuser's password is a generated secret), nothing but
 * TCP on loopback.
 */
export function ensureCluster(pgDir: string, superPassword: string): {created: boolean} {
  if (existsSync(join(pgDir, 'PG_VERSION'))) return {created: false};
  const owner = clusterOwner();
  mkdirSync(pgDir, {recursive: true, mode: 0o700});
  own(pgDir, owner);
  if (owner.uid !== undefined) {
    // The cluster's account must be able to pass through the data folder to
    // reach its own directory; it can list nothing there (secrets stay 0700).
    const parent = dirname(pgDir);
    chmodSync(parent, statSync(parent).mode | 0o011);
  }
  const scratch = mkdtempSync(join(tmpdir(), 'kelvanor-initdb-'));
  own(scratch, owner);
  const pwFile = join(scratch, 'pw');
  writeFileSync(pwFile, superPassword + '\n', {mode: 0o600});
  own(pwFile, owner);
  try {
    const result = spawnSync(
      join(PG_BIN, 'initdb'),
      ['-D', pgDir, '-U', 'postgres', '--pwfile', pwFile, '--auth=scram-sha-256', '-E', 'UTF8', '--locale=C.UTF-8'],
      {...owner, encoding: 'utf8', cwd: scratch},
    );
    if (result.error) throw new Error(`initdb could not start: ${result.error.message}`);
    if (result.status !== 0) {
      throw new Error(`initdb failed for ${pgDir}:\n${(result.stderr || result.stdout).trim()}`);
    }
  } finally {
    rmSync(scratch, {recursive: true, force: true});
  }
  chmodSync(pgDir, 0o700);
  return {created: true};
}

/** `settings` are further server settings (name=value), each passed with -c. */
export function startPostgres(pgDir: string, port: number, logFile: string, settings: string[] = []): Service {
  const owner = clusterOwner();
  return new Service(
    'PostgreSQL',
    join(PG_BIN, 'postgres'),
    [
      '-D',
      pgDir,
      '-p',
      String(port),
      '-c',
      'listen_addresses=127.0.0.1',
      '-c',
      'unix_socket_directories=',
      '-c',
      'wal_level=logical',
      '-c',
      'max_wal_senders=10',
      '-c',
      'max_replication_slots=10',
      '-c',
      'fsync=on',
      ...settings.flatMap((setting) => ['-c', setting]),
    ],
    logFile,
    {...owner, cwd: pgDir},
  );
}

export function adminUrl(port: number, password: string, database = 'postgres'): string {
  return `postgres://postgres:${encodeURIComponent(password)}@127.0.0.1:${port}/${database}`;
}

export async function waitForPostgres(service: Service, port: number, password: string, timeoutMs = 30_000): Promise<void> {
  await waitFor(
    service,
    `accepting connections on port ${port}`,
    async () => {
      const sql = postgres(adminUrl(port, password), {max: 1, connect_timeout: 2, onnotice: () => {}});
      try {
        await sql`SELECT 1`;
        return true;
      } finally {
        await sql.end({timeout: 1});
      }
    },
    timeoutMs,
  );
}

export async function ensureDatabase(port: number, password: string, database: string): Promise<void> {
  const sql = postgres(adminUrl(port, password), {max: 1, onnotice: () => {}});
  try {
    const rows = await sql`SELECT 1 FROM pg_database WHERE datname = ${database}`;
    if (rows.length === 0) await sql.unsafe(`CREATE DATABASE "${database.replace(/"/g, '""')}"`);
  } finally {
    await sql.end({timeout: 2});
  }
}

/**
 * Drops zero-cache's replication slots: a slot nobody reads keeps WAL forever,
 * so a throw-away cluster (tests) removes them before it stops.
 */
export async function dropReplicationSlots(port: number, password: string): Promise<void> {
  const sql = postgres(adminUrl(port, password), {max: 1, onnotice: () => {}});
  try {
    for (let attempt = 0; attempt < 10; attempt++) {
      const active = await sql<{slot_name: string; active: boolean}[]>`
        SELECT slot_name, active FROM pg_replication_slots`;
      if (active.length === 0) return;
      for (const slot of active.filter((s) => !s.active)) {
        await sql`SELECT pg_drop_replication_slot(${slot.slot_name})`.catch(() => {});
      }
      await sleep(200);
    }
  } finally {
    await sql.end({timeout: 2});
  }
}
