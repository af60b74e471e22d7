import type {RowOperation} from '../../data/rowOperation.ts';
import {cloneJson, isDeepEqual, isPlainObject, isSafeFieldKey, type PlainObject} from '../../base/merge.ts';
import type {ReportDocument} from './savePlanner.ts';

// Keeping a draft's baseline the last copy known to match the server, without
// touching what the user typed: server rows that the local copies lack
// ("observed originals") and server values the editor took over before a
// change ("pre-edit checkpoints") are folded into the baseline, so that the
// next save neither deletes a row added elsewhere nor writes back an old
// value. DOM-free.

export interface CompletionOriginal {
  boardId: string;
  circuitId: string;
  testComplete: boolean;
}

export interface ObservedOriginals extends PlainObject {
  id: unknown;
  completionOriginals?: CompletionOriginal[];
  refreshKeys?: string[];
  observations?: PlainObject[];
  boards?: Board[];
}

export interface BaselineCheckpoint {
  rowKey: string;
  path: string[];
  expected: {present: boolean; value: unknown};
  received: unknown;
  receivedPresent?: boolean;
}

type Board = PlainObject & {circuits?: PlainObject[]; circuit_tests?: PlainObject[]};
type Doc = ReportDocument | ObservedOriginals;

const OBS = 'report_observations';
const BOARD = 'distribution_boards';
const CIRCUIT = 'report_circuits';
const TEST = 'report_circuit_tests';

const IDENTITY_KEYS = new Set(['id', 'updatedAt', 'companyId', 'creatorId', 'reportId', 'eicReportId', 'boardId', 'circuitId']);
const REPORT_IDENTITY = new Set([...IDENTITY_KEYS, 'boards', 'observations']);
const BOARD_IDENTITY = new Set([...IDENTITY_KEYS, 'circuits', 'circuit_tests']);

const key = (table: string, id: unknown) => `${table}:${String(id)}`;
const boardsOf = (doc: Doc | null | undefined): Board[] => ((doc?.boards as Board[] | undefined) ?? []).filter(isPlainObject);
const observationsOf = (doc: Doc | null | undefined): PlainObject[] => ((doc?.observations as PlainObject[] | undefined) ?? []).filter(isPlainObject);
const circuitsOf = (board: Board): PlainObject[] => (board.circuits ?? []).filter(isPlainObject);
const testsOf = (board: Board): PlainObject[] => (board.circuit_tests ?? []).filter(isPlainObject);

/** Every child row of a document by "<table>:<id>". */
function childRows(doc: Doc | null | undefined): Map<string, PlainObject> {
  const rows = new Map<string, PlainObject>();
  for (const obs of observationsOf(doc)) rows.set(key(OBS, obs.id), obs);
  for (const board of boardsOf(doc)) {
    rows.set(key(BOARD, board.id), board);
    for (const c of circuitsOf(board)) rows.set(key(CIRCUIT, c.id), c);
    for (const t of testsOf(board)) rows.set(key(TEST, t.id), t);
  }
  return rows;
}

function operationKeys(operations: readonly RowOperation[]): {named: Set<string>; deleted: Set<string>; testCircuits: Set<string>} {
  const named = new Set<string>();
  const deleted = new Set<string>();
  const testCircuits = new Set<string>();
  for (const op of operations) {
    const k = key(op.table, op.data.id);
    named.add(k);
    if (op.operation === 'delete') deleted.add(k);
    if (op.table === TEST) {
      for (const side of [op.data, op.base]) if (typeof side?.circuitId === 'string') testCircuits.add(side.circuitId);
    }
  }
  return {named, deleted, testCircuits};
}

const withoutUpdatedAt = (row: PlainObject | undefined) => {
  if (!row) return row;
  const {updatedAt: _ignored, ...rest} = row;
  return rest;
};

const belongsToReport = (row: PlainObject, reportId: unknown, columns: readonly string[]) =>
  columns.every((c) => row[c] === undefined || row[c] === null) || columns.some((c) => row[c] === reportId);

const onBoard = (row: PlainObject, boardId: unknown) => row.boardId === undefined || row.boardId === null || row.boardId === boardId;

