import {cloneJson, isPlainObject, type PlainObject} from '../../base/merge.ts';
import {createId} from '../../base/createId.ts';
import type {ChecklistOutcome, ChecklistPreset} from '../../domain/snippetCatalogue.ts';
import {listScheduleItemPaths} from '../../domain/inspectionSchedule.ts';
import {countCodedEntries, getEntriesAt, setEntriesAt, type ScheduleTree} from './scheduleEdits.ts';

// Checklist presets: a named outcome ("OK", "LIM" or "NA") per schedule item
// that fills the schedule in one step. A preset never touches an item that
// carries an observation code, so every observation (and the entries beside
// it) survives any preset.

export type {ChecklistOutcome, ChecklistPreset};

const PRESET_VALUES: ReadonlySet<string> = new Set(['OK', 'LIM', 'NA']);

/** Item 4.13: "OK" in the domestic schedule of a TT installation, "NA" otherwise. */
export const RCD_FAULT_PROTECTION_PATH = 'distributionEquipment_4_0.rcdsForFaultProtection_4_13';

/** The domestic schedule's items that are not "OK" (4.13 aside: it follows the earthing system). */
export const DOMESTIC_CHECKLIST_PRESET: Readonly<Record<string, ChecklistOutcome>> = {
  'parallelSwitchedSources_2_0.switchedAlternativeArrangements_2_1': 'NA',
  'parallelSwitchedSources_2_0.parallelArrangements_2_2': 'NA',
  'methodsOfProtection_3_0.felvRequirements_3_2': 'NA',
  'methodsOfProtection_3_0.otherMethodsProtection_3_3.nonConductingLocation': 'NA',
  'methodsOfProtection_3_0.otherMethodsProtection_3_3.earthFreeLocalEquipotentialBonding': 'NA',
  'methodsOfProtection_3_0.otherMethodsProtection_3_3.electricalSeparation': 'NA',
  'methodsOfProtection_3_0.otherMethodsProtection_3_3.reinforcedInsulation': 'NA',
  'methodsOfProtection_3_0.otherMethodsProtection_3_3.adsNotFeasibleProvisions': 'NA',
  'distributionEquipment_4_0.presenceEffectivenessObstacles_4_8': 'NA',
  'distributionEquipment_4_0.presenceAlternativeSupplyWarning_4_18': 'NA',
  'distributionEquipment_4_0.presenceOtherRequiredLabelling_4_20': 'NA',
  'distributionCircuits_5_0.nonSheathedCablesProtected_5_4': 'NA',
  'distributionCircuits_5_0.cableSuitableDirectSunlight_5_13': 'NA',
  'distributionCircuits_5_0.cablesConcealedProtected_5_14.installedInPrescribedZones': 'NA',
  'distributionCircuits_5_0.cablesConcealedProtected_5_14.incorporatingEarthedArmourSheathEtc': 'NA',
  'distributionCircuits_5_0.provisionFireBarriersSealingThermal_5_15': 'LIM',
  'distributionCircuits_5_0.band2CablesSegregatedBand1_5_16': 'LIM',
  'distributionCircuits_5_0.cablesSegregatedNonElectricalServices_5_17': 'LIM',
  'distributionCircuits_5_0.temperatureRatingCableInsulation_5_24': 'LIM',
  // The stored key of 6.11 is kept although the item's text is about concealed cables.
  'finalCircuits_6_0.cableSuitableDirectSunlight_6_11': 'LIM',
  'finalCircuits_6_0.cablesConcealedProtected_6_12.installedInPrescribedZones': 'LIM',
  'finalCircuits_6_0.cablesConcealedProtected_6_12.incorporatingEarthedArmourSheathEtc': 'LIM',
  'finalCircuits_6_0.rcdAdditionalProtection30mA_6_13.supplyMobileEquipmentOutdoors': 'NA',
  'finalCircuits_6_0.provisionFireBarriersSealingThermal_6_14': 'LIM',
  'finalCircuits_6_0.band2CablesSegregatedBand1_6_15': 'LIM',
  'finalCircuits_6_0.cablesSegregatedNonElectricalServices_6_16': 'LIM',
  'isolationAndSwitching_7_0.isolators_7_1.capableOfBeingSecuredOff': 'NA',
  'isolationAndSwitching_7_0.isolators_7_1.warningLabelWhereSingleDeviceIsolationNeeded': 'NA',
  'isolationAndSwitching_7_0.switchingOffMechanicalMaintenance_7_2.presenceConditionAppropriateDevices': 'NA',
  'isolationAndSwitching_7_0.switchingOffMechanicalMaintenance_7_2.capableOfBeingSecuredOff': 'NA',
  'isolationAndSwitching_7_0.emergencySwitchingOff_7_3.presenceConditionAppropriateDevices': 'NA',
  'isolationAndSwitching_7_0.emergencySwitchingOff_7_3.readilyAccessible': 'NA',
  'isolationAndSwitching_7_0.emergencySwitchingOff_7_3.correctOperationVerified': 'NA',
  'isolationAndSwitching_7_0.emergencySwitchingOff_7_3.clearlyIdentified': 'NA',
  'currentUsingEquipmentPermanentlyConnected_8_0.cableEntryHolesSealedLuminaires_8_6': 'LIM',
  'specialLocationsInstallations_9_0.locationContainingBathShower_9_1.selvPelvRequirementsMet': 'NA',
  'specialLocationsInstallations_9_0.locationContainingBathShower_9_1.shaverSupplyUnitsCompliant': 'NA',
  'specialLocationsInstallations_9_0.locationContainingBathShower_9_1.presenceSupplementaryBonding': 'NA',
  'specialLocationsInstallations_9_0.locationContainingBathShower_9_1.lvSocketOutletsMinDistanceZone1': 'NA',
  'specialLocationsInstallations_9_0.otherSpecialLocationsInstallations_9_2': 'NA',
  prosumerLowVoltageInstallation_10_0: 'NA',
};

