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

  it('reaches the children of every relationship, and the boards and circuits of a report in order, through an index', async () => {
    const indexes = await sql<{table: string; columns: string[]}[]>`
      SELECT t.relname AS "table", array_agg(a.attname::text ORDER BY k.n) AS columns
      FROM pg_index i
      JOIN pg_class t ON t.oid = i.indrelid
      JOIN pg_namespace ns ON ns.oid = t.relnamespace AND ns.nspname = 'public'
      CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, n)
      JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum
      GROUP BY i.indexrelid, t.relname`;
    const missing = (table: string, leading: readonly string[]) =>
      indexes.some((ix) => ix.table === table && leading.every((c, i) => ix.columns[i] === c)) ? [] : [`${table} (${leading.join(', ')})`];
    const relationships = syncSchema.relationships as unknown as Record<string, Record<string, {destSchema: string; destField: string[]}[]>>;
    const childLists = Object.values(relationships)
      .flatMap((rels) => Object.values(rels).flat())
      .filter((hop) => hop.destField.join() !== 'id');
    expect(childLists.flatMap((hop) => missing(hop.destSchema, hop.destField))).toEqual([]);
    // The report editors read boards by order and circuits by order, then id.
    const ordered: [string, string[]][] = [
      ['distribution_boards', ['reportId', 'order', 'id']],
      ['distribution_boards', ['eicReportId', 'order', 'id']],
      ['report_circuits', ['boardId', 'order', 'id']],
    ];
    expect(ordered.flatMap(([table, columns]) => missing(table, columns))).toEqual([]);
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
