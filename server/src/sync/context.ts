import type {FastifyRequest} from 'fastify';
import {ApiError} from '../http/errors.ts';
import {bearerToken, type TokenService} from '../auth/tokens.ts';

/** The member as the shared queries and mutators see it, on both sides. */
export interface SyncAuthContext {
  sub: string;
  name: string;
  companyId: string | null;
  role: string | null;
}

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
