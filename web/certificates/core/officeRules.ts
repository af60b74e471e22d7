import {isDeepEqual, isPlainObject, type PlainObject} from '../../offline/merge.ts';
import {stripDerivedSummaryFields, stripObservationNumbering} from '../eicr/observationOrder.ts';

/** The planner's job fields: what may change on any report, locked or not. */
export const JOB_FIELDS: readonly string[] = [
  'assigneeId', 'scheduledDate', 'status', 'isArchived', 'columnPlacedAt', 'kanbanOrder',
];

/** What the office role may also change while a report is unlocked (full dotted paths). */
export const OFFICE_EDITABLE_FIELDS: readonly string[] = [
  'clientId',
  'siteAddress',
  ...['contractorRefNo', 'name', 'address', 'addressLine1', 'city', 'postcode', 'telNo', 'phone', 'email', 'contactPerson']
    .map((k) => `part1_details.clientDetails.${k}`),
  ...['occupier', 'uprn', 'address', 'addressLine1', 'city', 'postcode', 'telNo']
    .map((k) => `part1_details.installationDetails.${k}`),
];

const ALWAYS_EDITABLE = new Set([...JOB_FIELDS, 'updatedAt', '_originalClientId']);
const OFFICE_EDITABLE = new Set(OFFICE_EDITABLE_FIELDS);

export const CERTIFICATE_EDIT_DENIED =
  'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.';

export const PERMISSION_DENIED_SAVE_MESSAGE =
  'Your account does not have permission to save these changes. Your saved copy is kept on this device. You can download it or discard the unsynced changes.';

const PERMISSION_DENIED_TEXTS = [
  'Certificate edit permission denied.',
  'This row is outside your authorized company or role.',
  'This report is outside your authorized company or role.',
];

export function isPermissionDeniedError(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error ?? '');
  return PERMISSION_DENIED_TEXTS.some((t) => text.includes(t));
}

export function hasPermissionDeniedEntries(entries: readonly {lastError?: unknown}[]): boolean {
  return entries.some((e) => e.lastError !== undefined && e.lastError !== null && isPermissionDeniedError(e.lastError));
}

export function canEditJobFields(role: string | null | undefined): boolean {
  return role === 'admin' || role === 'qs' || role === 'office_staff';
}

export function isTechnicalContentReadOnly(role: string | null | undefined, reportId: string | null | undefined, override = false): boolean {
  return !override && role === 'office_staff' && !!reportId;
}

function withComparableSummary(side: PlainObject): PlainObject {
  return Object.hasOwn(side, 'part5_summary')
    ? {...side, part5_summary: stripDerivedSummaryFields(side.part5_summary)}
    : side;
}

function comparePath(path: string, a: unknown, b: unknown, locked: boolean): boolean {
  if (isDeepEqual(a, b)) return true;
  if ((a === null || a === undefined) && (b === null || b === undefined)) return true;
  if (ALWAYS_EDITABLE.has(path) || (!locked && OFFICE_EDITABLE.has(path))) return true;
  if (isPlainObject(a) || isPlainObject(b)) {
    const left = isPlainObject(a) ? a : {};
    const right = isPlainObject(b) ? b : {};
    for (const key of new Set([...Object.keys(left), ...Object.keys(right)])) {
      if (!comparePath(path ? `${path}.${key}` : key, left[key], right[key], locked)) return false;
    }
    return true;
  }
  return false;
}

export function isJobDetailsOnlyChange(before: PlainObject, after: PlainObject, locked = !!before.lockReferenceNumber): boolean {
  return comparePath('', withComparableSummary(before), withComparableSummary(after), locked);
}

export function isJobDetailsOnlyPatch(row: PlainObject, patch: PlainObject, locked = !!row.lockReferenceNumber): boolean {
  return isJobDetailsOnlyChange(row, {...row, ...patch}, locked);
}

