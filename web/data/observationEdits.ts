import {cloneJson, isPlainObject, type PlainObject} from '../base/merge.ts';
import {createId} from '../base/createId.ts';
import {getAtPath} from '../domain/officeRules.ts';
import {CODED_OUTCOMES} from './eicrRecord.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading, subheadingRef, type ScheduleSection} from '../domain/inspectionSchedule.ts';
import {
  findObservationAnchor, getObservationAnchorByRef, isScheduleItemRef, renumberObservations, type ObservationLike,
} from '../domain/observationOrder.ts';

// An EICR observation lives in the observation list, as a coded entry of the
// schedule of inspections (observation id = entry id), or tied to a Part 7 or
// Part 8 status through an anchor. These functions keep the three in step;
// each takes the report and gives a patch of top-level fields, changing nothing.

export interface EicrEditableReport {
  id?: string | null;
  observations?: readonly ObservationLike[] | null;
  part5_summary?: unknown;
  part7_supply_earthing?: unknown;
  part8_earthing_arrangements?: unknown;
  part9_inspection_schedule?: unknown;
  [key: string]: unknown;
}

export interface EicrObservationPatch {
  observations: ObservationLike[];
  part5_summary: PlainObject;
  part7_supply_earthing?: PlainObject;
  part8_earthing_arrangements?: PlainObject;
  part9_inspection_schedule?: PlainObject;
}

export interface ObservationEditOptions {
  /** The newest reference that replaced a photo reference (uploads retarget "local:" ones). */
  resolvePhoto?: (ref: string) => string;
}

const PART8_PREFIX = 'part8_earthing_arrangements.';
const STATUS_BY_OUTCOME: Readonly<Record<string, unknown>> = {OK: true, NA: 'N/A', LIM: 'LIM', C1: 'C1', C2: 'C2', C3: 'C3', FI: 'FI'};
const UNLINKING_OUTCOMES = new Set(['OK', 'NA', 'LIM']);

export const OBSERVATION_WITHOUT_ID = 'The observation has no saved identity.';
export const OBSERVATION_GONE_ON_EDIT = 'This observation is no longer available. Your photos remain in the editor.';
export const SCHEDULE_ITEM_UNAVAILABLE = 'The inspection schedule item is unavailable. Your photos remain in the editor. Retry when the report has loaded.';
export const OBSERVATION_GONE_ON_NOTE = 'This observation is no longer available. No changes were saved.';
export const OBSERVATIONS_GONE_ON_DELETE = 'A requested observation is no longer available. No observations were deleted.';

// ---- Derivation --------------------------------------------------------------

/** The observations implied by the coded entries of a schedule, in catalogue order. */
export function collectScheduleObservations(
  schedule: unknown,
  catalogue: readonly ScheduleSection[] = EICR_INSPECTION_SCHEDULE,
): ObservationLike[] {
  if (!isPlainObject(schedule)) return [];
  const observations: ObservationLike[] = [];
  const read = (path: string, ref: string) => {
    const entries = getAtPath(schedule, `scheduleOfItemsInspected.${path}`);
    if (!Array.isArray(entries)) return;
    entries.forEach((entry, index) => {
      if (!isPlainObject(entry) || typeof entry.outcome !== 'string' || !CODED_OUTCOMES.has(entry.outcome)) return;
      observations.push({
        id: entry.id,
        itemNo: String(observations.length + 1),
        linkedItemRef: ref,
        observationText: typeof entry.comment === 'string' && entry.comment ? entry.comment : 'No comment provided.',
        code: entry.outcome,
        sourcePath: `part9_inspection_schedule.scheduleOfItemsInspected.${path}[${index}]`,
        locationReference: entry.location,
        photos: entry.photos,
        sourceText: entry.sourceText,
      });
    });
  };
  for (const section of catalogue) {
    for (const item of section.items) {
      if (isScheduleSubheading(item)) {
        const ref = subheadingRef(item);
        for (const sub of item.subItems) read(`${item.path}.${sub.path}`, ref);
      } else {
        read(item.path, item.ref || item.id);
      }
    }
  }
  return observations;
}

