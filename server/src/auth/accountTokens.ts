import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {hashOpaqueToken, newOpaqueToken} from './opaqueTokens.ts';

export type AccountTokenPurpose = 'verify_email' | 'reset_password' | 'email_change';

export const LINK_INVALID = 'This link has expired or has already been used.';

const LIFETIME_S: Record<AccountTokenPurpose, number> = {
  verify_email: 24 * 60 * 60,
  reset_password: 60 * 60,
  email_change: 24 * 60 * 60,
};

/**
 * Issues a one-time link token; only its hash is stored. An e-mail change
 * replaces any pending one, so one address at most waits for confirmation.
 */
export async function issueAccountToken(tx: Sql, userId: string, purpose: AccountTokenPurpose, newEmail: string | null = null): Promise<string> {
  if (purpose === 'email_change') await voidOpenTokens(tx, userId, ['email_change']);
  const token = newOpaqueToken();
  await tx`
    INSERT INTO kelvanor_private.account_tokens (token_hash, user_id, purpose, new_email, expires_at)
    VALUES (${hashOpaqueToken(token)}, ${userId}, ${purpose}, ${newEmail},
            now() + make_interval(secs => ${LIFETIME_S[purpose]}))`;
  return token;
}

/**
 * Spends a link token inside the caller's transaction. The row lock makes a
 * second use of one link, even at the same moment, find it spent.
 */
export async function consumeAccountToken(tx: Sql, token: unknown, purpose: AccountTokenPurpose): Promise<{userId: string; newEmail: string | null}> {
  if (typeof token !== 'string' || !token || token.length > 200) throw new ApiError(400, LINK_INVALID);
  const hash = hashOpaqueToken(token);
  const [row] = await tx<{user_id: string; new_email: string | null}[]>`
    SELECT user_id, new_email FROM kelvanor_private.account_tokens
    WHERE token_hash = ${hash} AND purpose = ${purpose} AND used_at IS NULL AND expires_at > now()
    FOR UPDATE`;
  if (!row) throw new ApiError(400, LINK_INVALID);
  await tx`UPDATE kelvanor_private.account_tokens SET used_at = now() WHERE token_hash = ${hash}`;
  return {userId: row.user_id, newEmail: row.new_email};
}

/** Voids a member's open links (all, or those of the given purposes); answers how many. */
export async function voidOpenTokens(tx: Sql, userId: string, purposes?: AccountTokenPurpose[]): Promise<number> {
  const rows = purposes
    ? await tx`
        UPDATE kelvanor_private.account_tokens SET used_at = now()
        WHERE user_id = ${userId} AND used_at IS NULL AND purpose = ANY(${purposes})
        RETURNING token_hash`
    : await tx`
        UPDATE kelvanor_private.account_tokens SET used_at = now()
        WHERE user_id = ${userId} AND used_at IS NULL
        RETURNING token_hash`;
  return rows.length;
}

/** The address a member asked to move to and has not confirmed yet, or null. */
export async function pendingEmailOf(sql: Sql, userId: string): Promise<string | null> {
  const [row] = await sql<{new_email: string}[]>`
    SELECT new_email FROM kelvanor_private.account_tokens
    WHERE user_id = ${userId} AND purpose = 'email_change' AND used_at IS NULL AND expires_at > now()
    ORDER BY created_at DESC LIMIT 1`;
  return row?.new_email ?? null;
}
