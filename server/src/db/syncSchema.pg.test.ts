import {afterAll, describe, expect, it} from 'vitest';
import {syncSchema} from '../../../web/data/schema.ts';
import {testPool} from '../../test/db.ts';

const sql = testPool();
afterAll(() => sql.end({timeout: 2}));

const PG_TYPE: Record<string, string> = {string: 'text', number: 'double precision', boolean: 'boolean', json: 'jsonb'};

describe('the database matches the sync schema', () => {
  it('every synchronised table has the same columns, types, nullability and primary key', async () => {
    const cols = await sql<{table_name: string; column_name: string; data_type: string; is_nullable: string}[]>`
      SELECT table_name, column_name, data_type, is_nullable FROM information_schema.columns WHERE table_schema = 'public'`;
    const pks = await sql<{table_name: string; column_name: string}[]>`
      SELECT tc.table_name, kcu.column_name FROM information_schema.table_constraints tc
      JOIN information_schema.key_column_usage kcu ON kcu.constraint_name = tc.constraint_name AND kcu.table_schema = tc.table_schema
      WHERE tc.table_schema = 'public' AND tc.constraint_type = 'PRIMARY KEY'`;
    for (const [table, def] of Object.entries(syncSchema.tables)) {
      const actual = Object.fromEntries(cols.filter((c) => c.table_name === table).map((c) => [c.column_name, `${c.data_type} ${c.is_nullable}`]));
      const expected = Object.fromEntries(
        Object.entries(def.columns).map(([name, c]) => {
          const column = c as {type: string; optional?: boolean};
          return [name, `${PG_TYPE[column.type]} ${column.optional ? 'YES' : 'NO'}`];
        }),
      );
      expect({table, columns: actual}).toEqual({table, columns: expected});
      expect(pks.filter((p) => p.table_name === table).map((p) => p.column_name)).toEqual(['id']);
    }
  });

  it('publishes exactly the synchronised tables and keeps the server tables private', async () => {
    const published = await sql<{tablename: string}[]>`SELECT tablename FROM pg_publication_tables WHERE pubname = 'kelvanor_sync'`;
    expect(published.map((r) => r.tablename).sort()).toEqual(Object.keys(syncSchema.tables).sort());
    const privateTables = await sql<{table_name: string}[]>`
      SELECT table_name FROM information_schema.tables WHERE table_schema = 'kelvanor_private'`;
    expect(privateTables.map((r) => r.table_name)).toEqual(expect.arrayContaining(['kelvanor_write_receipts', 'kelvanor_qs_reconciliation_jobs']));
  });

  it('names the feeds-board foreign key', async () => {
    const [fk] = await sql`SELECT conname FROM pg_constraint WHERE conname = 'fk_report_circuits_feeds_board'`;
    expect(fk?.conname).toBe('fk_report_circuits_feeds_board');
  });

  it('keeps report_summaries in step with every write to a report table', async () => {
    const rid = `summary-${Date.now()}`;
    await sql`INSERT INTO "fire_alarm_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "siteAddress", "part1_details")
      VALUES (${rid}, 'u', 'c', 'co', '2026-01-01', 'One', ${sql.json({installationDetails: {postcode: 'AB1 2CD'}})})`;
    await sql`UPDATE "fire_alarm_reports" SET "siteAddress" = 'Two', "kanbanOrder" = 3 WHERE "id" = ${rid}`;
    const [row] = await sql`SELECT "reportType", "siteAddress", "sitePostcode", "kanbanOrder" FROM "report_summaries" WHERE "id" = ${rid}`;
    expect(row).toEqual({reportType: 'FA', siteAddress: 'Two', sitePostcode: 'AB1 2CD', kanbanOrder: 3});
    await sql`DELETE FROM "fire_alarm_reports" WHERE "id" = ${rid}`;
    expect(await sql`SELECT 1 FROM "report_summaries" WHERE "id" = ${rid}`).toHaveLength(0);
  });
});
