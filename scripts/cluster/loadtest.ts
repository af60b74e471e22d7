// Load test of the cluster: simulated devices (the real sync client with an
// in-memory store, run by several device processes) of several companies
// open one report each and edit a field (the description of a circuit of
// their own on the report's board) every 2 s through the journaled batch
// write, while a second device of each company watches the report (with its
// boards and circuits) and the certificates list. One device floods pushes and must be
// throttled. Faults are injected one at a time, each repeated (kill -9 of a
// process, then a restart). At the end every edit each writer logged must be
// in PostgreSQL exactly once, and no device may have seen a row of another
// company. Exits 1 when an edit was lost or duplicated or a row leaked.
//
// Run: source scripts/env.sh && node --import tsx scripts/cluster/loadtest.ts
// Settings: LOAD_DEVICES (writing devices, default 100), LOAD_COMPANIES (50),
// LOAD_SECONDS (60; 300 for a five-minute run; at most 600), LOAD_PROCESSES
// (device processes, default one per 60 devices), LOAD_FAULTS (comma list
// of "view-syncer 1", "API server 1", "replication-manager", "PostgreSQL",
// or "none"; default all four), LOAD_FAULT_ROUNDS (times each fault is
// repeated, default 2), LOAD_FLOOD=0 for no flooding device, LOAD_SINGLE=1
// for one API server and one view-syncer.
import {fork, type ChildProcess} from 'node:child_process';
import {closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {TokenService} from '../../server/src/auth/tokens.ts';
import {DEFAULT_LIMITS} from '../../server/src/config/config.ts';
import {createPool} from '../../server/src/db/pool.ts';
import {clusterSyncWorkers, startCluster, type RunningCluster} from './cluster.ts';
import {
  circuitOf,
  EDIT_MS,
  editNumber,
  FIRST_DESCRIPTION,
  FLOOD_PER_SECOND,
  type DeviceSpec,
  type FromWorker,
  type Stats,
  type ToWorker,
} from './loadDevices.ts';
import {freeClusterPorts} from './ports.ts';

const DRAIN_MS = 30_000;
const int = (name: string, fallback: number, max: number) => Math.min(max, Math.max(1, Number(process.env[name]) || fallback));
const DEVICES = int('LOAD_DEVICES', 100, 1_000);
const COMPANIES = Math.min(DEVICES, int('LOAD_COMPANIES', 50, 500));
const SECONDS = int('LOAD_SECONDS', 60, 600);
const PROCESSES = int('LOAD_PROCESSES', Math.ceil(DEVICES / 60), 32);
const ROUNDS = int('LOAD_FAULT_ROUNDS', 2, 5);
const FLOOD = process.env.LOAD_FLOOD !== '0';
const SINGLE = process.env.LOAD_SINGLE === '1';
const FAULT_NAMES = (process.env.LOAD_FAULTS ?? (SINGLE ? '' : 'view-syncer 1,API server 1,replication-manager,PostgreSQL'))
  .split(',')
  .map((s) => s.trim())
  .filter((name) => name && name !== 'none');
// Each fault once, then the whole list again, so no two runs of one fault follow each other.
const FAULTS = Array.from({length: ROUNDS}, () => FAULT_NAMES).flat();

const say = (line: string) => console.log(`[load] ${line}`);
type Errors = Map<string, number>;

interface Company {
  id: string;
  reportId: string;
  boardId: string;
  writers: string[];
  watcher: string;
  flooder?: string;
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
      const flooder = FLOOD && c === 0 ? `${id}-flood` : undefined;
      await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${id}, ${'Load ' + c})`;
      for (const user of [...writers, watcher, ...(flooder ? [flooder] : [])]) {
        await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${user}, ${user}, ${user + '@load.test'}, ${id}, 'admin')`;
      }
      await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id + '-client'}, ${writers[0]!}, 'Client')`;
      const reportId = `${id}-eicr`;
      await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
        VALUES (${reportId}, ${writers[0]!}, ${writers[0]!}, ${id + '-client'}, ${id}, ${now})`;
      const boardId = `${id}-db`;
      await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${boardId}, ${reportId}, 'DB1', 0)`;
      // Each editing device has a circuit of its own, so no edit of one loses to another's.
      const editors = [...writers, ...(flooder ? [flooder] : [])];
      for (const [order, user] of editors.entries()) {
        await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order")
          VALUES (${circuitOf(user)}, ${boardId}, ${String(order + 1)}, ${FIRST_DESCRIPTION}, ${order})`;
      }
      companies.push({id, reportId, boardId, writers, watcher, flooder});
    }
  } finally {
    await sql.end({timeout: 2});
  }
  return companies;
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

