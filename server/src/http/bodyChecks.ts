import {jsonProblemMessage, MAX_ARGS_DEPTH, textProblem, type JsonProblem} from '../../../web/data/jsonLimits.ts';
import {ApiError, validationError} from './errors.ts';

export const TOO_DEEP_BODY_DETAIL = `The request body is nested more than ${MAX_ARGS_DEPTH} levels deep.`;

/**
 * Refuses a request body the handlers must never see: nesting deeper than any
 * document of ours (answered 400), or text the database cannot store, a NUL
 * or a lone surrogate (answered 422 at the field, as other validation
 * failures are). Walks with an explicit stack. `fieldNames` renames body keys
 * to the names the client shows (the sign-in form's "username" is its e-mail).
 */
export function bodyRefusal(value: unknown, fieldNames: Readonly<Record<string, string>> = {}): ApiError | null {
  const stack: [unknown, number, (string | number)[]][] = [[value, 0, []]];
  while (stack.length) {
    const [current, depth, path] = stack.pop()!;
    const refuse = (problem: JsonProblem, at: (string | number)[]) =>
      validationError([
        {
          loc: ['body', ...at.map((p, i) => (i === 0 && typeof p === 'string' ? (fieldNames[p] ?? p) : p))],
          msg: jsonProblemMessage(problem),
          type: 'value_error.text',
        },
      ]);
    if (typeof current === 'string') {
      const problem = textProblem(current);
      if (problem) return refuse(problem, path);
      continue;
    }
    if (current === null || typeof current !== 'object') continue;
    if (depth >= MAX_ARGS_DEPTH) return new ApiError(400, TOO_DEEP_BODY_DETAIL);
    const entries: [string | number, unknown][] = Array.isArray(current) ? current.map((v, i) => [i, v]) : Object.entries(current);
    for (const [key, item] of entries) {
      if (typeof key === 'string') {
        const problem = textProblem(key);
        if (problem) return refuse(problem, [...path, key]);
      }
      stack.push([item, depth + 1, [...path, key]]);
    }
  }
  return null;
}

/**
 * Refuses a path or query value the database cannot take (a NUL or a lone
 * surrogate), answered 422 at its place like a body field; checked for every
 * route before its handler, so no query ever carries one.
 */
export function parameterRefusal(params: unknown, query: unknown): ApiError | null {
  for (const [where, values] of [
    ['path', params],
    ['query', query],
  ] as const) {
    if (values === null || typeof values !== 'object') continue;
    for (const [key, value] of Object.entries(values)) {
      for (const text of [key, ...[value].flat()]) {
        const problem = typeof text === 'string' ? textProblem(text) : null;
        if (problem) return validationError([{loc: [where, key], msg: jsonProblemMessage(problem), type: 'value_error.text'}]);
      }
    }
  }
  return null;
}
