// Print payloads: the JSON documents the PDF service lays out. Pure functions
// of (report record, company profile), free of the DOM, so the API server
// imports this module too.
import type {CompanyProfile} from '../data/schema.ts';
import {renumberObservations} from '../certificates/eicr/observationOrder.ts';
import type {EicrReportDocument} from '../certificates/eicr/eicrRecord.ts';
import {listScheduleItemPaths} from '../certificates/eicr/inspectionSchedule.ts';
import type {CircuitTestRecord, ReportBoard, ReportCircuit} from '../schedules/boardRecords.ts';

type Json = unknown;
type JsonObject = Record<string, unknown>;

export type CompanyProfileInput = Partial<Pick<CompanyProfile,
  'companyName' | 'tradingTitle' | 'address' | 'postcode' | 'contactInfo' | 'registrationNumber' | 'branchNo' | 'schemeName'>> | null | undefined;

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

function eicrSchedule(
  circuits: readonly ReportCircuit[],
  tests: readonly CircuitTestRecord[],
  part11a: JsonObject,
): JsonObject {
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
  const itemsWith = (code: string) => observations.filter((o) => o.code === code).map((o) => o.itemNo).join(', ');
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