function itemNumbers(observations: readonly ObservationLike[], code: string): string {
  return observations
    .filter((o) => o.code === code && o.itemNo !== undefined && o.itemNo !== null && o.itemNo !== '')
    .map((o) => String(o.itemNo))
    .join(', ');
}

/** The Part 5 summary of an already numbered list; keys other than the derived six are kept. */
export function buildPart5Summary(observations: readonly ObservationLike[], summary: unknown): PlainObject {
  return {
    ...(isPlainObject(summary) ? summary : {}),
    immediateRemedialActionItems: itemNumbers(observations, 'C1'),
    urgentRemedialActionItems: itemNumbers(observations, 'C2'),
    improvementRecommendedItems: itemNumbers(observations, 'C3'),
    furtherInvestigationRequiredItems: itemNumbers(observations, 'FI'),
    remedialActionRequired: observations.some((o) => o.code === 'C1' || o.code === 'C2'),
    observations: [...observations],
  };
}

function numbered(observations: readonly ObservationLike[]): ObservationLike[] {
  return renumberObservations(observations).map((o) => (o.photos === undefined || o.photos === null ? {...o, photos: []} : o));
}

function withSummary(report: EicrEditableReport, list: readonly ObservationLike[]): Pick<EicrObservationPatch, 'observations' | 'part5_summary'> {
  const observations = numbered(list);
  return {observations, part5_summary: buildPart5Summary(observations, report.part5_summary)};
}

// ---- Part 8 links -------------------------------------------------------------

function collectOutcomes(value: unknown, into: Map<string, string>): void {
  if (Array.isArray(value)) {
    for (const element of value) collectOutcomes(element, into);
  } else if (isPlainObject(value)) {
    if (typeof value.id === 'string' && typeof value.outcome === 'string') into.set(value.id, value.outcome);
    for (const child of Object.values(value)) collectOutcomes(child, into);
  }
}

function setAtDotted(target: PlainObject, path: string, value: unknown): void {
  const keys = path.split('.');
  let node = target;
  for (const key of keys.slice(0, -1)) {
    if (!isPlainObject(node[key])) node[key] = {};
    node = node[key] as PlainObject;
  }
  node[keys.at(-1)!] = value;
}


/** Part 8 status fields that mirror a schedule entry follow that entry's new outcome, or reset when it is gone. */
export function syncPart8StatusObservations(report: EicrEditableReport, newSchedule: unknown): {part8_earthing_arrangements?: PlainObject} {
  const part8 = report.part8_earthing_arrangements;
  if (!isPlainObject(part8) || !isPlainObject(part8.statusObservationIds)) return {};
  const codedBefore = new Set(collectScheduleObservations(report.part9_inspection_schedule).map((o) => o.id));
  const outcomes = new Map<string, string>();
  collectOutcomes(newSchedule, outcomes);
  const copy = cloneJson(part8);
  const links = copy.statusObservationIds as PlainObject;
  let changed = false;
  for (const [anchorRef, entryId] of Object.entries(part8.statusObservationIds)) {
    const anchor = getObservationAnchorByRef(anchorRef);
    if (!anchor || !anchor.path.startsWith(PART8_PREFIX) || typeof entryId !== 'string') continue;
    const field = anchor.path.slice(PART8_PREFIX.length);
    const outcome = outcomes.get(entryId);
    if (outcome !== undefined && Object.hasOwn(STATUS_BY_OUTCOME, outcome)) {
      setAtDotted(copy, field, STATUS_BY_OUTCOME[outcome]);
      if (UNLINKING_OUTCOMES.has(outcome)) delete links[anchorRef];
      changed = true;
    } else if (codedBefore.has(entryId)) {
      setAtDotted(copy, field, anchor.resetValue);
      delete links[anchorRef];
      changed = true;
    }
  }
  return changed && JSON.stringify(copy) !== JSON.stringify(part8) ? {part8_earthing_arrangements: copy} : {};
}

// ---- Edits ----------------------------------------------------------------------

function observationsOf(report: EicrEditableReport): readonly ObservationLike[] {
  return report.observations ?? [];
}

function resolvePhotos(photos: unknown, options: ObservationEditOptions): unknown {
  if (!Array.isArray(photos) || !options.resolvePhoto) return photos;
  return photos.map((p) => (typeof p === 'string' ? options.resolvePhoto!(p) : p));
}

