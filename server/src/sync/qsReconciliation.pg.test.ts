import {afterAll, describe, expect, it} from 'vitest';
import {testPool} from '../../test/db.ts';
import {reconcileQsJobs} from './qsReconciliation.ts';

const sql = testPool();
afterAll(() => sql.end({timeout: 2}));

const queue = (company: string, report: string) => sql`
  INSERT INTO kelvanor_private.kelvanor_qs_reconciliation_jobs ("companyId", "reportId", generation, "availableAt")
  VALUES (${company}, ${report}, gen_random_uuid(), now() - interval '1 minute')
  ON CONFLICT ("companyId", "reportId") DO UPDATE SET generation = EXCLUDED.generation, "availableAt" = EXCLUDED."availableAt"`;

describe('QS reconciliation', () => {
  it('refreshes the notices of a live report, removes those of a deleted one and clears the jobs', async () => {
    const p = `qs${Date.now().toString(36)}`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId", "certificateType", "siteAddress", "serial_number")
      VALUES (${p + '-live'}, 'u', 'c', ${p}, 'COC', 'New address', '26001-AB')`;
    await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt", "siteAddress")
      VALUES (${p + '-n1'}, ${p}, ${p + '-live'}, 'EIC', 'pending', 'now', 'Old'), (${p + '-n2'}, ${p}, ${p + '-gone'}, 'EICR', 'pending', 'now', 'X')`;
    await queue(p, p + '-live');
    await queue(p, p + '-gone');
    await reconcileQsJobs(sql, 50, 0);
    const rows = await sql`SELECT "id", "reportType", "siteAddress", "serialNumber" FROM "qs_notifications" WHERE "companyId" = ${p}`;
    expect(rows).toEqual([{id: p + '-n1', reportType: 'COC', siteAddress: 'New address', serialNumber: '26001-AB'}]);
    expect(await sql`SELECT 1 FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "companyId" = ${p}`).toHaveLength(0);
  });
});
