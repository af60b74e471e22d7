import {createDecipheriv, createHash} from 'node:crypto';
import {existsSync, readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {BACKUP_NOT_FOUND, RECOVERY_STORAGE_FULL} from './reportRecovery.ts';

const sql = testPool();
const f = fixtureIds(`rb${Date.now().toString(36)}`);
const {A, members: m} = f;
const member = m.employee!;
let app: FastifyInstance;
let token: string;

function backupText(extra: {omissions?: string[]; assetOmissions?: unknown[]; owner?: unknown; pad?: number} = {}): string {
  return JSON.stringify({
    format: 'kelvanor-sync-issues-v1',
    purpose: 'automatic-recovery-fallback',
    owner: extra.owner ?? {userId: member.id, companyId: A},
    reportIds: ['r1'],
    standaloneReportIds: [],
    localReports: [],
    bundle: {
      format: 'kelvanor-storage-recovery-v1',
      owner: {userId: member.id, companyId: A},
      drafts: [],
      mutations: [],
      assets: extra.pad ? [{id: 'local:big', type: 'image/jpeg', base64: 'A'.repeat(extra.pad)}] : [],
      pendingUploads: [],
      omissions: extra.omissions ?? [],
      ...(extra.assetOmissions ? {assetOmissions: extra.assetOmissions} : {}),
    },
    recoveryFailure: {code: 'recovery-failed', originals: []},
  });
}

const sha = (text: string | Buffer) => createHash('sha256').update(text).digest('hex');

function put(body: string, checksum = sha(body), auth = token, target = app) {
  return target.inject({
    method: 'PUT',
    url: `/api/report-recovery/sync-issues/${checksum}`,
    headers: {'content-type': 'application/json', authorization: `Bearer ${auth}`},
    payload: body,
  });
}

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig({logLevel: 'silent'}), sql, logger: false});
  token = await tokenFor(inject('jwtSecret'), member);
});

afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

