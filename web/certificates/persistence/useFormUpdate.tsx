import {useCallback, type MutableRefObject} from 'react';
import {getAtFieldPath, isDeepEqual, setAtFieldPath, type PlainObject} from '../../base/merge.ts';
import {canEditJobFields, JOB_FIELDS} from '../../domain/officeRules.ts';
import {patchTopLevelKeys, type ReportPatchMap} from '../../domain/reportPatch.ts';
import type {ReportPersistence, SaveMetadata} from './reportPersistence.ts';

/** The report with every path set; paths whose value is already equal are skipped, so a no-op map returns the same report. */
export function applySharedPatch<T extends object>(report: T, changes: ReportPatchMap): T {
  let next = report as unknown as PlainObject;
  for (const [path, value] of Object.entries(changes)) {
    const segments = path.split('.');
    if (isDeepEqual(getAtFieldPath(next, segments), value)) continue;
    next = setAtFieldPath(next, segments, value);
  }
  return next as unknown as T;
}

/** Locked reports take job-field changes only, from roles that may move them, and never with deletions. */
export function isUpdateAllowed(report: PlainObject, changes: ReportPatchMap, role: string | null, metadata?: SaveMetadata): boolean {
  if (Object.hasOwn(changes, 'certificateRevision') && changes.certificateRevision !== report.certificateRevision) return false;
  if (!report.lockReferenceNumber) return true;
  if (!canEditJobFields(role)) return false;
  const deletes = !!(metadata?.deletedBoardIds?.length || metadata?.deletedCircuitIds?.length || metadata?.deletedObservationIds?.length);
  return Object.keys(changes).every((k) => JOB_FIELDS.includes(k)) && !deletes && !metadata?.saveAiObservationDraft;
}

type Changes<T> = ReportPatchMap | ((report: T) => ReportPatchMap);
type Saved = Promise<{locallySaved: boolean}>;

export interface FormUpdateInput<T extends PlainObject> {
  /** The latest form state, moved on as soon as a change is taken so that two quick edits build on each other. */
  reportRef: MutableRefObject<T | null>;
  role: string | null;
  persistence: Pick<ReportPersistence<T>, 'setFormState' | 'triggerSave' | 'dirtyPathsRef'>;
  /** A change that alters nothing is still saved when this says so (the EICR's observation drafts). */
  saveUnchanged?: (metadata: SaveMetadata | undefined) => boolean;
}

/**
 * The one change path of a certificate form: a patch (or a function of the
 * latest state giving one) is refused on a locked record unless it moves job
 * fields only, applied with untouched branches shared, recorded as dirty and
 * saved locally at once.
 */
export function useFormUpdate<T extends PlainObject>({reportRef, role, persistence, saveUnchanged}: FormUpdateInput<T>) {
  const {setFormState, triggerSave, dirtyPathsRef} = persistence;
  return useCallback(
    async (changes: Changes<T>, metadata?: SaveMetadata): Saved => {
      const current = reportRef.current;
      if (!current) return {locallySaved: false};
      if (current.lockReferenceNumber && !canEditJobFields(role)) return {locallySaved: false};
      const map = typeof changes === 'function' ? changes(current) : changes;
      if (!isUpdateAllowed(current, map, role, metadata)) return {locallySaved: false};
      for (const key of patchTopLevelKeys(map)) dirtyPathsRef.current.add(key);
      const next = applySharedPatch(current, map);
      if (next === current) return saveUnchanged?.(metadata) ? triggerSave(current, metadata) : {locallySaved: false};
      // The change gate may refuse it (office staff, paused storage, review): then nothing is saved.
      const taken = setFormState(next);
      if (!taken) return {locallySaved: false};
      reportRef.current = taken;
      return triggerSave(taken, metadata);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [role, setFormState, triggerSave, dirtyPathsRef],
  );
}
