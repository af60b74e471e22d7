import {describe, expect, it} from 'vitest';
import {cloneJson} from '../base/merge.ts';
import {createDefaultInspectionSchedule} from '../certificates/eicr/defaultSchedule.ts';
import {
  buildPart5Summary, collectScheduleObservations, syncPart8StatusObservations, withObservationAdded, withObservationNotApplicable,
  withObservationsDeleted, withObservationUpdated, type EicrEditableReport,
} from './observationEdits.ts';

type Entry = {id: string; outcome: string; comment?: string; photos?: string[]};
const ITEM_4_13 = ['distributionEquipment_4_0', 'rcdsForFaultProtection_4_13'] as const;
const ADS = ['methodsOfProtection_3_0', 'automaticDisconnectionSupply_3_1'] as const;

function schedule(): {scheduleOfItemsInspected: Record<string, Record<string, unknown>>} {
  return cloneJson(createDefaultInspectionSchedule()) as never;
}

function reportWith(entries413: Entry[], extra: Partial<EicrEditableReport> = {}): EicrEditableReport {
  const s = schedule();
  s.scheduleOfItemsInspected[ITEM_4_13[0]]![ITEM_4_13[1]] = entries413;
  const observations = collectScheduleObservations(s).map((o) => ({...o, reportId: 'r1', photos: o.photos ?? []}));
  return {id: 'r1', part9_inspection_schedule: s, part5_summary: {kept: 'yes'}, observations, ...extra};
}

const entriesAt413 = (patch: {part9_inspection_schedule?: unknown}) =>
  (patch.part9_inspection_schedule as ReturnType<typeof schedule>).scheduleOfItemsInspected[ITEM_4_13[0]]![ITEM_4_13[1]] as Entry[];

describe('default schedule', () => {
  it('gives every answerable item one OK entry, the same ids on every call, and cannot be written in place', () => {
    const a = createDefaultInspectionSchedule();
    expect(createDefaultInspectionSchedule()).toBe(a);
    const lists = JSON.stringify(a).match(/"outcome":"OK"/g);
    expect(lists).toHaveLength(140);
    expect(Object.hasOwn(a.scheduleOfItemsInspected, 'prosumerLowVoltageInstallation_10_0')).toBe(true);
    expect(Object.hasOwn(a.scheduleOfItemsInspected, 'scheduleSignatory')).toBe(false);
    const first = (a.scheduleOfItemsInspected.intakeEquipment_1_0 as Record<string, Entry[]>).consumerIsolatorPresent_1_2!;
    expect(() => { first[0]!.outcome = 'C1'; }).toThrow(TypeError);
    const copy = schedule();
    (copy.scheduleOfItemsInspected.intakeEquipment_1_0!.consumerIsolatorPresent_1_2 as Entry[])[0]!.outcome = 'C1';
    expect(first[0]!.outcome).toBe('OK');
  });
});

describe('collectScheduleObservations', () => {
  it('derives coded entries in catalogue order, sub-items under their subheading reference', () => {
    const s = schedule();
    s.scheduleOfItemsInspected[ADS[0]]![ADS[1]] = {
      ...(s.scheduleOfItemsInspected[ADS[0]]![ADS[1]] as object),
      mainEarthingBondingArrangement: [{id: 'a', outcome: 'C2', comment: 'Loose'}],
      earthingBondingLabelsPresent: [{id: 'b', outcome: 'C3', location: 'Kitchen'}],
    };
    s.scheduleOfItemsInspected[ITEM_4_13[0]]![ITEM_4_13[1]] = [{id: 'ok', outcome: 'OK'}, {id: 'c', outcome: 'FI'}, {id: 'l', outcome: 'LIM'}];
    const found = collectScheduleObservations(s);
    expect(found.map((o) => [o.id, o.linkedItemRef, o.itemNo, o.code])).toEqual([['a', '3.1', '1', 'C2'], ['b', '3.1', '2', 'C3'], ['c', '4.13', '3', 'FI']]);
    expect(found[1]).toMatchObject({observationText: 'No comment provided.', locationReference: 'Kitchen',
      sourcePath: 'part9_inspection_schedule.scheduleOfItemsInspected.methodsOfProtection_3_0.automaticDisconnectionSupply_3_1.earthingBondingLabelsPresent[0]'});
    expect(found[2]!.sourcePath).toBe('part9_inspection_schedule.scheduleOfItemsInspected.distributionEquipment_4_0.rcdsForFaultProtection_4_13[1]');
    expect(collectScheduleObservations(null)).toEqual([]);
  });

  it('builds the summary of a numbered list, leaving out unnumbered ones', () => {
    expect(buildPart5Summary([{id: 'a', code: 'C1', itemNo: '1'}, {id: 'b', code: 'C1'}, {id: 'c', code: 'C3', itemNo: '2'}], {x: 1}))
      .toMatchObject({x: 1, immediateRemedialActionItems: '1', improvementRecommendedItems: '2', remedialActionRequired: true});
  });
});

