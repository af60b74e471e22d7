// Load test of the cluster: simulated devices (the real sync client with an
// in-memory store) of several companies open one report each and add an
// observation every EDIT_MS through the journaled batch write, while a second
// device of each company watches the report. Faults are injected one at a
// time (kill -9 of a process, then a restart). At the end every edit each
// device logged must be in PostgreSQL exactly once, and no device may have
// seen a row of another company. Exits 1 when an edit was lost or duplicated
// or a row leaked.
//
// Run: source scripts/env.sh && node --import tsx scripts/cluster/loadtest.ts
// Settings: LOAD_DEVICES (writing devices, default 100), LOAD_COMPANIES (50),
// LOAD_SECONDS (60, at most 600), LOAD_FAULTS (comma list of
// "view-syncer 1", "API server 1", "replication-manager", "PostgreSQL", or
// "none"; default all four), LOAD_SINGLE=1 for one API server and one view-syncer.
import {randomUUID} from 'node:crypto';
import {mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {Zero} from '@rocicorp/zero';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';
import {reconnectDelayMs, RECONNECT_STATES, toConnectionStateName} from '../../web/sync/syncClient.ts';
import {TokenService} from '../../server/src/auth/tokens.ts';
import {createPool} from '../../server/src/db/pool.ts';
import {startCluster, type RunningCluster} from './cluster.ts';
import {freeClusterPorts} from './ports.ts';

const EDIT_MS = 2_000;
const ACK_TIMEOUT_MS = 15_000;
const int = (name: string, fallback: number, max: number) => Math.min(max, Math.max(1, Number(process.env[name]) || fallback));
const DEVICES = int('LOAD_DEVICES', 100, 1_000);
const COMPANIES = Math.min(DEVICES, int('LOAD_COMPANIES', 50, 500));
const SECONDS = int('LOAD_SECONDS', 60, 600);
const SINGLE = process.env.LOAD_SINGLE === '1';
const FAULTS = (process.env.LOAD_FAULTS ?? (SINGLE ? '' : 'view-syncer 1,API server 1,replication-manager,PostgreSQL'))
  .split(',')
  .map((s) => s.trim())
  .filter((name) => name && name !== 'none');

const say = (line: string) => console.log(`[load] ${line}`);
type Errors = Map<string, number>;
const count = (errors: Errors, kind: string) => errors.set(kind, (errors.get(kind) ?? 0) + 1);

interface Company {
  id: string;
  reportId: string;
  writers: string[];
  watcher: string;
}

function pct(values: number[], p: number): number {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

async function seed(cluster: RunningCluster, prefix: string): Promise<Company[]> {
  const sql = createPool(cluster.databaseUrl, 2);
  const companies: Company[] = [];
  try {
    const now = new Date().toISOString();
    for (let c = 0; c < COMPANIES; c++) {
      const id = `${prefix}-co${c}`;
      const writers = Array.from({length: Math.ceil(DEVICES / COMPANIES)}, (_, d) => `${id}-w${d}`).slice(
        0,
        Math.max(0, DEVICES - c * Math.ceil(DEVICES / COMPANIES)),
      );
      if (!writers.length) break;
      const watcher = `${id}-watch`;
      await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${id}, ${'Load ' + c})`;
      for (const user of [...writers, watcher]) {
        await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${user}, ${user}, ${user + '@load.test'}, ${id}, 'admin')`;
      }
      await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id + '-client'}, ${writers[0]!}, 'Client')`;
      const reportId = `${id}-eicr`;
      await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
        VALUES (${reportId}, ${writers[0]!}, ${writers[0]!}, ${id + '-client'}, ${id}, ${now})`;
      companies.push({id, reportId, writers, watcher});
    }
  } finally {
    await sql.end({timeout: 2});
  }
  return companies;
}

/**
 * Asks a dropped connection to come back as the web app does: at once the
 * first time, then with its back-off; Zero retries "disconnected" itself but
 * stays in "error" (a server fault it was told of) until asked.
 */
function keepConnected(zero: ReturnType<typeof newClient>): void {
  let attempts = 0;
  let nextAt = 0;
  const timer = setInterval(() => {
    const state = toConnectionStateName(zero.connection.state.current?.name);
    if (state === 'closed') return clearInterval(timer);
    if (state === 'connected') {
      attempts = 0;
      nextAt = 0;
      return;
    }
    if (!RECONNECT_STATES.has(state) || Date.now() < nextAt) return;
    nextAt = Date.now() + reconnectDelayMs(attempts++);
    zero.connection.connect().catch(() => {});
  }, 500);
  timer.unref();
}

