import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, inject} from 'vitest';
import type {} from './pg-global-setup.ts';
import {buildApp} from '../src/app.ts';
import {testConfig, testPool} from './db.ts';
import {fixtureIds, seedFixture, tokenFor} from './syncFixture.ts';

/**
 * The two-company fixture under a per-run prefix, with an API server over it
 * and its admin's token. `app` and `token` are there once the file's first
 * hook has run; the server and the pool are closed after its last test.
 */
export function seededSyncApp(prefix: string) {
  const sql = testPool();
  const f = fixtureIds(`${prefix}${Date.now().toString(36)}`);
  const seeded = {sql, f, app: undefined as unknown as FastifyInstance, token: ''};
  beforeAll(async () => {
    await seedFixture(sql, f);
    seeded.app = await buildApp({config: testConfig(), sql, logger: false});
    seeded.token = await tokenFor(inject('jwtSecret'), f.members.admin!);
  });
  afterAll(async () => {
    await seeded.app?.close();
    await sql.end({timeout: 2});
  });
  return seeded;
}
