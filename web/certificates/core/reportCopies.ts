// New reports made from existing ones: a duplicate of every kind and the EICR ⇄ EIC
// conversion. Pure: each builder answers the new record (for the page to show at once)
// and the row inserts that create it, which the caller writes through the journal. The
// source record is never changed.
import {tableColumns, type TableName} from '../../data/schema.ts';
import {createDefaultInspectionSchedule} from '../eicr/defaultSchedule.ts';
import {rebuildPart5Summary, renumberObservations} from '../../domain/observationOrder.ts';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {generateSerialNumber} from '../../ui/serial-number.ts';
import {inferBoardLayout} from '../../schedules/boardLayouts.ts';
import {createId} from '../../base/createId.ts';
import type {RecordOwner} from './newReportRecord.ts';
import {BS7671_AMENDMENT_DATE} from '../../data/reportTypes.ts';
import {clearForeignSigners} from '../../data/signerIds.ts';

type Row = Record<string, unknown>;

export interface CopyDeps {
  makeId?: () => string;
  serialNumber?: () => string;
  now?: Date;
}

export interface DuplicateOptions extends CopyDeps {
  /** EICR only: keep the four signature blocks and the instrument sources. */
  preserveSignatures?: boolean;
  /** EICR only: changes the copy before its child rows are given new ids. */
  prepareNewReport?: (copy: Row) => void;
}

export interface CopiedReport {
  table: string;
  record: Row;
  operations: Array<{table: string; operation: 'insert'; data: Row}>;
}

const clone = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));
const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const rowAt = (row: Row, key: string): Row | undefined => (isRow(row[key]) ? (row[key] as Row) : undefined);

function removeKeys(target: Row | undefined, keys: readonly string[]): void {
  if (!target) return;
  for (const key of keys) delete target[key];
}

function orderOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : Number.MAX_SAFE_INTEGER;
}

function relatedTest(circuit: Row): Row | undefined {
  const related = circuit.testResults;
  if (Array.isArray(related)) return related.find(isRow);
  return isRow(related) ? related : undefined;
}

/**
 * The boards of a queried record as a copy wants them: each circuit loses its related test
 * record and the board carries those records, in circuit order, as circuit_tests (circuits
 * without one are skipped). A board already in that shape keeps its own circuit_tests.
 */
export function boardsWithCircuitTests(boards: unknown): Row[] {
  return list(boards)
    .map((board) => clone(board))
    .sort((a, b) => orderOf(a.order) - orderOf(b.order))
    .map((board) => {
      const circuits = list(board.circuits).sort((a, b) => orderOf(a.order) - orderOf(b.order) || String(a.id).localeCompare(String(b.id)));
      const related = circuits.map(relatedTest).filter((t): t is Row => t !== undefined);
      const tests = related.length > 0 ? related : list(board.circuit_tests);
      return {...board, circuits: circuits.map(({testResults: _t, ...circuit}) => circuit), circuit_tests: tests};
    });
}

/** The columns every new report takes fresh. */
function common(row: Row, user: RecordOwner, deps: CopyDeps, id: string): Row {
  // Signatures a copy keeps are records of who signed the source: on the copy they are
  // text, and only the member making it can stand as a block's signer.
  clearForeignSigners(row, user.id);
  return {
    ...row,
    id,
    creatorId: user.id,
    assigneeId: user.id,
    createdAt: (deps.now ?? new Date()).toISOString(),
    serial_number: (deps.serialNumber ?? generateSerialNumber)(),
    status: null,
    lockReferenceNumber: null,
    completedAt: null,
    // A client was given access to the certificate they were sent, not to a new one made
    // from it: every copy starts closed to the client, whatever the source allowed.
    isClientAccessUnlocked: false,
  };
}

const PLANNER_RESET = {scheduledDate: null, kanbanOrder: null, columnPlacedAt: null, isArchived: false, isClientAccessUnlocked: false};