/**
 * The database sessions at work right now, by who holds them and what they
 * wait on ("running" when on the CPU): the API servers' sessions inside a
 * transaction show how full their pools are, lock waits how often edits queue
 * behind each other.
 */
async function sessionsAt(sql: ReturnType<typeof createPool>): Promise<{key: string; n: number}[]> {
  return sql<{key: string; n: number}[]>`
    SELECT (CASE WHEN application_name = 'kelvanor-api' THEN 'API' ELSE 'zero-cache' END) || ' ' || state ||
           coalesce(' waiting on ' || wait_event_type || ':' || wait_event, ' running') AS key, count(*)::int AS n
    FROM pg_stat_activity
    WHERE backend_type = 'client backend' AND pid <> pg_backend_pid() AND state IN ('active', 'idle in transaction')
    GROUP BY 1`.catch(() => []);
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

const WINDOW_S = 10;

/** Push-to-acknowledgement p50/p95 in consecutive windows of the run. */
function windows(timeline: {at: number; ms: number}[], started: number, elapsed: number): string[] {
  const parts: string[] = [];
  for (let from = 0; from < elapsed; from += WINDOW_S) {
    const values = timeline.filter((t) => t.at >= started + from * 1000 && t.at < started + (from + WINDOW_S) * 1000).map((t) => t.ms);
    if (values.length) parts.push(`${from}-${from + WINDOW_S} s ${pct(values, 50).toFixed(0)}/${pct(values, 95).toFixed(0)}`);
  }
  return parts.length ? [`push-to-acknowledgement p50/p95 ms by ${WINDOW_S} s window: ${parts.join(', ')}`] : [];
}

/**
 * How long the API servers took to answer zero-cache's push calls, from their
 * request log (one JSON line per request and per answer, joined by request id):
 * the rest of push-to-acknowledgement is zero-cache's (the push's way in, the
 * replication of its rows and the poke back).
 */
function pushHandlerTimes(logDir: string): number[] {
  const times: number[] = [];
  for (const file of readdirSync(logDir).filter((f) => /^api-\d+\.log$/.test(f))) {
    const pushes = new Set<string>();
    for (const line of readFileSync(join(logDir, file), 'utf8').split('\n')) {
      if (!line.startsWith('{')) continue;
      let entry: {reqId?: string; req?: {path?: string}; responseTime?: number};
      try {
        entry = JSON.parse(line) as typeof entry;
      } catch {
        continue;
      }
      if (!entry.reqId) continue;
      if (entry.req?.path === '/api/zero/push') pushes.add(entry.reqId);
      else if (typeof entry.responseTime === 'number' && pushes.delete(entry.reqId)) times.push(entry.responseTime);
    }
  }
  return times;
}

const DEVICE_PROCESS = fileURLToPath(new URL('./loadDevices.ts', import.meta.url));

interface Handover {
  journals: Record<string, string[]>;
  flood: Record<string, string[]>;
}

/** Starts one device process with its share; answers when it is running its devices, and its journals once stopped. */
function deviceProcess(cacheURL: string, share: DeviceSpec[], logFile: string, onStats: (stats: Stats) => void) {
  // Forked with this process's own loader flags, so it runs TypeScript as this one does. The sync
  // client's own messages (a closed device's refused edits among them) go to the log, not the report.
  const log = openSync(logFile, 'a');
  const child: ChildProcess = fork(DEVICE_PROCESS, [], {stdio: ['ignore', log, log, 'ipc']});
  closeSync(log);
  let markReady = () => {};
  const ready = new Promise<void>((resolve) => (markReady = resolve));
  const handover = new Promise<Handover>((resolve, reject) => {
    child.on('message', (message: FromWorker) => {
      if (message.type === 'stats') onStats(message);
      else if (message.type === 'ready') markReady();
      else if (message.type === 'done') resolve({journals: message.journals, flood: message.flood});
    });
    child.once('exit', (code, signal) => reject(new Error(`a device process ended (${signal ?? code}) before handing over its journals`)));
  });
  // A process that dies before it is ready fails the run through `handover`.
  handover.catch(() => markReady());
  child.send({type: 'start', cacheURL, devices: share} satisfies ToWorker);
  return {child, ready, handover};
}

async function main(): Promise<number> {
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-load-'));
  const ports = await freeClusterPorts(SINGLE ? 1 : 2, SINGLE ? 1 : 2);
  say(`starting the ${SINGLE ? 'single-node baseline (one API server, one view-syncer)' : 'cluster'} in ${dataDir}`);
  // The baseline's one view-syncer runs the single-node stack's sync workers, not the cluster's.
  const syncWorkers = SINGLE ? Number(process.env.KELVANOR_ZERO_SYNC_WORKERS) || 2 : undefined;
  const cluster = await startCluster({dataDir, ports, ephemeral: true, onProgress: say, syncWorkers});
  const children: ChildProcess[] = [];
  // Ctrl-C stops the device processes and the cluster's, which run in process groups of their own.
  for (const signal of ['SIGINT', 'SIGTERM'] as const) {
    process.once(signal, () => {
      for (const child of children) child.kill('SIGKILL');
      void cluster.stop().finally(() => process.exit(130));
    });
  }
  const errors: Errors = new Map();
  const steadyLatencies: number[] = [];
  const faultLatencies: number[] = [];
  const seenLatencies: number[] = [];
  // Acknowledgements by the time they arrived, so a slow start or a bad patch shows apart from the rest.
  const timeline: {at: number; ms: number}[] = [];
  const lastAck = new Map<string, number>();
  const flood = {made: 0, acknowledged: 0, throttled: 0};
  let pushes = 0;
  let leaks = 0;
  let inFault = false;
  const onStats = (stats: Stats) => {
    pushes += stats.pushes;
    (inFault ? faultLatencies : steadyLatencies).push(...stats.pushLatencies);
    const at = Date.now();
    for (const ms of stats.pushLatencies) timeline.push({at, ms});
    seenLatencies.push(...stats.seenLatencies);
    for (const [kind, n] of Object.entries(stats.errors)) errors.set(kind, (errors.get(kind) ?? 0) + n);
    for (const [user, at] of Object.entries(stats.acks)) lastAck.set(user, Math.max(at, lastAck.get(user) ?? 0));
    leaks += stats.leaks;
    flood.made += stats.flood.made;
    flood.acknowledged += stats.flood.acknowledged;
    flood.throttled += stats.flood.throttled;
  };
  try {
    const prefix = `load-${Date.now().toString(36)}`;
    const companies = await seed(cluster, prefix);
    const tokens = new TokenService(cluster.jwtSecret);
    const specs: DeviceSpec[] = [];
    for (const company of companies) {
      const spec = async (user: string, kind: DeviceSpec['kind']): Promise<DeviceSpec> => ({
        user,
        companyId: company.id,
        reportId: company.reportId,
        boardId: company.boardId,
        kind,
        token: await tokens.sign({sub: user, name: user, role: 'admin', companyId: company.id}),
      });
      specs.push(await spec(company.watcher, 'watcher'));
      for (const user of company.writers) specs.push(await spec(user, 'writer'));
      if (company.flooder) specs.push(await spec(company.flooder, 'flooder'));
    }
    const writers = specs.filter((s) => s.kind === 'writer').map((s) => s.user);
    // Dealt round-robin, so each process carries writers and watchers of many companies.
    const shares: DeviceSpec[][] = Array.from({length: Math.min(PROCESSES, specs.length)}, () => []);
    specs.forEach((spec, i) => shares[i % shares.length]!.push(spec));
    const processes = shares.map((share, i) => deviceProcess(cluster.syncUrl, share, join(cluster.logDir, `devices-${i + 1}.log`), onStats));
    children.push(...processes.map((p) => p.child));
    await Promise.all(processes.map((p) => p.ready));

    const started = Date.now();
    const cpuAtStart = process.cpuUsage();
    const samples: Sample[] = [];
    const sampleSql = createPool(cluster.databaseUrl, 1);
    const sampler = setInterval(() => void takeSample(cluster, sampleSql).then((sample) => samples.push(sample)), 2_000);
    const activity = new Map<string, number>();
    let activitySamples = 0;
    const activitySampler = setInterval(
      () =>
        void sessionsAt(sampleSql).then((rows) => {
          activitySamples++;
          for (const {key, n} of rows) activity.set(key, (activity.get(key) ?? 0) + n);
        }),
      250,
    );
    say(
      `${specs.length} devices open in ${shares.length} processes (${writers.length} writing, ${companies.length} watching` +
        `${FLOOD ? ', 1 flooding' : ''}), running ${SECONDS} s`,
    );

    // Faults, one at a time, spread over the run.
    const faultReports: string[] = [];
    let faultsFailed = 0;
    const faults = (async () => {
      for (const name of FAULTS) {
        await new Promise((r) => setTimeout(r, (SECONDS * 1000) / (FAULTS.length + 1)));
        const t0 = Date.now();
        inFault = true;
        await cluster.kill(name);
        await new Promise((r) => setTimeout(r, 2_000));
        await cluster.restart(name);
        const back = Date.now();
        // A device has reconnected once one of its edits is acknowledged after the process is back.
        const caughtUp = () => writers.filter((user) => (lastAck.get(user) ?? 0) > back).length;
        while (caughtUp() < writers.length && Date.now() - back < 30_000) await new Promise((r) => setTimeout(r, 100));
        inFault = false;
        const waits = writers
          .map((user) => {
            const at = lastAck.get(user) ?? 0;
            return at > back ? (at - back) / 1000 : Infinity;
          })
          .sort((a, b) => a - b);
        const slow = waits.filter((w) => w > 10).length;
        if (slow) faultsFailed++;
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
    for (const p of processes) p.child.send({type: 'stop', drainMs: DRAIN_MS} satisfies ToWorker);
    const handovers = await Promise.all(processes.map((p) => p.handover)).catch((error: unknown) => {
      throw new Error(`${error instanceof Error ? error.message : String(error)} (logs: ${cluster.logDir}/devices-*.log)`);
    });
    clearInterval(sampler);
    clearInterval(activitySampler);
    const usage = resourceUsage(samples, elapsed);
    const logs = Object.assign({}, ...handovers.map((h) => h.journals)) as Record<string, string[]>;
    const floodIds = Object.assign({}, ...handovers.map((h) => h.flood)) as Record<string, string[]>;

    // Count every logged edit in PostgreSQL. An edit is applied in the same
    // transaction as its receipt (keyed by its operation id), so the receipts
    // count the edits; and each writer's circuit must hold the text of its
    // last edit that got in, or an older edit overwrote a newer one. (The
    // flooding device sends each edit over the unacknowledged one before it:
    // once one is refused, the later ones lose to the stored value, as the
    // server's rule for a stale base says, and its circuit is not checked.)
    const sql = createPool(cluster.databaseUrl, 2);
    const tally = async (journals: Record<string, string[]>) => {
      const ids = Object.values(journals).flat();
      // One snapshot for both, as an edit still queued may land meanwhile.
      const [receipts, circuits] = (await sql.begin('isolation level repeatable read read only', (tx) => [
        tx<{id: string; n: number}[]>`
          SELECT "operationId" AS id, count(*)::int AS n FROM kelvanor_private.kelvanor_write_receipts WHERE "operationId" = ANY(${ids}) GROUP BY 1`,
        tx<{id: string; description: string}[]>`SELECT id, description FROM report_circuits WHERE id = ANY(${Object.keys(journals).map(circuitOf)})`,
      ])) as [{id: string; n: number}[], {id: string; description: string}[]];
      const receipted = new Map(receipts.map((r) => [r.id, r.n]));
      const described = new Map(circuits.map((c) => [c.id, c.description]));
      let missing = 0;
      let duplicated = 0;
      let overwritten = 0;
      for (const [user, journal] of Object.entries(journals)) {
        let last: string | undefined;
        for (const id of journal) {
          if (!receipted.has(id)) missing++;
          else last = id;
          if ((receipted.get(id) ?? 0) > 1) duplicated++;
        }
        const held = editNumber(described.get(circuitOf(user)));
        if (last !== undefined && held !== editNumber(last)) overwritten++;
      }
      return {missing, duplicated, overwritten};
    };
    const ids = Object.values(logs).flat();
    let edits: {missing: number; duplicated: number; overwritten: number};
    let flooded: {missing: number; duplicated: number; overwritten: number};
    try {
      edits = await tally(logs);
      flooded = await tally(floodIds);
    } finally {
      await sql.end({timeout: 2});
      await sampleSql.end({timeout: 2});
    }
    const all = [...steadyLatencies, ...faultLatencies];
    const latencyLine = (values: number[]) =>
      `p50 ${pct(values, 50).toFixed(0)}, p95 ${pct(values, 95).toFixed(0)}, p99 ${pct(values, 99).toFixed(0)} (${values.length} acknowledged)`;
    const limit = Number(process.env.KELVANOR_SYNC_MUTATIONS_PER_DEVICE_MINUTE) || DEFAULT_LIMITS.syncMutationsPerDeviceMinute;
    say('');
    const workers = syncWorkers ?? (Number(process.env.KELVANOR_ZERO_SYNC_WORKERS) || clusterSyncWorkers(ports.viewSyncers.length));
    say(
      `topology: ${SINGLE ? '1 API server, 1 view-syncer' : '2 API servers, 2 view-syncers'} (${workers} sync workers each), ` +
        '1 replication-manager, PostgreSQL, HAProxy',
    );
    say(
      `devices held: ${specs.length} in ${shares.length} processes (${writers.length} writing every ${EDIT_MS / 1000} s, ` +
        `${companies.length} watching, in ${companies.length} companies) over ${elapsed.toFixed(0)} s`,
    );
    say(`pushes per second: ${(pushes / elapsed).toFixed(1)}`);
    say(`push-to-acknowledgement ms, whole run: ${latencyLine(all)}`);
    // Every device connects and loads its report at once when the run starts, as no real fleet does.
    const settled = timeline.filter((t) => t.at >= started + WINDOW_S * 1000).map((t) => t.ms);
    say(`push-to-acknowledgement ms, after the first ${WINDOW_S} s (all devices starting at once): ${latencyLine(settled)}`);
    if (FAULTS.length) {
      say(`push-to-acknowledgement ms, outside faults: ${latencyLine(steadyLatencies)}`);
      say(`push-to-acknowledgement ms, from a kill until every device caught up: ${latencyLine(faultLatencies)}`);
    }
    say(
      `edit seen by another device of the company ms: p50 ${pct(seenLatencies, 50).toFixed(0)}, p95 ${pct(seenLatencies, 95).toFixed(0)} (${seenLatencies.length} seen)`,
    );
    for (const line of windows(timeline, started, elapsed)) say(line);
    const handler = pushHandlerTimes(cluster.logDir);
    if (handler.length) say(`of which the API servers' push handler ms (their request log): ${latencyLine(handler).replace('acknowledged', 'pushes')}`);
    for (const line of faultReports) say(`fault: ${line}`);
    for (const line of usage) say(line);
    say(
      `PostgreSQL sessions busy on average (${activitySamples} samples of pg_stat_activity): ` +
        ([...activity]
          .sort((a, b) => b[1] - a[1])
          .map(([key, n]) => `${(n / Math.max(1, activitySamples)).toFixed(2)} ${key}`)
          .join('; ') || 'none'),
    );
    const own = process.cpuUsage(cpuAtStart);
    say(`the load generator's coordinator: CPU ${((own.user + own.system) / 1e6 / elapsed).toFixed(2)} cores on average`);
    if (FLOOD) {
      say(
        `flooding device: ${FLOOD_PER_SECOND} edits a second against an allowance of ${limit} a minute; made ${flood.made}, ` +
          `throttled ${flood.throttled} times, in PostgreSQL ${Object.values(floodIds).flat().length - flooded.missing} (duplicated ${flooded.duplicated}), ` +
          `refused or still queued on the device ${flooded.missing}`,
      );
    }
    say(`errors by kind: ${errors.size ? [...errors].map(([k, v]) => `${v} x ${k}`).join('; ') : 'none'}`);
    say(
      `edits made ${ids.length}, lost ${edits.missing}, duplicated ${edits.duplicated}, ` +
        `circuits left with an older edit than their last ${edits.overwritten}; rows of another company seen: ${leaks}`,
    );
    if (faultsFailed) say(`${faultsFailed} fault runs left devices over 10 s without an acknowledgement`);
    return edits.missing || edits.duplicated || edits.overwritten || flooded.duplicated || leaks ? 1 : 0;
  } finally {
    for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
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
