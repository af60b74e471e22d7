import type {FastifyInstance} from 'fastify';
import type {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {syncContextFrom} from '../sync/context.ts';

/**
 * The member's onboarding session. Onboarding is not offered yet, so every
 * member is told there is nothing to do; the token is still held against the
 * member as stored, as the sync endpoints do.
 */
export async function onboardingRoutes(app: FastifyInstance, opts: {sql: Sql; tokens: TokenService}): Promise<void> {
  app.get('/api/onboarding/session', async (request) => {
    await syncContextFrom(request, opts.tokens, null, opts.sql);
    return {eligible: false, session: null, companyDetails: null, needsWorkspaceSetup: false};
  });
}
