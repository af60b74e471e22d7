import {isOwnAssetReference} from './assetPaths.ts';
import {FOREIGN_SIGNER, foreignSignerPaths} from './signerIds.ts';
import type {Transaction} from '@rocicorp/zero';
import {
  assertValidTesterDefault,
  CERTIFICATE_EDIT_DENIED,
  isJobDetailsOnlyPatch,
  rowChangedFromBase,
} from '../domain/officeRules.ts';
import {REPORT_CHILD_TABLES, REPORT_TABLES} from './reportTypes.ts';
import {stripDerivedSummaryFields, stripObservationNumbering} from '../domain/observationOrder.ts';
import {
  getAtFieldPath,
  isDeepEqual,
  isPlainObject,
  isSafeFieldKey,
  mergeFieldPathChange,
  normalizeTestValue,
  NUMERIC_TEST_COLUMNS,
  setAtFieldPath,
  threeWayMergeRow,
  type PlainObject,
} from '../base/merge.ts';
import type {SyncAuthContext} from './authContext.ts';
import {applyReadPermissions, ruleListCondition, TABLE_PERMISSIONS, type Rule} from './permissions.ts';
import type {RowOperation} from './rowOperation.ts';
import {RowMap} from './rowMap.ts';
import {parseRowCopy} from './rowValidation.ts';
import {withoutUndefined} from './jsonLimits.ts';
import {isTableName, queryBuilder, syncSchema, type SyncSchema, type TableName} from './schema.ts';

export type MutatorTx = Transaction<SyncSchema>;

type Crud = Record<'insert' | 'update' | 'upsert' | 'delete', (row: PlainObject) => Promise<void>>;

export const OUTSIDE_ROW = 'This row is outside your authorized company or role.';
export const OUTSIDE_REPORT = 'This report is outside your authorized company or role.';
export const ROW_DELETED = 'Sync conflict: this row was deleted. Your change is retained.';
const ROW_EXISTS = 'Sync conflict: this row already exists. Your change is retained.';
const ROW_CHANGED = 'Sync conflict: this row changed before deletion. Your change is retained.';
const NO_SESSION = 'Sign in with a company account to save changes.';
const LOCKED_REPORT = 'This report is locked. Only its job details can change.';

/**
 * Rows that print on a certificate and so form an issued report's content:
 * an EICR's or EIC's boards, circuits, their test results and observations,
 * a lighting visit's results and the faults it raised. Remedial links,
 * repairs and the register of luminaires record what happens after issue.
 */
const LOCKED_CONTENT_TABLES: ReadonlySet<string> = new Set([
  'distribution_boards', 'report_circuits', 'report_circuit_tests', 'report_observations',
  'el_lighting_results', 'el_lighting_faults',
]);

/** Columns that only the REST lock and unlock set. */
const LOCK_COLUMNS = ['lockReferenceNumber', 'completedAt', 'issued_snapshot'] as const;
// The e-mail is the sign-in name: it changes only through the confirmed
// e-mail change, never by a sync write that keeps emailVerified as it was.
const ACCOUNT_FIELDS = ['companyId', 'role', 'email', 'emailVerified', 'mfaEnabled', 'mfaEnabledAt', 'mfaLastVerifiedAt', 'signatureUrl'] as const;
/** Image references the PDF service resolves: only paths the server issued to the company may be written. */
const COMPANY_ASSET_FIELDS = ['logoUrl', 'signatureUrl'] as const;
const IMMUTABLE_FIELDS = ['companyId', 'creatorId', 'ownerId'] as const;
/** The same columns as a list, walked with an index for every test result a batch writes. */
const NUMERIC_TEST_COLUMN_LIST: readonly string[] = [...NUMERIC_TEST_COLUMNS];
const FIELD_PATH_TABLES = new Set(['report_observations', 'distribution_boards', 'report_circuits', 'report_circuit_tests']);
const FIELD_PATH_FORBIDDEN = new Set(['id', 'updatedAt', 'lockReferenceNumber', 'completedAt', 'issued_snapshot']);

export type SettledField = {
  index: number;
  data: PlainObject;
};

/**
 * What one batch shares across its operations. The caches only hold facts
 * established inside this transaction and are dropped for a row as soon as it
 * is written again.
 */
export interface BatchState {
  touchedReportIds?: Set<string> | undefined;
  newReportIds: Set<string>;
  /** Whether the member may read a row, as checked in this transaction. */
  readable: RowMap<boolean>;
  /** Rows as stored, null when known to be absent; kept current as the batch writes. */
  rows: RowMap<PlainObject | null>;
  /** Server writes held back to go out grouped; absent where each write goes out at once. */
  held?: HeldWrites;
}

/** The writes a batch holds back (see `withHeldWrites`). */
interface HeldWrites {
  db: Queryable;
  /** Not sent yet. */
  pending: PendingWrite[];
  /** Statements sent and not yet awaited, oldest first. */
  sent: Promise<unknown>[];
  /** How many of them the database has not answered yet. */
  running: number;
}

type Queryable = {query(text: string, params: unknown[]): Promise<unknown>};

/**
 * How many held writes go out together while the batch goes on planning:
 * the database then writes one part while the next is planned, and only the
 * last part is left to wait for at the end.
 */
const SEND_AHEAD = 1000;

export function newBatchState(touchedReportIds?: Set<string>): BatchState {
  return {touchedReportIds, newReportIds: new Set(), readable: new RowMap(), rows: new RowMap()};
}

/** Loads the stored rows of every operation in one statement per table (server only). */
export async function prefetchStoredRows(tx: MutatorTx, operations: readonly RowOperation[], state: BatchState): Promise<void> {
  if (!isServer(tx)) return;
  const byTable = new Map<TableName, Set<string>>();
  for (const op of operations) {
    if (!isTableName(op.table) || typeof op.data.id !== 'string') continue;
    let ids = byTable.get(op.table);
    if (!ids) byTable.set(op.table, (ids = new Set()));
    ids.add(op.data.id);
  }
  await readStoredRows(tx, byTable, state);
}

/**
 * Reads again, one statement per table, every row the batch has read so far
 * (those of `state.rows`, absent ones included), and reports whether each
 * reads as before (server only).
 */
export async function rereadStoredRows(tx: MutatorTx, state: BatchState): Promise<boolean> {
  if (!isServer(tx)) return true;
  // Nearly always every row reads as before: then the rows known stay as they are.
  let unchanged = true;
  const lists: [TableName, string[]][] = [];
  for (const [table, ids] of state.rows.tables()) {
    if (isTableName(table)) lists.push([table, [...ids]]);
    else unchanged = false;
  }
  const reread: [TableName, string[], PlainObject[]][] = [];
  for (const [table, list] of lists) {
    const found = await sqlRows(tx, `SELECT * FROM "${table}" WHERE "id" = ANY($1::text[])`, [list]);
    reread.push([table, list, found]);
    if (!unchanged) continue;
    const now = new Map(found.map((row) => [String(row.id), row]));
    for (const id of list) {
      if (!isDeepEqual(state.rows.get(table, id), now.get(id) ?? null)) {
        unchanged = false;
        break;
      }
    }
  }
  if (unchanged) return true;
  state.rows.clear();
  for (const [table, list, found] of reread) {
    for (const id of list) state.rows.set(table, id, null);
    for (const row of found) state.rows.set(table, String(row.id), row);
  }
  return false;
}

async function readStoredRows(tx: MutatorTx, byTable: ReadonlyMap<TableName, ReadonlySet<string>>, state: BatchState): Promise<void> {
  for (const [table, ids] of byTable) {
    const list = [...ids];
    const found = await sqlRows(tx, `SELECT * FROM "${table}" WHERE "id" = ANY($1::text[])`, [list]);
    for (const id of list) state.rows.set(table, id, null);
    for (const row of found) state.rows.set(table, String(row.id), row);
  }
}