function testsOfCircuit(board: Board | undefined, circuitId: unknown): PlainObject[] {
  return board ? testsOf(board).filter((t) => t.circuitId === circuitId) : [];
}

function sameTests(a: PlainObject[], b: PlainObject[]): boolean {
  if (a.length !== b.length) return false;
  const byId = new Map(b.map((t) => [t.id, t]));
  return a.every((t) => isDeepEqual(withoutUpdatedAt(t), withoutUpdatedAt(byId.get(t.id))));
}

const lacksCompletion = (circuit: PlainObject) => circuit.testComplete === undefined || circuit.testComplete === null;

export function computeObservedOriginals(
  baseline: ReportDocument | null | undefined,
  server: ReportDocument | null | undefined,
  payload: ReportDocument | null | undefined,
  operations: readonly RowOperation[] = [],
  prior?: ObservedOriginals | null,
): ObservedOriginals | null {
  if (!baseline || !server || !payload || baseline.id !== server.id || server.id !== payload.id) return null;
  const reportId = server.id;
  const ops = operationKeys(operations);
  const baseRows = childRows(baseline);
  const payloadRows = childRows(payload);
  const priorRows = childRows(prior);
  const serverRows = childRows(server);
  const baselineBoards = new Map(boardsOf(baseline).map((b) => [b.id, b]));
  const payloadBoards = new Map(boardsOf(payload).map((b) => [b.id, b]));
  const priorCompleted = new Set((prior?.completionOriginals ?? []).map((c) => c.circuitId));

  const completion: CompletionOriginal[] = [];
  for (const board of boardsOf(server)) {
    if (!belongsToReport(board, reportId, ['reportId', 'eicReportId']) || ops.deleted.has(key(BOARD, board.id))) continue;
    const bBoard = baselineBoards.get(board.id);
    const pBoard = payloadBoards.get(board.id);
    if (!bBoard || !pBoard) continue;
    for (const circuit of circuitsOf(board)) {
      if (typeof circuit.id !== 'string' || !onBoard(circuit, board.id) || typeof circuit.testComplete !== 'boolean') continue;
      if (ops.named.has(key(CIRCUIT, circuit.id)) || priorCompleted.has(circuit.id)) continue;
      const bc = circuitsOf(bBoard).find((c) => c.id === circuit.id);
      const pc = circuitsOf(pBoard).find((c) => c.id === circuit.id);
      if (!bc || !pc || !lacksCompletion(bc) || !lacksCompletion(pc) || !isDeepEqual(withoutUpdatedAt(bc), withoutUpdatedAt(pc))) continue;
      const bTests = testsOfCircuit(bBoard, circuit.id);
      if (!sameTests(bTests, testsOfCircuit(pBoard, circuit.id))) continue;
      if (bTests.some((t) => ops.named.has(key(TEST, t.id))) || ops.testCircuits.has(circuit.id)) continue;
      completion.push({boardId: String(board.id), circuitId: circuit.id, testComplete: circuit.testComplete});
    }
  }

  const refreshKeys: string[] = [];
  for (const [k, row] of serverRows) {
    const before = priorRows.get(k);
    if (before && !payloadRows.has(k) && !ops.named.has(k) && !isDeepEqual(ownColumns(row), ownColumns(before))) refreshKeys.push(k);
  }
  const unseen = [...serverRows.keys()].some((k) => !baseRows.has(k) && !payloadRows.has(k) && !ops.named.has(k) && !priorRows.has(k));
  if (completion.length === 0 && refreshKeys.length === 0 && !unseen) return null;

  const refreshed = new Set(refreshKeys);
  const enlarged = withoutRows(baseline, refreshed, serverRows);
  const enlargedRows = childRows(enlarged);
  const lacking = (k: string) => !enlargedRows.has(k) && !payloadRows.has(k) && !ops.named.has(k);
  let added = false;
  const enlargedObservations = (enlarged.observations as PlainObject[] | undefined) ?? [];
  for (const obs of observationsOf(server)) {
    if (belongsToReport(obs, reportId, ['reportId']) && lacking(key(OBS, obs.id))) {
      enlargedObservations.push(cloneJson(obs));
      added = true;
    }
  }
  enlarged.observations = enlargedObservations;
  const enlargedBoards = (enlarged.boards as Board[] | undefined) ?? [];
  for (const board of boardsOf(server)) {
    if (!belongsToReport(board, reportId, ['reportId', 'eicReportId']) || ops.deleted.has(key(BOARD, board.id))) continue;
    let target = enlargedBoards.find((b) => b.id === board.id);
    if (!target && lacking(key(BOARD, board.id))) {
      target = {...cloneJson(ownColumns(board)), circuits: [], circuit_tests: []};
      enlargedBoards.push(target);
      added = true;
    }
    if (!target) continue;
    const circuitIds = new Set(circuitsOf(board).map((c) => c.id));
    for (const circuit of circuitsOf(board)) {
      if (onBoard(circuit, board.id) && lacking(key(CIRCUIT, circuit.id))) {
        (target.circuits ??= []).push(cloneJson(circuit));
        added = true;
      }
    }
    for (const test of testsOf(board)) {
      if (circuitIds.has(test.circuitId) && !ops.deleted.has(key(CIRCUIT, test.circuitId)) && lacking(key(TEST, test.id))) {
        (target.circuit_tests ??= []).push(cloneJson(test));
        added = true;
      }
    }
  }
  enlarged.boards = enlargedBoards;
  if (!added && completion.length === 0 && refreshKeys.length === 0) return null;

  const kept = (k: string) => !baseRows.has(k) || refreshed.has(k);
  const completed = new Set(completion.map((c) => c.circuitId));
  const serverCircuits = new Map([...serverRows].filter(([k]) => k.startsWith(`${CIRCUIT}:`)).map(([, row]) => [row.id, row]));
  const result: ObservedOriginals = {
    id: reportId,
    refreshKeys: refreshKeys.filter((k) => childRows(enlarged).has(k)),
    observations: observationsOf(enlarged)
      .filter((o) => kept(key(OBS, o.id)))
      .map((o) => cloneJson(o)),
    boards: [],
  };
  if (completion.length) result.completionOriginals = completion;
  for (const board of boardsOf(enlarged)) {
    const circuits = circuitsOf(board)
      .filter((c) => completed.has(c.id as string) || kept(key(CIRCUIT, c.id)))
      .map((c) => cloneJson(completed.has(c.id as string) ? (serverCircuits.get(c.id) ?? c) : c));
    const tests = testsOf(board)
      .filter((t) => kept(key(TEST, t.id)))
      .map((t) => cloneJson(t));
    if (kept(key(BOARD, board.id)) || circuits.length || tests.length) {
      result.boards!.push({...cloneJson(ownColumns(board)), circuits, circuit_tests: tests});
    }
  }
  return result;
}

