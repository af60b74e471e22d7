// Print payloads: the JSON documents the PDF service lays out. Pure functions
// of (report record, company profile), free of the DOM, so the API server
// imports this module too.
import type {CompanyProfile} from '../data/schema.ts';
import {renumberObservations} from '../domain/observationOrder.ts';
import type {EicrReportDocument} from '../data/eicrRecord.ts';
import {listScheduleItemPaths} from '../domain/inspectionSchedule.ts';
import {hasApplianceRowContent, normalizeApplianceRow} from '../domain/patAppliance.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../data/boardRecords.ts';

type Json = unknown;
type JsonObject = Record<string, unknown>;

export type CompanyProfileInput =
  | Partial<Pick<CompanyProfile, 'companyName' | 'tradingTitle' | 'address' | 'postcode' | 'contactInfo' | 'registrationNumber' | 'branchNo' | 'schemeName'>>
  | null
  | undefined;

/** The document posted to "/api/convert-to-pdf"; its parts depend on the type. */
export interface PrintPayload {
  type: string;
  certificateRevision?: 'AM3' | 'AM4';
  whiteLabel?: boolean;
  [key: string]: Json;
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** null becomes absent; every other value (the empty text and 0 included) passes unchanged. */
export function optionalValue<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

/** null, absent and the empty text become absent; anything else is sent as its text form. */
export function optionalText(value: unknown): string | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  return String(value);
}

function part(value: unknown): JsonObject {
  return isObject(value) ? value : {};
}

/** Drops keys whose value is undefined, as the JSON text would. */
function compact<T extends JsonObject>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

export function certificateRevision(stored: unknown): 'AM3' | 'AM4' {
  return stored === 'AM4' ? 'AM4' : 'AM3';
}

/** A copy with the value set at the dotted path, copying every object on the way (a missing one becomes {}). */
export function setAtDottedPath<T extends JsonObject>(object: T, path: string, value: unknown): T {
  const [head, ...rest] = path.split('.');
  const copy: JsonObject = {...(isObject(object) ? object : {})};
  copy[head!] = rest.length ? setAtDottedPath(part(copy[head!]), rest.join('.'), value) : value;
  return copy as T;
}

/** A copy in which each of item1 .. item19 that is empty is "✓": an explicit "all satisfactory". */
export function withElTestItemDefaults(part8: unknown): JsonObject {
  const copy = {...part(part8)};
  for (let i = 1; i <= 19; i++) {
    const value = copy[`item${i}`];
    if (value === undefined || value === null || value === '') copy[`item${i}`] = '✓';
  }
  return copy;
}

export const OUTCOME_SEVERITY: Readonly<Record<string, number>> = {C1: 5, C2: 4, FI: 3, C3: 2, LIM: 1, OK: 0, NA: 0};

function severity(outcome: unknown): number {
  return typeof outcome === 'string' ? (OUTCOME_SEVERITY[outcome] ?? 0) : 0;
}

function isLocked(report: {lockReferenceNumber?: string | null}): boolean {
  return typeof report.lockReferenceNumber === 'string' && report.lockReferenceNumber.trim() !== '';
}

/** The EICR's part 6 as it prints once locked: general notes only, no materials checklist. */
export function preparePart6Details(part6: unknown, locked: boolean): JsonObject {
  const copy = {...part(part6)};
  if (!locked) return copy;
  const notes = optionalValue(copy.generalAdditionalNotes) ?? optionalValue(copy.additionalNotes) ?? '';
  return {...copy, additionalNotesMode: 'general', generalAdditionalNotes: notes, additionalNotes: notes, materialsChecklist: []};
}

/**
 * The schedule of inspections as it prints: every item path stored, nested
 * by its dots, true for satisfactory or the most severe outcome's code.
 */
export function printInspectionSchedule(stored: unknown, itemPaths: readonly string[]): JsonObject {
  const schedule = part(part(stored).scheduleOfItemsInspected);
  if (!isObject(part(stored).scheduleOfItemsInspected)) return {};
  let out: JsonObject = {};
  for (const path of itemPaths) {
    let entries: unknown = schedule;
    for (const key of path.split('.')) entries = isObject(entries) ? entries[key] : undefined;
    let worst: unknown;
    if (Array.isArray(entries)) {
      for (const entry of entries) {
        if (!isObject(entry) || entry.outcome === undefined) continue;
        if (worst === undefined || severity(entry.outcome) > severity(worst)) worst = entry.outcome;
      }
    }
    out = setAtDottedPath(out, path, worst === undefined || worst === 'OK' ? true : worst);
  }
  if (isObject(schedule.scheduleSignatory)) out.scheduleSignatory = schedule.scheduleSignatory;
  return out;
}

