import type {FastifyRequest} from 'fastify';
import {ApiError} from '../http/errors.ts';
import type {TokenService} from '../auth/tokens.ts';
import {liveBearerClaims} from '../auth/liveSessions.ts';
import {findAccountById} from '../auth/accounts.ts';
import type {Sql} from '../db/pool.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';

export type {SyncAuthContext};

/**
 * Derives the member from the verified access token that zero-cache forwards.
 * A missing or invalid token is a 401, which sends the client to "needs-auth".
 *
 * The token's session must still stand (sign-out ends it), and the token
 * is held against the member as stored now: a suspended or
 * removed member, or one whose company or role changed since the token was
 * issued, is refused until a refresh issues a token that says so. Without
 * this a token would keep its old rights for the rest of its lifetime.
 */
export async function syncContextFrom(request: FastifyRequest, tokens: TokenService, apiKey: string | null, sql: Sql): Promise<SyncAuthContext> {
  if (apiKey !== null && request.headers['x-api-key'] !== apiKey) {
    throw new ApiError(401, 'Not authenticated');
  }
  const claims = await liveBearerClaims(request, tokens, sql);
  if (!claims) throw new ApiError(401, 'Not authenticated');
  const account = await findAccountById(sql, claims.sub);
  if (!account || account.suspended || account.companyId !== claims.companyId || account.role !== claims.role) {
    throw new ApiError(401, 'Not authenticated');
  }
  return {sub: claims.sub, name: claims.name, companyId: claims.companyId, role: claims.role};
}