type AnchorPart = 'part7_supply_earthing' | 'part8_earthing_arrangements';

function anchorPart(path: string): {part: AnchorPart; field: string} {
  const dot = path.indexOf('.');
  return {part: path.slice(0, dot) as AnchorPart, field: path.slice(dot + 1)};
}

function partCopy(patch: Partial<EicrObservationPatch>, report: EicrEditableReport, part: AnchorPart): PlainObject {
  const existing = patch[part];
  if (existing) return existing;
  const source = report[part];
  const copy = isPlainObject(source) ? cloneJson(source) : {};
  patch[part] = copy;
  return copy;
}

export function withObservationAdded(report: EicrEditableReport, observation: ObservationLike): EicrObservationPatch {
  if (!observation.id) throw new Error(OBSERVATION_WITHOUT_ID);
  const existing = observationsOf(report);
  const n = String(existing.length + 1);
  const record: ObservationLike = {
    ...observation,
    id: observation.id,
    reportId: report.id,
    order: n,
    itemNo: n,
    linkedItemRef: observation.linkedItemRef || 'manual',
    observationText: observation.observationText ?? '',
    code: observation.code || 'C3',
    photos: observation.photos ?? [],
  };
  return withSummary(report, [...existing, record]);
}

/** Depth first: in a list an element with the id is looked for before the elements are searched. */
function findEntry(value: unknown, id: string): PlainObject | undefined {
  if (Array.isArray(value)) {
    const direct = value.find((e) => isPlainObject(e) && e.id === id);
    if (direct) return direct as PlainObject;
    for (const element of value) {
      const found = findEntry(element, id);
      if (found) return found;
    }
    return undefined;
  }
  if (isPlainObject(value)) {
    for (const child of Object.values(value)) {
      const found = findEntry(child, id);
      if (found) return found;
    }
  }
  return undefined;
}

export function withObservationUpdated(
  report: EicrEditableReport,
  observationId: string,
  changes: Readonly<PlainObject>,
  options: ObservationEditOptions = {},
): EicrObservationPatch {
  const list = observationsOf(report);
  const old = list.find((o) => o.id === observationId);
  if (!old) throw new Error(OBSERVATION_GONE_ON_EDIT);
  if (changes.code === 'N/A') return withObservationNotApplicable(report, observationId, changes, options);
  const edited: ObservationLike = {...old, ...changes, id: old.id, reportId: report.id};
  if (Object.hasOwn(changes, 'photos')) edited.photos = resolvePhotos(changes.photos, options);
  const patch: Partial<EicrObservationPatch> = {};
  const anchor = findObservationAnchor(old);
  let next: ObservationLike[];
  if (anchor) {
    if (Object.hasOwn(changes, 'code')) {
      const {part, field} = anchorPart(anchor.path);
      setAtDotted(partCopy(patch, report, part), field, changes.code);
    }
    next = list.map((o) => (o.id === observationId ? edited : o));
  } else if (!isScheduleItemRef(old.linkedItemRef)) {
    next = list.map((o) => (o.id === observationId ? edited : o));
  } else {
    const schedule = isPlainObject(report.part9_inspection_schedule) ? cloneJson(report.part9_inspection_schedule) : {};
    const entry = findEntry(schedule, observationId);
    if (!entry) throw new Error(SCHEDULE_ITEM_UNAVAILABLE);
    if (Object.hasOwn(changes, 'observationText')) entry.comment = changes.observationText;
    if (Object.hasOwn(changes, 'locationReference')) entry.location = changes.locationReference;
    if (Object.hasOwn(changes, 'code')) entry.outcome = changes.code;
    if (Object.hasOwn(changes, 'photos')) entry.photos = edited.photos;
    const byId = new Map(list.map((o) => [o.id, o]));
    const derived = collectScheduleObservations(schedule).map((d) => {
      const previous = byId.get(d.id);
      return {
        ...previous,
        ...d,
        reportId: report.id,
        itemNo: d.itemNo ?? '0',
        order: previous?.order ?? d.itemNo ?? '0',
        photos: d.id === observationId ? edited.photos ?? [] : previous?.photos ?? d.photos ?? [],
      };
    });
    next = [...list.filter((o) => !isScheduleItemRef(o.linkedItemRef)), ...derived];
    patch.part9_inspection_schedule = schedule;
    Object.assign(patch, syncPart8StatusObservations(report, schedule));
  }
  return {...patch, ...withSummary(report, next)};
}