/** Circuit JSON detail keys and the flat columns that mirror them. */
export const CIRCUIT_DETAIL_COLUMNS: Readonly<Record<string, Readonly<Record<string, Readonly<Record<string, string>>>>>> = {
  report_circuits: {
    opdDetails: {bsEn: 'opd_bsEn', type: 'opd_type', ratingA: 'opd_ratingA', capacityKa: 'opd_capacityKa', maxZsOhms: 'opd_maxZsOhms'},
    rcdDetails: {bsEn: 'rcd_bsEn', type: 'rcd_type', ratingA: 'rcd_ratingA', operatingCurrentMa: 'rcd_operatingCurrentMa'},
  },
  report_circuit_tests: {
    continuityResults: {r1: 'cont_r1', rn: 'cont_rn', r2_cpc: 'cont_r2_cpc', R1R2: 'cont_R1R2', R2_end_to_end: 'cont_R2_end_to_end'},
    insulationResistanceResults: {L_L_MOhms: 'ins_L_L_MOhms', L_E_MOhms: 'ins_L_E_MOhms', testVoltageVDC: 'ins_testVoltageVDC'},
    rcdTestResults: {operatingTimeMs: 'rcd_operatingTimeMs', testButtonOk: 'rcd_testButtonOk'},
    afddTestResults: {testButtonOk: 'afdd_testButtonOk'},
  },
};

function withoutMirroredKeys(value: unknown, mirror: Readonly<Record<string, string>>): unknown {
  const source = value === null ? {} : value;
  if (!isPlainObject(source)) return source;
  const copy: PlainObject = {...source};
  for (const key of Object.keys(mirror)) delete copy[key];
  return copy;
}

/** True when some field of base differs from the current row (the row changed since the writer saw it). */
export function rowChangedFromBase(table: string, base: PlainObject, current: PlainObject): boolean {
  const comparedBase = table === 'report_observations' ? stripObservationNumbering(base) : base;
  const details = CIRCUIT_DETAIL_COLUMNS[table];
  for (const key of Object.keys(comparedBase)) {
    if (isDeepEqual(current[key], comparedBase[key])) continue;
    const mirror = details?.[key];
    if (mirror) {
      const mirrorsEqual = Object.values(mirror).every(
        (col) => Object.hasOwn(comparedBase, col) && Object.hasOwn(current, col) && isDeepEqual(comparedBase[col], current[col]),
      );
      const restBase = withoutMirroredKeys(comparedBase[key], mirror);
      const restCurrent = withoutMirroredKeys(current[key], mirror);
      if (mirrorsEqual && isPlainObject(restBase) && isPlainObject(restCurrent) && isDeepEqual(restBase, restCurrent)) continue;
    }
    return true;
  }
  return false;
}

export const INSTRUMENT_TYPES: readonly string[] = [
  'Portable Appliance Tester', 'Multifunction Tester', 'Continuity Tester', 'Insulation Resistance Tester',
  'Earth Fault Loop Impedance Tester', 'Earth Electrode Resistance Tester', 'RCD Tester',
  'Sound Pressure Level Meter', 'Light Meter', 'Ventilation Test Instrument',
];

/** One tester default per user and instrument type; both parts are encoded so ":" stays a unique separator. */
export function testerEquipmentSlotId(userId: string, instrumentType: string): string {
  return `${encodeURIComponent(userId)}:${encodeURIComponent(instrumentType)}`;
}

export function assertValidTesterDefault(
  defaultRow: PlainObject,
  userRow: PlainObject | null | undefined,
  instrumentRow: PlainObject | null | undefined,
): void {
  if (
    !userRow || !instrumentRow ||
    defaultRow.userId !== userRow.id || defaultRow.instrumentId !== instrumentRow.id ||
    defaultRow.companyId !== userRow.companyId || defaultRow.companyId !== instrumentRow.companyId
  ) {
    throw new Error('The tester and instrument must belong to your company.');
  }
  if (defaultRow.instrumentType !== instrumentRow.instrumentType || !INSTRUMENT_TYPES.includes(String(defaultRow.instrumentType))) {
    throw new Error('The default must match the instrument type.');
  }
  if (typeof instrumentRow.serialNumber !== 'string' || instrumentRow.serialNumber.trim() === '') {
    throw new Error('Add a serial number before assigning this instrument.');
  }
  if (defaultRow.id !== testerEquipmentSlotId(String(defaultRow.userId), String(defaultRow.instrumentType))) {
    throw new Error('Invalid tester equipment slot.');
  }
}
