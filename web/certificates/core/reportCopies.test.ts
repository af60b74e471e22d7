import {describe, expect, it} from 'vitest';
import {boardsWithCircuitTests, buildEicFromEicr, buildEicrFromEic, buildReportDuplicate} from './reportCopies.ts';

const user = {id: 'me', companyId: 'co'};
function deps() {
  let n = 0;
  return {makeId: () => `new-${++n}`, serialNumber: () => '26100-ZZ', now: new Date('2026-04-10T08:00:00.000Z')};
}

/** An EICR as its named query returns it: boards with circuits, each with its related test. */
const queried = {
  id: 'r1', creatorId: 'someone', assigneeId: 'someone', clientId: 'c1', companyId: 'co', createdAt: '2025-01-01T00:00:00.000Z',
  serial_number: '25001-AA', siteAddress: '1 Road', lockReferenceNumber: 'EICR-20250101-AAAAAAAA', completedAt: '2025-01-02',
  status: 'col-done', kanbanOrder: 3, isArchived: true, isClientAccessUnlocked: true, part11a_db_details: {legacy: true},
  part3_details: {overallAssessment: 'Unsatisfactory'},
  observations: [{id: 'o1', reportId: 'r1', code: 'C2', itemNo: '1', observationText: 'No RCD'}],
  boards: [
    {id: 'b2', reportId: 'r1', designation: 'Sub', order: 2, circuits: [{id: 'c3', boardId: 'b2', order: 1, testResults: null}]},
    {
      id: 'b1', reportId: 'r1', designation: 'Main', order: 1,
      circuits: [
        {id: 'c2', boardId: 'b1', order: 2, description: 'Sockets', testResults: {id: 't2', circuitId: 'c2', cont_r1: '0.4'}},
        {id: 'c1', boardId: 'b1', order: 1, description: 'Sub-main', feedsBoardId: 'b2', testResults: [{id: 'c1', circuitId: 'c1', cont_r1: '0.1'}]},
      ],
    },
  ],
};

describe('boardsWithCircuitTests', () => {
  it('orders boards and circuits and moves each related test record to the board, skipping circuits without one', () => {
    const boards = boardsWithCircuitTests(queried.boards);
    expect(boards.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect((boards[0]!.circuits as Array<Record<string, unknown>>).map((c) => [c.id, 'testResults' in c])).toEqual([['c1', false], ['c2', false]]);
    expect((boards[0]!.circuit_tests as Array<{id: string}>).map((t) => t.id)).toEqual(['c1', 't2']);
    expect(boards[1]!.circuit_tests).toEqual([]);
    // The source is not changed.
    expect(queried.boards[1]!.circuits[0]!.testResults).toBeDefined();
  });
});

describe('buildReportDuplicate', () => {
  it('gives the EICR and every child row new ids, keeps the links between them and clears what a copy must not carry', () => {
    const {record, operations} = buildReportDuplicate('eicr_reports', queried, user, deps());
    const report = operations[0]!;
    expect(report.table).toBe('eicr_reports');
    expect(report.data).toMatchObject({
      id: 'new-1', creatorId: 'me', assigneeId: 'me', companyId: 'co', clientId: 'c1', serial_number: '26100-ZZ',
      createdAt: '2026-04-10T08:00:00.000Z', lockReferenceNumber: null, completedAt: null, isArchived: false,
      isClientAccessUnlocked: false, part3_details: {overallAssessment: 'Unsatisfactory'}, siteAddress: '1 Road',
    });
    for (const column of ['status', 'kanbanOrder', 'part11a_db_details', 'observations', 'boards']) expect(report.data).not.toHaveProperty(column);

    const byTable = (table: string) => operations.filter((o) => o.table === table).map((o) => o.data);
    expect(byTable('report_observations')).toEqual([expect.objectContaining({reportId: 'new-1', code: 'C2', observationText: 'No RCD'})]);
    const boards = byTable('distribution_boards');
    expect(boards.map((b) => [b.designation, b.reportId])).toEqual([['Main', 'new-1'], ['Sub', 'new-1']]);
    const circuits = byTable('report_circuits');
    const main = boards[0]!.id;
    const sub = boards[1]!.id;
    expect(circuits.map((c) => [c.boardId, c.description ?? null])).toEqual([[main, 'Sub-main'], [main, 'Sockets'], [sub, null]]);
    // A circuit that feeds a board feeds that board's copy.
    expect(circuits[0]!.feedsBoardId).toBe(sub);
    const tests = byTable('report_circuit_tests');
    expect(tests.map((t) => t.circuitId)).toEqual([circuits[0]!.id, circuits[1]!.id]);
    // A test keyed by its circuit keeps that convention; another gets an id of its own.
    expect(tests[0]!.id).toBe(circuits[0]!.id);
    expect(tests[1]!.id).not.toBe(circuits[1]!.id);
    const allIds = operations.map((o) => o.data.id);
    const keys = operations.map((o) => `${o.table}:${String(o.data.id)}`);
    expect(new Set(keys).size).toBe(keys.length);
    expect(allIds.some((id) => ['r1', 'b1', 'b2', 'c1', 'c2', 'c3', 'o1', 't2'].includes(String(id)))).toBe(false);
    expect(record).toMatchObject({id: 'new-1', boards: [expect.objectContaining({id: main}), expect.objectContaining({id: sub})]});
  });

  it('copies a single-row kind as one insert of its own columns only', () => {
    const {operations} = buildReportDuplicate('danger_notice_reports', {
      id: 'd1', clientId: 'c1', companyId: 'co', creatorId: 'x', createdAt: '2025', part2_danger: {risk: 'exposed live parts'},
      client: {id: 'c1', name: 'Joined relation'},
    }, user, deps());
    expect(operations).toHaveLength(1);
    expect(operations[0]!.data).toMatchObject({id: 'new-1', part2_danger: {risk: 'exposed live parts'}});
    expect(operations[0]!.data).not.toHaveProperty('client');
  });
});

describe('conversion between EICR and EIC', () => {
  it('an EIC from an EICR takes the client, installation and boards (under eicReportId) but no observations', () => {
    const {table, operations} = buildEicFromEicr({...queried, part1_details: {installationDetails: {address: '1 Road'}}}, user, deps());
    expect(table).toBe('eic_reports');
    expect(operations[0]!.data).toMatchObject({certificateType: 'EIC', clientId: 'c1', siteAddress: '1 Road', part1_details: {installationDetails: {address: '1 Road'}}});
    expect(operations[0]!.data).not.toHaveProperty('part3_details');
    expect(operations.filter((o) => o.table === 'distribution_boards').every((o) => o.data.eicReportId === 'new-1' && !('reportId' in o.data))).toBe(true);
    expect(operations.some((o) => o.table === 'report_observations')).toBe(false);
    expect(operations.filter((o) => o.table === 'report_circuit_tests')).toHaveLength(2);
  });

  it('an EICR from an EIC starts with the default schedule of inspections', () => {
    const {table, operations, record} = buildEicrFromEic({id: 'e1', clientId: 'c1', boards: [{id: 'b', eicReportId: 'e1', circuits: []}]}, user, deps());
    expect(table).toBe('eicr_reports');
    expect(operations[0]!.data.part9_inspection_schedule).toBeTruthy();
    expect(operations.find((o) => o.table === 'distribution_boards')!.data).toMatchObject({reportId: 'new-1'});
    expect(record.observations).toEqual([]);
  });
});
