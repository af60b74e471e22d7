import {collectScheduleObservations} from '../../data/observationEdits.ts';
import {isScheduleItemRef} from '../../domain/observationOrder.ts';

// Report templates: a finished report with everything job-specific taken out
// (ids, client, dates, signatures and every measured value), so a contractor
// can start the next similar installation from it. DOM-free; saving goes
// through the write journal elsewhere.

type Json = Record<string, unknown>;

export const TEMPLATE_REPORT_TYPES = ['EICR', 'EIC', 'MW', 'FA', 'EL_TEST', 'ELI', 'EVC', 'VTC'] as const;
export type TemplateReportType = (typeof TEMPLATE_REPORT_TYPES)[number];

export const TEMPLATE_BUILDING_TYPE_OPTIONS = [
  {value: 'dwelling', label: 'Dwelling'},
  {value: 'commercial', label: 'Commercial'},
  {value: 'industrial', label: 'Industrial'},
  {value: 'HMO', label: 'HMO'},
  {value: 'other', label: 'Other'},
] as const;
export const TEMPLATE_OUTCOME_OPTIONS = [
  {value: 'satisfactory', label: 'Satisfactory'},
  {value: 'unsatisfactory', label: 'Unsatisfactory'},
] as const;
export const TEMPLATE_WORK_TYPE_OPTIONS = [
  {value: 'new', label: 'New Installation'},
  {value: 'addition', label: 'Addition'},
  {value: 'alteration', label: 'Alteration'},
  {value: 'replacement_db', label: 'Replacement of DB'},
] as const;

export type TemplateBuildingType = (typeof TEMPLATE_BUILDING_TYPE_OPTIONS)[number]['value'];
export type TemplateOutcomeType = (typeof TEMPLATE_OUTCOME_OPTIONS)[number]['value'];
export type TemplateWorkType = (typeof TEMPLATE_WORK_TYPE_OPTIONS)[number]['value'];

const TYPE_LABELS: Readonly<Record<TemplateReportType, string>> = {
  EICR: 'EICR',
  EIC: 'EIC',
  MW: 'Minor Works',
  FA: 'Fire Alarm',
  EL_TEST: 'EL Test',
  ELI: 'EL Install',
  EVC: 'EV Charger',
  VTC: 'Ventilation Test',
};
const TYPE_BADGES: Readonly<Record<TemplateReportType, string>> = {
  EICR: 'bg-primary/10 text-primary',
  EIC: 'bg-muted text-muted-foreground',
  MW: 'bg-muted text-muted-foreground',
  FA: 'bg-red-500/10 text-red-700',
  EL_TEST: 'bg-green-500/10 text-green-700',
  ELI: 'bg-emerald-500/10 text-emerald-700',
  EVC: 'bg-blue-500/10 text-blue-700',
  VTC: 'bg-sky-500/10 text-sky-700',
};

export function templateTypeLabel(type: string): string {
  return TYPE_LABELS[type as TemplateReportType] ?? type;
}
export function templateTypeBadgeClass(type: string): string {
  return TYPE_BADGES[type as TemplateReportType] ?? TYPE_BADGES.EIC;
}
const labelOf = (options: readonly {value: string; label: string}[], value: string | null | undefined) => options.find((o) => o.value === value)?.label ?? '';
export const buildingTypeLabel = (value: string | null | undefined) => labelOf(TEMPLATE_BUILDING_TYPE_OPTIONS, value);
export const outcomeTypeLabel = (value: string | null | undefined) => labelOf(TEMPLATE_OUTCOME_OPTIONS, value);
export const workTypeLabel = (value: string | null | undefined) => labelOf(TEMPLATE_WORK_TYPE_OPTIONS, value);

export interface ReportTemplate {
  id: string;
  companyId: string;
  creatorId: string;
  name: string;
  reportType: string;
  buildingType: string | null;
  outcomeType: string | null;
  workType: string | null;
  templateData: Json;
  createdAt: string;
  updatedAt: string | null;
}

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A shallow copy without the client-release flag; anything that is not an object comes back as it is. */
export function stripClientReleaseFlag<T>(record: T): T {
  if (!isObject(record)) return record;
  const {isClientAccessUnlocked: _released, ...rest} = record;
  return rest as T;
}

