import {describe, expect, it} from 'vitest';
import type {IntakeContext} from '../../../web/ai/intake/schemas.ts';
import {parseCommands, sentencesOf} from './grammar.ts';
import {normaliseSpoken} from './spoken.ts';

const context: IntakeContext = {
  activeBoardId: 'b1',
  boards: [
    {id: 'b1', designation: 'DB1', circuits: ['1', '2', '3', '4', '4']},
    {id: 'b2', designation: 'Garage', circuits: ['1']},
  ],
};
const ZE = 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms';
const action = (fields: Record<string, unknown>) => ({board: null, circuit: null, row: null, newCircuit: null, field: null, value: null, ...fields});

type Expected = {changes?: unknown[]; actions?: unknown[]; issues?: unknown[]; observationNotes?: string[]};

// The example commands the choices panel shows, and spoken and reworded variants of them.
const CASES: [type: 'EICR' | 'EIC' | 'COC', command: string, expected: Expected][] = [
  ['EICR', 'Set Ze to 0.14 ohms.', {changes: [{field: ZE, value: '0.14', board: null, circuit: null}]}],
  ['EIC', 'Set Ze to 0.14 ohms.', {changes: [{field: ZE, value: '0.14'}]}],
  ['EICR', 'set zed e to zero point one four ohms', {issues: [expect.stringContaining('no field called')]}],
  ['EICR', 'set Ze to zero point one four ohms', {changes: [{field: ZE, value: '0.14'}]}],
  [
    'EICR',
    'Use the available snippet for the water bond.',
    {actions: [action({action: 'apply_field_snippet', field: 'part8_earthing_arrangements.protectiveBondingConnections.waterPipes'})]},
  ],
  [
    'EICR',
    'On DB1, fill the full reference method column with A.',
    {actions: [action({action: 'fill_column', board: 'DB1', field: 'circuit.referenceMethod', value: 'A'})]},
  ],
  [
    'EIC',
    'On DB1, fill the full reference method column with A.',
    {actions: [action({action: 'fill_column', board: 'DB1', field: 'circuit.referenceMethod', value: 'A'})]},
  ],
  ['EICR', 'On DB1, add the shower snippet.', {actions: [action({action: 'add_snippets', board: 'DB1', snippets: [{snippet: 'shower', quantity: 1}]})]}],
  ['EICR', 'on D B one, add two shower snippets', {actions: [action({action: 'add_snippets', board: 'DB1', snippets: [{snippet: 'shower', quantity: 2}]})]}],
  ['EICR', 'On DB1, circuit 3, set Zs to 0.42 ohms.', {changes: [{field: 'test.maxZsMeasuredOhms', value: '0.42', board: 'DB1', circuit: '3'}]}],
  [
    'EICR',
    'on d b one circuit three set zs to zero point four two ohms',
    {changes: [{field: 'test.maxZsMeasuredOhms', value: '0.42', board: 'DB1', circuit: '3'}]},
  ],
  ['COC', 'On db1, circuit 2, set R1+R2 to 0.31.', {changes: [{field: 'test.cont_R1R2', value: '0.31', board: 'DB1', circuit: '2'}]}],
  ['EICR', 'On Garage, circuit 1, set IR L-E to >200 megohms.', {changes: [{field: 'test.ins_L_E_MOhms', value: '>200', board: 'Garage', circuit: '1'}]}],
  ['EICR', 'On DB1, circuit 1, set the RCD test button to N/A.', {changes: [{field: 'test.rcd_testButtonOk', value: 'N/A'}]}],
  [
    'EICR',
    'Fill the vulnerable equipment assessment with the available snippet.',
    {actions: [action({action: 'apply_field_snippet', field: 'part11b_test_summary.circuitsEquipmentVulnerable'})]},
  ],
  ['EICR', 'Run this through the Observation Builder: the consumer unit cover is missing.', {observationNotes: ['the consumer unit cover is missing']}],
  ['EICR', 'Set SPD Type 1 to true.', {changes: [{field: 'board.spdDetails.typeT1', value: true, board: 'DB1', circuit: null}]}],
  ['EIC', 'Set SPD Type 1 to true.', {changes: [{field: 'board.spdDetails.typeT1', value: true, board: 'DB1'}]}],
  ['EIC', 'Mark inspection item 12 as N/A.', {changes: [{field: 'part7_inspection.items.locationsBathOrShower', value: 'N/A', board: null}]}],
  ['COC', 'Mark inspection item twelve as ticked.', {changes: [{field: 'part7_inspection.items.locationsBathOrShower', value: '✓'}]}],
  ['EICR', 'Mark service head as N/A.', {changes: [{field: 'checklist.intake.distributor.serviceHead', value: 'NA'}]}],
  ['EICR', 'Set line to earth voltage to 230 volts.', {changes: [{field: 'part7_supply_earthing.supplyParameters.nominalVoltageLineToEarthV', value: '230'}]}],
  [
    'EICR',
    'Set PME to true. Set the estimated age to 30.',
    {
      changes: [
        {field: 'part7_supply_earthing.systemTypeAndEarthing.tncsPme', value: true},
        {field: 'part3_details.estimatedAgeYears', value: 30},
      ],
    },
  ],
  ['EICR', 'Set purpose of report to periodic inspection.', {changes: [{field: 'part2_details.purpose', value: 'Periodic inspection'}]}],
  ['EICR', 'On DB1, add circuit 7.', {changes: [{field: 'circuit.create', value: true, board: 'DB1', circuit: '7'}]}],
  // Refusals: nothing is written, the sentence becomes an open point.
  ['EICR', 'Set the flux capacitor to 3.', {issues: ['Pilotra found no field called "the flux capacitor".']}],
  ['EICR', 'On DB9, circuit 3, set Zs to 0.42.', {issues: ['No board called DB9 on this report.']}],
  ['EICR', 'On DB1, circuit 4, set Zs to 0.42.', {issues: ['More than one circuit 4 is on this board.']}],
  ['EICR', 'On DB1, circuit 9, set Zs to 0.42.', {issues: ['No circuit 9 on this board.']}],
  ['EICR', 'Set Zs to 0.42.', {issues: ['Say which circuit Measured circuit Zs in ohms is for, for example "circuit 3".']}],
  ['EICR', 'On DB1, add circuit 3.', {issues: ['Circuit 3 is already on this board.']}],
  ['EICR', `Set the additional notes to ${'x'.repeat(6001)}.`, {issues: ['The value for Additional notes is longer than 6000 characters.']}],
  ['EIC', 'Set purpose of report to periodic inspection.', {issues: ['This field is not on an EIC.']}],
  ['EICR', 'Set PME to maybe.', {issues: ['PME takes true or false, not "maybe".']}],
  ['EICR', 'Please sort out the bathroom.', {issues: ['Pilotra did not understand "Please sort out the bathroom".']}],
];

