import {orderBoardsBeforeCircuits} from '../../base/boardOrder.ts';
import {REPORT_TABLES} from '../../data/reportTypes.ts';
import {stripDerivedSummaryFields, stripObservationNumbering} from '../../domain/observationOrder.ts';
import {rowKey, type RowOperation} from '../../data/rowOperation.ts';
import {syncSchema, tableColumns, type TableName} from '../../data/schema.ts';
import {
  cloneJson,
  getAtFieldPath,
  isDeepEqual,
  isPlainObject,
  isSameOrEmpty,
  normalizeTestValue,
  setAtFieldPath,
  threeWayMergeRow,
  type PlainObject,
} from '../../base/merge.ts';

// The save planner: turns the difference between a report document and its
// baseline (the last copy known to match the server) into row operations.

export interface ReportTarget {
  tableName: TableName;
  reportType: string;
  label: string;
}

export interface ReportSaveMetadata {
  isFirstSave?: boolean;
  saveAiObservationDraft?: boolean;
  deletedObservationIds?: readonly string[];
  deletedBoardIds?: readonly string[];
  deletedCircuitIds?: readonly string[];
}

export interface FieldEdit {
  revision: string;
  sequence: number;
  operations: RowOperation[];
}

/** A report document: the report row plus its child rows. */
export type ReportDocument = PlainObject & {
  observations?: PlainObject[];
  boards?: (PlainObject & {circuits?: PlainObject[]; circuit_tests?: PlainObject[]})[];
  _recoveryTable?: string;
};

const TARGETS: Readonly<Record<string, Omit<ReportTarget, 'tableName'>>> = {
  eicr_reports: {reportType: 'EICR', label: 'EICR'},
  eic_reports: {reportType: 'EIC', label: 'EIC'},
  minor_works_reports: {reportType: 'MW', label: 'Minor Works'},
  solar_array_test_reports: {reportType: 'SATR', label: 'Solar Array Test'},
  ev_charger_reports: {reportType: 'EVC', label: 'EV Charger'},
  pat_testing_reports: {reportType: 'PAT', label: 'PAT Testing'},
  ventilation_test_reports: {reportType: 'VTC', label: 'Ventilation Test'},
  danger_notice_reports: {reportType: 'DN', label: 'Danger Notice'},
  fire_alarm_reports: {reportType: 'FA', label: 'Fire Alarm'},
  el_test_reports: {reportType: 'EL_TEST', label: 'EL Test'},
  el_install_reports: {reportType: 'ELI', label: 'EL Install'},
  el_logbook_reports: {reportType: 'EL_LOGBOOK', label: 'Emergency Lighting Logbook'},
  el_logbooks: {reportType: 'EL_LOGBOOK', label: 'Emergency Lighting Logbook'},
};

function target(tableName: TableName, doc: PlainObject): ReportTarget {
  const entry = TARGETS[tableName]!;
  const reportType = tableName === 'eic_reports' && doc.certificateType === 'COC' ? 'COC' : entry.reportType;
  return {tableName, reportType, label: entry.label};
}

export function resolveReportTarget(doc: ReportDocument): ReportTarget {
  if (typeof doc._recoveryTable === 'string' && Object.hasOwn(TARGETS, doc._recoveryTable)) {
    return target(doc._recoveryTable as TableName, doc);
  }
  const has = (key: string) => doc[key] !== undefined && doc[key] !== null;
  const testDetails = doc.test_details;
  if (has('system_details') && !has('visit_details')) return target('el_logbooks', doc);
  if (has('visit_details') && has('logbookId')) return target('el_logbook_reports', doc);
  if (doc.certificateType === 'COC') return target('eic_reports', doc);
  if (has('part2_installation') && has('part3_protection')) return target('ev_charger_reports', doc);
  if (has('part2_danger')) return target('danger_notice_reports', doc);
  if ((isPlainObject(testDetails) && testDetails.arrays !== undefined) || (typeof doc.serial_number === 'string' && doc.serial_number.startsWith('SATR-'))) {
    return target('solar_array_test_reports', doc);
  }
  if (has('appliance_schedule')) return target('pat_testing_reports', doc);
  if (has('part3_inspection') && has('part4_commissioning')) return target('ventilation_test_reports', doc);
  if (has('part3_declaration')) return target('minor_works_reports', doc);
  if (has('part2_system_details')) return target('fire_alarm_reports', doc);
  if (has('part11_alternative_method')) return target('el_test_reports', doc);
  if (has('form1_part2') || has('form4_part6')) return target('el_install_reports', doc);
  if (has('observations')) return target('eicr_reports', doc);
  return target('eic_reports', doc);
}