/**
 * After boards were copied under new ids (position i of the old list became
 * position i of the new one), points every circuit's feed link at the new id
 * of the board it fed, or at nothing when that board was not copied.
 */
export function remapFeedBoardLinks(oldBoards: readonly Json[], newBoards: readonly Json[]): void {
  const newIdOf = new Map<unknown, unknown>();
  oldBoards.forEach((board, i) => {
    const copy = newBoards[i];
    if (board.id != null && copy?.id != null) newIdOf.set(board.id, copy.id);
  });
  for (const board of newBoards) {
    for (const circuit of Array.isArray(board.circuits) ? board.circuits : []) {
      if (!isObject(circuit) || circuit.feedsBoardId == null || circuit.feedsBoardId === '') continue;
      circuit.feedsBoardId = newIdOf.get(circuit.feedsBoardId) ?? null;
    }
  }
}

// ---- Measurements -----------------------------------------------------------

/** Readings and pass/fail results of a circuit test: they belong to one installation on one day. */
export const MEASURED_TEST_FIELDS: readonly string[] = [
  'continuityResults',
  'insulationResistanceResults',
  'rcdTestResults',
  'afddTestResults',
  'polarityOk',
  'maxZsMeasuredOhms',
  'cont_r1',
  'cont_rn',
  'cont_r2_cpc',
  'cont_R1R2',
  'cont_R2_end_to_end',
  'ins_L_L_MOhms',
  'ins_L_E_MOhms',
  'rcd_operatingTimeMs',
  'rcd_testButtonOk',
  'afdd_testButtonOk',
];
export const MEASURED_BOARD_FIELDS: readonly string[] = ['zdbOhms', 'ipfAtDbkA', 'supplyPolarityConfirmed', 'phaseSequenceConfirmed'];
const MEASURED_SUPPLY: Readonly<Record<'EICR' | 'EIC', {part: string; keys: readonly string[]}>> = {
  EICR: {part: 'part7_supply_earthing', keys: ['externalEarthFaultLoopImpedanceZeOhms', 'prospectiveFaultCurrentPfcKA']},
  EIC: {part: 'part5_supply', keys: ['earthFaultLoopImpedanceZeOhms', 'prospectiveFaultCurrentIpfKA']},
};

const omit = (record: Json, keys: readonly string[]) => {
  for (const key of keys) delete record[key];
  return record;
};

/** Takes the measured Ze and Ipf out of the supply part, in place. */
export function stripMeasuredSupply(record: Json, type: 'EICR' | 'EIC'): void {
  const {part, keys} = MEASURED_SUPPLY[type];
  const supply = record[part];
  if (isObject(supply) && isObject(supply.supplyParameters)) omit(supply.supplyParameters, keys);
}

/** A circuit test record without its readings; the test voltage is a choice, not a reading, and stays. */
export function stripMeasuredTest(test: Json): Json {
  return omit({...test}, MEASURED_TEST_FIELDS);
}

// ---- Building template data -------------------------------------------------

const COMMON_REMOVED = [
  'id',
  'creatorId',
  'assigneeId',
  'clientId',
  'companyId',
  'createdAt',
  'updatedAt',
  'columnPlacedAt',
  'isArchived',
  'serial_number',
  'status',
  'lockReferenceNumber',
  'completedAt',
  'kanbanOrder',
  'scheduledDate',
  'certificateRevision',
];

function emptyIfPresent(record: Json, path: string[]): void {
  const parent = path.slice(0, -1).reduce<unknown>((node, key) => (isObject(node) ? node[key] : undefined), record);
  const last = path.at(-1)!;
  if (isObject(parent) && last in parent) parent[last] = {};
}
function removeIn(record: Json, path: string[], keys: readonly string[]): void {
  const node = path.reduce<unknown>((n, key) => (isObject(n) ? n[key] : undefined), record);
  if (isObject(node)) omit(node, keys);
}
function setIn(record: Json, path: string[], value: unknown): void {
  const parent = path.slice(0, -1).reduce<unknown>((node, key) => (isObject(node) ? node[key] : undefined), record);
  if (isObject(parent)) parent[path.at(-1)!] = value;
}

