import {describe, expect, it} from 'vitest';
import type {TesterMeasurement} from '../../instruments/types.ts';
import type {PlainObject} from '../../base/merge.ts';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {boardOf} from './fixtures.test-support.ts';
import {classifyReading, convertToColumnUnit, EIC_SUPPLY, EICR_SUPPLY, planTesterMeasurement} from './testerReadings.ts';

const reading = (type: string, value: string, unit: string, extra: Partial<TesterMeasurement> = {}): TesterMeasurement => ({
  type,
  value,
  unit,
  timestamp: '2026-01-01T00:00:00Z',
  ...extra,
});

function report(board: ReportBoard, extra: PlainObject = {}): PlainObject {
  return {id: 'r1', boards: [board], ...extra};
}

const singleBoard = () =>
  boardOf(
    'db1',
    [
      {circuitNumber: '1', description: 'Lights', test: {maxZsMeasuredOhms: '0.8'}},
      {circuitNumber: '2', description: 'Sockets', rcd_type: 'S', test: {cont_R1R2: '0.30'}},
      {circuitNumber: '3', description: 'Cooker', rcd_type: 'A', test: {}},
    ],
    {phaseConfiguration: '1'},
  );

const plan = (r: TesterMeasurement, board: ReportBoard, selectedRow: number | null = null, extra: PlainObject = {}, supply = EICR_SUPPLY) =>
  planTesterMeasurement(r, {report: report(board, extra), boardId: board.id, selectedRow, supply});

const testOf = (outcome: ReturnType<typeof plan>, row: number) => (outcome.patch!.boards as unknown as ReportBoard[])[0]!.circuit_tests[row]!;

describe('classifyReading', () => {
  it.each([
    ['Continuity R1+R2', 'cont_R1R2'],
    ['Continuity RR1', 'cont_r1'],
    ['Continuity RN', 'cont_rn'],
    ['Continuity  RN', 'cont_rn'],
    ['Continuity R12', 'cont_R1R2'],
    ['Continuity r2', 'cont_r2_cpc'],
    ['Continuity R2', 'cont_R2_end_to_end'],
    ['Continuity', 'cont_R1R2'],
    ['Insulation L-N', 'ins_L_L_MOhms'],
    ['Insulation L1-L2', 'ins_L_L_MOhms'],
    ['Insulation L-E', 'ins_L_E_MOhms'],
    ['Loop Zdb', 'zdb'],
    ['Loop Ze', 'ze'],
    ['Loop L-PE', 'maxZsMeasuredOhms'],
    ['PSCC', 'maxZsMeasuredOhms'],
    ['RCD x1', 'rcd_operatingTimeMs'],
    ['Voltage', null],
  ])('%j goes to %j', (type, target) => expect(classifyReading(type)).toBe(target));
});

describe('convertToColumnUnit', () => {
  it.each([
    ['0.45', 'Ω', 'Ω', '0.45'],
    ['450', 'kΩ', 'MΩ', '0.45'],
    ['>299', 'MΩ', 'MΩ', '>299'],
    ['1.2', 'GΩ', 'MΩ', '1200'],
    ['850', 'A', 'kA', '0.85'],
    ['0.024', 's', 'ms', '24'],
    ['312', 'ms', 'ms', '312'],
    ['0.5', '', 'Ω', '0.5'],
    ['2', 'ohm', 'Ω', '2'],
    ['20', 'ms', 'Ω', null],
    ['5', 'V', 'MΩ', null],
  ] as const)('%s %s into %s', (value, unit, column, expected) => expect(convertToColumnUnit(value, unit, column)).toBe(expected));
});

