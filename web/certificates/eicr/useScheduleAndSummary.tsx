import {useCallback} from 'react';
import type {PlainObject} from '../../base/merge.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {SaveMetadata} from '../persistence/reportPersistence.ts';
import type {EicrReportDocument} from '../../data/eicrRecord.ts';
import type {EicrEditableReport} from '../../data/observationEdits.ts';
import {buildPart5Summary} from '../../data/observationEdits.ts';
import {renumberObservations, type ObservationLike} from '../../domain/observationOrder.ts';
import {withScheduleAndSummary, type ScheduleWriteOptions} from './scheduleEdits.ts';
import {createId} from '../../base/createId.ts';

export type UpdateScheduleAndSummary = (
  part9: PlainObject,
  deletedObservationIds?: readonly string[],
  photoOverrides?: Readonly<Record<string, unknown>>,
) => Promise<{locallySaved: boolean}>;

type UpdateReport = (changes: ReportPatchMap | ((report: EicrReportDocument) => ReportPatchMap), metadata?: SaveMetadata) => Promise<{locallySaved: boolean}>;

/**
 * The form's schedule-wide write: replaces part 9 and, in the same change,
 * the observations it implies, the Part 5 summary and the Part 8 links.
 * Refused on a locked report. The patch is computed from the latest report
 * (the provider's reference, not a render-time copy), so writes fired in
 * quick succession see each other.
 */
export function useUpdateScheduleAndSummary(
  updateReport: UpdateReport,
  latestReport: () => EicrReportDocument | null,
  options: ScheduleWriteOptions = {},
): UpdateScheduleAndSummary {
  const {resolvePhoto} = options;
  return useCallback(
    async (part9, deletedObservationIds = [], photoOverrides = {}) => {
      const current = latestReport();
      if (!current || current.lockReferenceNumber) return {locallySaved: false};
      const write = withScheduleAndSummary(current as unknown as EicrEditableReport, part9, deletedObservationIds, photoOverrides, {resolvePhoto});
      return updateReport(write.patch as unknown as ReportPatchMap, {deletedObservationIds: write.deletedObservationIds, saveObservationDraft: true});
    },
    [updateReport, latestReport, resolvePhoto],
  );
}

export type AddObservation = (observation: PlainObject) => Promise<string | null>;

/** Appends one observation (a manual C3 unless told otherwise), renumbers and rebuilds Part 5; null on a locked report. */
export function useAddObservation(updateReport: UpdateReport, latestReport: () => EicrReportDocument | null): AddObservation {
  return useCallback(
    async (observation) => {
      const current = latestReport();
      if (!current || current.lockReferenceNumber) return null;
      const id = typeof observation.id === 'string' && observation.id ? observation.id : createId();
      const {locallySaved} = await updateReport(
        (report) => {
          const list = (report.observations ?? []) as ObservationLike[];
          const n = String(list.length + 1);
          const record: ObservationLike = {
            ...observation,
            id,
            reportId: report.id,
            itemNo: observation.itemNo ?? n,
            linkedItemRef: observation.linkedItemRef || 'manual',
            observationText: observation.observationText ?? '',
            code: observation.code || 'C3',
            locationReference: observation.locationReference ?? null,
            order: observation.order ?? n,
            photos: observation.photos ?? [],
            sourceText: observation.sourceText ?? null,
          };
          const observations = renumberObservations([...list, record]).map((o) => (Array.isArray(o.photos) ? o : {...o, photos: []}));
          return {observations, part5_summary: buildPart5Summary(observations, report.part5_summary)} as unknown as ReportPatchMap;
        },
        {saveObservationDraft: true},
      );
      return locallySaved ? id : null;
    },
    [updateReport, latestReport],
  );
}
