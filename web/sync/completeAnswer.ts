import type {Format, Input, Node, Stream} from '@rocicorp/zero';

// The server's complete answer to a query, for the one-off reads that must not
// act on a partial replica (converting, duplicating or printing a report).
//
// Zero's own run(query, {type: 'complete'}) opens a view of the query first and
// keeps it up to date while the answer arrives: every row of the poke is pushed
// through the view one at a time, 2,441 pushes for a 40 x 30 EICR. Asking for
// the query and reading the replica once it holds the whole answer builds the
// view once, from rows already in place, and gives the same rows: the replica
// is advanced before Zero reports the query complete.
//
// That one read is taken straight from the query's pipeline into plain rows.
// A view that is read once and dropped needs none of what a live view keeps
// for the changes to come (reference counts, copy-on-write bookkeeping, a
// sorted insert per row): the pipeline already yields its rows in the query's
// order, which is the order a view sorts them into.

/** Zero's own default time to live of a query run to completion. */
export const COMPLETE_ANSWER_TTL = '5m';

/** The calls of the sync client this needs; a client without `materialize` is read through `run`. */
export interface CompleteAnswerClient {
  preload(query: never, options?: never): {complete: Promise<void>; cleanup(): void};
  run(query: never, options?: never): Promise<unknown>;
  materialize?(query: never, factory: never): unknown;
}

type SourceSchema = ReturnType<Input['getSchema']>;
type PlainRow = Record<string, unknown>;

/**
 * Whether every branch the answer shows comes straight from its own table.
 * A junction branch (a two-hop relationship) stands for the rows of the table
 * behind it, which only a live view folds together; such a query is read
 * through `run`.
 */
function readableAtOnce(schema: SourceSchema, format: Format): boolean {
  if (schema.isHidden) return false;
  return Object.entries(format.relationships).every(([name, childFormat]) => {
    const child = schema.relationships[name];
    return child === undefined || readableAtOnce(child, childFormat);
  });
}

/** The rows of a stream with the branches the format asks for, as a view shows them. */
function plainRows(nodes: Stream<Node | 'yield'>, schema: SourceSchema, format: Format): PlainRow[] {
  const rows: PlainRow[] = [];
  let previous: Node['row'] | undefined;
  for (const node of nodes) {
    if (node === 'yield') continue;
    // A view shows a row the pipeline yields twice (through two branches of an or) once.
    if (previous !== undefined && schema.compareRows(previous, node.row) === 0) continue;
    previous = node.row;
    const row: PlainRow = {...node.row};
    for (const name of Object.keys(node.relationships)) {
      const childFormat = format.relationships[name];
      if (childFormat === undefined) continue;
      const children = plainRows(node.relationships[name]!(), schema.relationships[name]!, childFormat);
      row[name] = childFormat.singular ? children[0] : children;
    }
    rows.push(row);
  }
  return rows;
}

const NOT_AT_ONCE = Symbol('read through run');

/** A view factory that reads the query's rows once and lets the view go at once. */
function readOnce(_query: unknown, input: Input, format: Format, onDestroy: () => void): unknown {
  try {
    const schema = input.getSchema();
    if (!readableAtOnce(schema, format)) return NOT_AT_ONCE;
    const rows = plainRows(input.fetch({}), schema, format);
    return format.singular ? rows[0] : rows;
  } finally {
    onDestroy();
  }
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
    const rows = client.materialize ? client.materialize(query as never, readOnce as never) : NOT_AT_ONCE;
    return (rows === NOT_AT_ONCE ? await client.run(query as never) : rows) as T;
  } finally {
    // The query stays synced for its time to live, as after Zero's complete run.
    cleanup();
  }
}
