// Equality, field paths and the three-way merges that every save, the row
// mutator and the review of refused batches rely on. Pure and DOM-free: the
// API server runs the same code inside its transactions.

export type PlainObject = Record<string, unknown>;
export type FieldPath = readonly string[];
export type ConflictHandler = (path: string, base: unknown, local: unknown, remote: unknown) => unknown;

/** The ten circuit-test columns that hold numbers as text; empty text, null and absent all mean "no value". */
export const NUMERIC_TEST_COLUMNS: ReadonlySet<string> = new Set([
  'maxZsMeasuredOhms',
  'cont_r1',
  'cont_rn',
  'cont_r2_cpc',
  'cont_R1R2',
  'cont_R2_end_to_end',
  'ins_L_L_MOhms',
  'ins_L_E_MOhms',
  'ins_testVoltageVDC',
  'rcd_operatingTimeMs',
]);

const UNSAFE_KEYS: ReadonlySet<string> = new Set(['__proto__', 'constructor', 'prototype']);

export function conflictMessage(path: string): string {
  return `Sync conflict at ${path}. Your saved change is retained for review.`;
}

/**
 * A copy with JSON semantics (absent and undefined fields dropped, non-finite
 * numbers as null), without the cost of printing and parsing text.
 */
export function cloneJson<T>(value: T): T {
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'number' && !Number.isFinite(value)) return null as T;
    return value;
  }
  if (Array.isArray(value)) return value.map((v) => (v === undefined ? null : cloneJson(v))) as T;
  if (!isPlainObject(value)) return JSON.parse(JSON.stringify(value)) as T;
  const out: PlainObject = {};
  for (const key of Object.keys(value)) {
    const v = value[key];
    if (v === undefined || typeof v === 'function') continue;
    // An own "__proto__" key (as JSON.parse makes it) must stay an own key, not become the prototype.
    if (key === '__proto__') Object.defineProperty(out, key, {value: cloneJson(v), enumerable: true, writable: true, configurable: true});
    else out[key] = cloneJson(v);
  }
  return out as T;
}

export function isPlainObject(value: unknown): value is PlainObject {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function isSafeFieldKey(key: string): boolean {
  return !UNSAFE_KEYS.has(key);
}

export function isDeepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!isDeepEqual(a[i], b[i])) return false;
    return true;
  }
  if (isPlainObject(a) && isPlainObject(b)) {
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const key of keys) {
      if (!Object.hasOwn(b, key) || !isDeepEqual(a[key], b[key])) return false;
    }
    return true;
  }
  return false;
}

function isEmptyValue(value: unknown): boolean {
  return (
    value === null ||
    value === undefined ||
    value === '' ||
    (Array.isArray(value) && value.length === 0) ||
    (isPlainObject(value) && Object.keys(value).length === 0)
  );
}

/** Deep-equal, or one side null/absent and the other empty in any form. */
export function isSameOrEmpty(a: unknown, b: unknown): boolean {
  if (isDeepEqual(a, b)) return true;
  const aNone = a === null || a === undefined;
  const bNone = b === null || b === undefined;
  if (aNone) return isEmptyValue(b);
  if (bNone) return isEmptyValue(a);
  return false;
}

export function normalizeTestValue(column: string, value: unknown): unknown {
  if (!NUMERIC_TEST_COLUMNS.has(column)) return value;
  return value === '' || value === null || value === undefined ? null : value;
}

function normalizeFor(table: string | undefined, column: string, value: unknown): unknown {
  return table === 'report_circuit_tests' ? normalizeTestValue(column, value) : value;
}

export function getAtFieldPath(object: unknown, path: FieldPath): unknown {
  let current: unknown = object;
  for (const key of path) {
    if (!isPlainObject(current) || !Object.hasOwn(current, key)) return undefined;
    current = current[key];
  }
  return current;
}

/**
 * A copy of object with the value at path (absent deletes the leaf). Every key
 * is checked, not only the first: a "__proto__" deeper in the path would
 * otherwise reach the prototype of the copied object.
 */
export function setAtFieldPath(object: unknown, path: FieldPath, value: unknown): PlainObject {
  if (path.length === 0 || !path.every(isSafeFieldKey)) throw new Error('Invalid report field.');
  const root: PlainObject = isPlainObject(object) ? {...object} : {};
  let parent = root;
  for (let i = 0; i < path.length - 1; i++) {
    const key = path[i]!;
    const next = parent[key];
    const copy: PlainObject = isPlainObject(next) ? {...next} : {};
    parent[key] = copy;
    parent = copy;
  }
  const leaf = path[path.length - 1]!;
  if (value === undefined) delete parent[leaf];
  else parent[leaf] = value;
  return root;
}

