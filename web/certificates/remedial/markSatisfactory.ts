// A new, satisfactory EICR made from an unsatisfactory one once its C1 and C2 faults are
// put right. The unsatisfactory report is never written: the new one is a duplicate that
// is prepared before its child rows are re-keyed.
import {boardsWithCircuitTests} from '../core/reportCopies.ts';
import {duplicateReport, type ReportWriteClient, type WriteOptions} from '../core/reportWrites.ts';
import {runNamedQuery} from '../../sync/runNamedQuery.ts';
import type {RecordOwner} from '../core/newReportRecord.ts';
import {createId} from '../../base/createId.ts';
import {findObservationAnchor, type ObservationLike} from '../../domain/observationOrder.ts';

type Row = Record<string, unknown>;

const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const normalised = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

export const REQUIRED_SATISFACTORY_SNIPPETS = [
  {
    key: 'reasonForReport',
    fieldPath: 'part2_details.reasonForReport',
    prefix: 'This electrical installation has been re-inspected',
    label: 'Reason for report',
  },
  {key: 'generalCondition', fieldPath: 'part3_details.generalCondition', prefix: 'Following the completion of remedial work', label: 'General condition'},
  {key: 'reasonForRecommendation', fieldPath: 'part4_details.reasonForRecommendation', prefix: 'At the time of inspection', label: 'Reason for recommendation'},
] as const;

export type SatisfactoryCopyKey = (typeof REQUIRED_SATISFACTORY_SNIPPETS)[number]['key'];
export type SatisfactoryCopy = Partial<Record<SatisfactoryCopyKey, string>>;

export const NEXT_INSPECTION_INTERVALS = [
  {years: 10, label: '10 years'},
  {years: 5, label: '5 years'},
  {years: 3, label: '3 years'},
  {years: 1, label: '1 year'},
] as const;
export const DEFAULT_NEXT_INSPECTION_YEARS = 5;

export const INVALID_RECTIFIED_DATE = 'Choose a valid remedial completion date.';
export const NOT_UNSATISFACTORY = 'Only an unsatisfactory EICR can be converted.';
export const EICR_NOT_FOUND = 'The original EICR could not be found.';

export function isUnsatisfactoryEicr(report: unknown): boolean {
  const part3 = isRow(report) ? report.part3_details : undefined;
  return isRow(part3) && normalised(part3.overallAssessment) === 'unsatisfactory';
}

export function dangerObservations<T extends ObservationLike>(observations: readonly T[] | undefined): T[] {
  return (observations ?? []).filter((o) => {
    const code = String(o.code ?? '').toUpperCase();
    return code === 'C1' || code === 'C2';
  });
}

/**
 * The texts of the new report, from the company's EICR snippets. When several snippets
 * fit one requirement the oldest wins (then the lowest id), so every device picks the same
 * one whatever order the rows arrive in.
 */