function baseTemplateData(report: Json): Json {
  const copy = stripClientReleaseFlag(structuredClone(report));
  const data: Json = {...copy, _originalClientId: copy.clientId ?? null};
  omit(data, COMMON_REMOVED);
  data.siteAddress = null;
  if (isObject(data.part1_details)) omit(data.part1_details, ['clientDetails', 'installationDetails']);
  return data;
}

function boardsOf(report: Json): Json[] {
  return Array.isArray(report.boards) ? report.boards.filter(isObject) : [];
}

/**
 * Boards as a template holds them: "template-board-<n>" ids, no row ids, each
 * circuit's test at the circuit's own position, and no measured values.
 */
function templateBoards(reportBoards: readonly Json[]): Json[] {
  const boards = reportBoards.map((board, index) => {
    const circuits = (Array.isArray(board.circuits) ? board.circuits : []).filter(isObject);
    const tests = (Array.isArray(board.circuit_tests) ? board.circuit_tests : []).filter(isObject);
    const {id: _id, reportId: _r, eicReportId: _e, circuits: _c, circuit_tests: _t, ...rest} = board;
    return {
      ...omit(rest, MEASURED_BOARD_FIELDS),
      id: `template-board-${index + 1}`,
      circuits: circuits.map(({id: _cid, boardId: _b, ...circuit}) => ({...circuit, testComplete: null})),
      circuit_tests: circuits.map((circuit) => {
        const test = tests.find((t) => t.circuitId === circuit.id);
        if (!test) return null;
        const {id: _tid, circuitId: _cid, ...values} = test;
        return stripMeasuredTest(values);
      }),
    } as Json;
  });
  remapFeedBoardLinks(reportBoards, boards);
  return boards;
}

export interface ObservationMedia {
  photos: unknown[];
  sourceText: unknown;
}

export function scheduleObservationKey(observation: Json): string {
  const text = (value: unknown) => (value == null ? '' : value);
  return JSON.stringify([text(observation.linkedItemRef), text(observation.code), text(observation.observationText), text(observation.locationReference)]);
}

/**
 * Observations that belong to a schedule entry are derived from it again in
 * every new report, so their photos and the note they came from must travel
 * inside that entry. Matched by id, else by the observation's content.
 */
export function carryObservationMediaToSchedule(schedule: unknown, observations: readonly unknown[]): unknown {
  const copy = structuredClone(schedule);
  const byId = new Map<unknown, ObservationMedia>();
  const byKey = new Map<string, ObservationMedia[]>();
  for (const observation of observations) {
    if (!isObject(observation) || !isScheduleItemRef(observation.linkedItemRef)) continue;
    const media: ObservationMedia = {
      photos: Array.isArray(observation.photos) ? [...observation.photos] : [],
      sourceText: observation.sourceText ?? null,
    };
    if (observation.id != null) byId.set(observation.id, media);
    const key = scheduleObservationKey(observation);
    byKey.set(key, [...(byKey.get(key) ?? []), media]);
  }
  const used = new Set<ObservationMedia>();
  const mediaOfEntry = new Map<unknown, ObservationMedia>();
  for (const implied of collectScheduleObservations(copy)) {
    let media = byId.get(implied.id);
    if (!media || used.has(media)) media = (byKey.get(scheduleObservationKey(implied as Json)) ?? []).find((m) => !used.has(m));
    if (!media) continue;
    used.add(media);
    mediaOfEntry.set(implied.id, media);
  }
  const walk = (node: unknown): void => {
    if (Array.isArray(node)) {
      for (const element of node) {
        if (isObject(element) && 'id' in element && 'outcome' in element) {
          const media = mediaOfEntry.get(element.id);
          if (media) {
            if (media.photos.length > 0) element.photos = [...media.photos];
            if (element.sourceText == null && media.sourceText != null) element.sourceText = media.sourceText;
          }
        }
        walk(element);
      }
    } else if (isObject(node)) {
      for (const value of Object.values(node)) walk(value);
    }
  };
  walk(copy);
  return copy;
}

