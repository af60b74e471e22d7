import type {z} from 'zod';
import {validationError} from './errors.ts';

/** Parses a request part with a schema; a failure is the 422 form with each field's place. */
export function parseWith<T>(schema: z.ZodType<T>, value: unknown, where: 'body' | 'query' | 'path' = 'body'): T {
  const result = schema.safeParse(value);
  if (!result.success) {
    throw validationError(
      result.error.issues.map((issue) => ({
        loc: [where, ...issue.path.map((p) => (typeof p === 'number' ? p : String(p)))],
        msg: issue.message,
        type: issue.code,
      })),
    );
  }
  return result.data;
}
