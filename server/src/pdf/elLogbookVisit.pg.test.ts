import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdirSync, mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {authTestConfig, createAccount, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {TokenService} from '../auth/tokens.ts';
import {REPO_ROOT} from '../config/config.ts';
import {createPool, type Sql} from '../db/pool.ts';
import {elLogbookVisitPayload} from './fixtures.ts';

let sql: Sql;
let app: FastifyInstance;
let config: ReturnType<typeof authTestConfig>;
let member: TestAccount;
let token: string;
const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'pdf');
const work = mkdtempSync(join(tmpdir(), 'kelvanor-logbook-pdf-'));
// A 4×4 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==', 'base64');

function tool(name: string, pdf: Buffer, file: string, ...args: string[]): string {
  const path = join(work, `${file}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync(name, [...args, path, ...(name === 'pdftotext' ? ['-'] : [])], {encoding: 'utf8', maxBuffer: 1 << 26});
}

async function print(payload: unknown): Promise<Buffer> {
  const reply = await app.inject({
    method: 'POST',
    url: '/api/convert-to-pdf',
    headers: {'content-type': 'application/json', authorization: `Bearer ${token}`},
    payload: JSON.stringify(payload),
  });
  expect(reply.statusCode, reply.body).toBe(200);
  return reply.rawPayload;
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  config = authTestConfig();
  app = await testApp(sql, config, false);
  member = await createAccount(sql);
  await sql`UPDATE "company_profile" SET "tradingTitle" = 'Bright Sparks Electrical', "schemeName" = 'NICEIC' WHERE "id" = ${member.companyId}`;
  token = await new TokenService(config.jwtSecret).sign({sub: member.id, name: 'Test Member', role: 'admin', companyId: member.companyId});
  mkdirSync(artifacts, {recursive: true});
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

describe('the emergency lighting logbook visit PDF', () => {
  it('prints the record in its order: front page, then landscape results, untested fittings, faults and repairs', async () => {
    const payload = elLogbookVisitPayload({fittings: 60, faults: 4});
    const pdf = await print(payload);
    writeFileSync(join(artifacts, 'el-logbook-visit.pdf'), pdf);
    execFileSync('pdftoppm', ['-r', '60', '-png', join(artifacts, 'el-logbook-visit.pdf'), join(artifacts, 'el-logbook-visit')]);

    const flat = tool('pdftotext', pdf, 'visit').replace(/\s+/g, ' ');
    const order = [
      'Emergency Lighting Logbook: Periodic Inspection and Test Record',
      'Annual full-duration test · Serial number ELL-1A2B3C4D',
      'Contractor, client and premises',
      'Acme Property Ltd',
      'System details',
      'Visit details',
      'Summary',
      'Declaration',
      'I confirm that the listed emergency lighting fittings were inspected and tested as recorded',
      'I confirm the declaration above.',
      'Engineer declaration',
      'Sam Inspector',
      'Quinn Reviewer',
      'Reviewer declaration',
      'Results: annual full-duration test',
      'EL-001',
      'EL-060',
      'Fittings not tested',
      'Room locked, no key on site',
      'Faults',
      'Retested 20/03/2025',
      'Repairs and retests',
      'None recorded',
    ];
    let at = -1;
    for (const piece of order) {
      const next = flat.indexOf(piece, at + 1);
      expect([piece, next > at]).toEqual([piece, true]);
      at = next;
    }
    expect(flat).not.toContain('Draft: not issued');
    expect(flat).toContain('Serial number ELL-1A2B3C4D');
    expect(flat).toContain('Lock reference EL_LOGBOOK-20250314-7KQ2M9XD');
    expect(flat).toContain('Page 1 of');

    // Summary counts: 4 failed, 6 not tested (every tenth), 6 without a result (every ninth), the rest passed.
    const laid = tool('pdftotext', pdf, 'visit-layout', '-layout');
    for (const pair of [
      /Commissioning date +01\/06\/2019/,
      /Test date +14\/03\/2025/,
      /System monitor check +Pass/,
      /Site \/ logbook name +Acme Offices, Leeds/,
    ]) {
      expect(laid).toMatch(pair);
    }
    expect(laid).toMatch(/Total +Passed +Failed +Not tested +N\/A +Not recorded\s*\n\s*60 +44 +4 +6 +0 +6\b/);

    const sizes = tool('pdfinfo', pdf, 'visit-info', '-f', '1', '-l', '99')
      .split('\n')
      .filter((l) => /Page +\d+ size/.test(l));
    const landscape = sizes.map((l) => /841\.89 x 595\.276/.test(l));
    expect(landscape[0]).toBe(false);
    const results = landscape.indexOf(true);
    expect(results).toBeGreaterThan(0);
    expect(landscape.slice(results).every(Boolean)).toBe(true);
    // Sixty rows run over more than one landscape page, each headed again.
    const pages = tool('pdftotext', pdf, 'visit-pages').split('\f').slice(results);
    const withResults = pages.slice(0, pages.findIndex((page) => page.includes('Fittings not tested')) + 1);
    for (const page of withResults) expect(page).toMatch(/Building \/ area[\s\S]*Emergency\s+operation/);
  });

  it('marks a visit without a lock reference as a draft and leaves the annual columns off a monthly visit', async () => {
    const flat = tool('pdftotext', await print(elLogbookVisitPayload({fittings: 3, faults: 0, annual: false, lockReferenceNumber: ''})), 'draft').replace(
      /\s+/g,
      ' ',
    );
    expect(flat).toContain('Monthly function test · Serial number ELL-1A2B3C4D · Draft: not issued');
    expect(flat).not.toContain('Elapsed minutes');
    expect(flat).toContain('No faults are recorded for this visit.');
  });

  it("prints a typed name as text, never a member's stored signature", async () => {
    const sam = randomUUID();
    const url = `/api/assets/${member.companyId}`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${sam}, 'Sam Inspector', ${`sam-${sam}@example.test`}, ${member.companyId}, 'qs', ${`${url}/sig.png`})`;
    mkdirSync(join(config.dataDir, 'assets', member.companyId), {recursive: true});
    writeFileSync(join(config.dataDir, 'assets', member.companyId, 'sig.png'), PNG);
    writeFileSync(join(config.dataDir, 'assets', member.companyId, 'logo.png'), PNG);
    await sql`UPDATE "company_profile" SET "logoUrl" = ${`${url}/logo.png`} WHERE "id" = ${member.companyId}`;
    const payload = elLogbookVisitPayload({fittings: 2, faults: 0}) as {declaration: Record<string, unknown>};
    // The payload is the caller's own text: naming Sam, even with his id, prints his name only.
    Object.assign(payload.declaration, {signerUserId: sam, testerSignerUserId: sam});
    const pdf = await print(payload);
    const images = tool('pdfimages', pdf, 'signature', '-list')
      .split('\n')
      .filter((l) => /\simage\s/.test(l));
    expect(images).toHaveLength(1);
    expect(tool('pdftotext', pdf, 'signature-text')).toContain('Sam Inspector');
  });
});