describe('adding and editing', () => {
  it('adds a manual C3 by default and rebuilds the summary', () => {
    const patch = withObservationAdded(reportWith([{id: 'ok', outcome: 'OK'}]), {id: 'n1'});
    expect(patch.observations).toEqual([expect.objectContaining({id: 'n1', code: 'C3', linkedItemRef: 'manual', itemNo: '1', observationText: '', photos: [], reportId: 'r1'})]);
    expect(patch.part5_summary).toMatchObject({kept: 'yes', improvementRecommendedItems: '1'});
    expect(() => withObservationAdded(reportWith([]), {id: ''})).toThrow('The observation has no saved identity.');
  });

  it('changing a schedule observation from C2 to C1 changes its entry and the Part 5 lists', () => {
    const report = reportWith([{id: 'e1', outcome: 'C2', comment: 'No RCD'}]);
    const patch = withObservationUpdated(report, 'e1', {code: 'C1', observationText: 'No RCD at all', photos: ['local:1']}, {resolvePhoto: (r) => r.replace('local:1', '/api/p/1')});
    expect(entriesAt413(patch)).toEqual([{id: 'e1', outcome: 'C1', comment: 'No RCD at all', photos: ['/api/p/1']}]);
    expect(patch.observations).toEqual([expect.objectContaining({id: 'e1', code: 'C1', observationText: 'No RCD at all', photos: ['/api/p/1'], itemNo: '1'})]);
    expect(patch.part5_summary).toMatchObject({immediateRemedialActionItems: '1', urgentRemedialActionItems: ''});
    expect(entriesAt413({part9_inspection_schedule: report.part9_inspection_schedule})[0]!.outcome).toBe('C2');
  });

  it('refuses unknown observations and entries that are gone', () => {
    const report = reportWith([{id: 'e1', outcome: 'C2'}]);
    expect(() => withObservationUpdated(report, 'nope', {code: 'C1'})).toThrow('This observation is no longer available. Your photos remain in the editor.');
    const stale = {...report, part9_inspection_schedule: schedule()};
    expect(() => withObservationUpdated(stale, 'e1', {code: 'C1'})).toThrow('The inspection schedule item is unavailable.');
  });

  it('writes a new code of an anchored observation into its status field', () => {
    const report: EicrEditableReport = {id: 'r1', observations: [{id: 'a', code: 'C2', linkedItemRef: 'P7 - System Type', observationText: 'System Type: TT'}],
      part7_supply_earthing: {systemTypeAndEarthing: {tt: 'C2'}}};
    const patch = withObservationUpdated(report, 'a', {code: 'C1'});
    expect(patch.part7_supply_earthing).toEqual({systemTypeAndEarthing: {tt: 'C1'}});
  });
});