/** The per-kind resets of a duplicate, applied to the deep copy. */
const RESETS: Readonly<Record<string, (copy: Row, options: DuplicateOptions, makeId: () => string) => void>> = {
  eicr_reports: (copy, options) => {
    Object.assign(copy, {certificateRevision: 'AM4', dateOfReport: null, nextInspectionDate: null, ai_observation_draft: null, ai_input_history: []});
    removeKeys(rowAt(copy, 'part2_details'), ['inspectionDates']);
    removeKeys(rowAt(rowAt(copy, 'part4_details') ?? {}, 'recommendation'), ['nextInspectionDate']);
    if (options.preserveSignatures) return;
    const part4 = rowAt(copy, 'part4_details');
    if (part4) Object.assign(part4, {declaration: {}, review: {}});
    const items = rowAt(rowAt(copy, 'part9_inspection_schedule') ?? {}, 'scheduleOfItemsInspected');
    if (items && 'scheduleSignatory' in items) items.scheduleSignatory = {};
    const summary = rowAt(copy, 'part11b_test_summary');
    if (summary && 'testedBy' in summary) summary.testedBy = {};
    removeKeys(rowAt(summary ?? {}, 'testInstruments'), ['equipmentSources']);
  },
  eic_reports: (copy) => {
    Object.assign(copy, {certificateRevision: 'AM4', dateOfReport: null});
    const part4a: Row = {...(rowAt(copy, 'part4a_declaration') ?? {}), bs7671AmendmentDate: BS7671_AMENDMENT_DATE};
    removeKeys(part4a, ['designerSignature', 'designerSignatureDate', 'installerSignature', 'installerSignatureDate']);
    copy.part4a_declaration = part4a;
    removeKeys(rowAt(copy, 'part4b_declaration'), ['inspectorSignature', 'inspectorSignatureDate']);
    if (copy.part6_signatures !== undefined) copy.part6_signatures = {};
  },
  minor_works_reports: (copy) => {
    copy.certificateRevision = 'AM4';
    const part3 = rowAt(copy, 'part3_declaration');
    if (!part3) return;
    part3.confirmationOfSafety = false;
    removeKeys(part3, [
      'inspectorName',
      'inspectorSignature',
      'inspectorPosition',
      'inspectorDate',
      'reviewerName',
      'reviewerSignature',
      'reviewerDate',
      'constructorSignature',
      'constructorSignatureDate',
      'responsiblePersonSignature',
      'responsiblePersonSignatureDate',
    ]);
  },
  solar_array_test_reports: (copy, _options, makeId) => {
    Object.assign(copy, PLANNER_RESET, {updatedAt: null, serial_number: `SATR-${String(copy.serial_number)}`, declaration: {}});
    for (const array of list(rowAt(copy, 'test_details')?.arrays)) array.id = makeId();
  },
  ev_charger_reports: (copy) => {
    Object.assign(copy, PLANNER_RESET, {updatedAt: null});
    const part5 = rowAt(copy, 'part5_declaration');
    if (!part5) return;
    part5.declarationAccepted = false;
    removeKeys(part5, [
      'installerName',
      'installerSignature',
      'installerPosition',
      'installerDate',
      'reviewerName',
      'reviewerSignature',
      'reviewerPosition',
      'reviewerDate',
    ]);
  },
  fire_alarm_reports: (copy) => {
    // Who signed goes with the signature: a copy is signed by nobody yet.
    const signatory = (n: string) => [`${n}Name`, `${n}Signature`, `${n}Position`, `${n}Date`, `${n}SignerUserId`];
    removeKeys(rowAt(copy, 'part6_certification'), [...signatory('signatory1'), ...signatory('signatory2'), ...signatory('supervisor')]);
    removeKeys(rowAt(copy, 'part4_commissioning'), ['dateOfCommissioning', 'associatedCertificateSerialNo']);
  },
  pat_testing_reports: (copy, _options, makeId) => {
    Object.assign(copy, {updatedAt: null, isClientAccessUnlocked: false});
    const declaration = rowAt(copy, 'declaration');
    if (declaration) {
      declaration.confirmation = false;
      removeKeys(declaration, ['testerSignature', 'testerDate', 'reviewerSignature', 'reviewerDate']);
    }
    const freshRows = (rows: unknown) => list(rows).map(({photos: _p, ...row}) => ({...row, id: makeId()}));
    if (Array.isArray(copy.appliance_schedule_tables)) {
      const tables = list(copy.appliance_schedule_tables).map((table) => ({...table, id: makeId(), rows: freshRows(table.rows)}));
      copy.appliance_schedule_tables = tables;
      copy.appliance_schedule = tables[0]?.rows ?? [];
    } else {
      copy.appliance_schedule = freshRows(copy.appliance_schedule);
    }
  },
  danger_notice_reports: (copy) => {
    Object.assign(copy, {updatedAt: null, isClientAccessUnlocked: false, part5_receipt: {}});
    removeKeys(rowAt(copy, 'part2_danger'), ['sourceEicr']);
    removeKeys(rowAt(copy, 'part3_immediate_action'), ['actionDate', 'actionTime']);
  },
  ventilation_test_reports: (copy, _options, makeId) => {
    Object.assign(copy, PLANNER_RESET, {updatedAt: null, part5_declaration: {}});
    // Row ids are never shared between records: every copied row gets its own.
    const lists: Array<[string, string]> = [
      ['part2_system_details', 'intermittentFans'],
      ['part4_commissioning', 'extractFanMeasurements'],
      ['part4_commissioning', 'extractAirflowMeasurements'],
      ['part4_commissioning', 'supplyAirflowMeasurements'],
    ];
    for (const [part, key] of lists) {
      const holder = rowAt(copy, part);
      if (holder && Array.isArray(holder[key])) holder[key] = list(holder[key]).map((row) => ({...row, id: makeId()}));
    }
  },
  el_test_reports: (copy) => {
    Object.assign(copy, {updatedAt: null, isClientAccessUnlocked: false});
    // The record keeps each signatory as flat keys (signatory1Name ...), not as a nested block.
    const signatory = (n: string) => [`${n}Name`, `${n}Signature`, `${n}Position`, `${n}Date`, `${n}SignerUserId`];
    removeKeys(rowAt(copy, 'part3_certification'), [...signatory('signatory1'), ...signatory('signatory2')]);
  },
  el_install_reports: (copy) => {
    Object.assign(copy, {updatedAt: null, isClientAccessUnlocked: false});
    const blocks: Array<[string, string[]]> = [
      ['form1_part3', ['signatory1', 'signatory2', 'signatory3']],
      ['form2_part5', ['signatory1', 'signatory2']],
      ['form3_part5', ['signatory1', 'signatory2', 'qualifiedSupervisor']],
      ['form4_part6', ['signatory1', 'signatory2', 'reviewedBy']],
    ];
    for (const [part, keys] of blocks) {
      for (const key of keys) removeKeys(rowAt(rowAt(copy, part) ?? {}, key), ['name', 'signature', 'position', 'date', 'signerUserId']);
    }
  },
};

