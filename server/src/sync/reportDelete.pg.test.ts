import {describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {seededSyncApp} from '../../test/seededApp.ts';
import {push, tokenFor} from '../../test/syncFixture.ts';

// Deleting a certificate from the list removes everything that belongs to it in the
// delete's own transaction: nothing is left pointing at a report that is gone.

const seeded = seededSyncApp('del');
const {sql, f} = seeded;
const {id, A, B, members: m} = f;
const now = () => new Date().toISOString();

// The report another label stays linked to; one per seed, since a report has at most one label.
const elsewhere = (rid: string) => `${id('elsewhere')}-${rid}`;

async function seedLabels(rid: string, type: string) {
  await sql`INSERT INTO "smart_labels" ("id", "companyId", "reportId", "reportType", "createdAt", "pairedAt")
    VALUES (${rid + '-lab'}, ${A}, ${rid}, ${type}, ${now()}, ${now()}), (${rid + '-other'}, ${B}, ${rid}, ${type}, ${now()}, ${now()}),
           (${rid + '-free'}, ${A}, ${elsewhere(rid)}, ${type}, ${now()}, ${now()})`;
  await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
    VALUES (${rid + '-link'}, ${rid + '-lab'}, ${rid}, ${type}, ${now()}), (${rid + '-keep'}, ${rid + '-free'}, ${elsewhere(rid)}, ${type}, ${now()})`;
}

async function seedQs(rid: string, type: string) {
  await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt")
    VALUES (${rid + '-qn'}, ${A}, ${rid}, ${type}, 'pending', ${now()})`;
  await sql`INSERT INTO kelvanor_private.kelvanor_qs_reconciliation_jobs ("companyId", "reportId", generation, "availableAt")
    VALUES (${A}, ${rid}, gen_random_uuid(), now() + interval '1 hour')
    ON CONFLICT ("companyId", "reportId") DO NOTHING`;
}

async function leftOver(rid: string) {
  const [row] = await sql`SELECT
    (SELECT count(*)::int FROM "distribution_boards" WHERE "reportId" = ${rid} OR "eicReportId" = ${rid}) AS boards,
    (SELECT count(*)::int FROM "report_circuits" WHERE "id" = ${rid + '-c'}) AS circuits,
    (SELECT count(*)::int FROM "report_circuit_tests" WHERE "id" = ${rid + '-c'}) AS tests,
    (SELECT count(*)::int FROM "report_observations" WHERE "reportId" = ${rid}) AS observations,
    (SELECT count(*)::int FROM "qs_notifications" WHERE "reportId" = ${rid}) AS notices,
    (SELECT count(*)::int FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "reportId" = ${rid}) AS jobs,
    (SELECT count(*)::int FROM "smart_label_links" WHERE "reportId" = ${rid}) AS links,
    (SELECT count(*)::int FROM "smart_labels" WHERE "reportId" = ${rid} AND "companyId" = ${A}) AS paired`;
  return row;
}

describe('deleting a certificate', () => {
  it.each([
    ['eicr_reports', 'EICR'],
    ['eic_reports', 'COC'],
    ['minor_works_reports', 'MW'],
    ['fire_alarm_reports', 'FA'],
  ])('from %s leaves no child rows, QS notice, job or label link, and frees its label', async (table, type) => {
    const rid = id(`${type.toLowerCase()}-gone`);
    await sql.unsafe(`INSERT INTO "${table}" ("id", "creatorId", "clientId", "companyId", "createdAt") VALUES ($1, $2, $3, $4, $5)`, [
      rid,
      m.admin!.id,
      id('client-a'),
      A,
      now(),
    ]);
    if (table === 'eicr_reports' || table === 'eic_reports') {
      const boardColumn = table === 'eicr_reports' ? 'reportId' : 'eicReportId';
      await sql.unsafe(`INSERT INTO "distribution_boards" ("id", "${boardColumn}") VALUES ($1, $2)`, [rid + '-b', rid]);
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "description") VALUES (${rid + '-c'}, ${rid + '-b'}, 'Ring final')`;
      await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${rid + '-c'}, ${rid + '-c'})`;
      await seedQs(rid, type === 'COC' ? 'EIC' : type);
    }
    if (table === 'eicr_reports') {
      await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code") VALUES (${rid + '-o'}, ${rid}, 'Loose terminal', 'C2')`;
    }
    await seedLabels(rid, type);

    expect(await push(seeded.app, seeded.token, 'data.batch', {operations: [{table, operation: 'delete', data: {id: rid}}]})).toEqual({ok: true});

    expect(await sql.unsafe(`SELECT 1 FROM "${table}" WHERE "id" = $1`, [rid])).toHaveLength(0);
    expect(await leftOver(rid)).toEqual({boards: 0, circuits: 0, tests: 0, observations: 0, notices: 0, jobs: 0, links: 0, paired: 0});
    const labels = await sql`SELECT "id", "reportId", "reportType", "pairedAt" FROM "smart_labels" WHERE "id" LIKE ${rid + '-%'} ORDER BY "id"`;
    expect(labels).toEqual([
      {id: rid + '-free', reportId: elsewhere(rid), reportType: type, pairedAt: expect.any(String)},
      {id: rid + '-lab', reportId: null, reportType: null, pairedAt: null},
      // Another company's label is not this company's to change.
      {id: rid + '-other', reportId: rid, reportType: type, pairedAt: expect.any(String)},
    ]);
    expect(await sql`SELECT 1 FROM "smart_label_links" WHERE "id" = ${rid + '-keep'}`).toHaveLength(1);
  });

  it('a delete refused for its role leaves the labels as they were', async () => {
    const rid = id('eicr-kept');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "createdAt") VALUES (${rid}, ${m.admin!.id}, ${id('client-a')}, ${A}, ${now()})`;
    await seedLabels(rid, 'EICR');
    const office = await tokenFor(inject('jwtSecret'), m.office_staff!);
    const result = await push(seeded.app, office, 'data.batch', {operations: [{table: 'eicr_reports', operation: 'delete', data: {id: rid}}]});
    expect(result).toMatchObject({ok: false});
    expect(await leftOver(rid)).toMatchObject({links: 1, paired: 1});
  });
});
