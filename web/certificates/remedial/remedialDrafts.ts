// Follow-up certificates raised from an EICR's observations: the draft of a remedial
// Minor Works certificate, the draft of a danger notice, and the figures of the remedial
// progress dialog. Pure: the callers write the drafts through the journal.
import {isDangerCode} from '../eicr/observationCodes.ts';
import {renumberObservations, type ObservationLike} from '../../domain/observationOrder.ts';
import {DEFAULT_MW_REVISION} from '../../data/reportTypes.ts';

type Row = Record<string, unknown>;

const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const rowAt = (row: unknown, key: string): Row | undefined => (isRow(row) && isRow(row[key]) ? row[key] : undefined);
const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const isSet = (value: unknown) => value !== undefined && value !== null && value !== '';
const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** Copies the keys that hold a value; empty or missing ones are left out. */
function whenSet(entries: Record<string, unknown>): Row {
  const out: Row = {};
  for (const [key, value] of Object.entries(entries)) if (isSet(value)) out[key] = value;
  return out;
}

export const MAX_REMEDIAL_OBSERVATIONS = 3;
export const MAX_REMEDIAL_CIRCUITS = 3;

/**
 * The Minor Works form names the system by one label. Only the EICR ticks that the form
 * offers map to one; TN-C, IT, the older undivided TN-C-S tick, no tick or several ticks
 * leave it blank for the inspector to choose.
 */
const SYSTEM_TYPE_LABELS: Readonly<Record<string, string>> = {tncsPme: 'TN-C-S PME', tncsPnb: 'TN-C-S PNB', tns: 'TN-S', tt: 'TT'};

export function minorWorksSystemType(systemTypeAndEarthing: unknown): string | undefined {
  if (!isRow(systemTypeAndEarthing)) return undefined;
  const ticked = Object.entries(systemTypeAndEarthing)
    .filter(([, value]) => value === true || value === '✓')
    .map(([key]) => key);
  return ticked.length === 1 ? SYSTEM_TYPE_LABELS[ticked[0]!] : undefined;
}

export interface RemedialDraftInput {
  report: Row;
  /** The chosen observations, in the order the caller lists them. */
  observations: readonly ObservationLike[];
  boardId?: string | null;
  circuitIds?: readonly string[];
  currentUserId: string;
  id: string;
  serialNumber: string;
  createdAt: string;
}

function orderOf(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : Number.MAX_SAFE_INTEGER;
}

function circuitDetails(board: Row, circuitIds: readonly string[]): Row {
  const details = whenSet({dbReference: board.designation, dbLocation: board.location});
  const chosen = new Set(circuitIds);
  const circuits = list(board.circuits)
    .filter((c) => chosen.has(String(c.id)))
    .sort((a, b) => orderOf(a.order) - orderOf(b.order));
  if (circuits.length === 0) return details;
  const descriptions = circuits.map((c) => trimmed(c.description)).filter(Boolean);
  if (descriptions.length > 0) details.circuitDescription = descriptions.join(', ');
  const first = circuits[0]!;
  Object.assign(details, whenSet({csaLiveMm2: first.conductorLiveCsa, csaCpcMm2: first.conductorCpcCsa, installationReferenceMethod: first.referenceMethod}));
  if (isSet(first.opd_bsEn)) details.overcurrent = {bsEn: first.opd_bsEn, type: first.opd_type, rating: first.opd_ratingA};
  if (isSet(first.rcd_bsEn))
    details.rcd = {bsEn: first.rcd_bsEn, type: first.rcd_type, rating: first.rcd_ratingA, operatingCurrent: first.rcd_operatingCurrentMa};
  return details;
}

function testOf(board: Row, circuit: Row | undefined): Row | undefined {
  if (!circuit) return undefined;
  const tests = list(board.circuit_tests);
  const found = tests.find((t) => t.circuitId === circuit.id);
  if (found) return found;
  const related = circuit.testResults;
  return Array.isArray(related) ? list(related)[0] : isRow(related) ? related : undefined;
}

