import {randomUUID} from 'node:crypto';
import {readdir, readFile, stat} from 'node:fs/promises';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {patTestingPayload} from '../pdf/fixtures.ts';
import {reportLockKey} from '../../../web/data/rowMutator.ts';
import {
  CERTIFICATE_LOCKED,
  CHANGE_REFUSED,
  FILE_EMPTY,
  FILE_TOO_LARGE,
  FILE_WRONG_TYPE,
  IMPORT_EXPIRED,
  NEEDS_READER,
  NO_ROWS,
  PAT_REPORT_NOT_FOUND,
  PDF_UNREADABLE,
  TABLE_NOT_ON_SERVER,
  TOO_MANY_ROWS,
} from './patImport.ts';

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 1)]);
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46]), Buffer.alloc(200, 7), Buffer.from([0xff, 0xd9])]);
const BIG = Buffer.alloc(26 * 1024 * 1024, 0x41);

const sql = testPool();
const f = fixtureIds(`pat${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const config = testConfig();
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config, sql, logger: false, readers: {vision: null}});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const bearer = (who: string | null) => (who ? {authorization: `Bearer ${tokens.get(who)}`} : {});

const CSV = [
  'Asset ID,Description,Class,Test Date,Visual,Polarity,Earth (ohms),Result',
  'PAT1,Kettle,1,01/12/2026,p,p,0.08,pass',
  'PAT2,Lamp,2,01/12/2026,p,f,0.10,fail',
].join('\n');

/** A PAT report of the company with one building table holding `rows`; the assignee is the employee. */
async function report(rows: Record<string, unknown>[] = [], extra: {locked?: boolean} = {}): Promise<string> {
  const reportId = id(`pat-${randomUUID().slice(0, 8)}`);
  const tables = [{id: 'pat-building-1', name: 'Main Building', rows}];
  await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "lockReferenceNumber",
              "appliance_schedule", "appliance_schedule_tables", "updatedAt")
            VALUES (${reportId}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()},
                    ${extra.locked ? 'PAT-LOCKED-1' : null}, ${sql.json(rows as never)}, ${sql.json(tables as never)}, '2026-12-01T00:00:00.000Z')`;
  return reportId;
}

async function form(fields: Record<string, string>, file: Buffer, name: string) {
  const body = new FormData();
  for (const [k, v] of Object.entries(fields)) body.append(k, v);
  body.append('file', new Blob([new Uint8Array(file)]), name);
  const request = new Request('http://local/', {method: 'POST', body});
  return {payload: Buffer.from(await request.arrayBuffer()), type: request.headers.get('content-type')!};
}

async function preview(who: string | null, reportId: string, file: Buffer | string, name = 'list.csv', tableId = 'pat-building-1') {
  const body = await form({report_id: reportId, table_id: tableId}, typeof file === 'string' ? Buffer.from(file) : file, name);
  return app.inject({method: 'POST', url: '/api/pat-import/preview', headers: {...bearer(who), 'content-type': body.type}, payload: body.payload});
}

const confirm = (who: string, reportId: string, token: string, tableId = 'pat-building-1') =>
  app.inject({method: 'POST', url: '/api/pat-import/confirm', headers: bearer(who), payload: {report_id: reportId, table_id: tableId, token}});

const tableRows = async (reportId: string) => {
  const [row] = await sql<{appliance_schedule_tables: {rows: Record<string, unknown>[]}[]; appliance_schedule: unknown}[]>`
    SELECT "appliance_schedule_tables", "appliance_schedule" FROM "pat_testing_reports" WHERE "id" = ${reportId}`;
  return row!;
};

