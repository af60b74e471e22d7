import {describe, expect, it} from 'vitest';
import {getAtFieldPath, setAtFieldPath, type PlainObject} from '../../base/merge.ts';
import type {RowOperation} from '../../data/rowOperation.ts';
import {
  applyOperationsToReport,
  flattenReportRows,
  mergeFieldEdits,
  planFieldEdits,
  planReportSave,
  resolveReportTarget,
  type ReportDocument,
  type ReportSaveMetadata,
} from './savePlanner.ts';

function eicr(overrides: Partial<ReportDocument> = {}): ReportDocument {
  return {
    id: 'r1',
    creatorId: 'u1',
    clientId: 'c1',
    companyId: 'co1',
    siteAddress: '1 High St',
    lockReferenceNumber: null,
    completedAt: null,
    updatedAt: 't0',
    part1_details: {clientDetails: {name: 'Ann'}},
    observations: [{id: 'o1', observationText: 'Loose', code: 'C3', itemNo: '1', order: '1'}],
    boards: [
      {
        id: 'b1',
        designation: 'DB1',
        order: 1,
        circuits: [{id: 'c1', description: 'Lights', order: 1}],
        circuit_tests: [{id: 'c1', circuitId: 'c1', cont_r1: '0.5', ins_L_E_MOhms: ''}],
      },
    ],
    ...overrides,
  };
}

const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

describe('resolveReportTarget', () => {
  it.each([
    [{system_details: {}}, 'el_logbooks'],
    [{visit_details: {}, logbookId: 'l'}, 'el_logbook_reports'],
    [{certificateType: 'COC'}, 'eic_reports'],
    [{part2_danger: {}}, 'danger_notice_reports'],
    [{serial_number: 'SATR-1'}, 'solar_array_test_reports'],
    [{part3_declaration: {}}, 'minor_works_reports'],
    [{observations: []}, 'eicr_reports'],
    [{}, 'eic_reports'],
    [{_recoveryTable: 'fire_alarm_reports', observations: []}, 'fire_alarm_reports'],
  ])('%j → %s', (doc, table) => expect(resolveReportTarget(doc as ReportDocument).tableName).toBe(table));

  it('labels a COC record as COC', () => {
    expect(resolveReportTarget({certificateType: 'COC'})).toEqual({tableName: 'eic_reports', reportType: 'COC', label: 'EIC'});
  });
});

describe('flattenReportRows', () => {
  it('never carries the lock columns and normalises numeric test columns', () => {
    const rows = flattenReportRows(eicr({lockReferenceNumber: 'L1', completedAt: 'x'}));
    expect(rows.get('eicr_reports:r1')!.data).not.toHaveProperty('lockReferenceNumber');
    expect(rows.get('eicr_reports:r1')!.data).not.toHaveProperty('completedAt');
    expect(rows.get('report_circuit_tests:c1')!.data.ins_L_E_MOhms).toBeNull();
    expect(rows.get('report_observations:o1')!.data.reportId).toBe('r1');
    expect(rows.get('distribution_boards:b1')!.data.reportId).toBe('r1');
    expect([...rows.keys()]).toEqual(['eicr_reports:r1', 'report_observations:o1', 'distribution_boards:b1', 'report_circuits:c1', 'report_circuit_tests:c1']);
  });
});

