import {reorderBoardCircuits, validRowIndexes} from '../../schedules/boardLayouts.ts';
import {createId} from '../../base/createId.ts';
import type {CircuitGridRow, CircuitTestRecord, ReportBoard, ReportCircuit} from '../../data/boardRecords.ts';
import {applyCircuitGridPatch, toCircuitGridRows} from '../../schedules/circuitGridMapping.ts';
import {deviceAliasToStandard, deriveTwinEarthConductorSizes} from '../../schedules/circuitEntry.ts';
import {deriveRcboRcdFields, hasCellValue} from '../../schedules/deviceStandards.ts';
import type {EarthingFamily} from '../../schedules/earthingSystem.ts';
import {calculateMaxZs, DEFAULT_BREAKING_CAPACITY_KA, recalculateCircuitDefaults} from '../../schedules/maxZs.ts';

// What the circuit schedule step does with a cell edit before it reaches the
// report, and the row operations of its menu. DOM-free, so the rules are
// tested without a grid.

type Patch = Record<string, unknown>;
export type CellChange = readonly [row: number, key: string, oldValue: unknown, newValue: unknown];

const UPPER_CASE_KEYS: ReadonlySet<string> = new Set(['wiringType', 'referenceMethod', 'opd_type', 'rcd_type']);
const NUMBER_TEXT = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;
const BS3871_TYPES: ReadonlySet<string> = new Set(['1', '2', '3']);

/** A typed value as the schedule stores it: device names become standards, codes are upper case ("lim" and numbers stay). */
export function normalizeTypedValue(key: string, value: unknown): unknown {
  if (key === 'description') return value ?? '';
  if (key === 'opd_bsEn') return deviceAliasToStandard(value);
  if (UPPER_CASE_KEYS.has(key) && typeof value === 'string') {
    const trimmed = value.trim();
    if (trimmed.toLowerCase() === 'lim' || NUMBER_TEXT.test(trimmed)) return value;
    return value.toUpperCase();
  }
  return value;
}

/** "Type 2", "type2" and "2" all name BS 3871 type 2. */
function bs3871Type(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const type = value.toUpperCase().replace(/TYPE/g, '').trim();
  return BS3871_TYPES.has(type) ? type : null;
}

/**
 * The per-row patches for a batch of cell changes: the typed values, then
 * what follows from them (disconnection time and maximum Zs, an RCBO's RCD
 * columns, a standard's breaking capacity, BS 3871 for a type 1-3 device,
 * twin-and-earth cpc sizes). Every derivation reads the row as typed, before
 * the others' additions; a value typed in the same batch is never replaced.
 */
export function buildCircuitPatches(rows: readonly CircuitGridRow[], changes: readonly CellChange[], earthingSystem: EarthingFamily): Map<number, Patch> {
  const typed = new Map<number, Patch>();
  for (const [row, key, , value] of changes) {
    if (!Number.isInteger(row) || row < 0 || row >= rows.length) continue;
    const patch = typed.get(row) ?? {};
    patch[key] = normalizeTypedValue(key, value);
    typed.set(row, patch);
  }
  const out = new Map<number, Patch>();
  for (const [index, patch] of typed) {
    const base: Patch = {...rows[index], ...patch};
    const changed = Object.keys(patch);
    const added: Patch = {
      ...recalculateCircuitDefaults(base, changed, earthingSystem),
      ...deriveRcboRcdFields(base, changed),
    };
    const standard = typeof base.opd_bsEn === 'string' ? base.opd_bsEn.trim() : '';
    if (changed.includes('opd_bsEn') && !hasCellValue(base.opd_capacityKa)) {
      const capacity = DEFAULT_BREAKING_CAPACITY_KA[standard];
      if (capacity !== undefined) added.opd_capacityKa = capacity;
    }
    if (changed.includes('opd_type') && bs3871Type(base.opd_type) && (standard === '' || standard === '3871')) {
      if (standard !== '3871') added.opd_bsEn = '3871';
      if (!hasCellValue(base.opd_capacityKa)) added.opd_capacityKa = '4.5';
    }
    Object.assign(added, deriveTwinEarthConductorSizes(base as Parameters<typeof deriveTwinEarthConductorSizes>[0], changed));
    for (const key of changed) delete added[key];
    out.set(index, {...patch, ...added});
  }
  return out;
}

/** The active board with a batch of cell changes written; the same board when nothing applies. */
export function applyCellChanges(
  board: ReportBoard,
  rows: readonly CircuitGridRow[],
  changes: readonly CellChange[],
  earthingSystem: EarthingFamily,
): ReportBoard {
  const patches = buildCircuitPatches(rows, changes, earthingSystem);
  return patches.size === 0 ? board : applyCircuitGridPatch(board, patches);
}