/** The stored insulation readings; a blank stays absent, it never prints as a default. */
export function resolveInsulationResults(test: Partial<CircuitTestRecord>): JsonObject {
  const nested = part(test.insulationResistanceResults);
  return compact({
    L_L_MOhms: optionalText(test.ins_L_L_MOhms) ?? optionalText(nested.L_L_MOhms),
    L_E_MOhms: optionalText(test.ins_L_E_MOhms) ?? optionalText(nested.L_E_MOhms),
    testVoltageVDC: optionalText(test.ins_testVoltageVDC) ?? optionalText(nested.testVoltageVDC),
  });
}

function eicrCircuit(circuit: ReportCircuit): JsonObject {
  return compact({
    circuitNumber: optionalText(circuit.circuitNumber),
    description: optionalValue(circuit.description),
    wiringType: optionalValue(circuit.wiringType),
    referenceMethod: optionalValue(circuit.referenceMethod),
    pointsServed: optionalText(circuit.pointsServed),
    conductorLiveCsa: optionalText(circuit.conductorLiveCsa),
    conductorCpcCsa: optionalText(circuit.conductorCpcCsa),
    maxDisconnectionTimeSecs: optionalText(circuit.maxDisconnectionTimeSecs),
    opdDetails: compact({
      bsEn: optionalValue(circuit.opd_bsEn),
      type: optionalValue(circuit.opd_type),
      ratingA: optionalValue(circuit.opd_ratingA),
      capacityKa: optionalValue(circuit.opd_capacityKa),
      maxZsOhms: optionalValue(circuit.opd_maxZsOhms),
    }),
    rcdDetails: compact({
      bsEn: optionalValue(circuit.rcd_bsEn),
      type: optionalValue(circuit.rcd_type),
      ratingA: optionalValue(circuit.rcd_ratingA),
      operatingCurrentMa: optionalValue(circuit.rcd_operatingCurrentMa),
    }),
  });
}

function eicrTestResult(circuit: ReportCircuit, test: Partial<CircuitTestRecord>): JsonObject {
  return compact({
    circuitNumber: optionalText(circuit.circuitNumber),
    continuity: compact({
      r1: optionalText(test.cont_r1),
      rn: optionalText(test.cont_rn),
      r2_cpc: optionalText(test.cont_r2_cpc),
      R1R2: optionalText(test.cont_R1R2),
      R2_end_to_end: optionalText(test.cont_R2_end_to_end),
    }),
    insulationResistance: resolveInsulationResults(test),
    rcd: compact({operatingTimeMs: optionalText(test.rcd_operatingTimeMs), testButtonOk: test.rcd_testButtonOk === 'true'}),
    afdd: {testButtonOk: test.afdd_testButtonOk === 'true'},
    polarityOk: optionalValue(test.polarityOk),
    maxZsMeasuredOhms: optionalText(test.maxZsMeasuredOhms),
    comments: optionalValue(test.comments),
  });
}

function eicrSchedule(circuits: readonly ReportCircuit[], tests: readonly CircuitTestRecord[], part11a: JsonObject): JsonObject {
  const testByCircuit = new Map<string, CircuitTestRecord>();
  for (const test of tests) testByCircuit.set(test.circuitId, test); // a later record wins
  return {
    part11a,
    circuitDetails: circuits.map(eicrCircuit),
    testResults: circuits.map((circuit) => eicrTestResult(circuit, testByCircuit.get(circuit.id) ?? {circuitId: circuit.id, id: ''})),
  };
}

function boardPart11a(board: ReportBoard): JsonObject {
  return {
    distributionBoardDetails: {
      designation: board.designation,
      location: board.location,
      zdbOhms: board.zdbOhms,
      ipfAtDbkA: board.ipfAtDbkA,
      supplyPolarityConfirmed: board.supplyPolarityConfirmed,
      phaseSequenceConfirmed: board.phaseSequenceConfirmed,
      spdDetails: board.spdDetails,
      statusIndicatorChecked: board.statusIndicatorChecked,
    },
    dbSupplyDetails: board.dbSupplyDetails,
  };
}

