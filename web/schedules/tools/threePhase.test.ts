import {describe, expect, it} from 'vitest';
import {combineThreePhaseWay, findDifferingField, mergePhaseTestRecords, normalizeComparable, parsePlainNumber, splitThreePoleWay} from './threePhase.ts';
import {boardOf, unwrap} from './fixtures.test-support.ts';

const phaseRows = (way: number, tests: Record<string, unknown>[], circuit: Record<string, unknown> = {}) =>
  tests.map((test, i) => ({
    id: `w${way}l${i + 1}`,
    circuitNumber: `${way}/L${i + 1}`,
    description: 'Motor',
    opd_type: 'C',
    opd_ratingA: '32',
    ...circuit,
    test,
  }));

describe('support functions', () => {
  it.each([
    ['0.45', 0.45],
    ['.5', 0.5],
    ['200', 200],
    ['>200', null],
    ['LIM', null],
    ['', null],
    ['1e3', null],
    [' 12 ', 12],
  ])('parsePlainNumber(%j) is %j', (text, expected) => expect(parsePlainNumber(text)).toBe(expected));

  it('normalises blanks to null and finds the first differing field in the order met', () => {
    expect(normalizeComparable('  ')).toBeNull();
    expect(normalizeComparable(undefined)).toBeNull();
    expect(
      findDifferingField(
        [
          {a: '1', b: ' x '},
          {a: '1', b: 'x', c: ''},
        ],
        new Set(),
      ),
    ).toBeNull();
    expect(
      findDifferingField(
        [
          {a: '1', b: 'x'},
          {a: '2', b: 'y'},
        ],
        new Set(['a']),
      ),
    ).toBe('b');
  });
});

describe('mergePhaseTestRecords', () => {
  const rec = (fields: Record<string, unknown>, i = 0) => ({id: `t${i}`, circuitId: `c${i}`, ins_testVoltageVDC: '500', ...fields});
  const merge = (...fields: Record<string, unknown>[]) => mergePhaseTestRecords(fields.map((f, i) => rec(f, i)));

  it.each([
    ['highest R1+R2', [{cont_R1R2: '0.41'}, {cont_R1R2: '0.45'}, {cont_R1R2: '0.43'}], 'cont_R1R2', '0.45'],
    ['lowest insulation', [{ins_L_E_MOhms: '200'}, {ins_L_E_MOhms: '250'}, {ins_L_E_MOhms: '150'}], 'ins_L_E_MOhms', '150'],
    ['first of equal highest', [{maxZsMeasuredOhms: '0.50'}, {maxZsMeasuredOhms: '0.5'}, {maxZsMeasuredOhms: '0.3'}], 'maxZsMeasuredOhms', '0.50'],
  ])('%s', (_name, records, field, value) => {
    const result = merge(...records);
    expect('error' in result).toBe(false);
    if ('error' in result) return;
    expect(result.result[field as 'cont_R1R2']).toBe(value);
    expect(result.summarized).toEqual([{field, value}]);
  });

  it('any failed flag wins and is listed as Fail', () => {
    const result = merge({polarityOk: true}, {polarityOk: 'false'}, {polarityOk: true});
    expect(result).toMatchObject({result: {polarityOk: false}, summarized: [{field: 'polarityOk', value: 'Fail'}]});
  });

  it.each([
    [
      'a limit text',
      [{ins_L_E_MOhms: '>200'}, {ins_L_E_MOhms: '>200'}, {ins_L_E_MOhms: '150'}],
      'Differing readings must all be numeric and comparable. Check blanks, limits and legacy test results.',
    ],
    [
      'another test voltage',
      [{ins_testVoltageVDC: '500'}, {ins_testVoltageVDC: '250'}, {}],
      'Test methods, voltages, remarks and other results must agree across the three phases.',
    ],
    [
      'mixed continuity methods',
      [{cont_R1R2: '0.4'}, {cont_R2_end_to_end: '0.4'}, {cont_R1R2: '0.4'}],
      'The three phases must use the same continuity test method.',
    ],
    ['an unrecorded flag', [{polarityOk: true}, {polarityOk: null}, {polarityOk: true}], 'Each phase needs a recorded pass or fail for differing checks.'],
    [
      'legacy results beside differing readings',
      [
        {cont_R1R2: '0.4', continuityResults: {r1: 1}},
        {cont_R1R2: '0.5', continuityResults: {r1: 1}},
        {cont_R1R2: '0.4', continuityResults: {r1: 1}},
      ],
      'Differing readings must all be numeric and comparable. Check blanks, limits and legacy test results.',
    ],
  ])('refuses %s', (_name, records, error) => expect(merge(...records)).toEqual({error}));

  it('asks for a numeric voltage before combining differing insulation readings', () => {
    const records = [
      {ins_L_L_MOhms: '200', ins_testVoltageVDC: ''},
      {ins_L_L_MOhms: '100', ins_testVoltageVDC: ''},
      {ins_L_L_MOhms: '300', ins_testVoltageVDC: ''},
    ];
    expect(mergePhaseTestRecords(records.map((r, i) => ({id: `t${i}`, circuitId: `c${i}`, ...r})))).toEqual({
      error: 'Enter the same numeric insulation test voltage for all three phases before combining their readings.',
    });
  });
});