/** A row without the child arrays it carries in a document. */
function ownColumns(row: PlainObject): PlainObject {
  const {circuits: _c, circuit_tests: _t, ...rest} = row;
  return rest;
}

/** A copy of the document without the refreshed child rows; a refreshed board takes the server's columns and keeps its rows. */
function withoutRows(doc: ReportDocument, refreshed: ReadonlySet<string>, serverRows: ReadonlyMap<string, PlainObject>): ReportDocument {
  const copy = cloneJson(doc);
  copy.observations = observationsOf(copy).filter((o) => !refreshed.has(key(OBS, o.id)));
  copy.boards = boardsOf(copy).map((board) => {
    const next: Board = refreshed.has(key(BOARD, board.id))
      ? {...cloneJson(ownColumns(serverRows.get(key(BOARD, board.id))!)), circuits: board.circuits ?? [], circuit_tests: board.circuit_tests ?? []}
      : board;
    next.circuits = circuitsOf(next).filter((c) => !refreshed.has(key(CIRCUIT, c.id)));
    next.circuit_tests = testsOf(next).filter((t) => !refreshed.has(key(TEST, t.id)));
    return next;
  });
  return copy;
}

/** Lays the rows of `source` over `target`: rows named in `replace` are replaced, rows `target` lacks are added. */
function overlayRows<T extends Doc>(target: T, source: Doc, replace: ReadonlySet<string>): T {
  const out = cloneJson(target) as T;
  const observations = observationsOf(out);
  for (const obs of observationsOf(source)) {
    const at = observations.findIndex((o) => o.id === obs.id);
    if (at < 0) observations.push(cloneJson(obs));
    else if (replace.has(key(OBS, obs.id))) observations[at] = cloneJson(obs);
  }
  const boards = boardsOf(out);
  for (const board of boardsOf(source)) {
    let mine = boards.find((b) => b.id === board.id);
    if (!mine) {
      boards.push(cloneJson(board));
      continue;
    }
    if (replace.has(key(BOARD, board.id))) {
      const arrays = {circuits: mine.circuits ?? [], circuit_tests: mine.circuit_tests ?? []};
      const at = boards.indexOf(mine);
      mine = {...cloneJson(ownColumns(board)), ...arrays};
      boards[at] = mine;
    }
    for (const [field, table] of [
      ['circuits', CIRCUIT],
      ['circuit_tests', TEST],
    ] as const) {
      const rows = (mine[field] ??= []);
      for (const row of (board[field] ?? []).filter(isPlainObject)) {
        const at = rows.findIndex((r) => r.id === row.id);
        if (at < 0) rows.push(cloneJson(row));
        else if (replace.has(key(table, row.id))) rows[at] = cloneJson(row);
      }
    }
  }
  (out as PlainObject).observations = observations;
  (out as PlainObject).boards = boards;
  return out;
}

