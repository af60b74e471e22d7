import {cloneJson, isPlainObject, type PlainObject} from '../../base/merge.ts';
import {createId} from '../../base/createId.ts';
import {CODED_OUTCOMES, type ScheduleEntry} from '../../data/eicrRecord.ts';
import {isScheduleSubheading, type ScheduleSection} from '../../domain/inspectionSchedule.ts';
import {buildPart5Summary, collectScheduleObservations, syncPart8StatusObservations, type EicrEditableReport} from '../../data/observationEdits.ts';
import {isScheduleItemRef, renumberObservations, type ObservationLike} from '../../domain/observationOrder.ts';

// Schedule-wide edits of the schedule of inspections. A coded entry is the
// source of the observation with the same id, so every write of the schedule
// re-derives those observations and the Part 5 summary in the same change.
// Every entry made here gets a fresh id: the default schedule's "OK" ids are
// shared by every new EICR and must never become an observation's id.

export type ScheduleTree = PlainObject;

const SCHEDULE_PREFIX = 'part9_inspection_schedule.scheduleOfItemsInspected.';

export function isCodedOutcome(outcome: unknown): boolean {
  return typeof outcome === 'string' && CODED_OUTCOMES.has(outcome);
}

// ---- Entry lists (one item) ---------------------------------------------------------

type Entry = Partial<ScheduleEntry> & {[key: string]: unknown};

export function countCodedEntries(entries: unknown): number {
  return Array.isArray(entries) ? entries.filter((e) => isPlainObject(e) && isCodedOutcome(e.outcome)).length : 0;
}

/** OK, NA or LIM replaces the whole list by one fresh entry. */
export function withSingleOutcome(outcome: 'OK' | 'NA' | 'LIM'): ScheduleEntry[] {
  return [{id: createId(), outcome}];
}

/** A coded entry drops the OK and NA entries and keeps LIM and the other coded ones. */
export function withCodedEntryAdded(entries: unknown, entry: Entry): Entry[] {
  const kept = (Array.isArray(entries) ? entries : []).filter((e) => isPlainObject(e) && e.outcome !== 'OK' && e.outcome !== 'NA') as Entry[];
  return [...kept, entry];
}

/** The list without the entry; an emptied list gets one fresh "OK" entry. */
export function withEntryRemoved(entries: unknown, entryId: string): Entry[] {
  const kept = (Array.isArray(entries) ? entries : []).filter((e) => !(isPlainObject(e) && e.id === entryId)) as Entry[];
  return kept.length > 0 ? kept : (withSingleOutcome('OK') as Entry[]);
}

/**
 * The entries as shown: entries without an outcome dropped, coded entries
 * once per id and the others once per outcome (the first wins). Lists of
 * none or one entry are shown as they are.
 */
