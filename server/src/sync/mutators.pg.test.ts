import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor, type Member} from '../../test/syncFixture.ts';

const sql = testPool();
const f = fixtureIds(`mut${Date.now().toString(36)}`);
const {id, A, members: m} = f;
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig(), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const as = (who: keyof typeof m) => tokens.get(who)!;
const batch = (who: keyof typeof m, operations: unknown[], extra: Record<string, unknown> = {}) => push(app, as(who), 'data.batch', {operations, ...extra});
const withReceipt = (who: keyof typeof m, operations: unknown[], operationId = randomUUID()) => {
  const member = m[who] as Member;
  return batch(who, operations, {operationId, ownerId: member.id, companyId: member.companyId});
};
const now = () => new Date().toISOString();

describe('write rules refuse with their exact texts', () => {
  it.each([
    ['an unknown table', 'admin', {table: 'nope', operation: 'update', data: {id: 'x'}}, 'Unknown table.'],
    [
      'a field path with __proto__',
      'admin',
      {
        table: 'eicr_reports',
        operation: 'update',
        fieldPath: ['part2_details', '__proto__'],
        base: {id: id('eicr-a1')},
        data: {id: id('eicr-a1'), part2_details: {}},
      },
      'Invalid report field update.',
    ],
    [
      'a field path into lockReferenceNumber',
      'admin',
      {
        table: 'eicr_reports',
        operation: 'update',
        fieldPath: ['lockReferenceNumber'],
        base: {id: id('eicr-a1')},
        data: {id: id('eicr-a1'), lockReferenceNumber: 'X'},
      },
      'Invalid report field update.',
    ],
    [
      'an insert into a table the server maintains',
      'admin',
      {table: 'report_summaries', operation: 'insert', data: {id: 'x', reportType: 'EICR', creatorId: 'u', clientId: 'c', companyId: A}},
      'This operation is not permitted.',
    ],
    ['a user insert', 'admin', {table: 'user', operation: 'insert', data: {id: 'new-user', name: 'N', email: 'n@x'}}, 'This operation is not permitted.'],
    [
      'an update of a row that is gone',
      'admin',
      {table: 'client', operation: 'update', data: {id: 'gone', name: 'X'}},
      'Sync conflict: this row was deleted. Your change is retained.',
    ],
    [
      'an update of another company row',
      'admin',
      {table: 'client', operation: 'update', data: {id: id('client-b'), name: 'X'}},
      'This row is outside your authorized company or role.',
    ],
    [
      'a role change through sync',
      'employee',
      {table: 'user', operation: 'update', data: {id: m.employee!.id, role: 'admin'}},
      'The role field must be changed through the account API.',
    ],
    [
      'an e-mail change through sync',
      'employee',
      {table: 'user', operation: 'update', data: {id: m.employee!.id, email: 'taken-over@example.test'}},
      'The email field must be changed through the account API.',
    ],
    [
      'moving a report to another company',
      'admin',
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), companyId: f.B}},
      'Cannot change companyId through sync.',
    ],
    [
      'a reference into another company',
      'admin',
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), clientId: id('client-b')}},
      'The clientId reference is outside your authorized company.',
    ],
    [
      'a contractor reassigning their report',
      'contractor',
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a1'), assigneeId: m.employee!.id}},
      'This row is outside your authorized company or role.',
    ],
    [
      'a contractor creating a report',
      'contractor',
      {table: 'eicr_reports', operation: 'insert', data: {id: 'con-new', creatorId: m.contractor!.id, clientId: id('client-a'), companyId: A}},
      'This row is outside your authorized company or role.',
    ],
    [
      'setting a lock through sync',
      'admin',
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), lockReferenceNumber: 'LOCK-1'}},
      'Cannot change lockReferenceNumber through sync.',
    ],
    [
      'alteration history from a client',
      'admin',
      {
        table: 'el_lighting_assets',
        operation: 'insert',
        data: {
          id: 'as-x',
          companyId: A,
          clientId: id('client-a'),
          creatorId: m.admin!.id,
          createdAt: now(),
          logbookId: id('lb-a1'),
          details: {},
          alteration_history: [],
        },
      },
      'Register alteration history is server-owned.',
    ],
    [
      'a QS notice for a report of another company',
      'admin',
      {
        table: 'qs_notifications',
        operation: 'upsert',
        data: {id: 'qn-x', companyId: A, reportId: id('eicr-b1'), reportType: 'EICR', status: 'pending', createdAt: now()},
      },
      'This report is outside your authorized company or role.',
    ],
    [
      'an acknowledgement in another name',
      'admin',
      {table: 'qs_notification_acks', operation: 'insert', data: {id: 'ack-x', notificationId: id('qn-a1'), userId: m.qs!.id, acknowledgedAt: now()}},
      'This row is outside your authorized company or role.',
    ],
    [
      'a stale create',
      'admin',
      {table: 'client', operation: 'upsert', base: null, data: {id: id('client-a'), ownerId: m.admin!.id, name: 'Different'}},
      'Sync conflict: this row already exists. Your change is retained.',
    ],
    [
      'a delete of a row changed since',
      'admin',
      {table: 'client', operation: 'delete', base: {id: id('client-a'), name: 'Old name'}, data: {id: id('client-a')}},
      'Sync conflict: this row changed before deletion. Your change is retained.',
    ],
    [
      'a conflicting three-way merge',
      'admin',
      {table: 'client', operation: 'update', base: {id: id('client-a'), name: 'Old name'}, data: {id: id('client-a'), name: 'Mine'}},
      'Sync conflict at name. Your saved change is retained for review.',
    ],
    [
      'office staff editing technical content',
      'office_staff',
      {table: 'eicr_reports', operation: 'update', data: {id: id('eicr-a2'), part2_details: {purpose: 'Other (specify)'}}},
      'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.',
    ],
    [
      'office staff deleting a report',
      'office_staff',
      {table: 'eicr_reports', operation: 'delete', data: {id: id('eicr-a2')}},
      'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.',
    ],
    [
      'office staff adding a board to an existing report',
      'office_staff',
      {table: 'distribution_boards', operation: 'insert', data: {id: 'office-board', reportId: id('eicr-a2')}},
      'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.',
    ],
  ])('%s', async (_name, who, op, message) => {
    expect(await batch(who as keyof typeof m, [op])).toEqual({ok: false, message});
  });

  it('a locked report accepts only job details and the client release', async () => {
    const rid = id('eicr-locked');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "lockReferenceNumber", "completedAt")
      VALUES (${rid}, ${m.admin!.id}, ${id('client-a')}, ${A}, 'LOCK-7', '2026-01-01')`;
    const update = (data: Record<string, unknown>) => batch('admin', [{table: 'eicr_reports', operation: 'update', data: {id: rid, ...data}}]);
    expect(await update({part2_details: {purpose: 'Changed'}})).toEqual({ok: false, message: 'This report is locked. Only its job details can change.'});
    expect(await update({siteAddress: 'Moved'})).toEqual({ok: false, message: 'This report is locked. Only its job details can change.'});
    expect(await update({lockReferenceNumber: null})).toEqual({ok: false, message: 'Cannot change lockReferenceNumber through sync.'});
    expect(await update({status: id('col-a'), isClientAccessUnlocked: true})).toEqual({ok: true});
  });

  it('a batch that fails part-way writes nothing', async () => {
    const result = await batch('admin', [
      {table: 'client', operation: 'update', data: {id: id('client-a'), phone: '0123'}},
      {table: 'client', operation: 'update', data: {id: 'gone', name: 'X'}},
    ]);
    expect(result.ok).toBe(false);
    const [row] = await sql`SELECT "phone" FROM "client" WHERE "id" = ${id('client-a')}`;
    expect(row!.phone).toBeNull();
  });
});

describe('receipts', () => {
  it('a replayed batch writes nothing and returns its first result', async () => {
    const rid = id('eicr-a2');
    const op = {
      table: 'eicr_reports',
      operation: 'update',
      fieldPath: ['siteAddress'],
      base: {id: rid, siteAddress: 'Stale'},
      data: {id: rid, siteAddress: 'Mine'},
    };
    const operationId = randomUUID();
    const first = await withReceipt('admin', [op], operationId);
    expect(first).toEqual({ok: true, data: {settledFields: [{index: 0, data: {id: rid, siteAddress: 'Site'}}]}});
    await sql`UPDATE "eicr_reports" SET "siteAddress" = 'Stale' WHERE "id" = ${rid}`;
    const replay = await withReceipt('admin', [op], operationId);
    expect(replay).toEqual(first);
    const [row] = await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${rid}`;
    expect(row!.siteAddress).toBe('Stale');
    await sql`UPDATE "eicr_reports" SET "siteAddress" = 'Site' WHERE "id" = ${rid}`;
  });

  it('a reused operation id with other data fails, and another owner is refused', async () => {
    const operationId = randomUUID();
    const op = (phone: string) => ({table: 'client', operation: 'update', data: {id: id('client-a'), phone}});
    expect((await withReceipt('admin', [op('1')], operationId)).ok).toBe(true);
    expect(await withReceipt('admin', [op('2')], operationId)).toEqual({ok: false, message: 'Saved operation ID was reused with different data.'});
    expect(await batch('admin', [op('3')], {operationId: randomUUID(), ownerId: m.qs!.id, companyId: A})).toEqual({
      ok: false,
      message: 'This saved change belongs to another account or company.',
    });
  });

  it('a failed batch leaves no receipt', async () => {
    const operationId = randomUUID();
    await withReceipt('admin', [{table: 'client', operation: 'update', data: {id: 'gone', name: 'X'}}], operationId);
    const rows = await sql`SELECT 1 FROM kelvanor_private.kelvanor_write_receipts WHERE "operationId" = ${operationId}`;
    expect(rows).toHaveLength(0);
  });
});