function testResults(board: Row | undefined, circuitIds: readonly string[], summary: Row | undefined): Row | undefined {
  const chosen = new Set(circuitIds);
  const first = board
    ? list(board.circuits)
        .filter((c) => chosen.has(String(c.id)))
        .sort((a, b) => orderOf(a.order) - orderOf(b.order))[0]
    : undefined;
  const test = board ? testOf(board, first) : undefined;
  const instruments = rowAt(summary, 'testInstruments');
  if (!test && !instruments) return undefined;
  const out: Row = {};
  if (test) {
    if (isSet(test.cont_R1R2) || isSet(test.cont_r2_cpc)) out.continuity = {r1r2: test.cont_R1R2, r2: test.cont_r2_cpc};
    if (isSet(test.cont_r1) || isSet(test.cont_rn)) out.ringContinuity = {ll: test.cont_r1, nn: test.cont_rn, cpc: test.cont_R2_end_to_end};
    if (isSet(test.ins_L_L_MOhms) || isSet(test.ins_L_E_MOhms)) {
      out.insulationResistance = {ll: test.ins_L_L_MOhms, le: test.ins_L_E_MOhms, testVoltage: test.ins_testVoltageVDC};
    }
    if (test.polarityOk !== undefined) out.polaritySatisfactory = test.polarityOk;
    if (test.maxZsMeasuredOhms !== undefined) out.maxZsMeasured = test.maxZsMeasuredOhms;
    if (isSet(test.rcd_operatingTimeMs) || isSet(test.rcd_testButtonOk)) {
      out.functionality = {rcdTestButton: test.rcd_testButtonOk, rcdDisconnectionTime: test.rcd_operatingTimeMs, afddTestButton: test.afdd_testButtonOk};
    }
  }
  if (instruments) {
    const other = [instruments.continuitySN, instruments.insulationResistanceSN, instruments.earthFaultLoopImpedanceSN, instruments.rcdSN]
      .filter((v) => trimmed(v) !== '')
      .join(', ');
    out.testInstruments = {multifunction: instruments.multiFunctionSN, other};
  }
  return out;
}

function protectiveConductors(part8: Row | undefined): Row | undefined {
  const bonding = rowAt(part8, 'protectiveBondingConnections');
  if (!bonding) return undefined;
  const out = whenSet({
    earthingConductor: rowAt(part8, 'earthingConductor')?.connectionVerified,
    bondingWater: bonding.waterPipes,
    bondingGas: bonding.gasPipes,
    bondingOil: bonding.oilPipes,
  });
  const other = trimmed(bonding.other);
  if (other) Object.assign(out, {bondingOther: true, bondingOtherName: bonding.other});
  return out;
}

/** A Minor Works record for the remedial work on the chosen observations of an EICR. */
export function buildRemedialMinorWorksDraft(input: RemedialDraftInput): Row {
  const {report, observations, currentUserId} = input;
  const circuitIds = input.circuitIds ?? [];
  const board = input.boardId ? list(report.boards).find((b) => b.id === input.boardId) : undefined;
  const part1 = rowAt(report, 'part1_details');
  const part1Details: Row = {};
  for (const key of ['clientDetails', 'contractorDetails', 'installationDetails']) {
    const member = rowAt(part1, key);
    if (member) part1Details[key] = {...member};
  }
  const system = rowAt(rowAt(report, 'part7_supply_earthing'), 'systemTypeAndEarthing');
  const part2: Row = {
    descriptionOfWork: observations.map((o) => `[${String(o.code ?? '')}] ${String(o.observationText ?? '')}`).join('\n\n'),
  };
  if (system) part2.systemTypeAndEarthing = {...system};
  const systemType = minorWorksSystemType(system);
  if (systemType) part2.systemType = systemType;
  if (board && isSet(board.zdbOhms)) part2.zsAtDb = board.zdbOhms;
  const conductors = protectiveConductors(rowAt(report, 'part8_earthing_arrangements'));
  if (conductors) part2.protectiveConductors = conductors;
  if (board) part2.circuitDetails = circuitDetails(board, circuitIds);
  const results = testResults(board, circuitIds, rowAt(report, 'part11b_test_summary'));
  if (results) part2.testResults = results;

  return {
    id: input.id,
    creatorId: currentUserId,
    assigneeId: isSet(report.assigneeId) ? report.assigneeId : currentUserId,
    clientId: report.clientId ?? null,
    companyId: report.companyId ?? null,
    createdAt: input.createdAt,
    certificateRevision: DEFAULT_MW_REVISION,
    serial_number: input.serialNumber,
    ...(trimmed(report.siteAddress) ? {siteAddress: report.siteAddress} : {}),
    completedAt: null,
    lockReferenceNumber: null,
    status: null,
    scheduledDate: null,
    kanbanOrder: null,
    isClientAccessUnlocked: false,
    sourceEicrId: report.id,
    part1_details: part1Details,
    part2_details: part2,
    part3_declaration: {},
  };
}

