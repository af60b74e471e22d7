import {describe, expect, it} from 'vitest';
import {createDefaultInspectionSchedule} from './defaultSchedule.ts';
import {EICR_INSPECTION_SCHEDULE} from '../../domain/inspectionSchedule.ts';
import {
  copyPart9,
  dedupeScheduleEntries,
  fillSection,
  getEntriesAt,
  withCodedEntryAdded,
  withEntryRemoved,
  withScheduleAndSummary,
  withSingleOutcome,
} from './scheduleEdits.ts';

const e = (id: string, outcome: string, extra: Record<string, unknown> = {}) => ({id, outcome, ...extra}) as {id: string; outcome: 'OK'};
const ITEM_4_13 = 'distributionEquipment_4_0.rcdsForFaultProtection_4_13';

describe('schedule entry invariants', () => {
  it.each([
    ['adding C3 to [OK] leaves only the C3', [e('ok', 'OK')], e('c3', 'C3'), ['c3']],
    ['adding C2 to [LIM, C3] keeps both', [e('lim', 'LIM'), e('c3', 'C3')], e('c2', 'C2'), ['lim', 'c3', 'c2']],
    ['adding C1 to [NA] drops the NA', [e('na', 'NA')], e('c1', 'C1'), ['c1']],
  ])('%s', (_name, list, entry, ids) => expect(withCodedEntryAdded(list, entry).map((x) => x.id)).toEqual(ids));

  it('choosing OK, NA or LIM replaces the list by one fresh entry', () => {
    const [only] = withSingleOutcome('NA');
    expect(only).toEqual({id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/), outcome: 'NA'});
  });

  it.each([
    ['the last entry puts back a fresh OK', [e('c2', 'C2')], 'c2', [{outcome: 'OK'}]],
    ['one of two keeps the other', [e('lim', 'LIM'), e('c2', 'C2')], 'c2', [{id: 'lim', outcome: 'LIM'}]],
  ])('removing %s', (_name, list, id, want) => {
    const out = withEntryRemoved(list, id);
    expect(out).toEqual(want.map((w) => expect.objectContaining(w)));
    expect(out.map((x) => x.id)).not.toContain(id);
  });
});

describe('dedupeScheduleEntries', () => {
  it.each([
    ['drops entries without an outcome', [e('a', 'OK'), {id: 'b'}, e('c', '')], ['a']],
    ['keeps coded entries once per id', [e('a', 'C2'), e('a', 'C2'), e('b', 'C2')], ['a', 'b']],
    ['keeps other entries once per outcome, the first winning', [e('a', 'LIM'), e('b', 'LIM'), e('c', 'OK')], ['a', 'c']],
    ['shows a single entry as it is, even without an outcome', [{id: 'x'}], ['x']],
    ['shows nothing for no list', null, []],
  ])('%s', (_name, list, ids) => expect(dedupeScheduleEntries(list as never).map((x: {id?: unknown}) => x.id)).toEqual(ids));
});

describe('bulk fill of a section', () => {
  it('"Mark all N/A" keeps an item holding [LIM, C2] and gives the others one fresh N/A entry', () => {
    const part9 = copyPart9({part9_inspection_schedule: createDefaultInspectionSchedule()});
    const tree = part9.scheduleOfItemsInspected;
    (tree.distributionEquipment_4_0 as Record<string, unknown>).rcdsForFaultProtection_4_13 = [e('lim', 'LIM'), e('c2', 'C2')];
    fillSection(tree, EICR_INSPECTION_SCHEDULE[3]!, 'NA');
    expect(getEntriesAt(tree, ITEM_4_13)).toEqual([e('lim', 'LIM'), e('c2', 'C2')]);
    expect(getEntriesAt(tree, 'distributionEquipment_4_0.securityOfFixing_4_2')).toEqual([{id: expect.any(String), outcome: 'NA'}]);
    expect(getEntriesAt(tree, 'intakeEquipment_1_0.consumerIsolatorPresent_1_2')).toEqual(
      getEntriesAt(createDefaultInspectionSchedule().scheduleOfItemsInspected, 'intakeEquipment_1_0.consumerIsolatorPresent_1_2'),
    );
  });
});

describe('withScheduleAndSummary', () => {
  const scheduleWith = (entries: unknown[]) => {
    const part9 = copyPart9({part9_inspection_schedule: createDefaultInspectionSchedule()});
    (part9.scheduleOfItemsInspected.distributionEquipment_4_0 as Record<string, unknown>).rcdsForFaultProtection_4_13 = entries;
    return part9;
  };

  it('derives the observation of a coded entry with its id, after the unlinked ones, and rebuilds Part 5', () => {
    const report = {id: 'r1', observations: [{id: 'm', code: 'C3', linkedItemRef: 'manual', observationText: 'Loose', photos: []}], part5_summary: {keep: 1}};
    const {patch, deletedObservationIds} = withScheduleAndSummary(report, scheduleWith([{id: 'c2', outcome: 'C2', comment: 'No RCD', location: 'Hall'}]), [], {
      c2: ['local:p1'],
    });
    expect(patch.observations).toEqual([
      expect.objectContaining({id: 'm', itemNo: '1'}),
      {
        id: 'c2',
        reportId: 'r1',
        itemNo: '2',
        order: '2',
        linkedItemRef: '4.13',
        observationText: 'No RCD',
        code: 'C2',
        locationReference: 'Hall',
        photos: ['local:p1'],
        sourceText: null,
      },
    ]);
    expect(patch.part5_summary).toMatchObject({keep: 1, urgentRemedialActionItems: '2', improvementRecommendedItems: '1', remedialActionRequired: true});
    expect(deletedObservationIds).toEqual([]);
  });

  it('deletes the observation of an entry that went, keeps its photos while it stays, and gives entries ids', () => {
    const before = {
      id: 'r1',
      part9_inspection_schedule: scheduleWith([{id: 'c2', outcome: 'C2'}]),
      observations: [{id: 'c2', code: 'C2', linkedItemRef: '4.13', photos: ['https://x/p.jpg'], createdAt: 't0'}],
    };
    const kept = withScheduleAndSummary(before, scheduleWith([{id: 'c2', outcome: 'C1'}, {outcome: 'LIM'}]));
    expect(kept.patch.observations).toEqual([expect.objectContaining({id: 'c2', code: 'C1', photos: ['https://x/p.jpg'], createdAt: 't0'})]);
    expect((getEntriesAt(kept.patch.part9_inspection_schedule.scheduleOfItemsInspected, ITEM_4_13) as {id: string}[])[1]!.id).toHaveLength(21);
    const gone = withScheduleAndSummary(before, scheduleWith([{id: 'n', outcome: 'NA'}]), ['extra']);
    expect(gone.patch.observations).toEqual([]);
    expect(gone.deletedObservationIds.sort()).toEqual(['c2', 'extra']);
  });

  it('keeps a Part 8 status linked to an entry in step with its outcome', () => {
    const report = {
      id: 'r1',
      part9_inspection_schedule: scheduleWith([{id: 'c2', outcome: 'C2'}]),
      observations: [{id: 'c2', code: 'C2', linkedItemRef: '4.13'}],
      part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2'}, statusObservationIds: {'P8 - Bonding: Gas Pipes': 'c2'}},
    };
    const {patch} = withScheduleAndSummary(report, scheduleWith([{id: 'ok', outcome: 'OK'}]));
    expect(patch.part8_earthing_arrangements).toEqual({protectiveBondingConnections: {gasPipes: true}, statusObservationIds: {}});
  });
});