/** Columns the server owns: set by locking, never by a save. */
const SERVER_OWNED = new Set(['lockReferenceNumber', 'completedAt', 'issued_snapshot']);

interface TableShape {
  saved: ReadonlySet<string>;
  optional: ReadonlySet<string>;
}
const SHAPES = new Map<string, TableShape>();

function shapeOf(table: TableName): TableShape {
  let shape = SHAPES.get(table);
  if (!shape) {
    const columns = syncSchema.tables[table].columns as Record<string, {optional?: boolean}>;
    shape = {
      saved: new Set(tableColumns(table).filter((c) => !SERVER_OWNED.has(c))),
      optional: new Set(Object.keys(columns).filter((c) => columns[c]!.optional)),
    };
    SHAPES.set(table, shape);
  }
  return shape;
}

export interface FlatRow {
  table: TableName;
  data: PlainObject;
}

function reduceRow(table: TableName, source: PlainObject, overrides: PlainObject | undefined, baseline: PlainObject | undefined): PlainObject {
  const {saved, optional} = shapeOf(table);
  const tests = table === 'report_circuit_tests';
  const row: PlainObject = {};
  const merged = overrides ? {...source, ...overrides} : source;
  for (const col in merged) {
    if (!saved.has(col) || !Object.hasOwn(merged, col)) continue;
    const value = merged[col];
    if (value === undefined) {
      if (baseline && optional.has(col) && baseline[col] !== undefined && baseline[col] !== null) row[col] = null;
      continue;
    }
    row[col] = cloneJson(tests ? normalizeTestValue(col, value) : value);
  }
  return row;
}

/**
 * Which child lists a plan reads besides the report row: the observations
 * (their rows) and the boards (board, circuit and test rows).
 */
interface ChildLists {
  observations: boolean;
  boards: boolean;
}

const ALL_LISTS: ChildLists = {observations: true, boards: true};

export function flattenReportRows(
  doc: ReportDocument,
  reportTarget: ReportTarget = resolveReportTarget(doc),
  baselineRows?: Map<string, FlatRow>,
): Map<string, FlatRow> {
  return flattenListedRows(doc, reportTarget, baselineRows, ALL_LISTS);
}

function flattenListedRows(
  doc: ReportDocument,
  reportTarget: ReportTarget,
  baselineRows: Map<string, FlatRow> | undefined,
  lists: ChildLists,
): Map<string, FlatRow> {
  const rows = new Map<string, FlatRow>();
  const add = (table: TableName, source: PlainObject, overrides?: PlainObject) => {
    const key = rowKey(table, source.id);
    rows.set(key, {table, data: reduceRow(table, source, overrides, baselineRows?.get(key)?.data)});
  };
  const reportId = doc.id;
  add(reportTarget.tableName, doc);
  if (lists.observations) for (const obs of doc.observations ?? []) add('report_observations', obs, {reportId});
  if (!lists.boards) return rows;
  const boardParent = reportTarget.tableName === 'eicr_reports' ? 'reportId' : 'eicReportId';
  for (const board of doc.boards ?? []) {
    add('distribution_boards', board, {[boardParent]: reportId});
    for (const circuit of board.circuits ?? []) add('report_circuits', circuit, {boardId: board.id});
    for (const test of board.circuit_tests ?? []) add('report_circuit_tests', test);
  }
  return rows;
}