describe('deleting and notes', () => {
  it.each([
    ['TN-C-S (PME)', 'P7 - System Type: TN-C-S (PME)', 'tncsPme'],
    ['the stored alias TNCS', 'P7 - System Type: TNCS', 'tncs'],
  ])('deleting a C2 raised on %s resets that system type to satisfactory', (_name, linkedItemRef, key) => {
    const report: EicrEditableReport = {id: 'r1', observations: [{id: 'a', code: 'C2', linkedItemRef, observationText: 'x'}],
      part7_supply_earthing: {systemTypeAndEarthing: {[key]: 'C2'}, supplyParameters: {nominalFrequencyHz: 50}}};
    const patch = withObservationsDeleted(report, ['a']);
    expect(patch.part7_supply_earthing).toEqual({systemTypeAndEarthing: {[key]: true}, supplyParameters: {nominalFrequencyHz: 50}});
    expect(patch.observations).toEqual([]);
  });

  it.each([
    ['the only C2 entry leaves one fresh OK entry', [{id: 'e1', outcome: 'C2'}], ['e1'], [{outcome: 'OK'}]],
    ['one of two C2 entries leaves the other alone', [{id: 'e1', outcome: 'C2'}, {id: 'e2', outcome: 'C2'}], ['e1'], [{id: 'e2', outcome: 'C2'}]],
  ])('deleting %s', (_name, entries, ids, want) => {
    const patch = withObservationsDeleted(reportWith(entries), ids);
    expect(entriesAt413(patch)).toEqual([expect.objectContaining(want[0]!)]);
    expect(entriesAt413(patch)[0]!.id).not.toBe('e1');
    expect(patch.observations.map((o) => o.id)).toEqual(entries.map((e) => e.id).filter((id) => !ids.includes(id)));
  });

  it('refuses a delete naming an unknown id and deletes nothing', () => {
    expect(() => withObservationsDeleted(reportWith([{id: 'e1', outcome: 'C2'}]), ['e1', 'x'])).toThrow('A requested observation is no longer available. No observations were deleted.');
  });

  const gas = (): EicrEditableReport => ({
    id: 'r1',
    observations: [{id: 'g', code: 'C2', linkedItemRef: 'P8 - Bonding: Gas Pipes', observationText: 'No bond', photos: ['p1']}],
    part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2', waterPipes: true}},
  });

  it('deleting an anchored observation resets its field to true', () => {
    const patch = withObservationsDeleted(gas(), ['g']);
    expect(patch.part8_earthing_arrangements).toEqual({protectiveBondingConnections: {gasPipes: true, waterPipes: true}});
    expect(patch.observations).toEqual([]);
  });

  it('marking it N/A writes N/A and keeps a manual note with the same id and text', () => {
    const patch = withObservationNotApplicable(gas(), 'g');
    expect(patch.part8_earthing_arrangements).toEqual({protectiveBondingConnections: {gasPipes: 'N/A', waterPipes: true}});
    expect(patch.observations).toEqual([expect.objectContaining({id: 'g', code: 'N/A', linkedItemRef: 'manual', observationText: 'No bond', photos: ['p1'], itemNo: '1'})]);
    expect(() => withObservationNotApplicable(gas(), 'x')).toThrow('This observation is no longer available. No changes were saved.');
  });

  it('changing a schedule observation to N/A removes its entry and adds a manual note', () => {
    const patch = withObservationUpdated(reportWith([{id: 'e1', outcome: 'C3', comment: 'Label'}]), 'e1', {code: 'N/A'});
    expect(entriesAt413(patch)).toEqual([expect.objectContaining({outcome: 'OK'})]);
    expect(patch.observations).toEqual([expect.objectContaining({id: 'e1', code: 'N/A', linkedItemRef: 'manual', observationText: 'Label'})]);
    expect(patch.part5_summary).toMatchObject({improvementRecommendedItems: ''});
  });
});

describe('Part 8 links', () => {
  const linked = (outcome: string) => {
    const report = reportWith([{id: 'e1', outcome: 'C2'}], {
      part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: 'C2'}, statusObservationIds: {'P8 - Bonding: Water Pipes': 'e1'}},
    });
    const next = cloneJson(report.part9_inspection_schedule) as ReturnType<typeof schedule>;
    next.scheduleOfItemsInspected[ITEM_4_13[0]]![ITEM_4_13[1]] = outcome ? [{id: 'e1', outcome}] : [{id: 'new', outcome: 'OK'}];
    return syncPart8StatusObservations(report, next).part8_earthing_arrangements;
  };

  it.each([
    ['OK turns true and unlinks', 'OK', true, false],
    ['LIM writes LIM and unlinks', 'LIM', 'LIM', false],
    ['C3 writes C3 and keeps the link', 'C3', 'C3', true],
    ['a removed coded entry resets to true and unlinks', '', true, false],
  ])('%s', (_name, outcome, value, keepsLink) => {
    const part8 = linked(outcome)!;
    expect((part8.protectiveBondingConnections as Record<string, unknown>).waterPipes).toBe(value);
    expect(Object.hasOwn(part8.statusObservationIds as object, 'P8 - Bonding: Water Pipes')).toBe(keepsLink);
  });

  it('gives nothing without a link map', () => {
    expect(syncPart8StatusObservations({part8_earthing_arrangements: {}}, schedule())).toEqual({});
  });
});
