import {defineMutator, defineMutators, Zero, type ReadonlyJSONValue} from '@rocicorp/zero';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {z} from 'zod';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor, type Member} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';
import {mutators} from '../../../web/data/mutators.ts';
import {namedQueries} from '../../../web/data/queries.ts';
import {syncSchema} from '../../../web/data/schema.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';

const sql = testPool();
const f = fixtureIds(`hard${Date.now().toString(36)}`);
const {id, A, members: m} = f;
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId", "createdAt")
    VALUES (${id('eic-a1')}, ${m.employee!.id}, ${id('client-a')}, ${A}, now()::text)`;
  app = await buildApp({config: testConfig(), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const as = (who: keyof typeof m) => tokens.get(who)!;
const batch = (who: keyof typeof m, operations: unknown[]) => push(app, as(who), 'data.batch', {operations});

function nested(levels: number): ReadonlyJSONValue {
  let value: ReadonlyJSONValue = 'leaf';
  for (let i = 0; i < levels; i++) value = {inner: value};
  return value;
}

/**
 * A client that skips the shared validation, as a hostile one would: its
 * data.batch does nothing locally and sends whatever it is given.
 */
const rawMutators = defineMutators({
  data: {
    batch: defineMutator(
      z.custom<ReadonlyJSONValue>(() => true),
      async () => {},
    ),
  },
});

async function rawClient(member: Member) {
  return new Zero({
    cacheURL: inject('zeroUrl'),
    userID: member.id,
    auth: await tokenFor(inject('jwtSecret'), member),
    context: {sub: member.id, name: member.name, companyId: member.companyId, role: member.role} satisfies SyncAuthContext,
    schema: syncSchema,
    mutators: rawMutators,
    kvStore: 'mem',
  });
}

describe('a poisoned push', () => {
  it('nested 3,000 levels deep through zero-cache is refused alone and the server keeps serving', async () => {
    const attacker = await rawClient(m.contractor!);
    try {
      const poisoned = attacker.mutate(
        rawMutators.data.batch({
          operations: [{table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a1'), part2_details: nested(3000)}}],
        }) as never,
      );
      expect(await poisoned.server).toEqual({
        type: 'error',
        error: {type: 'app', message: 'This change is nested too deeply to save (more than 64 levels).'},
      });
    } finally {
      await attacker.close();
    }
    const health = await fetch(`${inject('apiUrl')}/health`);
    expect(health.status).toBe(200);

    const member = await zeroFor(m.contractor!);
    try {
      const ordinary = member.mutate(
        mutators.data.batch({
          operations: [{table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a1'), siteAddress: 'After the attack'}}],
        }),
      );
      expect(await ordinary.server).toMatchObject({type: 'success'});
    } finally {
      await member.close();
    }
    const [row] = await sql`SELECT "siteAddress", "part2_details" FROM "eicr_reports" WHERE "id" = ${id('eicr-a1')}`;
    expect(row).toEqual({siteAddress: 'After the attack', part2_details: {purpose: 'Periodic inspection'}});
  });

  it('nested a million levels is one refused mutation of its push', async () => {
    // Written as text: serialising such a value would itself exhaust the stack.
    const deep = '{"inner":'.repeat(1_000_000) + '1' + '}'.repeat(1_000_000);
    const mutation = (mid: number, args: string) => `{"type":"custom","id":${mid},"clientID":"deep-client","name":"data.batch","args":[${args}],"timestamp":1}`;
    const ordinary = JSON.stringify({operations: [{table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), siteAddress: 'Still fine'}}]});
    const poisoned = `{"operations":[{"table":"eicr_reports","operation":"update","data":{"id":"${id('eicr-a2')}","part2_details":${deep}}}]}`;
    const res = await app.inject({
      method: 'POST',
      url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
      headers: {authorization: `Bearer ${as('admin')}`, 'content-type': 'application/json'},
      payload: `{"clientGroupID":"deep-group","mutations":[${mutation(1, poisoned)},${mutation(2, ordinary)}],"pushVersion":1,"timestamp":1,"requestID":"r1"}`,
    });
    expect(res.statusCode).toBe(200);
    expect(res.json().mutations.map((r: {result: unknown}) => r.result)).toEqual([
      {error: 'app', message: 'This change is nested too deeply to save (more than 64 levels).'},
      {},
    ]);
    const [row] = await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${id('eicr-a2')}`;
    expect(row?.siteAddress).toBe('Still fine');
  });

  it('nested just past the column limit is refused with the column named', async () => {
    const op = {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), part2_details: nested(65)}};
    expect(await batch('admin', [op])).toEqual({
      ok: false,
      message: 'Invalid eicr_reports data at part2_details: This change is nested too deeply to save (more than 64 levels).',
    });
  });

  it('a deeply nested per-table mutation and query argument are refused, not crashed on', async () => {
    expect(await push(app, as('admin'), 'client.update', {id: id('client-a'), name: nested(3000)})).toEqual({
      ok: false,
      message: 'This change is nested too deeply to save (more than 64 levels).',
    });
    const res = await app.inject({
      method: 'POST',
      url: '/api/zero/query?schema=kelvanor_0&appID=kelvanor',
      headers: {authorization: `Bearer ${as('admin')}`},
      payload: ['transform', [{id: 'q1', name: 'writeRow', args: [nested(3000)]}]],
    });
    expect(res.statusCode).toBe(200);
    expect(res.json().queries[0]).toMatchObject({error: 'app', id: 'q1', message: 'This change is nested too deeply to save (more than 64 levels).'});
  });

  it('a deeply nested REST body is answered 400 in the detail form', async () => {
    const res = await app.inject({
      method: 'POST',
      url: '/api/login',
      headers: {'content-type': 'application/json'},
      payload: JSON.stringify({email: nested(3000), password: 'x'}),
    });
    expect(res.statusCode).toBe(400);
    expect(res.json()).toEqual({detail: 'The request body is nested more than 72 levels deep.'});
  });
});

