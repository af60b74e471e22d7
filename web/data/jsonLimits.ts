import type {z} from 'zod';
import {isPlainObject} from '../base/merge.ts';

/** The validator shape the sync engine takes (the Standard Schema interface). */
export interface SyncValidator<Input, Output> {
  readonly '~standard': {
    readonly version: 1;
    readonly vendor: string;
    readonly validate: (value: unknown) =>
      | {readonly value: Output; readonly issues?: undefined}
      | {readonly issues: readonly {readonly message: string; readonly path?: readonly PropertyKey[]}[]};
    readonly types?: {readonly input: Input; readonly output: Output} | undefined;
  };
}

/**
 * How deep a JSON column value may nest. The deepest report document (a
 * schedule page's board, its circuits and their results) stays under ten
 * levels, so this leaves a wide margin while keeping every recursive step
 * that later reads the value (validation, merging, storage) far from the
 * stack limit.
 */
export const MAX_JSON_DEPTH = 64;

/** Mutator and query arguments wrap column values in a few levels of their own. */
export const MAX_ARGS_DEPTH = MAX_JSON_DEPTH + 8;

export const TOO_DEEP_MESSAGE = `This change is nested too deeply to save (more than ${MAX_JSON_DEPTH} levels).`;
export const NUL_TEXT_MESSAGE = 'Text may not contain NUL characters.';
export const BROKEN_TEXT_MESSAGE = 'Text contains an invalid character sequence.';

export type JsonProblem = 'depth' | 'nul' | 'text';

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** Whether a text holds what the store refuses: a NUL character or a lone surrogate. */
export function textProblem(text: string): JsonProblem | null {
  if (text.includes('\u0000')) return 'nul';
  if (LONE_SURROGATE.test(text)) return 'text';
  return null;
}

/**
 * The first thing in a value that the store cannot take: nesting deeper than
 * maxDepth, a NUL character or a lone surrogate in a string or key. Walks
 * with an explicit stack, so a hostile value cannot overflow the call stack.
 */
export function jsonProblem(value: unknown, maxDepth: number, {text = true}: {text?: boolean} = {}): JsonProblem | null {
  // Most values checked are plain column values: answered without a walk.
  if (typeof value === 'string') return text ? textProblem(value) : null;
  if (value === null || typeof value !== 'object') return null;
  // Two parallel stacks rather than a pair per value: every push walks its
  // whole batch, and a pair for each of its values was garbage to collect.
  const values: unknown[] = [value];
  const depths: number[] = [0];
  while (values.length) {
    const current = values.pop();
    const depth = depths.pop()!;
    if (typeof current === 'string') {
      if (!text) continue;
      const problem = textProblem(current);
      if (problem) return problem;
      continue;
    }
    if (current === null || typeof current !== 'object') continue;
    if (depth >= maxDepth) return 'depth';
    if (Array.isArray(current)) {
      for (const item of current) {
        values.push(item);
        depths.push(depth + 1);
      }
    } else {
      const record = current as Record<string, unknown>;
      for (const key of Object.keys(record)) {
        const problem = text ? textProblem(key) : null;
        if (problem) return problem;
        values.push(record[key]);
        depths.push(depth + 1);
      }
    }
  }
  return null;
}

/**
 * Whether a value is plain JSON that a JSON schema of zod takes as it is:
 * text, a finite number, true or false, null, an array of such values, or an
 * object of the plain kind with only such values under its own, enumerable,
 * string keys. Validators use it to answer the common case without zod's
 * walk; a false here only means zod decides (and words the refusal).
 */
export function isPlainJson(value: unknown, maxDepth = MAX_ARGS_DEPTH, depth = 0): boolean {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value !== 'object' || depth >= maxDepth) return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) if (!(i in value) || !isPlainJson(value[i], maxDepth, depth + 1)) return false;
    return true;
  }
  return isPlainJsonRecord(value, maxDepth, depth);
}

