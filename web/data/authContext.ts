/**
 * The member as the shared queries and mutators see it, on the client and on
 * the server. The server derives it from the verified access token; no part of
 * it ever comes from request arguments.
 */
export interface SyncAuthContext {
  /** User id; empty when signed out. */
  sub: string;
  name: string;
  companyId?: string | null | undefined;
  role?: string | null | undefined;
}