/** A baseline row, with the count of its columns other than updatedAt. */
interface BaselineRow {
  data: PlainObject;
  columns: number;
  /** The plan that last matched a document row to this row (see changedLocalRows). */
  claimedBy: number;
}

interface BaselineIndex {
  rows: Map<string, FlatRow>;
  /** The same rows by table, then by id as rowKey spells it. */
  tables: Map<string, Map<string, BaselineRow>>;
}

/**
 * Baselines are stored copies that are replaced, never edited in place, so
 * their flattening is kept per document and table instead of being redone on
 * every keystroke's save.
 */
const BASELINE_ROWS = new WeakMap<object, Map<string, BaselineIndex>>();

function indexRows(rows: Map<string, FlatRow>): BaselineIndex {
  const tables = new Map<string, Map<string, BaselineRow>>();
  for (const [key, {table, data}] of rows) {
    let byId = tables.get(table);
    if (!byId) tables.set(table, (byId = new Map()));
    let columns = 0;
    for (const col in data) if (col !== 'updatedAt') columns++;
    byId.set(key.slice(table.length + 1), {data, columns, claimedBy: 0});
  }
  return {rows, tables};
}

function flattenBaseline(baseline: ReportDocument, reportTarget: ReportTarget, lists: ChildLists): BaselineIndex {
  let byTable = BASELINE_ROWS.get(baseline);
  const cached = byTable?.get(reportTarget.tableName);
  if (cached) return cached;
  // A partial index serves one plan only: it must never stand in for the whole.
  if (!lists.observations || !lists.boards) return indexRows(flattenListedRows(baseline, reportTarget, undefined, lists));
  if (!byTable) BASELINE_ROWS.set(baseline, (byTable = new Map()));
  const index = indexRows(flattenReportRows(baseline, reportTarget));
  byTable.set(reportTarget.tableName, index);
  return index;
}

/**
 * The child lists a plan must read. An edit made by sharing every untouched
 * branch with the copy before it (as the form's updates do) leaves a list the
 * very same array in both: its rows flatten alike, so none of them can plan
 * anything, and a one-field plan of a large report need not copy them. A list
 * the saved deletions name is read all the same, since a deletion's base and
 * the rows it takes along come from the baseline's rows.
 */
function listsToRead(report: ReportDocument, baseline: ReportDocument, metadata: ReportSaveMetadata): ChildLists {
  if (report.id !== baseline.id) return ALL_LISTS;
  return {
    observations: report.observations !== baseline.observations || !!metadata.deletedObservationIds?.length,
    boards: report.boards !== baseline.boards || !!metadata.deletedCircuitIds?.length || !!metadata.deletedBoardIds?.length,
  };
}

const NO_BASELINE: BaselineIndex = {rows: new Map(), tables: new Map()};

const DELETE_ORDER: readonly TableName[] = ['report_circuit_tests', 'report_circuits', 'distribution_boards', 'report_observations'];

const AI_DRAFT = 'ai_observation_draft';

function rowUnchanged(table: TableName, base: PlainObject, local: PlainObject): boolean {
  if (table === 'report_circuit_tests') {
    // As a three-way merge of the baseline against itself: only the local row's
    // keys count, a missing baseline key reads as null, test values normalised.
    for (const key of Object.keys(local)) {
      if (key === 'id' || key === 'updatedAt') continue;
      const b = normalizeTestValue(key, Object.hasOwn(base, key) ? base[key] : null);
      if (!isDeepEqual(b, normalizeTestValue(key, local[key]))) return false;
    }
    return true;
  }
  let count = 0;
  for (const key of Object.keys(base)) {
    if (key === 'updatedAt') continue;
    count++;
    if (!Object.hasOwn(local, key) || !isDeepEqual(base[key], local[key])) return false;
  }
  return count === Object.keys(local).filter((k) => k !== 'updatedAt').length;
}

/**
 * isDeepEqual for a JSON copy against any value, without the key lists
 * isDeepEqual allocates: it runs for every column of every row on each save.
 */
