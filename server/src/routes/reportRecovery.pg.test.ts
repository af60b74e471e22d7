import {createDecipheriv, createHash} from 'node:crypto';
import {readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {RECOVERY_STORAGE_FULL} from './reportRecovery.ts';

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
