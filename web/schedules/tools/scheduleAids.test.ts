import {describe, expect, it} from 'vitest';
import {CIRCUIT_ROW_COMMANDS} from '../grid/rowActions.ts';
import {boardOf} from './fixtures.test-support.ts';
import {convertBoardToPhaseRefs, sortCircuitsByNumber} from './circuitNumbers.ts';
import {groupRecordedRcdDetails, planRcdDetailFill, readRcdDetails} from './rcdGroupFill.ts';
import {APPLIANCE_ROW_EXTRA_ACTIONS, buildRowToolbar, isToolbarItemDisabled, touchRowLabel} from '../grid/rowToolbar.ts';

const rcd = (bsEn: string, type: string, ratingA: string, ma: string) => ({rcd_bsEn: bsEn, rcd_type: type, rcd_ratingA: ratingA, rcd_operatingCurrentMa: ma});

describe('RCD group fill', () => {
  it('groups complete combinations by comparison form, in the order met', () => {
    const rows = [rcd('61008', 'A', '63', '30'), rcd('BS EN 61008', 'a', '63.0', '30'), rcd('61008', 'A', '80', '30'), rcd('61008', '', '63', '30')].map(
      (r) => ({details: readRcdDetails(r)}),
    );
    expect(groupRecordedRcdDetails(rows).map((g) => [g.details.rcd_ratingA, g.count])).toEqual([
      ['63', 2],
      ['80', 1],
    ]);
  });

  const next = readRcdDetails(rcd('61008', 'A', '30', '30'));
  it.each([
    ['blank row, fill blanks', rcd('', '', '', ''), false, {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '30', rcd_operatingCurrentMa: '30'}],
    ['type AC against A is a conflict', rcd('', 'AC', '', ''), false, null],
    ['type AC against A with replace', rcd('', 'AC', '', ''), true, {rcd_bsEn: '61008', rcd_type: 'A', rcd_ratingA: '30', rcd_operatingCurrentMa: '30'}],
    ['30.0 equals 30 and is left', rcd('BS EN 61008', 'A', '30.0', '30'), false, {}],
    ['replace rewrites 30.0 as 30', rcd('61008', 'A', '30.0', '30'), true, {rcd_ratingA: '30'}],
  ])('%s', (_name, current, replace, expected) => expect(planRcdDetailFill(readRcdDetails(current), next, replace)).toEqual(expected));

  it('refuses incomplete details', () => expect(planRcdDetailFill(readRcdDetails({}), readRcdDetails(rcd('61008', '', '30', '30')), true)).toBeNull());
});

describe('circuit numbers', () => {
  it('sorts 2 before 10, phases before TP, 3A after 3 and unnumbered rows last, tests following', () => {
    const board = boardOf(
      'db',
      ['10', 'Spare', '3/TP', '3A', '2', '3/L2', '3', '3/L1'].map((circuitNumber) => ({circuitNumber, test: {}})),
    );
    const sorted = sortCircuitsByNumber(board.circuits, board.circuit_tests);
    expect(sorted.circuits.map((c) => c.circuitNumber)).toEqual(['2', '3/L1', '3/L2', '3', '3/TP', '3A', '10', 'Spare']);
    expect(sorted.circuits.map((c) => c.order)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(sorted.circuitTests.map((t) => t.circuitId)).toEqual(sorted.circuits.map((c) => c.id));
    expect(sorted).toMatchObject({changed: true, numberedCount: 7});
  });

  it('converts L2-3 to 3/L2 and the fed board follows; a duplicate refuses', () => {
    const db1 = boardOf('db1', [{circuitNumber: 'L2-3', feedsBoardId: 'db2'}, {circuitNumber: 'L1-3'}], {designation: 'DB1', phaseConfiguration: '3'});
    const db2 = {...boardOf('db2', []), dbSupplyDetails: {supplyFrom: 'DB1 / Circuit L2-3'}};
    const result = convertBoardToPhaseRefs([db1, db2], 'db1');
    expect(result.boards?.[0]!.circuits.map((c) => c.circuitNumber)).toEqual(['3/L2', '3/L1']);
    expect(result.boards?.[1]!.dbSupplyDetails).toEqual({supplyFrom: 'DB1 / Circuit 3/L2'});
    const clash = boardOf('db1', [{circuitNumber: 'L1-3'}, {circuitNumber: '3/L1'}]);
    expect(convertBoardToPhaseRefs([clash], 'db1')).toEqual({boards: null, duplicate: '3/L1'});
    expect(convertBoardToPhaseRefs([{...clash, phaseConfiguration: '1'}], 'db1')).toEqual({boards: null, duplicate: null});
  });
});

describe('touch row toolbar', () => {
  it('lists the circuit actions in order with the three-pole item', () => {
    expect(buildRowToolbar(CIRCUIT_ROW_COMMANDS, undefined, true).map((i) => [i.key, i.separatorBefore])).toEqual([
      ['move_row_up', false],
      ['move_row_down', false],
      ['duplicate_row', false],
      ['row_below', false],
      ['presetta_circuit', true],
      ['save_circuit_template', false],
      ['convert_three_pole', true],
      ['feed_board', false],
      ['remove_row', true],
    ]);
    expect(buildRowToolbar(CIRCUIT_ROW_COMMANDS, undefined, true, true).find((i) => i.action === 'threePole')).toMatchObject({
      label: 'Split TP',
      caption: 'Split',
    });
  });

  it('lists the appliance actions with their own keys', () => {
    const keys = {up: 'move_up', down: 'move_down', duplicate: 'duplicate', remove: 'remove_row'};
    expect(buildRowToolbar(keys, APPLIANCE_ROW_EXTRA_ACTIONS).map((i) => i.key)).toEqual([
      'insert_above',
      'insert_below',
      'move_up',
      'move_down',
      'duplicate',
      'presetta_appliance',
      'save_appliance_template',
      'remove_row',
    ]);
  });

  it('disables single-row actions for three rows and the moves at the edges', () => {
    const items = buildRowToolbar(CIRCUIT_ROW_COMMANDS, undefined, true);
    const enabled = (rows: number[]) => items.filter((i) => !isToolbarItemDisabled(i, rows, 5)).map((i) => i.key);
    expect(enabled([1, 2, 3])).toEqual(['move_row_up', 'move_row_down', 'duplicate_row', 'convert_three_pole', 'remove_row']);
    expect(enabled([0])).not.toContain('move_row_up');
    expect(enabled([4])).not.toContain('move_row_down');
    expect(enabled([])).toEqual([]);
  });

  it.each([
    ['3', 'Line 3'],
    ['2/L1', 'L2/P1'],
    ['4/TP', 'L4/TP'],
    ['  ', 'Unnumbered circuit'],
    ['Spare', 'Spare'],
    ['0', '0'],
  ])('touchRowLabel(%j) is %j', (number, label) => expect(touchRowLabel(number)).toBe(label));
});