/** Only the table's own columns are written; undefined values are left out. */
function columnsOf(table: string, row: Row): Row {
  const out: Row = {};
  for (const column of tableColumns(table as TableName)) if (row[column] !== undefined) out[column] = row[column];
  return out;
}

interface BoardCopy {
  boards: Row[];
  rows: Array<{table: string; data: Row}>;
}

/**
 * Boards, circuits and their tests under new ids. A test record shares its new circuit's id;
 * a feed link points at the copy of the board that stood at the same place, or at nothing
 * when that board was not copied.
 */
function copyBoards(boards: Row[], parent: {reportId: string | null; eicReportId: string | null}, makeId: () => string, inferLayout: boolean): BoardCopy {
  const newIdOf = new Map<unknown, string>();
  const ids = boards.map((board) => {
    const id = makeId();
    if (board.id != null) newIdOf.set(board.id, id);
    return id;
  });
  const out: BoardCopy = {boards: [], rows: []};
  boards.forEach((board, index) => {
    const {circuits: sourceCircuits, circuit_tests: sourceTests, ...columns} = board as Row & {circuits?: unknown; circuit_tests?: unknown};
    const boardId = ids[index]!;
    const tests = list(sourceTests);
    const circuits: Row[] = [];
    const circuitTests: Row[] = [];
    for (const source of list(sourceCircuits)) {
      const {testResults: _related, ...circuit} = source;
      const circuitId = makeId();
      const feeds = circuit.feedsBoardId == null || circuit.feedsBoardId === '' ? circuit.feedsBoardId : (newIdOf.get(circuit.feedsBoardId) ?? null);
      circuits.push({...circuit, id: circuitId, boardId, ...(circuit.feedsBoardId !== undefined ? {feedsBoardId: feeds} : {})});
      const test = tests.find((t) => t.circuitId === source.id) ?? relatedTest(source);
      if (test) circuitTests.push({...clone(test), id: circuitId, circuitId});
    }
    const layout = inferLayout ? inferBoardLayout({...board, circuits: list(sourceCircuits)} as unknown as ReportBoard) : {};
    const boardRow: Row = {...columns, ...layout, id: boardId, reportId: parent.reportId, eicReportId: parent.eicReportId};
    out.rows.push({table: 'distribution_boards', data: boardRow});
    for (const data of circuits) out.rows.push({table: 'report_circuits', data});
    for (const data of circuitTests) out.rows.push({table: 'report_circuit_tests', data});
    out.boards.push({...boardRow, circuits, circuit_tests: circuitTests});
  });
  return out;
}

