import type {FastifyReply, FastifyRequest} from 'fastify';
import type {ServerConfig} from '../config/config.ts';
import {DEFAULT_MAX_ACTIVE_SESSIONS} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {claimsOf, type Account} from './accounts.ts';
import {forgetSession} from './liveSessions.ts';
import {setRefreshCookie} from './refreshCookie.ts';
import {createSession} from './sessions.ts';
import type {TokenService} from './tokens.ts';

export interface SignInDeps {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
}

/**
 * Starts a refresh session: the cookie goes on the reply, the access token in
 * the body. The device is recorded for the session list, and a sign-in beyond
 * the member's limit of live sessions ends the oldest.
 */
export async function startSession(
  {sql, tokens, config}: SignInDeps,
  request: FastifyRequest,
  reply: FastifyReply,
  account: Account,
): Promise<{access_token: string}> {
  const session = await createSession(sql, account.id, {
    userAgent: typeof request.headers['user-agent'] === 'string' ? request.headers['user-agent'] : null,
    ipAddress: request.ip || null,
    maxActive: config.maxActiveSessions ?? DEFAULT_MAX_ACTIVE_SESSIONS,
  });
  for (const id of session.ended) forgetSession(id);
  setRefreshCookie(request, reply, session.refreshToken, config.refreshCookieSecure ?? 'auto');
  request.log.info({userId: account.id, endedSessions: session.ended.length}, '[Auth] signed in');
  return {access_token: await tokens.sign(claimsOf(account, session.sessionId))};
}
