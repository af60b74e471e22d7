import {useQuery} from '@rocicorp/zero/react';
import type {TTL} from '@rocicorp/zero';

/**
 * How long a query's rows stay synced after the last screen reading it goes
 * away: lists (clients, instruments, snippets) a long while so that coming
 * back to a screen is instant and offline, one record's details briefly.
 */
export const LIST_QUERY_OPTIONS = {ttl: '10m'} as const satisfies SyncQueryOptions;
export const DETAIL_QUERY_OPTIONS = {ttl: '30s'} as const satisfies SyncQueryOptions;

export interface SyncQueryOptions {
  enabled?: boolean;
  ttl?: TTL;
}

/**
 * "unknown": only local rows so far; "cached": rows the server confirmed on an
 * earlier connection; "complete": the server's answer has arrived; "error":
 * the server refused the query, with `retry` (and its older name `refetch`).
 */
export type SyncQueryStatus = ReturnType<typeof useQuery>[1];
export type SyncQueryStatusType = SyncQueryStatus['type'];

/**
 * The rows of one named query (`namedQueries.x(args)`), live as the local
 * replica changes: a list for list queries, the row or undefined for one-row
 * queries. No query (undefined, null, false) yields undefined; a disabled list
 * query yields an empty list and a disabled one-row query undefined.
 */
export const useSyncQuery: typeof useQuery = ((query: Parameters<typeof useQuery>[0], options?: SyncQueryOptions | boolean) =>
  useQuery(query, options)) as typeof useQuery;