/**
 * Tables readable exactly when the member reads one of their parents: their
 * own rule admits any row of a member with a role. Checking the parent (often
 * already known in this transaction) spares a query per child row.
 */
const PARENT_LINKS: Partial<Record<TableName, [column: string, parent: TableName][]>> = {
  distribution_boards: [['reportId', 'eicr_reports'], ['eicReportId', 'eic_reports']],
  report_circuits: [['boardId', 'distribution_boards']],
  report_circuit_tests: [['circuitId', 'report_circuits']],
  report_observations: [['reportId', 'eicr_reports']],
};

/** A row write waiting to be sent with the writes of the same shape around it (server only). */
export interface PendingWrite {
  table: TableName;
  kind: 'insert' | 'update' | 'upsert' | 'delete';
  row: PlainObject;
}

/**
 * The raw row write. On the server it has the effects of the sync engine's own
 * writes (insert does nothing on an existing row, upsert sets only the given
 * columns, update and delete do nothing on a missing row); columns are the
 * schema's, already validated, and values are parameters. Inside a batch the
 * write is held and goes out with its neighbours in one statement
 * (`flushPendingWrites`), before anything reads the database.
 */
async function writeRow(
  tx: MutatorTx,
  table: TableName,
  kind: PendingWrite['kind'],
  row: PlainObject,
  state?: BatchState,
): Promise<void> {
  if (!isServer(tx)) {
    await crud(tx, table)[kind](row);
    return;
  }
  if (state && holdWrite(state, table, kind, row)) return;
  await sendWrites(tx.dbTransaction, [{table, kind, row}]);
}

/** Holds the write when the batch holds its writes (see `writeRow`); false when it must go out now. */
function holdWrite(state: BatchState, table: TableName, kind: PendingWrite['kind'], row: PlainObject): boolean {
  const held = state.held;
  if (!held) return false;
  held.pending.push({table, kind, row});
  if (held.pending.length >= SEND_AHEAD) sendHeld(held);
  return true;
}

/**
 * A write the batch makes of its own accord (renumbering, derived fields), held and
 * grouped like the operations' writes; the batch's view of the row follows it.
 */
export async function writeBatchRow(tx: MutatorTx, state: BatchState, table: TableName, kind: PendingWrite['kind'], row: PlainObject): Promise<void> {
  await writeRow(tx, table, kind, row, state);
  const id = String(row.id);
  if (!isServer(tx) || !state.rows.has(table, id)) return;
  const before = state.rows.get(table, id);
  if (kind === 'delete') state.rows.set(table, id, null);
  else if (before) state.rows.set(table, id, {...before, ...row});
  else if (kind !== 'update') state.rows.delete(table, id);
}

interface WriteGroup {
  table: TableName;
  kind: PendingWrite['kind'];
  names: string[];
  rows: PlainObject[];
}

/**
 * The writes as statements: a write joins the latest group of its table when
 * that group has the same kind and columns and does not hold the row yet, so
 * each table's writes keep their order and a row met twice is written twice,
 * in order. Writes of different tables may change places: no constraint or
 * trigger of the synchronised tables reads another of them before commit
 * (the one cross-table key is deferred to commit).
 */
export function groupWrites(writes: readonly PendingWrite[]): WriteGroup[] {
  const groups: WriteGroup[] = [];
  const latest = new Map<TableName, {group: WriteGroup; ids: Set<unknown>; keys: string[]}>();
  for (const {table, kind, row} of writes) {
    const keys = Object.keys(row);
    const open = latest.get(table);
    // Rows of one shape nearly always list their keys alike: then the columns are the group's.
    const same = open !== undefined && open.group.kind === kind && !open.ids.has(row.id) &&
      (kind === 'delete' || sameKeys(keys, open.keys) || sameKeys(columnNames(table, keys), open.group.names));
    if (same) {
      open.group.rows.push(row);
      open.ids.add(row.id);
      open.keys = keys;
      continue;
    }
    const group: WriteGroup = {table, kind, names: kind === 'delete' ? ['id'] : columnNames(table, keys), rows: [row]};
    groups.push(group);
    latest.set(table, {group, ids: new Set([row.id]), keys});
  }
  return groups;
}

/** The keys of a write that are columns of its table, sorted: the column list of its statement. */
function columnNames(table: TableName, keys: readonly string[]): string[] {
  const columns = syncSchema.tables[table].columns as Record<string, unknown>;
  return keys.filter((c) => Object.hasOwn(columns, c)).sort();
}

function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** How each column type of the schema is stored. */
const SQL_TYPES: Readonly<Record<string, string>> = {string: 'text', number: 'double precision', boolean: 'boolean', json: 'jsonb'};

/**
 * One column of a group as a text array: SQL NULL for null, the text itself
 * for a text column, and the JSON text of anything else, which the column's
 * type reads back (a number, true or false, a jsonb value).
 */
function columnParam(rows: readonly PlainObject[], column: string, type: string): (string | null)[] {
  const values: (string | null)[] = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const value = rows[i]![column];
    values[i] = value === null || value === undefined ? null : typeof value === 'string' && type !== 'json' ? value : JSON.stringify(value);
  }
  return values;
}

/** The SQL of each table, kind and column list, made once. */
const STATEMENTS = new Map<string, string | null>();

/**
 * A group as one statement over parallel column arrays (`unnest`), each
 * column cast to its own type; null when the group changes nothing.
 */
function groupStatement({table, kind, names}: WriteGroup): string | null {
  const key = `${table}\0${kind}\0${names.join('\0')}`;
  let text = STATEMENTS.get(key);
  if (text !== undefined) return text;
  if (kind === 'delete') {
    text = `DELETE FROM "${table}" WHERE "id" = ANY($1::text[])`;
  } else {
    const columns = syncSchema.tables[table].columns as Record<string, {type: string}>;
    const quoted = names.map((c) => `"${c}"`);
    const typed = names.map((c) => {
      const type = SQL_TYPES[columns[c]!.type]!;
      return type === 'text' ? `v."${c}"` : `v."${c}"::${type}`;
    });
    const source = `unnest(${names.map((_, i) => `$${i + 1}::text[]`).join(', ')}) AS v(${quoted.join(', ')})`;
    const others = names.flatMap((c, i) => (c === 'id' ? [] : [[quoted[i]!, typed[i]!] as const]));
    if (kind === 'update') {
      text = others.length === 0 ? null
        : `UPDATE "${table}" AS t SET ${others.map(([c, v]) => `${c} = ${v}`).join(', ')} FROM ${source} WHERE t."id" = v."id"`;
    } else {
      const conflict = kind === 'upsert' && others.length ? `DO UPDATE SET ${others.map(([c]) => `${c} = EXCLUDED.${c}`).join(', ')}` : 'DO NOTHING';
      text = `INSERT INTO "${table}" (${quoted.join(', ')}) SELECT ${typed.join(', ')} FROM ${source} ON CONFLICT ("id") ${conflict}`;
    }
  }
  STATEMENTS.set(key, text);
  return text;
}

/** The writes as statements with their parameters, in order. */
function writeStatements(writes: readonly PendingWrite[]): [text: string, params: unknown[]][] {
  const statements: [string, unknown[]][] = [];
  for (const group of groupWrites(writes)) {
    const text = groupStatement(group);
    if (text === null) continue;
    if (group.kind === 'delete') {
      statements.push([text, [group.rows.map((row) => row.id)]]);
      continue;
    }
    const columns = syncSchema.tables[group.table].columns as Record<string, {type: string}>;
    statements.push([text, group.names.map((c) => columnParam(group.rows, c, columns[c]!.type))]);
  }
  return statements;
}

async function sendWrites(db: Queryable, writes: readonly PendingWrite[]): Promise<void> {
  for (const [text, params] of writeStatements(writes)) await db.query(text, params);
}

/**
 * Sends the held writes without waiting for them. The statements queue on
 * the transaction's one connection, so everything sent later, reads
 * included, runs after them; a failure is answered where they are awaited.
 */
