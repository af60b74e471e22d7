import type {FastifyRequest} from 'fastify';
import {ApiError} from '../http/errors.ts';
import {bearerToken, type TokenService} from '../auth/tokens.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';

export type {SyncAuthContext};

/**
 * Derives the member from the verified access token that zero-cache forwards.
 * A missing or invalid token is a 401, which sends the client to "needs-auth".
 */
export async function syncContextFrom(
  request: FastifyRequest,
  tokens: TokenService,
  apiKey: string | null,
): Promise<SyncAuthContext> {
  if (apiKey !== null && request.headers['x-api-key'] !== apiKey) {
    throw new ApiError(401, 'Not authenticated');
  }
  const claims = await tokens.verify(bearerToken(request.headers.authorization));
  if (!claims) throw new ApiError(401, 'Not authenticated');
  return {sub: claims.sub, name: claims.name, companyId: claims.companyId, role: claims.role};
}
