// The PAT report printed through the real route, layout threads and renderer workers, read
// back with poppler: its portrait front, the landscape register per building and the
// signature images only where the stored report records the member as the signer.
import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdirSync, mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {PAT_DECLARATION_CONFIRMATION, PAT_DECLARATION_PARAGRAPHS} from '../../../web/certificates/pat/applianceRows.ts';
import {authTestConfig, createAccount, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {TokenService} from '../auth/tokens.ts';
import {createPool, type Sql} from '../db/pool.ts';
import {patTestingPayload} from './fixtures.ts';
import {PAT_REPORT_TITLE} from './forms/patTesting.ts';
import {ARTIFACTS, pageImages} from './printTestKit.ts';

type Payload = Record<string, unknown>;

let sql: Sql;
let app: FastifyInstance;
let member: TestAccount;
let token: string;
const work = mkdtempSync(join(tmpdir(), 'kelvanor-pat-pdf-'));
// A 4×4 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==', 'base64');

function poppler(tool: string, pdf: Buffer, name: string, ...args: string[]): string {
  const path = join(work, `${name}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync(tool, [...args, path, ...(tool === 'pdftotext' ? ['-'] : [])], {encoding: 'utf8', maxBuffer: 1 << 26});
}
const flat = (text: string) => text.replace(/\s+/g, ' ');
const imageCount = (pdf: Buffer, name: string) =>
  poppler('pdfimages', pdf, name, '-list')
    .split('\n')
    .filter((line) => /\simage\s/.test(line)).length;

async function print(payload: Payload): Promise<Buffer> {
  const reply = await app.inject({
    method: 'POST',
    url: '/api/convert-to-pdf',
    headers: {'content-type': 'application/json', authorization: `Bearer ${token}`},
    payload: JSON.stringify(payload),
  });
  expect(reply.statusCode, reply.body.slice(0, 300)).toBe(200);
  return reply.rawPayload;
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  const config = authTestConfig();
  app = await testApp(sql, config, false);
  member = await createAccount(sql);
  token = await new TokenService(config.jwtSecret).sign({sub: member.id, name: 'Test Member', role: 'admin', companyId: member.companyId});
  mkdirSync(join(config.dataDir, 'assets', member.companyId), {recursive: true});
  writeFileSync(join(config.dataDir, 'assets', member.companyId, 'logo.png'), PNG);
  writeFileSync(join(config.dataDir, 'assets', member.companyId, 'sig.png'), PNG);
  await sql`UPDATE "company_profile" SET "tradingTitle" = 'Bright Sparks Electrical', "logoUrl" = ${`/api/assets/${member.companyId}/logo.png`}
            WHERE "id" = ${member.companyId}`;
  mkdirSync(ARTIFACTS, {recursive: true});
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

describe('the PAT report', () => {
  it('prints the front portrait and a landscape register per building holding every appliance', async () => {
    const payload = patTestingPayload({appliances: 90, buildings: 3});
    const pdf = await print(payload);
    const file = join(ARTIFACTS, 'pat-testing.pdf');
    writeFileSync(file, pdf);
    pageImages(file, 'pat-testing', 60);

    const info = poppler('pdfinfo', pdf, 'pat', '-f', '1', '-l', '999');
    const pages = Number(/Pages:\s+(\d+)/.exec(info)![1]);
    const sizes = [...info.matchAll(/Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)/g)].map(([, , w, h]) => (Number(w) > Number(h) ? 'landscape' : 'portrait'));
    expect(sizes).toHaveLength(pages);
    const firstLandscape = sizes.indexOf('landscape');
    expect(firstLandscape).toBeGreaterThan(0);
    expect(sizes.slice(0, firstLandscape).every((s) => s === 'portrait')).toBe(true);
    expect(sizes.slice(firstLandscape).every((s) => s === 'landscape')).toBe(true);
    expect(pages - firstLandscape).toBeGreaterThan(1);

    const text = flat(poppler('pdftotext', pdf, 'pat'));
    for (const value of [
      PAT_REPORT_TITLE,
      'Serial number 26400-PAT',
      'Lock reference PAT-20261201-4F7K2Q9M',
      'Seaward',
      'PrimeTest 250+',
      'PT-88123',
      '01/12/2027',
      'Fixed appliances in the plant room were not tested.',
      'Two leads replaced on site.',
      ...PAT_DECLARATION_PARAGRAPHS,
      PAT_DECLARATION_CONFIRMATION,
      'SAM INSPECTOR',
      'QUINN REVIEWER',
      '02/12/2026',
    ]) {
      expect(text).toContain(value);
    }
    for (let n = 1; n <= 90; n++) expect(text).toContain(`PAT${String(n).padStart(4, '0')}`);
    for (let page = 1; page <= pages; page++) expect(text).toContain(`Page ${page} of ${pages}`);

    // Every register page repeats both heading rows; each building's table starts under its name.
    const pageTexts = poppler('pdftotext', pdf, 'pat-pages').split('\f').map(flat);
    for (const page of pageTexts.slice(firstLandscape, pages)) {
      expect(page).toContain('Electrical test results');
      expect(page).toContain('Leakage (mA)');
      expect(page).toContain('Number ID');
    }
    const register = pageTexts.slice(firstLandscape).join(' ');
    const starts = ['Main Building', 'Workshop', 'Block A'].map((name) => register.indexOf(`${name} Appliance details`));
    expect(starts.every((at, i) => at >= 0 && (i === 0 || at > starts[i - 1]!))).toBe(true);

    // The count per building: 30 each; failures every seventh, imported without a result every eleventh.
    const laidOut = poppler('pdftotext', pdf, 'pat-layout', '-layout', '-f', '1', '-l', String(firstLandscape));
    const counts = (name: string) => new RegExp(`${name} +(\\d+) +(\\d+) +(\\d+) +(\\d+)`).exec(laidOut)?.slice(1).map(Number);
    const expected = (b: number) => {
      const rows = Array.from({length: 90}, (_, i) => i).filter((i) => i % 3 === b);
      const failed = rows.filter((i) => i % 11 !== 10 && i % 7 === 6).length;
      const notRecorded = rows.filter((i) => i % 11 === 10).length;
      return [30, 30 - failed - notRecorded, failed, notRecorded];
    };
    expect([counts('Main Building'), counts('Workshop'), counts('Block A')]).toEqual([expected(0), expected(1), expected(2)]);
    expect(counts('All buildings')).toEqual([0, 1, 2, 3].map((k) => expected(0)[k]! + expected(1)[k]! + expected(2)[k]!));
    // Dates the UK way on the register, imported rows as imported (no results printed).
    expect(text).toContain('01/12/2026');
    expect(text).not.toContain('2026-12-01');
  });

  it('prints a payload without building tables as one table of its appliances', async () => {
    const pdf = await print({type: 'PATTesting', details: {serialNumber: 'P1'}, part1: {}, appliances: [{description: 'Kettle', applianceId: 'K-77'}]});
    const text = flat(poppler('pdftotext', pdf, 'pat-old'));
    expect(text).toContain('Building 1 Appliance details');
    expect(text).toContain('K-77');
  });
});

describe('signature images in the PAT report', () => {
  it('print only in a block the stored report records the member as having signed themself', async () => {
    const sam = randomUUID();
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${sam}, 'Sam Inspector', ${`sam-${sam}@example.test`}, ${member.companyId}, 'qs', ${`/api/assets/${member.companyId}/sig.png`})`;
    const store = async (declaration: Payload) => {
      const clientId = randomUUID();
      const reportId = randomUUID();
      await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Client')`;
      await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "declaration")
                VALUES (${reportId}, ${member.id}, ${clientId}, ${member.companyId}, ${new Date().toISOString()}, ${sql.json(declaration as never)})`;
      return reportId;
    };
    const testerSigned = await store({testerName: 'SAM INSPECTOR', testerSignerUserId: sam});
    const reviewerSigned = await store({reviewerName: 'SAM INSPECTOR', reviewerSignerUserId: sam});
    const payload = (reportId: string, declaration: Payload) => {
      const p = patTestingPayload({reportId, appliances: 3, buildings: 1});
      return {...p, declaration: {...(p.declaration as Payload), ...declaration}};
    };
    const samTester = {testerName: 'SAM INSPECTOR', reviewerName: 'QUINN REVIEWER'};
    const cases: [string, Payload, number][] = [
      // The logo only: the fixture's names match no signer record.
      ['the fixture', patTestingPayload(), 1],
      ['the tester block Sam signed', payload(testerSigned, samTester), 2],
      [
        'Sam named as reviewer on a report whose tester block Sam signed',
        payload(testerSigned, {testerName: 'SOMEONE ELSE', reviewerName: 'SAM INSPECTOR'}),
        1,
      ],
      ['the reviewer block Sam signed', payload(reviewerSigned, {testerName: 'QUINN REVIEWER', reviewerName: 'SAM INSPECTOR'}), 2],
      ['the signed block with another name typed over', payload(testerSigned, {testerName: 'SOMEONE ELSE'}), 1],
      ['a report id the company does not hold', payload(randomUUID(), samTester), 1],
    ];
    for (const [what, p, expected] of cases) expect([what, imageCount(await print(p), 'pat-sig')]).toEqual([what, expected]);
  });
});