describe('planReportSave', () => {
  it('a report equal to its baseline except updatedAt plans nothing', () => {
    const baseline = eicr();
    expect(planReportSave(eicr({updatedAt: 't9'}), baseline)).toEqual([]);
  });

  it('an empty string against a stored null in a test column is no change', () => {
    const baseline = eicr();
    const report = clone(baseline);
    report.boards![0]!.circuit_tests![0]!.ins_L_E_MOhms = null;
    expect(planReportSave(report, baseline)).toEqual([]);
  });

  it('a column dropped from a row, or set to undefined, is an update', () => {
    const baseline = eicr();
    const dropped = clone(baseline);
    delete dropped.boards![0]!.circuits![0]!.order;
    expect(planReportSave(dropped, baseline)).toEqual([
      {
        table: 'report_circuits',
        operation: 'update',
        data: {id: 'c1', description: 'Lights', boardId: 'b1'},
        base: {id: 'c1', description: 'Lights', order: 1, boardId: 'b1'},
      },
    ]);
    const cleared = clone(baseline);
    cleared.boards![0]!.circuits![0]!.order = undefined;
    expect(planReportSave(cleared, baseline)).toHaveLength(1);
  });

  it('a changed report row is an update with a fresh updatedAt', () => {
    const baseline = eicr();
    const ops = planReportSave(eicr({siteAddress: '2 High St'}), baseline);
    expect(ops).toHaveLength(1);
    expect(ops[0]).toMatchObject({table: 'eicr_reports', operation: 'update', data: {siteAddress: '2 High St'}});
    expect(ops[0]!.data.updatedAt).not.toBe('t0');
    expect(ops[0]!.base).toMatchObject({siteAddress: '1 High St'});
  });

  it('deleting a board deletes its tests, then circuits, then the board, even when still listed', () => {
    const baseline = eicr();
    const ops = planReportSave(eicr(), baseline, {deletedBoardIds: ['b1']});
    expect(ops.map((o) => `${o.operation} ${o.table}:${o.data.id}`)).toEqual([
      'delete report_circuit_tests:c1',
      'delete report_circuits:c1',
      'delete distribution_boards:b1',
    ]);
    expect(ops[0]!.base).toMatchObject({circuitId: 'c1'});
  });

  it('a new row is an upsert with base null; the AI draft is saved only when asked', () => {
    const baseline = eicr();
    const report = eicr({ai_observation_draft: 'notes'});
    report.observations!.push({id: 'o2', observationText: 'New', code: 'C2'});
    const ops = planReportSave(report, baseline);
    expect(ops).toEqual([
      {table: 'report_observations', operation: 'upsert', base: null, data: {id: 'o2', observationText: 'New', code: 'C2', reportId: 'r1'}},
    ]);
    expect(planReportSave(report, baseline, {saveAiObservationDraft: true}).some((o) => o.data.ai_observation_draft === 'notes')).toBe(true);
  });
});

describe('planFieldEdits', () => {
  it('splits an update into one operation per changed leaf with the identity in the base', () => {
    const baseline = eicr();
    const report = eicr({part1_details: {clientDetails: {name: 'Bob'}}});
    expect(planFieldEdits(report, baseline)).toEqual([
      {
        table: 'eicr_reports',
        operation: 'update',
        fieldPath: ['part1_details', 'clientDetails', 'name'],
        base: {id: 'r1', companyId: 'co1', creatorId: 'u1', part1_details: {clientDetails: {name: 'Ann'}}},
        data: {id: 'r1', part1_details: {clientDetails: {name: 'Bob'}}},
      },
    ]);
  });

  it('ignores observation numbering and refuses an unsafe key', () => {
    const baseline = eicr();
    const renumbered = clone(baseline);
    renumbered.observations![0]!.itemNo = '7';
    expect(planFieldEdits(renumbered, baseline)).toEqual([]);
    const hostile = clone(baseline);
    hostile.part1_details = JSON.parse('{"clientDetails":{"name":"Ann"},"__proto__":{"x":1}}');
    expect(() => planFieldEdits(hostile, baseline)).toThrow('Invalid report field.');
  });

  it('a new test record of an existing circuit starts with a skeleton upsert', () => {
    const baseline = eicr();
    baseline.boards![0]!.circuit_tests = [];
    const report = eicr();
    const ops = planFieldEdits(report, baseline);
    expect(ops[0]).toEqual({table: 'report_circuit_tests', operation: 'upsert', data: {id: 'c1', circuitId: 'c1'}, base: null});
    expect(ops.slice(1).map((o) => o.fieldPath)).toEqual([['cont_r1']]);
  });
});

