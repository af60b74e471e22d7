import type {ReportBoard} from '../../data/boardRecords.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {ApplyProposal, ProposalOutcome} from '../../ai/intake/PilotraProposals.tsx';
import type {IntakeAction} from '../../ai/intake/schemas.ts';
import {deleteCircuitRows} from '../../schedules/layout/deleteCircuitRows.ts';
import {boardLayoutDefaults, generateBoardLayout, reorderBoardCircuits} from '../../schedules/boardLayouts.ts';
import {circuitRefKey, maxWaysForPhase, rowCountForWays} from '../../schedules/circuitRefs.ts';
import type {SaveMetadata} from '../persistence/reportPersistence.ts';

/**
 * The deletions and moves Pilotra only proposes, run when the user confirms
 * them, through the editor's own writes. A proposal is checked against the
 * report as it is now: a board, circuit or observation that is gone, ambiguous
 * or changed since the proposal was made is refused as stale and nothing is
 * written.
 */

interface ObservationLike {
  id?: unknown;
  code?: unknown;
  observationText?: unknown;
  locationReference?: unknown;
}

export interface ProposalReport {
  boards?: readonly ReportBoard[] | null;
  observations?: readonly ObservationLike[] | null;
}

export type ProposalPlan =
  | {kind: 'delete_circuit'; boardId: string; circuitId: string}
  | {kind: 'move_circuit'; boardId: string; order: number[]}
  | {kind: 'move_to_board'; boardId: string; circuitId: string; targetBoardId: string; at: number}
  | {kind: 'convert_observation_to_note'; id: string}
  | {kind: 'delete_observations'; ids: string[]}
  | {kind: 'replace_layout'; boardId: string; rowCount: number; phase: '1' | '3'; circuitIds: string[]};

export function findBoard(boards: readonly ReportBoard[], ref: string | null | undefined, activeBoardId: string | null): ReportBoard | null {
  const wanted = ref?.trim();
  if (wanted) {
    const key = wanted.toLowerCase();
    const matches = boards.filter(
      (board) =>
        board.id === wanted ||
        String(board.designation ?? '')
          .trim()
          .toLowerCase() === key,
    );
    return matches.length === 1 ? matches[0]! : null;
  }
  return boards.find((board) => board.id === activeBoardId) ?? (boards.length === 1 ? boards[0]! : null);
}

/** The row of a circuit by its reference (or its 1-based row), or null when it is missing or ambiguous. */
export function findCircuitIndex(board: ReportBoard, circuit: string | null | undefined, row?: number | null): number | null {
  if (circuit?.trim()) {
    const key = circuitRefKey(circuit);
    const hits = board.circuits.flatMap((c, index) => (key && circuitRefKey(c.circuitNumber) === key ? [index] : []));
    return hits.length === 1 ? hits[0]! : null;
  }
  if (row && row >= 1 && row <= board.circuits.length) return row - 1;
  return null;
}

const same = (a: unknown, b: unknown) => (a ?? null) === (b ?? null);

const sameObservation = (current: ObservationLike, snapshot: ObservationLike) =>
  same(current.code, snapshot.code) && same(current.observationText, snapshot.observationText) && same(current.locationReference, snapshot.locationReference);

/**
 * A circuit moved to another board keeps its id, details and readings; it goes
 * to the asked row or beside the asked circuit there, else last. A number the
 * other board already uses, or a move onto the board the circuit feeds, no
 * longer fits.
 */
function planBoardMove(board: ReportBoard, from: number, target: ReportBoard, action: IntakeAction): ProposalPlan | 'stale' {
  const circuit = board.circuits[from]!;
  const key = circuitRefKey(circuit.circuitNumber);
  if (circuit.feedsBoardId === target.id) return 'stale';
  if (key && target.circuits.some((c) => circuitRefKey(c.circuitNumber) === key)) return 'stale';
  let at = target.circuits.length;
  if (action.targetRow) {
    if (action.targetRow > target.circuits.length + 1) return 'stale';
    at = action.targetRow - 1;
  } else if (action.anchorCircuit) {
    const anchor = findCircuitIndex(target, action.anchorCircuit);
    if (anchor === null) return 'stale';
    at = action.position === 'before' ? anchor : anchor + 1;
  }
  return {kind: 'move_to_board', boardId: board.id, circuitId: circuit.id, targetBoardId: target.id, at};
}

