import {isPlainObject, type PlainObject} from '../../../base/merge.ts';
import {EIC_INSPECTION_ITEMS, type EICInspectionOutcome} from '../eicInspectionItems.ts';

// The rules of the EIC technical step (Parts 5 to 7), without the DOM.

/** The stored form of a tick box: "✓" when ticked, null when cleared. */
export type TickValue = '✓' | null;

/** Older rows and the intake may store true; both read as ticked. */
export function isTicked(value: unknown): boolean {
  return value === true || value === '✓';
}

export function tickValue(checked: boolean): TickValue {
  return checked ? '✓' : null;
}

const isEmpty = (value: unknown) => value === undefined || value === null || (typeof value === 'string' && value.trim() === '');

/**
 * The supply parameters a report opened at the Technical step takes when they
 * are empty: Uo 230 V and 50 Hz. Null when both are already there, so a value
 * the user typed is never replaced.
 */
export function supplyDefaultsPatch(part5: unknown): PlainObject | null {
  const current = isPlainObject(part5) ? part5 : {};
  const params = isPlainObject(current.supplyParameters) ? current.supplyParameters : {};
  const fill: PlainObject = {};
  if (isEmpty(params.nominalVoltageToEarthV)) fill.nominalVoltageToEarthV = '230';
  if (isEmpty(params.nominalFrequencyHz)) fill.nominalFrequencyHz = '50';
  if (Object.keys(fill).length === 0) return null;
  return {...current, supplyParameters: {...params, ...fill}};
}

/**
 * Part 7 with every item that has no value marked satisfactory, or null when
 * all 14 have one; "✓" and "N/A" (or anything else stored) are kept.
 */
export function inspectionPrefillPatch(part7: unknown): PlainObject | null {
  const current = isPlainObject(part7) ? part7 : {};
  const items = isPlainObject(current.items) ? current.items : {};
  const missing = EIC_INSPECTION_ITEMS.filter((item) => isEmpty(items[item.key]));
  if (missing.length === 0) return null;
  return {...current, items: {...items, ...Object.fromEntries(missing.map((item) => [item.key, '✓']))}};
}

/** What a row shows: only "✓" reads as satisfactory, anything else as N/A. */
export function inspectionOutcomeShown(value: unknown): EICInspectionOutcome {
  return value === '✓' ? '✓' : 'N/A';
}

/** A click on a row: "✓" becomes "N/A", anything else "✓". */
export function nextInspectionOutcome(value: unknown): EICInspectionOutcome {
  return value === '✓' ? 'N/A' : '✓';
}

export interface TickOption {
  key: string;
  label: string;
  description?: string;
}

/** The system types offered: AM4 splits TN-C-S into PME and PNB. */
export function systemTypeOptions(am4: boolean): readonly TickOption[] {
  return am4
    ? [
        {key: 'tnc', label: 'TN-C'},
        {key: 'tns', label: 'TN-S'},
        {key: 'tncsPme', label: 'TN-C-S (PME)'},
        {key: 'tncsPnb', label: 'TN-C-S (PNB)'},
        {key: 'tt', label: 'TT'},
        {key: 'it', label: 'IT'},
      ]
    : [
        {key: 'tnc', label: 'TN-C'},
        {key: 'tns', label: 'TN-S'},
        {key: 'tncs', label: 'TN-C-S'},
        {key: 'tt', label: 'TT'},
        {key: 'it', label: 'IT'},
      ];
}

export const LIVE_CONDUCTOR_OPTIONS: readonly TickOption[] = [
  {key: 'ac_1ph_2w', label: 'AC 1-phase, 2-wire'},
  {key: 'ac_2ph_3w', label: '2-phase, 3-wire'},
  {key: 'ac_3ph_3w', label: '3-phase, 3-wire'},
  {key: 'ac_3ph_4w', label: '3-phase, 4-wire'},
  {key: 'dc_2w', label: 'DC 2-wire'},
  {key: 'dc_3w', label: '3-wire'},
];

export const MEANS_OF_EARTHING_OPTIONS: readonly TickOption[] = [
  {key: 'distributorFacility', label: "Distributor's facility", description: 'Supply earthing provided by the distributor'},
  {key: 'installationEarthElectrode', label: 'Installation earth electrode(s)', description: 'Local earthing via rods, tapes, or plates'},
];

export function bondingConnectionOptions(am4: boolean): readonly TickOption[] {
  return [
    {key: 'waterInstallationPipes', label: 'Water installation pipes'},
    {key: 'gasInstallationPipes', label: 'Gas installation pipes'},
    {key: 'structuralSteel', label: 'Structural steel'},
    {key: 'oilInstallationPipes', label: 'Oil installation pipes'},
    {key: 'lightningProtection', label: am4 ? 'Lightning protection system, where present' : 'Lightning protection'},
  ];
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/** A conductor as applied from a template: the tick stored as "✓" or null, the object's other fields kept. */
export function withConductorValues(current: unknown, values: {material: string; csaMm2: string; connectionContinuityVerified: boolean}): PlainObject {
  const base = isPlainObject(current) ? current : {};
  return {...base, material: text(values.material), csaMm2: text(values.csaMm2), connectionContinuityVerified: tickValue(values.connectionContinuityVerified)};
}
