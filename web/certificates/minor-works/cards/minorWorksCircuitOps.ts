import {minorWorksCircuits} from '../../../output/printData.ts';

// The circuit-list operations of a Minor Works certificate as pure functions:
// each takes the current part 2 and gives the changes for updateReport. The
// whole list is written at "part2_details.circuits"; on a record that still has
// the older single-circuit form the first write keeps those older fields.

export const MAX_MINOR_WORKS_CIRCUITS = 3;

type Changes = Record<string, unknown>;

const CIRCUITS_PATH = 'part2_details.circuits';

/** The board reference, location and instruments are stored once, as keys of part 2. */
export function sharedChanges(patch: Record<string, unknown>): Changes {
  return Object.fromEntries(Object.entries(patch).map(([key, value]) => [`part2_details.${key}`, value]));
}

export function updateCircuitChanges(part2: unknown, index: number, circuit: Record<string, unknown>): Changes | null {
  const circuits = minorWorksCircuits(part2);
  if (index < 0 || index >= circuits.length) return null;
  return {[CIRCUITS_PATH]: circuits.map((entry, i) => (i === index ? circuit : entry))};
}

/** Appends an empty circuit and makes it the active one; null once there are three. */
export function addCircuitChanges(part2: unknown): {changes: Changes; activeIndex: number} | null {
  const circuits = minorWorksCircuits(part2);
  if (circuits.length >= MAX_MINOR_WORKS_CIRCUITS) return null;
  return {changes: {[CIRCUITS_PATH]: [...circuits, {}]}, activeIndex: circuits.length};
}

/** Circuit 1 stays; the active index moves to the last circuit when it no longer points at one. */
export function removeCircuitChanges(part2: unknown, index: number, activeIndex: number): {changes: Changes; activeIndex: number} | null {
  const circuits = minorWorksCircuits(part2);
  if (index <= 0 || index >= circuits.length) return null;
  const next = circuits.filter((_, i) => i !== index);
  return {changes: {[CIRCUITS_PATH]: next}, activeIndex: activeIndex >= next.length ? next.length - 1 : activeIndex};
}