function sendHeld(held: HeldWrites): void {
  for (const [text, params] of writeStatements(held.pending.splice(0))) {
    const sent = Promise.resolve(held.db.query(text, params));
    held.running++;
    // Awaited in order by flushPendingWrites; until then a failure must not count as unhandled.
    const answered = () => void held.running--;
    sent.then(answered, answered);
    held.sent.push(sent);
  }
}

const setImmediateOf = (globalThis as {setImmediate?: (callback: () => void) => unknown}).setImmediate;

/**
 * Lets the connection go on with writes sent ahead while the batch plans:
 * the driver writes to and reads from its socket only between tasks, and a
 * batch that finds every row it needs in memory never leaves its own.
 */
export async function letSentWritesRun(state: BatchState): Promise<void> {
  if (state.held?.running && setImmediateOf) await new Promise<void>((resolve) => setImmediateOf(resolve));
}

/**
 * Sends the batch's held writes and waits until the database has taken all
 * of them, answering with the first failure; called before every read and
 * at the end of the batch.
 */
export async function flushPendingWrites(tx: MutatorTx, state: BatchState): Promise<void> {
  const held = state.held;
  if (!isServer(tx) || !held) return;
  if (held.pending.length) sendHeld(held);
  // Oldest first: a statement after a failed one fails only because the transaction is aborted.
  for (const sent of held.sent.splice(0)) await sent;
}

/**
 * The batch's transaction with row writes held back: they wait in
 * `state.held` and go out grouped, and every other use of the database
 * (a query, a statement, the sync engine's own writes) first sends what
 * waits and waits for it, so nothing ever reads around a held write. On the
 * client the transaction is returned as it is.
 */
export function withHeldWrites(tx: MutatorTx, state: BatchState): MutatorTx {
  if (!isServer(tx)) return tx;
  const raw = tx.dbTransaction;
  state.held = {db: raw, pending: [], sent: [], running: 0};
  const flush = () => flushPendingWrites(tx, state);
  // The wrappers are made once: a batch reads properties of its transaction
  // for every row, so a closure or a bound method per read added up.
  const query = async (text: string, params: unknown[]) => {
    await flush();
    return raw.query(text, params as never);
  };
  const db = new Proxy(raw, {
    get(target, prop, receiver) {
      if (prop === 'query') return query;
      return boundMember(target, prop, receiver);
    },
  });
  const tables = new Map<string, Crud | undefined>();
  const mutate = new Proxy(tx.mutate as unknown as Record<string, Crud>, {
    get(target, table: string) {
      if (tables.has(table)) return tables.get(table);
      const ops = target[table];
      let held: Crud | undefined;
      if (ops) {
        const wrap = (kind: keyof Crud) => async (row: PlainObject) => {
          await flush();
          return ops[kind](row);
        };
        held = {insert: wrap('insert'), update: wrap('update'), upsert: wrap('upsert'), delete: wrap('delete')};
      }
      tables.set(table, held);
      return held;
    },
  });
  const run = async (...args: unknown[]) => {
    await flush();
    return (tx.run as (...a: unknown[]) => unknown)(...args);
  };
  return new Proxy(tx, {
    get(target, prop, receiver) {
      if (prop === 'location') return target.location;
      if (prop === 'dbTransaction') return db;
      if (prop === 'mutate') return mutate;
      if (prop === 'run') return run;
      return boundMember(target, prop, receiver);
    },
  });
}

const BOUND = new WeakMap<object, Map<PropertyKey, {of: unknown; bound: unknown}>>();

/** A member of a wrapped object as the proxy hands it out: methods bound to the object, once each. */
function boundMember(target: object, prop: PropertyKey, receiver: unknown): unknown {
  const value = Reflect.get(target, prop, receiver) as unknown;
  if (typeof value !== 'function') return value;
  let members = BOUND.get(target);
  if (!members) BOUND.set(target, (members = new Map()));
  const known = members.get(prop);
  if (known && known.of === value) return known.bound;
  const bound = (value as (...a: unknown[]) => unknown).bind(target);
  members.set(prop, {of: value, bound});
  return bound;
}

function crud(tx: MutatorTx, table: TableName): Crud {
  return (tx.mutate as unknown as Record<string, Crud>)[table]!;
}

function isServer(tx: MutatorTx): tx is Extract<MutatorTx, {location: 'server'}> {
  return tx.location === 'server';
}

async function sqlRows(tx: MutatorTx, text: string, params: unknown[]): Promise<PlainObject[]> {
  if (!isServer(tx)) return [];
  return [...(await tx.dbTransaction.query(text, params))] as PlainObject[];
}

/** The row as stored, bypassing the read rules (server only). */
async function storedRow(tx: MutatorTx, table: TableName, id: string, state?: BatchState): Promise<PlainObject | undefined> {
  if (state?.rows.has(table, id)) return state.rows.get(table, id) ?? undefined;
  const rows = await sqlRows(tx, `SELECT * FROM "${table}" WHERE "id" = $1`, [id]);
  state?.rows.set(table, id, rows[0] ?? null);
  return rows[0];
}

/** Whether the member may read the row and it meets the rule list (when one is given). */
async function rowPasses(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  table: TableName,
  id: string,
  list?: readonly Rule[],
  state?: BatchState,
  row?: PlainObject,
): Promise<boolean> {
  if (state && isServer(tx)) {
    const known = knownRowPasses(ctx, table, id, list, state, row);
    if (known !== undefined) return known;
  }
  if (!list && state?.readable.has(table, id)) return state.readable.get(table, id)!;
  const links = PARENT_LINKS[table];
  const own = TABLE_PERMISSIONS[table].row;
  const ownList = !list || list === own.insert || list === own.update.preMutation || list === own.update.postMutation || list === own.delete;
  if (links && !row && isServer(tx)) row = await storedRow(tx, table, id, state);
  if (links && !row && isServer(tx)) {
    if (!list) state?.readable.set(table, id, false);
    return false;
  }
  if (links && row && ownList && ctx.sub && ctx.role) {
    let ok = false;
    for (const [column, parent] of links) {
      const parentId = row[column];
      if (typeof parentId === 'string' && (await rowPasses(tx, ctx, parent, parentId, undefined, state))) {
        ok = true;
        break;
      }
    }
    if (!list) state?.readable.set(table, id, ok);
    return ok;
  }
  let q = applyReadPermissions(table, queryBuilder[table], ctx) as unknown as {
    where(...a: unknown[]): typeof q;
    one(): unknown;
  };
  q = q.where('id', id);
  if (list) q = q.where((eb: never) => ruleListCondition(list, ctx, eb));
  const found = await tx.run(q.one() as never);
  const ok = found !== undefined && found !== null;
  if (!list) state?.readable.set(table, id, ok);
  return ok;
}

/** `rowPasses`, answered at once where the batch's known rows decide it, so that the caller need not wait. */
function rowPassesNow(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  table: TableName,
  id: string,
  list: readonly Rule[] | undefined,
  state: BatchState,
  row?: PlainObject,
): boolean | Promise<boolean> {
  const known = isServer(tx) ? knownRowPasses(ctx, table, id, list, state, row) : undefined;
  return known ?? rowPasses(tx, ctx, table, id, list, state, row);
}

const REFERENCE_COLUMNS = new Map<TableName, [column: string, dest: TableName][]>();

/** The columns of a table that name one row of another table by its id, as its relationships declare them. */
function referenceColumns(table: TableName): [column: string, dest: TableName][] {
  let found = REFERENCE_COLUMNS.get(table);
  if (found) return found;
  found = [];
  const relationships = (syncSchema.relationships as Record<string, Record<string, unknown>>)[table] ?? {};
  for (const rels of Object.values(relationships)) {
    const rel = (rels as {sourceField: string[]; destField: string[]; destSchema: string; cardinality: string}[])[0];
    if (!rel || rel.cardinality !== 'one' || rel.sourceField.length !== 1 || rel.destField[0] !== 'id') continue;
    const column = rel.sourceField[0]!;
    if (column !== 'id') found.push([column, rel.destSchema as TableName]);
  }
  REFERENCE_COLUMNS.set(table, found);
  return found;
}