function treeWithEvery(outcome: (path: string) => ChecklistOutcome): ScheduleTree {
  const tree: ScheduleTree = {};
  for (const path of listScheduleItemPaths()) setEntriesAt(tree, path, [{id: createId(), outcome: outcome(path)}]);
  return tree;
}

export function buildAllOkSchedule(): ScheduleTree {
  return treeWithEvery(() => 'OK');
}

/** The domestic schedule for a system type code of `getSystemTypeCode` ("TT", "TNS", ... or null). */
export function buildDomesticSchedule(systemType: string | null | undefined): ScheduleTree {
  const rcd: ChecklistOutcome = systemType === 'TT' ? 'OK' : 'NA';
  return treeWithEvery((path) => (path === RCD_FAULT_PROTECTION_PATH ? rcd : (DOMESTIC_CHECKLIST_PRESET[path] ?? 'OK')));
}

/**
 * The preset a schedule stands for, always with all 140 paths: an item with
 * no coded entry gives its first "OK", "LIM" or "NA" outcome; a coded item,
 * a missing list or one with no such outcome gives "OK".
 */
export function checklistPresetFromSchedule(schedule: unknown): ChecklistPreset {
  const items: Record<string, ChecklistOutcome> = {};
  for (const path of listScheduleItemPaths()) {
    const entries = getEntriesAt(schedule, path);
    let value: ChecklistOutcome = 'OK';
    if (Array.isArray(entries) && countCodedEntries(entries) === 0) {
      const first = entries.find((e) => isPlainObject(e) && PRESET_VALUES.has(e.outcome as string)) as PlainObject | undefined;
      if (first) value = first.outcome as ChecklistOutcome;
    }
    items[path] = value;
  }
  return {version: 1, items};
}

/**
 * A copy of the schedule with each known path of the preset replaced by one
 * fresh entry of its value, unless the item holds a coded entry. Unknown
 * paths and values are ignored; other keys (the signatory) are carried along.
 */
export function applyChecklistPreset(schedule: unknown, preset: ChecklistPreset): ScheduleTree {
  const tree: ScheduleTree = isPlainObject(schedule) ? cloneJson(schedule) : {};
  const known = new Set(listScheduleItemPaths());
  for (const [path, value] of Object.entries(preset.items ?? {})) {
    if (!known.has(path) || !PRESET_VALUES.has(value)) continue;
    if (countCodedEntries(getEntriesAt(tree, path)) > 0) continue;
    setEntriesAt(tree, path, [{id: createId(), outcome: value}]);
  }
  return tree;
}

export function describeChecklistPreset(preset: ChecklistPreset): string {
  const values = Object.values(preset.items ?? {});
  const count = (v: string) => values.filter((x) => x === v).length;
  return `${count('OK')} ✓ · ${count('LIM')} LIM · ${count('NA')} N/A`;
}
