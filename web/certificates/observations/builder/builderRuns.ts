import {
  addHistoryEntry,
  appendObservations,
  BUILDER_DRAFT_CHANGED,
  notesToManualObservations,
  serializeBuilderDraft,
  type AiInputHistoryEntry,
  type BuilderNote,
  type ManualObservation,
} from '../../../ai/builderDraft.ts';
import {buildPart5Summary, type EicrEditableReport} from '../../../data/observationEdits.ts';
import type {ObservationLike} from '../../../domain/observationOrder.ts';
import type {PlainObject} from '../../../base/merge.ts';
import {applyBuilderObservations, type BuilderResult} from './applyBuilderObservations.ts';

// The report changes of Builder runs, as pure updaters (DOM-free). Each one is
// a single report change, so an observation and the removal of the notes it
// came from are saved together or not at all.

export const PHOTO_OBSERVATION_NOT_SAVED =
  'This result could not be saved as a report observation. Your note and photos are still in the Builder. Use offline conversion to keep them as a manual observation.';
export const CONVERSION_NOT_EDITABLE = 'This report is not available for editing. Your notes are kept.';
export const CONVERSION_EMPTY = 'Add at least one observation, one per line.';
export const CONVERSION_NOT_SAVED = 'The observations could not be saved. Your notes are kept; please retry.';
export const RUN_NOT_SAVED = 'The observations could not be saved. Keep Kelvanor open and retry saving.';

export type BuilderReport = EicrEditableReport & {ai_observation_draft?: string | null; ai_input_history?: unknown};

export function historyOf(report: BuilderReport): AiInputHistoryEntry[] {
  return Array.isArray(report.ai_input_history) ? (report.ai_input_history as AiInputHistoryEntry[]) : [];
}

/**
 * One per-note result: adds the observation and, in the same change, replaces
 * the draft it came from, refusing when another window changed the draft.
 */
export function photoObservationPatch(
  report: BuilderReport,
  observation: BuilderResult & {id: string},
  expectedDraft: string,
  remainingDraft: string,
  historyEntry?: AiInputHistoryEntry,
): PlainObject {
  if ((report.ai_observation_draft ?? '') !== expectedDraft) throw new Error(BUILDER_DRAFT_CHANGED);
  const {patch, ids} = applyBuilderObservations(report, [observation]);
  if (!ids.includes(observation.id)) throw new Error(PHOTO_OBSERVATION_NOT_SAVED);
  return {
    ...patch,
    ai_observation_draft: remainingDraft || null,
    ...(historyEntry ? {ai_input_history: addHistoryEntry(historyOf(report), historyEntry)} : {}),
  };
}

export interface OfflineConversion {
  reportId: string;
  draftText: string;
  observations: ManualObservation[];
  history: AiInputHistoryEntry;
  hadOutcome: boolean;
}

/** The manual observations of the notes; the i-th non-blank note lends the i-th its id, photos and outcome. */
export function buildOfflineConversion(
  reportId: string,
  text: string,
  notes: readonly BuilderNote[] | undefined,
  history: Omit<AiInputHistoryEntry, 'text'>,
): OfflineConversion {
  const nonBlank = (notes ?? []).filter((n) => n.text.trim() !== '');
  const draftText = notes ? serializeBuilderDraft(notes, true) : text;
  const source = notes ? nonBlank.map((n) => n.text).join('\n') : text;
  const observations = notesToManualObservations(source, reportId).map((o, i) => {
    const note = notes ? nonBlank[i] : undefined;
    return note ? {...o, id: note.id, photos: [...note.photos], code: note.outcome ?? 'N/A'} : o;
  });
  return {
    reportId,
    draftText,
    observations,
    history: {...history, text: source.trim()},
    hadOutcome: nonBlank.some((n) => n.outcome !== undefined),
  };
}

export function offlineConversionPatch(report: BuilderReport, conversion: OfflineConversion, withNotes: boolean): PlainObject {
  if (withNotes && (report.ai_observation_draft ?? '') !== conversion.draftText) throw new Error(BUILDER_DRAFT_CHANGED);
  const observations = appendObservations((report.observations ?? []) as ObservationLike[], conversion.observations);
  return {
    observations,
    part5_summary: buildPart5Summary(observations, report.part5_summary),
    ai_observation_draft: null,
    ai_input_history: addHistoryEntry(historyOf(report), conversion.history),
  };
}

/** After a failed conversion: the notes go back only when the draft is empty and every observation is there. */
export function conversionRestorePatch(report: BuilderReport, conversion: OfflineConversion): PlainObject {
  const ids = new Set(((report.observations ?? []) as ObservationLike[]).map((o) => o.id));
  const draftEmpty = !report.ai_observation_draft;
  if (!draftEmpty || !conversion.observations.every((o) => ids.has(o.id))) return {};
  return {ai_observation_draft: conversion.draftText};
}