describe('names on the wire', () => {
  it.each(['toString', '__proto__.constructor', 'data.constructor', 'client.hasOwnProperty', 'nope.insert'])('mutator %s is unknown', async (name) => {
    expect(await push(app, as('admin'), name, {})).toEqual({ok: false, message: `Unknown mutator: ${name}`});
  });

  it.each(['toString', '__proto__', 'constructor'])('query %s is unknown', async (name) => {
    const res = await app.inject({
      method: 'POST',
      url: '/api/zero/query?schema=kelvanor_0&appID=kelvanor',
      headers: {authorization: `Bearer ${as('admin')}`},
      payload: ['transform', [{id: 'q1', name, args: [{}]}]],
    });
    expect(res.json().queries[0]).toMatchObject({error: 'app', message: `Unknown query: ${name}`});
  });

  it('known names still work', async () => {
    expect(await push(app, as('admin'), 'client.update', {id: id('client-a'), name: 'Acme Ltd'})).toEqual({ok: true});
  });
});

describe('answers give nothing internal away', () => {
  it.each([
    ['JSON', 'application/json', JSON.stringify({username: 'ada\u0000@example.test', password: 'x'})],
    ['a form', 'application/x-www-form-urlencoded', 'username=ada%00%40example.test&password=x'],
  ])('a NUL in the sign-in e-mail sent as %s is a 422 at the e-mail', async (_name, type, payload) => {
    const res = await app.inject({method: 'POST', url: '/api/login', headers: {'content-type': type}, payload});
    expect(res.statusCode).toBe(422);
    expect(res.json().detail).toEqual([{loc: ['body', 'email'], msg: 'Text may not contain NUL characters.', type: 'value_error.text'}]);
  });

  it.each([
    ['a NUL', {id: id('client-a'), name: 'Acme\u0000'}, 'Invalid client data at name: Text may not contain NUL characters.'],
    ['a lone surrogate', {id: id('client-a'), name: 'Acme \ud83d'}, 'Invalid client data at name: Text contains an invalid character sequence.'],
  ])('%s in pushed text is refused at validation', async (_name, data, message) => {
    expect(await push(app, as('admin'), 'client.update', data)).toEqual({ok: false, message});
  });

  it('a rule the store checks at commit is named, without the database text', async () => {
    const outcome = await batch('admin', [
      {
        table: 'report_circuits',
        operation: 'insert',
        data: {id: id('circ-fk'), boardId: id('board-a2'), description: 'Sub-main', feedsBoardId: 'no-such-board'},
      },
    ]);
    expect(outcome).toEqual({ok: false, message: 'The store refused this change: it breaks the rule "fk_report_circuits_feeds_board".'});
  });

  it('a push while the database is unreachable says the change is kept, and nothing about the database', async () => {
    const {createPool} = await import('../db/pool.ts');
    const dead = createPool('postgres://kelvanor:x@127.0.0.1:9/kelvanor', 1);
    const offline = await buildApp({config: testConfig(), sql: dead, logger: false});
    try {
      const res = await offline.inject({
        method: 'POST',
        url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
        headers: {authorization: `Bearer ${as('admin')}`},
        payload: {
          clientGroupID: 'g',
          mutations: [{type: 'custom', id: 1, clientID: 'c', name: 'data.batch', args: [{operations: []}], timestamp: 1}],
          pushVersion: 1,
          timestamp: 1,
          requestID: 'r',
        },
      });
      expect(res.statusCode).toBe(200);
      expect(res.json()).toEqual({
        kind: 'PushFailed',
        origin: 'server',
        reason: 'database',
        mutationIDs: [{id: 1, clientID: 'c'}],
        message: 'Server acknowledgement pending. The server could not store this change just now; it remains saved on this device and will be sent again.',
      });
    } finally {
      await offline.close();
      await dead.end({timeout: 1});
    }
  });

  it('a malformed address and oversized headers are answered in the detail form', async () => {
    const bad = await app.inject({method: 'GET', url: '/api/%E0%A4%A'});
    expect(bad.statusCode).toBe(400);
    expect(bad.json()).toEqual({detail: 'The request address is not a valid URL.'});

    const listening = await buildApp({config: testConfig(), sql, logger: false});
    try {
      const address = await listening.listen({host: '127.0.0.1', port: 0});
      const res = await fetch(`${address}/health`, {headers: {'x-filler': 'x'.repeat(20_000)}});
      expect(res.status).toBe(431);
      expect(await res.json()).toEqual({detail: 'The request headers are too large.'});
    } finally {
      await listening.close();
    }
  });
});

