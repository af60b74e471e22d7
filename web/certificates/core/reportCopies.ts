// New reports made from existing ones: duplicates of every kind and the EICR ⇄ EIC
// conversion. Pure: each builder answers the new record (for the page to show at once)
// and the row inserts that create it, which the caller writes through the journal.
import {createDefaultInspectionSchedule} from '../eicr/defaultSchedule.ts';
import {generateSerialNumber} from '../../ui/serial-number.ts';
import {createId} from './createId.ts';
import type {RecordOwner} from './newReportRecord.ts';
import {tableColumns, type TableName} from '../../data/schema.ts';

type Row = Record<string, unknown>;

export interface CopyDeps {
  makeId?: () => string;
  serialNumber?: () => string;
  now?: Date;
}

export interface CopiedReport {
  table: string;
  record: Row;
  operations: Array<{table: string; operation: 'insert'; data: Row}>;
}

const clone = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));
const isRow = (value: unknown): value is Row => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const list = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);

function orderOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : Number.MAX_SAFE_INTEGER;
}

function relatedTest(circuit: Row): Row | undefined {
  const related = circuit.testResults;
  if (Array.isArray(related)) return related.find(isRow);
  return isRow(related) ? related : undefined;
}

/**
 * The boards of a queried record as a copy wants them: each circuit loses its related test
 * record and the board carries those records, in circuit order, as circuit_tests (circuits
 * without one are skipped). A board already in that shape keeps its own circuit_tests.
 */
export function boardsWithCircuitTests(boards: unknown): Row[] {
  return list(boards)
    .map((board) => clone(board))
    .sort((a, b) => orderOf(a.order) - orderOf(b.order))
    .map((board) => {
      const circuits = list(board.circuits).sort((a, b) => orderOf(a.order) - orderOf(b.order) || String(a.id).localeCompare(String(b.id)));
      const related = circuits.map(relatedTest).filter((t): t is Row => t !== undefined);
      const tests = related.length > 0 ? related : list(board.circuit_tests);
      return {...board, circuits: circuits.map(({testResults: _t, ...circuit}) => circuit), circuit_tests: tests};
    });
}

/** Columns a copy never takes over: identity, locking, the workflow and the server's own. */
const RESET_COLUMNS = [
  'id', 'lockReferenceNumber', 'completedAt', 'issued_snapshot', 'status', 'scheduledDate', 'kanbanOrder', 'columnPlacedAt',
  'updatedAt', 'isArchived', 'isClientAccessUnlocked', 'observations', 'boards', 'circuits', 'circuit_tests',
];

function freshRow(record: Row, user: RecordOwner, deps: CopyDeps, id: string): Row {
  const row: Row = clone(record);
  for (const key of RESET_COLUMNS) delete row[key];
  return {
    ...row,
    id,
    creatorId: user.id,
    assigneeId: user.id,
    companyId: user.companyId ?? record.companyId ?? '',
    clientId: typeof record.clientId === 'string' ? record.clientId : '',
    createdAt: (deps.now ?? new Date()).toISOString(),
    serial_number: (deps.serialNumber ?? generateSerialNumber)(),
    lockReferenceNumber: null,
    completedAt: null,
    updatedAt: null,
    isArchived: false,
    isClientAccessUnlocked: false,
  };
}

interface BoardCopy {
  boards: Row[];
  rows: Array<{table: string; data: Row}>;
}

/** Boards, circuits and their tests under new ids, with the links between them kept. */
function copyBoards(boards: Row[], parentColumn: 'reportId' | 'eicReportId', reportId: string, makeId: () => string): BoardCopy {
  const boardIds = new Map<string, string>();
  for (const board of boards) boardIds.set(String(board.id), makeId());
  const out: BoardCopy = {boards: [], rows: []};
  for (const board of boards) {
    const {circuits = [], circuit_tests = [], reportId: _r, eicReportId: _e, ...columns} = board as Row & {circuits?: Row[]; circuit_tests?: Row[]};
    const boardId = boardIds.get(String(board.id))!;
    const boardRow: Row = {...columns, id: boardId, [parentColumn]: reportId};
    out.rows.push({table: 'distribution_boards', data: boardRow});
    const circuitIds = new Map<string, string>();
    const newCircuits: Row[] = [];
    for (const circuit of circuits) {
      const circuitId = makeId();
      circuitIds.set(String(circuit.id), circuitId);
      const feeds = typeof circuit.feedsBoardId === 'string' ? boardIds.get(circuit.feedsBoardId) ?? null : circuit.feedsBoardId;
      const row: Row = {...circuit, id: circuitId, boardId, ...(circuit.feedsBoardId !== undefined ? {feedsBoardId: feeds} : {})};
      newCircuits.push(row);
      out.rows.push({table: 'report_circuits', data: row});
    }
    const newTests: Row[] = [];
    for (const test of circuit_tests) {
      const circuitId = circuitIds.get(String(test.circuitId));
      if (!circuitId) continue;
      // A test record keyed by its circuit keeps that convention.
      const row: Row = {...test, id: test.id === test.circuitId ? circuitId : makeId(), circuitId};
      newTests.push(row);
      out.rows.push({table: 'report_circuit_tests', data: row});
    }
    out.boards.push({...boardRow, circuits: newCircuits, circuit_tests: newTests});
  }
  return out;
}