export function mergeObservedOriginals(
  prior: ObservedOriginals | null | undefined,
  next: ObservedOriginals,
  refreshKeys: readonly string[] = [],
): ObservedOriginals {
  const base: ObservedOriginals = prior ?? {id: next.id};
  const merged = overlayRows(base, next, new Set(refreshKeys));
  const union = [...new Set([...(base.refreshKeys ?? []), ...(next.refreshKeys ?? []), ...refreshKeys])];
  if (union.length || merged.refreshKeys) merged.refreshKeys = union;
  if (next.completionOriginals?.length) {
    const byCircuit = new Map((next.completionOriginals ?? []).map((c) => [c.circuitId, c]));
    for (const c of base.completionOriginals ?? []) byCircuit.set(c.circuitId, c);
    merged.completionOriginals = [...byCircuit.values()];
  }
  return merged;
}

export function dropObservedRows(originals: ObservedOriginals, operations: readonly RowOperation[]): ObservedOriginals {
  const {named} = operationKeys(operations);
  const out = cloneJson(originals);
  out.observations = observationsOf(out).filter((o) => !named.has(key(OBS, o.id)));
  const removedCircuits = new Set<unknown>();
  const removedBoards = new Set<unknown>();
  out.boards = boardsOf(out).filter((board) => {
    if (named.has(key(BOARD, board.id))) {
      removedBoards.add(board.id);
      for (const c of circuitsOf(board)) removedCircuits.add(c.id);
      return false;
    }
    board.circuits = circuitsOf(board).filter((c) => {
      const gone = named.has(key(CIRCUIT, c.id));
      if (gone) removedCircuits.add(c.id);
      return !gone;
    });
    return true;
  });
  for (const board of out.boards) {
    board.circuit_tests = testsOf(board).filter((t) => !named.has(key(TEST, t.id)) && !removedCircuits.has(t.circuitId));
  }
  for (const k of named) if (k.startsWith(`${CIRCUIT}:`)) removedCircuits.add(k.slice(CIRCUIT.length + 1));
  if (out.completionOriginals) {
    out.completionOriginals = out.completionOriginals.filter((c) => !removedBoards.has(c.boardId) && !removedCircuits.has(c.circuitId));
  }
  return out;
}

export function foldObservedOriginals(
  baseline: ReportDocument | null,
  originals: ObservedOriginals | null | undefined,
  refreshKeys: readonly string[] = [],
): ReportDocument | null {
  if (!baseline || !originals) return baseline;
  const folded = overlayRows(baseline, originals, new Set([...refreshKeys, ...(originals.refreshKeys ?? [])]));
  for (const c of originals.completionOriginals ?? []) {
    const board = boardsOf(folded).find((b) => b.id === c.boardId);
    const circuit = board && circuitsOf(board).find((row) => row.id === c.circuitId);
    if (circuit && lacksCompletion(circuit)) circuit.testComplete = c.testComplete;
  }
  return folded;
}

// --- pre-edit checkpoints ----------------------------------------------------------------------------