/** The boards with the circuit and its test row taken from one board and placed on the other, orders renumbered. */
function moveToBoard(boards: readonly ReportBoard[], plan: Extract<ProposalPlan, {kind: 'move_to_board'}>): ReportBoard[] | null {
  const source = boards.find((b) => b.id === plan.boardId);
  const target = boards.find((b) => b.id === plan.targetBoardId);
  const from = source?.circuits.findIndex((c) => c.id === plan.circuitId) ?? -1;
  if (!source || !target || from < 0 || plan.at > target.circuits.length) return null;
  const circuit = {...source.circuits[from]!, boardId: target.id};
  const test = (source.circuit_tests ?? []).find((t) => t.circuitId === circuit.id) ?? {id: circuit.id, circuitId: circuit.id};
  const rest = source.circuits.map((_, index) => index).filter((index) => index !== from);
  const left = reorderBoardCircuits(source, rest);
  const extended: ReportBoard = {...target, circuits: [...target.circuits, circuit], circuit_tests: [...(target.circuit_tests ?? []), test]};
  const order = target.circuits.map((_, index) => index);
  order.splice(plan.at, 0, target.circuits.length);
  const placed = reorderBoardCircuits(extended, order);
  return boards.map((b) => (b.id === source.id ? left : b.id === target.id ? placed : b));
}

/** What a confirmed proposal would do to the report as it is now; 'stale' when it no longer fits, null when the editor cannot run it. */
export function planProposal(action: IntakeAction, report: ProposalReport | null, activeBoardId: string | null): ProposalPlan | 'stale' | null {
  if (!report) return 'stale';
  const boards = report.boards ?? [];
  switch (action.action) {
    case 'delete_circuit': {
      const board = findBoard(boards, action.board, activeBoardId);
      const index = board ? findCircuitIndex(board, action.circuit, action.row) : null;
      const circuitId = board && index !== null ? board.circuits[index]?.id : undefined;
      return board && circuitId ? {kind: 'delete_circuit', boardId: board.id, circuitId} : 'stale';
    }
    case 'move_circuit': {
      const board = findBoard(boards, action.board, activeBoardId);
      if (!board) return 'stale';
      const from = findCircuitIndex(board, action.circuit, action.row);
      if (from === null) return 'stale';
      if (action.targetBoard) {
        const target = findBoard(boards, action.targetBoard, activeBoardId);
        if (!target) return 'stale';
        if (target.id !== board.id) return planBoardMove(board, from, target, action);
      }
      let to: number | null = null;
      if (action.targetRow) to = action.targetRow <= board.circuits.length ? action.targetRow - 1 : null;
      else if (action.anchorCircuit) {
        const anchor = findCircuitIndex(board, action.anchorCircuit);
        if (anchor !== null && anchor !== from) {
          const at = anchor > from ? anchor - 1 : anchor;
          to = action.position === 'before' ? at : at + 1;
        }
      }
      if (to === null) return 'stale';
      const order = board.circuits.map((_, index) => index).filter((index) => index !== from);
      order.splice(to, 0, from);
      return {kind: 'move_circuit', boardId: board.id, order};
    }
    case 'replace_layout': {
      const board = findBoard(boards, action.board, activeBoardId);
      if (!board) return 'stale';
      const defaults = boardLayoutDefaults(board);
      const phase = action.phase ?? defaults.phase;
      const ways = action.ways ?? defaults.ways;
      if (ways > maxWaysForPhase(phase)) return 'stale';
      return {kind: 'replace_layout', boardId: board.id, rowCount: rowCountForWays(ways, phase), phase, circuitIds: board.circuits.map((c) => c.id)};
    }
    case 'convert_observation_to_note': {
      const ids = action.observationIds ?? action.observationSnapshot?.map((entry) => entry.id) ?? [];
      if (ids.length !== 1) return 'stale';
      const current = (report.observations ?? []).find((o) => o.id === ids[0]);
      const snapshot = action.observationSnapshot?.find((entry) => entry.id === ids[0]);
      if (!current || (snapshot && !sameObservation(current, snapshot))) return 'stale';
      return {kind: 'convert_observation_to_note', id: ids[0]!};
    }
    case 'delete_observations': {
      const observations = report.observations ?? [];
      const ids = action.observationIds ?? action.observationSnapshot?.map((entry) => entry.id) ?? [];
      if (ids.length === 0) return 'stale';
      const byId = new Map(observations.map((o) => [o.id, o]));
      if (!ids.every((id) => byId.has(id))) return 'stale';
      // An observation edited since the proposal is not the one the user agreed to delete.
      const changed = (action.observationSnapshot ?? []).some((snapshot) => {
        const current = byId.get(snapshot.id);
        return !current || !sameObservation(current, snapshot);
      });
      return changed ? 'stale' : {kind: 'delete_observations', ids: [...new Set(ids)]};
    }
    default:
      return null;
  }
}

