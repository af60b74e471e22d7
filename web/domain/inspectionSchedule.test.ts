import {describe, expect, it} from 'vitest';
import {EICR_INSPECTION_SCHEDULE, getScheduleItemById, getScheduleItemByRef, isScheduleSubheading} from './inspectionSchedule.ts';
import {
  findAnchoredObservation,
  getScheduleRefOrder,
  isScheduleItemRef,
  observationMatchesRow,
  SCHEDULE_REFS,
  toReportObservation,
} from './observationOrder.ts';

// The references stored observations were numbered by before the catalogue existed in code.
const STORED_ORDER = [
  '1.1',
  '1.2',
  '1.3',
  '2.1',
  '2.2',
  '3.1',
  '3.2',
  '3.3',
  ...Array.from({length: 25}, (_, i) => `4.${i + 1}`),
  ...Array.from({length: 24}, (_, i) => `5.${i + 1}`),
  ...Array.from({length: 20}, (_, i) => `6.${i + 1}`),
  '7.1',
  '7.2',
  '7.3',
  '7.4',
  '8.1',
  '8.2',
  '8.3',
  '8.4',
  '8.5',
  '8.6',
  '8.7',
  '9.1',
  '9.2',
  '10.0',
];

describe('schedule of inspections catalogue', () => {
  it('holds 10 sections, 78 items, 13 subheadings with 62 sub-items and unique ids', () => {
    const entries = EICR_INSPECTION_SCHEDULE.flatMap((s) => s.items);
    const subheadings = entries.filter(isScheduleSubheading);
    const subItems = subheadings.flatMap((s) => s.subItems);
    expect(EICR_INSPECTION_SCHEDULE).toHaveLength(10);
    expect(entries.length - subheadings.length).toBe(78);
    expect(subheadings).toHaveLength(13);
    expect(subItems).toHaveLength(62);
    const ids = [...entries, ...subItems].map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('derives the same 91 references in the same order as stored numbering uses', () => {
    expect(SCHEDULE_REFS).toEqual(STORED_ORDER);
    expect(getScheduleRefOrder('1.1')).toBe(0);
    expect(getScheduleRefOrder('10.0')).toBe(90);
    expect(isScheduleItemRef('4.13')).toBe(true);
    expect(isScheduleItemRef('4.26')).toBe(false);
  });

  it.each([
    [
      'an item',
      'distribution.rcdsFaultProtection',
      'scheduleOfItemsInspected.distributionEquipment_4_0.rcdsForFaultProtection_4_13',
      'RCD(s) provided for fault protection - includes RCBOs',
    ],
    [
      'a sub-item',
      'protection.ads.labels',
      'scheduleOfItemsInspected.methodsOfProtection_3_0.automaticDisconnectionSupply_3_1.earthingBondingLabelsPresent',
      'Provision of earthing / bonding labels at all appropriate locations',
    ],
    ['a subheading', 'isolation.isolators', 'scheduleOfItemsInspected.isolationAndSwitching_7_0.isolators_7_1', '7.1 Isolators'],
    [
      'item 10.0 outside any section object',
      'prosumer.chapter82',
      'scheduleOfItemsInspected.prosumerLowVoltageInstallation_10_0',
      "Prosumer's LV installation",
    ],
  ])('getScheduleItemById: %s', (_name, id, path, text) => {
    expect(getScheduleItemById(id)).toEqual({id, path, text});
  });

  it('keys the reference lookup by section number and reference; the last sub-item of a section wins', () => {
    expect(getScheduleItemByRef('4.0.4.13')?.id).toBe('distribution.rcdsFaultProtection');
    expect(getScheduleItemByRef('3.0')?.id).toBe('protection.other.adsNotFeasible');
    expect(getScheduleItemByRef('4.13')).toBeUndefined();
    expect(getScheduleItemById('nope')).toBeUndefined();
  });
});

describe('anchored observations and observation records', () => {
  const tt = {id: 'a', linkedItemRef: 'P7 - System Type', observationText: 'System Type: TT noted'};
  const linked = {id: 'b', linkedItemRef: '4.12'};
  const direct = {id: 'c', linkedItemRef: 'P8 - Bonding: Gas Pipes'};

  it.each([
    ['nothing in an empty list', [], 'P7 - System Type: TT', undefined, undefined],
    ['by reference', [tt, direct], 'P8 - Bonding: Gas Pipes', undefined, 'c'],
    ['by the Part 8 link to an entry id', [tt, linked], 'P8 - Bonding: Water Pipes', {'P8 - Bonding: Water Pipes': 'b'}, 'b'],
    ['by a legacy reference naming the same field', [linked, tt], 'P7 - System Type: TT', undefined, 'a'],
    ['no legacy match for another field', [tt], 'P7 - System Type: IT', undefined, undefined],
  ])('finds %s', (_name, list, ref, links, want) => {
    expect(findAnchoredObservation(list, ref, links)?.id).toBe(want);
  });

  it('fills empty text, manual reference and missing photos', () => {
    expect(toReportObservation({id: 'x', observationText: null, photos: undefined}, 'C2')).toEqual({
      id: 'x',
      observationText: '',
      code: 'C2',
      linkedItemRef: 'manual',
      locationReference: null,
      photos: [],
      sourceText: null,
    });
    expect(toReportObservation({id: 'x', photos: ['p']}, 'C1', 'P7 - External Ze')).toMatchObject({linkedItemRef: 'P7 - External Ze', photos: ['p']});
  });

  it.each([
    [
      'equal apart from numbering and updatedAt',
      {id: 'o', code: 'C2', itemNo: '1', updatedAt: 1},
      {id: 'o', code: 'C2', itemNo: '3', updatedAt: 9, extra: 1},
      true,
    ],
    ['absent reads as null', {id: 'o', sourceText: undefined}, {id: 'o', sourceText: null}, true],
    ['a changed field', {id: 'o', photos: ['a']}, {id: 'o', photos: ['b']}, false],
    ['no row', {id: 'o'}, null, false],
  ])('observationMatchesRow: %s', (_name, obs, row, want) => expect(observationMatchesRow(obs, row)).toBe(want));
});