describe('PUT /api/report-recovery/sync-issues/:checksum', () => {
  it('stores the backup encrypted and answers its receipt, the same receipt for a repeat', async () => {
    const body = backupText();
    const checksum = sha(body);
    const res = await put(body);
    expect(res.statusCode).toBe(200);
    const receipt = res.json();
    expect(Object.keys(receipt)).toEqual(['stored', 'archiveId', 'checksum', 'userId', 'companyId', 'backupOnly', 'complete', 'objectKey', 'storedAt']);
    expect(receipt).toEqual({
      stored: true,
      archiveId: checksum,
      checksum,
      userId: member.id,
      companyId: A,
      backupOnly: true,
      complete: true,
      objectKey: `sync-issues/${encodeURIComponent(A)}/${encodeURIComponent(member.id)}/${checksum}.json.enc`,
      storedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
    const sealed = readFileSync(join(inject('dataDir'), receipt.objectKey));
    expect(sealed.includes(Buffer.from('kelvanor-sync-issues-v1'))).toBe(false);
    const keyText = readFileSync(join(inject('dataDir'), 'secrets', 'recovery-backup-key'), 'utf8').trim();
    const decipher = createDecipheriv('aes-256-gcm', createHash('sha256').update(keyText).digest(), sealed.subarray(0, 12));
    decipher.setAuthTag(sealed.subarray(12, 28));
    expect(Buffer.concat([decipher.update(sealed.subarray(28)), decipher.final()]).toString('utf8')).toBe(body);

    const repeat = await put(body);
    expect(repeat.json()).toEqual(receipt);
    const rows = await sql`SELECT bytes, complete FROM kelvanor_private.sync_issue_backups WHERE checksum = ${checksum}`;
    expect(rows).toEqual([{bytes: String(Buffer.byteLength(body)), complete: true}]);
  });

  it.each([
    ['a checksum that is not 64 lower-case hex', () => put(backupText(), 'ABC'), 400, 'Invalid backup checksum.'],
    ['a checksum of other content', () => put(backupText(), sha('other')), 400, 'Recovery backup checksum does not match its contents.'],
    ['text that is not JSON', () => put('{not json'), 400, 'Invalid recovery backup.'],
    ['another format', () => put(backupText().replace('kelvanor-sync-issues-v1', 'kelvanor-sync-issues-v2')), 400, 'Invalid recovery backup.'],
    ['another owner', () => put(backupText({owner: {userId: m.admin!.id, companyId: A}})), 403, 'Recovery backup owner does not match the signed-in account.'],
    ['no valid token', () => put(backupText(), undefined, 'not-a-token'), 401, 'Not authenticated'],
  ])('refuses %s', async (_name, send, status, detail) => {
    const res = await send();
    expect(res.statusCode).toBe(status);
    expect(res.json()).toEqual({detail});
  });

  it('takes a 70 MiB backup and refuses one over the limit', async () => {
    const big = backupText({pad: 70 * 1024 * 1024});
    const stored = await put(big);
    expect(stored.statusCode).toBe(200);
    const tooBig = backupText({pad: 76 * 1024 * 1024});
    const refused = await put(tooBig);
    expect(refused.statusCode).toBe(413);
    expect(refused.json()).toEqual({detail: 'Recovery backup exceeds the upload limit.'});
  }, 240_000);

  it.each([
    ['an omitted photo', {assetOmissions: [{localId: 'local:1', reason: 'export-limit'}]}],
    ['an omission sentence', {omissions: ['The saved mutation journal could not be read.']}],
  ])('says the backup is not complete with %s', async (_name, extra) => {
    const res = await put(backupText(extra));
    expect(res.json()).toMatchObject({complete: false});
  });

  it('keeps each member and each company within its recovery storage, also for uploads at once', async () => {
    const size = Buffer.byteLength(backupText({pad: 1000}));
    // Room for two of these per member and three per company.
    const small = await buildApp({
      config: testConfig({logLevel: 'silent', recoveryQuotaMemberBytes: size * 2 + 10, recoveryQuotaCompanyBytes: size * 3 + 10}),
      sql,
      logger: false,
    });
    try {
      await sql`DELETE FROM kelvanor_private.sync_issue_backups WHERE company_id = ${A}`;
      const bodies = [0, 1, 2, 3, 4].map((n) => backupText({pad: 1000 - n}));
      const answers = await Promise.all(bodies.map((body) => put(body, undefined, token, small)));
      expect(answers.map((a) => a.statusCode).sort()).toEqual([200, 200, 413, 413, 413]);
      expect(answers.find((a) => a.statusCode === 413)!.json()).toEqual({detail: RECOVERY_STORAGE_FULL});
      const stored = await sql`SELECT object_key FROM kelvanor_private.sync_issue_backups WHERE company_id = ${A}`;
      expect(stored).toHaveLength(2);
      // A refused backup leaves no file behind.
      const files = readdirSync(join(inject('dataDir'), 'sync-issues', encodeURIComponent(A), encodeURIComponent(member.id)));
      bodies.forEach((body, n) => expect(files.includes(`${sha(body)}.json.enc`)).toBe(answers[n]!.statusCode === 200));
      // What was stored before is still answered; another member has room until the company is full.
      const kept = bodies.find((_body, n) => answers[n]!.statusCode === 200)!;
      expect((await put(kept, undefined, token, small)).statusCode).toBe(200);
      const adminToken = await tokenFor(inject('jwtSecret'), m.admin!);
      const adminBackup = (pad: number) => backupText({pad, owner: {userId: m.admin!.id, companyId: A}});
      expect((await put(adminBackup(1000), undefined, adminToken, small)).statusCode).toBe(200);
      const full = await put(adminBackup(999), undefined, adminToken, small);
      expect(full.statusCode).toBe(413);
      expect(full.json()).toEqual({detail: RECOVERY_STORAGE_FULL});
    } finally {
      await small.close();
    }
  });
});

describe('resolving and expiring backups', () => {
  const resolve = (checksum: string, auth = token, target = app) =>
    target.inject({method: 'POST', url: `/api/report-recovery/sync-issues/${checksum}/resolve`, headers: {authorization: `Bearer ${auth}`}});
  const rowOf = async (checksum: string) =>
    (await sql<{resolved_at: Date | null}[]>`SELECT resolved_at FROM kelvanor_private.sync_issue_backups WHERE checksum = ${checksum}`)[0];
  const fileOf = (checksum: string) => join(inject('dataDir'), 'sync-issues', encodeURIComponent(A), encodeURIComponent(member.id), `${checksum}.json.enc`);
  /** Stores a backup and dates it: stored and, when given, resolved that many days ago. */
  async function aged(pad: number, storedDaysAgo: number, resolvedDaysAgo: number | null, target = app): Promise<string> {
    const body = backupText({pad});
    expect((await put(body, undefined, token, target)).statusCode).toBe(200);
    const checksum = sha(body);
    await sql`UPDATE kelvanor_private.sync_issue_backups
      SET stored_at = now() - make_interval(days => ${storedDaysAgo}),
          resolved_at = ${resolvedDaysAgo === null ? null : sql`now() - make_interval(days => ${resolvedDaysAgo})`}
      WHERE checksum = ${checksum}`;
    return checksum;
  }

  it('lets the member who uploaded a backup resolve it, once, and nobody else', async () => {
    const body = backupText({pad: 10});
    await put(body);
    const checksum = sha(body);
    const first = await resolve(checksum);
    expect(first.statusCode).toBe(200);
    expect(first.json()).toEqual({checksum, resolvedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT/)});
    expect((await rowOf(checksum))!.resolved_at!.toISOString()).toBe(first.json().resolvedAt);
    // A repeat keeps the first moment.
    expect((await resolve(checksum)).json()).toEqual(first.json());

    const other = await put(backupText({pad: 11}));
    const otherChecksum = other.json().checksum as string;
    for (const stranger of [m.other_admin!, m.admin!]) {
      const res = await resolve(otherChecksum, await tokenFor(inject('jwtSecret'), stranger));
      expect(res.statusCode).toBe(404);
      expect(res.json()).toEqual({detail: BACKUP_NOT_FOUND});
    }
    expect((await rowOf(otherChecksum))!.resolved_at).toBeNull();
    expect((await resolve('f'.repeat(64))).statusCode).toBe(404);
    expect((await resolve(otherChecksum, 'not-a-token')).statusCode).toBe(401);
  });

  it('deletes resolved backups 90 days after resolution with their files, keeps the rest, before the next upload', async () => {
    const unresolvedOld = await aged(20, 400, null);
    const resolvedLongAgo = await aged(21, 200, 91);
    const resolvedRecently = await aged(22, 200, 89);
    const resolvedThenSentAgain = await aged(23, 200, 120);
    // The device sends that work again: it relies on the copy once more.
    expect((await put(backupText({pad: 23}))).statusCode).toBe(200);
    expect((await rowOf(resolvedThenSentAgain))!.resolved_at).toBeNull();

    expect((await put(backupText({pad: 24}))).statusCode).toBe(200);
    expect(await rowOf(resolvedLongAgo)).toBeUndefined();
    expect(existsSync(fileOf(resolvedLongAgo))).toBe(false);
    for (const kept of [unresolvedOld, resolvedRecently, resolvedThenSentAgain]) {
      expect(await rowOf(kept)).toBeDefined();
      expect(existsSync(fileOf(kept))).toBe(true);
    }
  });

  it('frees expired resolved space before counting the quota, and never unresolved space', async () => {
    const size = Buffer.byteLength(backupText({pad: 2000}));
    const small = await buildApp({
      config: testConfig({logLevel: 'silent', recoveryQuotaMemberBytes: size * 2 + 10, recoveryQuotaCompanyBytes: size * 10}),
      sql,
      logger: false,
    });
    try {
      await sql`DELETE FROM kelvanor_private.sync_issue_backups WHERE company_id = ${A}`;
      const stale = await aged(2000, 300, 95, small);
      const unresolved = await aged(2001, 300, null, small);
      // Without the expired one the member's store would be full.
      const fits = await put(backupText({pad: 2002}), undefined, token, small);
      expect(fits.statusCode).toBe(200);
      expect(await rowOf(stale)).toBeUndefined();
      const full = await put(backupText({pad: 2003}), undefined, token, small);
      expect(full.statusCode).toBe(413);
      expect(full.json()).toEqual({detail: RECOVERY_STORAGE_FULL});
      expect(await rowOf(unresolved)).toBeDefined();
    } finally {
      await small.close();
    }
  });
});