/**
 * `rowPasses` on the server where the batch's known rows and checks decide it
 * without a query or a wait (a row readable through a parent already found
 * readable); undefined where it must read or ask the read rules.
 */
function knownRowPasses(
  ctx: SyncAuthContext,
  table: TableName,
  id: string,
  list: readonly Rule[] | undefined,
  state: BatchState,
  row: PlainObject | undefined,
): boolean | undefined {
  if (!list) {
    const known = state.readable.get(table, id);
    if (known !== undefined) return known;
  }
  const links = PARENT_LINKS[table];
  if (!links) return undefined;
  const own = TABLE_PERMISSIONS[table].row;
  const ownList = !list || list === own.insert || list === own.update.preMutation || list === own.update.postMutation || list === own.delete;
  if (!row) {
    const stored = knownRow(state, table, id);
    if (stored === undefined) return undefined;
    if (stored === null) {
      if (!list) state.readable.set(table, id, false);
      return false;
    }
    row = stored;
  }
  if (!(ownList && ctx.sub && ctx.role)) return undefined;
  let ok = false;
  for (let i = 0; i < links.length; i++) {
    const parentId = row[links[i]![0]];
    if (typeof parentId !== 'string') continue;
    const passes = knownRowPasses(ctx, links[i]![1], parentId, undefined, state, undefined);
    if (passes === undefined) return undefined;
    if (passes) {
      ok = true;
      break;
    }
  }
  if (!list) state.readable.set(table, id, ok);
  return ok;
}

async function readableRow(tx: MutatorTx, ctx: SyncAuthContext, table: TableName, id: string): Promise<PlainObject | undefined> {
  const q = applyReadPermissions(table, queryBuilder[table], ctx) as unknown as {where(c: string, v: string): {one(): unknown}};
  return (await tx.run(q.where('id', id).one() as never)) as PlainObject | undefined;
}

export async function loadEicrOrEicReport(tx: MutatorTx, ctx: SyncAuthContext, id: string): Promise<PlainObject | undefined> {
  return (await readableRow(tx, ctx, 'eicr_reports', id)) ?? (await readableRow(tx, ctx, 'eic_reports', id));
}

// Module functions rather than closures: they run for every row of a batch.
async function boardReports(tx: MutatorTx, boardId: unknown, state?: BatchState): Promise<string[]> {
  if (typeof boardId !== 'string') return [];
  const board = await storedRow(tx, 'distribution_boards', boardId, state);
  return board ? [board.reportId, board.eicReportId].filter((v): v is string => typeof v === 'string') : [];
}

async function circuitBoard(tx: MutatorTx, circuitId: unknown, state?: BatchState): Promise<unknown> {
  if (typeof circuitId !== 'string') return undefined;
  return (await storedRow(tx, 'report_circuits', circuitId, state))?.boardId;
}

/** The EICRs, EICs and COCs that rows of a table belong to (server only). */
export async function collectTouchedReportIds(
  tx: MutatorTx,
  table: string,
  rows: readonly PlainObject[],
  state?: BatchState,
): Promise<string[]> {
  if (state && isServer(tx)) {
    const known = knownTouchedReportIds(table, rows, state);
    if (known) return known;
  }
  const ids = new Set<string>();
  for (const row of rows) {
    if (table === 'eicr_reports' || table === 'eic_reports') {
      if (typeof row.id === 'string') ids.add(row.id);
    } else if (table === 'distribution_boards') {
      for (const key of ['reportId', 'eicReportId']) if (typeof row[key] === 'string') ids.add(row[key] as string);
    } else if (table === 'report_circuits') {
      for (const id of await boardReports(tx, row.boardId, state)) ids.add(id);
    } else if (table === 'report_circuit_tests') {
      for (const id of await boardReports(tx, await circuitBoard(tx, row.circuitId, state), state)) ids.add(id);
    }
  }
  return [...ids];
}

/** A row as the batch knows it: null when absent or not named by a text id, undefined when not known yet. */
function knownRow(state: BatchState, table: TableName, id: unknown): PlainObject | null | undefined {
  if (typeof id !== 'string') return null;
  const row = state.rows.get(table, id);
  return row !== undefined ? row : state.rows.has(table, id) ? null : undefined;
}

/** `collectTouchedReportIds` from the batch's known rows alone; undefined when it would have to read one. */
function knownTouchedReportIds(table: string, rows: readonly PlainObject[], state: BatchState): string[] | undefined {
  // Indexed loops and no scratch arrays: this runs twice for every operation of a batch.
  const ids: string[] = [];
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]!;
    let board: PlainObject | null | undefined;
    if (table === 'eicr_reports' || table === 'eic_reports') {
      addReportId(ids, row.id);
      continue;
    } else if (table === 'distribution_boards') {
      board = row;
    } else if (table === 'report_circuits') {
      board = knownRow(state, 'distribution_boards', row.boardId);
    } else if (table === 'report_circuit_tests') {
      const circuit = knownRow(state, 'report_circuits', row.circuitId);
      if (circuit === undefined) return undefined;
      board = knownRow(state, 'distribution_boards', circuit?.boardId);
    } else {
      continue;
    }
    if (board === undefined) return undefined;
    if (board) {
      addReportId(ids, board.reportId);
      addReportId(ids, board.eicReportId);
    }
  }
  return ids;
}

function addReportId(ids: string[], id: unknown): void {
  if (typeof id === 'string' && !ids.includes(id)) ids.push(id);
}

export async function scheduleQsReconciliation(tx: MutatorTx, ctx: SyncAuthContext, reportIds: Iterable<string>): Promise<void> {
  if (!isServer(tx)) return;
  for (const id of [...new Set(reportIds)].sort()) {
    if (await loadEicrOrEicReport(tx, ctx, id)) {
      await sqlRows(
        tx,
        `INSERT INTO kelvanor_private.kelvanor_qs_reconciliation_jobs
           ("companyId", "reportId", generation, attempts, "lastError", "availableAt")
         VALUES ($1, $2, gen_random_uuid(), 0, NULL, now())
         ON CONFLICT ("companyId", "reportId") DO UPDATE
           SET generation = EXCLUDED.generation, attempts = 0, "lastError" = NULL, "availableAt" = now()`,
        [ctx.companyId, id],
      );
    } else {
      await sqlRows(tx, `DELETE FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "companyId" = $1 AND "reportId" = $2`, [ctx.companyId, id]);
    }
  }
}

async function markTouched(tx: MutatorTx, ctx: SyncAuthContext, ids: Iterable<string>, state: BatchState): Promise<void> {
  if (state.touchedReportIds) for (const id of ids) state.touchedReportIds.add(id);
  else await scheduleQsReconciliation(tx, ctx, ids);
}

/** A report row: one of the report tables and its id. */
export interface ReportRef {
  table: TableName;
  id: string;
}

/** The columns of a child row that name its report directly. */
const REPORT_COLUMNS: Partial<Record<TableName, [column: string, report: TableName][]>> = {
  distribution_boards: [['reportId', 'eicr_reports'], ['eicReportId', 'eic_reports']],
  report_observations: [['reportId', 'eicr_reports']],
  remedial_links: [['eicrReportId', 'eicr_reports'], ['minorWorksReportId', 'minor_works_reports']],
  el_logbook_reports: [['logbookId', 'el_logbooks']],
  el_lighting_assets: [['logbookId', 'el_logbooks']],
  el_lighting_results: [['logbookId', 'el_logbooks'], ['reportId', 'el_logbook_reports']],
  el_lighting_faults: [['logbookId', 'el_logbooks'], ['reportId', 'el_logbook_reports']],
  el_lighting_repairs: [['logbookId', 'el_logbooks'], ['reportId', 'el_logbook_reports']],
};

