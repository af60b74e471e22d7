import {answerableScheduleItems} from '../../../ai/answerableItems.ts';
import {createId} from '../../../base/createId.ts';
import {appendObservations} from '../../../ai/builderDraft.ts';
import {buildPart5Summary, type EicrEditableReport} from '../../../data/observationEdits.ts';
import type {ObservationLike} from '../../../domain/observationOrder.ts';
import {copyPart9, getEntriesAt, setEntriesAt, withCodedEntryAdded, withScheduleAndSummary} from '../../eicr/scheduleEdits.ts';
import type {PlainObject} from '../../../base/merge.ts';

// How Builder results enter a report (DOM-free). A result linked to a schedule
// item becomes a coded entry of that item, from which the observation with
// the same id is derived; any other becomes a manual observation.

export interface BuilderResult {
  id?: string;
  comment: string;
  code: string;
  linkedItemRef: string;
  location?: string;
  sourceText?: string;
  photos?: readonly string[];
}

export interface BuilderApplyOptions {
  /** A manual observation the results replace in the same change (re-coding). */
  replaceManualObservationId?: string;
}

const ENTRY_CODES = new Set(['C1', 'C2', 'C3', 'FI']);

/**
 * The schedule item a result lands on, or null for a manual observation.
 * "N/A" never lands on an item: stored as the item's "NA" outcome it would
 * drop the item's "OK" and mark an inspected item not applicable.
 */
export function builderTargetItem(result: Pick<BuilderResult, 'code' | 'linkedItemRef'>): string | null {
  if (!ENTRY_CODES.has(result.code)) return null;
  return answerableScheduleItems().get(result.linkedItemRef)?.path ?? null;
}

export interface BuilderApplication {
  patch: PlainObject;
  /** Ids of the observations the change adds, in result order. */
  ids: string[];
}

/** Ids are given to results without one before the change, so a caller knows them at once. */
export function withBuilderIds<T extends BuilderResult>(results: readonly T[], makeId: () => string = createId): (T & {id: string})[] {
  return results.map((r) => ({...r, id: r.id || makeId()}));
}

export function applyBuilderObservations(
  report: EicrEditableReport,
  results: readonly (BuilderResult & {id: string})[],
  options: BuilderApplyOptions = {},
): BuilderApplication {
  const replaced = options.replaceManualObservationId;
  const existing = ((report.observations ?? []) as ObservationLike[]).filter((o) => o.id !== replaced);
  const known = new Set(existing.map((o) => o.id));
  const fresh = results.filter((r) => !known.has(r.id) && results.findIndex((x) => x.id === r.id) === results.indexOf(r));

  const manual: ObservationLike[] = [];
  let part9: ReturnType<typeof copyPart9> | null = null;
  for (const result of fresh) {
    const path = builderTargetItem(result);
    if (path) {
      part9 ??= copyPart9(report);
      const entry = {
        id: result.id,
        outcome: result.code as 'C1' | 'C2' | 'C3' | 'FI',
        comment: result.comment,
        ...(result.location ? {location: result.location} : {}),
        photos: [...(result.photos ?? [])],
        ...(result.sourceText !== undefined ? {sourceText: result.sourceText} : {}),
      };
      const tree = part9.scheduleOfItemsInspected;
      setEntriesAt(tree, path, withCodedEntryAdded(getEntriesAt(tree, path), entry));
    } else {
      manual.push({
        id: result.id,
        reportId: report.id ?? '',
        observationText: result.comment,
        code: result.code,
        linkedItemRef: 'manual',
        locationReference: result.location ?? null,
        photos: [...(result.photos ?? [])],
        sourceText: result.sourceText ?? null,
      });
    }
  }

  const observations = appendObservations(existing, manual);
  let patch: PlainObject;
  if (part9) {
    patch = withScheduleAndSummary({...report, observations}, part9).patch as unknown as PlainObject;
  } else {
    patch = {observations, part5_summary: buildPart5Summary(observations, report.part5_summary)};
  }
  return {patch, ids: fresh.map((r) => r.id)};
}
