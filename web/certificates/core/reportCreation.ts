import type {RowOperation} from '../../data/rowOperation.ts';
import {createId} from '../../base/createId.ts';
import {BS7671_AMENDMENT_DATE, DEFAULT_EIC_REVISION, DEFAULT_EICR_REVISION, DEFAULT_MW_REVISION} from '../../data/reportTypes.ts';
import {clearForeignSigners} from '../../data/signerIds.ts';
import {
  carryObservationMediaToSchedule,
  MEASURED_BOARD_FIELDS,
  remapFeedBoardLinks,
  stripClientReleaseFlag,
  stripMeasuredSupply,
  stripMeasuredTest,
  templateTypeLabel,
  type ReportTemplate,
} from './reportTemplates.ts';
import {buildPart5Summary, collectScheduleObservations} from '../../data/observationEdits.ts';
import {isScheduleItemRef, renumberObservations} from '../../domain/observationOrder.ts';

// Starting a report from a template: a new record with new ids everywhere,
// and the rows to write, in the order one batch must carry them (the office
// role may write boards, circuits, tests and observations only of a report
// created in the same batch). DOM-free; the dialog sends the batch.

type Json = Record<string, unknown>;

export interface CreationUser {
  id: string;
  companyId: string;
}

export interface CreationDeps {
  makeId?: () => string;
  now?: () => Date;
  serialNumber: () => string;
}

export interface CreatedReport {
  table: string;
  record: Json;
  operations: RowOperation[];
}

export const TEMPLATE_TABLES: Readonly<Record<string, string>> = {
  EICR: 'eicr_reports',
  EIC: 'eic_reports',
  MW: 'minor_works_reports',
  FA: 'fire_alarm_reports',
  EL_TEST: 'el_test_reports',
  ELI: 'el_install_reports',
  EVC: 'ev_charger_reports',
  VTC: 'ventilation_test_reports',
};

/** The route a created report opens at. */
export const TEMPLATE_ROUTES: Readonly<Record<string, string>> = {
  EICR: '/eicr/',
  EIC: '/eic/',
  MW: '/minor-works/',
  FA: '/fire-alarm/',
  EL_TEST: '/el-test/',
  ELI: '/el-install/',
  VTC: '/ventilation-test/',
  EVC: '/ev-charger/',
};

export const createdFromTemplateMessage = (type: string) => `New ${templateTypeLabel(type)} created from template`;

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The client of a report made from a template: the one asked for, else the
 * template's own when the user can still read it. Never a client picked at
 * random: without either, the caller asks which client the report is for.
 */
export function chooseTemplateClient(
  template: Pick<ReportTemplate, 'templateData'>,
  readableClientIds: readonly string[],
  clientId?: string | null,
): string | null {
  if (clientId) return clientId;
  const original = template.templateData._originalClientId;
  return typeof original === 'string' && readableClientIds.includes(original) ? original : null;
}

function baseRecord(template: ReportTemplate, user: CreationUser, clientId: string, id: string, deps: CreationDeps): Json {
  const record: Json = stripClientReleaseFlag(structuredClone(template.templateData));
  delete record._originalClientId;
  // A template saved from a signed report may still name its signers; the new report is the member's own.
  clearForeignSigners(record, user.id);
  Object.assign(record, {
    id,
    creatorId: user.id,
    assigneeId: user.id,
    clientId,
    companyId: user.companyId,
    createdAt: (deps.now ?? (() => new Date()))().toISOString(),
    serial_number: deps.serialNumber(),
    status: null,
    lockReferenceNumber: null,
    completedAt: null,
    kanbanOrder: null,
    scheduledDate: null,
    isClientAccessUnlocked: null,
    updatedAt: null,
    columnPlacedAt: null,
    isArchived: null,
  });
  return record;
}

/**
 * New boards, circuits and tests under new ids; a test always shares its
 * circuit's id. Measured values are dropped here too, so a template saved
 * before they were stripped still starts the new job with blank readings.
 */
function copyBoards(templateBoards: unknown, owner: {reportId: string | null; eicReportId: string | null}, makeId: () => string): Json[] {
  const source = (Array.isArray(templateBoards) ? templateBoards : []).filter(isObject);
  const boards = source.map((board) => {
    const boardId = makeId();
    const circuits = (Array.isArray(board.circuits) ? board.circuits : []).filter(isObject);
    const tests = Array.isArray(board.circuit_tests) ? board.circuit_tests : [];
    const newCircuits: Json[] = [];
    const newTests: Json[] = [];
    circuits.forEach((circuit, index) => {
      const circuitId = makeId();
      const {testResults: _results, ...rest} = circuit;
      newCircuits.push({...rest, id: circuitId, boardId, testComplete: null});
      const test = tests[index];
      if (isObject(test)) newTests.push({...stripMeasuredTest(test), id: circuitId, circuitId});
    });
    const {circuits: _c, circuit_tests: _t, ...fields} = board;
    for (const key of MEASURED_BOARD_FIELDS) delete fields[key];
    return {...fields, id: boardId, ...owner, circuits: newCircuits, circuit_tests: newTests} as Json;
  });
  remapFeedBoardLinks(source, boards);
  return boards;
}

