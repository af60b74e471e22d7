import type {Sql} from '../db/pool.ts';
import type {AccessClaims} from './tokens.ts';

/** A member as sign-in needs them: profile, credentials and the company's MFA rule. */
export interface Account {
  id: string;
  name: string;
  email: string;
  role: string | null;
  companyId: string | null;
  position: string | null;
  emailVerified: boolean;
  mfaEnabled: boolean;
  companyRequiresMfa: boolean;
  passwordHash: string | null;
  suspended: boolean;
}

const ACCOUNT_COLUMNS = `
  u."id", u."name", u."email", u."role", u."companyId", u."position",
  coalesce(u."emailVerified", false) AS "emailVerified",
  coalesce(u."mfaEnabled", false) AS "mfaEnabled",
  coalesce(c."requireMfa", false) AS "companyRequiresMfa",
  cr.password_hash AS "passwordHash",
  coalesce(cr.suspended, false) AS "suspended"`;

const ACCOUNT_FROM = `
  FROM "user" u
  LEFT JOIN "company_profile" c ON c."id" = u."companyId"
  LEFT JOIN kelvanor_private.credentials cr ON cr.user_id = u."id"`;

export async function findAccountByEmail(sql: Sql, email: string): Promise<Account | null> {
  const rows = await sql.unsafe<Account[]>(`SELECT ${ACCOUNT_COLUMNS} ${ACCOUNT_FROM} WHERE lower(u."email") = $1`, [email]);
  return rows[0] ?? null;
}

export async function findAccountById(sql: Sql, id: string): Promise<Account | null> {
  const rows = await sql.unsafe<Account[]>(`SELECT ${ACCOUNT_COLUMNS} ${ACCOUNT_FROM} WHERE u."id" = $1`, [id]);
  return rows[0] ?? null;
}

export function claimsOf(account: Account, sessionId: string | null): AccessClaims {
  return {
    sub: account.id,
    name: account.name,
    role: account.role,
    companyId: account.companyId,
    position: account.position,
    mfaEnabled: account.mfaEnabled,
    companyRequiresMfa: account.companyRequiresMfa,
    ...(sessionId ? {sid: sessionId} : {}),
  };
}

/** Trimmed and lower case: the form in which e-mails are compared. */
export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

/** One "@", a non-empty local part, and a domain with a dot that has characters on both sides. */
export function isPlausibleEmail(email: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) && email.length <= 320;
}