/** The columns of a child row that name another child row, whose reports it shares. */
const CHILD_PARENT_COLUMNS: Partial<Record<TableName, [column: string, parent: TableName][]>> = {
  report_circuits: [['boardId', 'distribution_boards']],
  report_circuit_tests: [['circuitId', 'report_circuits']],
  remedial_links: [['observationId', 'report_observations']],
  el_lighting_results: [['assetId', 'el_lighting_assets']],
  el_lighting_faults: [['resultId', 'el_lighting_results'], ['assetId', 'el_lighting_assets']],
  el_lighting_repairs: [['faultId', 'el_lighting_faults'], ['assetId', 'el_lighting_assets']],
};

/**
 * Every report a row belongs to, through every parent column it names: a
 * board names an EICR and an EIC, a circuit reaches them through its board,
 * a remedial link names an EICR, a minor works report and an observation.
 * Rows are read as stored (server, including rows written earlier in the
 * batch) or from the replica (client).
 */
export async function reportsOfRow(tx: MutatorTx, table: TableName, row: PlainObject, state: BatchState, depth = 0): Promise<ReportRef[]> {
  const found: ReportRef[] = [];
  // On the server the rows it passes through are nearly always known to the
  // batch already: then the answer needs no wait (a batch asks for every row).
  if (isServer(tx) && knownReportsOfRow(table, row, state, depth, found)) return found;
  found.length = 0;
  await addReportsOfRow(tx, table, row, state, depth, found);
  return found;
}

function addReport(found: ReportRef[], table: TableName, id: string): void {
  for (let i = 0; i < found.length; i++) if (found[i]!.table === table && found[i]!.id === id) return;
  found.push({table, id});
}

async function addReportsOfRow(tx: MutatorTx, table: TableName, row: PlainObject, state: BatchState, depth: number, found: ReportRef[]): Promise<void> {
  for (const [column, report] of REPORT_COLUMNS[table] ?? []) {
    const id = row[column];
    if (typeof id === 'string') addReport(found, report, id);
  }
  if (depth >= 4) return;
  for (const [column, parent] of CHILD_PARENT_COLUMNS[table] ?? []) {
    const id = row[column];
    if (typeof id !== 'string') continue;
    const parentRow = isServer(tx) ? await storedRow(tx, parent, id, state) : await readLocal(tx, parent, id);
    if (parentRow) await addReportsOfRow(tx, parent, parentRow, state, depth + 1, found);
  }
}

/** `addReportsOfRow` from the batch's known rows alone; false when it would have to read one. */
function knownReportsOfRow(table: TableName, row: PlainObject, state: BatchState, depth: number, found: ReportRef[]): boolean {
  // Indexed loops: several calls for every operation, and a for-of over
  // pairs makes iterator objects wherever the code is not optimised yet.
  const reports = REPORT_COLUMNS[table];
  if (reports) {
    for (let i = 0; i < reports.length; i++) {
      const id = row[reports[i]![0]];
      if (typeof id === 'string') addReport(found, reports[i]![1], id);
    }
  }
  if (depth >= 4) return true;
  const parents = CHILD_PARENT_COLUMNS[table];
  if (!parents) return true;
  for (let i = 0; i < parents.length; i++) {
    const id = row[parents[i]![0]];
    if (typeof id !== 'string') continue;
    const parent = parents[i]![1];
    const parentRow = state.rows.get(parent, id);
    if (parentRow === undefined) return false;
    if (parentRow && !knownReportsOfRow(parent, parentRow, state, depth + 1, found)) return false;
  }
  return true;
}

/**
 * The advisory-lock key of one report: every writer of a report's content (a sync batch,
 * the lock and unlock routes) takes it, so they run one after another.
 */
export function reportLockKey(reportId: string): string {
  return `report:${reportId}`;
}

/**
 * Marks a lock key that stands for the row lock of a stored row rather than an
 * advisory lock (no advisory key starts with a NUL). Row locks live in the rows
 * themselves, not in the server's shared lock table, so a batch may hold one
 * for every row it writes.
 */
export const ROW_LOCK_PREFIX = '\u0000row\u0000';

export function rowLockKey(table: TableName, id: string): string {
  return `${ROW_LOCK_PREFIX}${table}\u0000${id}`;
}

/** The table and id of a `rowLockKey`, or undefined for an advisory key. */
export function rowOfLockKey(key: string): [table: TableName, id: string] | undefined {
  if (!key.startsWith(ROW_LOCK_PREFIX)) return undefined;
  const rest = key.slice(ROW_LOCK_PREFIX.length);
  const split = rest.indexOf('\u0000');
  return [rest.slice(0, split) as TableName, rest.slice(split + 1)];
}

/**
 * How many advisory keys the ids not stored yet of one table and company
 * share. A batch of ten thousand new rows then holds at most this many
 * advisory locks per table (the server's lock table has room for a few
 * thousand in all), and two writers of different new ids wait for each other
 * only when the ids fall into one bucket.
 */
export const NEW_ROW_BUCKETS = 256;

/** The advisory key that serialises the writers of an id not stored yet (two creations of one row). */
export function newRowLockKey(table: TableName, companyId: string, id: string): string {
  // FNV-1a: the same bucket on every server, whatever its hash seed.
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 0x01000193);
  return `${table}:new:${companyId}:${(hash >>> 0) % NEW_ROW_BUCKETS}`;
}

/**
 * The lock keys one operation needs (server only): one per report
 * its row belongs to before and after the write, so that a batch holds a
 * handful of locks however many rows it writes, and two batches on one
 * report run one after the other. A stored row outside reports takes its
 * own row lock (`rowLockKey`), and an id not stored yet one of a bounded set
 * of advisory keys of its table within the member's company
 * (`newRowLockKey`): so writers of the same row or new id run one after the
 * other, and an edit of another row does not wait for the batch. A row whose
 * report cannot be found locks itself. `planned` holds the rows as the batch
 * will leave them, so a circuit of a board created in the same batch finds
 * the board's report.
 */
export function lockKeysOf(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  op: RowOperation,
  state: BatchState,
  planned: BatchState,
  keys: Set<string>,
): Promise<void> | undefined {
  if (!isTableName(op.table) || typeof op.data.id !== 'string') return undefined;
  const table = op.table;
  const id = op.data.id;
  if (REPORT_TABLES.has(table) && !REPORT_COLUMNS[table]) {
    keys.add(reportLockKey(id));
    return undefined;
  }
  // Answered without a wait where the batch knows the rows (it runs once or twice
  // for every operation); only a row it has not read makes the caller wait.
  const known = isServer(tx) ? knownRow(state, table, id) : undefined;
  if (known === undefined) return storedRow(tx, table, id, state).then((stored) => lockKeysOfStored(tx, ctx, op, table, id, stored, state, planned, keys));
  return lockKeysOfStored(tx, ctx, op, table, id, known ?? undefined, state, planned, keys);
}

function lockKeysOfStored(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  op: RowOperation,
  table: TableName,
  id: string,
  stored: PlainObject | undefined,
  state: BatchState,
  planned: BatchState,
  keys: Set<string>,
): Promise<void> | undefined {
  if (table === 'qs_notifications') {
    const reportId = op.data.reportId ?? stored?.reportId;
    keys.add(typeof reportId === 'string' ? reportLockKey(reportId) : `${table}:${id}`);
    return undefined;
  }
  if (!REPORT_COLUMNS[table] && !CHILD_PARENT_COLUMNS[table]) {
    keys.add(stored ? rowLockKey(table, id) : newRowLockKey(table, ctx.companyId ?? '', id));
    return undefined;
  }
  // The row as stored, and as the batch leaves it (its data itself when nothing is stored).
  const after = op.operation === 'delete' ? undefined : stored ? {...stored, ...op.data} : op.data;
  const server = isServer(tx);
  const before: ReportRef[] = [];
  const afterRefs: ReportRef[] = [];
  const beforeKnown = !stored || (server && knownReportsOfRow(table, stored, state, 0, before));
  const afterKnown = !after || (server && knownReportsOfRow(table, after, planned, 0, afterRefs));
  if (beforeKnown && afterKnown) {
    addLockKeys(keys, table, id, before, afterRefs);
    return undefined;
  }
  return (async () => {
    const refsBefore = beforeKnown ? before : await reportsOfRow(tx, table, stored!, state);
    const refsAfter = afterKnown ? afterRefs : await reportsOfRow(tx, table, after!, planned);
    addLockKeys(keys, table, id, refsBefore, refsAfter);
  })();
}

