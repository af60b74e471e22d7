import {describe, expect, it} from 'vitest';
import {parseChecklistPreset} from '../../domain/snippetCatalogue.ts';
import {createDefaultInspectionSchedule} from './defaultSchedule.ts';
import {
  applyChecklistPreset,
  buildAllOkSchedule,
  buildDomesticSchedule,
  checklistPresetFromSchedule,
  DOMESTIC_CHECKLIST_PRESET,
  describeChecklistPreset,
  RCD_FAULT_PROTECTION_PATH,
} from './checklistPresets.ts';
import {getEntriesAt} from './scheduleEdits.ts';

const ITEM_1_2 = 'intakeEquipment_1_0.consumerIsolatorPresent_1_2';
const ITEM_5_15 = 'distributionCircuits_5_0.provisionFireBarriersSealingThermal_5_15';

describe('checklist preset counts', () => {
  it.each([
    ['all satisfactory', '140 ✓ · 0 LIM · 0 N/A', () => buildAllOkSchedule()],
    ['domestic on TT', '99 ✓ · 11 LIM · 30 N/A', () => buildDomesticSchedule('TT')],
    ['domestic on TN-C-S', '98 ✓ · 11 LIM · 31 N/A', () => buildDomesticSchedule('TNCS')],
    ['domestic with no system type', '98 ✓ · 11 LIM · 31 N/A', () => buildDomesticSchedule(null)],
    ['an empty tree', '140 ✓ · 0 LIM · 0 N/A', () => ({})],
  ])('%s reads %s', (_name, want, tree) => {
    const preset = checklistPresetFromSchedule(tree());
    expect(Object.keys(preset.items)).toHaveLength(140);
    expect(describeChecklistPreset(preset)).toBe(want);
  });

  it('the domestic table has 41 rows and leaves 4.13 to the earthing system', () => {
    expect(Object.keys(DOMESTIC_CHECKLIST_PRESET)).toHaveLength(41);
    expect(checklistPresetFromSchedule(buildDomesticSchedule('TT')).items[RCD_FAULT_PROTECTION_PATH]).toBe('OK');
    expect(checklistPresetFromSchedule(buildDomesticSchedule('TNS')).items[RCD_FAULT_PROTECTION_PATH]).toBe('NA');
  });

  it('reads the first satisfactory, limitation or N/A outcome, and "OK" for coded items', () => {
    const tree = applyChecklistPreset(buildAllOkSchedule(), {version: 1, items: {[ITEM_5_15]: 'LIM'}});
    (getEntriesAt(tree, ITEM_1_2) as unknown[]).splice(0, 1, {id: 'c1', outcome: 'C1'});
    const preset = checklistPresetFromSchedule(tree);
    expect(preset.items[ITEM_5_15]).toBe('LIM');
    expect(preset.items[ITEM_1_2]).toBe('OK');
    expect(parseChecklistPreset(JSON.stringify(preset))).toEqual(preset);
  });
});

describe('applyChecklistPreset', () => {
  const coded = () => {
    const tree = structuredClone(createDefaultInspectionSchedule().scheduleOfItemsInspected) as Record<string, unknown>;
    const section = tree.distributionEquipment_4_0 as Record<string, unknown>;
    section.rcdsForFaultProtection_4_13 = [
      {id: 'lim', outcome: 'LIM'},
      {id: 'c2', outcome: 'C2', comment: 'No RCD'},
    ];
    section.securityOfFixing_4_2 = [{id: 'lim2', outcome: 'LIM'}];
    return {...tree, scheduleSignatory: {name: 'A. INSPECTOR'}};
  };

  it.each([
    ['Reset', () => checklistPresetFromSchedule(buildAllOkSchedule())],
    ['Domestic', () => checklistPresetFromSchedule(buildDomesticSchedule('TT'))],
  ])('%s keeps a coded item with the entries beside it, and the signatory', (_name, preset) => {
    const out = applyChecklistPreset(coded(), preset());
    expect(getEntriesAt(out, RCD_FAULT_PROTECTION_PATH)).toEqual([
      {id: 'lim', outcome: 'LIM'},
      {id: 'c2', outcome: 'C2', comment: 'No RCD'},
    ]);
    expect(out.scheduleSignatory).toEqual({name: 'A. INSPECTOR'});
  });

  it('replaces a named uncoded item by one fresh entry and leaves unnamed, unknown and invalid ones', () => {
    const input = coded();
    const before = structuredClone(input);
    const preset = {version: 1 as const, items: {'distributionEquipment_4_0.securityOfFixing_4_2': 'OK', 'nope.path': 'NA', [ITEM_1_2]: 'C1'} as never};
    const out = applyChecklistPreset(input, preset);
    const fixed = getEntriesAt(out, 'distributionEquipment_4_0.securityOfFixing_4_2') as {id: string; outcome: string}[];
    expect(fixed).toEqual([{id: expect.any(String), outcome: 'OK'}]);
    expect(fixed[0]!.id).not.toBe('lim2');
    expect(getEntriesAt(out, ITEM_1_2)).toEqual(getEntriesAt(before, ITEM_1_2));
    expect(getEntriesAt(out, 'nope')).toBeUndefined();
    expect(input).toEqual(before);
  });

  it('never writes into the shared default schedule, and gives every applied entry a fresh id', () => {
    const shared = createDefaultInspectionSchedule().scheduleOfItemsInspected;
    const sharedIds = new Set(JSON.stringify(shared).match(/"id":"[^"]+"/g));
    const out = applyChecklistPreset(shared, checklistPresetFromSchedule(buildAllOkSchedule()));
    expect((JSON.stringify(out).match(/"id":"[^"]+"/g) ?? []).filter((id) => sharedIds.has(id))).toEqual([]);
    expect(Object.isFrozen(shared)).toBe(true);
  });
});