/** n blank circuits with their test stubs inserted at index; order runs 1..n again. */
export function insertBlankCircuits(board: ReportBoard, index: number, count: number, newId: () => string = createId): ReportBoard {
  const at = Math.max(0, Math.min(Math.trunc(index), board.circuits.length));
  const added: ReportCircuit[] = [];
  const tests: CircuitTestRecord[] = [];
  for (let k = 0; k < count; k++) {
    const id = newId();
    added.push({id, boardId: board.id, description: '', order: 0});
    tests.push({id, circuitId: id});
  }
  const circuits = [...board.circuits.slice(0, at), ...added, ...board.circuits.slice(at)].map((c, k) => ({...c, order: k + 1}));
  const byCircuit = new Map([...(board.circuit_tests ?? []), ...tests].map((t) => [t.circuitId, t]));
  return {...board, circuits, circuit_tests: circuits.map((c) => byCircuit.get(c.id)).filter((t): t is CircuitTestRecord => t !== undefined)};
}

/**
 * A drag of rows to before row `target` (an index of the board as it was):
 * the new order and where the moved rows land, or null when nothing moves.
 */
export function planDraggedMove(rowCount: number, dragged: readonly number[], target: number): {order: number[]; selectedRows: number[]} | null {
  const moved = validRowIndexes(dragged, rowCount);
  if (moved.length === 0 || !Number.isInteger(target)) return null;
  const movedSet = new Set(moved);
  const remaining = Array.from({length: rowCount}, (_, i) => i).filter((i) => !movedSet.has(i));
  const at = target - moved.filter((i) => i < target).length;
  if (at < 0 || at > remaining.length) return null;
  const order = [...remaining.slice(0, at), ...moved, ...remaining.slice(at)];
  if (order.every((old, k) => old === k)) return null;
  return {order, selectedRows: moved.map((_, k) => at + k)};
}

export function reorderBoard(board: ReportBoard, order: readonly number[]): ReportBoard {
  return reorderBoardCircuits(board, order);
}

/**
 * Empty maximum Zs cells of every board filled from each circuit's device,
 * for a report whose earthing family has just become TN or TT. Filled cells
 * are never touched.
 */
export function autoFillMaxZs(boards: readonly ReportBoard[], earthingSystem: EarthingFamily): {boards: ReportBoard[]; filled: number} {
  let filled = 0;
  const next = boards.map((board) => {
    let changed = false;
    const circuits = board.circuits.map((circuit) => {
      if (hasCellValue(circuit.opd_maxZsOhms)) return circuit;
      const value = calculateMaxZs({
        bsEn: circuit.opd_bsEn,
        type: circuit.opd_type,
        rating: circuit.opd_ratingA,
        disconnectionTime: circuit.maxDisconnectionTimeSecs,
        earthingSystem,
        rcdMa: circuit.rcd_operatingCurrentMa,
      });
      if (value === null) return circuit;
      filled += 1;
      changed = true;
      return {...circuit, opd_maxZsOhms: value};
    });
    return changed ? {...board, circuits} : board;
  });
  return {boards: next, filled};
}

export function autoFillMaxZsMessage(filled: number, earthingSystem: EarthingFamily): string {
  const system = earthingSystem === 'TT' ? 'TT' : 'TN-C-S/TN-S';
  return `Auto-filled Max Zs for ${filled} ${filled === 1 ? 'circuit' : 'circuits'} based on ${system} earthing system`;
}

interface CachedRow {
  circuit: ReportCircuit;
  test: CircuitTestRecord | undefined;
  fed: unknown;
  row: CircuitGridRow;
}

/**
 * Grid rows of a board that keep their object while their circuit, test
 * record and fed board's name are the same objects, so the grid redraws only
 * the rows an edit touched.
 */
export function createRowCache() {
  const cache = new Map<string, CachedRow>();
  return (board: ReportBoard, boards: readonly Pick<ReportBoard, 'id' | 'designation'>[]): CircuitGridRow[] => {
    const tests = new Map((board.circuit_tests ?? []).map((t) => [t.circuitId, t]));
    const designations = new Map(boards.map((b) => [b.id, b.designation]));
    const seen = new Set<string>();
    const rows = (board.circuits ?? []).map((circuit) => {
      const test = tests.get(circuit.id);
      const fed = circuit.feedsBoardId ? designations.get(circuit.feedsBoardId) : undefined;
      seen.add(circuit.id);
      const hit = cache.get(circuit.id);
      if (hit && hit.circuit === circuit && hit.test === test && hit.fed === fed) return hit.row;
      const row = toCircuitGridRows({...board, circuits: [circuit], circuit_tests: test ? [test] : []}, boards)[0]!;
      cache.set(circuit.id, {circuit, test, fed, row});
      return row;
    });
    for (const id of cache.keys()) if (!seen.has(id)) cache.delete(id);
    return rows;
  };
}
