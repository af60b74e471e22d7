// The smallest cluster: one replication-manager, two view-syncers, two API
// servers behind HAProxy. Devices are real sync clients in this process.
import {randomUUID} from 'node:crypto';
import {mkdtempSync, rmSync} from 'node:fs';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {Zero} from '@rocicorp/zero';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {TokenService} from '../../server/src/auth/tokens.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {enqueueMail} from '../../server/src/mail/outbox.ts';
import {startSmtpSink, type SmtpSink} from '../../server/src/mail/smtpSink.ts';
import {LOGIN_THROTTLED} from '../../server/src/routes/auth.ts';
import {startCluster, type RunningCluster} from '../../scripts/cluster/cluster.ts';
import {freeClusterPorts} from '../../scripts/cluster/ports.ts';
import {mutators} from '../../web/data/mutators.ts';
import {namedQueries} from '../../web/data/queries.ts';
import {syncSchema} from '../../web/data/schema.ts';

let dataDir = '';
let cluster: RunningCluster;
let sink: SmtpSink;
let sql: Sql;
const clients: {close: () => Promise<void>}[] = [];
const prefix = `cl-${Date.now().toString(36)}`;
const companyA = `${prefix}-a`;
const companyB = `${prefix}-b`;
const member = (company: string, n: number) => ({sub: `${company}-m${n}`, name: `Member ${n}`, role: 'admin', companyId: company});

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-cluster-'));
  sink = await startSmtpSink();
  cluster = await startCluster({dataDir, ports: await freeClusterPorts(), ephemeral: true, apiEnv: {KELVANOR_SMTP_URL: sink.url}});
  sql = createPool(cluster.databaseUrl, 2);
  const now = new Date().toISOString();
  for (const company of [companyA, companyB]) {
    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, ${company})`;
    for (const m of [member(company, 1), member(company, 2)]) {
      await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${m.sub}, ${m.name}, ${m.sub + '@example.test'}, ${company}, 'admin')`;
    }
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${company + '-client'}, ${member(company, 1).sub}, 'Client')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
      VALUES (${company + '-eicr'}, ${member(company, 1).sub}, ${member(company, 1).sub}, ${company + '-client'}, ${company}, ${now})`;
  }
});

afterAll(async () => {
  await Promise.all(clients.map((c) => c.close().catch(() => {})));
  await sql?.end({timeout: 2});
  await cluster?.stop();
  await sink?.close();
  if (dataDir) rmSync(dataDir, {recursive: true, force: true});
});

async function device(m: ReturnType<typeof member>, cacheURL: string) {
  const zero = new Zero({
    cacheURL,
    userID: m.sub,
    auth: await new TokenService(cluster.jwtSecret).sign(m),
    context: {sub: m.sub, name: m.name, companyId: m.companyId, role: 'admin'},
    schema: syncSchema,
    mutators,
    kvStore: 'mem',
    storageKey: randomUUID(),
  });
  clients.push(zero);
  return zero;
}
type Device = Awaited<ReturnType<typeof device>>;

/** The report's observation ids as the device sees them, and every company id it was sent. */
function watch(zero: Device, reportId: string) {
  const seen = {observations: new Set<string>(), companies: new Set<string>()};
  zero.materialize(namedQueries.eicr_reports_b58538c3({p0: reportId}) as never).addListener((value) => {
    const report = value as {companyId: string; observations?: {id: string}[]} | undefined;
    if (!report) return;
    seen.companies.add(report.companyId);
    for (const o of report.observations ?? []) seen.observations.add(o.id);
  });
  return seen;
}

/** Adds one observation through the journaled batch write, sending it again with the same operation id until acknowledged. */
async function addObservation(zero: Device, m: ReturnType<typeof member>, id: string): Promise<void> {
  const operations = [
    {table: 'report_observations', operation: 'insert', base: null, data: {id, reportId: `${m.companyId}-eicr`, observationText: id, code: 'C3'}},
  ];
  const deadline = Date.now() + 60_000;
  for (;;) {
    const result = await Promise.race([
      zero.mutate(mutators.data.batch({operations: operations as never, operationId: id, ownerId: m.sub, companyId: m.companyId}) as never).server,
      new Promise<{type: 'error'}>((resolve) => setTimeout(() => resolve({type: 'error'}), 15_000)),
    ]);
    if (result.type !== 'error') return;
    if (Date.now() > deadline) throw new Error(`edit ${id} was not acknowledged within a minute`);
    await new Promise((r) => setTimeout(r, 500));
  }
}

/** The view-syncer that holds the one sync connection made through the balancer, from HAProxy's status page. */
async function balancedViewSyncer(): Promise<string> {
  const csv = await (await fetch(`http://127.0.0.1:${cluster.ports.stats}/;csv`)).text();
  const rows = csv.split('\n').map((line) => line.split(','));
  const header = rows[0]!.map((h) => h.replace(/^# /, ''));
  const current = header.indexOf('scur');
  const holding = rows.filter((r) => r[0] === 'view_syncers' && /^vs\d$/.test(r[1] ?? '') && Number(r[current]) > 0);
  expect(holding.map((r) => r[1])).toHaveLength(1);
  return `view-syncer ${holding[0]![1]!.slice(2)}`;
}

async function until(check: () => boolean | Promise<boolean>, what: string, ms = 30_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('cluster', () => {
  it('syncs an edit across view-syncers, survives kill -9 of one, and keeps companies apart', async () => {
    // The outbox run of both API servers starts on its own timer; its mails are checked at the end.
    const mailIds: number[] = [];
    for (let i = 0; i < 6; i++) {
      mailIds.push(await enqueueMail(sql, {kind: 'test', recipient: `r${i}@example.test`, subject: `cluster mail ${i}`, text: 't', html: '<p>t</p>'}));
    }
    await sql`UPDATE kelvanor_private.email_outbox SET next_attempt_at = now() - interval '1 minute' WHERE id = ANY(${mailIds})`;

    const [vs1, vs2] = cluster.ports.viewSyncers.map((port) => `http://127.0.0.1:${port}`);
    const writer = await device(member(companyA, 1), vs1!);
    const reader = await device(member(companyA, 2), vs2!);
    const other = await device(member(companyB, 1), vs2!);
    const seenByReader = watch(reader, `${companyA}-eicr`);
    const seenByOther = watch(other, `${companyA}-eicr`);
    watch(writer, `${companyA}-eicr`);

    await addObservation(writer, member(companyA, 1), `${prefix}-first`);
    await until(() => seenByReader.observations.has(`${prefix}-first`), 'the edit to reach the device on the other view-syncer');

    // A device behind the balancer loses its view-syncer in the middle of an edit.
    const roaming = await device(member(companyA, 1), cluster.syncUrl);
    watch(roaming, `${companyA}-eicr`);
    await addObservation(roaming, member(companyA, 1), `${prefix}-warm`);
    const pending = addObservation(roaming, member(companyA, 1), `${prefix}-during-kill`);
    const victim = await balancedViewSyncer();
    await cluster.kill(victim);
    await pending;
    await cluster.restart(victim);
    await until(() => seenByReader.observations.has(`${prefix}-during-kill`), 'the edit made during the kill to reach another device', 60_000);

    const rows = await sql<{id: string}[]>`SELECT id FROM report_observations WHERE id LIKE ${prefix + '-%'} ORDER BY id`;
    expect(rows.map((r) => r.id)).toEqual([`${prefix}-during-kill`, `${prefix}-first`, `${prefix}-warm`]);
    const receipts = await sql<{n: number}[]>`
      SELECT count(*)::int AS n FROM kelvanor_private.kelvanor_write_receipts WHERE "operationId" = ${`${prefix}-during-kill`}`;
    expect(receipts[0]!.n).toBe(1);
    // A device of another company asked for this company's report and got nothing of it.
    expect([...seenByOther.companies]).toEqual([]);
    expect([...seenByReader.companies]).toEqual([companyA]);

    // Both API servers' outbox workers ran over the same due mails: each arrived once.
    await until(() => sink.messages.length >= mailIds.length, 'the outbox to send every mail', 45_000);
    await new Promise((r) => setTimeout(r, 1_000));
    const recipients = sink.messages.flatMap((m) => m.to).sort();
    expect(recipients).toEqual(mailIds.map((_, i) => `r${i}@example.test`).sort());
  });

  it('counts sign-in failures across both API servers', async () => {
    const account = await createAccount(sql);
    const login = (port: number, password: string) =>
      fetch(`http://127.0.0.1:${port}/api/login`, {
        method: 'POST',
        headers: {'content-type': 'application/x-www-form-urlencoded', origin: cluster.apiUrl},
        body: new URLSearchParams({username: account.email, password}).toString(),
      });
    const [api1, api2] = cluster.ports.apiServers;
    const statuses: number[] = [];
    for (let i = 0; i < 5; i++) statuses.push((await login(i % 2 ? api2! : api1!, 'wrong')).status);
    expect(statuses).toEqual([401, 401, 401, 401, 401]);
    // The sixth attempt, even with the right password, is refused on either server.
    for (const port of [api1!, api2!]) {
      const res = await login(port, account.password);
      expect(res.status).toBe(429);
      expect(JSON.stringify(await res.json())).toContain(LOGIN_THROTTLED);
    }
  });

  it('starts the replication-manager afresh when PostgreSQL comes back, and edits reach the other view-syncer again', async () => {
    const [vs1, vs2] = cluster.ports.viewSyncers.map((port) => `http://127.0.0.1:${port}`);
    const writer = await device(member(companyA, 1), vs1!);
    const reader = await device(member(companyA, 2), vs2!);
    const seen = watch(reader, `${companyA}-eicr`);
    watch(writer, `${companyA}-eicr`);
    await addObservation(writer, member(companyA, 1), `${prefix}-before-restart`);
    await until(() => seen.observations.has(`${prefix}-before-restart`), 'the edit before the restart to reach the other device');

    const manager = cluster.service('replication-manager');
    await cluster.kill('PostgreSQL');
    await new Promise((r) => setTimeout(r, 1_000));
    await cluster.restart('PostgreSQL');
    // Not left to come round by itself, which can take up to a minute.
    await until(
      () => cluster.service('replication-manager') !== manager && cluster.service('replication-manager').running,
      'a fresh replication-manager',
      20_000,
    );
    expect(manager.running).toBe(false);

    await addObservation(writer, member(companyA, 1), `${prefix}-after-restart`);
    await until(() => seen.observations.has(`${prefix}-after-restart`), 'the edit after the restart to reach the other device', 60_000);
    const rows = await sql<{n: number}[]>`SELECT count(*)::int AS n FROM report_observations WHERE id = ${`${prefix}-after-restart`}`;
    expect(rows[0]!.n).toBe(1);
  });

  it("holds a view-syncer's call to the change streamer while the replication-manager starts again, and answers it then", async () => {
    await cluster.kill('replication-manager');
    // Made while nothing serves the change log: without the balancer's hold it is refused outright.
    const answer = new Promise<string>((resolve, reject) => {
      const socket = connect(cluster.ports.replication + 1, '127.0.0.1', () => socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n'));
      let text = '';
      socket.on('data', (chunk) => (text += chunk.toString('latin1')));
      socket.on('error', reject);
      socket.on('close', () => resolve(text));
    });
    await new Promise((r) => setTimeout(r, 1_000));
    await cluster.restart('replication-manager');
    expect(await answer).toMatch(/^HTTP\/1\.1 \d{3}/);
  });
});