/** Schedule entries that name an observation by id follow the observation to its new id. */
function remapScheduleObservationIds(value: unknown, newIdOf: ReadonlyMap<unknown, string>): void {
  if (Array.isArray(value)) {
    for (const item of value) {
      if (isRow(item) && 'id' in item && 'outcome' in item && newIdOf.has(item.id)) item.id = newIdOf.get(item.id);
      else remapScheduleObservationIds(item, newIdOf);
    }
  } else if (isRow(value)) {
    for (const inner of Object.values(value)) remapScheduleObservationIds(inner, newIdOf);
  }
}

function assemble(table: string, report: Row, children: Array<{table: string; data: Row}>, view: Row): CopiedReport {
  const written = columnsOf(table, report);
  return {
    table,
    record: {...written, ...view},
    operations: [
      {table, operation: 'insert', data: written},
      ...children.map((c) => ({table: c.table, operation: 'insert' as const, data: columnsOf(c.table, c.data)})),
    ],
  };
}

function duplicateEicr(source: Row, user: RecordOwner, options: DuplicateOptions, makeId: () => string): CopiedReport {
  const id = makeId();
  const copy = common(clone(source), user, options, id);
  RESETS.eicr_reports!(copy, options, makeId);
  options.prepareNewReport?.(copy);

  const observations = list(copy.observations);
  const newIdOf = new Map<unknown, string>();
  for (const observation of observations) {
    const ref = observation.linkedItemRef;
    if (typeof ref === 'string' && ref !== '' && ref !== 'manual') newIdOf.set(observation.id, makeId());
  }
  remapScheduleObservationIds(copy.part9_inspection_schedule, newIdOf);
  const boards = copyBoards(boardsWithCircuitTests(copy.boards), {reportId: id, eicReportId: null}, makeId, true);
  const renumbered = renumberObservations(observations.map((o) => ({...o, id: newIdOf.get(o.id) ?? makeId(), reportId: id})));
  copy.part5_summary = rebuildPart5Summary(copy.part5_summary, renumbered);
  const children = [...boards.rows, ...renumbered.map((data) => ({table: 'report_observations', data: data as Row}))];
  return assemble('eicr_reports', copy, children, {boards: boards.boards, observations: renumbered});
}

/** A copy of a report under a new id and serial, with the kind's signatures and dates cleared. */
export function buildReportDuplicate(table: string, source: Row, user: RecordOwner, options: DuplicateOptions = {}): CopiedReport {
  const makeId = options.makeId ?? createId;
  if (table === 'eicr_reports') return duplicateEicr(source, user, options, makeId);
  const id = makeId();
  const copy = common(clone(source), user, options, id);
  RESETS[table]?.(copy, options, makeId);
  if (table !== 'eic_reports') return assemble(table, copy, [], {});
  const boards = copyBoards(boardsWithCircuitTests(copy.boards), {reportId: null, eicReportId: id}, makeId, false);
  return assemble(table, copy, boards.rows, {boards: boards.boards});
}

// ---------------------------------------------------------------------------------------------
// Conversion between EICR and EIC

/** true → "✓", false → "", absent → absent, anything else unchanged. */
const tick = (v: unknown) => (v === true ? '✓' : v === false ? '' : (v ?? undefined));
const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** Each member only when its source member exists. */
function pick(source: Row | undefined, map: Record<string, (s: Row) => unknown>, keys?: Record<string, string>): Row | undefined {
  if (!source) return undefined;
  const out: Row = {};
  for (const [key, read] of Object.entries(map)) {
    const from = keys?.[key] ?? key;
    if (source[from] !== undefined) out[key] = read(source);
  }
  return out;
}

const ticks = (names: string[]) => Object.fromEntries(names.map((n) => [n, (s: Row) => tick(s[n])]));

