import type {FastifyInstance, FastifyReply, FastifyRequest, onRequestHookHandler} from 'fastify';
import {bearerToken, type TokenService} from '../auth/tokens.ts';
import {ApiError} from './errors.ts';

/** Every route takes at most this much unless it says otherwise: sign-in and ordinary REST calls are small. */
export const DEFAULT_BODY_LIMIT = 1024 * 1024;

/** Pushes carry up to 10,000 row operations with their report documents. */
export const SYNC_BODY_LIMIT = 64 * 1024 * 1024;

/** Methods whose requests may carry a body that the framework reads before the handler runs. */
const BODY_METHODS = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);

/**
 * For a route with a large body limit (given as its own `bodyLimit`): the
 * bearer token is checked before a byte of the body is read, so no one
 * without a valid token can make the server hold a large body.
 */
export function bearerBeforeBody(tokens: TokenService) {
  return async function bearerBeforeBodyCheck(request: FastifyRequest, _reply: FastifyReply): Promise<void> {
    if (!(await tokens.verify(bearerToken(request.headers.authorization)))) throw new ApiError(401, 'Not authenticated');
  };
}

/**
 * Puts the bearer check in front of every route that takes a body, before
 * the body is read; the framework then refuses a declared length above the
 * route's limit before reading as well. A route whose caller has no bearer
 * yet (sign-in, sign-up, account links, the refresh cookie) says so with
 * `config.publicBody` and checks its caller itself. Registered before the
 * routes, so a new route is covered without asking.
 */
export function bearerBeforeEveryBody(app: FastifyInstance, tokens: TokenService): void {
  const bearer = bearerBeforeBody(tokens) as onRequestHookHandler;
  app.addHook('onRoute', (route) => {
    const methods = [route.method].flat();
    if (!methods.some((method) => BODY_METHODS.has(method))) return;
    if (route.config?.publicBody) return;
    route.onRequest = [bearer, ...(route.onRequest ? [route.onRequest].flat() : [])];
  });
}