describe('body limits', () => {
  const twoMiB = 'x'.repeat(2 * 1024 * 1024);

  it('a 2 MiB sign-in body is refused with 413 in the detail form', async () => {
    const res = await app.inject({
      method: 'POST',
      url: '/api/login',
      headers: {'content-type': 'application/json'},
      payload: JSON.stringify({username: twoMiB, password: 'x'}),
    });
    expect(res.statusCode).toBe(413);
    expect(res.json()).toEqual({detail: 'Request body is too large'});
  });

  it('a large push passes for a member, and is refused before its body is read without a token', async () => {
    const rows = Array.from({length: 8}, (_, i) => ({
      table: 'client',
      operation: 'upsert',
      data: {id: id(`big-${i}`), ownerId: m.admin!.id, name: `Big ${i}`, address: 'y'.repeat(512 * 1024)},
    }));
    expect(await batch('admin', rows)).toEqual({ok: true});
    const [row] = await sql`SELECT count(*)::int AS count FROM "client" WHERE "id" LIKE ${id('big-') + '%'}`;
    expect(row?.count).toBe(8);

    const anonymous = await app.inject({
      method: 'POST',
      url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
      headers: {'content-type': 'application/json'},
      payload: JSON.stringify({filler: twoMiB}),
    });
    expect(anonymous.statusCode).toBe(401);
  });

  it('a route can set its own larger limit', async () => {
    const own = await buildApp({config: testConfig(), sql, logger: false});
    // Public like the sign-in form, so that only the size decides.
    own.post('/api/test-upload', {bodyLimit: 3 * 1024 * 1024, config: {publicBody: true}}, async (request) => ({size: JSON.stringify(request.body).length}));
    own.post('/api/test-small', {config: {publicBody: true}}, async () => ({ok: true}));
    try {
      const payload = JSON.stringify({data: twoMiB});
      expect((await own.inject({method: 'POST', url: '/api/test-upload', headers: {'content-type': 'application/json'}, payload})).statusCode).toBe(200);
      expect((await own.inject({method: 'POST', url: '/api/test-small', headers: {'content-type': 'application/json'}, payload})).statusCode).toBe(413);
    } finally {
      await own.close();
    }
  });
});

