import type {FastifyBaseLogger} from 'fastify';

/**
 * Said when the store fails under a push. It begins with the words the write
 * journal reads as "not yet", so the batch stays on the device and is sent
 * again; the database's own text stays in the server log.
 */
export const DATABASE_RETRY_MESSAGE =
  'Server acknowledgement pending. The server could not store this change just now; it remains saved on this device and will be sent again.';

/** Said for a fault of the server itself: retrying would fail the same way, so the batch goes to review. */
export const SERVER_FAULT_MESSAGE = 'The server could not apply this change. It remains saved on this device for review.';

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

/** What the database's refusal of the data itself says, without its internals. */
function dataRefusal(error: Error): string | null {
  const {code, constraint_name: constraint} = error as {code?: string; constraint_name?: string};
  if (typeof code !== 'string') return null;
  // Integrity rules: the rule's name is kept, since the device's journal
  // repairs a batch that broke the board reference rule by reordering it.
  if (code.startsWith('23')) return `The store refused this change: it breaks the rule "${constraint ?? 'integrity'}".`;
  if (code.startsWith('22')) return 'The store refused a value of this change as invalid.';
  return null;
}

/** A refusal the mutator code or the argument validation meant to say, word for word. */
function isDeliberateRefusal(error: unknown): error is Error {
  return error instanceof Error && (error.constructor === Error || error.name === 'InputValidationError' || error.name === 'ApplicationError');
}

/**
 * The store as the sync engine uses it, answering its failures (opening a
 * transaction, a statement, the commit with its deferred checks) without the
 * database's text. The engine's own errors pass unchanged.
 */
export function withPublicFailures<P extends {transaction(...args: never[]): Promise<unknown>}>(provider: P, log: FastifyBaseLogger): P {
  const transaction = provider.transaction.bind(provider) as (...args: unknown[]) => Promise<unknown>;
  return Object.assign(Object.create(provider) as P, {
    transaction: (...args: unknown[]) =>
      transaction(...args).catch((error: unknown) => {
        throw isDatabaseFailure(error) ? publicMutationError(error, log) : error;
      }),
  });
}

/** The error a mutation answers with: the refusal itself, or a message that gives nothing internal away. */
export function publicMutationError(error: unknown, log: FastifyBaseLogger): Error {
  if (isDatabaseFailure(error)) {
    log.error({err: error}, '[Sync] database failure while applying a mutation');
    return new Error(dataRefusal(error as Error) ?? DATABASE_RETRY_MESSAGE);
  }
  if (isDeliberateRefusal(error)) return error;
  log.error({err: error}, '[Sync] unexpected failure while applying a mutation');
  return new Error(SERVER_FAULT_MESSAGE);
}
