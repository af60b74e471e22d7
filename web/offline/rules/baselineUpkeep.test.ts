import {describe, expect, it} from 'vitest';
import {
  applyBaselineCheckpoints,
  computeObservedOriginals,
  diffServerAgainstBaseline,
  dropObservedRows,
  foldObservedOriginals,
  mergeObservedOriginals,
} from './baselineUpkeep.ts';
import {planReportSave, type ReportDocument} from './savePlanner.ts';

const circuit = (id: string, extra = {}) => ({id, boardId: 'b1', description: `Circuit ${id}`, ...extra});
const base: ReportDocument = {
  id: 'r1',
  companyId: 'co',
  siteAddress: 'Site',
  part1_details: {client: 'Acme', phone: '01'},
  observations: [],
  boards: [
    {id: 'b1', reportId: 'r1', designation: 'DB1', circuits: [circuit('c1'), circuit('c2')], circuit_tests: [{id: 'c2', circuitId: 'c2', cont_r1: '0.5'}]},
  ],
};
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v));

describe('observed originals', () => {
  it('records a board added on another device and folds it into the baseline, never into the payload', () => {
    const payload = copy(base);
    payload.siteAddress = 'Typed locally';
    const server = copy(base);
    server.boards!.push({id: 'b2', reportId: 'r1', designation: 'DB2', circuits: [{id: 'c9', boardId: 'b2'}], circuit_tests: []});
    const observed = computeObservedOriginals(base, server, payload)!;
    expect(observed.boards).toEqual([{id: 'b2', reportId: 'r1', designation: 'DB2', circuits: [{id: 'c9', boardId: 'b2'}], circuit_tests: []}]);
    const folded = foldObservedOriginals(base, observed)!;
    expect(folded.boards!.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(payload.boards!.map((b) => b.id)).toEqual(['b1']);
    const ops = planReportSave(payload, folded);
    expect(ops.filter((op) => op.operation === 'delete')).toEqual([]);
    expect(ops.map((op) => op.table)).toEqual(['eicr_reports']);
  });

  it('copies a server completion flag to an untouched circuit and leaves an edited one alone', () => {
    const payload = copy(base);
    payload.boards![0]!.circuits![1]!.description = 'Edited locally';
    const server = copy(base);
    server.boards![0]!.circuits = [circuit('c1', {testComplete: true}), circuit('c2', {testComplete: true})];
    const observed = computeObservedOriginals(base, server, payload)!;
    expect(observed.completionOriginals).toEqual([{boardId: 'b1', circuitId: 'c1', testComplete: true}]);
    const folded = foldObservedOriginals(base, observed)!;
    expect(folded.boards![0]!.circuits!.map((c) => c.testComplete)).toEqual([true, undefined]);
  });

  it.each([
    ['nothing new on the server', copy(base), null],
    [
      'a queued write of the new board',
      {...copy(base), boards: [...copy(base).boards!, {id: 'b3', reportId: 'r1'}]},
      [{table: 'distribution_boards', operation: 'upsert' as const, data: {id: 'b3'}, base: null}],
    ],
  ])('observes nothing for %s', (_name, server, operations) => {
    expect(computeObservedOriginals(base, server, copy(base), operations ?? [])).toBeNull();
  });

  it('observes nothing when the copy shown is the payload itself, new rows and completion flags included', () => {
    const payload = copy(base);
    payload.boards![0]!.circuits = [circuit('c1', {testComplete: true}), circuit('c3')];
    payload.boards!.push({id: 'b2', reportId: 'r1', designation: 'DB2', circuits: [{id: 'c9', boardId: 'b2', testComplete: false}], circuit_tests: []});
    payload.observations = [{id: 'o1', reportId: 'r1', observationText: 'New'}];
    expect(computeObservedOriginals(base, payload, payload)).toBeNull();
  });

  it('merges, refreshes and drops observed rows', () => {
    const first = {id: 'r1', refreshKeys: [], observations: [{id: 'o1', text: 'A'}], boards: []};
    const next = {
      id: 'r1',
      refreshKeys: ['report_observations:o1'],
      observations: [
        {id: 'o1', text: 'B'},
        {id: 'o2', text: 'C'},
      ],
      boards: [],
    };
    const merged = mergeObservedOriginals(first, next, ['report_observations:o1']);
    expect(merged.observations).toEqual([
      {id: 'o1', text: 'B'},
      {id: 'o2', text: 'C'},
    ]);
    const dropped = dropObservedRows(merged, [{table: 'report_observations', operation: 'delete', data: {id: 'o2'}}]);
    expect(dropped.observations).toEqual([{id: 'o1', text: 'B'}]);
  });
});

describe('pre-edit checkpoints', () => {
  it('folds server values the editor took over, but never over a field the user changed', () => {
    const payload = copy(base);
    payload.part1_details = {client: 'Mine', phone: '01'};
    const preEdit = copy(base);
    preEdit.part1_details = {client: 'Server client', phone: '02'};
    preEdit.siteAddress = 'Server site';
    const checkpoints = diffServerAgainstBaseline({baseline: base, payload, pending: true}, preEdit);
    expect(checkpoints.map((c) => [c.rowKey, c.path.join('.')])).toEqual([
      ['report:r1', 'siteAddress'],
      ['report:r1', 'part1_details.phone'],
    ]);
    const {baseline, applied} = applyBaselineCheckpoints(base, checkpoints);
    expect(applied).toEqual(['report:r1.siteAddress', 'report:r1.part1_details.phone']);
    expect(baseline).toMatchObject({siteAddress: 'Server site', part1_details: {client: 'Acme', phone: '02'}});
  });

  // The draft store skips this walk when the pre-edit copy is the pending draft's own payload, or
  // the acknowledged draft's baseline; that is sound only if such a copy can never yield a
  // checkpoint, whatever the local changes.
  it.each([
    ['a changed report field', (d: ReportDocument) => void (d.siteAddress = 'Typed')],
    ['a changed nested field', (d: ReportDocument) => void ((d.part1_details as {phone: string}).phone = '07')],
    ['a field the baseline lacks', (d: ReportDocument) => void ((d.part1_details as Record<string, unknown>).email = 'a@b.c')],
    ['a field removed', (d: ReportDocument) => void delete (d.part1_details as Record<string, unknown>).client],
    [
      'a changed circuit and test',
      (d: ReportDocument) => {
        d.boards![0]!.circuits![0]!.description = 'Edited';
        (d.boards![0]!.circuit_tests![0] as Record<string, unknown>).cont_r1 = '0.9';
      },
    ],
    ['a new circuit and a deleted one', (d: ReportDocument) => void (d.boards![0]!.circuits = [circuit('c2'), circuit('c3')])],
    [
      'a new board and observation',
      (d: ReportDocument) => {
        d.boards!.push({id: 'b2', reportId: 'r1', designation: 'DB2', circuits: [], circuit_tests: []});
        d.observations = [{id: 'o1', reportId: 'r1', observationText: 'New'}];
      },
    ],
  ])('takes over no server value from a pending payload itself, or after an acknowledgement from the baseline itself, after %s', (_name, edit) => {
    const payload = copy(base);
    edit(payload);
    expect(diffServerAgainstBaseline({baseline: base, payload, pending: true}, copy(payload))).toEqual([]);
    expect(diffServerAgainstBaseline({baseline: base, payload, pending: false}, copy(base))).toEqual([]);
  });

  it('after an acknowledgement, takes over the server values that differ, not its identity columns', () => {
    const preEdit = copy(base);
    preEdit.updatedAt = 'acknowledged';
    preEdit.boards![0]!.updatedAt = 'acknowledged';
    preEdit.boards![0]!.circuits![1]!.testComplete = true;
    delete preEdit.boards![0]!.circuit_tests![0]!.cont_r1;
    const checkpoints = diffServerAgainstBaseline({baseline: base, payload: copy(base), pending: false}, preEdit);
    expect(checkpoints).toEqual([
      {rowKey: 'report_circuits:c2', path: ['testComplete'], expected: {present: false, value: null}, received: true},
      {rowKey: 'report_circuit_tests:c2', path: ['cont_r1'], expected: {present: true, value: '0.5'}, received: null, receivedPresent: false},
    ]);
  });

  it('skips a checkpoint whose expected value no longer holds, or that a queued write touches', () => {
    const preEdit = {...copy(base), siteAddress: 'Server site', part1_details: {client: 'Acme', phone: '02'}};
    const checkpoints = diffServerAgainstBaseline({baseline: base, payload: copy(base), pending: true}, preEdit);
    const moved = {...copy(base), siteAddress: 'Acknowledged meanwhile'};
    const queued = [
      {table: 'eicr_reports', operation: 'update' as const, data: {id: 'r1', part1_details: {phone: '03'}}, base: {id: 'r1', part1_details: {phone: '01'}}},
    ];
    const result = applyBaselineCheckpoints(moved, checkpoints, queued);
    expect(result.applied).toEqual([]);
    expect(result.baseline).toBe(moved);
  });
});
