import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import {withObservationsDeleted, type EicrEditableReport} from '../../data/observationEdits.ts';

export const BULK_DELETE_FAILED = 'Failed to delete observations';

export interface BulkDeleteDependencies {
  /** The report as it is now (never a copy captured at render time). */
  currentReport(): EicrEditableReport | null;
  /** Live mode only: deletes the observation rows in one journaled batch; the shared mutator takes their remedial links with them. */
  deleteRows?: (observationIds: readonly string[]) => Promise<unknown>;
  updateReport(changes: (report: EicrEditableReport) => ReportPatchMap, metadata: {deletedObservationIds: string[]}): Promise<{locallySaved: boolean}>;
  notify: {success(message: string): void; error(message: string): void};
}

/**
 * Deletes several observations at once: their rows (and remedial links) first,
 * then one report write that resets their Part 7/8 anchors, removes their
 * schedule entries (an emptied item gets a fresh "OK") and renumbers the rest.
 * Ids no longer in the report are ignored; false when nothing was deleted.
 */
export async function bulkDeleteObservations(ids: readonly string[], deps: BulkDeleteDependencies): Promise<boolean> {
  const report = deps.currentReport();
  if (!report || report.lockReferenceNumber || ids.length === 0) return false;
  const present = new Set((report.observations ?? []).map((o) => o.id));
  const targets = [...new Set(ids)].filter((id) => present.has(id));
  if (targets.length === 0) return false;
  if (deps.deleteRows) {
    try {
      await deps.deleteRows(targets);
    } catch (error) {
      console.error('[Observations] Bulk delete was not recorded', error);
      deps.notify.error(BULK_DELETE_FAILED);
      return false;
    }
  }
  const result = await deps.updateReport(
    (current) => {
      // Once the row deletes are in, the replica may already have dropped those
      // observations from the report. They are taken back from the report as it
      // was, so that their schedule entries (which would raise them again) and
      // their Part 7/8 anchors still go in this write.
      const known = new Set((current.observations ?? []).map((o) => o.id));
      const dropped = (report.observations ?? []).filter((o) => targets.includes(o.id as string) && !known.has(o.id));
      const full = dropped.length > 0 ? {...current, observations: [...(current.observations ?? []), ...dropped]} : current;
      return withObservationsDeleted(full, targets) as unknown as ReportPatchMap;
    },
    {deletedObservationIds: targets},
  );
  if (!result.locallySaved) return false;
  deps.notify.success(`Deleted ${targets.length} observation(s)`);
  return true;
}
