import type {FastifyReply, FastifyRequest} from 'fastify';
import {bearerToken, type TokenService} from '../auth/tokens.ts';
import {ApiError} from './errors.ts';

/** Every route takes at most this much unless it says otherwise: sign-in and ordinary REST calls are small. */
export const DEFAULT_BODY_LIMIT = 1024 * 1024;

/** Pushes carry up to 10,000 row operations with their report documents. */
export const SYNC_BODY_LIMIT = 64 * 1024 * 1024;

/**
 * For a route with a large body limit (given as its own `bodyLimit`): the
 * bearer token is checked before a byte of the body is read, so no one
 * without a valid token can make the server hold a large body.
 */
export function bearerBeforeBody(tokens: TokenService) {
  return async (request: FastifyRequest, _reply: FastifyReply): Promise<void> => {
    if (!(await tokens.verify(bearerToken(request.headers.authorization)))) throw new ApiError(401, 'Not authenticated');
  };
}
