import {statSync} from 'node:fs';
import {afterAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {verifyPassword} from '../src/auth/passwords.ts';
import {loadMigrations, migrate, schemaVersion} from '../src/db/migrate.ts';
import {seedDemo} from '../src/seed/demo.ts';
import {testConfig, testPool} from './db.ts';

const sql = testPool();
afterAll(() => sql.end({timeout: 2}));

describe('migrations on a real database', () => {
  it('were applied by the API server at start, and a second run applies nothing', async () => {
    const latest = loadMigrations().at(-1)!.version;
    expect(await schemaVersion(sql)).toBe(latest);
    expect(await migrate(sql)).toEqual([]);
  });

  it('refuse a migration that was edited after it was applied', async () => {
    const edited = loadMigrations().map((m, i) => (i === 0 ? {...m, checksum: 'changed'} : m));
    await expect(migrate(sql, edited)).rejects.toThrow(/was changed after it was applied/);
  });

  it('publish only synchronised tables', async () => {
    const rows = await sql<{schemaname: string}[]>`
      SELECT schemaname FROM pg_publication_tables WHERE pubname = 'kelvanor_sync'`;
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.every((r) => r.schemaname === 'public')).toBe(true);
  });
});

describe('demo seed', () => {
  it('creates one company and admin once, with the password kept owner-only', async () => {
    const dataDir = inject('dataDir');
    const first = await seedDemo(sql, dataDir);
    const second = await seedDemo(sql, dataDir);
    expect(second.created).toBe(false);
    expect(second.companyId).toBe(first.companyId);
    expect(statSync(first.passwordFile).mode & 0o777).toBe(0o600);
    const [cred] = await sql<{password_hash: string}[]>`
      SELECT c.password_hash FROM kelvanor_private.credentials c
      JOIN "user" u ON u.id = c.user_id WHERE u.email = ${first.email}`;
    expect(cred!.password_hash).toMatch(/^scrypt\$/);
    if (first.password) expect(await verifyPassword(first.password, cred!.password_hash)).toBe(true);
    const [{count}] = (await sql`SELECT count(*)::int AS count FROM "company_profile" WHERE id = ${first.companyId}`) as unknown as [{count: number}];
    expect(count).toBe(1);
  });
});

describe('sync endpoints', () => {
  it('accept a valid token and refuse an expired, forged or tampered one, or a stale member', async () => {
    const config = testConfig();
    const app = await buildApp({config, sql, logger: false});
    const tokens = new TokenService(config.jwtSecret);
    const id = `sync-member-${Date.now()}`;
    await sql`INSERT INTO "company_profile" ("id") VALUES (${`${id}-co`})`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role")
              VALUES (${id}, 'Test', ${`${id}@example.test`}, ${`${id}-co`}, 'employee')`;
    await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, 'x')`;
    const claims = {sub: id, name: 'Test', role: 'employee', companyId: `${id}-co`};
    const good = await tokens.sign(claims);
    const ask = async (token: string) =>
      (
        await app.inject({
          method: 'POST',
          url: '/api/zero/query?schema=kelvanor_0&appID=kelvanor',
          headers: {authorization: `Bearer ${token}`},
          payload: ['transform', []],
        })
      ).statusCode;

    expect(await ask(good)).toBe(200);
    const expired = await tokens.sign(claims, -60);
    const forged = await new TokenService('another-secret-entirely-123456').sign(claims);
    const tampered = good.slice(0, -3) + (good.endsWith('AAA') ? 'BBB' : 'AAA');
    const otherCompany = await tokens.sign({...claims, companyId: 'someone-else'});
    const nobody = await tokens.sign({...claims, sub: `${id}-missing`});
    for (const bad of [expired, forged, tampered, otherCompany, nobody]) expect(await ask(bad)).toBe(401);

    // The member's stored state wins over what an older token says.
    await sql`UPDATE "user" SET "role" = 'contractor' WHERE "id" = ${id}`;
    expect(await ask(good)).toBe(401);
    expect(await ask(await tokens.sign({...claims, role: 'contractor'}))).toBe(200);
    await sql`UPDATE kelvanor_private.credentials SET suspended = true WHERE user_id = ${id}`;
    expect(await ask(await tokens.sign({...claims, role: 'contractor'}))).toBe(401);
    await app.close();
  });
});

describe('/health', () => {
  it('answers ok from the running API server', async () => {
    const res = await fetch(`${inject('apiUrl')}/health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toMatchObject({status: 'ok'});
  });
});