function equalsCopy(copy: unknown, value: unknown): boolean {
  if (copy === value) return true;
  if (typeof copy !== 'object' || copy === null || typeof value !== 'object' || value === null) return false;
  if (Array.isArray(copy)) {
    if (!Array.isArray(value) || value.length !== copy.length) return false;
    for (let i = 0; i < copy.length; i++) if (!equalsCopy(copy[i], value[i])) return false;
    return true;
  }
  if (Array.isArray(value) || !isPlainObject(value)) return false;
  const object = copy as PlainObject;
  let count = 0;
  for (const key in value) {
    if (!Object.hasOwn(value, key)) continue;
    if (!Object.hasOwn(object, key) || !equalsCopy(object[key], value[key])) return false;
    count++;
  }
  for (const key in object) if (Object.hasOwn(object, key)) count--;
  return count === 0;
}

/**
 * Whether column col of a document row, holding value, certainly matches the
 * baseline row: 1 when it does, 0 when the reduced row would not carry it,
 * -1 when it may differ. The baseline holds JSON copies only, so a value deep
 * equal to the baseline's is also deep equal to the copy reduceRow would make.
 */
function columnMatch(shape: TableShape, base: PlainObject, col: string, value: unknown, dropAiDraft: boolean): number {
  if (!shape.saved.has(col) || col === 'updatedAt' || (dropAiDraft && col === AI_DRAFT)) return 0;
  if (value === undefined) return shape.optional.has(col) && base[col] !== undefined && base[col] !== null ? -1 : 0;
  return Object.hasOwn(base, col) && equalsCopy(base[col], value) ? 1 : -1;
}

/**
 * True only when rowUnchanged would hold for the row reduceRow makes of
 * source against base, tested without copying the row. False may still be
 * unchanged: such rows take the exact path.
 */
function surelyUnchanged(
  table: TableName,
  source: PlainObject,
  overrideKey: string | undefined,
  overrideValue: unknown,
  base: BaselineRow,
  dropAiDraft: boolean,
): boolean {
  const shape = shapeOf(table);
  const data = base.data;
  if (table === 'report_circuit_tests') {
    for (const col in source) {
      if (col === 'id' || col === 'updatedAt' || !Object.hasOwn(source, col) || !shape.saved.has(col)) continue;
      const value = source[col];
      if (value === undefined) {
        if (shape.optional.has(col) && data[col] !== undefined && data[col] !== null) return false;
        continue;
      }
      const b = Object.hasOwn(data, col) ? data[col] : null;
      if (b !== value && !equalsCopy(normalizeTestValue(col, b), normalizeTestValue(col, value))) return false;
    }
    return true;
  }
  let matched = 0;
  for (const col in source) {
    if (col === overrideKey || !Object.hasOwn(source, col)) continue;
    const m = columnMatch(shape, data, col, source[col], dropAiDraft);
    if (m < 0) return false;
    matched += m;
  }
  if (overrideKey !== undefined) {
    const m = columnMatch(shape, data, overrideKey, overrideValue, dropAiDraft);
    if (m < 0) return false;
    matched += m;
  }
  const columns = dropAiDraft && Object.hasOwn(data, AI_DRAFT) ? base.columns - 1 : base.columns;
  return matched === columns;
}

let planStamp = 0;

/**
 * The document's rows that may differ from the baseline, reduced as
 * flattenReportRows reduces them and in its order; rows that surely match
 * their baseline row are left out without being copied, which is most of a
 * large report on every save. Null when the document lists one row twice: the
 * last copy decides at the first one's place, so the caller flattens it whole.
 */