describe('planFieldEdits compares each row as the copy it would save', () => {
  type Doc = ReportDocument & {boards: {circuits: PlainObject[]; circuit_tests: PlainObject[]}[]};
  const circuit = (r: Doc) => r.boards[0]!.circuits[0]!;
  const test = (r: Doc) => r.boards[0]!.circuit_tests[0]!;
  // Each plan as "table:id path: before -> after" (or "upsert table:id").
  const brief = (ops: RowOperation[]) =>
    ops.map((o) =>
      o.fieldPath
        ? `${o.table}:${String(o.data.id)} ${o.fieldPath.join('.')}: ${JSON.stringify(getAtFieldPath(o.base, o.fieldPath))} -> ${JSON.stringify(getAtFieldPath(o.data, o.fieldPath))}`
        : `${o.operation} ${o.table}:${String(o.data.id)}`,
    );

  it.each<[string, (r: Doc) => void, ReportSaveMetadata, string[]]>([
    [
      'a key holding undefined inside a column',
      (r) => {
        (r.part1_details as PlainObject).phone = undefined;
      },
      {},
      [],
    ],
    [
      'a column the schema does not know',
      (r) => {
        circuit(r).notAColumn = 'x';
      },
      {},
      [],
    ],
    [
      'parent links the planner sets itself',
      (r) => {
        r.boards[0]!.reportId = 'other';
        r.observations![0]!.reportId = 'other';
        circuit(r).boardId = 'b9';
      },
      {},
      [],
    ],
    [
      'an empty numeric test value against a stored null',
      (r) => {
        test(r).ins_L_E_MOhms = null;
        test(r).cont_rn = '';
      },
      {},
      [],
    ],
    [
      'a test value deleted from the record',
      (r) => {
        delete test(r).cont_r1;
      },
      {},
      [],
    ],
    [
      'a test value set to undefined',
      (r) => {
        test(r).cont_r1 = undefined;
      },
      {},
      ['report_circuit_tests:c1 cont_r1: "0.5" -> null'],
    ],
    [
      'a report column set to undefined',
      (r) => {
        r.siteAddress = undefined;
      },
      {},
      ['eicr_reports:r1 siteAddress: "1 High St" -> null'],
    ],
    [
      'a number that is not finite',
      (r) => {
        circuit(r).order = Number.NaN;
      },
      {},
      ['report_circuits:c1 order: 1 -> null'],
    ],
    [
      'a date where text was',
      (r) => {
        circuit(r).description = new Date(0);
      },
      {},
      ['report_circuits:c1 description: "Lights" -> "1970-01-01T00:00:00.000Z"'],
    ],
    [
      'a date where an empty object was',
      (r) => {
        circuit(r).opdDetails = new Date(0);
      },
      {},
      ['report_circuits:c1 opdDetails: {} -> "1970-01-01T00:00:00.000Z"'],
    ],
    [
      'the AI draft, not asked to be saved',
      (r) => {
        r.ai_observation_draft = 'notes';
      },
      {},
      [],
    ],
    [
      'the AI draft, asked to be saved',
      (r) => {
        r.ai_observation_draft = 'notes';
      },
      {saveAiObservationDraft: true},
      ['eicr_reports:r1 ai_observation_draft: undefined -> "notes"'],
    ],
    [
      'a row listed twice, the last copy edited',
      (r) => {
        r.boards[0]!.circuits.push({id: 'c2', description: 'New'}, {...circuit(r), description: 'Power'});
      },
      {},
      ['report_circuits:c1 description: "Lights" -> "Power"', 'upsert report_circuits:c2'],
    ],
    [
      'a row listed twice, the first copy edited',
      (r) => {
        r.boards[0]!.circuits.unshift({...circuit(r), description: 'Power'});
      },
      {},
      [],
    ],
  ])('%s', (_name, edit, metadata, expected) => {
    const baseline = eicr() as Doc;
    circuit(baseline).opdDetails = {};
    const report = clone(baseline);
    edit(report);
    expect(brief(planFieldEdits(report, baseline, metadata))).toEqual(expected);
  });

  it('plans one field edit of a large report, then two in document order against the same baseline', () => {
    const baseline = eicr({
      boards: Array.from({length: 40}, (_, b) => ({
        id: `b${b}`,
        designation: `DB${b}`,
        order: b,
        circuits: Array.from({length: 30}, (_, c) => ({id: `b${b}c${c}`, boardId: `b${b}`, description: 'x', order: c, opdDetails: {ratingA: '32'}})),
        circuit_tests: Array.from({length: 30}, (_, c) => ({id: `b${b}c${c}`, circuitId: `b${b}c${c}`, cont_r1: '0.5', continuityResults: {r1: '0.5'}})),
      })),
    }) as Doc;
    const report = clone(baseline);
    (report.boards[17]!.circuit_tests[11]!.continuityResults as PlainObject).r1 = '0.7';
    const expected = ['report_circuit_tests:b17c11 continuityResults.r1: "0.5" -> "0.7"'];
    expect(brief(planFieldEdits(report, baseline))).toEqual(expected);
    report.boards[3]!.circuits[4]!.opdDetails = {ratingA: '32', type: 'B'};
    expect(brief(planFieldEdits(report, baseline))).toEqual(['report_circuits:b3c4 opdDetails.type: undefined -> "B"', ...expected]);
  });
});

