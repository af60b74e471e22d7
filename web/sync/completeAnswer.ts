// The server's complete answer to a query, for the one-off reads that must not
// act on a partial replica (converting, duplicating or printing a report).
//
// Zero's own run(query, {type: 'complete'}) opens a view of the query first and
// keeps it up to date while the answer arrives: every row of the poke is pushed
// through the view one at a time, 2,441 pushes for a 40 x 30 EICR. Asking for
// the query and reading the replica once it holds the whole answer builds the
// view once, from rows already in place, and gives the same rows: the replica
// is advanced before Zero reports the query complete.

/** Zero's own default time to live of a query run to completion. */
export const COMPLETE_ANSWER_TTL = '5m';

/** The two calls of the sync client this needs. */
export interface CompleteAnswerClient {
  preload(query: never, options?: never): {complete: Promise<void>; cleanup(): void};
  run(query: never, options?: never): Promise<unknown>;
}

/**
 * Resolves with the query's rows once the server has sent all of them; fails
 * as the query fails. Like Zero's complete run it waits as long as the server
 * takes: callers that must not wait for a lost connection race it.
 */
export async function completeAnswer<T = unknown>(client: CompleteAnswerClient, query: unknown): Promise<T> {
  const {complete, cleanup} = client.preload(query as never, {ttl: COMPLETE_ANSWER_TTL} as never);
  try {
    await complete;
    return (await client.run(query as never)) as T;
  } finally {
    // The query stays synced for its time to live, as after Zero's complete run.
    cleanup();
  }
}
