import {describe, expect, it} from 'vitest';
import type {CircuitGridRow, CircuitTestRecord, ReportBoard, ReportCircuit} from '../data/boardRecords.ts';
import {applyCircuitGridPatch, fromCircuitGridRows, toCircuitGridRows} from './circuitGridMapping.ts';

const circuit = (id: string, extra: Partial<ReportCircuit> = {}): ReportCircuit => ({
  id,
  boardId: 'b1',
  circuitNumber: id.slice(1),
  description: 'Lights',
  order: 1,
  testComplete: null,
  feedsBoardId: null,
  ...extra,
});
const test = (id: string, extra: Partial<CircuitTestRecord> = {}): CircuitTestRecord => ({id, circuitId: id, ...extra});
const board = (circuits: ReportCircuit[], tests: CircuitTestRecord[], extra: Partial<ReportBoard> = {}): ReportBoard => ({
  id: 'b1',
  reportId: 'r1',
  designation: 'DB-01',
  numWays: 0,
  circuits,
  circuit_tests: tests,
  ...extra,
});

describe('toCircuitGridRows', () => {
  it.each([
    ['a stored false stays false even with readings', false, {cont_R1R2: '0.4', maxZsMeasuredOhms: '0.8'}, false],
    ['a null flag with R1+R2 and Zs shows ticked', null, {cont_R1R2: '0.4', maxZsMeasuredOhms: '0.8'}, true],
    ['LIM counts as an entry', null, {cont_R2_end_to_end: 'LIM', maxZsMeasuredOhms: 'LIM'}, true],
    ['a null flag without Zs is not ticked', null, {cont_R1R2: '0.4'}, false],
  ])('%s', (_name, stored, readings, want) => {
    const [row] = toCircuitGridRows(board([circuit('c1', {testComplete: stored})], [test('c1', readings)]), []);
    expect(row!.testComplete).toBe(want);
  });

  it('maps results to prefixed keys, drops nulls and reads only "true"/"false" button flags', () => {
    const b = board(
      [circuit('c1', {feedsBoardId: 'b2', opd_bsEn: '60898', rcd_bsEn: null}), circuit('c2', {description: undefined as unknown as string})],
      [
        test('c1', {
          rcd_operatingTimeMs: '>300',
          rcd_testButtonOk: 'yes',
          afdd_testButtonOk: 'false',
          polarityOk: true,
          insulationResistanceResults: {testSheetIRDefaults: true},
        }),
      ],
    );
    const rows = toCircuitGridRows(b, [{id: 'b2', designation: 'DB-02'}]);
    expect(rows[0]).toEqual({
      id: 'c1',
      circuitNumber: '1',
      description: 'Lights',
      opd_bsEn: '60898',
      feedsBoardId: 'b2',
      feedsBoardDesignation: 'DB-02',
      rcdTest_operatingTimeMs: '>300',
      afddTest_testButtonOk: false,
      polarityOk: true,
      testSheetIRDefaults: true,
      testComplete: true,
    });
    expect(rows[1]).toMatchObject({id: 'c2', description: '', testComplete: false});
    expect(rows[1]).not.toHaveProperty('rcd_bsEn');
  });
});

