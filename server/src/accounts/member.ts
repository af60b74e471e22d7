import type {FastifyRequest} from 'fastify';
import {findAccountById, type Account} from '../auth/accounts.ts';
import {liveBearerClaims} from '../auth/liveSessions.ts';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';

export const NOT_AUTHENTICATED = 'Not authenticated';
export const ADMIN_ONLY = 'Only administrators can manage team members.';
export const USER_NOT_FOUND = 'User not found';
export const PASSWORD_TOO_SHORT = 'Password must be at least 8 characters long.';
export const EMAIL_IN_USE = 'An account with this email already exists.';
export const MIN_PASSWORD_LENGTH = 8;

export interface Member {
  account: Account & {companyId: string};
  /** The refresh session the request's token belongs to. */
  sessionId: string | null;
}

/**
 * The member a bearer request acts for. The token is held against the member
 * as stored, like the sync endpoints do: its session must stand, and a
 * suspended or removed member, or one whose company or role changed since the
 * token was issued, is refused until a refresh issues a token that says so.
 */
export async function requireMember(request: FastifyRequest, tokens: TokenService, sql: Sql): Promise<Member> {
  const claims = await liveBearerClaims(request, tokens, sql);
  if (!claims) throw new ApiError(401, NOT_AUTHENTICATED);
  const account = await findAccountById(sql, claims.sub);
  if (!account || account.suspended || !account.companyId || account.companyId !== claims.companyId || account.role !== claims.role) {
    throw new ApiError(401, NOT_AUTHENTICATED);
  }
  return {account: account as Member['account'], sessionId: claims.sid ?? null};
}

export async function requireAdmin(request: FastifyRequest, tokens: TokenService, sql: Sql, refusal = ADMIN_ONLY): Promise<Member> {
  const member = await requireMember(request, tokens, sql);
  if (member.account.role !== 'admin') throw new ApiError(403, refusal);
  return member;
}

/** Another member of the acting admin's company; unknown ids and other companies' members read alike. */
export async function memberOfCompany(sql: Sql, companyId: string, userId: string): Promise<Account> {
  const account = await findAccountById(sql, userId);
  if (!account || account.companyId !== companyId) throw new ApiError(404, USER_NOT_FOUND);
  return account;
}

export function assertPasswordLength(password: string): void {
  if (password.length < MIN_PASSWORD_LENGTH) throw new ApiError(400, PASSWORD_TOO_SHORT);
}

/** The unique index on lower(email) refusing a second account: a 409 like the check before it. */
export function isEmailTaken(error: unknown): boolean {
  return (
    typeof error === 'object' &&
    error !== null &&
    (error as {code?: string}).code === '23505' &&
    String((error as {constraint_name?: string}).constraint_name ?? '').includes('email')
  );
}

/**
 * Where links in mails point: the configured web origin, else the API's own
 * listening address. Never the request's Host header, which the sender
 * chooses: a reset link must not lead to a host of the requester's choice.
 */
export function webOrigin(config: {webOrigin?: string | null; host: string; port: number}): string {
  return config.webOrigin || apiOrigin(config);
}

/** The API server's own listening address, for addresses that must reach the API itself. */
export function apiOrigin(config: {host: string; port: number}): string {
  const host = config.host.includes(':') ? `[${config.host}]` : config.host;
  return `http://${host}${config.port ? `:${config.port}` : ''}`;
}
