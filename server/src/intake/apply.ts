import {randomUUID} from 'node:crypto';
import {AM4_FIELD_CATALOGUE, type AM4CertificateType, type AM4FieldDefinition} from '../../../web/ai/intake/catalogue.ts';
import {
  isDestructiveIntakeAction,
  type IntakeAction,
  type IntakeChange,
  type IntakeContext,
  type IntakeFeedbackEntry,
  type IntakeJobFeedback,
  type IntakeResult,
  type IntakeValue,
} from '../../../web/ai/intake/schemas.ts';
import {cloneJson, getAtFieldPath, isPlainObject, setAtFieldPath, type PlainObject} from '../../../web/base/merge.ts';
import {syncSchema} from '../../../web/data/schema.ts';
import {CODED_OUTCOMES} from '../../../web/data/eicrRecord.ts';
import {withObservationAdded, withObservationUpdated} from '../../../web/data/observationEdits.ts';
import {withSingleOutcome} from '../../../web/certificates/eicr/scheduleEdits.ts';
import type {ReportDocument} from '../../../web/offline/rules/savePlanner.ts';
import {canonicalPhaseRef} from '../../../web/schedules/circuitRefs.ts';
import {duplicateBoardRecord, duplicateCircuitRows, reorderBoardCircuits} from '../../../web/schedules/boardLayouts.ts';
import {applyCircuitTemplateToBoard, findNextEmptyRow} from '../../../web/schedules/tools/circuitTemplates.ts';
import {planLinkFeedBoard, resolveFeedSource} from '../../../web/schedules/tools/boardLinks.ts';
import {EIC_SUPPLY, EICR_SUPPLY} from '../../../web/schedules/tools/testerReadings.ts';
import {getEarthingFamily} from '../../../web/schedules/earthingSystem.ts';
import {CIRCUIT_TEMPLATE_FIELD_PATH} from '../../../web/domain/snippetFields.ts';
import {parseCircuitTemplate, type CircuitTemplate} from '../../../web/domain/snippetCatalogue.ts';
import type {ReportBoard} from '../../../web/data/boardRecords.ts';
import type {Sql} from '../db/pool.ts';
import {notOnType} from './grammar.ts';

// Turns a job's result into the report's rows. The result is evidence, not
// an instruction: every change is checked against the report's own
// catalogue, its board and circuit must be this report's, and with "Replace
// existing values" off only empty fields are filled. The writes then go
// through the same planner and shared mutator as the user's own saves, in
// one transaction, so lock, role, company and read rules hold as for a push.

export type IntakeReportTable = 'eicr_reports' | 'eic_reports';

export interface LoadedReport {
  table: IntakeReportTable;
  type: AM4CertificateType;
  doc: ReportDocument;
}

export class IntakeApplyError extends Error {}

const quoted = (table: string) => `"${table}"`;

/** The report with its observations, boards, circuits and circuit test records, as the editors hold it. */
export async function loadReportDocument(sql: Sql, table: IntakeReportTable, reportId: string): Promise<LoadedReport | null> {
  const [row] = await sql.unsafe<PlainObject[]>(`SELECT * FROM ${quoted(table)} WHERE "id" = $1`, [reportId]);
  if (!row) return null;
  const doc: ReportDocument = {...(row as PlainObject), _recoveryTable: table};
  const parent = table === 'eicr_reports' ? 'reportId' : 'eicReportId';
  const boards = await sql.unsafe<PlainObject[]>(`SELECT * FROM "distribution_boards" WHERE ${quoted(parent)} = $1 ORDER BY "order" NULLS LAST, "id"`, [
    reportId,
  ]);
  const boardIds = boards.map((b) => String(b.id));
  const circuits = boardIds.length
    ? await sql.unsafe<PlainObject[]>(`SELECT * FROM "report_circuits" WHERE "boardId" = ANY($1::text[]) ORDER BY "order" NULLS LAST, "id"`, [boardIds])
    : [];
  const circuitIds = circuits.map((c) => String(c.id));
  const tests = circuitIds.length
    ? await sql.unsafe<PlainObject[]>(`SELECT * FROM "report_circuit_tests" WHERE "circuitId" = ANY($1::text[])`, [circuitIds])
    : [];
  doc.boards = boards.map((board) => {
    const own = circuits.filter((c) => c.boardId === board.id);
    const ids = new Set(own.map((c) => c.id));
    return {...board, circuits: own, circuit_tests: tests.filter((t) => ids.has(t.circuitId))};
  });
  if (table === 'eicr_reports') {
    doc.observations = await sql.unsafe<PlainObject[]>(`SELECT * FROM "report_observations" WHERE "reportId" = $1 ORDER BY "order" NULLS LAST, "id"`, [
      reportId,
    ]);
  }
  const type: AM4CertificateType = table === 'eicr_reports' ? 'EICR' : row.certificateType === 'COC' ? 'COC' : 'EIC';
  return {table, type, doc};
}