function copyObservations(observations: unknown, reportId: string, makeId: () => string): Row[] {
  return list(observations).map((o) => ({...clone(o), id: makeId(), reportId}));
}

/** Only the table's own columns are written; undefined values are left out. */
function columnsOf(table: string, row: Row): Row {
  const out: Row = {};
  for (const column of tableColumns(table as TableName)) if (row[column] !== undefined) out[column] = row[column];
  return out;
}

function assemble(table: string, report: Row, children: Array<{table: string; data: Row}>, view: Row): CopiedReport {
  const written = columnsOf(table, report);
  return {
    table,
    record: {...written, ...view},
    operations: [
      {table, operation: 'insert', data: written},
      ...children.map((c) => ({table: c.table, operation: 'insert' as const, data: columnsOf(c.table, c.data)})),
    ],
  };
}

/** Tables whose records carry boards. */
const BOARD_PARENTS: Readonly<Record<string, 'reportId' | 'eicReportId'>> = {eicr_reports: 'reportId', eic_reports: 'eicReportId'};

/**
 * A copy of a report under a new id and serial, owned and assigned to the user, unlocked and
 * outside the workflow; an EICR copy also leaves its record-level board details behind.
 */
export function buildReportDuplicate(table: string, source: Row, user: RecordOwner, deps: CopyDeps = {}): CopiedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const report = freshRow(source, user, deps, id);
  if (table === 'eicr_reports') delete report.part11a_db_details;
  const parent = BOARD_PARENTS[table];
  if (!parent) return assemble(table, report, [], {});
  const boards = copyBoards(boardsWithCircuitTests(source.boards), parent, id, makeId);
  const children = [...boards.rows];
  const view: Row = {boards: boards.boards};
  if (table === 'eicr_reports') {
    const observations = copyObservations(source.observations, id, makeId);
    children.unshift(...observations.map((data) => ({table: 'report_observations', data})));
    view.observations = observations;
  }
  return assemble(table, report, children, view);
}

/** What an EICR and an EIC record both hold, by the same column. */
const SHARED_PARTS = ['part7_supply_earthing', 'part8_earthing_arrangements', 'part10_schedule_pages', 'part11b_test_summary'];
const COMMON_COLUMNS = ['clientId', 'siteAddress', 'part1_details', 'certificateRevision', 'dateOfReport'];

function converted(source: Row, user: RecordOwner, deps: CopyDeps, id: string, extra: Row): Row {
  const base = freshRow({}, user, deps, id);
  const row: Row = {...base, ...extra};
  for (const key of [...COMMON_COLUMNS, ...SHARED_PARTS]) if (source[key] !== undefined) row[key] = clone(source[key]);
  row.clientId = typeof source.clientId === 'string' ? source.clientId : '';
  return row;
}

/** A new EIC from an EICR: its client, installation, supply, boards, circuits and test results. */
export function buildEicFromEicr(source: Row, user: RecordOwner, deps: CopyDeps = {}): CopiedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const report = converted(source, user, deps, id, {certificateType: 'EIC'});
  const boards = copyBoards(boardsWithCircuitTests(source.boards), 'eicReportId', id, makeId);
  return assemble('eic_reports', report, boards.rows, {boards: boards.boards});
}

/** A new EICR from an EIC: the same shared content, with the default schedule of inspections. */
export function buildEicrFromEic(source: Row, user: RecordOwner, deps: CopyDeps = {}): CopiedReport {
  const makeId = deps.makeId ?? createId;
  const id = makeId();
  const report = converted(source, user, deps, id, {part9_inspection_schedule: createDefaultInspectionSchedule()});
  const boards = copyBoards(boardsWithCircuitTests(source.boards), 'reportId', id, makeId);
  return assemble('eicr_reports', report, boards.rows, {boards: boards.boards, observations: []});
}
