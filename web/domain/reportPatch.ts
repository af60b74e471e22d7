import {setAtFieldPath, type PlainObject} from '../base/merge.ts';

export type ReportPatchMap = Readonly<Record<string, unknown>>;

/**
 * The record with each patch key set deeply: a key is a top-level column or a
 * dotted path into a JSON part; missing objects on the way are created,
 * undefined removes the value. Untouched branches are shared, not copied.
 */
export function applyReportPatch<T extends object>(report: T, patch: ReportPatchMap): T {
  let next: PlainObject = report as PlainObject;
  for (const [path, value] of Object.entries(patch)) next = setAtFieldPath(next, path.split('.'), value);
  return next as T;
}

/** The first segment of every patch key: the top-level fields a patch dirties. */
export function patchTopLevelKeys(patch: ReportPatchMap): string[] {
  return [...new Set(Object.keys(patch).map((key) => key.split('.')[0]!))];
}