type Board = NonNullable<ReportDocument['boards']>[number];

const isEmpty = (value: unknown) => value === undefined || value === null || value === '';
const asText = (value: IntakeValue) => (typeof value === 'boolean' ? String(value) : String(value));
const boardKey = (text: string) => text.replace(/\s+/g, '').toLowerCase();
const circuitKey = (text: unknown) => {
  const raw = String(text ?? '').trim();
  return (canonicalPhaseRef(raw) ?? raw.replace(/\s+/g, '')).toLowerCase().replace(/^0+(?=\d)/, '');
};

/** The columns of each row table that hold ticks rather than text. */
const BOOLEAN_COLUMNS = new Set(
  (['distribution_boards', 'report_circuits', 'report_circuit_tests'] as const).flatMap((table) =>
    Object.entries(syncSchema.tables[table].columns as Record<string, {type: string}>)
      .filter(([, column]) => column.type === 'boolean')
      .map(([name]) => `${table}.${name}`),
  ),
);

interface Outcome {
  applied: {label: string; value: string; source: string}[];
  skipped: IntakeFeedbackEntry[];
  rejected: IntakeFeedbackEntry[];
  issues: string[];
  observations: number;
}

interface ApplyInput {
  loaded: LoadedReport;
  result: IntakeResult;
  context: IntakeContext;
  replaceExisting: boolean;
  /** The company's saved snippets for this report type. */
  snippets: readonly {fieldPath: string; title: string; content: string}[];
}

