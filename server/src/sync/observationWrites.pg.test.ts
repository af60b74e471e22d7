// Adding an observation writes the rows it changes and no others: every
// written row is replicated to each device that holds the report.
import {randomUUID} from 'node:crypto';
import {describe, expect, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {seededSyncApp} from '../../test/seededApp.ts';
import {push} from '../../test/syncFixture.ts';

const seeded = seededSyncApp('obw');
const {sql, f} = seeded;
const {id, A, members: m} = f;
/** Each row of the report (its own, its summary's, its observations') with the transaction that last wrote it. */
async function versions(reportId: string): Promise<Map<string, string>> {
  const rows = await sql<{key: string; xmin: string}[]>`
    SELECT 'eicr_reports:' || "id" AS key, xmin::text FROM "eicr_reports" WHERE "id" = ${reportId}
    UNION ALL SELECT 'report_summaries:' || "id", xmin::text FROM "report_summaries" WHERE "id" = ${reportId}
    UNION ALL SELECT 'report_observations:' || "id", xmin::text FROM "report_observations" WHERE "reportId" = ${reportId}`;
  return new Map(rows.map((r) => [r.key, r.xmin]));
}

function written(before: Map<string, string>, after: Map<string, string>): string[] {
  return [...after].filter(([key, xmin]) => before.get(key) !== xmin).map(([key]) => key.split(':')[0]!);
}

const newReport = async (reportId: string) =>
  expect(
    await push(seeded.app, seeded.token, 'data.batch', {
      operations: [{table: 'eicr_reports', operation: 'insert', data: {id: reportId, creatorId: m.admin!.id, clientId: id('client-a'), companyId: A}}],
    }),
  ).toEqual({ok: true});

/** Adds one observation as a device does, without a number of its own; answers the tables of the rows it wrote. */
async function add(reportId: string, observationText: string, code: string): Promise<string[]> {
  const before = await versions(reportId);
  const outcome = await push(seeded.app, seeded.token, 'data.batch', {
    operations: [{table: 'report_observations', operation: 'insert', base: null, data: {id: randomUUID(), reportId, observationText, code}}],
  });
  expect(outcome).toEqual({ok: true});
  return written(before, await versions(reportId)).sort();
}

const numbering = (reportId: string) =>
  sql<{observationText: string; itemNo: string; order: string}[]>`
    SELECT "observationText", "itemNo", "order" FROM "report_observations" WHERE "reportId" = ${reportId} ORDER BY "itemNo"::int`;

describe('adding an observation', () => {
  it('writes the new row and the report row only, and numbers it after the others', async () => {
    const reportId = id('obw-r1');
    await newReport(reportId);
    for (let n = 1; n <= 8; n++) expect(await add(reportId, `Edit ${n}`, 'C3')).toEqual(['eicr_reports', 'report_observations']);
    const rows = await numbering(reportId);
    expect(rows).toEqual(Array.from({length: 8}, (_, i) => ({observationText: `Edit ${i + 1}`, itemNo: String(i + 1), order: String(i + 1)})));
    const [report] = await sql<{part5_summary: {improvementRecommendedItems: string}}[]>`
      SELECT "part5_summary" FROM "eicr_reports" WHERE "id" = ${reportId}`;
    expect(report!.part5_summary.improvementRecommendedItems).toBe('1, 2, 3, 4, 5, 6, 7, 8');
  });

  it('still renumbers the rows that the certificate order moves', async () => {
    const reportId = id('obw-r2');
    await newReport(reportId);
    expect(await add(reportId, 'Exposed live parts', 'C1')).toEqual(['eicr_reports', 'report_observations']);
    // A C3 comes before a C1 on the certificate: the C1 moves to number 2.
    expect(await add(reportId, 'No RCD', 'C3')).toEqual(['eicr_reports', 'report_observations', 'report_observations']);
    expect((await numbering(reportId)).map((r) => [r.observationText, r.itemNo])).toEqual([
      ['No RCD', '1'],
      ['Exposed live parts', '2'],
    ]);
  });
});