export function reportToTemplateData(report: Json): Json {
  const data = baseTemplateData(report);
  data.dateOfReport = null;
  data.nextInspectionDate = null;
  removeIn(data, ['part2_details'], ['inspectionDates']);
  removeIn(data, ['part4_details', 'recommendation'], ['nextInspectionDate']);
  data.ai_observation_draft = null;
  data.ai_input_history = [];
  emptyIfPresent(data, ['part4_details', 'declaration']);
  emptyIfPresent(data, ['part4_details', 'review']);
  emptyIfPresent(data, ['part9_inspection_schedule', 'scheduleOfItemsInspected', 'scheduleSignatory']);
  removeIn(data, ['part11b_test_summary', 'testInstruments'], ['equipmentSources']);
  emptyIfPresent(data, ['part11b_test_summary', 'testedBy']);
  stripMeasuredSupply(data, 'EICR');
  data.boards = templateBoards(boardsOf(report));
  const observations = Array.isArray(report.observations) ? report.observations : [];
  if (data.part9_inspection_schedule !== undefined) {
    data.part9_inspection_schedule = carryObservationMediaToSchedule(data.part9_inspection_schedule, observations);
  }
  data.observations = observations.filter(isObject).map(({id: _id, reportId: _r, itemNo: _i, order: _o, ...rest}) => structuredClone(rest));
  return data;
}

export function eicToTemplateData(report: Json): Json {
  const data = baseTemplateData(report);
  data.dateOfReport = null;
  removeIn(data, ['part4a_declaration'], ['designerSignature', 'designerSignatureDate', 'installerSignature', 'installerSignatureDate']);
  removeIn(data, ['part4b_declaration'], ['inspectorSignature', 'inspectorSignatureDate']);
  emptyIfPresent(data, ['part6_signatures']);
  stripMeasuredSupply(data, 'EIC');
  data.boards = templateBoards(boardsOf(report));
  return data;
}

/** A template builder for a type whose clearing is a list of fields removed, and some set to false, per part. */
function declarationClearing(parts: Readonly<Record<string, {removed: readonly string[]; falsified?: readonly string[]}>>) {
  return (report: Json): Json => {
    const data = baseTemplateData(report);
    for (const [part, {removed, falsified = []}] of Object.entries(parts)) {
      for (const key of falsified) setIn(data, [part, key], false);
      removeIn(data, [part], removed);
    }
    return data;
  };
}

export const minorWorksToTemplateData = declarationClearing({
  part3_declaration: {
    falsified: ['confirmationOfSafety'],
    removed: [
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
    ],
  },
});

export const evChargerToTemplateData = declarationClearing({
  part2_installation: {removed: ['completionDate']},
  part5_declaration: {
    falsified: ['declarationAccepted'],
    removed: [
      'installerName',
      'installerSignature',
      'installerPosition',
      'installerDate',
      'reviewerName',
      'reviewerSignature',
      'reviewerPosition',
      'reviewerDate',
    ],
  },
});

export const ventilationToTemplateData = declarationClearing({
  part5_declaration: {
    removed: [
      'inspectedByName',
      'inspectedBySignature',
      'inspectedByPosition',
      'inspectedByDate',
      'reviewedByName',
      'reviewedBySignature',
      'reviewedByPosition',
      'reviewedByDate',
    ],
  },
});

const signatoryKeys = (...who: string[]) => who.flatMap((n) => [`${n}Name`, `${n}Signature`, `${n}Position`, `${n}Date`]);

// The fire alarm certificate signs in Part 6: its two signatories and the reviewing supervisor.
// Who signed goes too: a template is not signed by anyone.
const FA_SIGNATORIES = ['signatory1', 'signatory2', 'supervisor'];
export const fireAlarmToTemplateData = declarationClearing({
  part6_certification: {removed: [...signatoryKeys(...FA_SIGNATORIES), ...FA_SIGNATORIES.map((n) => `${n}SignerUserId`)]},
});