/** The edited copy of the report and what was done; nothing is written here. */
export function planIntake({loaded, result, context, replaceExisting, snippets}: ApplyInput): {doc: ReportDocument; feedback: IntakeJobFeedback} {
  const {type} = loaded;
  const doc = cloneJson(loaded.doc) as ReportDocument;
  const catalogue = AM4_FIELD_CATALOGUE[type];
  const out: Outcome = {applied: [], skipped: [], rejected: [], issues: [...result.issues], observations: 0};
  const boardsNow = () => doc.boards ?? [];

  const findBoard = (named: string | null | undefined): Board | string => {
    const boards = boardsNow();
    if (named) {
      const matches = boards.filter((b) => boardKey(String(b.designation ?? '')) === boardKey(named));
      if (matches.length === 1) return matches[0]!;
      return matches.length ? `More than one board is called ${named}.` : `No board called ${named} on this report.`;
    }
    const active = boards.find((b) => b.id === context.activeBoardId) ?? (boards.length === 1 ? boards[0] : undefined);
    return active ?? 'Say which board this is for.';
  };
  const findCircuit = (board: Board, named: string | null): PlainObject | string => {
    if (!named) return 'Say which circuit this is for.';
    const matches = (board.circuits ?? []).filter((c) => circuitKey(c.circuitNumber) === circuitKey(named));
    if (matches.length === 1) return matches[0]!;
    return matches.length ? `More than one circuit ${named} is on this board.` : `No circuit ${named} on this board.`;
  };
  const reject = (change: {field: string; value: unknown; source: string}, reason: string) => {
    out.rejected.push({field: change.field, value: change.value, source: change.source, reason});
  };

  /** Writes one value into a row or part, honouring replace off; true when written. */
  const put = (
    holder: PlainObject,
    path: string[],
    value: unknown,
    field: AM4FieldDefinition,
    change: {field: string; value: unknown; source: string},
  ): boolean => {
    const current = getAtFieldPath(holder, path);
    if (!isEmpty(current)) {
      if (current === value) {
        out.skipped.push({field: change.field, value: change.value, source: change.source, reason: 'The field already holds this value.'});
        return false;
      }
      if (!replaceExisting) {
        out.skipped.push({field: change.field, value: change.value, source: change.source, reason: 'The field already holds a value.'});
        return false;
      }
    }
    const next = setAtFieldPath(holder, path, value);
    for (const key of Object.keys(next)) holder[key] = next[key];
    out.applied.push({label: field.label, value: typeof value === 'string' ? value : String(value), source: change.source});
    return true;
  };

  const typed = (field: AM4FieldDefinition, value: IntakeValue, column?: string): unknown | string => {
    if (field.type === 'boolean' || field.type === 'selection') {
      if (typeof value === 'boolean') return value;
      if (value === 'true' || value === 'false') return value === 'true';
      return {reason: `${field.label} takes true or false.`};
    }
    if (field.values && !field.values.includes(asText(value))) return {reason: `${field.label} takes ${field.values.join(', ')}.`};
    if (column && BOOLEAN_COLUMNS.has(column)) {
      if (typeof value === 'boolean') return value;
      return {reason: `${field.label} takes true or false.`};
    }
    return asText(value);
  };

  const applyChange = (change: IntakeChange) => {
    const field = catalogue.map.get(change.field);
    if (!field) return reject(change, notOnType(type));
    if (field.key === 'circuit.create') {
      if (change.value !== true) return reject(change, 'A circuit is added only on an explicit add.');
      const board = findBoard(change.board);
      if (typeof board === 'string') return void out.issues.push(board);
      if (!change.circuit) return void out.issues.push('Say the number of the circuit to add.');
      if ((board.circuits ?? []).some((c) => circuitKey(c.circuitNumber) === circuitKey(change.circuit!))) {
        return reject(change, `Circuit ${change.circuit} is already on this board.`);
      }
      const circuits = board.circuits ?? [];
      const order = circuits.reduce((max, c) => Math.max(max, Number(c.order ?? 0)), 0) + 1;
      board.circuits = [...circuits, {id: randomUUID(), boardId: board.id, circuitNumber: change.circuit, description: '', order}];
      out.applied.push({label: 'Circuit added', value: change.circuit, source: change.source});
      return;
    }
    if (field.target === 'report' || field.target === 'checklist') {
      const path = field.path.split('.');
      if (field.target === 'checklist') return applyChecklist(field, path, change);
      const value = typed(field, change.value);
      if (isPlainObject(value)) return reject(change, String(value.reason));
      put(doc, path, value, field, change);
      return;
    }
    const board = findBoard(change.board);
    if (typeof board === 'string') return void out.issues.push(board);
    if (field.target === 'board') {
      const [column, ...rest] = field.path.split('.');
      const value = typed(field, change.value, rest.length ? undefined : `distribution_boards.${column}`);
      if (isPlainObject(value)) return reject(change, String(value.reason));
      put(board, [column!, ...rest], value, field, change);
      return;
    }
    const circuit = findCircuit(board, change.circuit);
    if (typeof circuit === 'string') return void out.issues.push(circuit);
    if (field.target === 'circuit') {
      const value = typed(field, change.value, `report_circuits.${field.path}`);
      if (isPlainObject(value)) return reject(change, String(value.reason));
      put(circuit, [field.path], value, field, change);
      return;
    }
    // One test record per circuit, under the circuit's own id.
    const tests = board.circuit_tests ?? [];
    let test = tests.find((t) => t.circuitId === circuit.id);
    if (!test) {
      test = {id: circuit.id, circuitId: circuit.id};
      board.circuit_tests = [...tests, test];
    }
    const value = typed(field, change.value, `report_circuit_tests.${field.path}`);
    if (isPlainObject(value)) return reject(change, String(value.reason));
    put(test, [field.path], value, field, change);
  };

  const applyChecklist = (field: AM4FieldDefinition, path: string[], change: IntakeChange) => {
    const outcome = asText(change.value);
    if (!field.values?.includes(outcome)) return reject(change, `${field.label} takes ${(field.values ?? []).join(', ')}.`);
    const entries = getAtFieldPath(doc, path);
    const list = Array.isArray(entries) ? (entries as PlainObject[]) : [];
    // A coded entry is an observation's source: it is never written over.
    if (list.some((e) => CODED_OUTCOMES.has(String(e?.outcome)))) {
      return void out.skipped.push({field: change.field, value: change.value, source: change.source, reason: 'The item holds a coded outcome.'});
    }
    const onlyDefault = list.length === 1 && list[0]?.outcome === 'OK';
    if (list.length === 1 && list[0]?.outcome === outcome) {
      return void out.skipped.push({field: change.field, value: change.value, source: change.source, reason: 'The field already holds this value.'});
    }
    if (list.length && !onlyDefault && !replaceExisting) {
      return void out.skipped.push({field: change.field, value: change.value, source: change.source, reason: 'The field already holds a value.'});
    }
    const next = setAtFieldPath(doc, path, withSingleOutcome(outcome as 'OK' | 'NA' | 'LIM'));
    for (const key of Object.keys(next)) doc[key] = next[key];
    out.applied.push({label: field.label, value: outcome, source: change.source});
  };

  const applyAction = (action: IntakeAction) => {
    if (isDestructiveIntakeAction(action.action)) {
      out.issues.push(
        `Needs your confirmation: ${action.action.replace(/_/g, ' ')}${action.circuit ? ` (circuit ${action.circuit})` : ''}. Pilotra never removes or rearranges rows itself.`,
      );
      return;
    }
    if (action.action === 'fill_column') {
      const field = action.field ? catalogue.map.get(action.field) : undefined;
      if (!field || (field.target !== 'circuit' && field.target !== 'test') || action.value === null) {
        return void out.issues.push('Pilotra could not tell which column to fill.');
      }
      const board = findBoard(action.board);
      if (typeof board === 'string') return void out.issues.push(board);
      for (const circuit of board.circuits ?? []) {
        applyChange({
          field: field.key,
          value: action.value,
          board: String(board.designation ?? ''),
          circuit: String(circuit.circuitNumber ?? ''),
          source: action.source,
        });
      }
      return;
    }
    if (action.action === 'apply_field_snippet') {
      const field = action.field ? catalogue.map.get(action.field) : undefined;
      if (!field || field.target !== 'report') return void out.issues.push('Pilotra could not tell which field the snippet is for.');
      const candidates = snippets.filter((s) => s.fieldPath === field.path);
      const chosen = action.value === null ? candidates : candidates.filter((s) => s.title.toLowerCase() === String(action.value).toLowerCase());
      if (chosen.length !== 1) {
        return void out.issues.push(
          chosen.length ? `More than one snippet is saved for ${field.label}; choose it in the editor.` : `No saved snippet matches ${field.label}.`,
        );
      }
      applyChange({field: field.key, value: chosen[0]!.content, board: null, circuit: null, source: action.source});
      return;
    }
    if (action.action === 'insert_circuit') return insertCircuit(action);
    if (action.action === 'duplicate_circuit') return duplicateCircuit(action);
    if (action.action === 'duplicate_board') return duplicateBoard(action);
    if (action.action === 'feed_board') return feedBoard(action);
    if (action.action === 'add_snippets') return addSnippets(action);
    return updateObservation(action);
  };

  // ---- Rows added or linked: nothing entered is removed or written over.

  const replaceBoard = (next: ReportBoard) => {
    doc.boards = boardsNow().map((b) => (b.id === next.id ? (next as unknown as Board) : b));
  };
  const rowOf = (board: Board, circuit: string | null, row: number | null | undefined): number | string => {
    if (circuit) {
      const found = findCircuit(board, circuit);
      return typeof found === 'string' ? found : (board.circuits ?? []).indexOf(found);
    }
    if (row && row <= (board.circuits ?? []).length) return row - 1;
    return row ? `No row ${row} on this board.` : 'Say which circuit this is for.';
  };
  /** Where a new row goes: at a row, before or after a circuit, else at the fallback. */
  const placeOf = (board: Board, action: IntakeAction, fallback: number): number | string => {
    const count = (board.circuits ?? []).length;
    if (action.targetRow) return Math.min(action.targetRow - 1, count);
    if (action.anchorCircuit) {
      const anchor = rowOf(board, action.anchorCircuit, null);
      if (typeof anchor === 'string') return anchor;
      return action.position === 'before' ? anchor : anchor + 1;
    }
    return fallback;
  };
  /** The board with the row at index `from` moved to `to`, orders renumbered. */
  const moveRow = (board: ReportBoard, from: number, to: number): ReportBoard => {
    const order = board.circuits.map((_, i) => i).filter((i) => i !== from);
    order.splice(Math.min(to, order.length), 0, from);
    return reorderBoardCircuits(board, order);
  };
  const numberTaken = (board: Board, number: string) => (board.circuits ?? []).some((c) => circuitKey(c.circuitNumber) === circuitKey(number));

  const insertCircuit = (action: IntakeAction) => {
    const board = findBoard(action.board);
    if (typeof board === 'string') return void out.issues.push(board);
    const number = (action.newCircuit ?? '').trim();
    if (!number) return void out.issues.push('Say the number of the circuit to add.');
    if (numberTaken(board, number)) return void out.issues.push(`Circuit ${number} is already on this board.`);
    const at = placeOf(board, action, (board.circuits ?? []).length);
    if (typeof at === 'string') return void out.issues.push(at);
    const id = randomUUID();
    const extended = {
      ...board,
      circuits: [...(board.circuits ?? []), {id, boardId: board.id, circuitNumber: number, description: action.blankDescription ?? '', order: 0}],
      circuit_tests: [...(board.circuit_tests ?? []), {id, circuitId: id}],
    } as unknown as ReportBoard;
    replaceBoard(moveRow(extended, extended.circuits.length - 1, at));
    out.applied.push({label: 'Circuit added', value: number, source: action.source});
  };

  const duplicateCircuit = (action: IntakeAction) => {
    const board = findBoard(action.board);
    if (typeof board === 'string') return void out.issues.push(board);
    const from = rowOf(board, action.circuit, action.row);
    if (typeof from === 'string') return void out.issues.push(from);
    const number = action.newCircuit?.trim();
    if (number && numberTaken(board, number)) return void out.issues.push(`Circuit ${number} is already on this board.`);
    const at = placeOf(board, action, from + 1);
    if (typeof at === 'string') return void out.issues.push(at);
    // The copy lands just after its source; then it moves where it was asked to go.
    let next = duplicateCircuitRows(board as unknown as ReportBoard, from, randomUUID);
    if (number) next = {...next, circuits: next.circuits.map((c, i) => (i === from + 1 ? {...c, circuitNumber: number} : c))};
    next = moveRow(next, from + 1, at);
    replaceBoard(next);
    const source = String((board.circuits ?? [])[from]?.circuitNumber ?? from + 1);
    out.applied.push({label: 'Circuit duplicated', value: number ? `${source} as ${number}` : source, source: action.source});
  };

  const duplicateBoard = (action: IntakeAction) => {
    const board = findBoard(action.board);
    if (typeof board === 'string') return void out.issues.push(board);
    const designation = action.newBoard?.trim();
    if (designation && boardsNow().some((b) => boardKey(String(b.designation ?? '')) === boardKey(designation))) {
      return void out.issues.push(`A board called ${designation} is already on this report.`);
    }
    const all = boardsNow() as unknown as ReportBoard[];
    const copy = duplicateBoardRecord(board as unknown as ReportBoard, all, randomUUID);
    if (designation) copy.designation = designation;
    doc.boards = [...boardsNow(), copy as unknown as Board];
    out.applied.push({label: 'Board duplicated', value: String(copy.designation ?? ''), source: action.source});
  };

  const feedBoard = (action: IntakeAction) => {
    const source = findBoard(action.board);
    if (typeof source === 'string') return void out.issues.push(source);
    const named = action.targetBoard ?? action.newBoard;
    if (!named) return void out.issues.push('Say which board the circuit feeds.');
    const target = findBoard(named);
    if (typeof target === 'string') return void out.issues.push(target);
    if (target.id === source.id) return void out.issues.push('A circuit cannot feed its own board.');
    const rowIndex = rowOf(source, action.circuit, action.row);
    if (typeof rowIndex === 'string') return void out.issues.push(rowIndex);
    const phase = action.phase ?? '1';
    const feed = resolveFeedSource((source as unknown as ReportBoard).circuits, (source as unknown as ReportBoard).circuit_tests ?? [], rowIndex, phase);
    const entry = {field: 'feed_board', value: String(target.designation ?? ''), source: action.source};
    const feeding = (feed?.circuits ?? []).map((c) => c.feedsBoardId).filter(Boolean);
    if (feeding.length && feeding.every((id) => id === target.id)) return void out.skipped.push({...entry, reason: 'The circuit already feeds this board.'});
    // Linking rewrites the fed board's supply details and unlinks any board the circuit fed before.
    const supplied = !isEmpty(target.zdbOhms) || (isPlainObject(target.dbSupplyDetails) && Object.keys(target.dbSupplyDetails).length > 0);
    if (!replaceExisting && (feeding.length || supplied)) {
      return void out.skipped.push({...entry, reason: feeding.length ? 'The circuit already feeds another board.' : 'The board already holds supply details.'});
    }
    const paths = type === 'EICR' ? EICR_SUPPLY : EIC_SUPPLY;
    const supply = getAtFieldPath(doc, [paths.key, 'supplyParameters']);
    const nominalVoltageV = isPlainObject(supply) ? supply[paths.voltageField] : undefined;
    const linked = planLinkFeedBoard(
      {boards: boardsNow() as unknown as ReportBoard[], sourceBoardId: source.id as string, rowIndex, supplyParameters: {nominalVoltageV}},
      target.id as string,
      phase,
    );
    if (linked.error !== undefined) return void out.issues.push(linked.error);
    doc.boards = linked.boards as unknown as Board[];
    out.applied.push({
      label: `${String(target.designation ?? 'Board')} fed from`,
      value: `${String(source.designation ?? 'DB')} circuit ${String(feed?.circuitReferences.join(', ') ?? action.circuit ?? '')}`,
      source: action.source,
    });
  };

  const circuitTemplates = snippets
    .filter((s) => s.fieldPath === CIRCUIT_TEMPLATE_FIELD_PATH)
    .flatMap((s) => {
      const template = parseCircuitTemplate(s.content);
      return template ? [{title: s.title, template}] : [];
    });
  /** The one saved circuit snippet a spoken name stands for: by its title or description, whole first, then in part. */
  const findTemplate = (name: string): CircuitTemplate | string => {
    const key = name.trim().toLowerCase();
    const names = (t: (typeof circuitTemplates)[number]) => [t.title, t.template.description].map((n) => String(n ?? '').toLowerCase());
    let hits = circuitTemplates.filter((t) => names(t).some((n) => n.trim() === key));
    if (!hits.length)
      hits = circuitTemplates.filter((t) => names(t).some((n) => ` ${n.replace(/[^a-z0-9]+/g, ' ')} `.includes(` ${key.replace(/[^a-z0-9]+/g, ' ').trim()} `)));
    if (hits.length === 1) return hits[0]!.template;
    return hits.length ? `More than one saved circuit snippet matches ${name}; choose it in the editor.` : `No saved circuit snippet matches ${name}.`;
  };

  const addSnippets = (action: IntakeAction) => {
    const found = findBoard(action.board);
    if (typeof found === 'string') return void out.issues.push(found);
    if (!action.snippets?.length) return void out.issues.push('Say which snippet to add.');
    const earthingSystem = getEarthingFamily(getAtFieldPath(doc, [type === 'EICR' ? EICR_SUPPLY.key : EIC_SUPPLY.key, 'systemTypeAndEarthing']) as never);
    let board = found as unknown as ReportBoard;
    for (const {snippet, quantity} of action.snippets) {
      const template = findTemplate(snippet);
      if (typeof template === 'string') {
        out.issues.push(template);
        continue;
      }
      for (let n = 0; n < quantity; n++) {
        // The next row without design data or readings takes the snippet; past the last, a new row is added.
        let row = findNextEmptyRow(board.circuits, board.circuit_tests ?? [], 0);
        if (row === null) {
          const highest = board.circuits.reduce((max, c) => Math.max(max, Number.parseInt(String(c.circuitNumber ?? ''), 10) || 0), 0);
          const id = randomUUID();
          board = {
            ...board,
            circuits: [...board.circuits, {id, boardId: board.id, circuitNumber: String(highest + 1), description: '', order: board.circuits.length + 1}],
            circuit_tests: [...(board.circuit_tests ?? []), {id, circuitId: id}],
          } as ReportBoard;
          row = board.circuits.length - 1;
        }
        board = applyCircuitTemplateToBoard(board, row, template, {earthingSystem}) ?? board;
        out.applied.push({label: `Circuit ${String(board.circuits[row]?.circuitNumber ?? row + 1)}`, value: template.description, source: action.source});
      }
    }
    replaceBoard(board);
  };

  const OBSERVATION_LABELS = {code: 'code', observationText: 'text', locationReference: 'location'} as const;
  const updateObservation = (action: IntakeAction) => {
    if (loaded.table !== 'eicr_reports') return void out.issues.push('Observations belong to an EICR; none were changed.');
    const ids = action.observationIds ?? action.observationSnapshot?.map((s) => s.id) ?? [];
    if (ids.length !== 1) return void out.issues.push('Say which one observation to change.');
    const list = (doc.observations ?? []) as PlainObject[];
    const current = list.find((o) => o.id === ids[0]);
    const snapshot = action.observationSnapshot?.find((s) => s.id === ids[0]);
    const same = (a: unknown, b: unknown) => (a ?? null) === (b ?? null);
    if (
      !current ||
      (snapshot &&
        !(
          same(current.code, snapshot.code) &&
          same(current.observationText, snapshot.observationText) &&
          same(current.locationReference, snapshot.locationReference)
        ))
    ) {
      return void out.issues.push('This change no longer matches the report.');
    }
    const number = String(current.itemNo ?? current.order ?? '');
    const changes: PlainObject = {};
    for (const [key, value] of Object.entries(action.observationPatch ?? {})) {
      if (value === undefined) continue;
      const entry = {field: `observation.${key}`, value, source: action.source};
      // An N/A code turns the observation into a note, which the user confirms in the editor.
      if (key === 'code' && value === 'N/A') {
        out.issues.push(`Turning observation ${number} into a note needs your confirmation in the editor.`);
        continue;
      }
      const text = key === 'observationText' ? String(value).trim() : value;
      if (same(current[key], text)) {
        out.skipped.push({...entry, reason: 'The field already holds this value.'});
        continue;
      }
      if (!isEmpty(current[key]) && !replaceExisting) {
        out.skipped.push({...entry, reason: 'The field already holds a value.'});
        continue;
      }
      changes[key] = text;
    }
    if (!Object.keys(changes).length) return;
    try {
      Object.assign(doc, withObservationUpdated(doc as never, String(current.id), changes));
    } catch (error) {
      return void out.issues.push(error instanceof Error ? error.message : 'The observation could not be changed.');
    }
    for (const [key, value] of Object.entries(changes)) {
      out.applied.push({
        label: `Observation ${number} ${OBSERVATION_LABELS[key as keyof typeof OBSERVATION_LABELS]}`,
        value: String(value),
        source: action.source,
      });
    }
  };

  for (const change of result.changes) applyChange(change);
  for (const action of result.actions ?? []) applyAction(action);

  if (result.observations.length) {
    if (loaded.table !== 'eicr_reports') {
      out.issues.push('Observations belong to an EICR; none were added.');
    } else {
      for (const observation of result.observations) {
        const patch = withObservationAdded(
          doc as never,
          {
            id: randomUUID(),
            observationText: observation.comment,
            code: observation.code,
            locationReference: observation.location,
            linkedItemRef: observation.linkedItemRef || 'manual',
            sourceText: observation.sourceText,
          } as never,
        );
        Object.assign(doc, patch);
        out.observations++;
      }
    }
  }

  const feedback: IntakeJobFeedback = {
    applied: out.applied,
    observations: out.observations,
    issues: out.issues.slice(0, 100),
    ...(out.skipped.length ? {skipped: out.skipped} : {}),
    ...(out.rejected.length ? {rejected: out.rejected} : {}),
  };
  return {doc, feedback};
}