/** The report record an EICR payload is made from; an older record keeps its circuits at report level. */
export type EicrPrintRecord = Omit<EicrReportDocument, 'boards'> & {
  boards?: ReportBoard[];
  circuits?: ReportCircuit[];
  circuit_tests?: CircuitTestRecord[];
};

/** The EICR payload. Contractor details come from the profile until the report is locked. */
export function mapToPrintData(report: EicrPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  const locked = isLocked(report);
  const part1 = part(report.part1_details);
  const profile = companyProfile ?? {};
  const observations = renumberObservations(report.observations ?? []).map((o) =>
    compact({
      id: o.id,
      itemNo: o.itemNo,
      linkedItemRef: optionalValue(o.linkedItemRef),
      observationText: optionalValue(o.observationText),
      code: optionalValue(o.code),
      locationReference: optionalValue(o.locationReference),
      photos: optionalValue(o.photos),
    }),
  );
  const itemsWith = (code: string) =>
    observations
      .filter((o) => o.code === code)
      .map((o) => o.itemNo)
      .join(', ');
  const boards = report.boards ?? [];
  const schedules = boards.length
    ? boards.map((board) => eicrSchedule(board.circuits ?? [], board.circuit_tests ?? [], boardPart11a(board)))
    : [eicrSchedule(report.circuits ?? [], report.circuit_tests ?? [], {distributionBoardDetails: {}})];
  const lockReference = locked ? report.lockReferenceNumber!.trim() : undefined;
  return compact({
    type: 'EICR',
    certificateRevision: certificateRevision(report.certificateRevision),
    whiteLabel: (report as {whiteLabel?: unknown}).whiteLabel === true,
    eicrDetails: compact({serialNumber: report.serial_number ?? '', reportId: report.id ?? '', lockReferenceNumber: lockReference}),
    part1: locked
      ? part1
      : {
          ...part1,
          contractorDetails: {
            registrationNo: profile.registrationNumber,
            branchNo: profile.branchNo,
            tradingTitle: profile.tradingTitle,
            address: profile.address,
            postcode: profile.postcode,
            telNo: profile.contactInfo,
          },
        },
    part2: part(report.part2_details),
    part3: part(report.part3_details),
    part4: part(report.part4_details),
    part5: {
      observations,
      summary: {
        immediateRemedialActionItems: itemsWith('C1'),
        urgentRemedialActionItems: itemsWith('C2'),
        improvementRecommendedItems: itemsWith('C3'),
        furtherInvestigationRequiredItems: itemsWith('FI'),
      },
      remedialActionRequired: observations.some((o) => o.code === 'C1' || o.code === 'C2'),
    },
    part6: preparePart6Details(report.part6_details, locked),
    part7: part(report.part7_supply_earthing),
    part8: part(report.part8_earthing_arrangements),
    part9: {scheduleOfItemsInspected: printInspectionSchedule(report.part9_inspection_schedule, listScheduleItemPaths())},
    part10: part(report.part10_schedule_pages),
    schedules,
    part11b_summary: part(report.part11b_test_summary),
  });
}

// --- The other certificate kinds ---------------------------------------------------

/** Any report row: the shared columns and its part columns. */
export type ReportPrintRecord = {
  id?: string | null;
  serial_number?: string | null;
  lockReferenceNumber?: string | null;
  certificateRevision?: string | null;
  part1_details?: unknown;
  whiteLabel?: unknown;
  [column: string]: unknown;
};

function detailsOf(report: ReportPrintRecord): JsonObject {
  return compact({
    serialNumber: report.serial_number ?? '',
    reportId: report.id ?? '',
    lockReferenceNumber: isLocked(report) ? report.lockReferenceNumber! : undefined,
  });
}

/**
 * part1 of the kinds whose contractor block is overwritten key by key from the
 * profile while unlocked: a key the profile lacks is dropped, never sent stale.
 */
function overwrittenPart1(report: ReportPrintRecord, companyProfile: CompanyProfileInput, dropEmpty = false): JsonObject {
  const part1 = part(report.part1_details);
  if (isLocked(report)) return part1;
  const profile = companyProfile ?? {};
  const contractor: JsonObject = {...part(part1.contractorDetails)};
  const keys: [string, unknown][] = [
    ['name', profile.companyName],
    ['tradingTitle', profile.tradingTitle],
    ['address', profile.address],
    ['postcode', profile.postcode],
    ['telNo', profile.contactInfo],
    ['registrationNumber', profile.registrationNumber],
    ['branchNo', profile.branchNo],
    ['registrationBody', profile.schemeName],
  ];
  for (const [key, value] of keys) {
    if (value === null || value === undefined || (dropEmpty && value === '')) delete contractor[key];
    else contractor[key] = value;
  }
  return {...part1, contractorDetails: contractor};
}

