import type {FastifyBaseLogger} from 'fastify';

/**
 * Said when the store fails under a push. It begins with the words the write
 * journal reads as "not yet", so the batch stays on the device and is sent
 * again; the database's own text stays in the server log.
 */
export const DATABASE_RETRY_MESSAGE =
  'Server acknowledgement pending. The server could not store this change just now; it remains saved on this device and will be sent again.';

/** Said for a fault of the server itself: retrying would fail the same way, so the batch goes to review. */
export const SERVER_FAULT_MESSAGE =
  'The server could not apply this change. It remains saved on this device for review.';

/**
 * A failure of the database or of the connection to it: PostgreSQL's own
 * errors, the driver's connection errors and the system's socket errors all
 * carry a code; the refusals the mutators throw never do.
 */
export function isDatabaseFailure(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  if (error.name === 'PostgresError') return true;
  const code = (error as {code?: unknown}).code;
  return typeof code === 'string' && code.length > 0;
}

/** A refusal the mutator code or the argument validation meant to say, word for word. */
function isDeliberateRefusal(error: unknown): error is Error {
  return error instanceof Error && (error.constructor === Error || error.name === 'InputValidationError' || error.name === 'ApplicationError');
}

/** The error a mutation answers with: the refusal itself, or a message that gives nothing internal away. */
export function publicMutationError(error: unknown, log: FastifyBaseLogger): Error {
  if (isDatabaseFailure(error)) {
    log.error({err: error}, '[Sync] database failure while applying a mutation');
    return new Error(DATABASE_RETRY_MESSAGE);
  }
  if (isDeliberateRefusal(error)) return error;
  log.error({err: error}, '[Sync] unexpected failure while applying a mutation');
  return new Error(SERVER_FAULT_MESSAGE);
}