function eicSupply(part7: Row | undefined): Row | null {
  if (!part7) return null;
  const out: Row = {};
  const system = rowAt(part7, 'systemTypeAndEarthing');
  if (system) out.systemTypeAndEarthing = pick(system, ticks(['tnc', 'tns', 'tncs', 'tt', 'it', 'tncsPme', 'tncsPnb']));
  const device = rowAt(part7, 'supplyProtectiveDevice');
  if (device) out.supplyProtectiveDevice = pick(device, {bsEn: (s) => s.bsEn, type: (s) => s.type, ratedCurrentA: (s) => text(s.ratedCurrentA)});
  const live = rowAt(part7, 'liveConductors');
  if (live) {
    const conductors = pick(live, ticks(['ac_1ph_2w', 'ac_2ph_3w', 'ac_3ph_3w', 'ac_3ph_4w', 'dc_2w', 'dc_3w']))!;
    if (typeof live.other === 'string') conductors.other = live.other;
    out.liveConductors = conductors;
  }
  if (part7.confirmationSupplyPolarity !== undefined) out.supplyPolarityConfirmed = tick(part7.confirmationSupplyPolarity);
  if (part7.otherSourcesSupplyPageNo !== undefined) out.otherSourcesOfSupply = part7.otherSourcesSupplyPageNo;
  const parameters = rowAt(part7, 'supplyParameters');
  if (parameters) {
    out.supplyParameters = pick(
      parameters,
      {
        nominalVoltageBetweenLinesV: (s) => text(s.nominalVoltageLinesV),
        nominalVoltageToEarthV: (s) => text(s.nominalVoltageLineToEarthV),
        nominalFrequencyHz: (s) => text(s.nominalFrequencyHz),
        prospectiveFaultCurrentIpfKA: (s) => text(s.prospectiveFaultCurrentPfcKA),
        earthFaultLoopImpedanceZeOhms: (s) => text(s.externalEarthFaultLoopImpedanceZeOhms),
      },
      {
        nominalVoltageBetweenLinesV: 'nominalVoltageLinesV',
        nominalVoltageToEarthV: 'nominalVoltageLineToEarthV',
        prospectiveFaultCurrentIpfKA: 'prospectiveFaultCurrentPfcKA',
        earthFaultLoopImpedanceZeOhms: 'externalEarthFaultLoopImpedanceZeOhms',
      },
    );
  }
  return out;
}

function conductor(source: Row | undefined, toEic: boolean): Row | undefined {
  if (!source) return undefined;
  return toEic
    ? pick(
        source,
        {material: (s) => s.material, csaMm2: (s) => text(s.csaMm2), connectionContinuityVerified: (s) => tick(s.connectionVerified)},
        {connectionContinuityVerified: 'connectionVerified'},
      )
    : pick(
        source,
        {material: (s) => s.material, csaMm2: (s) => s.csaMm2, connectionVerified: (s) => s.connectionContinuityVerified},
        {connectionVerified: 'connectionContinuityVerified'},
      );
}

const BONDING: Array<[string, string]> = [
  ['waterInstallationPipes', 'waterPipes'],
  ['gasInstallationPipes', 'gasPipes'],
  ['structuralSteel', 'structuralSteel'],
  ['oilInstallationPipes', 'oilPipes'],
  ['lightningProtection', 'lightningProtection'],
];
const MAIN_SWITCH: Array<[string, string]> = [
  ['location', 'location'],
  ['bsEn', 'bsEn'],
  ['type', 'type'],
  ['noOfPoles', 'poles'],
  ['currentRatingA', 'currentRatingA'],
  ['voltageRatingV', 'voltageRatingV'],
  ['ratingSettingOfDeviceA', 'ratingSettingA'],
];
const MAIN_RCD: Array<[string, string]> = [
  ['rcdRatedResidualOperatingCurrentmA', 'ratedResidualCurrentIΔn'],
  ['ratedTimeDelayMs', 'ratedTimeDelayMs'],
  ['rcdType', 'rcdType'],
  ['measuredOperatingTimeMs', 'measuredOperatingTimeMs'],
];
const TEXT_KEYS = new Set([
  'noOfPoles',
  'currentRatingA',
  'voltageRatingV',
  'ratingSettingOfDeviceA',
  'rcdRatedResidualOperatingCurrentmA',
  'ratedTimeDelayMs',
  'measuredOperatingTimeMs',
]);