function simplePayload(type: string, report: ReportPrintRecord, companyProfile: CompanyProfileInput, parts: Record<string, string>): PrintPayload {
  const payload: PrintPayload = {
    type,
    whiteLabel: report.whiteLabel === true,
    details: detailsOf(report),
    part1: overwrittenPart1(report, companyProfile),
  };
  for (const [key, column] of Object.entries(parts)) payload[key] = part(report[column]);
  return payload;
}

export function mapDangerNoticeToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  return simplePayload('DangerNotice', report, companyProfile, {
    part2: 'part2_danger',
    part3: 'part3_immediate_action',
    part4: 'part4_urgent_action',
    part5: 'part5_receipt',
  });
}

export function mapFireAlarmToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  return simplePayload('FireAlarm', report, companyProfile, {
    part2: 'part2_system_details',
    part3: 'part3_grade_category',
    part4: 'part4_commissioning',
    part5: 'part5_user_instructions',
    part6: 'part6_certification',
  });
}

export function mapEVChargerToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  return simplePayload('EVCharger', report, companyProfile, {
    part2: 'part2_installation',
    part3: 'part3_protection',
    part4: 'part4_inspection_testing',
    part5: 'part5_declaration',
  });
}

export function mapVentilationTestToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  return simplePayload('VentilationTest', report, companyProfile, {
    part2: 'part2_system_details',
    part3: 'part3_inspection',
    part4: 'part4_commissioning',
    part5: 'part5_declaration',
  });
}

/** Inspection items print as recorded: a blank item stays blank. */
export function mapELTestToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  return simplePayload('ELTest', report, companyProfile, {
    part2: 'part2_installation',
    part3: 'part3_certification',
    part4: 'part4_variations',
    part5: 'part5_reference_docs',
    part6: 'part6_next_inspection',
    part7: 'part7_installed_system',
    part8: 'part8_inspection_results',
    part9: 'part9_test_instruments',
    part10: 'part10_additional_variations',
    part11: 'part11_alternative_method',
  });
}

export function mapELInstallToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  const payload = simplePayload('ELInstall', report, companyProfile, {});
  for (const form of [1, 2, 3, 4]) {
    const parts = form === 4 ? [2, 3, 4, 5, 6] : [2, 3, 4, 5];
    payload[`form${form}`] = Object.fromEntries(parts.map((n) => [`part${n}`, part(report[`form${form}_part${n}`])]));
  }
  return payload;
}

export function mapSolarArrayTestToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  const testDetails = part(report.test_details);
  const arrays = Array.isArray(testDetails.arrays) ? testDetails.arrays : [];
  return {
    type: 'SolarArrayTest',
    whiteLabel: report.whiteLabel === true,
    details: compact({
      serialNumber: report.serial_number ?? '',
      reportId: report.id,
      lockReferenceNumber: isLocked(report) ? report.lockReferenceNumber! : undefined,
    }),
    part1: overwrittenPart1(report, companyProfile, true),
    testDetails: {
      ...testDetails,
      arrays: arrays.map((array, i) => (isObject(array) && array.id ? array : {...part(array), id: `solar-array-${i + 1}`})),
    },
    declaration: {...part(report.declaration)},
  };
}

// EIC schedule values: the installation certificate leaves a cell blank rather
// than printing "false" or an empty string, while a measured 0 still prints.
const eicPresent = (value: unknown) => (value === null || value === undefined || value === '' || value === false ? undefined : value);
const eicText = (value: unknown) => (value === null || value === undefined || value === '' ? undefined : String(value));
const eicCircuitNumber = (circuit: ReportCircuit) =>
  circuit.circuitNumber === null || circuit.circuitNumber === undefined ? '' : String(circuit.circuitNumber);

