import {z} from 'zod';
import {jsonProblem, jsonProblemMessage, MAX_JSON_DEPTH} from './jsonLimits.ts';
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

export function parseRowData(table: TableName, operation: RowOperationKind, data: unknown): Record<string, unknown> {
  const key = `${table}:${operation}`;
  let schema = ROW_SCHEMA_CACHE.get(key);
  if (!schema) {
    schema = buildSchema(table, operation);
    ROW_SCHEMA_CACHE.set(key, schema);
  }
  // Checked before the schema walks the values: the store refuses NUL and
  // broken text, and a value nested without bound would exhaust the stack.
  if (data !== null && typeof data === 'object' && !Array.isArray(data)) {
    for (const [column, value] of Object.entries(data)) {
      const problem = jsonProblem(value, MAX_JSON_DEPTH);
      if (problem) throw new Error(`Invalid ${table} data at ${column}: ${jsonProblemMessage(problem)}`);
    }
  }
  const result = schema.safeParse(data);
  if (!result.success) {
    const issue = result.error.issues[0];
    const where = issue?.path.length ? issue.path.join('.') : 'row';
    throw new Error(`Invalid ${table} data at ${where}: ${issue?.message ?? 'invalid value'}.`);
  }
  return result.data;
}