function addLockKeys(keys: Set<string>, table: TableName, id: string, before: readonly ReportRef[], after: readonly ReportRef[]): void {
  for (let i = 0; i < before.length; i++) keys.add(reportLockKey(before[i]!.id));
  for (let i = 0; i < after.length; i++) keys.add(reportLockKey(after[i]!.id));
  if (REPORT_TABLES.has(table)) keys.add(reportLockKey(id));
  else if (before.length + after.length === 0) keys.add(`${table}:${id}`);
}

async function readLocal(tx: MutatorTx, table: TableName, id: string): Promise<PlainObject | undefined> {
  const q = queryBuilder[table] as unknown as {where(c: string, v: string): {one(): unknown}};
  return (await tx.run(q.where('id', id).one() as never)) as PlainObject | undefined;
}

// What deleting a row takes with it, as one statement: the boards of a report
// with their circuits and test results, its observations with their remedial
// links, a minor works report's remedial links, an observation's remedial links. (The lighting tables refuse
// deletes through sync.) Each returns the (table, id) of every row it removed.
const BOARD_CONTENT = (boards: string) => `
  circuits AS (DELETE FROM "report_circuits" WHERE "boardId" IN (SELECT id FROM ${boards}) RETURNING id),
  tests AS (DELETE FROM "report_circuit_tests" WHERE "circuitId" IN (SELECT id FROM circuits) RETURNING id)`;
const BOARD_ROWS = `SELECT 'report_circuits', id FROM circuits UNION ALL SELECT 'report_circuit_tests', id FROM tests`;
const CASCADES: Partial<Record<TableName, string>> = {
  distribution_boards: `WITH target AS (SELECT $1::text AS id), ${BOARD_CONTENT('target')} ${BOARD_ROWS}`,
  eicr_reports: `WITH
    boards AS (DELETE FROM "distribution_boards" WHERE "reportId" = $1 RETURNING id), ${BOARD_CONTENT('boards')},
    observations AS (DELETE FROM "report_observations" WHERE "reportId" = $1 RETURNING id),
    links AS (DELETE FROM "remedial_links" WHERE "eicrReportId" = $1 OR "observationId" IN (SELECT id FROM observations) RETURNING id)
    SELECT 'distribution_boards', id FROM boards UNION ALL ${BOARD_ROWS}
    UNION ALL SELECT 'report_observations', id FROM observations UNION ALL SELECT 'remedial_links', id FROM links`,
  eic_reports: `WITH boards AS (DELETE FROM "distribution_boards" WHERE "eicReportId" = $1 RETURNING id), ${BOARD_CONTENT('boards')}
    SELECT 'distribution_boards', id FROM boards UNION ALL ${BOARD_ROWS}`,
  minor_works_reports: `WITH links AS (DELETE FROM "remedial_links" WHERE "minorWorksReportId" = $1 RETURNING id)
    SELECT 'remedial_links', id FROM links`,
  // Every path that deletes an observation ends here, so its remedial links go
  // with it; the linked Minor Works certificate stays.
  report_observations: `WITH links AS (DELETE FROM "remedial_links" l USING "report_observations" o
      WHERE o."id" = $1 AND l."observationId" = o."id" AND l."eicrReportId" = o."reportId" RETURNING l.id)
    SELECT 'remedial_links', id FROM links`,
};

// A deleted report's smart-label links go with it, and a label of its company paired with
// it is released (no report, no pairing) so that it can be paired again.
const LABEL_RELEASE = `WITH
  links AS (DELETE FROM "smart_label_links" WHERE "reportId" = $1 RETURNING id),
  labels AS (UPDATE "smart_labels" SET "reportId" = NULL, "reportType" = NULL, "pairedAt" = NULL
    WHERE "reportId" = $1 AND "companyId" = $2 RETURNING id)
  SELECT 'smart_label_links', id, true AS gone FROM links UNION ALL SELECT 'smart_labels', id, false FROM labels`;

/** Deletes the rows that belong to a row being deleted, in the same transaction (server only). */
async function deleteContent(tx: MutatorTx, table: TableName, id: string, state: BatchState, companyId: unknown): Promise<void> {
  if (!isServer(tx)) return;
  const statement = CASCADES[table];
  const rows = statement ? ([...(await tx.dbTransaction.query(statement, [id]))] as unknown as Record<string, string>[]) : [];
  if (REPORT_TABLES.has(table) && table !== 'el_logbooks') {
    rows.push(...([...(await tx.dbTransaction.query(LABEL_RELEASE, [id, String(companyId ?? '')]))] as unknown as Record<string, string>[]));
  }
  for (const row of rows) {
    const [childTable, childId, gone = true] = Object.values(row) as [string, string, boolean?];
    // Later operations of the batch must see deleted rows as gone and re-read changed ones.
    if (gone) state.rows.set(childTable, childId, null);
    else state.rows.delete(childTable, childId);
    state.readable.delete(childTable, childId);
  }
}

/** The replica's side of an observation's cascade, so a deleted link leaves the screen before the server answers. */
async function deleteLocalRemedialLinks(tx: MutatorTx, observationId: string): Promise<void> {
  const observation = await readLocal(tx, 'report_observations', observationId);
  if (!observation) return;
  const links = (await tx.run(queryBuilder.remedial_links.where('observationId', observationId) as never)) as PlainObject[];
  for (const link of links) {
    if (link.eicrReportId === observation.reportId) await crud(tx, 'remedial_links').delete({id: link.id});
  }
}

function validateFieldPath(op: RowOperation, table: TableName, data: PlainObject): void {
  const path = op.fieldPath!;
  const column = path[0];
  const columns = syncSchema.tables[table].columns as Record<string, {type: string}>;
  const ok =
    op.operation === 'update' &&
    isPlainObject(op.base) &&
    path.length > 0 &&
    path.every((k) => typeof k === 'string' && k.length > 0 && isSafeFieldKey(k)) &&
    (REPORT_TABLES.has(table) || FIELD_PATH_TABLES.has(table)) &&
    column !== undefined && Object.hasOwn(columns, column) && !FIELD_PATH_FORBIDDEN.has(column) &&
    Object.hasOwn(data, column) &&
    Object.keys(data).every((k) => k === 'id' || k === 'updatedAt' || k === column) &&
    (path.length === 1 || columns[column]!.type === 'json');
  if (!ok) throw new Error('Invalid report field update.');
}

/** Every field of data except updatedAt equals the stored row (absent equals null). */
function repeatsStoredRow(table: string, data: PlainObject, stored: PlainObject): boolean {
  return Object.keys(data).every((key) => {
    if (key === 'updatedAt') return true;
    const norm = (v: unknown) => (table === 'report_circuit_tests' ? normalizeTestValue(key, v) : v) ?? null;
    return isDeepEqual(norm(data[key]), norm(stored[key]));
  });
}

/**
 * Applies one row operation with every rule of the shared row mutator. On the
 * client it runs against the local replica and leaves the authoritative checks
 * to the server; on the server it runs inside the push transaction.
 */
