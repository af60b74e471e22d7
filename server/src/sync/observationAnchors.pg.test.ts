import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor} from '../../test/syncFixture.ts';

// The server numbers an EICR's observations with the same anchor table the
// client uses: the Part 7 spellings, the older aliases and the PME and PNB rows.

const sql = testPool();
const f = fixtureIds(`anc${Date.now().toString(36)}`);
const {id, members: m} = f;
let app: FastifyInstance;
let token = '';

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig(), sql, logger: false});
  token = await tokenFor(inject('jwtSecret'), m.employee!);
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

describe('observation numbers on the server', () => {
  it('follow the anchors: system types (aliases and PME/PNB in place), live conductors, bonding, then External Ze', async () => {
    const rid = id('eicr-a2');
    // Stored in an order that is wrong on purpose; manual obs-a2 (C3) comes first of all.
    const refs: [string, string][] = [
      ['ze', 'P7 - External Ze'],
      ['bond', 'P8 - Bonding: Gas Pipes'],
      ['pnb', 'P7 - System Type: TN-C-S (PNB)'],
      ['live', 'P7 - Live Conductors: 1ph 2w'],
      ['it', 'P7 - System Type: IT'],
      ['pme', 'P7 - System Type: TN-C-S (PME)'],
      ['tncs', 'P7 - System Type: TNCS'],
      ['tns', 'P7 - System Type: TN-S'],
      ['tnc', 'P7 - System Type: TNC'],
    ];
    const operations = refs.map(([key, linkedItemRef], i) => ({
      table: 'report_observations',
      operation: 'insert',
      data: {id: id(`anc-${key}`), reportId: rid, observationText: key, code: 'C2', linkedItemRef, itemNo: String(i + 2), order: String(i + 2)},
    }));
    expect(await push(app, token, 'data.batch', {operations})).toEqual({ok: true});

    const rows = await sql`SELECT "id", "itemNo" FROM "report_observations" WHERE "reportId" = ${rid} ORDER BY "itemNo"::int`;
    expect(rows.map((r) => r.id)).toEqual([
      id('obs-a2'),
      id('anc-tnc'),
      id('anc-tns'),
      id('anc-tncs'),
      id('anc-pme'),
      id('anc-pnb'),
      id('anc-it'),
      id('anc-live'),
      id('anc-bond'),
      id('anc-ze'),
    ]);
    const [report] = await sql`SELECT "part5_summary" FROM "eicr_reports" WHERE "id" = ${rid}`;
    expect(report!.part5_summary).toMatchObject({urgentRemedialActionItems: '2, 3, 4, 5, 6, 7, 8, 9, 10', improvementRecommendedItems: '1'});
  });
});