/** An object of the plain kind whose members are all plain JSON (see `isPlainJson`). */
export function isPlainJsonRecord(value: unknown, maxDepth = MAX_ARGS_DEPTH, depth = 0): value is Record<string, unknown> {
  if (!isPlainObject(value)) return false;
  const keys = Object.keys(value);
  if (Reflect.ownKeys(value).length !== keys.length) return false;
  const record = value as Record<string, unknown>;
  for (const key of keys) {
    if (key === '__proto__' || !isPlainJson(record[key], maxDepth, depth + 1)) return false;
  }
  return true;
}

export function jsonProblemMessage(problem: JsonProblem): string {
  return problem === 'depth' ? TOO_DEEP_MESSAGE : problem === 'nul' ? NUL_TEXT_MESSAGE : BROKEN_TEXT_MESSAGE;
}

/**
 * A zod schema as the sync engine's validator that always answers at once:
 * arguments that nest too deeply or carry text the store refuses are turned
 * down before zod walks them, and anything zod itself throws becomes an
 * issue. (Zod's own adapter retries a throwing parse asynchronously, and the
 * sync engine never awaits that promise.)
 */
export function guardedValidator<S extends z.ZodType>(
  schema: S,
  maxDepth = MAX_ARGS_DEPTH,
  /**
   * The schema's own result for the values it can vouch for at once;
   * undefined leaves the value to zod. It vouches only for values that nest
   * no deeper than maxDepth, so those need no walk of their own.
   */
  fast?: (value: unknown) => z.output<S> | undefined,
): SyncValidator<z.input<S>, z.output<S>> {
  const fail = (message: string) => ({issues: [{message}]});
  return {
    '~standard': {
      version: 1,
      vendor: 'kelvanor',
      validate(value: unknown) {
        let quick: z.output<S> | undefined;
        try {
          quick = fast?.(value);
        } catch {
          quick = undefined;
        }
        if (quick !== undefined) return {value: quick};
        // Text is checked per column by the row validation, with the column's name.
        if (jsonProblem(value, maxDepth, {text: false})) return fail(TOO_DEEP_MESSAGE);
        try {
          const result = schema.safeParse(value);
          if (result.success) return {value: result.data as z.output<S>};
          return {issues: result.error.issues.map((issue) => ({message: issue.message, path: issue.path}))};
        } catch {
          return fail('These arguments could not be read.');
        }
      },
    },
  };
}

/** The value as a JSON round trip leaves it: undefined members dropped, a copy throughout. */
export function withoutUndefined<T extends Record<string, unknown>>(value: T): T {
  // Written out for the values a batch carries (already JSON, so the copy is
  // the round trip's result); anything else takes the round trip itself.
  const copy = jsonCopy(value, 0);
  return copy === NOT_PLAIN_JSON ? (JSON.parse(JSON.stringify(value)) as T) : (copy as T);
}

/** The JSON round trip of a value that is plain JSON apart from undefined members; undefined for anything else. */
export function plainJsonCopy(value: unknown): unknown {
  const copy = jsonCopy(value, 0);
  return copy === NOT_PLAIN_JSON ? undefined : copy;
}

const NOT_PLAIN_JSON = Symbol('not plain JSON');
const JSON_COPY_DEPTH = 100;

function jsonCopy(value: unknown, depth: number): unknown {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') return !Number.isFinite(value) ? NOT_PLAIN_JSON : value === 0 ? 0 : value;
  if (typeof value !== 'object' || depth > JSON_COPY_DEPTH) return NOT_PLAIN_JSON;
  if (Array.isArray(value)) {
    const out: unknown[] = new Array(value.length);
    for (let i = 0; i < value.length; i++) {
      const item = jsonCopy(value[i], depth + 1);
      if (item === NOT_PLAIN_JSON) return NOT_PLAIN_JSON;
      out[i] = item;
    }
    return out;
  }
  if (!isPlainObject(value) || Object.hasOwn(value, 'toJSON') || Object.hasOwn(value, '__proto__')) return NOT_PLAIN_JSON;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const member = (value as Record<string, unknown>)[key];
    if (member === undefined) continue;
    const item = jsonCopy(member, depth + 1);
    if (item === NOT_PLAIN_JSON) return NOT_PLAIN_JSON;
    out[key] = item;
  }
  return out;
}