describe('planFieldEdits from a pre-edit copy sharing the untouched branches', () => {
  type Board = PlainObject & {circuits: PlainObject[]; circuit_tests: PlainObject[]};
  type Doc = ReportDocument & {observations: PlainObject[]; boards: Board[]};
  const preEdit = (): Doc =>
    eicr({
      part3_details: {generalCondition: 'Fair', extent: 'All'},
      observations: [1, 2, 3].map((n) => ({id: `o${n}`, observationText: `Obs ${n}`, code: 'C3', itemNo: String(n), order: String(n)})),
      boards: [1, 2].map((b) => ({
        id: `b${b}`,
        designation: `DB${b}`,
        order: b,
        circuits: [1, 2].map((c) => ({id: `b${b}c${c}`, boardId: `b${b}`, description: 'Lights', order: c, opdDetails: {ratingA: '6'}})),
        circuit_tests: [{id: `b${b}c1`, circuitId: `b${b}c1`, cont_r1: '0.5', continuityResults: {r1: '0.5'}}],
      })),
    }) as Doc;
  // Each edit returns a new report the way the form makes one: changed branches copied, the rest shared.
  const withBoard = (r: Doc, i: number, change: (b: Board) => Board): Doc =>
    ({...r, boards: r.boards.map((b, j) => (j === i ? change(b as Board) : b))}) as Doc;
  // With the number of operations each plans.
  const edits: [string, (r: Doc) => Doc, ReportSaveMetadata, number][] = [
    ['a report field', (r) => setAtFieldPath(r, ['part3_details', 'generalCondition'], 'Poor') as Doc, {}, 1],
    ['a report field removed', (r) => setAtFieldPath(r, ['part3_details', 'extent'], undefined) as Doc, {}, 1],
    ['a report column cleared', (r) => ({...r, siteAddress: undefined}), {}, 1],
    ['the AI draft', (r) => ({...r, ai_observation_draft: 'notes'}), {}, 0],
    [
      'a report field, with deletions not yet confirmed',
      (r) => setAtFieldPath(r, ['part3_details', 'generalCondition'], 'Poor') as Doc,
      {deletedObservationIds: ['o2'], deletedCircuitIds: ['b1c2'], deletedBoardIds: ['b9']},
      4,
    ],
    ['an observation', (r) => ({...r, observations: r.observations.map((o) => (o.id === 'o2' ? {...o, code: 'C2'} : o))}), {}, 1],
    ['an observation added', (r) => ({...r, observations: [...r.observations, {id: 'o4', observationText: 'New', code: 'C3'}]}), {}, 1],
    ['an observation deleted', (r) => ({...r, observations: r.observations.filter((o) => o.id !== 'o2')}), {deletedObservationIds: ['o2']}, 1],
    ['the observations reordered', (r) => ({...r, observations: [...r.observations].reverse()}), {}, 0],
    ['a board field', (r) => withBoard(r, 1, (b) => ({...b, designation: 'Garage'})), {}, 1],
    ['a circuit', (r) => withBoard(r, 0, (b) => ({...b, circuits: b.circuits.map((c, j) => (j === 1 ? {...c, opdDetails: {ratingA: '32'}} : c))})), {}, 1],
    ['a test value', (r) => withBoard(r, 0, (b) => ({...b, circuit_tests: [{...b.circuit_tests[0]!, continuityResults: {r1: '0.7'}}]})), {}, 1],
    [
      'a first test value of a circuit',
      (r) => withBoard(r, 1, (b) => ({...b, circuit_tests: [...b.circuit_tests, {id: 'b2c2', circuitId: 'b2c2', cont_r1: '0.9'}]})),
      {},
      2,
    ],
    [
      'a circuit deleted',
      (r) => withBoard(r, 0, (b) => ({...b, circuits: b.circuits.slice(0, 1), circuit_tests: b.circuit_tests})),
      {deletedCircuitIds: ['b1c2']},
      1,
    ],
    ['a board deleted', (r) => ({...r, boards: r.boards.slice(1)}) as Doc, {deletedBoardIds: ['b1']}, 4],
    ['the boards reordered', (r) => ({...r, boards: [...r.boards].reverse()}) as Doc, {}, 0],
    [
      'a circuit moved to another board',
      (r) => {
        const moved = {...r.boards[0]!.circuits[1]!, boardId: 'b2'};
        const out = withBoard(r, 0, (b) => ({...b, circuits: b.circuits.slice(0, 1)}));
        return withBoard(out, 1, (b) => ({...b, circuits: [...b.circuits, moved]}));
      },
      {},
      1,
    ],
    [
      'a report field and a circuit listed twice',
      (r) => {
        const out = setAtFieldPath(r, ['part3_details', 'generalCondition'], 'Poor') as Doc;
        return withBoard(out, 1, (b) => ({...b, circuits: [...b.circuits, {...b.circuits[0]!, description: 'Power'}]}));
      },
      {},
      2,
    ],
  ];

  it.each(edits)('%s plans exactly what the whole comparison plans', (_name, edit, metadata, planned) => {
    const before = preEdit();
    const report = edit(before);
    // The JSON copy shares nothing with the report, so it is compared row by row.
    const whole = planFieldEdits(report, clone(before), metadata);
    const shared = planFieldEdits(report, before, metadata);
    expect(shared.map(({data, ...op}) => ({...op, data: {...data, updatedAt: 'now'}}))).toEqual(
      whole.map(({data, ...op}) => ({...op, data: {...data, updatedAt: 'now'}})),
    );
    expect(whole).toHaveLength(planned);
  });

  it('a reference-equal list still plans the deletions it holds, with their bases', () => {
    const before = preEdit();
    const ops = planFieldEdits(setAtFieldPath(before, ['part3_details', 'generalCondition'], 'Poor') as Doc, before, {deletedCircuitIds: ['b1c1']});
    expect(
      ops
        .filter((o) => o.operation === 'delete')
        .map((o) => [o.table, o.data.id, (o.base as PlainObject | undefined)?.cont_r1 ?? (o.base as PlainObject | undefined)?.description]),
    ).toEqual([
      ['report_circuit_tests', 'b1c1', '0.5'],
      ['report_circuits', 'b1c1', 'Lights'],
    ]);
  });
});