/** The rows of a document keyed for checkpoints, with the keys that are never compared. */
function checkpointRows(doc: ReportDocument): Map<string, {row: PlainObject; identity: ReadonlySet<string>}> {
  const rows = new Map<string, {row: PlainObject; identity: ReadonlySet<string>}>();
  rows.set(`report:${String(doc.id)}`, {row: doc, identity: REPORT_IDENTITY});
  for (const obs of observationsOf(doc)) {
    if (belongsToReport(obs, doc.id, ['reportId'])) rows.set(key(OBS, obs.id), {row: obs, identity: IDENTITY_KEYS});
  }
  for (const board of boardsOf(doc)) {
    if (!belongsToReport(board, doc.id, ['reportId', 'eicReportId'])) continue;
    rows.set(key(BOARD, board.id), {row: board, identity: BOARD_IDENTITY});
    const circuitIds = new Set<unknown>();
    for (const c of circuitsOf(board)) {
      if (!onBoard(c, board.id)) continue;
      circuitIds.add(c.id);
      rows.set(key(CIRCUIT, c.id), {row: c, identity: IDENTITY_KEYS});
    }
    for (const t of testsOf(board)) if (circuitIds.has(t.circuitId)) rows.set(key(TEST, t.id), {row: t, identity: IDENTITY_KEYS});
  }
  return rows;
}

/** Leaf paths where two rows differ, descending into plain objects. */
function differingPaths(a: unknown, b: unknown, path: string[], identity: ReadonlySet<string>, out: string[][]): void {
  if (isPlainObject(a) && isPlainObject(b)) {
    for (const k of new Set([...Object.keys(a), ...Object.keys(b)])) {
      if (path.length === 0 && identity.has(k)) continue;
      differingPaths(a[k], b[k], [...path, k], identity, out);
    }
    return;
  }
  if (!isDeepEqual(a, b)) out.push(path);
}

/**
 * Whether two rows hold equal values under the same columns, identity aside:
 * then no path of theirs differs. Most rows of a large report agree, and this
 * settles them without the key sets and paths the walks build.
 */
function rowsAgree(a: PlainObject, b: PlainObject, identity: ReadonlySet<string>): boolean {
  let columns = 0;
  for (const col in a) {
    if (!Object.hasOwn(a, col) || identity.has(col)) continue;
    if (!Object.hasOwn(b, col) || !isDeepEqual(a[col], b[col])) return false;
    columns++;
  }
  for (const col in b) if (Object.hasOwn(b, col) && !identity.has(col)) columns--;
  return columns === 0;
}

const isPrefix = (prefix: readonly string[], path: readonly string[]) => prefix.length <= path.length && prefix.every((k, i) => path[i] === k);

export function diffServerAgainstBaseline(
  draft: {baseline: ReportDocument | null; payload: ReportDocument; pending: boolean},
  preEditCopy: ReportDocument | null | undefined,
): BaselineCheckpoint[] {
  const baseline = draft.baseline;
  if (!baseline || !preEditCopy || baseline.id !== preEditCopy.id) return [];
  const baseRows = checkpointRows(baseline);
  const payloadRows = checkpointRows(draft.payload);
  const changed = new Map<string, string[][]>();
  if (draft.pending) {
    for (const [k, {row, identity}] of baseRows) {
      const local = payloadRows.get(k);
      if (!local || rowsAgree(row, local.row, identity)) continue;
      const paths: string[][] = [];
      differingPaths(row, local.row, [], identity, paths);
      for (const col of Object.keys(local.row)) if (!Object.hasOwn(row, col) && !identity.has(col)) paths.push([col]);
      changed.set(k, paths);
    }
  }
  const checkpoints: BaselineCheckpoint[] = [];
  for (const [k, {row: pre, identity}] of checkpointRows(preEditCopy)) {
    const base = baseRows.get(k);
    if (!base || !payloadRows.has(k) || rowsAgree(pre, base.row, identity)) continue;
    const changedPaths = changed.get(k) ?? [];
    const walk = (preValue: unknown, prePresent: boolean, baseValue: unknown, basePresent: boolean, path: string[]) => {
      if (path.some((p) => !isSafeFieldKey(p))) return;
      if (changedPaths.some((c) => isPrefix(c, path))) return;
      if (prePresent === basePresent && isDeepEqual(preValue, baseValue)) return;
      if (isPlainObject(preValue) && Object.keys(preValue).length > 0 && (isPlainObject(baseValue) || baseValue === null || !basePresent)) {
        const baseObject = isPlainObject(baseValue) ? baseValue : {};
        for (const child of new Set([...Object.keys(preValue), ...Object.keys(baseObject)])) {
          walk(preValue[child], Object.hasOwn(preValue, child), baseObject[child], Object.hasOwn(baseObject, child), [...path, child]);
        }
        return;
      }
      if (changedPaths.some((c) => isPrefix(path, c))) return;
      const checkpoint: BaselineCheckpoint = {
        rowKey: k,
        path,
        expected: {present: basePresent, value: cloneJson(baseValue ?? null)},
        received: cloneJson(preValue ?? null),
      };
      if (!basePresent) checkpoint.expected = {present: false, value: null};
      if (!prePresent) checkpoint.receivedPresent = false;
      checkpoints.push(checkpoint);
    };
    for (const col of new Set([...Object.keys(pre), ...Object.keys(base.row)])) {
      if (identity.has(col)) continue;
      walk(pre[col], Object.hasOwn(pre, col), base.row[col], Object.hasOwn(base.row, col), [col]);
    }
  }
  return checkpoints;
}