export async function applyRowOperation(
  tx: MutatorTx,
  ctx: SyncAuthContext,
  op: RowOperation,
  state: BatchState = newBatchState(),
): Promise<PlainObject | undefined> {
  if (!ctx.sub || !ctx.companyId) throw new Error(NO_SESSION);
  if (!isTableName(op.table)) throw new Error('Unknown table.');
  const table = op.table;
  const server = isServer(tx);
  const operation = op.operation;
  let data = parseRowCopy(table, operation, op.data);
  let base: PlainObject | null | undefined = isPlainObject(op.base) ? withoutUndefined(op.base) : op.base;
  const id = data.id as string;

  if (table === 'report_circuit_tests' && operation !== 'delete') {
    for (let i = 0; i < NUMERIC_TEST_COLUMN_LIST.length; i++) {
      const col = NUMERIC_TEST_COLUMN_LIST[i]!;
      if (!Object.hasOwn(data, col)) continue;
      data[col] = normalizeTestValue(col, data[col]);
      if (!server && isPlainObject(base) && data[col] === null && normalizeTestValue(col, base[col]) === null) delete data[col];
    }
  }
  if (table === 'eicr_reports' && operation !== 'delete') {
    if (Object.hasOwn(data, 'part5_summary')) data.part5_summary = stripDerivedSummaryFields(data.part5_summary) as never;
    if (isPlainObject(base) && Object.hasOwn(base, 'part5_summary')) {
      base = {...base, part5_summary: stripDerivedSummaryFields(base.part5_summary)};
    }
  }

  // The batch nearly always knows the rows it asks for already: those are taken without a wait.
  const knownStored = server ? knownRow(state, table, id) : undefined;
  const stored = server ? (knownStored !== undefined ? knownStored ?? undefined : await storedRow(tx, table, id, state)) : undefined;
  const rowExists = server ? stored !== undefined : isPlainObject(base);

  if (ctx.role === 'office_staff') {
    if (REPORT_TABLES.has(table)) {
      const creating = (operation === 'insert' || operation === 'upsert') && !rowExists;
      if (!creating) {
        const before = (isPlainObject(base) ? base : stored) ?? {};
        const locked = !!stored?.lockReferenceNumber;
        if (operation === 'delete' || !isJobDetailsOnlyPatch(before, data, locked)) throw new Error(CERTIFICATE_EDIT_DENIED);
      }
    } else if (REPORT_CHILD_TABLES.has(table)) {
      // Only a new row of reports created in this batch, and every report it
      // names counts: a second parent column must not reach an existing one.
      const creating = (operation === 'insert' || operation === 'upsert') && !rowExists;
      const reports = creating ? await reportsOfRow(tx, table, data, state) : [];
      if (!creating || reports.length === 0 || !reports.every((r) => state.newReportIds.has(r.id))) {
        throw new Error(CERTIFICATE_EDIT_DENIED);
      }
    }
  }

  if (server && operation === 'delete' && REPORT_TABLES.has(table) && stored?.lockReferenceNumber) {
    throw new Error(LOCKED_REPORT);
  }
  if (server && LOCKED_CONTENT_TABLES.has(table)) {
    // The reports the row belongs to now and, unless it is deleted, after this write
    // (the row's data itself when there is no stored row to lay it over).
    const reports: ReportRef[] = [];
    const sides = operation === 'delete' ? [stored] : [stored, stored ? {...stored, ...data} : data];
    for (let side = 0; side < sides.length; side++) {
      const row = sides[side];
      if (!row) continue;
      const known: ReportRef[] = [];
      const refs = knownReportsOfRow(table, row, state, 0, known) ? known : await reportsOfRow(tx, table, row, state);
      for (let i = 0; i < refs.length; i++) addReport(reports, refs[i]!.table, refs[i]!.id);
    }
    for (let i = 0; i < reports.length; i++) {
      const ref = reports[i]!;
      const report = knownRow(state, ref.table, ref.id);
      if ((report !== undefined ? report : await storedRow(tx, ref.table, ref.id, state))?.lockReferenceNumber) throw new Error(LOCKED_REPORT);
    }
  }

  if (table === 'report_observations' && stored && operation !== 'delete') {
    data = stripObservationNumbering(data);
  }

  if (table === 'qs_notifications' && operation !== 'delete') {
    if (server) {
      if ((stored && stored.companyId !== ctx.companyId) ||
          (data.companyId !== undefined && data.companyId !== ctx.companyId) ||
          (stored && data.reportId !== undefined && data.reportId !== stored.reportId)) {
        throw new Error('This notification is outside your authorized company.');
      }
      const reportId = (data.reportId ?? stored?.reportId) as string | undefined;
      if (!reportId || !(await loadEicrOrEicReport(tx, ctx, reportId))) throw new Error(OUTSIDE_REPORT);
      await markTouched(tx, ctx, [reportId], state);
    }
    return undefined;
  }

  if (op.fieldPath) validateFieldPath(op, table, data);

  const effective = operation === 'upsert' ? (server && stored ? 'update' : 'insert') : operation;
  const permission = TABLE_PERMISSIONS[table].row;
  const list = effective === 'update' ? permission.update.preMutation : effective === 'insert' ? permission.insert : permission.delete;
  if (list.length === 0 && !(!server && operation === 'upsert' && permission.update.preMutation.length > 0)) {
    throw new Error('This operation is not permitted.');
  }

  let settled: PlainObject | undefined;
  if (server) {
    if (effective === 'update' && !stored) throw new Error(ROW_DELETED);
    if (operation === 'delete' && !stored) return undefined;

    if (operation !== 'delete') {
      const references = referenceColumns(table);
      for (let i = 0; i < references.length; i++) {
        const column = references[i]![0];
        const dest = references[i]![1];
        const value = data[column];
        if (value === undefined || value === null || (stored && stored[column] === value)) continue;
        if (dest === 'kanban_columns' && !(await storedRow(tx, dest, String(value), state))) continue;
        const passes = rowPassesNow(tx, ctx, dest, String(value), undefined, state);
        if (!(typeof passes === 'boolean' ? passes : await passes)) {
          throw new Error(`The ${column} reference is outside your authorized company.`);
        }
      }
    }

    if (stored) {
      if (table === 'user') {
        for (const field of ACCOUNT_FIELDS) {
          if (Object.hasOwn(data, field) && !isDeepEqual(data[field] ?? null, stored[field] ?? null)) {
            throw new Error(`The ${field} field must be changed through the account API.`);
          }
          if (operation === 'upsert' && !Object.hasOwn(data, field)) data[field] = stored[field] as never;
        }
      }
      for (const field of IMMUTABLE_FIELDS) {
        if (Object.hasOwn(data, field) && Object.hasOwn(stored, field) && !isDeepEqual(data[field], stored[field])) {
          throw new Error(`Cannot change ${field} through sync.`);
        }
      }
    }

    if (table === 'company_profile' && operation !== 'delete') {
      for (const field of COMPANY_ASSET_FIELDS) {
        if (!Object.hasOwn(data, field) || isDeepEqual(data[field] ?? null, stored?.[field] ?? null)) continue;
        if (!isOwnAssetReference(data[field], id)) throw new Error(`The ${field} field only takes an image uploaded to your company.`);
      }
    }

    if (stored) {
      const passes = rowPassesNow(tx, ctx, table, id, list, state, stored);
      if (!(typeof passes === 'boolean' ? passes : await passes)) throw new Error(OUTSIDE_ROW);
    }

    if (table === 'qs_notification_acks' && effective === 'insert') {
      if (data.userId !== ctx.sub) throw new Error(OUTSIDE_ROW);
      const repeat = await sqlRows(tx, `SELECT 1 FROM "qs_notification_acks" WHERE "notificationId" = $1 AND "userId" = $2`, [data.notificationId, data.userId]);
      if (repeat.length) return undefined;
      const inserted = await sqlRows(
        tx,
        `INSERT INTO "qs_notification_acks" ("id", "notificationId", "userId", "acknowledgedAt")
         VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING RETURNING "id"`,
        [id, data.notificationId, data.userId, data.acknowledgedAt],
      );
      if (inserted.length && !(await rowPasses(tx, ctx, table, id, permission.insert, state))) throw new Error(OUTSIDE_ROW);
      state.rows.delete(table, id);
      return undefined;
    }

    if (table === 'tester_equipment_defaults' && operation !== 'delete') {
      const merged = {...(stored ?? {}), ...data};
      const userRow = typeof merged.userId === 'string' ? await readableRow(tx, ctx, 'user', merged.userId) : undefined;
      const instrument = typeof merged.instrumentId === 'string' ? await readableRow(tx, ctx, 'testing_equipment', merged.instrumentId) : undefined;
      assertValidTesterDefault(merged, userRow, instrument);
    }

    if (base !== undefined) {
      if (operation === 'delete') {
        if (stored && isPlainObject(base) && rowChangedFromBase(table, base, stored)) throw new Error(ROW_CHANGED);
      } else if (base === null) {
        if (stored) {
          if (repeatsStoredRow(table, data, stored)) return undefined;
          throw new Error(ROW_EXISTS);
        }
      } else {
        if (!stored) throw new Error(ROW_DELETED);
        const current = table === 'eicr_reports' ? {...stored, part5_summary: stripDerivedSummaryFields(stored.part5_summary)} : stored;
        if (op.fieldPath) {
          const {patch, won} = mergeFieldPathChange(current, base, data, op.fieldPath, table, true);
          if (!won) {
            const column = op.fieldPath[0]!;
            settled = op.fieldPath.length === 1
              ? {id, [column]: current[column] ?? null}
              : setAtFieldPath({id}, op.fieldPath, getAtFieldPath(current, op.fieldPath));
            const parentKey = table === 'report_circuits' ? 'boardId' : table === 'report_circuit_tests' ? 'circuitId' : undefined;
            if (parentKey && column !== parentKey && current[parentKey] !== base[parentKey]) settled[parentKey] = current[parentKey];
          }
          data = patch;
        } else {
          data = threeWayMergeRow(base, data, current, undefined, table);
        }
      }
    }

    if (table === 'el_lighting_assets' && operation !== 'delete') {
      if (Object.hasOwn(data, 'alteration_history')) throw new Error('Register alteration history is server-owned.');
      if (stored) {
        const detailsChanged = Object.hasOwn(data, 'details') && !isDeepEqual(data.details, stored.details);
        const retiredChanged = Object.hasOwn(data, 'isRetired') && !isDeepEqual(data.isRetired ?? null, stored.isRetired ?? null);
        if (detailsChanged || retiredChanged) {
          const history = Array.isArray(stored.alteration_history) ? stored.alteration_history : [];
          data.alteration_history = [...history, {
            at: new Date().toISOString(),
            actorId: ctx.sub,
            previousDetails: stored.details,
            details: data.details ?? stored.details,
            retired: Boolean(data.isRetired ?? stored.isRetired),
          }] as never;
        }
      }
    }

    if (operation === 'delete' && (table === 'qs_notifications' || table === 'eicr_reports' || table === 'eic_reports')) {
      const reportId = table === 'qs_notifications' ? stored!.reportId : id;
      await sqlRows(tx, `DELETE FROM kelvanor_private.kelvanor_qs_reconciliation_jobs WHERE "companyId" = $1 AND "reportId" = $2`, [ctx.companyId, reportId]);
      if (table !== 'qs_notifications') {
        const gone = await sqlRows(tx, `DELETE FROM "qs_notifications" WHERE "reportId" = $1 RETURNING "id"`, [id]);
        // Later operations of the batch must see these notices as absent, not as cached.
        for (const row of gone) state.rows.set('qs_notifications', String(row.id), null);
      }
    }

    if (REPORT_TABLES.has(table) && operation !== 'delete') {
      // Checked on what is about to be written, after any merge: a signer the
      // stored row already records passes through an edit of the same block.
      for (const column of Object.keys(data)) {
        const value = data[column];
        if (value === null || typeof value !== 'object') continue;
        if (foreignSignerPaths(value, stored?.[column], ctx.sub).length > 0) throw new Error(FOREIGN_SIGNER);
      }
      for (const column of LOCK_COLUMNS) {
        if (Object.hasOwn(data, column) && !isDeepEqual(data[column] ?? null, stored?.[column] ?? null)) {
          throw new Error(`Cannot change ${column} through sync.`);
        }
      }
      if (stored?.lockReferenceNumber) {
        const {isClientAccessUnlocked: _released, ...rest} = data;
        if (!isJobDetailsOnlyPatch(stored, rest, true)) throw new Error(LOCKED_REPORT);
      }
    }

    if (ctx.role === 'office_staff' && stored && REPORT_TABLES.has(table) && operation !== 'delete') {
      if (!isJobDetailsOnlyPatch(stored, data, !!stored.lockReferenceNumber)) throw new Error(CERTIFICATE_EDIT_DENIED);
    }
  } else if (op.fieldPath && isPlainObject(base)) {
    const local = await readLocal(tx, table, id);
    if (!local) return undefined;
    data = mergeFieldPathChange(local, base, data, op.fieldPath, table, false).patch;
  }

  if (table === 'testing_equipment' && (operation === 'delete' || Object.hasOwn(data, 'instrumentType'))) {
    const previous = server ? stored : await readLocal(tx, table, id);
    if (operation === 'delete' || (previous && previous.instrumentType !== data.instrumentType)) {
      const defaults = (await tx.run(queryBuilder.tester_equipment_defaults.where('instrumentId', id) as never)) as PlainObject[];
      for (const row of defaults) {
        await crud(tx, 'tester_equipment_defaults').delete({id: row.id});
        state.rows.set('tester_equipment_defaults', String(row.id), null);
      }
    }
  }

  const storedReports = server && stored
    ? knownTouchedReportIds(table, [stored], state) ?? await collectTouchedReportIds(tx, table, [stored], state)
    : [];

  if (server && operation === 'delete' && stored) await deleteContent(tx, table, id, state, stored.companyId);
  if (!server && operation === 'delete' && table === 'report_observations') await deleteLocalRemedialLinks(tx, id);

  const writeAs = server && stored && base !== undefined && operation !== 'delete' ? 'update' : operation;
  const written = operation === 'delete' ? {id} : data;
  if ((Object.keys(written).length > 1 || operation === 'delete' || writeAs !== 'update') && !holdWrite(state, table, writeAs, written)) {
    await writeRow(tx, table, writeAs, written, state);
  }
  const rowNow = operation === 'delete' ? null : operation === 'insert' && stored ? stored : {...(stored ?? {}), ...data};
  state.readable.delete(table, id);
  if (server) state.rows.set(table, id, rowNow);

  if (server && rowNow) {
    const postList = effective === 'insert' ? permission.insert : permission.update.postMutation;
    const passes = rowPassesNow(tx, ctx, table, id, postList, state, rowNow);
    if (!(typeof passes === 'boolean' ? passes : await passes)) throw new Error(OUTSIDE_ROW);
    state.readable.set(table, id, true);
  }

  if (REPORT_TABLES.has(table) && (operation === 'insert' || operation === 'upsert') && !rowExists) {
    state.newReportIds.add(id);
  }

  if (server) {
    const after = rowNow ? knownTouchedReportIds(table, [rowNow], state) ?? await collectTouchedReportIds(tx, table, [rowNow], state) : [];
    const touched = storedReports.length ? [...storedReports, ...after] : after;
    if (touched.length) {
      if (state.touchedReportIds) for (let i = 0; i < touched.length; i++) state.touchedReportIds.add(touched[i]!);
      else await markTouched(tx, ctx, touched, state);
    }
  }

  return settled;
}

/** The four per-table mutators: each applies its row unconditionally. */
export function tableMutators(table: TableName) {
  const run = (operation: RowOperation['operation']) =>
    async ({tx, args, ctx}: {tx: MutatorTx; args: PlainObject; ctx: SyncAuthContext}) => {
      await applyRowOperation(tx, ctx, {table, operation, data: args});
    };
  return {insert: run('insert'), update: run('update'), upsert: run('upsert'), delete: run('delete')};
}