function eicCircuit(circuit: ReportCircuit): JsonObject {
  const text = eicText;
  return compact({
    circuitNumber: eicCircuitNumber(circuit),
    description: eicPresent(circuit.description),
    wiringType: eicPresent(circuit.wiringType),
    referenceMethod: eicPresent(circuit.referenceMethod),
    pointsServed: text(circuit.pointsServed),
    conductorLiveCsa: text(circuit.conductorLiveCsa),
    conductorCpcCsa: text(circuit.conductorCpcCsa),
    maxDisconnectionTimeSecs: text(circuit.maxDisconnectionTimeSecs),
    opdDetails: compact({
      bsEn: optionalValue(circuit.opd_bsEn),
      type: optionalValue(circuit.opd_type),
      ratingA: optionalValue(circuit.opd_ratingA),
      capacityKa: optionalValue(circuit.opd_capacityKa),
      maxZsOhms: optionalValue(circuit.opd_maxZsOhms),
    }),
    rcdDetails: compact({
      bsEn: optionalValue(circuit.rcd_bsEn),
      type: optionalValue(circuit.rcd_type),
      ratingA: optionalValue(circuit.rcd_ratingA),
      operatingCurrentMa: optionalValue(circuit.rcd_operatingCurrentMa),
    }),
  });
}

function eicTestResult(circuit: ReportCircuit, test: Partial<CircuitTestRecord> | undefined): JsonObject {
  const record = test ?? {};
  const text = eicText;
  return compact({
    circuitNumber: eicCircuitNumber(circuit),
    continuity: compact({
      r1: text(record.cont_r1),
      rn: text(record.cont_rn),
      r2_cpc: text(record.cont_r2_cpc),
      R1R2: text(record.cont_R1R2),
      R2_end_to_end: text(record.cont_R2_end_to_end),
    }),
    insulationResistance: resolveInsulationResults(record),
    // The button flags go as stored (a stored null included): the PDF tells "not tested" from "failed".
    rcd: compact({operatingTimeMs: text(record.rcd_operatingTimeMs), testButtonOk: record.rcd_testButtonOk}),
    afdd: compact({testButtonOk: record.afdd_testButtonOk}),
    polarityOk: eicPresent(record.polarityOk),
    maxZsMeasuredOhms: text(record.maxZsMeasuredOhms),
    comments: eicPresent(record.comments),
  });
}

/** One board of an EIC or COC as the PDF and label services read it; testResults only when asked for. */
export function eicScheduleEntry(board: ReportBoard, withTests = true): JsonObject {
  const circuits = board.circuits ?? [];
  const tests = board.circuit_tests ?? [];
  return {
    part11a: boardPart11a(board),
    circuitDetails: circuits.map(eicCircuit),
    testResults: withTests
      ? circuits.map((circuit) =>
          eicTestResult(
            circuit,
            tests.find((test) => test.circuitId === circuit.id),
          ),
        )
      : [],
  };
}

/** The EIC or COC payload; both kinds share the record and the builder. */
export function mapEICToPrintData(
  report: ReportPrintRecord & {boards?: ReportBoard[]},
  certificateType: 'EIC' | 'COC',
  companyProfile?: CompanyProfileInput,
): PrintPayload {
  const locked = isLocked(report);
  const part1 = part(report.part1_details);
  const profile = companyProfile ?? {};
  const orEmpty = (value: unknown) => (value === null || value === undefined ? '' : value);
  const boards = report.boards ?? [];
  return {
    type: certificateType,
    certificateRevision: certificateRevision(report.certificateRevision),
    [certificateType === 'EIC' ? 'eicDetails' : 'cocDetails']: {
      serialNumber: report.serial_number ?? '',
      reportId: report.id,
      lockReferenceNumber: locked ? report.lockReferenceNumber : '',
    },
    part1: {
      contractorDetails: locked
        ? part(part1.contractorDetails)
        : {
            registrationNo: orEmpty(profile.registrationNumber),
            branchNo: orEmpty(profile.branchNo),
            tradingTitle: orEmpty(profile.tradingTitle),
            address: orEmpty(profile.address),
            postcode: orEmpty(profile.postcode),
            telNo: orEmpty(profile.contactInfo),
          },
      clientDetails: part(part1.clientDetails),
      installationDetails: part(part1.installationDetails),
    },
    part2: part(report.part2_work_details),
    part3: part(certificateType === 'COC' ? report.coc_part3_declaration : report.part3_existing_comments),
    part4a: part(report.part4a_declaration),
    part4b: part(report.part4b_declaration),
    part5: part(report.part5_supply),
    part6: part(report.part6_particulars),
    part7: part(report.part7_inspection),
    part8: {},
    schedules: boards.map((board) => eicScheduleEntry(board)),
    part11b_summary: part(report.part11b_test_summary),
  };
}