describe('fromCircuitGridRows', () => {
  it('writes circuits and tests in row order, recomputes completion and keeps JSON mirrors', () => {
    const b = board(
      [circuit('c1', {testComplete: true, opdDetails: {x: 1}})],
      [test('c1', {continuityResults: {r1: '0.1'}, rcd_testButtonOk: 'N/A', afdd_testButtonOk: 'true'})],
      {numWays: 1},
    );
    const rows: CircuitGridRow[] = [
      {id: 'new', description: 'Sockets', cont_R1R2: '0.5', maxZsMeasuredOhms: '0.9', rcdTest_testButtonOk: true},
      {id: 'c1', description: 'Lights', circuitNumber: '1'},
    ];
    const out = fromCircuitGridRows(b, rows);
    expect(out.circuits.map((c) => [c.id, c.order, c.testComplete])).toEqual([
      ['new', 1, true],
      ['c1', 2, false],
    ]);
    expect(out.circuits[0]).toMatchObject({boardId: 'b1', opdDetails: null, rcd_bsEn: null, feedsBoardId: null});
    expect(out.circuits[1]!.opdDetails).toEqual({x: 1});
    expect(out.circuit_tests.map((t) => t.id)).toEqual(['new', 'c1']);
    expect(out.circuit_tests[0]).toMatchObject({circuitId: 'new', cont_R1R2: '0.5', rcd_testButtonOk: 'true', afdd_testButtonOk: null});
    // A stored "N/A" the checkbox cannot show survives the bulk write; a stored "true" left unticked clears.
    expect(out.circuit_tests[1]).toMatchObject({rcd_testButtonOk: 'N/A', afdd_testButtonOk: null, continuityResults: {r1: '0.1'}});
    expect(out.numWays).toBe(2);
  });

  it('leaves a triple-pole way and its readings untouched apart from its order', () => {
    const tp = circuit('c3', {circuitNumber: '3/TP', description: 'Motor', order: 1});
    const tpTest = test('c3', {cont_R1R2: '0.2'});
    const out = fromCircuitGridRows(board([tp], [tpTest]), [
      {id: 'x', description: ''},
      {id: 'c3', description: 'changed', cont_R1R2: '9'},
    ]);
    expect(out.circuits[1]).toEqual({...tp, order: 2});
    expect(out.circuit_tests).toEqual([expect.objectContaining({id: 'x'}), tpTest]);
    expect(out.numWays).toBe(4);
  });

  it('adds and removes the test-sheet default flags', () => {
    const b = board(
      [circuit('c1')],
      [test('c1', {insulationResistanceResults: {testSheetIRDefaults: true, testSheetIRDefaultValues: {ins_L_L_MOhms: '999'}}})],
    );
    const flagged = fromCircuitGridRows(b, [{id: 'c1', description: 'Lights', testSheetIRDefaults: true, ins_L_E_MOhms: '999'}]);
    expect(flagged.circuit_tests[0]!.insulationResistanceResults).toEqual({
      testSheetIRDefaults: true,
      testSheetIRDefaultValues: {ins_L_L_MOhms: '999', ins_testVoltageVDC: '500'},
    });
    const spare = fromCircuitGridRows(b, [{id: 'c1', description: 'Spare', testSheetIRDefaults: true}]);
    expect(spare.circuit_tests[0]!.insulationResistanceResults).toBeNull();
    const unflagged = fromCircuitGridRows(b, [{id: 'c1', description: 'Lights'}]);
    expect(unflagged.circuit_tests[0]!.insulationResistanceResults).toEqual(b.circuit_tests[0]!.insulationResistanceResults);
  });
});

describe('applyCircuitGridPatch', () => {
  const ticked = () => board([circuit('c1', {testComplete: true}), circuit('c2')], [test('c1', {cont_R1R2: '0.3'})]);

  it.each([
    ['R1+R2 replaces a manual tick with the verdict', {cont_R1R2: '0.4'}, false],
    ['comments keep the manual tick', {comments: 'ok'}, true],
    ['a patch that sets testComplete keeps it', {cont_R1R2: '0.4', testComplete: true}, true],
    ['a measured Zs completes it', {maxZsMeasuredOhms: '0.7'}, true],
  ])('%s', (_name, patch, want) => {
    expect(applyCircuitGridPatch(ticked(), {0: patch}).circuits[0]!.testComplete).toBe(want);
  });

  it('routes keys to circuit or test, stores button flags as text and drops unknown keys', () => {
    const out = applyCircuitGridPatch(
      ticked(),
      new Map([
        [
          1,
          {
            opd_bsEn: '60898',
            rcd_type: 'A',
            rcdTest_testButtonOk: false,
            afddTest_testButtonOk: true,
            rcdTest_operatingTimeMs: '18',
            polarityOk: true,
            ins_L_E_MOhms: '>200',
            feedsBoardDesignation: 'x',
            bogus: 1,
          },
        ],
        [9, {description: 'no such row'}],
      ]),
    );
    expect(out.circuits[1]).toMatchObject({opd_bsEn: '60898', rcd_type: 'A'});
    expect(out.circuits[1]).not.toHaveProperty('bogus');
    expect(out.circuits[1]).not.toHaveProperty('feedsBoardDesignation');
    expect(out.circuit_tests).toEqual([
      test('c1', {cont_R1R2: '0.3'}),
      {id: 'c2', circuitId: 'c2', rcd_testButtonOk: 'false', afdd_testButtonOk: 'true', rcd_operatingTimeMs: '18', polarityOk: true, ins_L_E_MOhms: '>200'},
    ]);
    expect(out.circuits).toHaveLength(2);
  });
});
