import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import type {Sql} from '../src/db/pool.ts';
import {TokenService} from '../src/auth/tokens.ts';

// A two-company fixture for the sync rules. Ids carry a per-run prefix so
// that files sharing one database never collide.

export type Member = {id: string; role: string | null; companyId: string | null; name: string};

export function fixtureIds(prefix: string) {
  const id = (s: string) => `${prefix}-${s}`;
  const A = id('co-a');
  const B = id('co-b');
  const members: Record<string, Member> = {
    admin: {id: id('a-admin'), role: 'admin', companyId: A, name: 'Ada Admin'},
    qs: {id: id('a-qs'), role: 'qs', companyId: A, name: 'Quinn QS'},
    employee: {id: id('a-emp'), role: 'employee', companyId: A, name: 'Eve Employee'},
    office_staff: {id: id('a-office'), role: 'office_staff', companyId: A, name: 'Oli Office'},
    contractor: {id: id('a-con'), role: 'contractor', companyId: A, name: 'Cal Contractor'},
    no_role: {id: id('a-norole'), role: null, companyId: A, name: 'Nia NoRole'},
    no_company: {id: id('loner'), role: 'admin', companyId: null, name: 'Lou Loner'},
    other_admin: {id: id('b-admin'), role: 'admin', companyId: B, name: 'Bea Other'},
  };
  return {id, A, B, members};
}

export type Fixture = ReturnType<typeof fixtureIds>;

export async function seedFixture(sql: Sql, f: Fixture): Promise<void> {
  const {id, A, B, members: m} = f;
  const now = new Date().toISOString();
  await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${A}, 'Alpha Electrical'), (${B}, 'Beta Electrical')`;
  for (const member of Object.values(m)) {
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role")
      VALUES (${member.id}, ${member.name}, ${member.id + '@example.test'}, ${member.companyId}, ${member.role})`;
  }
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client-a')}, ${m.admin!.id}, 'Acme'), (${id('client-b')}, ${m.other_admin!.id}, 'Bolt')`;
  await sql`INSERT INTO "kanban_columns" ("id", "companyId", "title", "order") VALUES (${id('col-a')}, ${A}, 'To do', 1), (${id('col-b')}, ${B}, 'To do', 1)`;
  const eicr = (rid: string, company: string, creator: string, assignee: string, client: string) =>
    sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part2_details")
        VALUES (${rid}, ${creator}, ${assignee}, ${client}, ${company}, ${now}, 'Site', ${sql.json({purpose: 'Periodic inspection'})})`;
  await eicr(id('eicr-a1'), A, m.employee!.id, m.contractor!.id, id('client-a'));
  await eicr(id('eicr-a2'), A, m.employee!.id, m.employee!.id, id('client-a'));
  await eicr(id('eicr-b1'), B, m.other_admin!.id, m.other_admin!.id, id('client-b'));
  for (const [suffix, report] of [
    ['a1', 'eicr-a1'],
    ['a2', 'eicr-a2'],
    ['b1', 'eicr-b1'],
  ] as const) {
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${id('board-' + suffix)}, ${id(report)}, 'DB1', 1)`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "description", "order") VALUES (${id('circ-' + suffix)}, ${id('board-' + suffix)}, 'Lights', 1)`;
    await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "cont_r1") VALUES (${id('circ-' + suffix)}, ${id('circ-' + suffix)}, '0.5')`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "itemNo", "order")
      VALUES (${id('obs-' + suffix)}, ${id(report)}, 'Loose socket', 'C3', '1', '1')`;
  }
  await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
    VALUES (${id('mw-a1')}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${now})`;
  await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
    VALUES (${id('rl-a1')}, ${id('obs-a1')}, ${id('eicr-a1')}, ${id('mw-a1')}, ${now})`;
  await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "serialNumber")
    VALUES (${id('te-a1')}, ${m.admin!.id}, ${A}, 'Multifunction Tester', 'SN-1'), (${id('te-b1')}, ${m.other_admin!.id}, ${B}, 'Multifunction Tester', 'SN-2')`;
  const slot = `${encodeURIComponent(m.employee!.id)}:${encodeURIComponent('Multifunction Tester')}`;
  await sql`INSERT INTO "tester_equipment_defaults" ("id", "companyId", "userId", "instrumentId", "instrumentType")
    VALUES (${slot}, ${A}, ${m.employee!.id}, ${id('te-a1')}, 'Multifunction Tester')`;
  await sql`INSERT INTO "snippets" ("id", "companyId", "createdBy", "reportType", "fieldPath", "title", "content", "createdAt")
    VALUES (${id('sn-a1')}, ${A}, ${m.admin!.id}, 'EICR', 'part3_details.generalCondition', 'Good', 'Good', ${now}),
           (${id('sn-b1')}, ${B}, ${m.other_admin!.id}, 'EICR', 'part3_details.generalCondition', 'Good', 'Good', ${now})`;
  await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt")
    VALUES (${id('qn-a1')}, ${A}, ${id('eicr-a1')}, 'EICR', 'pending', ${now})`;
  await sql`INSERT INTO "lock_history" ("id", "applicationId", "action", "userId", "timestamp")
    VALUES (${id('lh-1')}, ${id('eicr-a1')}, 'lock', ${m.admin!.id}, ${now})`;
  await sql`INSERT INTO "el_logbooks" ("id", "companyId", "clientId", "creatorId", "createdAt", "assigneeId", "part1_details", "system_details")
    VALUES (${id('lb-a1')}, ${A}, ${id('client-a')}, ${m.admin!.id}, ${now}, ${m.employee!.id}, ${sql.json({})}, ${sql.json({})})`;
}

export async function tokenFor(secret: string, member: Member): Promise<string> {
  return new TokenService(secret).sign({sub: member.id, name: member.name, role: member.role, companyId: member.companyId});
}

export interface PushOutcome {
  ok: boolean;
  data?: unknown;
  message?: string;
}

/** Sends one custom mutation through the push endpoint, as zero-cache would. */
export async function push(app: FastifyInstance, token: string, name: string, args: unknown): Promise<PushOutcome> {
  const clientID = randomUUID();
  const res = await app.inject({
    method: 'POST',
    url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
    headers: {authorization: `Bearer ${token}`},
    payload: {
      clientGroupID: randomUUID(),
      mutations: [{type: 'custom', id: 1, clientID, name, args: [args], timestamp: Date.now()}],
      pushVersion: 1,
      timestamp: Date.now(),
      requestID: randomUUID(),
    },
  });
  if (res.statusCode !== 200) throw new Error(`push answered ${res.statusCode}: ${res.body}`);
  const body = res.json() as {mutations?: {result: {error?: string; message?: string; details?: unknown; data?: unknown}}[]};
  const result = body.mutations?.[0]?.result;
  if (!result) throw new Error(`unexpected push answer: ${res.body}`);
  if (result.error) return {ok: false, message: result.message ?? String(result.details ?? result.error)};
  return {ok: true, data: result.data};
}