describe('concurrency', () => {
  it('two concurrent batches on the same rows serialise without deadlock', async () => {
    const rows = Array.from({length: 20}, (_, i) => id(`conc-${i}`));
    for (const r of rows) await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${r}, ${m.admin!.id}, 'n')`;
    const forward = rows.map((r) => ({table: 'client', operation: 'update', data: {id: r, phone: 'forward'}}));
    const backward = [...rows].reverse().map((r) => ({table: 'client', operation: 'update', data: {id: r, phone: 'backward'}}));
    const results = await Promise.all([batch('admin', forward), batch('qs', backward), batch('admin', forward), batch('qs', backward)]);
    expect(results.every((r) => r.ok)).toBe(true);
    const phones = await sql`SELECT DISTINCT "phone" FROM "client" WHERE "id" = ANY(${rows})`;
    expect(phones).toHaveLength(1);
  });
});

describe('derived data', () => {
  it('office staff create an EICR with boards, circuits and tests in one batch; job details stay editable', async () => {
    const rid = id('office-eicr');
    // The circuit comes before its board: the batch puts the new board first.
    const result = await batch('office_staff', [
      {table: 'eicr_reports', operation: 'upsert', base: null, data: {id: rid, creatorId: m.office_staff!.id, clientId: id('client-a'), companyId: A}},
      {table: 'report_circuits', operation: 'upsert', base: null, data: {id: id('oc1'), boardId: id('ob1'), description: 'Ring'}},
      {table: 'distribution_boards', operation: 'upsert', base: null, data: {id: id('ob1'), reportId: rid}},
      {table: 'report_circuit_tests', operation: 'upsert', base: null, data: {id: id('oc1'), circuitId: id('oc1'), cont_r1: ''}},
    ]);
    expect(result).toEqual({ok: true});
    expect(await sql`SELECT 1 FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "reportId" = ${rid}`).toHaveLength(1);
    const [test] = await sql`SELECT "cont_r1" FROM "report_circuit_tests" WHERE "id" = ${id('oc1')}`;
    expect(test!.cont_r1).toBeNull();
    const [summary] = await sql`SELECT "reportType", "companyId" FROM "report_summaries" WHERE "id" = ${rid}`;
    expect(summary).toEqual({reportType: 'EICR', companyId: A});
    expect(await batch('office_staff', [{table: 'eicr_reports', operation: 'update', data: {id: rid, status: id('col-a'), kanbanOrder: 2}}])).toEqual({
      ok: true,
    });
  });

  it('deleting an instrument deletes its tester defaults', async () => {
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "serialNumber") VALUES (${id('te-del')}, ${m.admin!.id}, ${A}, 'RCD Tester', 'SN-9')`;
    const slot = `${encodeURIComponent(m.qs!.id)}:${encodeURIComponent('RCD Tester')}`;
    expect(
      await batch('qs', [
        {
          table: 'tester_equipment_defaults',
          operation: 'upsert',
          data: {id: slot, companyId: A, userId: m.qs!.id, instrumentId: id('te-del'), instrumentType: 'RCD Tester'},
        },
      ]),
    ).toEqual({ok: true});
    expect(await batch('admin', [{table: 'testing_equipment', operation: 'delete', data: {id: id('te-del')}}])).toEqual({ok: true});
    expect(await sql`SELECT 1 FROM "tester_equipment_defaults" WHERE "instrumentId" = ${id('te-del')}`).toHaveLength(0);
  });

  it('deleting a report and its QS notice in one batch deletes both', async () => {
    const rid = id('eicr-del');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
      VALUES (${rid}, ${m.admin!.id}, ${m.admin!.id}, ${id('client-a')}, ${A}, ${now()})`;
    await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt")
      VALUES (${id('qn-del')}, ${A}, ${rid}, 'EICR', 'pending', ${now()})`;
    expect(
      await batch('admin', [
        {table: 'eicr_reports', operation: 'delete', data: {id: rid}},
        {table: 'qs_notifications', operation: 'delete', data: {id: id('qn-del')}},
      ]),
    ).toEqual({ok: true});
    expect(await sql`SELECT 1 FROM "eicr_reports" WHERE "id" = ${rid}`).toHaveLength(0);
    expect(await sql`SELECT 1 FROM "qs_notifications" WHERE "id" = ${id('qn-del')}`).toHaveLength(0);
  });

  it.each([
    ['a wrong slot id', 'SN-5', 'wrong', 'Invalid tester equipment slot.'],
    ['an instrument without a serial number', ' ', null, 'Add a serial number before assigning this instrument.'],
  ])('a tester default with %s is refused', async (_name, serial, slotId, message) => {
    const instrument = id(`te-${randomUUID()}`);
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "serialNumber") VALUES (${instrument}, ${m.admin!.id}, ${A}, 'Light Meter', ${serial})`;
    const slot = slotId ?? `${encodeURIComponent(m.qs!.id)}:${encodeURIComponent('Light Meter')}`;
    const result = await batch('qs', [
      {
        table: 'tester_equipment_defaults',
        operation: 'upsert',
        data: {id: slot, companyId: A, userId: m.qs!.id, instrumentId: instrument, instrumentType: 'Light Meter'},
      },
    ]);
    expect(result).toEqual({ok: false, message});
  });

  it('adding an observation renumbers the EICR and rebuilds part5_summary in the same transaction', async () => {
    const rid = id('eicr-a2');
    const result = await batch('employee', [
      {
        table: 'report_observations',
        operation: 'insert',
        data: {id: id('obs-new'), reportId: rid, observationText: 'No RCD', code: 'C2', linkedItemRef: 'manual'},
      },
    ]);
    expect(result).toEqual({ok: true});
    const rows = await sql`SELECT "id", "itemNo", "order" FROM "report_observations" WHERE "reportId" = ${rid} ORDER BY "itemNo"`;
    expect(rows.map((r) => [r.id, r.itemNo, r.order])).toEqual([
      [id('obs-a2'), '1', '1'],
      [id('obs-new'), '2', '2'],
    ]);
    const [report] = await sql`SELECT "part5_summary" FROM "eicr_reports" WHERE "id" = ${rid}`;
    expect(report!.part5_summary).toMatchObject({urgentRemedialActionItems: '2', improvementRecommendedItems: '1', remedialActionRequired: true});
  });

  it('a field-path update of a circuit whose board moved settles with the current boardId', async () => {
    const cid = id('circ-a2');
    await sql`INSERT INTO "distribution_boards" ("id", "reportId") VALUES (${id('board-a2b')}, ${id('eicr-a2')})`;
    await sql`UPDATE "report_circuits" SET "boardId" = ${id('board-a2b')}, "description" = 'Server' WHERE "id" = ${cid}`;
    const result = await batch('employee', [
      {
        table: 'report_circuits',
        operation: 'update',
        fieldPath: ['description'],
        base: {id: cid, boardId: id('board-a2'), description: 'Lights'},
        data: {id: cid, description: 'Mine'},
      },
    ]);
    expect(result).toEqual({ok: true, data: {settledFields: [{index: 0, data: {id: cid, description: 'Server', boardId: id('board-a2b')}}]}});
  });
});
