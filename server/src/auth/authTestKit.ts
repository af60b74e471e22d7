import {randomUUID} from 'node:crypto';
import {mkdtempSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {buildApp} from '../app.ts';
import type {ServerConfig} from '../config/config.ts';
import {testConfig} from '../../test/db.ts';
// Brings the typed names of the values the integration run provides.
import type {} from '../../test/pg-global-setup.ts';
import type {Sql} from '../db/pool.ts';
import {hashPassword} from './passwords.ts';
import {REFRESH_COOKIE_NAME} from './refreshCookie.ts';

/**
 * Helpers shared by the PostgreSQL tests of sign-in. Each app gets a data
 * folder and signing key of its own, so keys made on first use stay private
 * to the test.
 */
export function authTestConfig(overrides: Partial<ServerConfig> = {}): ServerConfig {
  return testConfig({
    dataDir: mkdtempSync(join(tmpdir(), 'kelvanor-auth-test-')),
    jwtSecret: `test-secret-${randomUUID()}`,
    ...overrides,
  });
}

export async function testApp(sql: Sql, config: ServerConfig, logger?: boolean): Promise<FastifyInstance> {
  return buildApp({config, sql, ...(logger === undefined ? {} : {logger})});
}

export interface TestAccount {
  id: string;
  companyId: string;
  email: string;
  password: string;
}

export async function createAccount(
  sql: Sql,
  options: {emailVerified?: boolean; suspended?: boolean; companyRequiresMfa?: boolean} = {},
): Promise<TestAccount> {
  const id = randomUUID();
  const companyId = randomUUID();
  const email = `member-${id.slice(0, 8)}@example.test`;
  const password = `pw-${randomUUID()}`;
  await sql`INSERT INTO "company_profile" ("id", "companyName", "requireMfa")
            VALUES (${companyId}, 'Test Co', ${options.companyRequiresMfa ?? false})`;
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "position", "emailVerified", "mfaEnabled")
            VALUES (${id}, 'Test Member', ${email}, ${companyId}, 'admin', 'Director',
                    ${options.emailVerified ?? true}, false)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash, suspended)
            VALUES (${id}, ${await hashPassword(password)}, ${options.suspended ?? false})`;
  return {id, companyId, email, password};
}

/** The refresh cookie's value out of a reply's Set-Cookie header. */
export function refreshCookieOf(setCookie: string | string[] | undefined): string | null {
  const header = Array.isArray(setCookie) ? setCookie.join('\n') : (setCookie ?? '');
  const match = new RegExp(`${REFRESH_COOKIE_NAME}=([^;]*)`).exec(header);
  return match?.[1] || null;
}

export function formBody(fields: Record<string, string>): string {
  return new URLSearchParams(fields).toString();
}
