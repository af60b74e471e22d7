import {describe, expect, it} from 'vitest';
import {
  applyCircuitTemplateToBoard,
  circuitTemplateChips,
  circuitTemplateFromRow,
  clearRowForTemplate,
  findNextEmptyRow,
  rowHasCircuitData,
} from './circuitTemplates.ts';
import {boardOf} from './fixtures.test-support.ts';

const TN = {earthingSystem: 'TN' as const};

describe('circuit templates', () => {
  it('saves design data and the test voltage only, never results', () => {
    const template = circuitTemplateFromRow({
      description: 'Shower',
      opd_type: 'B',
      opd_ratingA: '40',
      opd_maxZsOhms: '1.09',
      rcd_operatingCurrentMa: '30',
      conductorLiveCsa: '10',
      conductorCpcCsa: '4',
      ins_testVoltageVDC: '500',
      polarityOk: true,
      ins_L_L_MOhms: '>200',
      rcdTest_testButtonOk: true,
      cont_R1R2: '0.3',
    });
    expect(template).toMatchObject({
      description: 'Shower',
      opdDetails: {type: 'B', ratingA: '40', maxZsOhms: '1.09'},
      insulationResistanceResults: {testVoltageVDC: '500'},
    });
    expect(JSON.stringify(template)).not.toMatch(/polarityOk|L_L|testButton|R1R2/);
    expect(circuitTemplateChips(template)).toEqual(['B40A', '10/4mm²', 'RCD 30mA']);
  });

  it('ignores readings an older template carries and fills only empty fields', () => {
    const board = boardOf('db', [
      {circuitNumber: '1', description: 'Cooker', test: {}},
      {circuitNumber: '2', test: {ins_testVoltageVDC: '250'}},
    ]);
    const old = {
      description: 'Ring',
      opdDetails: {bsEn: '60898', type: 'B', ratingA: '32'},
      polarityOk: true,
      insulationResistanceResults: {testVoltageVDC: '500', L_L_MOhms: '>200', L_E_MOhms: '>200'},
      rcdTestResults: {testButtonOperates: true},
    };
    const next = applyCircuitTemplateToBoard(board, 1, old, TN)!;
    expect(next.circuits[1]).toMatchObject({
      description: 'Ring',
      opd_bsEn: '60898',
      opd_ratingA: '32',
      opd_capacityKa: '6',
      maxDisconnectionTimeSecs: '0.4',
      opd_maxZsOhms: '1.37',
    });
    expect(next.circuit_tests[1]).toEqual({id: 't-db-c2', circuitId: 'db-c2', ins_testVoltageVDC: '250'});
    expect(applyCircuitTemplateToBoard(board, 0, old, TN)!.circuits[0]!.description).toBe('Cooker');
  });

  it.each([
    [
      "a stored Max Zs gives way to the template device's",
      {opd_maxZsOhms: '0.99'},
      {description: 'Ring', opdDetails: {type: 'B', ratingA: '32'}},
      {opd_maxZsOhms: '1.37'},
    ],
    [
      "a template's own Max Zs fills an empty one",
      {},
      {description: 'Ring', opdDetails: {type: 'B', ratingA: '32', maxZsOhms: '1.09'}},
      {opd_maxZsOhms: '1.09'},
    ],
    [
      "a template's own Max Zs leaves a stored one",
      {opd_maxZsOhms: '0.99'},
      {description: 'Ring', opdDetails: {type: 'B', ratingA: '32', maxZsOhms: '1.09'}},
      {opd_maxZsOhms: '0.99'},
    ],
    [
      'a 40 A template device takes 5 s and its limit',
      {},
      {description: 'Shower', opdDetails: {type: 'B', ratingA: '40'}},
      {maxDisconnectionTimeSecs: '5', opd_maxZsOhms: '1.09'},
    ],
    [
      'a type 2 fuse with no standard is BS 3871 at 4.5 kA',
      {},
      {description: 'Old', opdDetails: {type: '2', ratingA: '30'}},
      {opd_bsEn: '3871', opd_capacityKa: '4.5'},
    ],
    ['an empty Max Zs is calculated', {}, {description: 'Ring', opdDetails: {type: 'B', ratingA: '32'}}, {opd_maxZsOhms: '1.37'}],
  ])('%s', (_name, circuit, template, expected) => {
    const board = boardOf('db', [{circuitNumber: '1', ...circuit, test: {}}]);
    expect(applyCircuitTemplateToBoard(board, 0, template, TN)!.circuits[0]).toMatchObject(expected);
  });

  it('replace clears the row and its link first, and adds a test record when the row had none', () => {
    const board = boardOf('db', [{circuitNumber: '1', description: 'Sub-main', feedsBoardId: 'db2', opd_type: 'C', test: null}]);
    const next = applyCircuitTemplateToBoard(board, 0, {description: 'Lights', opdDetails: {type: 'B', ratingA: '6'}}, {replace: true, ...TN})!;
    expect(next.circuits[0]).toMatchObject({description: 'Lights', opd_type: 'B', feedsBoardId: null, testComplete: false});
    expect(next.circuit_tests).toHaveLength(1);
    expect(next.circuit_tests[0]).toMatchObject({circuitId: 'db-c1', polarityOk: null});
  });

  it('finds the next row without circuit data; false counts as data', () => {
    const board = boardOf('db', [{description: 'A'}, {test: {polarityOk: false}}, {description: '  '}, {}]);
    expect(rowHasCircuitData(board.circuits[1]!, board.circuit_tests[1])).toBe(true);
    expect(findNextEmptyRow(board.circuits, board.circuit_tests)).toBe(2);
    expect(findNextEmptyRow(board.circuits, board.circuit_tests, 3)).toBe(3);
    expect(findNextEmptyRow(board.circuits, board.circuit_tests, 4)).toBeNull();
    expect(clearRowForTemplate(board.circuits[0]!, undefined).test.id).toBe('db-c1');
  });
});