describe('mergeFieldEdits', () => {
  const edit = (sequence: number, operations: RowOperation[]) => ({revision: `rev${sequence}`, sequence, operations});
  const nameOp = (from: string, to: string): RowOperation => ({
    table: 'client',
    operation: 'update',
    fieldPath: ['name'],
    base: {id: 'k', name: from},
    data: {id: 'k', name: to},
  });

  it('folds consecutive edits of one path, keeping the first base', () => {
    const ops = mergeFieldEdits([edit(1, [nameOp('A', 'B')]), edit(2, [nameOp('B', 'C')])], 0);
    expect(ops).toEqual([{...nameOp('A', 'C')}]);
  });

  it('skips edits at or below afterSequence and drops net no-ops', () => {
    expect(mergeFieldEdits([edit(1, [nameOp('A', 'B')]), edit(2, [nameOp('B', 'A')])], 0)).toEqual([]);
    expect(mergeFieldEdits([edit(1, [nameOp('A', 'B')]), edit(2, [nameOp('B', 'C')])], 1)).toEqual([nameOp('B', 'C')]);
  });

  it('an edit of a parent path after a child path starts a new operation', () => {
    const child: RowOperation = {
      table: 'eicr_reports',
      operation: 'update',
      fieldPath: ['part1_details', 'client'],
      base: {id: 'r', part1_details: {client: 1}},
      data: {id: 'r', part1_details: {client: 2}},
    };
    const parent: RowOperation = {
      table: 'eicr_reports',
      operation: 'update',
      fieldPath: ['part1_details'],
      base: {id: 'r', part1_details: {client: 2}},
      data: {id: 'r', part1_details: {client: 3}},
    };
    const ops = mergeFieldEdits([edit(1, [child]), edit(2, [parent])], 0);
    expect(ops.map((o) => o.fieldPath)).toEqual([['part1_details', 'client'], ['part1_details']]);
    expect(ops.every((o) => typeof o.data.updatedAt === 'string')).toBe(true);
  });

  it('a field edit of a row created in the same run is written into the new row', () => {
    const create: RowOperation = {table: 'client', operation: 'upsert', base: null, data: {id: 'k', ownerId: 'u', name: 'A'}};
    const ops = mergeFieldEdits([edit(1, [create]), edit(2, [nameOp('A', 'B')])], 0);
    expect(ops).toEqual([{...create, data: {id: 'k', ownerId: 'u', name: 'B'}}]);
  });
});