export function dedupeScheduleEntries<T extends {id?: unknown; outcome?: unknown}>(entries: readonly T[] | null | undefined): T[] {
  if (!entries) return [];
  if (entries.length <= 1) return [...entries];
  const seen = new Set<string>();
  const out: T[] = [];
  for (const entry of entries) {
    if (!entry || typeof entry.outcome !== 'string' || entry.outcome === '') continue;
    const key = isCodedOutcome(entry.outcome) ? `id:${String(entry.id)}` : `outcome:${entry.outcome}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(entry);
  }
  return out;
}

// ---- Paths in the tree -------------------------------------------------------------------

/** The catalogue path below scheduleOfItemsInspected of a full report path. */
export function toItemPath(fullPath: string): string {
  return fullPath.startsWith(SCHEDULE_PREFIX) ? fullPath.slice(SCHEDULE_PREFIX.length) : fullPath;
}

export function getEntriesAt(tree: unknown, itemPath: string): unknown {
  let node: unknown = tree;
  for (const key of itemPath.split('.')) {
    if (!isPlainObject(node)) return undefined;
    node = node[key];
  }
  return node;
}

/** Sets the list at the path in place; the caller owns the tree (a copy). */
export function setEntriesAt(tree: ScheduleTree, itemPath: string, entries: unknown[]): void {
  const keys = itemPath.split('.');
  let node = tree;
  for (const key of keys.slice(0, -1)) {
    if (!isPlainObject(node[key])) node[key] = {};
    node = node[key] as PlainObject;
  }
  node[keys.at(-1)!] = entries;
}

/** The part 9 object of a report as a writable copy, with a scheduleOfItemsInspected tree. */
export function copyPart9(report: {part9_inspection_schedule?: unknown} | null | undefined): PlainObject & {scheduleOfItemsInspected: ScheduleTree} {
  const part9 = isPlainObject(report?.part9_inspection_schedule) ? cloneJson(report!.part9_inspection_schedule as PlainObject) : {};
  if (!isPlainObject(part9.scheduleOfItemsInspected)) part9.scheduleOfItemsInspected = {};
  return part9 as PlainObject & {scheduleOfItemsInspected: ScheduleTree};
}

/** Every answerable path of one catalogue section. */
export function sectionItemPaths(section: ScheduleSection): string[] {
  return section.items.flatMap((item) => (isScheduleSubheading(item) ? item.subItems.map((sub) => `${item.path}.${sub.path}`) : [item.path]));
}

/** Bulk fill: every item of the section without a coded entry gets one fresh entry of the outcome. */
export function fillSection(tree: ScheduleTree, section: ScheduleSection, outcome: 'OK' | 'NA' | 'LIM'): void {
  for (const path of sectionItemPaths(section)) {
    if (countCodedEntries(getEntriesAt(tree, path)) > 0) continue;
    setEntriesAt(tree, path, withSingleOutcome(outcome));
  }
}

// ---- The schedule-wide write ---------------------------------------------------------------

/** Gives every array element of the tree that lacks one an id, in place. */
export function ensureNestedIds(value: unknown): void {
  if (Array.isArray(value)) {
    for (const element of value) {
      if (isPlainObject(element) && (typeof element.id !== 'string' || element.id === '')) element.id = createId();
      ensureNestedIds(element);
    }
  } else if (isPlainObject(value)) {
    for (const child of Object.values(value)) ensureNestedIds(child);
  }
}

export interface ScheduleWriteOptions {
  /** The newest reference that replaced a photo reference (uploads retarget "local:" ones). */
  resolvePhoto?: (ref: string) => string;
}

export interface ScheduleWrite {
  patch: {
    part9_inspection_schedule: PlainObject;
    observations: ObservationLike[];
    part5_summary: PlainObject;
    part8_earthing_arrangements?: PlainObject;
  };
  /** The given ids and those of the observations the new schedule no longer implies. */
  deletedObservationIds: string[];
}

function photosList(value: unknown, options: ScheduleWriteOptions): unknown[] {
  if (!Array.isArray(value)) return [];
  return options.resolvePhoto ? value.map((p) => (typeof p === 'string' ? options.resolvePhoto!(p) : p)) : [...value];
}

/**
 * The report patch of a new part 9: the schedule (with ids everywhere), the
 * observations rebuilt (unlinked ones kept, schedule ones derived from the
 * coded entries), renumbered, the Part 5 summary and the Part 8 links.
 */
export function withScheduleAndSummary(
  report: EicrEditableReport,
  part9: unknown,
  deletedIds: readonly string[] = [],
  photoOverrides: Readonly<Record<string, unknown>> = {},
  options: ScheduleWriteOptions = {},
): ScheduleWrite {
  const schedule = isPlainObject(part9) ? cloneJson(part9) : {scheduleOfItemsInspected: {}};
  ensureNestedIds(schedule.scheduleOfItemsInspected);
  const existing = report.observations ?? [];
  const byId = new Map(existing.map((o) => [o.id, o]));
  const unlinked = existing.filter((o) => !isScheduleItemRef(o.linkedItemRef));
  const implied = collectScheduleObservations(schedule);
  const impliedIds = new Set(implied.map((o) => o.id));

  const derived = implied.map((d, index) => {
    const previous = byId.get(d.id);
    const number = String(unlinked.length + index + 1);
    const photos = Object.hasOwn(photoOverrides, d.id as string) ? photoOverrides[d.id as string] : (previous?.photos ?? d.photos);
    const {sourcePath: _sourcePath, ...fields} = d;
    return {
      ...previous,
      ...fields,
      id: d.id,
      reportId: report.id,
      itemNo: number,
      order: number,
      linkedItemRef: d.linkedItemRef ?? null,
      observationText: d.observationText ?? '',
      code: d.code ?? 'C3',
      locationReference: d.locationReference ?? null,
      photos: photosList(photos, options),
      sourceText: d.sourceText ?? null,
    } as ObservationLike;
  });

  const observations = renumberObservations([...unlinked, ...derived]).map((o) => (Array.isArray(o.photos) ? o : {...o, photos: []}));
  const dropped = [
    ...collectScheduleObservations(report.part9_inspection_schedule).map((o) => o.id),
    ...existing.filter((o) => isScheduleItemRef(o.linkedItemRef)).map((o) => o.id),
  ].filter((id): id is string => typeof id === 'string' && !impliedIds.has(id));
  const deletedObservationIds = [...new Set([...deletedIds, ...dropped])];

  return {
    patch: {
      ...syncPart8StatusObservations(report, schedule),
      part9_inspection_schedule: schedule,
      part5_summary: buildPart5Summary(observations, report.part5_summary),
      observations,
    },
    deletedObservationIds,
  };
}
