import {randomUUID} from 'node:crypto';
import type {Sql} from '../db/pool.ts';
import {hashOpaqueToken, newOpaqueToken} from './opaqueTokens.ts';
import {REFRESH_SESSION_LIFETIME_S} from './refreshCookie.ts';

/**
 * A refresh cookie that was rotated this recently is most likely a second tab
 * that sent the same cookie at the same moment: it is told to retry. Presented
 * later, an old cookie means it was copied, and the session is revoked.
 */
export const ROTATION_GRACE_MS = 20_000;

export interface NewSession {
  sessionId: string;
  refreshToken: string;
}

export type RotationResult = {kind: 'rotated'; sessionId: string; userId: string; refreshToken: string} | {kind: 'race'} | {kind: 'invalid'};

export interface SessionDevice {
  userAgent?: string | null;
  ipAddress?: string | null;
  /** Live sessions the member may keep; the oldest beyond it are ended. */
  maxActive?: number;
}

/** Answers the new session and the ids of older sessions it pushed out. */
export async function createSession(sql: Sql, userId: string, device: SessionDevice = {}): Promise<NewSession & {ended: string[]}> {
  const sessionId = randomUUID();
  const refreshToken = newOpaqueToken();
  const userAgent = device.userAgent ? device.userAgent.slice(0, 512) : null;
  return sql.begin(async (transaction) => {
    const tx = transaction as unknown as Sql;
    // One member's sign-ins line up here, so two at once cannot both keep the oldest.
    await tx`SELECT pg_advisory_xact_lock(hashtextextended(${'kelvanor-sessions:' + userId}, 0))`;
    await tx`
      INSERT INTO kelvanor_private.sessions (id, user_id, refresh_hash, expires_at, user_agent, ip_address)
      VALUES (${sessionId}, ${userId}, ${hashOpaqueToken(refreshToken)},
              now() + make_interval(secs => ${REFRESH_SESSION_LIFETIME_S}), ${userAgent}, ${device.ipAddress ?? null})`;
    let ended: string[] = [];
    if (device.maxActive) {
      const rows = await tx<{id: string}[]>`
        UPDATE kelvanor_private.sessions SET revoked_at = now()
        WHERE id IN (
          SELECT id FROM kelvanor_private.sessions
          WHERE user_id = ${userId} AND revoked_at IS NULL AND expires_at > now()
          ORDER BY created_at DESC, id OFFSET ${device.maxActive})
        RETURNING id`;
      ended = rows.map((r) => r.id);
    }
    return {sessionId, refreshToken, ended};
  });
}

/** Ends every live session of a member (or all but one); answers the ids ended. */
export async function revokeMemberSessions(sql: Sql, userId: string, keepSessionId: string | null = null): Promise<string[]> {
  const rows = await sql<{id: string}[]>`
    UPDATE kelvanor_private.sessions SET revoked_at = now()
    WHERE user_id = ${userId} AND revoked_at IS NULL AND id IS DISTINCT FROM ${keepSessionId}
    RETURNING id`;
  return rows.map((r) => r.id);
}

/**
 * Swaps the presented refresh token for a new one. The row lock makes two
 * simultaneous refreshes with one cookie line up: the second finds the hash
 * already moved to previous_hash and gets "race".
 */
export async function rotateSession(sql: Sql, refreshToken: string): Promise<RotationResult> {
  const hash = hashOpaqueToken(refreshToken);
  return sql.begin(async (tx) => {
    const [current] = await tx<{id: string; user_id: string}[]>`
      SELECT id, user_id FROM kelvanor_private.sessions
      WHERE refresh_hash = ${hash} AND revoked_at IS NULL AND expires_at > now()
      FOR UPDATE`;
    if (current) {
      const next = newOpaqueToken();
      await tx`
        UPDATE kelvanor_private.sessions
        SET previous_hash = ${hash}, refresh_hash = ${hashOpaqueToken(next)}, rotated_at = now(),
            expires_at = now() + make_interval(secs => ${REFRESH_SESSION_LIFETIME_S})
        WHERE id = ${current.id}`;
      return {kind: 'rotated', sessionId: current.id, userId: current.user_id, refreshToken: next} as const;
    }
    const [rotated] = await tx<{id: string; recent: boolean}[]>`
      SELECT id, rotated_at > now() - make_interval(secs => ${ROTATION_GRACE_MS / 1000}) AS recent
      FROM kelvanor_private.sessions
      WHERE previous_hash = ${hash} AND revoked_at IS NULL AND expires_at > now()
      FOR UPDATE`;
    if (rotated?.recent) return {kind: 'race'} as const;
    if (rotated) {
      await tx`UPDATE kelvanor_private.sessions SET revoked_at = now() WHERE id = ${rotated.id}`;
    }
    return {kind: 'invalid'} as const;
  });
}

/** Revokes the session behind a refresh token (current or just rotated) and, if given, a session id. */
export async function revokeSession(
  sql: Sql,
  {refreshToken, sessionId, userId}: {refreshToken: string | null; sessionId: string | null; userId: string | null},
): Promise<void> {
  if (refreshToken) {
    const hash = hashOpaqueToken(refreshToken);
    await sql`
      UPDATE kelvanor_private.sessions SET revoked_at = coalesce(revoked_at, now())
      WHERE refresh_hash = ${hash} OR previous_hash = ${hash}`;
  }
  if (sessionId && userId) {
    await sql`
      UPDATE kelvanor_private.sessions SET revoked_at = coalesce(revoked_at, now())
      WHERE id = ${sessionId} AND user_id = ${userId}`;
  }
}

export async function revokeSessionById(sql: Sql, sessionId: string): Promise<void> {
  await sql`UPDATE kelvanor_private.sessions SET revoked_at = coalesce(revoked_at, now()) WHERE id = ${sessionId}`;
}