describe('applyOperationsToReport', () => {
  it('replays a plan onto the baseline and reproduces the edited report', () => {
    const baseline = eicr();
    const report = clone(baseline);
    report.siteAddress = 'New';
    report.boards![0]!.circuit_tests![0]!.cont_r1 = '0.9';
    report.observations!.push({id: 'o2', observationText: 'New', code: 'C2'});
    const out = applyOperationsToReport('r1', baseline, planFieldEdits(report, baseline))!;
    expect(out.siteAddress).toBe('New');
    expect(out.boards![0]!.circuit_tests![0]!.cont_r1).toBe('0.9');
    expect(out.observations!.map((o) => o.id)).toEqual(['o1', 'o2']);
    expect(baseline.siteAddress).toBe('1 High St');
  });

  it('moves a circuit with its tests to the board its boardId names, and deletes the report on delete', () => {
    const doc = eicr();
    doc.boards!.push({id: 'b2', circuits: [], circuit_tests: []});
    const moved = applyOperationsToReport('r1', doc, [{table: 'report_circuits', operation: 'update', data: {id: 'c1', boardId: 'b2'}}])!;
    expect(moved.boards!.map((b) => [b.id, b.circuits!.map((c) => c.id), b.circuit_tests!.map((t) => t.id)])).toEqual([
      ['b1', [], []],
      ['b2', ['c1'], ['c1']],
    ]);
    expect(applyOperationsToReport('r1', doc, [{table: 'eicr_reports', operation: 'delete', data: {id: 'r1'}}])).toBeNull();
  });

  it('keeps the current value where a based write conflicts', () => {
    const doc = eicr({siteAddress: 'Server'});
    const out = applyOperationsToReport('r1', doc, [
      {table: 'eicr_reports', operation: 'update', base: {id: 'r1', siteAddress: 'Old'}, data: {id: 'r1', siteAddress: 'Mine'}},
    ])!;
    expect(out.siteAddress).toBe('Server');
  });
});