function newClient(cacheURL: string, user: string, company: Company, auth: string) {
  return new Zero({
    cacheURL,
    userID: user,
    auth,
    context: {sub: user, name: user, companyId: company.id, role: 'admin'},
    schema: syncSchema,
    mutators,
    kvStore: 'mem',
    storageKey: randomUUID(),
  });
}

interface Sample {
  at: number;
  /** CPU seconds and resident memory of each service's processes (its workers included). */
  cpu: Map<string, {pid: number; seconds: number; rssMb: number}>;
  /** PostgreSQL's committed and rolled-back transactions so far, when it answered. */
  xacts: number | null;
}

const TICKS = 100;

/** CPU seconds and resident megabytes of a process and all its descendants (workers may leave its process group). */
function treeUsage(root: number): {seconds: number; rssMb: number} {
  const stats = new Map<number, {ppid: number; seconds: number; rssMb: number}>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(entry), {
        ppid: Number(fields[1]),
        seconds: (Number(fields[11]) + Number(fields[12])) / TICKS,
        rssMb: (Number(fields[21]) * 4096) / 2 ** 20,
      });
    } catch {
      // gone meanwhile
    }
  }
  const children = new Map<number, number[]>();
  for (const [pid, {ppid}] of stats) children.set(ppid, [...(children.get(ppid) ?? []), pid]);
  let seconds = 0;
  let rssMb = 0;
  const queue = [root];
  while (queue.length) {
    const pid = queue.pop()!;
    const own = stats.get(pid);
    if (own) {
      seconds += own.seconds;
      rssMb += own.rssMb;
    }
    queue.push(...(children.get(pid) ?? []));
  }
  return {seconds, rssMb};
}

async function takeSample(cluster: RunningCluster, sql: ReturnType<typeof createPool>): Promise<Sample> {
  const cpu = new Map<string, {pid: number; seconds: number; rssMb: number}>();
  for (const name of cluster.names()) {
    const pid = cluster.service(name).pid;
    if (pid && cluster.service(name).running) cpu.set(name, {pid, ...treeUsage(pid)});
  }
  const xacts = await sql<{n: string}[]>`SELECT sum(xact_commit + xact_rollback)::text AS n FROM pg_stat_database`
    .then((rows) => Number(rows[0]!.n))
    .catch(() => null);
  return {at: Date.now(), cpu, xacts};
}

/** Per service: average CPU (cores) and peak memory; PostgreSQL transactions per second. Restarts start a service's count anew. */
function resourceUsage(samples: Sample[], elapsed: number): string[] {
  const lines: string[] = [];
  const names = new Set(samples.flatMap((s) => [...s.cpu.keys()]));
  for (const name of names) {
    let cpuSeconds = 0;
    let peak = 0;
    let previous: {pid: number; seconds: number} | undefined;
    for (const sample of samples) {
      const now = sample.cpu.get(name);
      if (!now) continue;
      if (previous && previous.pid === now.pid && now.seconds >= previous.seconds) cpuSeconds += now.seconds - previous.seconds;
      previous = now;
      peak = Math.max(peak, now.rssMb);
    }
    lines.push(`${name}: CPU ${(cpuSeconds / elapsed).toFixed(2)} cores on average, memory peak ${peak.toFixed(0)} MB`);
  }
  let xacts = 0;
  for (let i = 1; i < samples.length; i++) {
    const a = samples[i - 1]!.xacts;
    const b = samples[i]!.xacts;
    if (a !== null && b !== null && b >= a) xacts += b - a;
  }
  lines.push(`PostgreSQL transactions per second: ${(xacts / elapsed).toFixed(0)}`);
  return lines;
}

interface Device {
  zero: ReturnType<typeof newClient>;
  user: string;
  company: Company;
}

