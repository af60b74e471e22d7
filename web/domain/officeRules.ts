import {isDeepEqual, isPlainObject, type PlainObject} from '../base/merge.ts';
import {stripDerivedSummaryFields, stripObservationNumbering} from './observationOrder.ts';

/** The planner's job fields: what may change on any report, locked or not. */
export const JOB_FIELDS: readonly string[] = ['assigneeId', 'scheduledDate', 'status', 'isArchived', 'columnPlacedAt', 'kanbanOrder'];

/** What the office role may also change while a report is unlocked (full dotted paths). */
export const OFFICE_EDITABLE_FIELDS: readonly string[] = [
  'clientId',
  'siteAddress',
  ...['contractorRefNo', 'name', 'address', 'addressLine1', 'city', 'postcode', 'telNo', 'phone', 'email', 'contactPerson'].map(
    (k) => `part1_details.clientDetails.${k}`,
  ),
  ...['occupier', 'uprn', 'address', 'addressLine1', 'city', 'postcode', 'telNo'].map((k) => `part1_details.installationDetails.${k}`),
];

const ALWAYS_EDITABLE = new Set([...JOB_FIELDS, 'updatedAt', '_originalClientId']);
const OFFICE_EDITABLE = new Set(OFFICE_EDITABLE_FIELDS);

export const OFFICE_ROLE_MESSAGE = 'Your office role can manage job details, but cannot edit technical certificate content.';

export const CERTIFICATE_EDIT_DENIED = `Certificate edit permission denied. ${OFFICE_ROLE_MESSAGE}`;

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
  return Object.hasOwn(side, 'part5_summary') ? {...side, part5_summary: stripDerivedSummaryFields(side.part5_summary)} : side;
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

/** No photos, however a writer spelled it: the form fills a missing list in with [], older rows hold null. */
const noPhotos = (value: unknown) => value === null || value === undefined || (Array.isArray(value) && value.length === 0);

