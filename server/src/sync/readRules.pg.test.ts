import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {completeAnswer} from '../../../web/sync/completeAnswer.ts';
import {namedQueries} from '../../../web/data/queries.ts';
import type {TableName} from '../../../web/data/schema.ts';
import {testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';

const sql = testPool();
const f = fixtureIds(`read${Date.now().toString(36)}`);
const {id, A, members: m} = f;

beforeAll(async () => {
  await seedFixture(sql, f);
  // An EIC assigned to the contractor whose board also names an EICR the
  // contractor may not read: the contractor reads the board through the EIC only.
  const now = new Date().toISOString();
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
    VALUES (${id('eicr-a3')}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${now})`;
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
    VALUES (${id('eic-a1')}, ${m.employee!.id}, ${m.contractor!.id}, ${id('client-a')}, ${A}, ${now})`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "eicReportId", "designation", "order")
    VALUES (${id('board-shared')}, ${id('eicr-a3')}, ${id('eic-a1')}, 'DB2', 2)`;
  await sql`INSERT INTO "report_circuits" ("id", "boardId", "description", "order") VALUES (${id('circ-shared')}, ${id('board-shared')}, 'Sockets', 1)`;
  await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "cont_r1") VALUES (${id('circ-shared')}, ${id('circ-shared')}, '0.4')`;
  // zero-cache applies commits in order, and files before this one may have left it
  // seconds of large batches to replicate: every probe below needs the whole fixture there.
  const zero = await zeroFor(m.admin!);
  try {
    const last = namedQueries.writeRow({table: 'report_circuit_tests', id: id('circ-shared')});
    for (let i = 0; !(await zero.run(last, {type: 'complete'})); i++) {
      if (i === 600) throw new Error('zero-cache did not replicate the fixture within a minute');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } finally {
    await zero.close();
  }
});
afterAll(() => sql.end({timeout: 2}));

// Fixture rows probed through the writeRow query, and who may read each.
const STAFF = ['admin', 'qs', 'employee', 'office_staff'] as const;
const COMPANY_A = [...STAFF, 'contractor'] as const;
type Who = keyof typeof m;
const probes: [TableName, string, readonly Who[]][] = [
  ['user', m.employee!.id, COMPANY_A],
  ['user', m.other_admin!.id, ['other_admin']],
  ['company_profile', A, COMPANY_A],
  ['eicr_reports', id('eicr-a1'), COMPANY_A],
  ['eicr_reports', id('eicr-a2'), STAFF],
  ['eicr_reports', id('eicr-b1'), ['other_admin']],
  ['distribution_boards', id('board-a1'), COMPANY_A],
  ['distribution_boards', id('board-a2'), STAFF],
  ['report_circuits', id('circ-a2'), STAFF],
  ['report_circuit_tests', id('circ-a1'), COMPANY_A],
  ['report_circuit_tests', id('circ-b1'), ['other_admin']],
  ['report_observations', id('obs-a1'), COMPANY_A],
  ['minor_works_reports', id('mw-a1'), STAFF],
  ['remedial_links', id('rl-a1'), STAFF],
  ['client', id('client-a'), COMPANY_A],
  ['kanban_columns', id('col-a'), COMPANY_A],
  ['testing_equipment', id('te-a1'), COMPANY_A],
  ['tester_equipment_defaults', `${encodeURIComponent(m.employee!.id)}:${encodeURIComponent('Multifunction Tester')}`, [...COMPANY_A, 'no_role']],
  ['snippets', id('sn-b1'), ['other_admin']],
  ['qs_notifications', id('qn-a1'), COMPANY_A],
  ['report_summaries', id('eicr-a1'), COMPANY_A],
  ['report_summaries', id('eicr-a2'), STAFF],
  ['lock_history', id('lh-1'), []],
  ['el_logbooks', id('lb-a1'), [...STAFF, 'no_role']],
];
const ROLES: Who[] = ['admin', 'qs', 'employee', 'office_staff', 'contractor', 'no_role', 'no_company', 'other_admin'];

describe('every role reads exactly what the read rules allow', () => {
  it.each(ROLES)('%s', async (who) => {
    const zero = await zeroFor(m[who]!);
    try {
      const seen = await Promise.all(
        probes.map(async ([table, rowId]) => {
          const row = await zero.run(namedQueries.writeRow({table, id: rowId}), {type: 'complete'});
          return row !== undefined && row !== null;
        }),
      );
      const got = probes.filter((_, i) => seen[i]).map(([t, r]) => `${t}:${r}`);
      const want = probes.filter(([, , readers]) => readers.includes(who)).map(([t, r]) => `${t}:${r}`);
      expect(got).toEqual(want);
      const own = await zero.run(namedQueries.user_38364eb2({p0: m[who]!.id}), {type: 'complete'});
      expect(own?.id).toBe(m[who]!.id);
    } finally {
      await zero.close();
    }
  });
});

type Circuit = {id: string; testResults?: {id: string}};
type Board = {id: string; circuits: Circuit[]};
type Report = {id: string; observations?: {id: string}[]; boards: Board[]};
const REPORTS: ['eicr' | 'eic', string][] = [
  ['eicr', 'eicr-a1'],
  ['eicr', 'eicr-a2'],
  ['eicr', 'eicr-a3'],
  ['eicr', 'eicr-b1'],
  ['eic', 'eic-a1'],
];

describe('the related rows of a report are exactly the rows the read rules admit one by one', () => {
  it.each(ROLES)('%s', async (who) => {
    const zero = await zeroFor(m[who]!);
    try {
      const ids = (list: readonly {id: string}[]) => list.map((r) => r.id).sort();
      const shape = (boards: readonly Board[]) =>
        [...boards]
          .sort((x, y) => x.id.localeCompare(y.id))
          .map((b) => ({id: b.id, circuits: b.circuits.map((c) => ({id: c.id, tests: c.testResults ? [c.testResults.id] : []}))}));
      // The same boards, circuits and tests, each table read on its own with the full read rules.
      const oneByOne = async (boards: readonly {id: string}[]) =>
        Promise.all(
          ids(boards).map(async (board) => ({
            id: board,
            circuits: await Promise.all(
              ids(await zero.run(namedQueries.report_circuits_d01f76e2({p0: board}), {type: 'complete'})).map(async (circuit) => ({
                id: circuit,
                tests: ids(await zero.run(namedQueries.report_circuit_tests_e1cb0eb3({p0: circuit}), {type: 'complete'})),
              })),
            ),
          })),
        );
      let seen = 0;
      for (const [kind, name] of REPORTS) {
        const p0 = id(name);
        const complete = {type: 'complete'} as const;
        const report = (kind === 'eicr'
          ? await zero.run(namedQueries.eicr_reports_b58538c3({p0}), complete)
          : await zero.run(namedQueries.eic_reports_bf141313({p0}), complete)) as unknown as Report | undefined;
        const listed = (kind === 'eicr'
          ? await zero.run(namedQueries.distribution_boards_4fa0dcd8({p0}), complete)
          : await zero.run(namedQueries.distribution_boards_13e40e1d({p0}), complete)) as unknown as Board[];
        // Boards listed by report id carry circuits filtered the same way.
        expect(shape(listed)).toEqual(await oneByOne(listed));
        if (!report) continue;
        seen++;
        expect(shape(report.boards)).toEqual(await oneByOne(listed));
        if (kind === 'eicr') {
          const observations = await zero.run(namedQueries.report_observations_38db9bb0({p0}), {type: 'complete'});
          expect(ids(report.observations ?? [])).toEqual(ids(observations));
        }
      }
      const readers: Record<string, number> = {contractor: 2, other_admin: 1, no_role: 0, no_company: 0};
      expect(seen).toBe(readers[who] ?? 4);
    } finally {
      await zero.close();
    }
  });
});

// The company download's child sets, each with the rows of its table whose
// parent chain reaches a report of the company (by SQL over every row).
const UNDER_COMPANY: [string, TableName, string][] = [
  [
    'report_observations_c799d76d',
    'report_observations',
    `SELECT o.id FROM report_observations o JOIN eicr_reports r ON r.id = o."reportId" WHERE r."companyId" = $1`,
  ],
  [
    'distribution_boards_05d9a61c',
    'distribution_boards',
    `SELECT b.id FROM distribution_boards b JOIN eicr_reports r ON r.id = b."reportId" WHERE r."companyId" = $1`,
  ],
  [
    'distribution_boards_b940937b',
    'distribution_boards',
    `SELECT b.id FROM distribution_boards b JOIN eic_reports r ON r.id = b."eicReportId" WHERE r."companyId" = $1`,
  ],
  [
    'report_circuits_0d4a83d8',
    'report_circuits',
    `SELECT c.id FROM report_circuits c JOIN distribution_boards b ON b.id = c."boardId" JOIN eicr_reports r ON r.id = b."reportId" WHERE r."companyId" = $1`,
  ],
  [
    'report_circuits_521d0684',
    'report_circuits',
    `SELECT c.id FROM report_circuits c JOIN distribution_boards b ON b.id = c."boardId" JOIN eic_reports r ON r.id = b."eicReportId" WHERE r."companyId" = $1`,
  ],
  [
    'report_circuit_tests_d550a5c8',
    'report_circuit_tests',
    `SELECT t.id FROM report_circuit_tests t JOIN report_circuits c ON c.id = t."circuitId" JOIN distribution_boards b ON b.id = c."boardId" JOIN eicr_reports r ON r.id = b."reportId" WHERE r."companyId" = $1`,
  ],
  [
    'report_circuit_tests_3c021e80',
    'report_circuit_tests',
    `SELECT t.id FROM report_circuit_tests t JOIN report_circuits c ON c.id = t."circuitId" JOIN distribution_boards b ON b.id = c."boardId" JOIN eic_reports r ON r.id = b."eicReportId" WHERE r."companyId" = $1`,
  ],
  ['remedial_links_3d1290cc', 'remedial_links', `SELECT l.id FROM remedial_links l JOIN eicr_reports r ON r.id = l."eicrReportId" WHERE r."companyId" = $1`],
];

describe("the company download reads a report's children exactly as the read rules admit them one by one", () => {
  // The shared board (its EICR unreadable by the contractor, its EIC assigned
  // to them) is the case where proving the EICR readable would drop a row.
  it.each(ROLES)('%s', async (who) => {
    const zero = await zeroFor(m[who]!);
    try {
      const complete = {type: 'complete'} as const;
      for (const company of [A, f.B]) {
        for (const [name, table, under] of UNDER_COMPANY) {
          const candidates = (await sql.unsafe(under, [company])).map((r) => String(r.id));
          const readable = [];
          for (const rowId of candidates) if (await zero.run(namedQueries.writeRow({table, id: rowId}), complete)) readable.push(rowId);
          const query = (namedQueries as unknown as Record<string, (args: {p0: string}) => never>)[name]!({p0: company});
          const got = ((await zero.run(query, complete)) as {id: string}[]).map((r) => r.id);
          expect({name, company, rows: got.sort()}).toEqual({name, company, rows: readable.sort()});
        }
      }
    } finally {
      await zero.close();
    }
  });
});

describe('named queries', () => {
  it('a contractor reads an assigned EICR with its boards, circuits and tests, and nothing of an unassigned one', async () => {
    const zero = await zeroFor(m.contractor!);
    try {
      const assigned = await zero.run(namedQueries.eicr_reports_b58538c3({p0: id('eicr-a1')}), {type: 'complete'});
      expect(assigned?.id).toBe(id('eicr-a1'));
      const boards = (assigned as unknown as {boards: {id: string; circuits: {id: string; testResults?: {id: string}}[]}[]}).boards;
      expect(boards.map((b) => b.id)).toEqual([id('board-a1')]);
      expect(boards[0]!.circuits.map((c) => [c.id, c.testResults?.id])).toEqual([[id('circ-a1'), id('circ-a1')]]);
      expect(await zero.run(namedQueries.eicr_reports_b58538c3({p0: id('eicr-a2')}), {type: 'complete'})).toBeUndefined();
      expect(await zero.run(namedQueries.distribution_boards_4fa0dcd8({p0: id('eicr-a2')}), {type: 'complete'})).toEqual([]);
    } finally {
      await zero.close();
    }
  });

  it('gives the same complete answer when it is read from the replica once the server has sent it all', async () => {
    // A replica of its own, so that nothing of the answer is there before it is asked for.
    const zero = await zeroFor(m.contractor!, {storageKey: `complete-${Date.now()}`});
    try {
      type Answer = {id: string; boards: {id: string; circuits: {id: string; testResults?: {id: string; cont_r1?: string}}[]}[]};
      const assigned = await completeAnswer<Answer | undefined>(zero, namedQueries.eicr_reports_b58538c3({p0: id('eicr-a1')}));
      expect(assigned?.boards.map((b) => [b.id, b.circuits.map((c) => [c.id, c.testResults?.id])])).toEqual([
        [id('board-a1'), [[id('circ-a1'), id('circ-a1')]]],
      ]);
      expect(await completeAnswer(zero, namedQueries.eicr_reports_b58538c3({p0: id('eicr-a2')}))).toBeUndefined();
      await expect(completeAnswer(zero, namedQueries.writeRow({table: 'no_such_table' as TableName, id: 'x'}))).rejects.toThrow(
        /Validation failed for query writeRow/,
      );
    } finally {
      await zero.close();
    }
  });

  it("gives what Zero's own complete run gives, for one report and for lists", async () => {
    // Boards and circuits stored out of their schedule order, ties in the order broken by id,
    // a circuit without test results and a report without observations.
    const rid = id('eicr-same');
    const now = new Date().toISOString();
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
      VALUES (${rid}, ${m.employee!.id}, ${m.contractor!.id}, ${id('client-a')}, ${A}, ${now})`;
    const boards = [2, 0, 1].map((order) => ({id: id(`same-b${order}`), reportId: rid, designation: `DB${order}`, order}));
    await sql`INSERT INTO "distribution_boards" ${sql(boards)}`;
    const circuits = boards.flatMap((b) => [3, 1, 1, 2].map((order, i) => ({id: `${b.id}-c${i}`, boardId: b.id, description: 'C', order})));
    await sql`INSERT INTO "report_circuits" ${sql(circuits)}`;
    const tests = circuits.filter((_, i) => i % 4 !== 2).map((c) => ({id: c.id, circuitId: c.id, cont_r1: c.id.slice(-2)}));
    await sql`INSERT INTO "report_circuit_tests" ${sql(tests)}`;
    const zero = await zeroFor(m.contractor!, {storageKey: `same-${Date.now()}`});
    try {
      const last = namedQueries.writeRow({table: 'report_circuit_tests', id: tests.at(-1)!.id});
      for (let i = 0; !(await zero.run(last, {type: 'complete'})); i++) {
        if (i === 600) throw new Error('zero-cache did not replicate the rows within a minute');
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const queries = [
        namedQueries.eicr_reports_b58538c3({p0: rid}),
        namedQueries.eicr_reports_b58538c3({p0: id('eicr-a2')}),
        namedQueries.distribution_boards_4fa0dcd8({p0: rid}),
        namedQueries.report_circuits_d01f76e2({p0: boards[0]!.id}),
      ];
      for (const query of queries) {
        // Without the view's own bookkeeping (its reference counts are symbol keys).
        const own = structuredClone(await zero.run(query as never, {type: 'complete'}));
        expect(await completeAnswer(zero, query)).toEqual(own);
      }
      const report = (await completeAnswer(zero, queries[0])) as unknown as Report;
      expect(report.boards.map((b) => b.id)).toEqual([id('same-b0'), id('same-b1'), id('same-b2')]);
      expect(report.boards[0]!.circuits.map((c) => [c.id.slice(-3), c.testResults?.id.slice(-3)])).toEqual([
        ['-c1', '-c1'],
        ['-c2', undefined],
        ['-c3', '-c3'],
        ['-c0', '-c0'],
      ]);
    } finally {
      await zero.close();
    }
  });

  it('refuses bad arguments with an error naming the query', async () => {
    const zero = await zeroFor(m.admin!);
    try {
      const run = async () => zero.run(namedQueries.writeRow({table: 'no_such_table' as TableName, id: 'x'}));
      await expect(run()).rejects.toThrow(/Validation failed for query writeRow/);
    } finally {
      await zero.close();
    }
  });
});
