import {describe, expect, it, vi} from 'vitest';
import {cloneJson} from '../../base/merge.ts';
import {BULK_DELETE_FAILED, bulkDeleteObservations} from './bulkDeleteObservations.ts';
import {createDefaultInspectionSchedule} from './defaultSchedule.ts';
import {collectScheduleObservations, type EicrEditableReport} from '../../data/observationEdits.ts';

const ITEM = ['distributionEquipment_4_0', 'rcdsForFaultProtection_4_13'] as const;

function fixture(): EicrEditableReport {
  const s = cloneJson(createDefaultInspectionSchedule()) as {scheduleOfItemsInspected: Record<string, Record<string, unknown>>};
  s.scheduleOfItemsInspected[ITEM[0]]![ITEM[1]] = [{id: 'sched', outcome: 'C2', comment: 'No RCD'}];
  return {
    id: 'r1',
    part9_inspection_schedule: s,
    part8_earthing_arrangements: {protectiveBondingConnections: {gasPipes: 'C2', waterPipes: true}},
    part5_summary: {},
    observations: [
      {id: 'manual', linkedItemRef: 'manual', code: 'C3', observationText: 'Loose lid'},
      {id: 'gas', linkedItemRef: 'P8 - Bonding: Gas Pipes', code: 'C2', observationText: 'No gas bond'},
      {id: 'keep', linkedItemRef: 'manual', code: 'FI', observationText: 'Check loft'},
      ...collectScheduleObservations(s),
    ],
  };
}

function harness(report: EicrEditableReport | null, deleteRows?: (ids: readonly string[]) => Promise<unknown>) {
  let current = report;
  const writes: {deletedObservationIds: string[]}[] = [];
  const notify = {success: vi.fn(), error: vi.fn()};
  const deps = {
    currentReport: () => current,
    deleteRows,
    updateReport: async (changes: (r: EicrEditableReport) => object, metadata: {deletedObservationIds: string[]}) => {
      current = {...current!, ...changes(current!)};
      writes.push(metadata);
      return {locallySaved: true};
    },
    notify,
  };
  return {deps, writes, notify, now: () => current, replace: (next: EicrEditableReport) => void (current = next)};
}

describe('bulkDeleteObservations', () => {
  it('still removes the schedule entries and anchors of rows the replica dropped before the report write', async () => {
    const h = harness(fixture());
    // The row deletes land first and the synced report loses those observations at once.
    h.deps.deleteRows = async (ids) => {
      const current = h.now()!;
      h.replace({...current, observations: (current.observations ?? []).filter((o) => !ids.includes(o.id as string))});
    };
    expect(await bulkDeleteObservations(['sched', 'gas'], h.deps)).toBe(true);
    const after = h.now()!;
    const entries = (after.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, Record<string, {outcome: string}[]>>})
      .scheduleOfItemsInspected[ITEM[0]]![ITEM[1]]!;
    expect(entries.map((e) => e.outcome)).toEqual(['OK']);
    expect((after.part8_earthing_arrangements as {protectiveBondingConnections: object}).protectiveBondingConnections).toEqual({
      gasPipes: true,
      waterPipes: true,
    });
    expect((after.observations ?? []).map((o) => o.id)).toEqual(['manual', 'keep']);
    expect(after.part5_summary).toMatchObject({urgentRemedialActionItems: ''});
  });

  it('deletes the rows first, then resets anchors, empties schedule items to a fresh OK and renumbers the rest', async () => {
    const rows = vi.fn(async () => 'acknowledged');
    const h = harness(fixture(), rows);
    expect(await bulkDeleteObservations(['manual', 'gas', 'sched', 'unknown'], h.deps)).toBe(true);
    expect(rows).toHaveBeenCalledWith(['manual', 'gas', 'sched']);
    expect(h.writes).toEqual([{deletedObservationIds: ['manual', 'gas', 'sched']}]);
    const after = h.now()!;
    expect((after.observations ?? []).map((o) => [o.id, o.itemNo])).toEqual([['keep', '1']]);
    expect((after.part8_earthing_arrangements as {protectiveBondingConnections: object}).protectiveBondingConnections).toEqual({
      gasPipes: true,
      waterPipes: true,
    });
    const entries = (after.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, Record<string, {id: string; outcome: string}[]>>})
      .scheduleOfItemsInspected[ITEM[0]]![ITEM[1]]!;
    expect(entries).toHaveLength(1);
    expect(entries[0]!.outcome).toBe('OK');
    expect(entries[0]!.id).not.toBe('sched');
    // The shared default schedule is never written in place.
    expect(JSON.stringify(createDefaultInspectionSchedule())).not.toContain('"C2"');
    expect(h.notify.success).toHaveBeenCalledWith('Deleted 3 observation(s)');
  });

  it('answers false with nothing written for no ids, unknown ids, a locked report or a failed row delete', async () => {
    const none = harness(fixture(), vi.fn());
    expect(await bulkDeleteObservations([], none.deps)).toBe(false);
    expect(await bulkDeleteObservations(['gone'], none.deps)).toBe(false);
    const locked = harness({...fixture(), lockReferenceNumber: 'L-1'}, vi.fn());
    expect(await bulkDeleteObservations(['manual'], locked.deps)).toBe(false);
    const failing = harness(fixture(), async () => {
      throw new Error('offline store full');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await bulkDeleteObservations(['manual'], failing.deps)).toBe(false);
    expect(failing.notify.error).toHaveBeenCalledWith(BULK_DELETE_FAILED);
    expect([...none.writes, ...locked.writes, ...failing.writes]).toEqual([]);
  });

  it('in training writes the report only', async () => {
    const h = harness(fixture());
    expect(await bulkDeleteObservations(['keep'], h.deps)).toBe(true);
    expect(h.now()!.observations!.some((o) => o.id === 'keep')).toBe(false);
  });
});