async function main(): Promise<number> {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-load-'));
  const ports = await freeClusterPorts(SINGLE ? 1 : 2, SINGLE ? 1 : 2);
  say(`starting the ${SINGLE ? 'single-node baseline (one API server, one view-syncer)' : 'cluster'} in ${dataDir}`);
  const cluster = await startCluster({dataDir, ports, ephemeral: true, onProgress: say});
  // Ctrl-C stops the cluster's processes, which run in process groups of their own.
  for (const signal of ['SIGINT', 'SIGTERM'] as const) {
    process.once(signal, () => void cluster.stop().finally(() => process.exit(130)));
  }
  const errors: Errors = new Map();
  const tokens = new TokenService(cluster.jwtSecret);
  const devices: Device[] = [];
  const pushLatencies: number[] = [];
  const seenLatencies: number[] = [];
  const sentAt = new Map<string, number>();
  const logs = new Map<string, string[]>();
  let pushes = 0;
  let leaks = 0;
  // When the run ends no new edits are made; those in flight are retried until acknowledged or the drain time is up.
  let stopping = false;
  let drainDeadline = Infinity;
  const lastAck = new Map<string, number>();
  try {
    const prefix = `load-${Date.now().toString(36)}`;
    const companies = await seed(cluster, prefix);
    const open = async (user: string, company: Company) => {
      const zero = newClient(cluster.syncUrl, user, company, await tokens.sign({sub: user, name: user, role: 'admin', companyId: company.id}));
      const device = {zero, user, company};
      devices.push(device);
      keepConnected(zero);
      return device;
    };

    // Watchers: one per company, on the report; a row of another company is a leak.
    for (const company of companies) {
      const device = await open(company.watcher, company);
      const view = device.zero.materialize(namedQueries.eicr_reports_b58538c3({p0: company.reportId}) as never);
      view.addListener((report) => {
        const row = report as {companyId?: string; observations?: {id: string}[]} | undefined;
        if (!row) return;
        if (row.companyId !== company.id) leaks++;
        for (const obs of row.observations ?? []) {
          if (!obs.id.startsWith(company.id)) leaks++;
          const at = sentAt.get(obs.id);
          if (at !== undefined) {
            seenLatencies.push(Date.now() - at);
            sentAt.delete(obs.id);
          }
        }
      });
      // The certificates list read of the same company.
      const list = device.zero.materialize(namedQueries.eicr_reports_87a172cb({p0: company.reportId}) as never);
      list.addListener((rows) => {
        for (const row of rows as unknown as {companyId: string}[]) if (row.companyId !== company.id) leaks++;
      });
    }

    // Writers: each keeps its own journal (the edits it made, in order) and
    // replays an edit with the same operation id until it is acknowledged.
    const writer = async (device: Device) => {
      const journal: string[] = [];
      logs.set(device.user, journal);
      let n = 0;
      while (!stopping) {
        const started = Date.now();
        const id = `${device.user}-e${n++}`;
        journal.push(id);
        sentAt.set(id, started);
        const operations = [
          {
            table: 'report_observations',
            operation: 'insert',
            base: null,
            data: {id, reportId: device.company.reportId, observationText: `edit ${n}`, code: 'C3'},
          },
        ];
        for (;;) {
          if (stopping && Date.now() > drainDeadline) {
            count(errors, 'not acknowledged within the drain time at the end');
            break;
          }
          const t0 = performance.now();
          try {
            const result = await Promise.race([
              device.zero.mutate(
                mutators.data.batch({operations: operations as never, operationId: id, ownerId: device.user, companyId: device.company.id}) as never,
              ).server,
              new Promise<{type: 'error'; error: {type: 'zero'; message: string}}>((resolve) =>
                setTimeout(() => resolve({type: 'error', error: {type: 'zero', message: 'timed out'}}), ACK_TIMEOUT_MS),
              ),
            ]);
            pushes++;
            if (result.type !== 'error') {
              pushLatencies.push(performance.now() - t0);
              lastAck.set(device.user, Date.now());
              break;
            }
            count(errors, `${result.error.type}: ${result.error.message.slice(0, 60)}`);
          } catch (error) {
            count(errors, `thrown: ${String(error).slice(0, 60)}`);
          }
          await new Promise((r) => setTimeout(r, 500));
        }
        const wait = EDIT_MS - (Date.now() - started);
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      }
    };
    const writers: Promise<void>[] = [];
    for (const company of companies) {
      for (const user of company.writers) {
        const device = await open(user, company);
        writers.push(writer(device));
      }
    }
    const started = Date.now();
    const cpuAtStart = process.cpuUsage();
    const samples: Sample[] = [];
    const sampleSql = createPool(cluster.databaseUrl, 1);
    const sampler = setInterval(() => void takeSample(cluster, sampleSql).then((sample) => samples.push(sample)), 2_000);
    say(`${devices.length} devices open (${DEVICES} writing, ${companies.length} watching), running ${SECONDS} s`);

    // Faults, one at a time, spread over the run.
    const faultReports: string[] = [];
    const faults = (async () => {
      for (let i = 0; i < FAULTS.length; i++) {
        const name = FAULTS[i]!;
        await new Promise((r) => setTimeout(r, (SECONDS * 1000) / (FAULTS.length + 1) - (i === 0 ? 0 : 0)));
        if (stopping) return;
        const t0 = Date.now();
        await cluster.kill(name);
        await new Promise((r) => setTimeout(r, 2_000));
        await cluster.restart(name);
        const back = Date.now();
        // A device has reconnected once one of its edits is acknowledged after the process is back.
        const writersNow = [...logs.keys()];
        const caughtUp = () => writersNow.filter((user) => (lastAck.get(user) ?? 0) > back).length;
        while (caughtUp() < writersNow.length && Date.now() - back < 30_000) await new Promise((r) => setTimeout(r, 100));
        const waits = writersNow
          .map((user) => {
            const at = lastAck.get(user) ?? 0;
            return at > back ? (at - back) / 1000 : Infinity;
          })
          .sort((a, b) => a - b);
        const slow = waits.filter((w) => w > 10).length;
        faultReports.push(
          `kill -9 ${name}: available again ${((back - t0) / 1000).toFixed(1)} s after the kill; devices acknowledged again after ` +
            `p50 ${pct(waits, 50).toFixed(1)} s, max ${waits.at(-1)! === Infinity ? 'over 30' : waits.at(-1)!.toFixed(1)} s; ${slow ? `${slow} devices took over 10 s` : 'all within 10 s'}`,
        );
        say(faultReports.at(-1)!);
      }
    })();

    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    await faults;
    const elapsed = (Date.now() - started) / 1000;
    stopping = true;
    drainDeadline = Date.now() + 30_000;
    await Promise.all(writers);
    clearInterval(sampler);
    const usage = resourceUsage(samples, elapsed);

    // Count every logged edit in PostgreSQL.
    const sql = createPool(cluster.databaseUrl, 2);
    let lost = 0;
    let duplicated = 0;
    let made = 0;
    try {
      const ids = [...logs.values()].flat();
      made = ids.length;
      const rows = await sql<{id: string; n: number}[]>`SELECT id, count(*)::int AS n FROM report_observations WHERE id = ANY(${ids}) GROUP BY id`;
      const receipts = await sql<{id: string; n: number}[]>`
        SELECT "operationId" AS id, count(*)::int AS n FROM kelvanor_private.kelvanor_write_receipts WHERE "operationId" = ANY(${ids}) GROUP BY 1`;
      const found = new Map(rows.map((r) => [r.id, r.n]));
      const receipted = new Map(receipts.map((r) => [r.id, r.n]));
      for (const id of ids) {
        if (!found.has(id)) lost++;
        if ((found.get(id) ?? 0) > 1 || (receipted.get(id) ?? 0) > 1) duplicated++;
      }
    } finally {
      await sql.end({timeout: 2});
      await sampleSql.end({timeout: 2});
    }
    say('');
    say(`topology: ${SINGLE ? '1 API server, 1 view-syncer' : '2 API servers, 2 view-syncers'}, 1 replication-manager, PostgreSQL, HAProxy`);
    say(`devices held: ${devices.length} (${DEVICES} writing every ${EDIT_MS / 1000} s, ${companies.length} watching) over ${elapsed.toFixed(0)} s`);
    say(`pushes per second: ${(pushes / elapsed).toFixed(1)} (acknowledged ${pushLatencies.length})`);
    say(
      `push-to-acknowledgement ms: p50 ${pct(pushLatencies, 50).toFixed(0)}, p95 ${pct(pushLatencies, 95).toFixed(0)}, p99 ${pct(pushLatencies, 99).toFixed(0)}`,
    );
    say(
      `edit seen by another device of the company ms: p50 ${pct(seenLatencies, 50).toFixed(0)}, p95 ${pct(seenLatencies, 95).toFixed(0)} (${seenLatencies.length} seen)`,
    );
    for (const line of faultReports) say(`fault: ${line}`);
    for (const line of usage) say(line);
    const own = process.cpuUsage(cpuAtStart);
    say(`the load generator itself: CPU ${((own.user + own.system) / 1e6 / elapsed).toFixed(2)} cores on average`);
    say(`errors by kind: ${errors.size ? [...errors].map(([k, v]) => `${v} x ${k}`).join('; ') : 'none'}`);
    say(`edits made ${made}, lost ${lost}, duplicated ${duplicated}; rows of another company seen: ${leaks}`);
    return lost || duplicated || leaks ? 1 : 0;
  } finally {
    stopping = true;
    await Promise.all(devices.map((d) => d.zero.close().catch(() => {})));
    await cluster.stop();
    if (process.env.KELVANOR_KEEP_TEST_DATA !== '1') rmSync(dataDir, {recursive: true, force: true});
  }
}

main().then(
  (code) => process.exit(code),
  (error: unknown) => {
    console.error('[load] failed:', error instanceof Error ? error.stack : error);
    process.exit(1);
  },
);