export function withObservationNotApplicable(
  report: EicrEditableReport,
  observationId: string,
  changes: Readonly<PlainObject> = {},
  options: ObservationEditOptions = {},
): EicrObservationPatch {
  const old = observationsOf(report).find((o) => o.id === observationId);
  if (!old) throw new Error(OBSERVATION_GONE_ON_NOTE);
  const patch = withObservationsDeleted(report, [observationId]);
  const anchor = findObservationAnchor(old);
  if (anchor) {
    const {part, field} = anchorPart(anchor.path);
    setAtDotted(partCopy(patch, report, part), field, 'N/A');
  }
  const note: ObservationLike = {
    ...old,
    ...changes,
    id: old.id,
    reportId: report.id,
    linkedItemRef: 'manual',
    code: 'N/A',
    photos: resolvePhotos(changes.photos ?? old.photos ?? [], options),
  };
  return {...patch, ...withSummary(report, [...patch.observations, note])};
}

/** Removes entries with the ids from every list; a list left empty gets one fresh "OK" entry. */
function removeEntries(value: unknown, ids: ReadonlySet<string>): void {
  if (Array.isArray(value)) {
    const kept = value.filter((e) => !(isPlainObject(e) && typeof e.id === 'string' && ids.has(e.id)));
    if (kept.length !== value.length) {
      value.splice(0, value.length, ...(kept.length > 0 ? kept : [{id: createId(), outcome: 'OK'}]));
    }
    for (const element of value) removeEntries(element, ids);
  } else if (isPlainObject(value)) {
    for (const child of Object.values(value)) removeEntries(child, ids);
  }
}

export function withObservationsDeleted(report: EicrEditableReport, observationIds: readonly string[]): EicrObservationPatch {
  const list = observationsOf(report);
  const existing = new Set(list.map((o) => o.id));
  if (!observationIds.every((id) => existing.has(id))) throw new Error(OBSERVATIONS_GONE_ON_DELETE);
  const ids = new Set(observationIds);
  const patch: Partial<EicrObservationPatch> = {};

  const schedule = isPlainObject(report.part9_inspection_schedule) ? cloneJson(report.part9_inspection_schedule) : null;
  if (schedule) removeEntries(schedule.scheduleOfItemsInspected, ids);
  const synced = syncPart8StatusObservations(report, schedule);
  const originalPart8 = isPlainObject(report.part8_earthing_arrangements) ? report.part8_earthing_arrangements : undefined;
  const part8 = synced.part8_earthing_arrangements ?? (originalPart8 ? cloneJson(originalPart8) : undefined);
  if (part8 && isPlainObject(part8.statusObservationIds)) {
    for (const [ref, id] of Object.entries(part8.statusObservationIds)) if (typeof id === 'string' && ids.has(id)) delete part8.statusObservationIds[ref];
  }
  if (schedule && JSON.stringify(schedule) !== JSON.stringify(report.part9_inspection_schedule)) patch.part9_inspection_schedule = schedule;
  if (part8) patch.part8_earthing_arrangements = part8;

  for (const observation of list) {
    if (!ids.has(observation.id as string)) continue;
    const anchor = findObservationAnchor(observation);
    if (!anchor) continue;
    const {part, field} = anchorPart(anchor.path);
    setAtDotted(partCopy(patch, report, part), field, anchor.resetValue);
  }
  const anchorTouchedPart8 = list.some((o) => ids.has(o.id as string) && findObservationAnchor(o)?.path.startsWith(PART8_PREFIX));
  if (patch.part8_earthing_arrangements && !anchorTouchedPart8 && JSON.stringify(patch.part8_earthing_arrangements) === JSON.stringify(originalPart8 ?? null)) {
    delete patch.part8_earthing_arrangements;
  }
  return {...patch, ...withSummary(report, list.filter((o) => !ids.has(o.id as string)))};
}
