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
import {withObservationAdded} from '../../../web/data/observationEdits.ts';
import {withSingleOutcome} from '../../../web/certificates/eicr/scheduleEdits.ts';
import type {ReportDocument} from '../../../web/offline/rules/savePlanner.ts';
import {canonicalPhaseRef} from '../../../web/schedules/circuitRefs.ts';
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
  const boards = doc.boards ?? [];

  const findBoard = (named: string | null): Board | string => {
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
    out.issues.push(`Pilotra cannot ${action.action.replace(/_/g, ' ')} here; make this change in the editor.`);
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
