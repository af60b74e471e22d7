import {cloneJson, isPlainObject, type PlainObject} from '../../base/merge.ts';
import type {CertificateRevision} from '../../data/reportTypes.ts';
import {isObservationStatusKey, toStatusKey} from '../status/statusRules.ts';
import {withObservationAdded, withObservationsDeleted, type EicrEditableReport, type EicrObservationPatch} from '../../data/observationEdits.ts';
import {findAnchoredObservation, getObservationAnchorByRef, type ObservationLike} from '../../domain/observationOrder.ts';

// The rules of the summary step (Parts 6 to 8 of the EICR), without the DOM:
// the status rows, their anchor references, and the writes that keep a coded
// status and the observation that explains it in one change.

export interface StatusRow {
  key: string;
  label: string;
  /** Small type beneath the label (the TN-C-S rows of AM4). */
  sublabel?: string;
  /** Dotted path of the status in the report. */
  path: string;
  anchorRef: string;
  itemName: string;
}

const SYSTEM = 'part7_supply_earthing.systemTypeAndEarthing.';
const LIVE = 'part7_supply_earthing.liveConductors.';
const BONDING = 'part8_earthing_arrangements.protectiveBondingConnections.';

const systemRow = (key: string, label: string, sublabel?: string): StatusRow => ({
  key,
  label: sublabel ? 'TN-C-S' : label,
  ...(sublabel ? {sublabel} : {}),
  path: SYSTEM + key,
  anchorRef: `P7 - System Type: ${label}`,
  itemName: `System Type: ${label}`,
});

export function systemTypeRows(revision: CertificateRevision): StatusRow[] {
  const tncs = revision === 'AM4' ? [systemRow('tncsPme', 'TN-C-S (PME)', 'PME'), systemRow('tncsPnb', 'TN-C-S (PNB)', 'PNB')] : [systemRow('tncs', 'TN-C-S')];
  return [systemRow('tnc', 'TN-C'), systemRow('tns', 'TN-S'), ...tncs, systemRow('tt', 'TT'), systemRow('it', 'IT')];
}

export const LIVE_CONDUCTOR_ROWS: readonly StatusRow[] = (
  [
    ['ac_1ph_2w', '1ph 2w'],
    ['ac_2ph_3w', '2ph 3w'],
    ['ac_3ph_3w', '3ph 3w'],
    ['ac_3ph_4w', '3ph 4w'],
    ['dc_2w', 'dc 2w'],
    ['dc_3w', 'dc 3w'],
  ] as const
).map(([key, label]) => ({key, label, path: LIVE + key, anchorRef: `P7 - Live Conductors: ${label}`, itemName: `Live Conductor Type: ${label}`}));

export const BONDING_ROWS: readonly StatusRow[] = (
  [
    ['waterPipes', 'Water Pipes'],
    ['gasPipes', 'Gas Pipes'],
    ['structuralSteel', 'Structural Steel'],
    ['oilPipes', 'Oil Pipes'],
    ['lightningProtection', 'Lightning Protection'],
  ] as const
).map(([key, label]) => ({key, label, path: BONDING + key, anchorRef: `P8 - Bonding: ${label}`, itemName: `Bonding Connection: ${label}`}));

export const EXTERNAL_ZE_REF = 'P7 - External Ze';
export const EXTERNAL_ZE_LOCATION = 'Part 7 - External earth fault loop impedance (Ze)';

/** The text a new status observation starts with: "<anchor reference> <item name>". */
export function statusObservationText(row: Pick<StatusRow, 'anchorRef' | 'itemName'>): string {
  return `${row.anchorRef} ${row.itemName}`;
}

/** Three-state box: true, then "N/A", then false, then true again; an unset box stores true first. */
export function nextTriState(value: unknown): true | 'N/A' | false {
  if (value === true) return 'N/A';
  if (value === 'N/A') return false;
  return true;
}