/** True when some field of base differs from the current row (the row changed since the writer saw it). */
export function rowChangedFromBase(table: string, base: PlainObject, current: PlainObject): boolean {
  const observation = table === 'report_observations';
  const comparedBase = observation ? stripObservationNumbering(base) : base;
  const details = CIRCUIT_DETAIL_COLUMNS[table];
  for (const key of Object.keys(comparedBase)) {
    if (isDeepEqual(current[key], comparedBase[key])) continue;
    if (observation && key === 'photos' && noPhotos(current[key]) && noPhotos(comparedBase[key])) continue;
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
  'Portable Appliance Tester',
  'Multifunction Tester',
  'Continuity Tester',
  'Insulation Resistance Tester',
  'Earth Fault Loop Impedance Tester',
  'Earth Electrode Resistance Tester',
  'RCD Tester',
  'Sound Pressure Level Meter',
  'Light Meter',
  'Ventilation Test Instrument',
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
    !userRow ||
    !instrumentRow ||
    defaultRow.userId !== userRow.id ||
    defaultRow.instrumentId !== instrumentRow.id ||
    defaultRow.companyId !== userRow.companyId ||
    defaultRow.companyId !== instrumentRow.companyId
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

// ---- Value functions --------------------------------------------------------

/** Follows a dotted path through plain objects only; an array or a missing key on the way gives undefined. */
export function getAtPath(object: unknown, path: string): unknown {
  let value: unknown = object;
  for (const key of path.split('.')) {
    if (!isPlainObject(value) || !Object.hasOwn(value, key)) return undefined;
    value = value[key];
  }
  return value;
}

const NOT_APPLICABLE_TEXT = /^(?:n\s*\/?\s*a|none|not applicable|[-–—]+)$/i;

/** A text an inspector really wrote: not blank, not "N/A", "none", "not applicable" or only dashes. */
export function hasApplicableText(value: unknown): boolean {
  if (typeof value !== 'string') return false;
  const text = value.trim();
  return text !== '' && !NOT_APPLICABLE_TEXT.test(text);
}

/** yyyy-MM-dd of a real calendar day from 0001-01-01. */
export function isValidIsoDate(value: unknown): value is string {
  if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(value) || value < '0001-01-01') return false;
  const date = new Date(`${value}T00:00:00Z`);
  return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === value;
}

export const EICR_OVERALL_ASSESSMENTS: readonly string[] = [
  'Satisfactory',
  'Unsatisfactory',
  'Further investigation required without delay',
  'Further investigation required',
];

// ---- Instruments and signatures -------------------------------------------

export interface InstrumentSlot {
  key: string;
  label: string;
  instrumentType: string;
}

export const EICR_INSTRUMENT_SLOTS: readonly InstrumentSlot[] = [
  {key: 'multiFunctionSN', label: 'Multi-function tester', instrumentType: 'Multifunction Tester'},
  {key: 'continuitySN', label: 'Continuity tester', instrumentType: 'Continuity Tester'},
  {key: 'insulationResistanceSN', label: 'Insulation resistance', instrumentType: 'Insulation Resistance Tester'},
  {key: 'earthFaultLoopImpedanceSN', label: 'Earth fault loop impedance', instrumentType: 'Earth Fault Loop Impedance Tester'},
  {key: 'earthElectrodeResistanceSN', label: 'Earth electrode resistance', instrumentType: 'Earth Electrode Resistance Tester'},
  {key: 'rcdSN', label: 'RCD tester', instrumentType: 'RCD Tester'},
];

export const TEST_INSTRUMENTS_PATH = 'part11b_test_summary.testInstruments';

export type EicrRequiredDetailKind = 'inspectionDate' | 'assessment' | 'nextDate' | 'group' | 'instruments' | 'signature';

export interface EicrRequiredDetail {
  id: string;
  title: string;
  part: string;
  step: number;
  path: string;
  kind: EicrRequiredDetailKind;
  options?: readonly {key: string; label: string}[] | readonly InstrumentSlot[];
  nameKey?: string;
  signatureKey?: string;
  message?: string;
}

export const EICR_SIGNATURE_BLOCKS: readonly EicrRequiredDetail[] = [
  {
    id: 'inspector',
    title: 'Inspector declaration',
    part: 'Part 4',
    step: 1,
    path: 'part4_details.declaration',
    kind: 'signature',
    nameKey: 'inspectorName',
    signatureKey: 'inspectorSignature',
  },
  {
    id: 'reviewer',
    title: 'Report review',
    part: 'Part 4',
    step: 1,
    path: 'part4_details.review',
    kind: 'signature',
    nameKey: 'reviewerName',
    signatureKey: 'reviewerSignature',
  },
  {
    id: 'scheduleSignatory',
    title: 'Inspection schedule signature',
    part: 'Part 9',
    step: 4,
    path: 'part9_inspection_schedule.scheduleOfItemsInspected.scheduleSignatory',
    kind: 'signature',
    nameKey: 'name',
    signatureKey: 'signature',
  },
  {
    id: 'testedBy',
    title: 'Test results signature',
    part: 'Part 11B',
    step: 5,
    path: 'part11b_test_summary.testedBy',
    kind: 'signature',
    nameKey: 'name',
    signatureKey: 'signature',
  },
];

const options = (...pairs: [string, string][]) => pairs.map(([key, label]) => ({key, label}));

export function getEicrRequiredDetails(report: PlainObject | null | undefined): EicrRequiredDetail[] {
  const am4 = report?.certificateRevision === 'AM4';
  return [
    {id: 'inspectionDate', title: 'Date of inspection', part: 'Part 2', step: 1, path: 'part2_details.inspectionDates', kind: 'inspectionDate'},
    {id: 'assessment', title: 'Overall assessment', part: 'Part 3', step: 1, path: 'part3_details.overallAssessment', kind: 'assessment'},
    {id: 'nextDate', title: 'Next inspection date', part: 'Part 4', step: 1, path: 'part4_details.recommendation.nextInspectionDate', kind: 'nextDate'},
    {
      id: 'system',
      title: 'System type and earthing',
      part: 'Part 7',
      step: 3,
      path: 'part7_supply_earthing.systemTypeAndEarthing',
      kind: 'group',
      options: options(
        ['tnc', 'TN-C'],
        ['tns', 'TN-S'],
        ...(am4
          ? ([
              ['tncsPme', 'TN-C-S (PME)'],
              ['tncsPnb', 'TN-C-S (PNB)'],
            ] as [string, string][])
          : ([['tncs', 'TN-C-S']] as [string, string][])),
        ['tt', 'TT'],
        ['it', 'IT'],
      ),
    },
    {
      id: 'conductors',
      title: 'Number and type of live conductors',
      part: 'Part 7',
      step: 3,
      path: 'part7_supply_earthing.liveConductors',
      kind: 'group',
      options: options(
        ['ac_1ph_2w', '1ph 2w'],
        ['ac_2ph_3w', '2ph 3w'],
        ['ac_3ph_3w', '3ph 3w'],
        ['ac_3ph_4w', '3ph 4w'],
        ['dc_2w', 'dc 2w'],
        ['dc_3w', 'dc 3w'],
      ),
    },
    {
      id: 'earthing',
      title: 'Means of earthing',
      part: 'Part 8',
      step: 3,
      path: 'part8_earthing_arrangements.meansOfEarthing',
      kind: 'group',
      options: options(['distributorFacility', 'Distributor facility'], ['installationEarthElectrode', 'Installation earth electrode']),
    },
    {
      id: 'bonding',
      title: 'Bonding connection status',
      part: 'Part 8',
      step: 3,
      path: 'part8_earthing_arrangements.protectiveBondingConnections',
      kind: 'group',
      options: options(
        ['waterPipes', 'Water pipes'],
        ['gasPipes', 'Gas pipes'],
        ['structuralSteel', 'Structural steel'],
        ['oilPipes', 'Oil pipes'],
        ['lightningProtection', 'Lightning protection'],
      ),
    },
    {id: 'instruments', title: 'Test instruments', part: 'Part 11B', step: 5, path: TEST_INSTRUMENTS_PATH, kind: 'instruments', options: EICR_INSTRUMENT_SLOTS},
    ...EICR_SIGNATURE_BLOCKS.map((block) => ({...block})),
  ];
}

const STATUS_CODES = new Set(['C1', 'C2', 'C3', 'FI', 'LIM']);
const GROUPS_WITH_OTHER = new Set(['bonding', 'conductors']);

/** Undefined when the detail is satisfied, else the message that says what is missing. */
export function checkEicrRequiredDetail(report: PlainObject | null | undefined, detail: EicrRequiredDetail): string | undefined {
  const value = getAtPath(report, detail.path);
  switch (detail.kind) {
    case 'inspectionDate':
      return isValidIsoDate(value) ? undefined : 'Enter a valid date of inspection.';
    case 'nextDate': {
      if (!isValidIsoDate(value)) return 'Enter a valid next inspection date.';
      const inspected = getAtPath(report, 'part2_details.inspectionDates');
      return isValidIsoDate(inspected) && value <= inspected ? 'Choose a date after the inspection date.' : undefined;
    }
    case 'assessment':
      return typeof value === 'string' && EICR_OVERALL_ASSESSMENTS.includes(value) ? undefined : 'Select an overall assessment.';
    case 'signature': {
      const complete =
        hasApplicableText(getAtPath(report, `${detail.path}.${detail.nameKey}`)) &&
        hasApplicableText(getAtPath(report, `${detail.path}.${detail.signatureKey}`)) &&
        isValidIsoDate(getAtPath(report, `${detail.path}.date`));
      return complete ? undefined : 'Complete the name, signature and date.';
    }
    case 'instruments':
      return EICR_INSTRUMENT_SLOTS.some((slot) => hasApplicableText(getAtPath(value, slot.key))) ? undefined : 'Record at least one instrument serial number.';
    case 'group': {
      const values = (detail.options ?? []).map((o) => getAtPath(value, o.key));
      const passes =
        values.some((v) => v === true) ||
        (detail.id !== 'earthing' && values.some((v) => typeof v === 'string' && STATUS_CODES.has(v))) ||
        (GROUPS_WITH_OTHER.has(detail.id) && hasApplicableText(getAtPath(value, 'other')));
      return passes ? undefined : 'Record at least one applicable entry. Blank and N/A entries do not count.';
    }
  }
}

export function getMissingEicrRequiredDetails(report: PlainObject | null | undefined, skippedIds: readonly string[] = []): EicrRequiredDetail[] {
  const missing: EicrRequiredDetail[] = [];
  for (const detail of getEicrRequiredDetails(report)) {
    if (skippedIds.includes(detail.id)) continue;
    const message = checkEicrRequiredDetail(report, detail);
    if (message !== undefined) missing.push({...detail, message});
  }
  return missing;
}

export interface ReportSaveFlags {
  saveAiObservationDraft?: boolean;
  deletedObservationIds?: readonly string[];
  deletedBoardIds?: readonly string[];
  deletedCircuitIds?: readonly string[];
}

/** A save that removes rows or writes the Builder draft: never allowed to a technical read-only editor. */
export function isStructuralSave(metadata: ReportSaveFlags | null | undefined): boolean {
  if (!metadata) return false;
  return (
    metadata.saveAiObservationDraft === true ||
    (metadata.deletedObservationIds?.length ?? 0) > 0 ||
    (metadata.deletedBoardIds?.length ?? 0) > 0 ||
    (metadata.deletedCircuitIds?.length ?? 0) > 0
  );
}

export interface InstrumentLike {
  id?: string | null;
  companyId?: string | null;
  instrumentType?: string | null;
  make?: string | null;
  model?: string | null;
  serialNumber?: string | null;
  calibrationDate?: string | null;
  ownerId?: string | null;
  [key: string]: unknown;
}

export function formatInstrumentName(instrument: InstrumentLike): string {
  const name = [instrument.make, instrument.model]
    .map((p) => (typeof p === 'string' ? p.trim() : ''))
    .filter(Boolean)
    .join(' ');
  return name || (instrument.instrumentType ?? '');
}

export interface TesterDefaultLike {
  userId?: string | null;
  companyId?: string | null;
  instrumentType?: string | null;
  instrumentId?: string | null;
}

export interface TesterDefaultsResult {
  changes: Record<string, unknown>;
  added: string[];
  conflicts: {label: string; current: string; proposed: string}[];
}

function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The signer's default instruments fill the EICR's empty instrument slots; filled ones are reported, not replaced, unless forced. */
export function applyTesterEquipmentDefaults(
  report: PlainObject | null | undefined,
  signerId: string | null | undefined,
  companyId: string | null | undefined,
  defaults: readonly TesterDefaultLike[],
  instruments: readonly InstrumentLike[],
  force = false,
): TesterDefaultsResult {
  const result: TesterDefaultsResult = {changes: {}, added: [], conflicts: []};
  if (!signerId) return result;
  for (const slot of EICR_INSTRUMENT_SLOTS) {
    const def = defaults.find((d) => d.userId === signerId && d.companyId === companyId && d.instrumentType === slot.instrumentType);
    if (!def) continue;
    const instrument = instruments.find((i) => i.id === def.instrumentId && i.companyId === companyId && i.instrumentType === slot.instrumentType);
    const serial = trimmedText(instrument?.serialNumber);
    if (!instrument || !serial) continue;
    const current = trimmedText(getAtPath(report, `${TEST_INSTRUMENTS_PATH}.${slot.key}`));
    if (current === serial) continue;
    if (current !== '') {
      result.conflicts.push({label: slot.label, current, proposed: serial});
      if (!force) continue;
    }
    const source = `${TEST_INSTRUMENTS_PATH}.equipmentSources.${slot.key}`;
    result.changes[`${TEST_INSTRUMENTS_PATH}.${slot.key}`] = serial;
    result.changes[`${source}.id`] = instrument.id;
    result.changes[`${source}.companyId`] = instrument.companyId;
    result.changes[`${source}.instrumentType`] = instrument.instrumentType;
    result.changes[`${source}.make`] = instrument.make ?? '';
    result.changes[`${source}.model`] = instrument.model ?? '';
    result.changes[`${source}.serialNumber`] = serial;
    result.changes[`${source}.calibrationDate`] = instrument.calibrationDate ?? '';
    result.changes[`${source}.userId`] = signerId;
    result.added.push(slot.label);
  }
  return result;
}

/** The instrument behind a slot: its stored snapshot while the serial still matches, else the company instrument with that serial. */
export function resolveSlotInstrument(
  report: PlainObject | null | undefined,
  slotKey: string,
  instruments: readonly InstrumentLike[],
): InstrumentLike | undefined {
  const serial = getAtPath(report, `${TEST_INSTRUMENTS_PATH}.${slotKey}`);
  if (typeof serial !== 'string' || serial === '') return undefined;
  const snapshot = getAtPath(report, `${TEST_INSTRUMENTS_PATH}.equipmentSources.${slotKey}`);
  if (isPlainObject(snapshot) && snapshot.serialNumber === serial) return {...(snapshot as InstrumentLike), ownerId: ''};
  const type = EICR_INSTRUMENT_SLOTS.find((s) => s.key === slotKey)?.instrumentType;
  return instruments.find((i) => i.instrumentType === type && i.serialNumber === serial);
}