// ---------------------------------------------------------------------------------------------
// Danger notices

export const DANGER_NOTICE_DETAILS_MISSING = 'Save the EICR client and installation address before creating a Danger Notice.';
export const DANGER_NOTICE_BAD_SELECTION = 'Select C1 or C2 observations with a description from this EICR.';
export const DANGER_NOTICE_ALREADY_LINKED = 'A selected observation already has a Danger Notice. Open the linked notice instead.';

export interface DangerNoticeSourceObservation {
  id: string;
  itemNo: string;
  code: string;
  description: string;
  location: string;
}

function sourceOf(notice: Row): Row | undefined {
  return rowAt(rowAt(notice, 'part2_danger'), 'sourceEicr');
}

/** The notices raised from an EICR, newest first. */
export function linkedDangerNotices<T extends Row>(notices: readonly T[], eicrId: string): T[] {
  return notices.filter((n) => sourceOf(n)?.reportId === eicrId).sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')));
}

/** The ids of the observations that a linked notice already covers. */
export function linkedObservationIds(notices: readonly Row[]): Set<string> {
  const ids = new Set<string>();
  for (const notice of notices) for (const o of list(sourceOf(notice)?.observations)) if (typeof o.id === 'string') ids.add(o.id);
  return ids;
}

export function dangerConditionText(observations: readonly ObservationLike[]): string {
  return observations
    .map((o) => {
      const lines = [`Observation #${String(o.itemNo ?? '')} [${String(o.code ?? '')}]`];
      const location = trimmed(o.locationReference);
      if (location) lines.push(location);
      const text = trimmed(o.observationText);
      if (text) lines.push(text);
      return lines.join('\n');
    })
    .join('\n\n');
}

export interface DangerNoticeDraftInput {
  report: Row;
  observationIds: readonly string[];
  existingNotices: readonly Row[];
  currentUserId: string | null | undefined;
  id: string;
  serialNumber: string;
  createdAt: string;
}

export type DangerNoticeDraftResult = {ok: true; draft: Row} | {ok: false; error: string};