describe('command grammar', () => {
  const named = CASES.map(([type, command, expected]) => [type, command.length > 90 ? `${command.slice(0, 60)}…` : command, command, expected] as const);
  it.each(named)('%s: %s', (type, _name, command, expected) => {
    const got = parseCommands({text: command, type, context});
    expect(got).toEqual({
      changes: (expected.changes ?? []).map((c) => expect.objectContaining(c as object)),
      actions: (expected.actions ?? []).map((a) => expect.objectContaining(a as object)),
      issues: expected.issues ?? [],
      observationNotes: expected.observationNotes ?? [],
    });
  });

  it('keeps decimal points inside a sentence and cites the spoken sentence as the source', () => {
    expect(sentencesOf('Set Ze to 0.14 ohms. On DB1, circuit 3, set Zs to 0.42.')).toEqual(['Set Ze to 0.14 ohms', 'On DB1, circuit 3, set Zs to 0.42']);
    expect(parseCommands({text: 'Set Ze to 0.14 ohms.', type: 'EICR', context}).changes[0]?.source).toBe('Set Ze to 0.14 ohms');
  });

  it.each([
    ['zero point one four', '0.14'],
    ['twenty three', '23'],
    ['one hundred and', '100 and'],
    ['D B two', 'DB2'],
    ['set it to point', 'set it to point'],
  ])('reads the spoken %j as %j', (spoken, written) => {
    expect(normaliseSpoken(spoken)).toBe(written);
  });
});
