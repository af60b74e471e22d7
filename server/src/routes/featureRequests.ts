import type {FastifyInstance} from 'fastify';
import {SignJWT} from 'jose';
import {findAccountById} from '../auth/accounts.ts';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {syncContextFrom} from '../sync/context.ts';

export const FEATURE_REQUESTS_OFF = 'Feature requests are not configured on this server.';
export const SSO_TOKEN_TTL_S = 10 * 60;

/**
 * Signs the member on to the hosted feature-request board: a short-lived
 * HS256 token of the member's id, e-mail and name, signed with the board's
 * shared key. The key is a setting and is never logged or returned.
 */
export async function featureRequestRoutes(
  app: FastifyInstance,
  {sql, tokens, ssoKey}: {sql: Sql; tokens: TokenService; ssoKey: string | null},
): Promise<void> {
  const key = ssoKey ? new TextEncoder().encode(ssoKey) : null;
  app.get('/api/sso/canny-token', async (request, reply) => {
    const who = await syncContextFrom(request, tokens, null, sql);
    if (!key) throw new ApiError(503, FEATURE_REQUESTS_OFF);
    const account = await findAccountById(sql, who.sub);
    if (!account) throw new ApiError(401, 'Not authenticated');
    const token = await new SignJWT({id: account.id, email: account.email, name: account.name})
      .setProtectedHeader({alg: 'HS256', typ: 'JWT'})
      .setIssuedAt()
      .setExpirationTime(`${SSO_TOKEN_TTL_S}s`)
      .sign(key);
    reply.header('Cache-Control', 'no-store');
    return {token};
  });
}
