import type {FastifyRequest} from 'fastify';
import type {Sql} from '../db/pool.ts';
import {bearerToken, type AccessClaims, type TokenService} from './tokens.ts';

/**
 * How long a session, once seen live, is taken as live without asking the
 * database again. A token whose session is revoked (sign-out, a replayed
 * refresh cookie, a suspension) can act for at most this long; sign-out on
 * this server forgets its session at once.
 */
export const LIVE_SESSION_CACHE_MS = 5_000;
const CACHE_LIMIT = 10_000;

const liveUntil = new Map<string, number>();

export function forgetSession(sessionId: string | null | undefined): void {
  if (sessionId) liveUntil.delete(sessionId);
}

/**
 * Whether the refresh session an access token was issued for still stands.
 * Every token the server issues names its session; one that names none (only
 * minted by test kits) has nothing that could be revoked.
 */
export async function isSessionLive(sql: Sql, claims: Pick<AccessClaims, 'sub' | 'sid'>): Promise<boolean> {
  if (!claims.sid) return true;
  const now = Date.now();
  const cached = liveUntil.get(claims.sid);
  if (cached !== undefined && cached > now) return true;
  const [row] = await sql<{live: boolean}[]>`
    SELECT revoked_at IS NULL AS live FROM kelvanor_private.sessions
    WHERE id = ${claims.sid} AND user_id = ${claims.sub}`;
  if (!row?.live) {
    liveUntil.delete(claims.sid);
    return false;
  }
  if (liveUntil.size >= CACHE_LIMIT) liveUntil.clear();
  liveUntil.set(claims.sid, now + LIVE_SESSION_CACHE_MS);
  return true;
}

/** The claims of the request's bearer token when it is valid and its session still stands; else null. */
export async function liveBearerClaims(request: FastifyRequest, tokens: TokenService, sql: Sql) {
  const claims = await tokens.verify(bearerToken(request.headers.authorization));
  if (!claims || !(await isSessionLive(sql, claims))) return null;
  return claims;
}