// --- Minor Works ---------------------------------------------------------------------

const EARTHING_FLAGS: [string, string][] = [
  ['tncs', 'TN-C-S'],
  ['tns', 'TN-S'],
  ['tt', 'TT'],
  ['tnc', 'TN-C'],
  ['it', 'IT'],
];

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** The board and instruments of a Minor Works part 2: its own, else its first circuit's, else the older single-circuit shape's. */
export function minorWorksSharedDetails(part2: unknown): JsonObject {
  if (!isObject(part2)) return {};
  const circuits = Array.isArray(part2.circuits) ? part2.circuits.filter(isObject) : [];
  const first = circuits[0] ?? {};
  const pick = (own: unknown, ...fallbacks: unknown[]) => [own, ...fallbacks].find(present);
  return compact({
    dbReference: pick(part2.dbReference, part(first.circuitDetails).dbReference, part(part2.circuitDetails).dbReference),
    dbLocation: pick(part2.dbLocation, part(first.circuitDetails).dbLocation, part(part2.circuitDetails).dbLocation),
    testInstruments: [part2.testInstruments, part(first.testResults).testInstruments, part(part2.testResults).testInstruments].find(
      (value) => isObject(value) && Object.keys(value).length > 0,
    ),
  });
}

/** The circuits of a Minor Works part 2; never empty. */
export function minorWorksCircuits(part2: unknown): JsonObject[] {
  const source = part(part2);
  if (Array.isArray(source.circuits) && source.circuits.length) return source.circuits.map(part);
  if (isObject(source.circuitDetails) || isObject(source.testResults)) {
    return [compact({circuitDetails: optionalValue(source.circuitDetails), testResults: optionalValue(source.testResults)})];
  }
  return [{}];
}

function minorWorksCircuitDetails(value: unknown): JsonObject {
  const c = part(value);
  const device = (name: string, numbers: string[], values: string[] = ['bsEn', 'type']) => {
    const d = part(c[name]);
    return compact(Object.fromEntries([...values.map((k) => [k, optionalValue(d[k])]), ...numbers.map((k) => [k, optionalText(d[k])])]));
  };
  return compact({
    circuitDescription: optionalValue(c.circuitDescription),
    installationReferenceMethod: optionalValue(c.installationReferenceMethod),
    numberOfConductors: optionalText(c.numberOfConductors),
    csaLiveMm2: optionalText(c.csaLiveMm2),
    csaCpcMm2: optionalText(c.csaCpcMm2),
    overcurrent: device('overcurrent', ['rating', 'breakingCapacityKa']),
    rcd: device('rcd', ['rating', 'operatingCurrent', 'ratedTimeDelayMs']),
    afdd: device('afdd', ['rating']),
    spd: device('spd', []),
  });
}

function minorWorksTestResults(value: unknown): JsonObject {
  const t = part(value);
  const texts = (source: unknown, keys: string[]) => compact(Object.fromEntries(keys.map((k) => [k, optionalText(part(source)[k])])));
  const functionality = part(t.functionality);
  return compact({
    continuity: texts(t.continuity, ['r1r2', 'r2']),
    ringContinuity: texts(t.ringContinuity, ['ll', 'nn', 'cpc']),
    insulationResistance: texts(t.insulationResistance, ['ll', 'le', 'testVoltage']),
    maxZsMeasured: optionalText(t.maxZsMeasured),
    polaritySatisfactory: optionalValue(t.polaritySatisfactory),
    functionality: compact({
      rcdTestButton: optionalValue(functionality.rcdTestButton),
      afddTestButton: optionalValue(functionality.afddTestButton),
      spdFunctionality: optionalValue(functionality.spdFunctionality),
      rcdDisconnectionTime: optionalText(functionality.rcdDisconnectionTime),
    }),
  });
}

function minorWorksSystemType(part2: JsonObject, revision: 'AM3' | 'AM4'): unknown {
  if (revision === 'AM4' && present(part2.systemType)) return part2.systemType;
  const flags = part(part2.systemTypeAndEarthing);
  const flagged = EARTHING_FLAGS.find(([key]) => flags[key] === true || flags[key] === 'true');
  return flagged ? flagged[1] : optionalValue(part2.systemType);
}