function mapped(source: Row | undefined, pairs: Array<[string, string]>, toEic: boolean, convert: (key: string, v: unknown) => unknown): Row | undefined {
  if (!source) return undefined;
  const out: Row = {};
  for (const [eicKey, eicrKey] of pairs) {
    const [to, from] = toEic ? [eicKey, eicrKey] : [eicrKey, eicKey];
    if (source[from] !== undefined) out[to] = toEic ? convert(eicKey, source[from]) : source[from];
  }
  return out;
}

function eicParticulars(part8: Row | undefined, part6: Row | undefined): Row | null {
  let out: Row | null = null;
  if (part8) {
    out = {};
    if (part8.maximumDemandLoad !== undefined) out.maximumDemandLoad = text(part8.maximumDemandLoad);
    const means = rowAt(part8, 'meansOfEarthing');
    if (means) {
      out.meansOfEarthing = pick(means, ticks(['distributorFacility', 'installationEarthElectrode']));
      if (means.type !== undefined) out.earthElectrodeType = means.type;
      if (means.location !== undefined) out.earthElectrodeLocation = means.location;
      if (means.resistanceToEarthOhms !== undefined) out.electrodeResistanceToEarthOhms = text(means.resistanceToEarthOhms);
    }
    const earthing = conductor(rowAt(part8, 'earthingConductor'), true);
    if (earthing) out.earthingConductor = earthing;
    const bonding = conductor(rowAt(part8, 'protectiveBondingConductors'), true);
    if (bonding) out.protectiveBondingConductors = bonding;
    const connections = rowAt(part8, 'protectiveBondingConnections');
    if (connections) {
      const c = mapped(connections, BONDING, true, (_k, v) => tick(v))!;
      if (typeof connections.other === 'string') c.other = connections.other;
      out.bondingConnections = c;
    }
    const mainSwitch = mapped(rowAt(part8, 'mainSwitch'), MAIN_SWITCH, true, (k, v) => (TEXT_KEYS.has(k) ? text(v) : v));
    if (mainSwitch) out.mainSwitch = mainSwitch;
    const rcd = mapped(rowAt(part8, 'mainSwitchRcd'), MAIN_RCD, true, (k, v) => (TEXT_KEYS.has(k) ? text(v) : v));
    if (rcd) out.rcdAsMainSwitch = rcd;
  }
  if (part6?.additionalNotes !== undefined) out = {...(out ?? {}), additionalNotes: part6.additionalNotes};
  return out;
}

function eicrSupply(eic: Row): Row | null {
  const own = rowAt(eic, 'part7_supply_earthing');
  if (own) return clone(own);
  const supply = rowAt(eic, 'part5_supply');
  if (!supply) return null;
  const out: Row = {};
  if (supply.systemTypeAndEarthing !== undefined) out.systemTypeAndEarthing = clone(supply.systemTypeAndEarthing);
  if (supply.liveConductors !== undefined) out.liveConductors = clone(supply.liveConductors);
  const device = rowAt(supply, 'supplyProtectiveDevice');
  if (device) {
    const rated = device.ratedCurrentA;
    out.supplyProtectiveDevice = {
      bsEn: device.bsEn,
      type: device.type,
      ...(rated !== undefined && rated !== null && rated !== '' && Number.isFinite(Number(rated)) ? {ratedCurrentA: Number(rated)} : {}),
    };
  }
  if (supply.supplyPolarityConfirmed !== undefined) out.confirmationSupplyPolarity = supply.supplyPolarityConfirmed;
  if (supply.otherSourcesOfSupply !== undefined) out.otherSourcesSupplyPageNo = supply.otherSourcesOfSupply;
  const p = rowAt(supply, 'supplyParameters');
  if (p) {
    out.supplyParameters = {
      nominalVoltageLinesV: p.nominalVoltageBetweenLinesV,
      nominalVoltageLineToEarthV: p.nominalVoltageToEarthV,
      nominalFrequencyHz: p.nominalFrequencyHz,
      prospectiveFaultCurrentPfcKA: p.prospectiveFaultCurrentIpfKA,
      externalEarthFaultLoopImpedanceZeOhms: p.earthFaultLoopImpedanceZeOhms,
    };
  }
  return out;
}

