import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {hashOpaqueToken, newOpaqueToken} from './opaqueTokens.ts';

export type ChallengePurpose = 'verify' | 'setup';

export const CHALLENGE_LIFETIME_S = 10 * 60;
/** Wrong codes allowed on one challenge before it is burnt and the password is asked again. */
export const CHALLENGE_MAX_FAILURES = 5;

export const CHALLENGE_EXPIRED = 'Your sign-in attempt has expired. Please sign in again.';
export const CHALLENGE_USED = 'This sign-in attempt has already been completed. Please sign in again.';
export const CHALLENGE_TOO_MANY = 'Too many incorrect codes. Please sign in again.';

export interface Challenge {
  tokenHash: string;
  userId: string;
  purpose: ChallengePurpose;
}

export async function createChallenge(sql: Sql, userId: string, purpose: ChallengePurpose): Promise<string> {
  const token = newOpaqueToken();
  await sql`
    INSERT INTO kelvanor_private.mfa_challenges (token_hash, user_id, purpose, expires_at)
    VALUES (${hashOpaqueToken(token)}, ${userId}, ${purpose}, now() + make_interval(secs => ${CHALLENGE_LIFETIME_S}))`;
  return token;
}

/**
 * Finds a challenge that may still be answered, locking its row for the rest of
 * the transaction so two answers to one challenge cannot both succeed.
 * Unknown, expired or other-purpose challenges are 401; used ones 409.
 */
export async function lockOpenChallenge(tx: Sql, token: unknown, purpose: ChallengePurpose): Promise<Challenge> {
  if (typeof token !== 'string' || !token) throw new ApiError(401, CHALLENGE_EXPIRED);
  const tokenHash = hashOpaqueToken(token);
  const [row] = await tx<{user_id: string; purpose: ChallengePurpose; used: boolean; expired: boolean}[]>`
    SELECT user_id, purpose, used_at IS NOT NULL AS used, expires_at <= now() AS expired
    FROM kelvanor_private.mfa_challenges WHERE token_hash = ${tokenHash} FOR UPDATE`;
  if (!row || row.purpose !== purpose || row.expired) throw new ApiError(401, CHALLENGE_EXPIRED);
  if (row.used) throw new ApiError(409, CHALLENGE_USED);
  return {tokenHash, userId: row.user_id, purpose};
}

export async function markChallengeUsed(tx: Sql, challenge: Challenge): Promise<void> {
  await tx`UPDATE kelvanor_private.mfa_challenges SET used_at = now() WHERE token_hash = ${challenge.tokenHash}`;
}

/** Counts a wrong code; answers true when the challenge has now been burnt. */
export async function recordChallengeFailure(sql: Sql, challenge: Challenge): Promise<boolean> {
  const [row] = await sql<{failed_attempts: number}[]>`
    UPDATE kelvanor_private.mfa_challenges
    SET failed_attempts = failed_attempts + 1,
        used_at = CASE WHEN failed_attempts + 1 >= ${CHALLENGE_MAX_FAILURES} THEN now() ELSE used_at END
    WHERE token_hash = ${challenge.tokenHash}
    RETURNING failed_attempts`;
  return (row?.failed_attempts ?? CHALLENGE_MAX_FAILURES) >= CHALLENGE_MAX_FAILURES;
}