const MERGEABLE_NULL_BASE = /^(part|form)\d+_/;

function mergesKeyByKeyFromNull(path: string): boolean {
  return !path.includes('.') && (MERGEABLE_NULL_BASE.test(path) || path === 'test_details');
}

export function threeWayMergeValue(base: unknown, local: unknown, remote: unknown, path: string, onConflict?: ConflictHandler): unknown {
  if (isDeepEqual(base, local)) return remote;
  if (isDeepEqual(remote, local) || isDeepEqual(remote, base)) return local;
  if (isPlainObject(local) && isPlainObject(remote) && (isPlainObject(base) || base === undefined || (base === null && mergesKeyByKeyFromNull(path)))) {
    const baseObject: PlainObject = isPlainObject(base) ? base : {};
    const result: PlainObject = {...remote};
    const keys = new Set([...Object.keys(baseObject), ...Object.keys(local)]);
    for (const key of keys) {
      const merged = threeWayMergeValue(
        Object.hasOwn(baseObject, key) ? baseObject[key] : undefined,
        Object.hasOwn(local, key) ? local[key] : undefined,
        Object.hasOwn(remote, key) ? remote[key] : undefined,
        `${path}.${key}`,
        onConflict,
      );
      if (merged === undefined) delete result[key];
      else result[key] = merged;
    }
    return result;
  }
  if (onConflict) return onConflict(path, base, local, remote);
  throw new Error(conflictMessage(path));
}

/** The patch to write over current so that it carries local's changes since base. */
export function threeWayMergeRow(
  base: PlainObject | null | undefined,
  local: PlainObject,
  current: PlainObject | null | undefined,
  onConflict: ConflictHandler | undefined,
  table: string | undefined,
): PlainObject {
  const patch: PlainObject = {id: local.id};
  for (const key of Object.keys(local)) {
    if (key === 'id') continue;
    if (key === 'updatedAt') {
      patch.updatedAt = local.updatedAt;
      continue;
    }
    const b = normalizeFor(table, key, base && Object.hasOwn(base, key) ? base[key] : null);
    const l = normalizeFor(table, key, local[key]);
    const c = normalizeFor(table, key, current && Object.hasOwn(current, key) ? current[key] : null);
    const merged = threeWayMergeValue(b, l, c, key, onConflict);
    if (!isDeepEqual(merged, c)) patch[key] = merged;
  }
  return patch;
}

export interface FieldPathMergeResult {
  patch: PlainObject;
  won: boolean;
}

/** Applies one field edit (data at fieldPath, expecting base) to the current row. */
export function mergeFieldPathChange(
  current: PlainObject,
  base: PlainObject,
  data: PlainObject,
  fieldPath: FieldPath,
  table: string | undefined,
  strict = true,
): FieldPathMergeResult {
  if (fieldPath.length === 0 || !fieldPath.every(isSafeFieldKey)) throw new Error('Invalid report field.');
  const column = fieldPath[0]!;
  const id = current.id ?? data.id;
  let baseValue = getAtFieldPath(base, fieldPath);
  let dataValue = getAtFieldPath(data, fieldPath);
  let currentValue = getAtFieldPath(current, fieldPath);
  if (fieldPath.length === 1) {
    baseValue = normalizeFor(table, column, baseValue) ?? null;
    dataValue = normalizeFor(table, column, dataValue) ?? null;
    currentValue = normalizeFor(table, column, currentValue) ?? null;
  }
  const parent = fieldPath.length > 1 ? getAtFieldPath(current, fieldPath.slice(0, -1)) : undefined;
  const parentBroken = fieldPath.length > 1 && parent !== undefined && parent !== null && !isPlainObject(parent);
  const won = !parentBroken && (isSameOrEmpty(currentValue, baseValue) || isSameOrEmpty(currentValue, dataValue));
  if (!won) {
    if (strict && (parentBroken || [baseValue, dataValue, currentValue].some(Array.isArray))) {
      throw new Error(conflictMessage(fieldPath.join('.')));
    }
    return {patch: {id}, won: false};
  }
  if (isSameOrEmpty(currentValue, dataValue)) return {patch: {id}, won: true};
  const written = setAtFieldPath(current, fieldPath, getAtFieldPath(data, fieldPath));
  const patch: PlainObject = {id, [column]: written[column] ?? null};
  if (Object.hasOwn(data, 'updatedAt')) patch.updatedAt = data.updatedAt;
  return {patch, won: true};
}