function eicrEarthing(eic: Row): Row | null {
  const own = rowAt(eic, 'part8_earthing_arrangements');
  if (own) return clone(own);
  const p = rowAt(eic, 'part6_particulars');
  if (!p) return null;
  const out: Row = {};
  if (p.maximumDemandLoad !== undefined) out.maximumDemandLoad = p.maximumDemandLoad;
  out.meansOfEarthing = {
    ...clone(rowAt(p, 'meansOfEarthing') ?? {}),
    type: p.earthElectrodeType,
    location: p.earthElectrodeLocation,
    resistanceToEarthOhms: p.electrodeResistanceToEarthOhms,
  };
  const earthing = conductor(rowAt(p, 'earthingConductor'), false);
  if (earthing) out.earthingConductor = earthing;
  const bonding = conductor(rowAt(p, 'protectiveBondingConductors'), false);
  if (bonding) out.protectiveBondingConductors = bonding;
  const connections = rowAt(p, 'bondingConnections');
  if (connections) {
    const c = mapped(connections, BONDING, false, (_k, v) => v)!;
    if (connections.other !== undefined) c.other = connections.other;
    out.protectiveBondingConnections = c;
  }
  const mainSwitch = mapped(rowAt(p, 'mainSwitch'), MAIN_SWITCH, false, (_k, v) => v);
  if (mainSwitch) out.mainSwitch = mainSwitch;
  const rcd = mapped(rowAt(p, 'rcdAsMainSwitch'), MAIN_RCD, false, (_k, v) => v);
  if (rcd) out.mainSwitchRcd = rcd;
  return out;
}

function testSummaryCopy(source: Row): Row | null {
  const summary = rowAt(source, 'part11b_test_summary');
  return summary ? {...clone(summary), testedBy: {}} : null;
}

/** A new EIC from an EICR: client, installation, supply, particulars, boards and test results. */
export function buildEicFromEicr(source: Row, user: RecordOwner, deps: CopyDeps = {}): CopiedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const report = common({}, user, deps, id);
  Object.assign(report, {
    clientId: source.clientId,
    companyId: source.companyId,
    siteAddress: source.siteAddress,
    certificateRevision: 'AM4',
    dateOfReport: null,
    scheduledDate: null,
    kanbanOrder: null,
    part1_details: clone(source.part1_details ?? null),
    part7_supply_earthing: clone(source.part7_supply_earthing ?? null),
    part8_earthing_arrangements: clone(source.part8_earthing_arrangements ?? null),
    part5_supply: eicSupply(rowAt(source, 'part7_supply_earthing')),
    part6_particulars: eicParticulars(rowAt(source, 'part8_earthing_arrangements'), rowAt(source, 'part6_details')),
    part4a_declaration: {bs7671AmendmentDate: BS7671_AMENDMENT_DATE},
    part11b_test_summary: testSummaryCopy(source),
    part2_work_details: null,
    part3_existing_comments: null,
    part4b_declaration: null,
    part7_inspection: null,
    part6_signatures: null,
  });
  const boards = copyBoards(boardsWithCircuitTests(source.boards), {reportId: null, eicReportId: id}, makeId, false);
  return assemble('eic_reports', report, boards.rows, {boards: boards.boards});
}

/** A new EICR from an EIC: the shared content, with the default schedule of inspections and no observations. */
export function buildEicrFromEic(source: Row, user: RecordOwner, deps: CopyDeps = {}): CopiedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const amendment = rowAt(source, 'part4a_declaration')?.bs7671AmendmentDate;
  const notes = rowAt(source, 'part6_particulars')?.additionalNotes;
  const report = common({}, user, deps, id);
  Object.assign(report, {
    clientId: source.clientId,
    companyId: source.companyId,
    siteAddress: source.siteAddress,
    certificateRevision: 'AM4',
    dateOfReport: null,
    nextInspectionDate: null,
    scheduledDate: null,
    kanbanOrder: null,
    ai_observation_draft: null,
    ai_input_history: [],
    part1_details: clone(source.part1_details ?? null),
    part2_details: null,
    part3_details: null,
    part4_details: null,
    part5_summary: null,
    part10_schedule_pages: null,
    part11a_db_details: null,
    part6_details: amendment || notes ? {certificateRevision: 'AM4', inspectionStandardDate: amendment, additionalNotes: notes} : null,
    part7_supply_earthing: eicrSupply(source),
    part8_earthing_arrangements: eicrEarthing(source),
    part9_inspection_schedule: createDefaultInspectionSchedule(),
    part11b_test_summary: testSummaryCopy(source),
  });
  const boards = copyBoards(boardsWithCircuitTests(source.boards), {reportId: id, eicReportId: null}, makeId, false);
  return assemble('eicr_reports', report, boards.rows, {boards: boards.boards, observations: []});
}
