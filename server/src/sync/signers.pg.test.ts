import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {FOREIGN_SIGNER} from '../../../web/data/signerIds.ts';

// The PDF service prints a member's stored signature image only where the stored
// report records that member as the block's signer, so sync must not let anyone
// else record them there.

const sql = testPool();
const f = fixtureIds(`sgn${Date.now().toString(36)}`);
const {id, A, members: m} = f;
let app: FastifyInstance;
const tokens = new Map<string, string>();
const qs = () => m.qs!.id;

beforeAll(async () => {
  await seedFixture(sql, f);
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
    VALUES (${id('eic-con')}, ${m.contractor!.id}, ${m.contractor!.id}, ${id('client-a')}, ${A}, now()::text)`;
  app = await buildApp({config: testConfig(), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const batch = (who: keyof typeof m, operations: unknown[]) => push(app, tokens.get(who)!, 'data.batch', {operations});
const eicr = async () => (await sql`SELECT "siteAddress", "part4_details", "part11b_test_summary" FROM "eicr_reports" WHERE "id" = ${id('eicr-a1')}`)[0]!;

describe('signer ids written through sync', () => {
  it.each([
    [
      'an EICR declaration',
      () => ({
        table: 'eicr_reports',
        operation: 'update',
        data: {id: id('eicr-a1'), part4_details: {declaration: {inspectorName: 'Quinn QS', signerUserId: qs()}}},
      }),
    ],
    [
      'a field-path write of the test summary',
      () => ({
        table: 'eicr_reports',
        operation: 'update',
        base: {id: id('eicr-a1')},
        fieldPath: ['part11b_test_summary', 'testedBy'],
        data: {id: id('eicr-a1'), part11b_test_summary: {testedBy: {name: 'Quinn QS', signerUserId: qs()}}},
      }),
    ],
    [
      'an EIC supervisor on its declaration',
      () => ({table: 'eic_reports', operation: 'update', data: {id: id('eic-con'), part4a_declaration: {supervisorSignerUserId: qs()}}}),
    ],
    [
      'a new report',
      () => ({
        table: 'eicr_reports',
        operation: 'insert',
        data: {
          id: id('eicr-new'),
          creatorId: m.contractor!.id,
          assigneeId: m.contractor!.id,
          clientId: id('client-a'),
          companyId: A,
          createdAt: '2026-01-01',
          part4_details: {review: {signerUserId: qs()}},
        },
      }),
    ],
  ])("a contractor's batch recording the QS as signer of %s is refused and stores nothing", async (_what, operation) => {
    const outcome = await batch('contractor', [
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a1'), siteAddress: 'Changed with it'}},
      operation(),
    ]);
    expect(outcome).toEqual({ok: false, message: FOREIGN_SIGNER});
    expect(await eicr()).toMatchObject({siteAddress: 'Site', part4_details: null, part11b_test_summary: null});
    expect(await sql`SELECT 1 FROM "eicr_reports" WHERE "id" = ${id('eicr-new')}`).toHaveLength(0);
    const [eic] = await sql`SELECT "part4a_declaration" FROM "eic_reports" WHERE "id" = ${id('eic-con')}`;
    expect(eic!.part4a_declaration).toBeNull();
  });

  it('the QS records themselves, and edits by others keep that record as it stands', async () => {
    const review = {reviewerName: 'Quinn QS', date: '2026-01-02', signerUserId: qs()};
    expect(await batch('qs', [{table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a1'), part4_details: {review}}}])).toEqual({
      ok: true,
      data: undefined,
    });

    // An admin changes another field of the block the QS signed, the QS's id passing through.
    const admin = await batch('admin', [
      {
        table: 'eicr_reports',
        operation: 'update',
        base: {id: id('eicr-a1'), part4_details: {review}},
        fieldPath: ['part4_details', 'review', 'date'],
        data: {id: id('eicr-a1'), part4_details: {review: {date: '2026-01-03'}}},
      },
    ]);
    expect(admin.ok).toBe(true);
    // The contractor's unrelated edit of the same column sends the stored signer back unchanged.
    const contractor = await batch('contractor', [
      {
        table: 'eicr_reports',
        operation: 'update',
        data: {id: id('eicr-a1'), part4_details: {review: {...review, date: '2026-01-03'}, declaration: {inspectorName: 'Cal', signerUserId: ''}}},
      },
    ]);
    expect(contractor.ok).toBe(true);
    expect((await eicr()).part4_details).toEqual({review: {...review, date: '2026-01-03'}, declaration: {inspectorName: 'Cal', signerUserId: ''}});

    // But moving the QS's id into a block they did not sign is a new record of them.
    const moved = await batch('contractor', [
      {
        table: 'eicr_reports',
        operation: 'update',
        data: {id: id('eicr-a1'), part4_details: {review: {...review, date: '2026-01-03'}, declaration: {inspectorName: 'Cal', signerUserId: qs()}}},
      },
    ]);
    expect(moved).toEqual({ok: false, message: FOREIGN_SIGNER});
  });
});