export function findRequiredSnippets(snippets: readonly Row[]): {copy: SatisfactoryCopy; missing: string[]} {
  const ordered = [...snippets].sort(
    (a, b) => String(a.createdAt ?? '').localeCompare(String(b.createdAt ?? '')) || String(a.id ?? '').localeCompare(String(b.id ?? '')),
  );
  const copy: SatisfactoryCopy = {};
  const missing: string[] = [];
  for (const required of REQUIRED_SATISFACTORY_SNIPPETS) {
    const prefix = normalised(required.prefix);
    const found = ordered.find((s) => s.reportType === 'EICR' && s.fieldPath === required.fieldPath && normalised(s.content).startsWith(prefix));
    const text = typeof found?.content === 'string' ? found.content.trim() : '';
    if (text) copy[required.key] = text;
    else missing.push(required.label);
  }
  return {copy, missing};
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The date `years` later; 29 February falls back to 28 February in a year without one. */
export function computeNextInspectionDate(date: string, years: number = DEFAULT_NEXT_INSPECTION_YEARS): string {
  const match = ISO_DATE.exec(date);
  if (!match) throw new Error(INVALID_RECTIFIED_DATE);
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const parsed = new Date(Date.UTC(y, m - 1, d));
  if (parsed.getUTCFullYear() !== y || parsed.getUTCMonth() !== m - 1 || parsed.getUTCDate() !== d) throw new Error(INVALID_RECTIFIED_DATE);
  const year = y + years;
  const lastDay = new Date(Date.UTC(year, m, 0)).getUTCDate();
  const pad = (n: number, width = 2) => String(n).padStart(width, '0');
  return `${pad(year, 4)}-${pad(m)}-${pad(Math.min(d, lastDay))}`;
}

export function markObservationFixed(text: unknown): string {
  const value = typeof text === 'string' ? text.trim() : '';
  if (/^fixed\s*-/i.test(value)) return value;
  return `FIXED - ${value || 'No observation text provided.'}`;
}

/**
 * Takes the C1 and C2 entries of the given observations out of the schedule. A list left
 * empty gets one "OK" entry, so the item still reads as inspected.
 */
export function removeRectifiedScheduleEntries(schedule: unknown, observationIds: readonly string[], makeId: () => string = createId): void {
  const ids = new Set(observationIds);
  const walk = (value: unknown): void => {
    if (Array.isArray(value)) {
      const kept = value.filter((item) => !(isRow(item) && ids.has(item.id as string) && (item.outcome === 'C1' || item.outcome === 'C2')));
      if (kept.length !== value.length) {
        value.splice(0, value.length, ...(kept.length > 0 ? kept : [{id: makeId(), outcome: 'OK'}]));
      }
      for (const item of value) walk(item);
    } else if (isRow(value)) {
      for (const inner of Object.values(value)) walk(inner);
    }
  };
  walk(schedule);
}

function ensureRow(parent: Row, key: string): Row {
  if (!isRow(parent[key])) parent[key] = {};
  return parent[key] as Row;
}

function setAtPath(target: Row, path: string, value: unknown): void {
  const keys = path.split('.');
  let node = target;
  for (const key of keys.slice(0, -1)) node = ensureRow(node, key);
  node[keys.at(-1)!] = value;
}

/** Keeps the person named in a signature block, and drops the signature and the date. */
function unsign(block: unknown, signatureKey: string): void {
  if (!isRow(block)) return;
  delete block[signatureKey];
  delete block.date;
}

export interface SatisfactoryOptions {
  rectifiedDate: string;
  nextInspectionYears: number;
  copy: SatisfactoryCopy;
  previousInspectionDate?: string;
  makeId?: () => string;
}

/**
 * Turns a duplicate of the unsatisfactory report into the satisfactory one. The people
 * who signed the old report are kept by name only: the new report is a new declaration,
 * so each of them signs and dates it again before it can be locked.
 */
export function prepareSatisfactoryReport(copy: Row, options: SatisfactoryOptions): void {
  const {rectifiedDate, copy: texts} = options;
  const next = computeNextInspectionDate(rectifiedDate, options.nextInspectionYears);
  copy.dateOfReport = rectifiedDate;
  copy.nextInspectionDate = next;

  const part2 = ensureRow(copy, 'part2_details');
  Object.assign(part2, {
    purpose: 'Other (specify)',
    inspectionDates: rectifiedDate,
    recordsAvailable: true,
    previousReportAvailable: true,
    reasonForReport: texts.reasonForReport,
  });
  if (options.previousInspectionDate) part2.previousReportDate = options.previousInspectionDate;
  else delete part2.previousReportDate;

  const part3 = ensureRow(copy, 'part3_details');
  part3.generalCondition = texts.generalCondition;
  ensureRow(part3, 'evidenceOfAlterations').estimatedAgeYears = '+1';
  part3.overallAssessment = 'Satisfactory';

  const part4 = ensureRow(copy, 'part4_details');
  const recommendation = ensureRow(part4, 'recommendation');
  recommendation.nextInspectionDate = next;
  recommendation.reason = texts.reasonForRecommendation;
  unsign(part4.declaration, 'inspectorSignature');
  unsign(part4.review, 'reviewerSignature');
  const items = isRow(copy.part9_inspection_schedule) ? copy.part9_inspection_schedule.scheduleOfItemsInspected : undefined;
  if (isRow(items)) unsign(items.scheduleSignatory, 'signature');
  const summary = copy.part11b_test_summary;
  if (isRow(summary)) unsign(summary.testedBy, 'signature');

  const observations = list(copy.observations);
  const rectified = dangerObservations(observations as ObservationLike[]);
  for (const observation of rectified) {
    const anchor = findObservationAnchor(observation);
    if (anchor) setAtPath(copy, anchor.path, anchor.resetValue);
  }
  const rectifiedIds = rectified.map((o) => String(o.id));
  for (const observation of rectified) {
    Object.assign(observation, {code: 'N/A', linkedItemRef: null, observationText: markObservationFixed(observation.observationText)});
  }
  removeRectifiedScheduleEntries(copy.part9_inspection_schedule, rectifiedIds, options.makeId);
}

/** The EICR with its observations and boards, in the shape a duplicate takes. */
export async function loadEicrForConversion(client: ReportWriteClient, reportId: string): Promise<Row> {
  const row = await runNamedQuery<Row | null | undefined>(client, 'eicr_reports_b58538c3', {p0: reportId});
  if (!row) throw new Error(EICR_NOT_FOUND);
  const report = structuredClone(row);
  report.observations = Array.isArray(report.observations) ? report.observations : [];
  report.boards = boardsWithCircuitTests(report.boards);
  delete report.part11a_db_details;
  return report;
}

export interface CreateSatisfactoryOptions extends WriteOptions {
  rectifiedDate: string;
  nextInspectionYears: number;
  copy: SatisfactoryCopy;
}

export async function createSatisfactoryEicr(client: ReportWriteClient, report: Row, user: RecordOwner, options: CreateSatisfactoryOptions): Promise<Row> {
  if (!isUnsatisfactoryEicr(report)) throw new Error(NOT_UNSATISFACTORY);
  const part2 = isRow(report.part2_details) ? report.part2_details : {};
  const previous = [part2.inspectionDates, report.dateOfReport].find((v): v is string => typeof v === 'string' && v !== '');
  const {rectifiedDate, nextInspectionYears, copy, ...writeOptions} = options;
  // The date is checked before anything is built, so a bad one never reaches the journal.
  computeNextInspectionDate(rectifiedDate, nextInspectionYears);
  return duplicateReport(client, report, user, {
    ...writeOptions,
    preserveSignatures: true,
    prepareNewReport: (draft) =>
      prepareSatisfactoryReport(draft, {rectifiedDate, nextInspectionYears, copy, previousInspectionDate: previous, makeId: writeOptions.makeId}),
  });
}