describe('combineThreePhaseWay', () => {
  const zs = [
    {maxZsMeasuredOhms: '0.41', ins_testVoltageVDC: '500'},
    {maxZsMeasuredOhms: '0.45', ins_testVoltageVDC: '500'},
    {maxZsMeasuredOhms: '0.43', ins_testVoltageVDC: '500'},
  ];

  it('replaces the way by one TP row with the keeper id, the worst reading and the L2/L3 ids to delete', () => {
    const board = boardOf('db1', [{id: 'a', circuitNumber: '1', description: 'Lights', test: {}}, ...phaseRows(3, zs)], {phaseConfiguration: '3', numWays: 2});
    const plan = unwrap(combineThreePhaseWay(board, ['w3l2']));
    expect(plan.label).toBe('3/TP');
    expect(plan.deletedCircuitIds).toEqual(['w3l2', 'w3l3']);
    expect(plan.board.circuits.map((c) => [c.id, c.circuitNumber, c.order])).toEqual([
      ['a', '1', 1],
      ['w3l1', '3/TP', 2],
    ]);
    expect(plan.board.circuit_tests.find((t) => t.circuitId === 'w3l1')).toMatchObject({id: 't-w3l1', maxZsMeasuredOhms: '0.45'});
    expect(plan.board.circuit_tests).toHaveLength(2);
    expect(plan.board.numWays).toBe(4);
  });

  it('puts the TP row where the first phase row stood, keeping L1 id when L1 stands below L2', () => {
    const rows = phaseRows(2, [{}, {}, {}]);
    const board = boardOf('db1', [rows[1]!, rows[0]!, rows[2]!, {id: 'z', circuitNumber: '3/L1'}], {phaseConfiguration: '3'});
    const plan = unwrap(combineThreePhaseWay(board, ['w2l1']));
    expect(plan.board.circuits.map((c) => c.id)).toEqual(['w2l1', 'z']);
  });

  it.each([
    ['a single-phase board', boardOf('db', phaseRows(3, [{}, {}, {}]), {phaseConfiguration: '1'}), ['w3l1'], 'Select phase rows from one three-phase way.'],
    [
      'rows of two ways',
      boardOf('db', [...phaseRows(3, [{}, {}, {}]), ...phaseRows(4, [{}, {}, {}])]),
      ['w3l1', 'w4l1'],
      'Select phase rows from one three-phase way.',
    ],
    ['a missing phase', boardOf('db', phaseRows(3, [{}, {}])), ['w3l1'], 'Way 3 must have one L1, one L2 and one L3 row.'],
    ['an existing TP row', boardOf('db', [...phaseRows(3, [{}, {}, {}]), {circuitNumber: '3/TP'}]), ['w3l1'], 'Circuit 3/TP already exists.'],
    [
      'a linked phase',
      boardOf('db', phaseRows(3, [{}, {}, {}], {feedsBoardId: 'db2'})),
      ['w3l1'],
      'Unlink the downstream board before converting this way. You can link it again from the TP row.',
    ],
    [
      'different descriptions',
      boardOf(
        'db',
        phaseRows(3, [{}, {}, {}]).map((r, i) => ({...r, description: `M${i}`})),
      ),
      ['w3l1'],
      'Circuit descriptions, device details and other circuit fields must agree across the three phases.',
    ],
  ])('refuses %s', (_name, board, ids, error) => expect(combineThreePhaseWay(board, ids)).toEqual({error}));

  it('refuses a way whose readings sit only in an embedded, unsynced record', () => {
    const rows = phaseRows(3, [{}, {}, {}]);
    const board = boardOf('db', [{...rows[0]!, test: null, testResults: {cont_R1R2: '0.4'}} as never, rows[1]!, rows[2]!]);
    expect(combineThreePhaseWay(board, ['w3l1'])).toEqual({error: 'Reload this report to sync the saved test results before converting.'});
  });
});

describe('splitThreePoleWay', () => {
  it('makes L1 (keeping the id), L2 and L3 with copies of the details and the test', () => {
    const board = boardOf(
      'db1',
      [
        {id: 'tp', circuitNumber: '4/TP', description: 'Plant', feedsBoardId: 'db2', test: {maxZsMeasuredOhms: '0.3'}},
        {id: 'x', circuitNumber: '5/L1'},
      ],
      {phaseConfiguration: '3'},
    );
    const plan = unwrap(splitThreePoleWay(board, 'tp', ['n2', 'n3']));
    expect(plan.board.circuits.map((c) => [c.id, c.circuitNumber, c.feedsBoardId, c.order])).toEqual([
      ['tp', '4/L1', 'db2', 1],
      ['n2', '4/L2', 'db2', 2],
      ['n3', '4/L3', 'db2', 3],
      ['x', '5/L1', undefined, 4],
    ]);
    expect(plan.board.circuit_tests.map((t) => [t.id, t.circuitId, t.maxZsMeasuredOhms])).toEqual([
      ['t-tp', 'tp', '0.3'],
      ['t-x', 'x', undefined],
      ['n2', 'n2', '0.3'],
      ['n3', 'n3', '0.3'],
    ]);
    expect(plan.firstPhase?.circuitNumber).toBe('4/L1');
  });

  it.each([
    ['another row of the way', [{id: 'tp', circuitNumber: '4/TP'}, {circuitNumber: '4/L2'}], 'Way 4 already has another circuit row.'],
    ['a phase row', [{id: 'tp', circuitNumber: '4/L1'}], 'Select one TP circuit to split.'],
  ])('refuses %s', (_name, rows, error) => expect(splitThreePoleWay(boardOf('db', rows), 'tp', ['a', 'b'])).toEqual({error}));
});