export function triStateLook(value: unknown): {checked: boolean | 'indeterminate'; badge: '✓ Yes' | 'N/A' | 'No'} {
  if (value === true) return {checked: true, badge: '✓ Yes'};
  if (value === false) return {checked: false, badge: 'No'};
  return {checked: 'indeterminate', badge: 'N/A'};
}

/** The report's premise type from Part 3: the first flag set of dwelling, commercial, industrial, other. */
export function premiseTypeOf(part3: unknown): string | undefined {
  const description = isPlainObject(part3) ? part3.premisesDescription : undefined;
  if (!isPlainObject(description)) return undefined;
  return ['dwelling', 'commercial', 'industrial', 'other'].find((k) => !!description[k]);
}

type Part = 'part7_supply_earthing' | 'part8_earthing_arrangements';

function splitPath(path: string): {part: Part; keys: string[]} {
  const [part, ...keys] = path.split('.');
  return {part: part as Part, keys};
}

function setIn(target: PlainObject, keys: readonly string[], value: unknown): void {
  let node = target;
  for (const key of keys.slice(0, -1)) {
    if (!isPlainObject(node[key])) node[key] = {};
    node = node[key] as PlainObject;
  }
  if (value === undefined) delete node[keys.at(-1)!];
  else node[keys.at(-1)!] = value;
}

/** The whole top-level part with one value set, copied from the given (latest) report. */
export function partWithValue(report: PlainObject, path: string, value: unknown): PlainObject {
  const {part, keys} = splitPath(path);
  const copy = isPlainObject(report[part]) ? cloneJson(report[part] as PlainObject) : {};
  setIn(copy, keys, value);
  return {[part]: copy};
}

export interface StatusWrite {
  patch: PlainObject;
  deletedObservationIds: string[];
}

function part8Links(report: PlainObject): PlainObject | null {
  const part8 = report.part8_earthing_arrangements;
  return isPlainObject(part8) && isPlainObject(part8.statusObservationIds) ? part8.statusObservationIds : null;
}

/**
 * A status chosen on a Part 7 or Part 8 row. Leaving a code deletes the
 * observation that explained it in the same change, so a status and its
 * observation never disagree.
 */
export function withStatusChoice(report: PlainObject, row: Pick<StatusRow, 'path' | 'anchorRef'>, value: unknown): StatusWrite {
  const explained = statusChoiceDeletes(report, row);
  if (!explained) return {patch: partWithValue(report, row.path, value), deletedObservationIds: []};
  const deletion = withObservationsDeleted(report as EicrEditableReport, [explained]);
  const merged = {...report, ...deletion} as PlainObject;
  return {patch: {...deletion, ...partWithValue(merged, row.path, value)}, deletedObservationIds: [explained]};
}

/**
 * The id of the observation that any other choice on a coded Part 7 or Part 8
 * row deletes (the one explaining the code), or null when the code has none,
 * as when its observation dialog was closed unsaved.
 */
export function statusChoiceDeletes(report: PlainObject | null | undefined, row: Pick<StatusRow, 'path' | 'anchorRef'>): string | null {
  if (!report || !isObservationStatusKey(toStatusKey(readPath(report, row.path)))) return null;
  const explained = findAnchoredObservation((report.observations ?? []) as ObservationLike[], row.anchorRef, part8Links(report));
  return typeof explained?.id === 'string' ? explained.id : null;
}

/**
 * A new observation saved from the dialog of a status row: the code the
 * inspector chose in the dialog is stored, and written at the status in the
 * same change.
 */
export function withStatusObservationAdded(report: PlainObject, observation: ObservationLike & {id: string; code: string}, anchorRef: string): PlainObject {
  const added: EicrObservationPatch = withObservationAdded(report as EicrEditableReport, observation);
  const anchor = getObservationAnchorByRef(anchorRef);
  if (!anchor) return {...added};
  return {...added, ...partWithValue(report, anchor.path, observation.code)};
}

export function readPath(report: unknown, path: string): unknown {
  let node: unknown = report;
  for (const key of path.split('.')) {
    if (!isPlainObject(node)) return undefined;
    node = node[key];
  }
  return node;
}