function changedLocalRows(
  doc: ReportDocument,
  reportTarget: ReportTarget,
  index: BaselineIndex,
  carryRemovals: boolean,
  dropAiDraft: boolean,
  lists: ChildLists,
): Map<string, FlatRow> | null {
  const stamp = ++planStamp;
  const rows = new Map<string, FlatRow>();
  const visit = (
    table: TableName,
    baseRows: Map<string, BaselineRow> | undefined,
    source: PlainObject,
    overrideKey?: string,
    overrideValue?: unknown,
  ): boolean => {
    const base = baseRows?.get(String(source.id));
    if (base) {
      if (base.claimedBy === stamp) return false;
      base.claimedBy = stamp;
      if (surelyUnchanged(table, source, overrideKey, overrideValue, base, dropAiDraft && table === 'eicr_reports')) return true;
    }
    const key = rowKey(table, source.id);
    if (rows.has(key)) return false;
    const overrides = overrideKey === undefined ? undefined : {[overrideKey]: overrideValue};
    rows.set(key, {table, data: reduceRow(table, source, overrides, carryRemovals ? base?.data : undefined)});
    return true;
  };
  const {tables} = index;
  const reportId = doc.id;
  if (!visit(reportTarget.tableName, tables.get(reportTarget.tableName), doc)) return null;
  const observations = tables.get('report_observations');
  if (lists.observations) {
    for (const obs of doc.observations ?? []) if (!visit('report_observations', observations, obs, 'reportId', reportId)) return null;
  }
  if (!lists.boards) return rows;
  const boardParent = reportTarget.tableName === 'eicr_reports' ? 'reportId' : 'eicReportId';
  const boards = tables.get('distribution_boards');
  const circuits = tables.get('report_circuits');
  const tests = tables.get('report_circuit_tests');
  for (const board of doc.boards ?? []) {
    if (!visit('distribution_boards', boards, board, boardParent, reportId)) return null;
    for (const circuit of board.circuits ?? []) if (!visit('report_circuits', circuits, circuit, 'boardId', board.id)) return null;
    for (const test of board.circuit_tests ?? []) if (!visit('report_circuit_tests', tests, test)) return null;
  }
  return rows;
}

export function planReportSave(
  report: ReportDocument,
  baseline: ReportDocument | null | undefined,
  metadata: ReportSaveMetadata = {},
  carryRemovals = false,
): RowOperation[] {
  const reportTarget = resolveReportTarget(report);
  const lists = baseline ? listsToRead(report, baseline, metadata) : ALL_LISTS;
  const index = baseline ? flattenBaseline(baseline, reportTarget, lists) : NO_BASELINE;
  const baselineRows = index.rows;
  const keepAiDraft = !!(metadata.isFirstSave || metadata.saveAiObservationDraft);
  const localRows =
    changedLocalRows(report, reportTarget, index, carryRemovals, !keepAiDraft, lists) ??
    flattenListedRows(report, reportTarget, carryRemovals ? baselineRows : undefined, lists);

  const deletions = new Map<TableName, Set<string>>(DELETE_ORDER.map((t) => [t, new Set<string>()]));
  for (const id of metadata.deletedObservationIds ?? []) deletions.get('report_observations')!.add(id);
  const baselineTests = index.tables.get('report_circuit_tests');
  const deleteCircuit = (circuitId: string) => {
    for (const row of baselineTests?.values() ?? []) {
      if (row.data.circuitId === circuitId) deletions.get('report_circuit_tests')!.add(String(row.data.id));
    }
    deletions.get('report_circuits')!.add(circuitId);
  };
  for (const id of metadata.deletedCircuitIds ?? []) deleteCircuit(id);
  const baselineCircuits = index.tables.get('report_circuits');
  for (const boardId of metadata.deletedBoardIds ?? []) {
    for (const row of baselineCircuits?.values() ?? []) {
      if (row.data.boardId === boardId) deleteCircuit(String(row.data.id));
    }
    deletions.get('distribution_boards')!.add(boardId);
  }

  const ops: RowOperation[] = [];
  const deletedKeys = new Set<string>();
  for (const table of DELETE_ORDER) {
    for (const id of deletions.get(table)!) {
      const key = rowKey(table, id);
      deletedKeys.add(key);
      const base = baselineRows.get(key)?.data;
      ops.push(base ? {table, operation: 'delete', data: {id}, base: cloneJson(base)} : {table, operation: 'delete', data: {id}});
    }
  }

  const now = new Date().toISOString();
  for (const [key, {table, data}] of localRows) {
    if (deletedKeys.has(key)) continue;
    let local = data;
    let base = baselineRows.get(key)?.data ?? null;
    if (table === 'eicr_reports' && !keepAiDraft) {
      const {ai_observation_draft: _l, ...restLocal} = local;
      local = restLocal;
      if (base) {
        const {ai_observation_draft: _b, ...restBase} = base;
        base = restBase;
      }
    }
    if (base && rowUnchanged(table, base, local)) continue;
    const written = table.endsWith('_reports') ? {...local, updatedAt: now} : local;
    ops.push(base ? {table, operation: 'update', data: written, base: cloneJson(base)} : {table, operation: 'upsert', data: written, base: null});
  }
  return orderBoardsBeforeCircuits(ops, REPORT_TABLES);
}