describe('planTesterMeasurement', () => {
  it('writes R1+R2 into the empty cell, ticks polarity and completes a row whose Zs is filled', () => {
    const outcome = plan(reading('Continuity R1+R2', '0.45', 'Ω', {circuitNumber: 1}), singleBoard());
    expect(outcome.toast).toEqual({kind: 'success', title: 'R₁+R₂ Updated', description: 'Circuit 1: 0.45 Ω'});
    expect(testOf(outcome, 0)).toMatchObject({cont_R1R2: '0.45', polarityOk: true});
    expect((outcome.patch!.boards as unknown as ReportBoard[])[0]!.circuits[0]!.testComplete).toBe(true);
    expect(outcome.selectRow).toBe(0);
  });

  // The stored trip time, the button flag it leaves, and the toast with the time as measured.
  it.each([
    ['312 ms', reading('RCD', '312', 'ms'), '>300', undefined, 'Circuit 3: 312 ms'],
    ['an over-range ">300" from the instrument', reading('RCD', '>300', 'ms'), '>300', undefined, 'Circuit 3: >300 ms'],
    ['300.0 ms, at the range', reading('RCD', '300.0', 'ms'), '300.0', 'true', 'Circuit 3: 300.0 ms'],
    ['24 ms', reading('RCD', '24', 'ms'), '24', 'true', 'Circuit 3: 24 ms'],
    ['0.024 s, converted first', reading('RCD', '0.024', 's'), '24', 'true', 'Circuit 3: 24 ms'],
    ['0.312 s, converted first', reading('RCD', '0.312', 's'), '>300', undefined, 'Circuit 3: 312 ms'],
    ['a text that is no number', reading('RCD', 'NT', 'ms'), 'NT', undefined, 'Circuit 3: NT ms'],
  ])('an RCD reading of %s', (_name, r, stored, button, description) => {
    const outcome = plan(r, singleBoard(), 2);
    const test = testOf(outcome, 2);
    expect(test.rcd_operatingTimeMs).toBe(stored);
    expect(test.rcd_testButtonOk).toBe(button);
    expect(outcome.toast).toEqual({kind: 'success', title: 'RCD Trip Time Updated', description});
  });

  it('converts a kΩ insulation reading and records its test voltage', () => {
    const outcome = plan(reading('Insulation L-E', '450', 'kΩ', {testVoltage: '500'}), singleBoard(), 2);
    expect(testOf(outcome, 2)).toMatchObject({ins_L_E_MOhms: '0.45', ins_testVoltageVDC: '500'});
    expect(outcome.toast.description).toBe('0.45 MΩ @ 500V');
  });

  it.each([
    ['no board', reading('RCD', '20', 'ms'), null, 'nope', {kind: 'error', title: 'No active board selected'}],
    [
      'no row',
      reading('RCD', '20', 'ms'),
      null,
      'db1',
      {kind: 'warning', title: 'Please select a circuit row first', description: 'Tap on a row in the table before sending data from your Megger.'},
    ],
    [
      'a filled cell',
      reading('Continuity R1+R2', '0.2', 'Ω'),
      1,
      'db1',
      {kind: 'warning', title: 'R₁+R₂ already has a value', description: 'Circuit 2: Clear it first to update.'},
    ],
    [
      'a unit the column cannot take',
      reading('Insulation L-E', '20', 'ms'),
      2,
      'db1',
      {kind: 'error', title: 'L-E cannot take a reading in ms', description: 'The reading was not written. L-E is recorded in MΩ.'},
    ],
    [
      'an unknown circuit',
      reading('RCD', '20', 'ms', {circuitNumber: 9}),
      null,
      'db1',
      {kind: 'warning', title: 'Circuit 9 not found', description: 'No matching circuit reference exists in the current board.'},
    ],
    ['an unknown type', reading('Voltage', '230', 'V'), 0, 'db1', {kind: 'info', title: 'Measurement received', description: 'Voltage: 230 V'}],
  ])('refuses %s', (_name, r, row, boardId, toast) => {
    const outcome = planTesterMeasurement(r, {report: report(singleBoard()), boardId, selectedRow: row, supply: EICR_SUPPLY});
    expect(outcome).toEqual({toast});
  });

  it('gives a reading for a number that two single-phase rows share to the first of them', () => {
    const board = boardOf(
      'db1',
      [
        {circuitNumber: '3', test: {}},
        {circuitNumber: ' 3 ', test: {}},
      ],
      {phaseConfiguration: '1'},
    );
    const outcome = plan(reading('RCD', '24', 'ms', {circuitNumber: 3}), board);
    expect(outcome.selectRow).toBe(0);
    expect(testOf(outcome, 0).rcd_operatingTimeMs).toBe('24');
    expect(testOf(outcome, 1).rcd_operatingTimeMs).toBeUndefined();
  });

  it.each([
    [
      'duplicate phase references on a three-phase board',
      boardOf(
        'db1',
        [
          {circuitNumber: '4/L1', test: {}},
          {circuitNumber: 'L1-4', test: {}},
        ],
        {phaseConfiguration: '3'},
      ),
      {circuitNumber: 4, phase: 'L1'},
      'More than one row matches 4/L1',
      'Resolve the duplicate circuit numbers before sending this measurement.',
    ],
    [
      'a three-phase reading without a phase',
      boardOf('db1', [{circuitNumber: '3/L1', test: {}}], {phaseConfiguration: '3'}),
      {circuitNumber: 3},
      'Select a phase or circuit row',
      'This is a three-phase board. Select L1, L2 or L3 on the Megger, or select the target row in Kelvanor before sending.',
    ],
    [
      'an unknown phase',
      boardOf('db1', [{circuitNumber: '3/L1', test: {}}], {phaseConfiguration: '3'}),
      {circuitNumber: 3, phase: 'P1'},
      'Unknown Megger phase: P1',
      'Select L1, L2 or L3 on the Megger before sending the measurement.',
    ],
    [
      'a TP way',
      boardOf('db1', [{circuitNumber: '2/TP', test: {}}], {phaseConfiguration: '3'}),
      {circuitNumber: 2, phase: 'L1'},
      'Enter the result for 2/TP manually.',
      'One phase reading cannot replace the combined TP result.',
    ],
  ])('warns for %s', (_name, board, extra, title, description) => {
    expect(plan(reading('RCD', '20', 'ms', extra), board).toast).toEqual({kind: 'warning', title, description});
  });

  it('refuses a selected TP row', () => {
    const board = boardOf('db1', [{circuitNumber: '2/TP', test: {}}], {phaseConfiguration: '3'});
    expect(plan(reading('RCD', '20', 'ms'), board, 0).toast).toEqual({kind: 'warning', title: 'Enter TP readings manually.'});
  });

  it('writes Zdb and an empty Ipf, and refuses a filled Zdb even when its Ipf is empty', () => {
    const loop = reading('Loop Zdb', '0.25', 'Ω', {secondaryValue: '1200', secondaryUnit: 'A'});
    const written = plan(loop, singleBoard(), 0);
    expect((written.patch!.boards as unknown as ReportBoard[])[0]).toMatchObject({zdbOhms: '0.25', ipfAtDbkA: '1.2'});
    expect(written.toast).toEqual({kind: 'success', title: 'Zdb Updated', description: 'Board "DB1": 0.25Ω, Ipf: 1.2kA'});
    const filled = {...singleBoard(), zdbOhms: '0.3'};
    expect(plan(loop, filled, 0)).toEqual({toast: {kind: 'warning', title: 'Zdb already has a value', description: 'Board "DB1": Clear it first to update.'}});
  });

  it.each([
    [
      'EICR Part 7',
      EICR_SUPPLY,
      'part7_supply_earthing',
      {supplyParameters: {externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.6'}},
      'Ze Updated in Part 7',
    ],
    [
      'EIC Part 5',
      EIC_SUPPLY,
      'part5_supply',
      {supplyParameters: {earthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentIpfKA: '1.6'}},
      'Ze Updated in Part 5',
    ],
  ])('writes Ze and its Ipf to %s, creating the record', (_name, supply, key, expected, title) => {
    const outcome = plan(reading('Loop Ze', '0.35', 'Ω', {secondaryValue: '1.6', secondaryUnit: 'kA'}), singleBoard(), 0, {}, supply);
    expect(outcome.patch).toEqual({[key]: expected});
    expect(outcome.toast).toEqual({kind: 'success', title, description: '0.35Ω, Ipf: 1.6kA'});
  });

  it("keeps the rest of Part 5 and a filled Ipf when it writes an EIC's Ze", () => {
    const part5 = {
      systemTypeAndEarthing: {tncs: true},
      supplyParameters: {nominalVoltageToEarthV: '230', earthFaultLoopImpedanceZeOhms: ' ', prospectiveFaultCurrentIpfKA: '2.0'},
    };
    const outcome = plan(reading('Loop Ze', '0.35', 'Ω', {secondaryValue: '1.6', secondaryUnit: 'kA'}), singleBoard(), 0, {part5_supply: part5}, EIC_SUPPLY);
    expect(outcome.patch).toEqual({
      part5_supply: {
        systemTypeAndEarthing: {tncs: true},
        supplyParameters: {nominalVoltageToEarthV: '230', earthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentIpfKA: '2.0'},
      },
    });
    expect(outcome.toast).toEqual({kind: 'success', title: 'Ze Updated in Part 5', description: '0.35Ω, Ipf: 1.6kA'});
    expect(part5.supplyParameters.earthFaultLoopImpedanceZeOhms).toBe(' ');
  });

  it('never overwrites Ze', () => {
    const outcome = plan(
      reading('Loop Ze', '0.35', 'Ω'),
      singleBoard(),
      0,
      {part5_supply: {supplyParameters: {earthFaultLoopImpedanceZeOhms: '0.2'}}},
      EIC_SUPPLY,
    );
    expect(outcome).toEqual({toast: {kind: 'warning', title: 'Ze already has a value in Part 5', description: 'Clear it first to update.'}});
  });

  it('works on a copy: the report it was given is unchanged', () => {
    const board = singleBoard();
    const before = JSON.stringify(board);
    plan(reading('RCD', '20', 'ms'), board, 2);
    expect(JSON.stringify(board)).toBe(before);
  });
});