export function mapMinorWorksToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  const revision = certificateRevision(report.certificateRevision);
  const p2 = part(report.part2_details);
  const p3 = part(report.part3_declaration);
  const shared = minorWorksSharedDetails(p2);
  const instruments = part(shared.testInstruments);
  const conductors = isObject(p2.protectiveConductors) ? p2.protectiveConductors : undefined;
  const valueKeys = [
    'descriptionOfWork',
    'dateCompleted',
    'commentsOnExistingInstallation',
    'bs7671AmendmentDate',
    'circuitAlteredDate',
    'departuresDetails',
    'permittedExceptions',
    'riskAssessmentAttached',
    'pageNo',
  ];
  return {
    type: 'MinorWorks',
    certificateRevision: revision,
    whiteLabel: report.whiteLabel === true,
    details: detailsOf(report),
    part1: overwrittenPart1(report, companyProfile),
    part2: compact({
      overcurrentProtectiveDevice: p2.overcurrentProtectiveDevice,
      rcdGfciProtection: p2.rcdGfciProtection,
      ...Object.fromEntries(valueKeys.map((key) => [key, optionalValue(p2[key])])),
      systemType: minorWorksSystemType(p2, revision),
      zsAtDb: optionalText(p2.zsAtDb),
      protectiveConductors:
        conductors &&
        compact(
          Object.fromEntries(
            ['earthingConductor', 'bondingWater', 'bondingGas', 'bondingOil', 'bondingOther', 'bondingOtherName'].map((k) => [k, optionalValue(conductors[k])]),
          ),
        ),
      dbReference: optionalValue(shared.dbReference),
      dbLocation: optionalValue(shared.dbLocation),
      testInstruments: Object.keys(instruments).length
        ? compact({
            multifunction: optionalValue(instruments.multifunction),
            other: optionalValue(instruments.other),
            multifunctionSerial: optionalValue(present(instruments.multifunctionSerial) ? instruments.multifunctionSerial : instruments.multifunction),
            otherDescription: optionalValue(instruments.otherDescription),
            otherSerialNumbers: optionalValue(present(instruments.otherSerialNumbers) ? instruments.otherSerialNumbers : instruments.other),
          })
        : {},
      circuits: minorWorksCircuits(p2).map((entry) =>
        compact({
          circuitDetails: isObject(entry.circuitDetails) ? minorWorksCircuitDetails(entry.circuitDetails) : undefined,
          testResults: isObject(entry.testResults) ? minorWorksTestResults(entry.testResults) : undefined,
        }),
      ),
    }),
    part3: compact(
      Object.fromEntries(
        [
          'confirmationOfSafety',
          'bs7671AmendmentDate',
          'inspectorName',
          'inspectorSignature',
          'inspectorPosition',
          'inspectorDate',
          'reviewerName',
          'reviewerSignature',
          'reviewerDate',
          'declarationDate',
        ].map((key) => [key, optionalValue(p3[key])]),
      ),
    ),
  };
}

// --- PAT testing ---------------------------------------------------------------------

export function mapPATTestingToPrintData(report: ReportPrintRecord, companyProfile?: CompanyProfileInput): PrintPayload {
  const storedTables =
    Array.isArray(report.appliance_schedule_tables) && report.appliance_schedule_tables.length
      ? report.appliance_schedule_tables.map(part)
      : [{id: 'pat-building-1', name: 'Building 1', rows: Array.isArray(report.appliance_schedule) ? report.appliance_schedule : []}];
  const applianceTables = storedTables.map((table, t) => {
    const rows = (Array.isArray(table.rows) ? table.rows : []).filter(hasApplianceRowContent).map((row, r) => {
      const normalized = normalizeApplianceRow(part(row));
      return {
        ...normalized,
        ...(Array.isArray(normalized.photos) ? {photos: normalized.photos.map((photo) => ({id: isObject(photo) ? photo.id : photo}))} : {}),
        id: present(normalized.id) ? normalized.id : `pat-pdf-row-${t + 1}-${r + 1}`,
      };
    });
    const name = typeof table.name === 'string' && table.name.trim() ? table.name.trim() : `Building ${t + 1}`;
    return {...table, id: present(table.id) ? table.id : `pat-table-${t + 1}`, name, rows};
  });
  return {
    type: 'PATTesting',
    whiteLabel: report.whiteLabel === true,
    details: detailsOf(report),
    part1: overwrittenPart1(report, companyProfile),
    testDetails: part(report.test_details),
    appliances: applianceTables.flatMap((table) => table.rows),
    applianceTables,
    declaration: part(report.declaration),
  };
}