export const elTestToTemplateData = declarationClearing({
  part3_certification: {
    removed: [
      'signatory1Name',
      'signatory1Signature',
      'signatory1Position',
      'signatory1Date',
      'signatory2Name',
      'signatory2Signature',
      'signatory2Position',
      'signatory2Date',
      'signatory1SignerUserId',
      'signatory2SignerUserId',
    ],
  },
});

const ELI_SIGNATORIES: readonly [string, string][] = [
  ['form1_part3', 'signatory1'],
  ['form1_part3', 'signatory2'],
  ['form1_part3', 'signatory3'],
  ['form2_part5', 'signatory1'],
  ['form2_part5', 'signatory2'],
  ['form3_part5', 'signatory1'],
  ['form3_part5', 'signatory2'],
  ['form3_part5', 'qualifiedSupervisor'],
  ['form4_part6', 'signatory1'],
  ['form4_part6', 'signatory2'],
  ['form4_part6', 'reviewedBy'],
];

export function elInstallToTemplateData(report: Json): Json {
  const data = baseTemplateData(report);
  for (const path of ELI_SIGNATORIES) removeIn(data, [...path], ['name', 'signature', 'position', 'date', 'signerUserId']);
  return data;
}

const BUILDERS: Readonly<Record<TemplateReportType, (report: Json) => Json>> = {
  EICR: reportToTemplateData,
  EIC: eicToTemplateData,
  MW: minorWorksToTemplateData,
  FA: fireAlarmToTemplateData,
  EVC: evChargerToTemplateData,
  VTC: ventilationToTemplateData,
  EL_TEST: elTestToTemplateData,
  ELI: elInstallToTemplateData,
};

export function buildTemplateData(report: Json, reportType: string): Json {
  const build = BUILDERS[reportType as TemplateReportType];
  if (!build) throw new Error(`Unknown report type: ${reportType}`);
  return build(report);
}

// ---- Tags -------------------------------------------------------------------

export interface TemplateTags {
  buildingType: TemplateBuildingType | 'none';
  outcomeType: TemplateOutcomeType | 'none';
  workType: TemplateWorkType | 'none';
}

export function inferTemplateTags(report: Json | null | undefined, reportType: string): TemplateTags {
  const part3 = isObject(report?.part3_details) ? report.part3_details : {};
  const premises = isObject(part3.premisesDescription) ? part3.premisesDescription : {};
  const building = (['dwelling', 'commercial', 'industrial', 'other'] as const).find((key) =>
    key === 'other' ? (typeof premises.other === 'string' ? premises.other.trim() !== '' : !!premises.other) : premises[key] === true,
  );
  let outcomeType: TemplateTags['outcomeType'] = 'none';
  const assessment = typeof part3.overallAssessment === 'string' ? part3.overallAssessment.toLowerCase() : '';
  if (assessment.includes('unsatisfactory')) outcomeType = 'unsatisfactory';
  else if (assessment.includes('satisfactory')) outcomeType = 'satisfactory';
  const declaration = isObject(report?.declarationDetails) ? report.declarationDetails : undefined;
  if (declaration && 'workSatisfactory' in declaration) {
    if (declaration.workSatisfactory === true) outcomeType = 'satisfactory';
    else if (declaration.workSatisfactory === false) outcomeType = 'unsatisfactory';
  }
  let workType: TemplateTags['workType'] = 'none';
  if (reportType === 'EIC') {
    const details = isObject(report?.part2_work_details) ? report.part2_work_details : {};
    const installation = isObject(details.installationType) ? details.installationType : {};
    const found = (
      [
        ['new', 'new'],
        ['addition', 'addition'],
        ['alteration', 'alteration'],
        ['replacementDistributionBoard', 'replacement_db'],
      ] as const
    ).find(([key]) => installation[key] === true);
    if (found) workType = found[1];
  }
  return {buildingType: building ?? 'none', outcomeType, workType};
}