describe('rows with more than one parent', () => {
  const DENIED = 'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.';
  const newEicr = (rid: string) => ({
    table: 'eicr_reports',
    operation: 'insert',
    data: {id: rid, creatorId: m.office_staff!.id, clientId: id('client-a'), companyId: A},
  });
  const newMw = (rid: string) => ({
    table: 'minor_works_reports',
    operation: 'insert',
    data: {id: rid, creatorId: m.office_staff!.id, clientId: id('client-a'), companyId: A, createdAt: '2026-01-01'},
  });

  it.each([
    [
      'a board of a new EICR that also names an existing EIC',
      (k: string) => [
        newEicr(id(`${k}-r`)),
        {table: 'distribution_boards', operation: 'insert', data: {id: id(`${k}-b`), reportId: id(`${k}-r`), eicReportId: id('eic-a1')}},
      ],
    ],
    [
      'a circuit under such a board',
      (k: string) => [
        newEicr(id(`${k}-r`)),
        {table: 'distribution_boards', operation: 'insert', data: {id: id(`${k}-b`), reportId: id(`${k}-r`), eicReportId: id('eic-a1')}},
        {table: 'report_circuits', operation: 'insert', data: {id: id(`${k}-c`), boardId: id(`${k}-b`), description: 'Ring'}},
      ],
    ],
    [
      'a remedial link of a new EICR to an existing minor works report',
      (k: string) => [
        newEicr(id(`${k}-r`)),
        {table: 'report_observations', operation: 'insert', data: {id: id(`${k}-o`), reportId: id(`${k}-r`), observationText: 'Loose', code: 'C2'}},
        {
          table: 'remedial_links',
          operation: 'insert',
          data: {id: id(`${k}-l`), observationId: id(`${k}-o`), eicrReportId: id(`${k}-r`), minorWorksReportId: id('mw-a1'), createdAt: '2026-01-01'},
        },
      ],
    ],
    [
      'a remedial link of a new minor works report to an existing observation',
      (k: string) => [
        newEicr(id(`${k}-r`)),
        newMw(id(`${k}-m`)),
        {
          table: 'remedial_links',
          operation: 'insert',
          data: {id: id(`${k}-l`), observationId: id('obs-a2'), eicrReportId: id(`${k}-r`), minorWorksReportId: id(`${k}-m`), createdAt: '2026-01-01'},
        },
      ],
    ],
  ])('office staff: %s is refused, and nothing is stored', async (name, operations) => {
    const key = `dual-${name.length}`;
    expect(await batch('office_staff', operations(key))).toEqual({ok: false, message: DENIED});
    const [row] = await sql`SELECT count(*)::int AS n FROM "eicr_reports" WHERE "id" = ${id(`${key}-r`)}`;
    expect(row?.n).toBe(0);
  });

  it('office staff may still link rows that all belong to reports of the same batch', async () => {
    expect(
      await batch('office_staff', [
        newEicr(id('dual-ok-r')),
        newMw(id('dual-ok-m')),
        {table: 'distribution_boards', operation: 'insert', data: {id: id('dual-ok-b'), reportId: id('dual-ok-r')}},
        {table: 'report_observations', operation: 'insert', data: {id: id('dual-ok-o'), reportId: id('dual-ok-r'), observationText: 'Loose', code: 'C2'}},
        {
          table: 'remedial_links',
          operation: 'insert',
          data: {
            id: id('dual-ok-l'),
            observationId: id('dual-ok-o'),
            eicrReportId: id('dual-ok-r'),
            minorWorksReportId: id('dual-ok-m'),
            createdAt: '2026-01-01',
          },
        },
      ]),
    ).toEqual({ok: true});
  });

  it('a contractor cannot point a board of their report at a report they cannot write', async () => {
    expect(await batch('contractor', [{table: 'distribution_boards', operation: 'update', data: {id: id('board-a1'), eicReportId: id('eic-a1')}}])).toEqual({
      ok: false,
      message: 'The eicReportId reference is outside your authorized company.',
    });
  });
});

