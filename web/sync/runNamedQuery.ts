import {namedQueries, type NamedQueryName} from '../data/queries.ts';
import type {JournalSyncClient} from '../offline/journal.ts';
import {completeAnswer, type CompleteAnswerClient} from './completeAnswer.ts';

/** The sync client as a named query run uses it: the journal's, and named queries by name. */
export type NamedQueryClient = JournalSyncClient & CompleteAnswerClient;

function connected(client: NamedQueryClient): boolean {
  // A device that knows it has no network cannot get the server's answer, though the
  // sync connection may not have noticed yet: waiting for it would never end.
  if ((globalThis as {navigator?: {onLine?: boolean}}).navigator?.onLine === false) return false;
  const name = client.connection?.state.current.name;
  return name === undefined || name === 'connected';
}

/** How often a wait for the server's answer checks that the connection is still up. */
export const CONNECTION_CHECK_MS = 500;
const DROPPED = Symbol('connection dropped');

/**
 * Runs a named query and answers its rows: the server's complete answer while connected,
 * the local replica's otherwise (an offline device works from what it holds). A connection
 * that drops while the answer is awaited would never bring it, so the replica answers then;
 * a slow server that is still connected is waited for, as only its answer is sure to be whole.
 */
export async function runNamedQuery<T = unknown>(client: NamedQueryClient, name: NamedQueryName, args: Record<string, string>): Promise<T> {
  const make = namedQueries[name] as unknown as (a: Record<string, string>) => unknown;
  const run = () => client.run(make(args) as never) as Promise<T>;
  if (!connected(client)) return run();
  let timer: ReturnType<typeof setInterval> | undefined;
  const dropped = new Promise<typeof DROPPED>((resolve) => {
    timer = setInterval(() => {
      if (!connected(client)) resolve(DROPPED);
    }, CONNECTION_CHECK_MS);
  });
  try {
    const answer = await Promise.race([completeAnswer<T>(client, make(args)), dropped]);
    return answer === DROPPED ? run() : answer;
  } finally {
    clearInterval(timer);
  }
}
