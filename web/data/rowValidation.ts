import {z} from 'zod';
import {isPlainObject} from '../base/merge.ts';
import {isPlainJson, jsonProblem, jsonProblemMessage, MAX_JSON_DEPTH, plainJsonCopy, textProblem, withoutUndefined} from './jsonLimits.ts';
import type {RowOperationKind} from './rowOperation.ts';
import {syncSchema, type TableName} from './schema.ts';

// Zero checks nothing at run time on the client, so every write is validated
// here against the table's declared columns before it reaches the replica.

const jsonValue: z.ZodType<unknown> = z.lazy(() =>
  z.union([z.string(), z.number().finite(), z.boolean(), z.null(), z.array(jsonValue), z.record(z.string(), jsonValue)]),
);

const COLUMN_TYPES: Readonly<Record<string, z.ZodType<unknown>>> = {
  string: z.string(),
  number: z.number().finite(),
  boolean: z.boolean(),
  json: jsonValue,
};

/** Built once per table and operation. */
export const ROW_SCHEMA_CACHE = new Map<string, z.ZodType<Record<string, unknown>>>();

function buildSchema(table: TableName, operation: RowOperationKind): z.ZodType<Record<string, unknown>> {
  const id = z.string().min(1);
  if (operation === 'delete') return z.strictObject({id});
  const columns = syncSchema.tables[table].columns as Record<string, {type: string; optional?: boolean}>;
  const shape: Record<string, z.ZodType<unknown>> = {};
  const whole = operation === 'insert' || operation === 'upsert';
  for (const [name, column] of Object.entries(columns)) {
    if (name === 'id') continue;
    let type = COLUMN_TYPES[column.type]!;
    if (column.optional) type = type.nullable();
    shape[name] = whole && !column.optional ? type : type.optional();
  }
  return z.strictObject({id, ...shape}) as unknown as z.ZodType<Record<string, unknown>>;
}

interface ColumnRule {
  type: string;
  optional: boolean;
}

interface TableRules {
  /** The columns in the schema's order, id first, as the row schemas declare them. */
  order: string[];
  rules: Map<string, ColumnRule>;
  /** Each column's place in `order`. */
  place: Map<string, number>;
  /** The columns other than the id that an inserted row must give. */
  required: string[];
}

const COLUMN_RULES = new Map<TableName, TableRules>();

function columnRules(table: TableName): TableRules {
  let found = COLUMN_RULES.get(table);
  if (!found) {
    const columns = syncSchema.tables[table].columns as Record<string, {type: string; optional?: boolean}>;
    const rules = new Map<string, ColumnRule>();
    for (const [name, column] of Object.entries(columns)) rules.set(name, {type: column.type, optional: !!column.optional});
    const order = ['id', ...Object.keys(columns).filter((name) => name !== 'id')];
    const required = order.filter((name) => name !== 'id' && !rules.get(name)!.optional);
    found = {order, rules, place: new Map(order.map((name, i) => [name, i])), required};
    COLUMN_RULES.set(table, found);
  }
  return found;
}

/**
 * `parseRowData` of the row's JSON round trip (`withoutUndefined`), found in
 * one pass over the row where it plainly passes: every write of a batch
 * comes this way, and the copy, the text checks and the row checks were
 * three walks over it. Anything in doubt takes the round trip and
 * `parseRowData`, which decides and words the refusal.
 */
export function parseRowCopy(table: TableName, operation: RowOperationKind, data: Record<string, unknown>): Record<string, unknown> {
  return plainRowCopy(table, operation, data) ?? parseRowData(table, operation, withoutUndefined(data));
}

function plainRowCopy(table: TableName, operation: RowOperationKind, data: Record<string, unknown>): Record<string, unknown> | undefined {
  // What the round trip would not copy as it stands.
  if (!isPlainObject(data) || Object.hasOwn(data, 'toJSON') || Object.hasOwn(data, '__proto__')) return undefined;
  const id = data.id;
  if (typeof id !== 'string' || id.length === 0 || textProblem(id)) return undefined;
  const {rules, place, required} = columnRules(table);
  // The columns given, kept in the schema's order as they are met (rows are
  // small); indexed loops, as this runs for every operation of a batch.
  const names: string[] = [];
  const values: unknown[] = [];
  const places: number[] = [];
  const keys = Object.keys(data);
  for (let k = 0; k < keys.length; k++) {
    const name = keys[k]!;
    let value = data[name];
    if (value === undefined) continue;
    if (name !== 'id') {
      if (operation === 'delete') return undefined;
      const rule = rules.get(name);
      if (!rule) return undefined;
      if (value === null) {
        if (!rule.optional) return undefined;
      } else if (rule.type === 'string') {
        if (typeof value !== 'string' || textProblem(value)) return undefined;
      } else if (rule.type === 'number') {
        if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
        if (value === 0) value = 0;
      } else if (rule.type === 'boolean') {
        if (typeof value !== 'boolean') return undefined;
      } else if (rule.type === 'json') {
        value = plainJsonCopy(value);
        if (value === undefined || !isPlainJson(value, MAX_JSON_DEPTH) || jsonProblem(value, MAX_JSON_DEPTH)) return undefined;
      } else {
        return undefined;
      }
    }
    const at = place.get(name)!;
    let j = names.length;
    for (; j > 0 && places[j - 1]! > at; j--) {
      names[j] = names[j - 1]!;
      values[j] = values[j - 1];
      places[j] = places[j - 1]!;
    }
    names[j] = name;
    values[j] = value;
    places[j] = at;
  }
  if (operation === 'insert' || operation === 'upsert') {
    for (let r = 0; r < required.length; r++) {
      const name = required[r]!;
      if (!Object.hasOwn(data, name) || data[name] === undefined) return undefined;
    }
  }
  // The row in the schema's order of columns, as the row schema gives it.
  const row: Record<string, unknown> = {};
  for (let i = 0; i < names.length; i++) row[names[i]!] = values[i];
  return row;
}

/** The zod schema of a table's rows for one kind of write, built once. */
export function rowSchema(table: TableName, operation: RowOperationKind): z.ZodType<Record<string, unknown>> {
  const key = `${table}:${operation}`;
  let schema = ROW_SCHEMA_CACHE.get(key);
  if (!schema) {
    schema = buildSchema(table, operation);
    ROW_SCHEMA_CACHE.set(key, schema);
  }
  return schema;
}

export function parseRowData(table: TableName, operation: RowOperationKind, data: unknown): Record<string, unknown> {
  // Checked before the schema walks the values: the store refuses NUL and
  // broken text, and a value nested without bound would exhaust the stack.
  if (data !== null && typeof data === 'object' && !Array.isArray(data)) {
    const record = data as Record<string, unknown>;
    for (const column of Object.keys(record)) {
      const problem = jsonProblem(record[column], MAX_JSON_DEPTH);
      if (problem) throw new Error(`Invalid ${table} data at ${column}: ${jsonProblemMessage(problem)}`);
    }
  }
  const result = rowSchema(table, operation).safeParse(data);
  if (!result.success) {
    const issue = result.error.issues[0];
    const where = issue?.path.length ? issue.path.join('.') : 'row';
    throw new Error(`Invalid ${table} data at ${where}: ${issue?.message ?? 'invalid value'}.`);
  }
  return result.data;
}