describe('a locked certificate stays as issued', () => {
  const LOCKED = 'This report is locked. Only its job details can change.';
  const rid = id('locked-eicr');
  const eic = id('locked-eic');

  beforeAll(async () => {
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "lockReferenceNumber", "completedAt")
      VALUES (${rid}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, now()::text, 'LOCK-1', '2026-01-01')`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "lockReferenceNumber")
      VALUES (${eic}, ${m.employee!.id}, ${id('client-a')}, ${A}, now()::text, 'LOCK-2')`;
    await sql`INSERT INTO "distribution_boards" ("id", "reportId") VALUES (${id('lk-board')}, ${rid}), (${id('lk-eic-board')}, ${null})`;
    await sql`UPDATE "distribution_boards" SET "eicReportId" = ${eic} WHERE "id" = ${id('lk-eic-board')}`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "description") VALUES (${id('lk-circ')}, ${id('lk-board')}, 'Lights')`;
    await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${id('lk-circ')}, ${id('lk-circ')})`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code") VALUES (${id('lk-obs')}, ${rid}, 'Loose', 'C2')`;
  });

  it.each([
    ['inserting a board', 'admin', {table: 'distribution_boards', operation: 'insert', data: {id: id('lk-new-board'), reportId: rid}}],
    ['moving a board of an open report into it', 'admin', {table: 'distribution_boards', operation: 'update', data: {id: id('board-a2'), reportId: rid}}],
    ['moving its board out', 'admin', {table: 'distribution_boards', operation: 'update', data: {id: id('lk-board'), reportId: id('eicr-a2')}}],
    ['deleting its board', 'employee', {table: 'distribution_boards', operation: 'delete', data: {id: id('lk-board')}}],
    ['changing a circuit description', 'admin', {table: 'report_circuits', operation: 'update', data: {id: id('lk-circ'), description: 'Sockets'}}],
    [
      'adding a circuit',
      'employee',
      {table: 'report_circuits', operation: 'insert', data: {id: id('lk-new-circ'), boardId: id('lk-board'), description: 'New'}},
    ],
    ['changing a test result', 'employee', {table: 'report_circuit_tests', operation: 'update', data: {id: id('lk-circ'), cont_r1: '0.9'}}],
    [
      'adding an observation',
      'admin',
      {table: 'report_observations', operation: 'insert', data: {id: id('lk-new-obs'), reportId: rid, observationText: 'New', code: 'C3'}},
    ],
    ['deleting an observation', 'employee', {table: 'report_observations', operation: 'delete', data: {id: id('lk-obs')}}],
    ['changing a board of a locked EIC', 'admin', {table: 'distribution_boards', operation: 'update', data: {id: id('lk-eic-board'), designation: 'DB2'}}],
    ['deleting the locked report', 'admin', {table: 'eicr_reports', operation: 'delete', data: {id: rid}}],
  ])('%s is refused', async (_name, who, op) => {
    expect(await batch(who as keyof typeof m, [op])).toEqual({ok: false, message: LOCKED});
  });

  it('rows recorded after issue and the job details stay writable', async () => {
    expect(
      await batch('admin', [
        {
          table: 'remedial_links',
          operation: 'insert',
          data: {id: id('lk-link'), observationId: id('lk-obs'), eicrReportId: rid, minorWorksReportId: id('mw-a1'), createdAt: '2026-02-01'},
        },
        {table: 'eicr_reports', operation: 'update', data: {id: rid, status: id('col-a'), isClientAccessUnlocked: true}},
      ]),
    ).toEqual({ok: true});
  });

  it('unlocking restores editing', async () => {
    await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = NULL, "completedAt" = NULL WHERE "id" = ${rid}`;
    try {
      expect(
        await batch('admin', [
          {table: 'report_circuits', operation: 'update', data: {id: id('lk-circ'), description: 'Sockets'}},
          {table: 'distribution_boards', operation: 'insert', data: {id: id('lk-after-board'), reportId: rid}},
        ]),
      ).toEqual({ok: true});
    } finally {
      await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = 'LOCK-1' WHERE "id" = ${rid}`;
    }
  });
});

