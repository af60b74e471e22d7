import type {Sql} from '../db/pool.ts';
import {generateRecoveryCodes, hashRecoveryCode} from './recoveryCodes.ts';
import {matchTotpStep, newTotpSecret, type SecretBox} from './totp.ts';

export interface StoredSecret {
  secret: string;
  confirmed: boolean;
  lastStep: number | null;
}

export async function readSecret(sql: Sql, box: SecretBox, userId: string): Promise<StoredSecret | null> {
  const [row] = await sql<{secret_encrypted: string; confirmed: boolean; last_step: string | null}[]>`
    SELECT secret_encrypted, confirmed_at IS NOT NULL AS confirmed, last_step
    FROM kelvanor_private.mfa_secrets WHERE user_id = ${userId}`;
  if (!row) return null;
  return {
    secret: box.open(row.secret_encrypted),
    confirmed: row.confirmed,
    lastStep: row.last_step === null ? null : Number(row.last_step),
  };
}

/** Starts (or restarts) a set-up with a fresh secret; a confirmed secret is never replaced here. */
export async function beginSecret(sql: Sql, box: SecretBox, userId: string): Promise<string | null> {
  const secret = newTotpSecret();
  const rows = await sql`
    INSERT INTO kelvanor_private.mfa_secrets (user_id, secret_encrypted)
    VALUES (${userId}, ${box.seal(secret)})
    ON CONFLICT (user_id) DO UPDATE SET secret_encrypted = EXCLUDED.secret_encrypted, last_step = NULL,
      created_at = now()
    WHERE kelvanor_private.mfa_secrets.confirmed_at IS NULL
    RETURNING user_id`;
  return rows.length ? secret : null;
}

/**
 * Accepts a code of the stored secret once: the step it matched is recorded,
 * and a code of that step or an earlier one is refused from then on.
 */
export async function acceptTotp(sql: Sql, userId: string, stored: StoredSecret, code: string): Promise<boolean> {
  const step = matchTotpStep(stored.secret, code);
  if (step === null || (stored.lastStep !== null && step <= stored.lastStep)) return false;
  const rows = await sql`
    UPDATE kelvanor_private.mfa_secrets SET last_step = ${step}
    WHERE user_id = ${userId} AND (last_step IS NULL OR last_step < ${step})
    RETURNING user_id`;
  return rows.length === 1;
}

export async function confirmSecret(tx: Sql, userId: string): Promise<string[]> {
  await tx`UPDATE kelvanor_private.mfa_secrets SET confirmed_at = now() WHERE user_id = ${userId}`;
  const now = Date.now();
  await tx`
    UPDATE "user" SET "mfaEnabled" = true, "mfaEnabledAt" = ${now}, "mfaLastVerifiedAt" = ${now}
    WHERE "id" = ${userId}`;
  const codes = generateRecoveryCodes();
  await tx`DELETE FROM kelvanor_private.recovery_codes WHERE user_id = ${userId}`;
  for (const code of codes) {
    await tx`INSERT INTO kelvanor_private.recovery_codes (user_id, code_hash) VALUES (${userId}, ${hashRecoveryCode(code)})`;
  }
  return codes;
}

/** Spends a recovery code; answers false when it is unknown or already used. */
export async function spendRecoveryCode(sql: Sql, userId: string, code: string): Promise<boolean> {
  const rows = await sql`
    UPDATE kelvanor_private.recovery_codes SET used_at = now()
    WHERE user_id = ${userId} AND code_hash = ${hashRecoveryCode(code)} AND used_at IS NULL
    RETURNING id`;
  return rows.length === 1;
}

export async function markMfaVerified(sql: Sql, userId: string): Promise<void> {
  await sql`UPDATE "user" SET "mfaLastVerifiedAt" = ${Date.now()} WHERE "id" = ${userId}`;
}

/** New recovery codes in place of all earlier ones. */
export async function replaceRecoveryCodes(tx: Sql, userId: string): Promise<string[]> {
  const codes = generateRecoveryCodes();
  await tx`DELETE FROM kelvanor_private.recovery_codes WHERE user_id = ${userId}`;
  for (const code of codes) {
    await tx`INSERT INTO kelvanor_private.recovery_codes (user_id, code_hash) VALUES (${userId}, ${hashRecoveryCode(code)})`;
  }
  return codes;
}

/** Removes the authenticator, its codes and the synced MFA flags. */
export async function clearMfa(tx: Sql, userId: string): Promise<void> {
  await tx`DELETE FROM kelvanor_private.mfa_secrets WHERE user_id = ${userId}`;
  await tx`DELETE FROM kelvanor_private.recovery_codes WHERE user_id = ${userId}`;
  await tx`UPDATE "user" SET "mfaEnabled" = false, "mfaEnabledAt" = NULL, "mfaLastVerifiedAt" = NULL WHERE "id" = ${userId}`;
}
