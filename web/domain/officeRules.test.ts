import {describe, expect, it} from 'vitest';
import {assertValidTesterDefault, isJobDetailsOnlyPatch, rowChangedFromBase, testerEquipmentSlotId} from './officeRules.ts';

describe('isJobDetailsOnlyPatch', () => {
  const row = {id: 'r', status: 'a', part1_details: {clientDetails: {email: 'a@x'}}, part5_summary: {remedialActionRequired: false}, part2_details: {x: 1}};
  const locked = {...row, lockReferenceNumber: 'L1'};
  it.each([
    ['status on an unlocked report', row, {status: 'b'}, true],
    ['status on a locked report', locked, {status: 'b', kanbanOrder: 3}, true],
    ['client e-mail on an unlocked report', row, {part1_details: {clientDetails: {email: 'b@x'}}}, true],
    ['client e-mail on a locked report', locked, {part1_details: {clientDetails: {email: 'b@x'}}}, false],
    ['a derived summary key', row, {part5_summary: {remedialActionRequired: true}}, true],
    ['technical content', row, {part2_details: {x: 2}}, false],
    ['isClientAccessUnlocked is not a job field', row, {isClientAccessUnlocked: true}, false],
  ])('%s → %s', (_name, r, patch, want) => expect(isJobDetailsOnlyPatch(r, patch)).toBe(want));
});

describe('rowChangedFromBase', () => {
  it.each([
    ['equal rows', 'report_circuits', {id: 'c', description: 'A'}, {id: 'c', description: 'A', order: 2}, false],
    ['a changed key of the base', 'report_circuits', {id: 'c', description: 'A'}, {id: 'c', description: 'B'}, true],
    ['observation numbering is ignored', 'report_observations', {id: 'o', itemNo: '1', code: 'C3'}, {id: 'o', itemNo: '4', code: 'C3'}, false],
    ['no photos as [] against a stored null', 'report_observations', {id: 'o', photos: []}, {id: 'o', photos: null}, false],
    ['no photos against a stored photo', 'report_observations', {id: 'o', photos: []}, {id: 'o', photos: ['/api/assets/a.jpg']}, true],
    ['photos of another table are compared as they stand', 'report_circuits', {id: 'c', photos: []}, {id: 'c', photos: null}, true],
    [
      'a mirrored detail key with equal flat columns',
      'report_circuits',
      {id: 'c', opdDetails: {ratingA: '6', x: 1}, opd_bsEn: null, opd_type: 'B', opd_ratingA: '32', opd_capacityKa: '6', opd_maxZsOhms: '1'},
      {id: 'c', opdDetails: {ratingA: '32', x: 1}, opd_bsEn: null, opd_type: 'B', opd_ratingA: '32', opd_capacityKa: '6', opd_maxZsOhms: '1'},
      false,
    ],
    [
      'an unmirrored detail key',
      'report_circuits',
      {id: 'c', opdDetails: {x: 1}, opd_bsEn: null, opd_type: 'B', opd_ratingA: '32', opd_capacityKa: '6', opd_maxZsOhms: '1'},
      {id: 'c', opdDetails: {x: 2}, opd_bsEn: null, opd_type: 'B', opd_ratingA: '32', opd_capacityKa: '6', opd_maxZsOhms: '1'},
      true,
    ],
  ])('%s', (_name, table, base, current, want) => expect(rowChangedFromBase(table, base, current)).toBe(want));
});

describe('tester defaults', () => {
  const user = {id: 'u 1', companyId: 'co'};
  const instrument = {id: 'i1', companyId: 'co', instrumentType: 'Multifunction Tester', serialNumber: 'SN1'};
  const good = {
    id: testerEquipmentSlotId('u 1', 'Multifunction Tester'),
    userId: 'u 1',
    instrumentId: 'i1',
    companyId: 'co',
    instrumentType: 'Multifunction Tester',
  };

  it('encodes both parts of the slot id', () => {
    expect(testerEquipmentSlotId('a:b c', 'RCD Tester')).toBe('a%3Ab%20c:RCD%20Tester');
  });

  it.each([
    ['a missing instrument', good, user, null, 'The tester and instrument must belong to your company.'],
    ['another company', {...good, companyId: 'other'}, user, instrument, 'The tester and instrument must belong to your company.'],
    ['a type mismatch', {...good, instrumentType: 'RCD Tester'}, user, instrument, 'The default must match the instrument type.'],
    ['a blank serial', good, user, {...instrument, serialNumber: '  '}, 'Add a serial number before assigning this instrument.'],
    ['a wrong slot id', {...good, id: 'u 1:Multifunction Tester'}, user, instrument, 'Invalid tester equipment slot.'],
  ])('refuses %s', (_name, def, u, inst, message) => {
    expect(() => assertValidTesterDefault(def, u, inst)).toThrow(message);
  });

  it('accepts a valid default', () => expect(() => assertValidTesterDefault(good, user, instrument)).not.toThrow());
});