const IDENTITY_KEYS = ['reportId', 'eicReportId', 'boardId', 'circuitId', 'companyId', 'creatorId'];

function comparable(table: string, row: PlainObject): PlainObject {
  let out = row;
  if (table === 'report_observations') out = stripObservationNumbering(out);
  if (table === 'eicr_reports' && Object.hasOwn(out, 'part5_summary')) {
    out = {...out, part5_summary: stripDerivedSummaryFields(out.part5_summary)};
  }
  return out;
}

function splitIntoFieldOperations(op: RowOperation & {base: PlainObject}): RowOperation[] {
  const identity: PlainObject = {id: op.data.id};
  for (const k of IDENTITY_KEYS) if (Object.hasOwn(op.base, k)) identity[k] = op.base[k];
  const before = comparable(op.table, op.base);
  const after = comparable(op.table, op.data);
  const out: RowOperation[] = [];
  const walk = (oldValue: unknown, newValue: unknown, path: string[]) => {
    if (isSameOrEmpty(oldValue, newValue)) return;
    const oldIsObject = isPlainObject(oldValue);
    if ((oldValue === undefined || oldValue === null || oldIsObject) && isPlainObject(newValue) && (oldIsObject || Object.keys(newValue).length > 0)) {
      const oldObj = oldIsObject ? (oldValue as PlainObject) : {};
      for (const k of new Set([...Object.keys(oldObj), ...Object.keys(newValue)])) {
        walk(oldObj[k], newValue[k], [...path, k]);
      }
      return;
    }
    out.push({
      table: op.table,
      operation: 'update',
      fieldPath: path,
      base: setAtFieldPath(identity, path, oldValue),
      data: setAtFieldPath({id: op.data.id}, path, newValue),
    });
  };
  for (const key of Object.keys(after)) {
    if (key === 'id' || key === 'updatedAt') continue;
    walk(before[key], after[key], [key]);
  }
  return out;
}

export function planFieldEdits(report: ReportDocument, baseline: ReportDocument | null | undefined, metadata: ReportSaveMetadata = {}): RowOperation[] {
  const planned = planReportSave(report, baseline, metadata, true);
  // Built only when a plan holds a new test record: listing the circuits of a
  // large baseline would cost more than the rest of a one-field plan.
  let baselineCircuits: Set<string> | undefined;
  const inBaseline = (circuitId: string) => {
    if (!baselineCircuits) {
      baselineCircuits = new Set();
      for (const board of baseline?.boards ?? []) {
        for (const circuit of board.circuits ?? []) baselineCircuits.add(String(circuit.id));
      }
    }
    return baselineCircuits.has(circuitId);
  };
  const out: RowOperation[] = [];
  for (const op of planned) {
    if (
      op.table === 'report_circuit_tests' &&
      op.operation === 'upsert' &&
      op.base === null &&
      op.data.id === op.data.circuitId &&
      inBaseline(String(op.data.circuitId))
    ) {
      const skeleton = {id: op.data.id, circuitId: op.data.circuitId};
      out.push({table: op.table, operation: 'upsert', data: skeleton, base: null});
      out.push(...splitIntoFieldOperations({...op, operation: 'update', base: skeleton}));
      continue;
    }
    if (op.operation !== 'update' || !isPlainObject(op.base)) {
      out.push(op);
      continue;
    }
    out.push(...splitIntoFieldOperations(op as RowOperation & {base: PlainObject}));
  }
  return out;
}