type UpdateReport = (changes: (report: {boards?: unknown}) => ReportPatchMap, metadata?: SaveMetadata) => Promise<{locallySaved: boolean}>;

export interface ProposalEditor {
  currentReport(): ProposalReport | null;
  activeBoardId(): string | null;
  updateReport: UpdateReport;
  /** The editor's observation deletion (rows, schedule entries, numbering), where the report has observations. */
  deleteObservations?: (ids: readonly string[]) => Promise<boolean>;
  /** The editor's own turning of an observation into a manual note, where the report has observations. */
  convertObservation?: (id: string) => Promise<boolean>;
}

/** The proposal kinds an editor can run. */
export function proposalKinds(editor: ProposalEditor): string[] {
  return [
    'delete_circuit',
    'move_circuit',
    'replace_layout',
    ...(editor.deleteObservations ? ['delete_observations'] : []),
    ...(editor.convertObservation ? ['convert_observation_to_note'] : []),
  ];
}

/** Runs a confirmed proposal once through the editor's writes. */
export function proposalApplier(editor: ProposalEditor): ApplyProposal {
  return async (action): Promise<ProposalOutcome> => {
    const plan = planProposal(action, editor.currentReport(), editor.activeBoardId());
    if (plan === 'stale') return 'stale';
    if (plan === null) throw new Error('This editor cannot run this change.');
    if (plan.kind === 'delete_observations') {
      if (!editor.deleteObservations) throw new Error('This editor has no observations.');
      if (!(await editor.deleteObservations(plan.ids))) throw new Error('The observations were not deleted.');
      return 'applied';
    }
    if (plan.kind === 'convert_observation_to_note') {
      if (!editor.convertObservation) throw new Error('This editor has no observations.');
      if (!(await editor.convertObservation(plan.id))) throw new Error('The observation was not converted.');
      return 'applied';
    }
    let stale = false;
    const result = await editor.updateReport(
      (latest) => {
        const list = (latest.boards ?? []) as ReportBoard[];
        const board = list.find((b) => b.id === plan.boardId);
        if (plan.kind === 'delete_circuit') {
          const index = board?.circuits.findIndex((c) => c.id === plan.circuitId) ?? -1;
          if (!board || index < 0) {
            stale = true;
            return {};
          }
          return {boards: deleteCircuitRows(list, board.id, [index], 1).boards} as unknown as ReportPatchMap;
        }
        if (plan.kind === 'replace_layout') {
          // The layout replaces the circuits the user saw when confirming; one added since makes it stale.
          if (!board || board.circuits.some((c) => !plan.circuitIds.includes(c.id))) {
            stale = true;
            return {};
          }
          return {boards: generateBoardLayout(list, board.id, plan.rowCount, plan.phase).boards} as unknown as ReportPatchMap;
        }
        if (plan.kind === 'move_to_board') {
          const moved = moveToBoard(list, plan);
          if (!moved) stale = true;
          return moved ? ({boards: moved} as unknown as ReportPatchMap) : {};
        }
        if (!board || board.circuits.length !== plan.order.length) {
          stale = true;
          return {};
        }
        const moved = reorderBoardCircuits(board, plan.order);
        return {boards: list.map((b) => (b.id === board.id ? moved : b))} as unknown as ReportPatchMap;
      },
      plan.kind === 'delete_circuit'
        ? {deletedCircuitIds: [plan.circuitId]}
        : plan.kind === 'replace_layout'
          ? {deletedCircuitIds: plan.circuitIds}
          : undefined,
    );
    if (stale) return 'stale';
    if (!result.locallySaved) throw new Error('The change was not saved.');
    return 'applied';
  };
}
