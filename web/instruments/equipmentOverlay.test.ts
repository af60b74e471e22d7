import {describe, expect, it} from 'vitest';
import {overlayPendingEquipment, type OverlayEntry} from './equipmentOverlay.ts';

const owner = {userId: 'u1', companyId: 'co1'};
const mft = {id: 'i1', companyId: 'co1', instrumentType: 'Multifunction Tester', serialNumber: 'S1', make: 'Megger'};
const rcd = {id: 'i2', companyId: 'co1', instrumentType: 'RCD Tester', serialNumber: 'S2'};
const d1 = {id: 'u1:Multifunction%20Tester', companyId: 'co1', userId: 'u1', instrumentId: 'i1', instrumentType: 'Multifunction Tester'};
const d2 = {id: 'u2:RCD%20Tester', companyId: 'co1', userId: 'u2', instrumentId: 'i2', instrumentType: 'RCD Tester'};
const entry = (e: Partial<OverlayEntry> & Pick<OverlayEntry, 'table' | 'operation' | 'data'>): OverlayEntry => ({owner, ...e});

describe('overlayPendingEquipment', () => {
  it.each([
    [
      'an insert adds an instrument',
      [entry({table: 'testing_equipment', operation: 'insert', data: {id: 'i3', companyId: 'co1', instrumentType: 'Light Meter'}})],
      ['i1', 'i2', 'i3'],
      [d1.id, d2.id],
    ],
    ['a delete removes the instrument and its defaults', [entry({table: 'testing_equipment', operation: 'delete', data: {id: 'i1'}})], ['i2'], [d2.id]],
    [
      'a type change removes the defaults of the old type',
      [entry({table: 'testing_equipment', operation: 'update', data: {id: 'i1', instrumentType: 'RCD Tester'}})],
      ['i1', 'i2'],
      [d2.id],
    ],
    [
      'an edit that keeps the type keeps the defaults',
      [entry({table: 'testing_equipment', operation: 'update', data: {id: 'i1', model: 'MFT1741'}})],
      ['i1', 'i2'],
      [d1.id, d2.id],
    ],
    [
      'a default upsert replaces the slot',
      [entry({table: 'tester_equipment_defaults', operation: 'upsert', data: {...d1, instrumentId: 'i9'}})],
      ['i1', 'i2'],
      [d1.id, d2.id],
    ],
    ['a default delete removes it', [entry({table: 'tester_equipment_defaults', operation: 'delete', data: {id: d2.id}})], ['i1', 'i2'], [d1.id]],
    [
      "another company's entry is ignored",
      [entry({table: 'testing_equipment', operation: 'delete', data: {id: 'i1'}, owner: {userId: 'u1', companyId: 'co2'}})],
      ['i1', 'i2'],
      [d1.id, d2.id],
    ],
    [
      'a row moved to another company is skipped',
      [entry({table: 'testing_equipment', operation: 'insert', data: {id: 'i4', companyId: 'co2', instrumentType: 'Light Meter'}})],
      ['i1', 'i2'],
      [d1.id, d2.id],
    ],
    ['other tables are ignored', [entry({table: 'client', operation: 'delete', data: {id: 'i1'}})], ['i1', 'i2'], [d1.id, d2.id]],
  ])('%s', (_name, entries, instruments, defaults) => {
    const result = overlayPendingEquipment([mft, rcd], [d1, d2], entries, 'co1');
    expect(result.equipment.map((i) => i.id)).toEqual(instruments);
    expect(result.defaults.map((d) => d.id)).toEqual(defaults);
    expect(result.pending).toBe(entries[0]!.table !== 'client' && entries[0]!.owner.companyId === 'co1');
    expect(result.conflicted).toBe(false);
  });

  it('merges row, base and data in that order', () => {
    const result = overlayPendingEquipment(
      [mft],
      [],
      [entry({table: 'testing_equipment', operation: 'update', base: {id: 'i1', make: 'Old', model: 'Base'}, data: {id: 'i1', make: 'Fluke'}})],
      'co1',
    );
    expect(result.equipment).toEqual([{...mft, make: 'Fluke', model: 'Base'}]);
  });

  it.each([
    ['lastError', {lastError: 'Add a serial number before assigning this instrument.'}],
    ['conflictedAt', {conflictedAt: 1}],
    ['rejectedAt', {rejectedAt: 1}],
  ])('does not apply a write with %s and marks the register conflicted', (_name, mark) => {
    const result = overlayPendingEquipment([mft], [d1], [entry({table: 'testing_equipment', operation: 'delete', data: {id: 'i1'}, ...mark})], 'co1');
    expect(result).toMatchObject({pending: true, conflicted: true});
    expect(result.equipment).toEqual([mft]);
    expect(result.defaults).toEqual([d1]);
  });
});