function boardOperations(boards: readonly Json[]): RowOperation[] {
  const operations: RowOperation[] = [];
  for (const {circuits, circuit_tests, ...board} of boards) {
    operations.push({table: 'distribution_boards', operation: 'insert', data: board});
    for (const circuit of circuits as Json[]) operations.push({table: 'report_circuits', operation: 'insert', data: circuit});
    for (const test of circuit_tests as Json[]) operations.push({table: 'report_circuit_tests', operation: 'insert', data: test});
  }
  return operations;
}

/** Every schedule entry (an object with an outcome) under a new id, in place. */
export function renewScheduleEntryIds(schedule: unknown, makeId: () => string = createId): void {
  if (Array.isArray(schedule)) {
    for (const element of schedule) renewScheduleEntryIds(element, makeId);
  } else if (isObject(schedule)) {
    if ('outcome' in schedule) schedule.id = makeId();
    for (const value of Object.values(schedule)) renewScheduleEntryIds(value, makeId);
  }
}

function createEicr(template: ReportTemplate, user: CreationUser, clientId: string, deps: CreationDeps): CreatedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const record = baseRecord(template, user, clientId, id, deps);
  Object.assign(record, {certificateRevision: DEFAULT_EICR_REVISION, dateOfReport: null, nextInspectionDate: null});
  stripMeasuredSupply(record, 'EICR');
  const boards = copyBoards(record.boards, {reportId: id, eicReportId: null}, makeId);

  const templateObservations = (Array.isArray(record.observations) ? record.observations : []).filter(isObject);
  let schedule = record.part9_inspection_schedule;
  if (schedule !== undefined && schedule !== null) {
    schedule = carryObservationMediaToSchedule(schedule, templateObservations);
    renewScheduleEntryIds(schedule, makeId);
    record.part9_inspection_schedule = schedule;
  }
  const manual = templateObservations
    .filter((o) => !isScheduleItemRef(o.linkedItemRef))
    .map((o, index) => ({
      ...o,
      id: makeId(),
      reportId: id,
      itemNo: o.itemNo ?? String(index + 1),
      order: o.order ?? String(index + 1),
      photos: Array.isArray(o.photos) ? o.photos : [],
    }));
  const derived = collectScheduleObservations(schedule).map(({sourcePath: _path, ...o}) => ({
    id: typeof o.id === 'string' && o.id ? o.id : makeId(),
    reportId: id,
    itemNo: o.itemNo ?? '0',
    order: o.itemNo ?? '0',
    linkedItemRef: o.linkedItemRef ?? null,
    observationText: o.observationText ?? '',
    code: o.code ?? 'C3',
    locationReference: o.locationReference ?? null,
    photos: Array.isArray(o.photos) ? o.photos : [],
    sourceText: o.sourceText ?? null,
  }));
  const observations = renumberObservations([...manual, ...derived] as Json[]);
  record.part5_summary = buildPart5Summary(observations, record.part5_summary);

  const {boards: _b, observations: _o, ...row} = record;
  return {
    table: 'eicr_reports',
    record: {...row, boards, observations},
    operations: [
      {table: 'eicr_reports', operation: 'insert', data: row},
      ...boardOperations(boards),
      ...observations.map((o): RowOperation => ({table: 'report_observations', operation: 'insert', data: o})),
    ],
  };
}

function createEic(template: ReportTemplate, user: CreationUser, clientId: string, deps: CreationDeps): CreatedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const record = baseRecord(template, user, clientId, id, deps);
  record.certificateRevision = DEFAULT_EIC_REVISION;
  record.dateOfReport = null;
  record.part4a_declaration = {...(isObject(record.part4a_declaration) ? record.part4a_declaration : {}), bs7671AmendmentDate: BS7671_AMENDMENT_DATE};
  stripMeasuredSupply(record, 'EIC');
  const boards = copyBoards(record.boards, {reportId: null, eicReportId: id}, makeId);
  const {boards: _b, ...row} = record;
  return {
    table: 'eic_reports',
    record: {...row, boards},
    operations: [{table: 'eic_reports', operation: 'insert', data: row}, ...boardOperations(boards)],
  };
}

function createSingleRow(table: string, extra: Json) {
  return (template: ReportTemplate, user: CreationUser, clientId: string, deps: CreationDeps): CreatedReport => {
    const makeId = deps.makeId ?? createId;
    const record = {...baseRecord(template, user, clientId, makeId(), deps), ...extra};
    return {table, record, operations: [{table, operation: 'insert', data: record}]};
  };
}

const CREATORS: Readonly<Record<string, (t: ReportTemplate, u: CreationUser, c: string, d: CreationDeps) => CreatedReport>> = {
  EICR: createEicr,
  EIC: createEic,
  MW: createSingleRow('minor_works_reports', {certificateRevision: DEFAULT_MW_REVISION}),
  FA: createSingleRow('fire_alarm_reports', {}),
  EL_TEST: createSingleRow('el_test_reports', {}),
  ELI: createSingleRow('el_install_reports', {}),
  EVC: createSingleRow('ev_charger_reports', {}),
  VTC: createSingleRow('ventilation_test_reports', {}),
};

/** The new report and its rows; throws "Unknown report type: <type>" for a type without a creator. */
export function buildReportFromTemplate(template: ReportTemplate, user: CreationUser, clientId: string, deps: CreationDeps): CreatedReport {
  const create = CREATORS[template.reportType];
  if (!create) throw new Error(`Unknown report type: ${template.reportType}`);
  return create(template, user, clientId, deps);
}