describe('deleting a report or a board takes its rows with it', () => {
  const P = id('cas');
  const common = (rid: string) =>
    sql`("id", "creatorId", "clientId", "companyId", "createdAt") VALUES (${rid}, ${m.admin!.id}, ${id('client-a')}, ${A}, now()::text)`;

  async function seedElectrical(k: string) {
    await sql`INSERT INTO "eicr_reports" ${common(`${P}-${k}-eicr`)}`;
    await sql`INSERT INTO "eic_reports" ${common(`${P}-${k}-eic`)}`;
    await sql`INSERT INTO "minor_works_reports" ${common(`${P}-${k}-mw`)}`;
    await sql`INSERT INTO "distribution_boards" ("id", "reportId") VALUES (${`${P}-${k}-b1`}, ${`${P}-${k}-eicr`})`;
    await sql`INSERT INTO "distribution_boards" ("id", "eicReportId") VALUES (${`${P}-${k}-b2`}, ${`${P}-${k}-eic`})`;
    for (const b of ['b1', 'b2']) {
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "description") VALUES (${`${P}-${k}-${b}-c`}, ${`${P}-${k}-${b}`}, 'Ring')`;
      await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${`${P}-${k}-${b}-c`}, ${`${P}-${k}-${b}-c`})`;
    }
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code") VALUES (${`${P}-${k}-o`}, ${`${P}-${k}-eicr`}, 'Loose', 'C2')`;
    await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
      VALUES (${`${P}-${k}-l`}, ${`${P}-${k}-o`}, ${`${P}-${k}-eicr`}, ${`${P}-${k}-mw`}, '2026-01-01')`;
  }

  /** Rows of this fixture whose parent is gone, by table. */
  async function orphans(): Promise<Record<string, number>> {
    const like = `${P}-%`;
    const [row] = await sql`SELECT
      (SELECT count(*) FROM "distribution_boards" b WHERE b.id LIKE ${like}
         AND NOT EXISTS (SELECT 1 FROM "eicr_reports" r WHERE r.id = b."reportId")
         AND NOT EXISTS (SELECT 1 FROM "eic_reports" r WHERE r.id = b."eicReportId"))::int AS boards,
      (SELECT count(*) FROM "report_circuits" c WHERE c.id LIKE ${like} AND NOT EXISTS (SELECT 1 FROM "distribution_boards" b WHERE b.id = c."boardId"))::int AS circuits,
      (SELECT count(*) FROM "report_circuit_tests" t WHERE t.id LIKE ${like} AND NOT EXISTS (SELECT 1 FROM "report_circuits" c WHERE c.id = t."circuitId"))::int AS tests,
      (SELECT count(*) FROM "report_observations" o WHERE o.id LIKE ${like} AND NOT EXISTS (SELECT 1 FROM "eicr_reports" r WHERE r.id = o."reportId"))::int AS observations,
      (SELECT count(*) FROM "remedial_links" l WHERE l.id LIKE ${like} AND (
         NOT EXISTS (SELECT 1 FROM "report_observations" o WHERE o.id = l."observationId")
         OR NOT EXISTS (SELECT 1 FROM "minor_works_reports" w WHERE w.id = l."minorWorksReportId")))::int AS links`;
    return Object.fromEntries(Object.entries(row!).filter(([, n]) => n !== 0));
  }

  it.each([
    [
      'an EICR',
      'eicr_reports',
      'eicr',
      seedElectrical,
      [
        ['distribution_boards', 'b2'],
        ['minor_works_reports', 'mw'],
      ],
    ],
    [
      'an EIC',
      'eic_reports',
      'eic',
      seedElectrical,
      [
        ['distribution_boards', 'b1'],
        ['remedial_links', 'l'],
      ],
    ],
    [
      'a minor works report',
      'minor_works_reports',
      'mw',
      seedElectrical,
      [
        ['report_observations', 'o'],
        ['distribution_boards', 'b1'],
      ],
    ],
    [
      'a board',
      'distribution_boards',
      'b1',
      seedElectrical,
      [
        ['distribution_boards', 'b2'],
        ['report_observations', 'o'],
      ],
    ],
  ] as const)('deleting %s leaves no orphan rows and keeps the rows of others', async (_name, table, suffix, seed, kept) => {
    const k = `${suffix}x`;
    await seed(k);
    expect(await orphans()).toEqual({});
    expect(await batch('admin', [{table, operation: 'delete', data: {id: `${P}-${k}-${suffix}`}}])).toEqual({ok: true});
    expect(await orphans()).toEqual({});
    for (const [keptTable, keptId] of kept) {
      const [row] = await sql`SELECT count(*)::int AS n FROM ${sql(keptTable)} WHERE "id" = ${`${P}-${k}-${keptId}`}`;
      expect([keptTable, row?.n]).toEqual([keptTable, 1]);
    }
  });

  it('a later operation of the same batch sees the removed rows as gone', async () => {
    await seedElectrical('seq');
    expect(
      await batch('admin', [
        {table: 'eicr_reports', operation: 'delete', data: {id: `${P}-seq-eicr`}},
        {table: 'report_circuits', operation: 'update', data: {id: `${P}-seq-b1-c`, description: 'Stale'}},
      ]),
    ).toEqual({ok: false, message: 'Sync conflict: this row was deleted. Your change is retained.'});
  });
});

describe("the sync engine's cleanup of stored results", () => {
  const group = id('group-a');
  const pushAs = (who: keyof typeof m, clientGroupID: string, mutations: unknown[]) =>
    app.inject({
      method: 'POST',
      url: '/api/zero/push?schema=kelvanor_0&appID=kelvanor',
      headers: {authorization: `Bearer ${as(who)}`},
      payload: {clientGroupID, mutations, pushVersion: 1, timestamp: 1, requestID: 'r'},
    });
  const cleanup = (clientGroupID: string, mid: number) => ({
    type: 'custom',
    id: mid,
    clientID: 'cleaner',
    name: '_zero_cleanupResults',
    timestamp: 1,
    args: [{clientGroupID, clientID: 'client-a', upToMutationID: 10}],
  });
  const storedResults = async () => {
    const [row] = await sql`SELECT count(*)::int AS n FROM "kelvanor_0"."mutations" WHERE "clientGroupID" = ${group}`;
    return row?.n;
  };

  it("is refused for another member's client group and allowed for one's own", async () => {
    // A refused mutation leaves a stored result for its client.
    const refused = {type: 'custom', id: 1, clientID: 'client-a', name: 'client.update', args: [{id: id('client-b'), name: 'X'}], timestamp: 1};
    expect((await pushAs('admin', group, [refused])).statusCode).toBe(200);
    expect(await storedResults()).toBe(1);

    const own = id('group-b');
    expect((await pushAs('other_admin', own, [cleanup(group, 1)])).statusCode).toBe(200);
    expect(await storedResults()).toBe(1);
    const hijack = await pushAs('other_admin', group, [cleanup(group, 1)]);
    expect(hijack.statusCode).toBe(403);
    expect(hijack.json()).toEqual({detail: 'This sync session belongs to another account.'});
    expect(await storedResults()).toBe(1);

    expect((await pushAs('admin', group, [cleanup(group, 1)])).statusCode).toBe(200);
    expect(await storedResults()).toBe(0);
  });
});

describe('advisory locks are taken per report', () => {
  function eicrBatch(rid: string, circuitsWanted: number) {
    const ops: unknown[] = [
      {
        table: 'eicr_reports',
        operation: 'upsert',
        base: null,
        data: {id: rid, companyId: A, creatorId: m.admin!.id, clientId: id('client-a'), createdAt: '2026-01-01'},
      },
    ];
    for (let b = 0; ops.length < circuitsWanted; b++) {
      const boardId = `${rid}-b${b}`;
      ops.push({table: 'distribution_boards', operation: 'upsert', base: null, data: {id: boardId, reportId: rid, order: b}});
      for (let c = 0; c < 125 && ops.length < circuitsWanted; c++) {
        ops.push({table: 'report_circuits', operation: 'upsert', base: null, data: {id: `${boardId}-c${c}`, boardId, description: `C${c}`, order: c}});
        if (ops.length < circuitsWanted)
          ops.push({
            table: 'report_circuit_tests',
            operation: 'upsert',
            base: null,
            data: {id: `${boardId}-c${c}`, circuitId: `${boardId}-c${c}`, cont_r1: '0.5'},
          });
      }
    }
    return ops;
  }

  it('three concurrent batches of 10,000 operations on different reports all succeed', async () => {
    const reports = [1, 2, 3].map((n) => id(`lock-big-${n}`));
    const outcomes = await Promise.all(reports.map((rid) => batch('admin', eicrBatch(rid, 10_000))));
    expect(outcomes).toEqual([{ok: true}, {ok: true}, {ok: true}]);
    const [row] = await sql`SELECT count(*)::int AS n FROM "report_circuits" c JOIN "distribution_boards" b ON b.id = c."boardId"
      WHERE b."reportId" = ANY(${reports})`;
    expect(row?.n).toBeGreaterThan(3 * 4_900);

    // Let zero-cache take in the 30,000 rows before the next files read through it.
    const reader = await zeroFor(m.admin!);
    try {
      const last = eicrBatch(reports[2]!, 10_000).at(-1) as {table: 'report_circuit_tests'; data: {id: string}};
      for (let i = 0; i < 1200; i++) {
        if (await reader.run(namedQueries.writeRow({table: last.table, id: last.data.id}), {type: 'complete'})) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    } finally {
      await reader.close();
    }
  }, 240_000);

  it('a batch waits for the lock of its report, and only for that', async () => {
    const rid = id('lock-held');
    expect(await batch('admin', eicrBatch(rid, 10))).toEqual({ok: true});
    const holder = await sql.reserve();
    try {
      await holder`BEGIN`;
      await holder`SELECT pg_advisory_xact_lock(hashtextextended(${`report:${rid}`}, 0))`;
      let settled = false;
      const waiting = batch('admin', [{table: 'report_circuits', operation: 'update', data: {id: `${rid}-b0-c0`, description: 'After the lock'}}]).finally(
        () => {
          settled = true;
        },
      );
      // A batch on another report is not held up meanwhile.
      expect(await batch('admin', [{table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), siteAddress: 'Unrelated'}}])).toEqual({ok: true});
      await new Promise((resolve) => setTimeout(resolve, 500));
      expect(settled).toBe(false);
      await holder`COMMIT`;
      expect(await waiting).toEqual({ok: true});
    } finally {
      holder.release();
    }
  });

  it("a row moved to another report while the batch waited for its lock makes it take that report's lock too", async () => {
    const [from, to] = [id('lock-move-from'), id('lock-move-to')];
    for (const rid of [from, to]) expect(await batch('admin', eicrBatch(rid, 10))).toEqual({ok: true});
    const circuit = `${from}-b0-c0`;
    const [mover, other] = [await sql.reserve(), await sql.reserve()];
    try {
      // The batch reads the circuit on the first report and waits for that report's lock,
      // while the holder of that lock moves the circuit to the second report.
      await mover`BEGIN`;
      await mover`SELECT pg_advisory_xact_lock(hashtextextended(${`report:${from}`}, 0))`;
      await mover`UPDATE "report_circuits" SET "boardId" = ${`${to}-b0`} WHERE "id" = ${circuit}`;
      await other`BEGIN`;
      await other`SELECT pg_advisory_xact_lock(hashtextextended(${`report:${to}`}, 0))`;
      let settled = false;
      const waiting = batch('admin', [{table: 'report_circuits', operation: 'update', data: {id: circuit, description: 'After the move'}}]).finally(() => {
        settled = true;
      });
      await new Promise((resolve) => setTimeout(resolve, 300));
      await mover`COMMIT`;
      // Read again under the first lock, the circuit now belongs to the second report, whose lock is still held.
      await new Promise((resolve) => setTimeout(resolve, 500));
      expect(settled).toBe(false);
      await other`COMMIT`;
      expect(await waiting).toEqual({ok: true});
      const [row] = await sql`SELECT "boardId", "description" FROM "report_circuits" WHERE "id" = ${circuit}`;
      expect(row).toEqual({boardId: `${to}-b0`, description: 'After the move'});
    } finally {
      mover.release();
      other.release();
    }
  });
});
