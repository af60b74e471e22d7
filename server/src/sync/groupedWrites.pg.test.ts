// A batch's row writes go out grouped by table, kind and columns. These cases
// are the ones where grouping could change what a batch does.
import {describe, expect, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {seededSyncApp} from '../../test/seededApp.ts';
import {push} from '../../test/syncFixture.ts';

const seeded = seededSyncApp('grp');
const {sql, f} = seeded;
const {id, A, members: m} = f;
const batch = (operations: unknown[]) => push(seeded.app, seeded.token, 'data.batch', {operations});
const newReport = (rid: string) => ({
  table: 'eicr_reports',
  operation: 'insert',
  data: {id: rid, creatorId: m.admin!.id, clientId: id('client-a'), companyId: A},
});
const board = (bid: string, rid: string, extra: Record<string, unknown> = {}) => ({
  table: 'distribution_boards',
  operation: 'insert',
  data: {id: bid, reportId: rid, ...extra},
});
const circuit = (cid: string, bid: string, extra: Record<string, unknown> = {}) => ({
  table: 'report_circuits',
  operation: 'insert',
  data: {id: cid, boardId: bid, description: 'Circuit', order: 0, ...extra},
});

describe('grouped row writes', () => {
  it('writes one row twice in one batch in order, and interleaved tables all land', async () => {
    const rid = id('grp-r1');
    const ops: unknown[] = [newReport(rid), board(id('grp-b1'), rid)];
    for (let i = 0; i < 5; i++) {
      ops.push(circuit(id(`grp-c${i}`), id('grp-b1'), {description: `Circuit ${i}`, order: i}));
      ops.push({table: 'report_circuit_tests', operation: 'insert', data: {id: id(`grp-c${i}`), circuitId: id(`grp-c${i}`), cont_r1: `0.${i}`}});
    }
    ops.push({table: 'report_circuits', operation: 'update', data: {id: id('grp-c2'), description: 'First'}});
    ops.push({table: 'report_circuits', operation: 'update', data: {id: id('grp-c2'), description: 'Second'}});
    ops.push({table: 'report_circuits', operation: 'update', data: {id: id('grp-c3'), description: 'Other'}});
    expect(await batch(ops)).toEqual({ok: true});
    const circuits = await sql`SELECT "id", "description", "order" FROM "report_circuits" WHERE "boardId" = ${id('grp-b1')} ORDER BY "order"`;
    expect(circuits.map((c) => c.description)).toEqual(['Circuit 0', 'Circuit 1', 'Second', 'Other', 'Circuit 4']);
    const tests = await sql`SELECT "cont_r1" FROM "report_circuit_tests" WHERE "circuitId" = ANY(${circuits.map((c) => c.id as string)}) ORDER BY "cont_r1"`;
    expect(tests.map((t) => t.cont_r1)).toEqual(['0.0', '0.1', '0.2', '0.3', '0.4']);
    const [summary] = await sql`SELECT "reportType" FROM "report_summaries" WHERE "id" = ${rid}`;
    expect(summary).toEqual({reportType: 'EICR'});

    // Two upserts of one row: one statement could not set the row twice.
    expect(
      await batch([
        {table: 'report_circuits', operation: 'upsert', data: {id: id('grp-c4'), boardId: id('grp-b1'), description: 'Once', order: 4}},
        {table: 'report_circuits', operation: 'upsert', data: {id: id('grp-c4'), boardId: id('grp-b1'), description: 'Twice', order: 4}},
      ]),
    ).toEqual({ok: true});
    expect(await sql`SELECT "description" FROM "report_circuits" WHERE "id" = ${id('grp-c4')}`).toEqual([{description: 'Twice'}]);
  });

  it('an insert followed by its delete leaves no row, and a delete then a new insert of the id leaves the new row', async () => {
    const rid = id('grp-r2');
    expect(
      await batch([
        newReport(rid),
        board(id('grp-b2'), rid),
        circuit(id('grp-gone'), id('grp-b2')),
        {table: 'report_circuits', operation: 'delete', data: {id: id('grp-gone')}},
      ]),
    ).toEqual({ok: true});
    expect(await sql`SELECT 1 FROM "report_circuits" WHERE "id" = ${id('grp-gone')}`).toHaveLength(0);

    expect(await batch([circuit(id('grp-again'), id('grp-b2'), {description: 'Old'})])).toEqual({ok: true});
    expect(
      await batch([{table: 'report_circuits', operation: 'delete', data: {id: id('grp-again')}}, circuit(id('grp-again'), id('grp-b2'), {description: 'New'})]),
    ).toEqual({ok: true});
    expect(await sql`SELECT "description" FROM "report_circuits" WHERE "id" = ${id('grp-again')}`).toEqual([{description: 'New'}]);
  });

  it('a circuit keeps one test record: a second is refused, and a replacement after its delete lands', async () => {
    const rid = id('grp-r6');
    const cid = id('grp-t1');
    const record = (tid: string, value: string) => ({table: 'report_circuit_tests', operation: 'insert', data: {id: tid, circuitId: cid, cont_r1: value}});
    expect(await batch([newReport(rid), board(id('grp-b6'), rid), circuit(cid, id('grp-b6')), record(cid, '0.1')])).toEqual({ok: true});
    expect(await batch([record(id('grp-t1-second'), '0.2')])).toEqual({
      ok: false,
      message: 'The store refused this change: it breaks the rule "report_circuit_tests_circuitId_key".',
    });
    // The delete must reach the store before the insert that takes the circuit's place.
    expect(await batch([{table: 'report_circuit_tests', operation: 'delete', data: {id: cid}}, record(id('grp-t1-new'), '0.3')])).toEqual({ok: true});
    expect(await sql`SELECT "id", "cont_r1" FROM "report_circuit_tests" WHERE "circuitId" = ${cid}`).toEqual([{id: id('grp-t1-new'), cont_r1: '0.3'}]);
  });

  it('a conflict in the middle of a group refuses the whole batch and writes nothing', async () => {
    const rid = id('grp-r3');
    expect(await batch([newReport(rid), board(id('grp-b3'), rid)])).toEqual({ok: true});
    const conflict = {table: 'client', operation: 'update', base: {id: id('client-a'), name: 'Old name'}, data: {id: id('client-a'), name: 'Mine'}};
    const result = await batch([circuit(id('grp-k1'), id('grp-b3')), circuit(id('grp-k2'), id('grp-b3')), conflict, circuit(id('grp-k3'), id('grp-b3'))]);
    expect(result).toEqual({ok: false, message: 'Sync conflict at name. Your saved change is retained for review.'});
    expect(await sql`SELECT 1 FROM "report_circuits" WHERE "boardId" = ${id('grp-b3')}`).toHaveLength(0);

    // Past the first thousand writes the batch has sent some of them ahead: the refusal still takes them all back.
    const many = Array.from({length: 1500}, (_, i) => circuit(id(`grp-many${i}`), id('grp-b3'), {order: i}));
    expect(await batch([...many, conflict, circuit(id('grp-k4'), id('grp-b3'))])).toEqual(result);
    expect(await sql`SELECT 1 FROM "report_circuits" WHERE "boardId" = ${id('grp-b3')}`).toHaveLength(0);
  });

  it('a circuit feeding a board made later in the batch keeps its link', async () => {
    const rid = id('grp-r4');
    expect(
      await batch([
        newReport(rid),
        board(id('grp-main'), rid),
        circuit(id('grp-feed'), id('grp-main'), {feedsBoardId: id('grp-sub')}),
        board(id('grp-sub'), rid),
      ]),
    ).toEqual({ok: true});
    expect(await sql`SELECT "feedsBoardId" FROM "report_circuits" WHERE "id" = ${id('grp-feed')}`).toEqual([{feedsBoardId: id('grp-sub')}]);
  });

  it('a board deleted between two circuits of one group: a circuit written after the delete may not feed the board', async () => {
    const rid = id('grp-r5');
    const deleteBoard = (bid: string) => ({table: 'distribution_boards', operation: 'delete', data: {id: bid}});
    expect(await batch([newReport(rid), board(id('grp-b5'), rid), board(id('grp-gone5'), rid), board(id('grp-gone6'), rid)])).toEqual({ok: true});
    // Written before the delete, the link is cleared with the board.
    expect(await batch([circuit(id('grp-f1'), id('grp-b5'), {feedsBoardId: id('grp-gone5')}), deleteBoard(id('grp-gone5'))])).toEqual({ok: true});
    expect(await sql`SELECT "feedsBoardId" FROM "report_circuits" WHERE "id" = ${id('grp-f1')}`).toEqual([{feedsBoardId: null}]);
    // Written after it, the link names a board that is gone, and the store refuses the batch;
    // had the second circuit joined the first one's statement, ahead of the delete, it would have been cleared instead.
    expect(
      await batch([
        circuit(id('grp-f2'), id('grp-b5'), {feedsBoardId: null}),
        deleteBoard(id('grp-gone6')),
        circuit(id('grp-f3'), id('grp-b5'), {feedsBoardId: id('grp-gone6')}),
      ]),
    ).toEqual({ok: false, message: 'The store refused this change: it breaks the rule "fk_report_circuits_feeds_board".'});
    expect(await sql`SELECT "id" FROM "report_circuits" WHERE "id" IN (${id('grp-f2')}, ${id('grp-f3')})`).toEqual([]);
    expect(await sql`SELECT "id" FROM "distribution_boards" WHERE "id" = ${id('grp-gone6')}`).toHaveLength(1);
  });
});
