import {createId} from '../../base/createId.ts';
import {CIRCUIT_FIELDS, type CircuitGridRow} from '../../data/boardRecords.ts';
import {circuitRefKey} from '../circuitRefs.ts';

// Imports never overwrite what the user entered: an imported value only lands
// in a field that is still empty.

export function hasImportedValue(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** A copy of `target` in which each listed field empty there takes `source`'s value. */
export function fillEmptyFields<T extends object>(target: T, source: Partial<Record<string, unknown>>, fields: readonly string[]): T {
  const copy = structuredClone(target) as Record<string, unknown>;
  for (const field of fields) {
    if (hasImportedValue(source[field]) && !hasImportedValue(copy[field])) copy[field] = structuredClone(source[field]);
  }
  return copy as T;
}

/**
 * Imported row i goes to grid index i (the two row photos of a dual board,
 * top first). An existing row only gets its empty circuit fields filled and
 * keeps its number; a row without a number takes the lowest free whole number
 * from i + 1 up, and a missing row is added with a new id.
 */
export function mergeRowsAtIndexes(rows: readonly CircuitGridRow[], imported: readonly Partial<CircuitGridRow>[]): CircuitGridRow[] {
  const result = rows.map((row) => structuredClone(row));
  const used = new Set(rows.map((row) => circuitRefKey(row.circuitNumber)).filter(Boolean));
  imported.forEach((source, index) => {
    const existing = result[index];
    let number = existing?.circuitNumber?.trim() ? existing.circuitNumber : undefined;
    if (number === undefined) {
      let candidate = index + 1;
      while (used.has(circuitRefKey(String(candidate)))) candidate += 1;
      number = String(candidate);
      used.add(circuitRefKey(number));
    }
    if (existing) {
      result[index] = {...fillEmptyFields(existing, source, CIRCUIT_FIELDS), circuitNumber: number};
    } else {
      result[index] = {...structuredClone(source), description: source.description ?? '', id: createId(), circuitNumber: number};
    }
  });
  return result;
}
