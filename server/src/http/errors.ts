/**
 * The one error type of the API layer. Every refusal the server answers is an
 * `ApiError`; anything else that escapes a handler is an internal fault and is
 * answered with a bare 500 whose body says nothing about the cause.
 */
export class ApiError extends Error {
  readonly status: number;
  readonly detail: unknown;
  readonly extra: Record<string, unknown> | undefined;

  constructor(status: number, detail: unknown, extra?: Record<string, unknown>) {
    super(typeof detail === 'string' ? detail : `HTTP ${status}`);
    this.status = status;
    this.detail = detail;
    this.extra = extra;
  }
}

export interface ValidationIssue {
  loc: (string | number)[];
  msg: string;
  type: string;
}

/** The 422 form that the web app's error reader turns into a field message. */
export function validationError(issues: ValidationIssue[]): ApiError {
  return new ApiError(422, issues);
}

export function invalidEmail(field = 'email', where = 'body'): ApiError {
  return validationError([{loc: [where, field], msg: 'value is not a valid email address', type: 'value_error.email'}]);
}

export const INTERNAL_ERROR_DETAIL = 'Internal server error';
/** The answer while the database cannot be reached; the client tries again later. */
export const DATABASE_UNAVAILABLE = 'Database unavailable';