function pendingPaths(operations: readonly RowOperation[]): Map<string, string[][]> {
  const pending = new Map<string, string[][]>();
  const add = (k: string, path: string[]) => pending.set(k, [...(pending.get(k) ?? []), path]);
  for (const op of operations) {
    const k = op.table.endsWith('_reports') || op.table === 'el_logbooks' ? `report:${String(op.data.id)}` : key(op.table, op.data.id);
    if (op.operation === 'update' && isPlainObject(op.base)) {
      const paths: string[][] = [];
      const identity = k.startsWith('report:') ? REPORT_IDENTITY : IDENTITY_KEYS;
      for (const col of Object.keys(op.data)) {
        if (identity.has(col)) continue;
        differingPaths(op.base[col], op.data[col], [col], new Set(), paths);
      }
      for (const p of paths) add(k, p);
    } else {
      add(k, []);
    }
  }
  return pending;
}

function readPath(row: PlainObject, path: readonly string[]): {present: boolean; value: unknown} {
  let current: unknown = row;
  for (const k of path) {
    if (!isPlainObject(current) || !Object.hasOwn(current, k)) return {present: false, value: null};
    current = current[k];
  }
  return {present: true, value: current};
}

export function applyBaselineCheckpoints(
  baseline: ReportDocument | null,
  checkpoints: readonly BaselineCheckpoint[],
  operations: readonly RowOperation[] = [],
): {baseline: ReportDocument | null; applied: string[]} {
  if (!baseline || checkpoints.length === 0) return {baseline, applied: []};
  const pending = pendingPaths(operations);
  const copy = cloneJson(baseline);
  const rows = checkpointRows(copy);
  const applied: string[] = [];
  for (const checkpoint of checkpoints) {
    const target = rows.get(checkpoint.rowKey);
    if (!target || checkpoint.path.length === 0 || checkpoint.path.some((p) => !isSafeFieldKey(p))) continue;
    const busy = pending.get(checkpoint.rowKey) ?? [];
    if (busy.some((p) => isPrefix(p, checkpoint.path) || isPrefix(checkpoint.path, p))) continue;
    const now = readPath(target.row, checkpoint.path);
    if (now.present !== checkpoint.expected.present || (now.present && !isDeepEqual(now.value, checkpoint.expected.value))) continue;
    let parent: PlainObject = target.row;
    for (const k of checkpoint.path.slice(0, -1)) {
      if (!isPlainObject(parent[k])) parent[k] = {};
      parent = parent[k] as PlainObject;
    }
    const leaf = checkpoint.path[checkpoint.path.length - 1]!;
    if (checkpoint.receivedPresent === false) delete parent[leaf];
    else parent[leaf] = cloneJson(checkpoint.received);
    applied.push(`${checkpoint.rowKey}.${checkpoint.path.join('.')}`);
  }
  return {baseline: applied.length ? copy : baseline, applied};
}