export function buildDangerNoticeDraft(input: DangerNoticeDraftInput): DangerNoticeDraftResult {
  const {report, currentUserId} = input;
  if (!isSet(report.id) || !isSet(report.clientId) || !isSet(report.companyId) || !trimmed(report.siteAddress) || !currentUserId) {
    return {ok: false, error: DANGER_NOTICE_DETAILS_MISSING};
  }
  const ordered = renumberObservations(list(report.observations) as ObservationLike[]);
  const selected = input.observationIds.map((id) => ordered.find((o) => o.id === id));
  const chosen = ordered.filter((o) => input.observationIds.includes(String(o.id)));
  if (input.observationIds.length === 0 || selected.some((o) => !o || !isDangerCode(o.code) || !trimmed(o.observationText))) {
    return {ok: false, error: DANGER_NOTICE_BAD_SELECTION};
  }
  const linked = linkedObservationIds(linkedDangerNotices(input.existingNotices, String(report.id)));
  if (chosen.some((o) => linked.has(String(o.id)))) return {ok: false, error: DANGER_NOTICE_ALREADY_LINKED};

  const sourceObservations: DangerNoticeSourceObservation[] = chosen.map((o) => ({
    id: String(o.id),
    itemNo: typeof o.itemNo === 'string' ? o.itemNo : '',
    code: String(o.code ?? ''),
    description: typeof o.observationText === 'string' ? o.observationText : '',
    location: typeof o.locationReference === 'string' ? o.locationReference : '',
  }));
  return {
    ok: true,
    draft: {
      id: input.id,
      serial_number: input.serialNumber,
      createdAt: input.createdAt,
      creatorId: currentUserId,
      assigneeId: isSet(report.assigneeId) ? report.assigneeId : currentUserId,
      companyId: report.companyId,
      clientId: report.clientId,
      siteAddress: report.siteAddress,
      lockReferenceNumber: null,
      completedAt: null,
      isClientAccessUnlocked: false,
      part1_details: isRow(report.part1_details) ? structuredClone(report.part1_details) : {},
      part2_danger: {
        dangerousCondition: dangerConditionText(chosen),
        risks: {},
        sourceEicr: {reportId: report.id, serialNumber: typeof report.serial_number === 'string' ? report.serial_number : '', observations: sourceObservations},
      },
      part3_immediate_action: {},
      part4_urgent_action: {},
      part5_receipt: {},
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Remedial progress

export const REMEDIAL_FILTER_CODES = [
  {code: 'C1', label: 'Critical'},
  {code: 'C2', label: 'Urgent'},
  {code: 'C3', label: 'Improvement'},
  {code: 'FI', label: 'Investigation'},
] as const;

export const DEFAULT_REMEDIAL_FILTER: ReadonlySet<string> = new Set(['C1', 'C2']);

export interface LinkSummary {
  minorWorksReportId: string;
  serial: string | null;
  status: unknown;
  locked: boolean;
}

/** One summary per observation; when an observation has several links the last one shown wins. */
export function summariseRemedialLinks(rows: readonly Row[]): Map<string, LinkSummary> {
  const out = new Map<string, LinkSummary>();
  for (const row of rows) {
    if (typeof row.observationId !== 'string' || typeof row.minorWorksReportId !== 'string') continue;
    const mw = rowAt(row, 'minorWorksReport');
    out.set(row.observationId, {
      minorWorksReportId: row.minorWorksReportId,
      serial: typeof mw?.serial_number === 'string' && mw.serial_number ? mw.serial_number : null,
      status: mw?.status ?? null,
      locked: isSet(mw?.lockReferenceNumber),
    });
  }
  return out;
}

const leadingNumber = (itemNo: unknown) => {
  const match = /^\s*(\d+)/.exec(String(itemNo ?? ''));
  return match ? Number(match[1]) : 0;
};

export interface RemedialProgress<T extends ObservationLike> {
  visible: T[];
  linked: number;
  total: number;
  percentage: number;
  perCode: Record<string, {linked: number; total: number}>;
}

export function remedialProgress<T extends ObservationLike>(
  observations: readonly T[],
  links: ReadonlyMap<string, LinkSummary>,
  filter: ReadonlySet<string>,
): RemedialProgress<T> {
  const codeOf = (o: T) => String(o.code ?? '').toUpperCase();
  const visible = observations.filter((o) => filter.has(codeOf(o))).sort((a, b) => leadingNumber(a.itemNo) - leadingNumber(b.itemNo));
  const linked = visible.filter((o) => links.has(String(o.id))).length;
  const total = visible.length;
  const perCode: Record<string, {linked: number; total: number}> = {};
  for (const {code} of REMEDIAL_FILTER_CODES) {
    const ofCode = observations.filter((o) => codeOf(o) === code);
    perCode[code] = {linked: ofCode.filter((o) => links.has(String(o.id))).length, total: ofCode.length};
  }
  return {visible, linked, total, percentage: total === 0 ? 0 : Math.round((linked / total) * 100), perCode};
}