describe('reading an appliance list', () => {
  it('refuses bad input with the reason', async () => {
    const mine = await report();
    const locked = await report([], {locked: true});
    const rows = ['Name,Number ID', ...Array.from({length: 5001}, (_, i) => `Kettle,PAT${i}`)].join('\n');
    const cases: [string, string | null, string, Buffer | string, string, number, string | undefined][] = [
      ['no token', null, mine, CSV, 'list.csv', 401, undefined],
      ['PNG bytes named .csv', 'employee', mine, PNG, 'list.csv', 415, FILE_WRONG_TYPE],
      ['CSV text named .png', 'employee', mine, CSV, 'list.png', 415, FILE_WRONG_TYPE],
      ['an unknown extension', 'employee', mine, CSV, 'list.xlsx', 415, FILE_WRONG_TYPE],
      ['0 bytes', 'employee', mine, '', 'list.csv', 400, FILE_EMPTY],
      ['26 MB', 'employee', mine, BIG, 'list.csv', 413, FILE_TOO_LARGE],
      ['another company', 'other_admin', mine, CSV, 'list.csv', 404, PAT_REPORT_NOT_FOUND],
      ['office staff', 'office_staff', mine, CSV, 'list.csv', 403, CHANGE_REFUSED],
      ['a locked report', 'employee', locked, CSV, 'list.csv', 409, CERTIFICATE_LOCKED],
      ['a headerless CSV', 'employee', mine, 'Kettle,PAT1,PASS\nLamp,PAT2,FAIL', 'list.csv', 422, NO_ROWS],
      ['5,001 rows', 'employee', mine, rows, 'list.csv', 422, TOO_MANY_ROWS],
      ['a PDF that is no PDF', 'employee', mine, '%PDF-1.4 not really', 'list.pdf', 422, PDF_UNREADABLE],
      ['a photo with no reader set up', 'employee', mine, JPEG, 'list.jpg', 503, NEEDS_READER],
    ];
    for (const [what, who, reportId, file, name, status, detail] of cases) {
      const reply = await preview(who, reportId, file, name);
      expect([what, reply.statusCode, detail === undefined ? undefined : reply.json().detail]).toEqual([what, status, detail]);
    }
    const unknownTable = await preview('employee', mine, CSV, 'list.csv', 'no-such-table');
    expect([unknownTable.statusCode, unknownTable.json().detail]).toEqual([409, TABLE_NOT_ON_SERVER]);
    expect((await tableRows(mine)).appliance_schedule_tables[0]!.rows).toEqual([]);
  });

  it('adds the appliances new to the table once; the same file again finds none new', async () => {
    const reportId = await report([{id: 'kept', applianceId: 'pat1', description: 'Old kettle'}]);
    const first = await preview('employee', reportId, CSV);
    expect(first.statusCode, first.body).toBe(200);
    const {token, assetCount} = first.json<{token: string; assetCount: number}>();
    expect(assetCount).toBe(1);
    expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const stored = await sql`SELECT 1 FROM kelvanor_private.pat_import_previews WHERE "tokenHash" = ${token}`;
    expect(stored).toHaveLength(0);

    const done = await confirm('employee', reportId, token);
    expect(done.statusCode, done.body).toBe(200);
    const answer = done.json<{rows: Record<string, unknown>[]; updatedAt: string; added: number}>();
    expect(answer.added).toBe(1);
    expect(answer.rows.map((r) => r.applianceId)).toEqual(['pat1', 'PAT2']);
    expect(answer.rows[1]).toMatchObject({
      description: 'Lamp',
      applianceClass: 'II',
      testDate: '2026-12-01',
      visual: 'PASS',
      polarity: 'FAIL',
      earthContinuityOhms: '0.10',
      overallStatus: 'FAIL',
      importedFromPAT: true,
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
    });
    const saved = await tableRows(reportId);
    expect(saved.appliance_schedule_tables[0]!.rows).toEqual(answer.rows);
    expect(saved.appliance_schedule).toEqual(answer.rows);

    // A retry answers as the first confirm did and adds nothing twice.
    expect((await confirm('employee', reportId, token)).json()).toEqual(answer);
    expect((await tableRows(reportId)).appliance_schedule_tables[0]!.rows).toHaveLength(2);
    expect((await preview('employee', reportId, CSV)).json().assetCount).toBe(0);
  });

  it('refuses an expired token and one of another member, report or table', async () => {
    const reportId = await report();
    const other = await report();
    const {token} = (await preview('employee', reportId, CSV)).json<{token: string}>();
    const cases: [string, () => ReturnType<typeof confirm>][] = [
      ['another member', () => confirm('admin', reportId, token)],
      ['another report', () => confirm('employee', other, token)],
      ['another table', () => confirm('employee', reportId, token, 'pat-building-2')],
      ['an unknown token', () => confirm('employee', reportId, 'x'.repeat(43))],
    ];
    for (const [what, call] of cases) {
      const reply = await call();
      expect([what, reply.statusCode, reply.json().detail]).toEqual([what, 409, IMPORT_EXPIRED]);
    }
    await sql`UPDATE kelvanor_private.pat_import_previews SET "expiresAt" = now() - interval '1 minute' WHERE "reportId" = ${reportId}`;
    expect((await confirm('employee', reportId, token)).json()).toEqual({detail: IMPORT_EXPIRED});
    expect((await tableRows(reportId)).appliance_schedule_tables[0]!.rows).toEqual([]);
  });

  it('a confirm racing a sync save of the report keeps the saved row and adds the new ones after it', async () => {
    const reportId = await report();
    const {token} = (await preview('employee', reportId, CSV)).json<{token: string}>();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let locked!: () => void;
    const lockTaken = new Promise<void>((resolve) => (locked = resolve));
    // A save holding the report's lock, as the sync mutators do, that adds a row typed on a device.
    const save = sql.begin(async (tx) => {
      await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(reportId)}, 0))`;
      locked();
      await held;
      const tables = [{id: 'pat-building-1', name: 'Main Building', rows: [{id: 'typed', description: 'Toaster'}]}];
      await tx`UPDATE "pat_testing_reports" SET "appliance_schedule_tables" = ${tx.json(tables as never)} WHERE "id" = ${reportId}`;
    });
    await lockTaken;
    const confirming = confirm('employee', reportId, token);
    await new Promise((resolve) => setTimeout(resolve, 200));
    release();
    await save;
    const answer = (await confirming).json<{rows: {id: string; applianceId?: string}[]}>();
    expect(answer.rows.map((r) => r.applianceId ?? r.id)).toEqual(['typed', 'PAT1', 'PAT2']);
    expect((await tableRows(reportId)).appliance_schedule_tables[0]!.rows).toEqual(answer.rows);
  });

  it('reads a printed register back from its PDF', async () => {
    const payload = patTestingPayload({appliances: 8, buildings: 1});
    const printed = await app.inject({
      method: 'POST',
      url: '/api/convert-to-pdf',
      headers: {...bearer('employee'), 'content-type': 'application/json'},
      payload: JSON.stringify(payload),
    });
    expect(printed.statusCode).toBe(200);
    const reportId = await report();
    const read = await preview('employee', reportId, printed.rawPayload, 'register.pdf');
    expect(read.statusCode, read.body).toBe(200);
    expect(read.json().assetCount).toBe(8);
    const {rows} = (await confirm('employee', reportId, read.json().token)).json<{rows: Record<string, unknown>[]}>();
    const source = (payload.applianceTables as {rows: Record<string, unknown>[]}[])[0]!.rows;
    expect(rows.map((r) => [r.description, r.applianceId, r.testDate])).toEqual(source.map((r) => [r.description, r.applianceId, r.testDate]));
    expect(rows[0]).toMatchObject({
      applianceClass: 'I',
      visual: 'PASS',
      polarity: 'PASS',
      earthContinuityOhms: '0.08',
      insulationMOhms: '>200',
      loadKva: '0.5',
      leakageMa: '0.25',
      overallStatus: 'PASS',
    });
    expect(rows[6]).toMatchObject({overallStatus: 'FAIL', comments: 'Cable sheath cut near the plug: withdrawn from use'});
  });
});

describe('tester exports', () => {
  const send = async (who: string, reportId: string, file: Buffer, name: string) => {
    const body = await form(
      {report_id: reportId, machine_type: 'Apollo 600+', instrument_manufacturer: 'Seaward', instrument_model: 'Apollo 600+', instrument_serial_no: 'AP-1'},
      file,
      name,
    );
    return app.inject({method: 'POST', url: '/api/assets/upload-pat-test-file', headers: {...bearer(who), 'content-type': body.type}, payload: body.payload});
  };

  it('are kept opaque under a server-made name, the given name only shown back', async () => {
    const reportId = await report();
    const bytes = Buffer.from('#!/bin/sh\nrm -rf /\n');
    const reply = await send('employee', reportId, bytes, '../../run.sh');
    expect(reply.statusCode, reply.body).toBe(200);
    const answer = reply.json();
    expect(answer).toEqual({
      id: expect.any(String),
      // The form reader keeps only the name's last part; either way it is text, never a path.
      fileName: 'run.sh',
      size: bytes.byteLength,
      uploadedAt: expect.stringMatching(/^\d{4}-\d{2}-\d{2}T/),
      machineType: 'Apollo 600+',
      testInstrument: {manufacturer: 'Seaward', model: 'Apollo 600+', serialNo: 'AP-1', instrumentType: 'Apollo 600+'},
    });
    const dir = join(config.dataDir, 'uploads', 'pat-test-files', A);
    const files = await readdir(dir);
    const [{objectKey} = {objectKey: ''}] = await sql<{objectKey: string}[]>`SELECT "objectKey" FROM kelvanor_private.pat_test_files WHERE "id" = ${answer.id}`;
    expect(files).toContain(objectKey);
    expect(objectKey).toMatch(/^[A-Za-z0-9_-]{24}$/);
    expect((await readFile(join(dir, objectKey))).equals(bytes)).toBe(true);
    expect((await stat(join(dir, objectKey))).mode & 0o777).toBe(0o600);
    expect(await readdir(join(config.dataDir, 'uploads'))).not.toContain('run.sh');
    expect(files.some((name) => name.includes('run'))).toBe(false);
  });

  it.each([
    ['26 MB', 'employee', BIG, 413, FILE_TOO_LARGE],
    ['office staff', 'office_staff', Buffer.from('x'), 403, CHANGE_REFUSED],
    ['another company', 'other_admin', Buffer.from('x'), 404, PAT_REPORT_NOT_FOUND],
  ])('refuse %s', async (_what, who, file, status, detail) => {
    const reply = await send(who, await report(), file, 'export.sss');
    expect([reply.statusCode, reply.json().detail]).toEqual([status, detail]);
  });
});