function isCircuitTestSkeleton(op: RowOperation): boolean {
  const keys = Object.keys(op.data);
  return op.table === 'report_circuit_tests' && keys.length === 2 && op.data.id === op.data.circuitId;
}

function pathsOverlap(a: readonly string[], b: readonly string[]): boolean {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Folds numbered field edits after afterSequence into net operations. */
export function mergeFieldEdits(fieldEdits: readonly FieldEdit[], afterSequence: number): RowOperation[] {
  const out: RowOperation[] = [];
  const newRows = new Map<string, RowOperation>();
  const fieldOps = new Map<string, RowOperation[]>();
  const edits = fieldEdits.filter((e) => e.sequence > afterSequence).sort((a, b) => a.sequence - b.sequence);
  for (const edit of edits) {
    for (const source of edit.operations) {
      const op: RowOperation = cloneJson(source);
      const key = rowKey(op.table, op.data.id);
      if (!op.fieldPath) {
        out.push(op);
        fieldOps.clear();
        if (op.operation === 'upsert' && op.base === null && !isCircuitTestSkeleton(op)) newRows.set(key, op);
        else newRows.delete(key);
        continue;
      }
      const path = op.fieldPath;
      const newRow = newRows.get(key);
      if (newRow) {
        newRow.data = setAtFieldPath(newRow.data, path, getAtFieldPath(op.data, path));
        continue;
      }
      const remembered = (fieldOps.get(key) ?? []).filter((r) => !(pathsOverlap(r.fieldPath!, path) && r.fieldPath!.length !== path.length));
      const same = remembered.find((r) => r.fieldPath!.length === path.length && pathsOverlap(r.fieldPath!, path));
      if (same && isSameOrEmpty(getAtFieldPath(same.data, path), getAtFieldPath(op.base, path))) {
        same.data = op.data;
        fieldOps.set(key, remembered);
        continue;
      }
      out.push(op);
      fieldOps.set(key, [...remembered.filter((r) => r !== same), op]);
    }
  }
  const now = new Date().toISOString();
  return out
    .filter((op) => !op.fieldPath || !isSameOrEmpty(getAtFieldPath(op.base, op.fieldPath), getAtFieldPath(op.data, op.fieldPath)))
    .map((op) => (op.fieldPath && op.table.endsWith('_reports') ? {...op, data: {...op.data, updatedAt: now}} : op));
}

type Board = PlainObject & {circuits?: PlainObject[]; circuit_tests?: PlainObject[]};

function updatedRow(current: PlainObject | undefined, op: RowOperation): PlainObject {
  if (!current) return cloneJson(op.data);
  if (op.fieldPath) return setAtFieldPath(current, op.fieldPath, cloneJson(getAtFieldPath(op.data, op.fieldPath)));
  if (isPlainObject(op.base)) {
    const base = op.base;
    const changed: PlainObject = {id: op.data.id};
    for (const key of Object.keys(op.data)) {
      if (key === 'id' || key === 'updatedAt' || !isDeepEqual(op.data[key], base[key])) changed[key] = op.data[key];
    }
    const keepCurrent = (_path: string, _b: unknown, _l: unknown, remote: unknown) => remote;
    return {...current, ...cloneJson(threeWayMergeRow(base, changed, current, keepCurrent, op.table))};
  }
  return {...current, ...cloneJson(op.data)};
}

function upsertInto(list: PlainObject[], op: RowOperation): void {
  const index = list.findIndex((r) => r.id === op.data.id);
  if (op.operation === 'delete') {
    if (index >= 0) list.splice(index, 1);
    return;
  }
  if (index >= 0) list[index] = updatedRow(list[index], op);
  else list.push(updatedRow(undefined, op));
}

/** Replays row operations on a copy of a report document (null when there is none yet). */
export function applyOperationsToReport(
  reportId: string,
  document: ReportDocument | null | undefined,
  operations: readonly RowOperation[],
): ReportDocument | null {
  let doc: ReportDocument | null = document ? cloneJson(document) : null;
  const boardsOf = (d: ReportDocument) => (d.boards ??= []) as Board[];
  for (const op of operations) {
    const id = op.data.id;
    if ((op.table.endsWith('_reports') || op.table === 'el_logbooks') && id === reportId) {
      if (op.operation === 'delete') {
        doc = null;
        continue;
      }
      const {observations, boards, ...row} = doc ?? {};
      const next = updatedRow(doc ? row : undefined, op) as ReportDocument;
      doc = {...next, ...(observations ? {observations} : {}), ...(boards ? {boards} : {})};
      if (op.table === 'eicr_reports') doc.observations ??= [];
      continue;
    }
    if (!doc) continue;
    if (op.table === 'report_observations') {
      const list = (doc.observations ??= []);
      if (op.data.reportId === reportId || list.some((o) => o.id === id)) upsertInto(list, op);
      continue;
    }
    const boards = boardsOf(doc);
    if (op.table === 'distribution_boards') {
      const listed = boards.some((b) => b.id === id);
      if (listed || op.data.reportId === reportId || op.data.eicReportId === reportId) {
        const index = boards.findIndex((b) => b.id === id);
        if (op.operation === 'delete') {
          if (index >= 0) boards.splice(index, 1);
        } else if (index >= 0) {
          const {circuits, circuit_tests, ...row} = boards[index]!;
          boards[index] = {...updatedRow(row, op), circuits: circuits ?? [], circuit_tests: circuit_tests ?? []};
        } else {
          boards.push({...updatedRow(undefined, op), circuits: [], circuit_tests: []});
        }
      }
      continue;
    }
    if (op.table === 'report_circuits') {
      const from = boards.find((b) => (b.circuits ?? []).some((c) => c.id === id));
      if (op.operation === 'delete') {
        if (from) upsertInto((from.circuits ??= []), op);
        continue;
      }
      const current = from?.circuits?.find((c) => c.id === id);
      const next = updatedRow(current, op);
      const target = boards.find((b) => b.id === next.boardId) ?? from;
      if (!target) continue;
      if (from && from !== target) {
        from.circuits = (from.circuits ?? []).filter((c) => c.id !== id);
        const moving = (from.circuit_tests ?? []).filter((t) => t.circuitId === id);
        from.circuit_tests = (from.circuit_tests ?? []).filter((t) => t.circuitId !== id);
        const tests = (target.circuit_tests ??= []);
        for (const t of moving) if (!tests.some((x) => x.id === t.id)) tests.push(t);
      }
      const list = (target.circuits ??= []);
      const index = list.findIndex((c) => c.id === id);
      if (index >= 0) list[index] = next;
      else list.push(next);
      continue;
    }
    if (op.table === 'report_circuit_tests') {
      const from = boards.find((b) => (b.circuit_tests ?? []).some((t) => t.id === id));
      if (op.operation === 'delete') {
        if (from) upsertInto((from.circuit_tests ??= []), op);
        continue;
      }
      const current = from?.circuit_tests?.find((t) => t.id === id);
      const next = updatedRow(current, op);
      const target = boards.find((b) => (b.circuits ?? []).some((c) => c.id === next.circuitId)) ?? from;
      if (!target) continue;
      if (from && from !== target) from.circuit_tests = (from.circuit_tests ?? []).filter((t) => t.id !== id);
      const list = (target.circuit_tests ??= []);
      const index = list.findIndex((t) => t.id === id);
      if (index >= 0) list[index] = next;
      else list.push(next);
    }
  }
  return doc;
}
