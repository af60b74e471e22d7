import {randomUUID} from 'node:crypto';
import {existsSync} from 'node:fs';
import {join} from 'node:path';
import type {Sql} from '../db/pool.ts';
import {generatePassword, hashPassword} from '../auth/passwords.ts';
import {readOrCreateSecret, secretsDir} from '../config/secrets.ts';

export const DEMO_COMPANY_NAME = 'Demo Electrical Ltd';
export const DEMO_ADMIN_EMAIL = 'admin@demo.kelvanor.local';
// A made-up scheme registration, so that certificates can be locked in a demo run.
export const DEMO_SCHEME_NAME = 'Demo Competent Person Scheme';
export const DEMO_REGISTRATION_NUMBER = 'DEMO-000123';

export interface SeedResult {
  created: boolean;
  companyId: string;
  email: string;
  /** Only on the run that created the account; never stored anywhere but the secrets folder. */
  password: string | null;
  passwordFile: string;
}

/**
 * Seeds the demo company with one admin on first run. The password is made
 * here, written to the data folder readable by the owner only, and handed back
 * once for the terminal; later runs find the company and do nothing.
 */
export async function seedDemo(sql: Sql, dataDir: string): Promise<SeedResult> {
  const passwordFile = join(secretsDir(dataDir), 'demo-admin-password');
  const [existing] = await sql<{companyId: string}[]>`
    SELECT "companyId" FROM "user" WHERE lower(email) = ${DEMO_ADMIN_EMAIL}`;
  if (existing) {
    return {created: false, companyId: existing.companyId, email: DEMO_ADMIN_EMAIL, password: null, passwordFile};
  }
  const hadFile = existsSync(passwordFile);
  const password = readOrCreateSecret(dataDir, 'demo-admin-password', () => generatePassword()).value;
  const passwordHash = await hashPassword(password);
  const companyId = randomUUID();
  const userId = randomUUID();
  await sql.begin(async (tx) => {
    await tx`
      INSERT INTO "company_profile" ("id", "companyName", "tradingTitle", "schemeName", "registrationNumber", "requireMfa")
      VALUES (${companyId}, ${DEMO_COMPANY_NAME}, ${DEMO_COMPANY_NAME}, ${DEMO_SCHEME_NAME}, ${DEMO_REGISTRATION_NUMBER}, false)`;
    await tx`
      INSERT INTO "user" ("id", "name", "email", "companyId", "role", "position", "emailVerified",
                          "hasCompletedOnboarding", "mfaEnabled")
      VALUES (${userId}, 'Demo Admin', ${DEMO_ADMIN_EMAIL}, ${companyId}, 'admin', 'Director', true,
              true, false)`;
    await tx`
      INSERT INTO kelvanor_private.credentials (user_id, password_hash)
      VALUES (${userId}, ${passwordHash})`;
  });
  return {created: true, companyId, email: DEMO_ADMIN_EMAIL, password: hadFile ? null : password, passwordFile};
}
