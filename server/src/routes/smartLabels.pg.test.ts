import {execFileSync} from 'node:child_process';
import {mkdirSync, readFileSync, readdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import jsQR from 'jsqr';
import {PNG} from 'pngjs';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {REPO_ROOT} from '../config/config.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';
import {namedQueries} from '../../../web/data/queries.ts';
import {COMPLETE_EICR} from '../../test/eicrFixture.ts';
import {isLoopbackOrigin, LABEL_NOT_FOUND, LABEL_TAKEN, newLabelId, REPORT_NOT_FOUND} from './smartLabels.ts';
import {DownloadTokens, NOT_RELEASED} from './publicVerify.ts';
import {AssetStore} from '../accounts/assetStore.ts';

const sql = testPool();
const f = fixtureIds(`label${Date.now().toString(36)}`);
const {id, A, B, members: m} = f;
const WEB = 'https://app.kelvanor.test';
const config = testConfig({webOrigin: WEB});
const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'labels');
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  mkdirSync(artifacts, {recursive: true});
  await seedFixture(sql, f);
  await sql`UPDATE "company_profile" SET "tradingTitle" = 'Alpha Sparks', "contactInfo" = '01234 567890',
            "logoUrl" = 'https://tracker.example/logo.png' WHERE "id" = ${A}`;
  app = await buildApp({config, sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const post = (url: string, payload: unknown, who = 'employee') =>
  app.inject({method: 'POST', url, payload: payload as object, headers: {authorization: `Bearer ${tokens.get(who)}`}});

async function generate(quantity: number, who = 'employee', sameQr = false) {
  return post('/api/smart-labels/generate', {quantity, includeQr: true, sameQr}, who);
}

async function newLabel(company = A): Promise<string> {
  const labelId = newLabelId();
  await sql`INSERT INTO "smart_labels" ("id", "companyId", "createdAt") VALUES (${labelId}, ${company}, ${new Date().toISOString()})`;
  return labelId;
}

async function newEicr(name: string, extra: {locked?: boolean; released?: boolean; company?: string; site?: string} = {}): Promise<string> {
  const rid = id(name);
  const company = extra.company ?? A;
  const owner = company === A ? m.employee!.id : m.other_admin!.id;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress",
              "lockReferenceNumber", "isClientAccessUnlocked", "part3_details", "part2_details", "dateOfReport", "serial_number", "part1_details")
            VALUES (${rid}, ${owner}, ${owner}, ${company === A ? id('client-a') : id('client-b')}, ${company},
                    ${new Date().toISOString()}, ${extra.site ?? '12 Verify Road, Leeds'},
                    ${extra.locked ? `EICR-20261216-${name.slice(0, 8).toUpperCase()}` : null}, ${extra.released ?? false},
                    ${sql.json(COMPLETE_EICR.part3_details)}, ${sql.json(COMPLETE_EICR.part2_details)}, '2026-03-05', '26001-AB',
                    ${sql.json({installationDetails: {address: extra.site ?? '12 Verify Road, Leeds'}})})`;
  return rid;
}

describe('label sheets', () => {
  it('tells members where the codes will point, and whether that is this computer only', async () => {
    const get = (target: FastifyInstance, who?: string) =>
      target.inject({method: 'GET', url: '/api/smart-labels/qr-origin', headers: who ? {authorization: `Bearer ${tokens.get(who)}`} : {}});
    const configured = await get(app, 'employee');
    expect(configured.statusCode).toBe(200);
    expect(configured.json()).toEqual({origin: WEB, loopback: false});
    expect((await get(app)).statusCode).toBe(401);
    const local = await buildApp({config: testConfig({webOrigin: null}), sql, logger: false});
    try {
      expect((await get(local, 'employee')).json()).toMatchObject({loopback: true, origin: expect.stringMatching(/^http:\/\/127\.0\.0\.1(:\d+)?$/)});
    } finally {
      await local.close();
    }
    expect(
      [
        'http://localhost:8000',
        'http://127.0.1.1',
        'http://[::1]:8000',
        'http://0.0.0.0:8000',
        'http://app.localhost',
        'https://app.example.com',
        'http://192.168.1.20:8000',
        'nonsense',
      ].map(isLoopbackOrigin),
    ).toEqual([true, true, true, true, true, false, false, false]);
  });

  it('issues 8 labels: 8 rows, the ids in the PDF text and QR codes that decode to the verify addresses', async () => {
    const before = await sql<{id: string}[]>`SELECT "id" FROM "smart_labels" WHERE "companyId" = ${A}`;
    const reply = await generate(8);
    expect(reply.statusCode).toBe(200);
    expect(reply.headers['content-type']).toBe('application/pdf');
    const rows = await sql<{id: string}[]>`SELECT "id" FROM "smart_labels" WHERE "companyId" = ${A} AND "id" NOT IN ${sql([...before.map((r) => r.id), ''])}`;
    expect(rows).toHaveLength(8);
    for (const row of rows) expect(row.id).toMatch(/^sl_[0-9A-Za-z]{22}$/);

    const path = join(artifacts, 'sheet-8.pdf');
    writeFileSync(path, reply.rawPayload);
    expect(execFileSync('pdfinfo', [path], {encoding: 'utf8'})).toMatch(/Pages:\s+1\b/);
    const text = execFileSync('pdftotext', [path, '-'], {encoding: 'utf8'});
    for (const row of rows) expect(text).toContain(row.id);
    expect(text).toContain('Alpha Sparks');

    execFileSync('pdftoppm', ['-r', '150', '-png', '-singlefile', path, join(artifacts, 'sheet-8')]);
    const png = PNG.sync.read(readFileSync(join(artifacts, 'sheet-8.png')));
    const decoded = new Set<string>();
    // Each label's QR code is decoded from that label's own area: 95 × 65 mm, 10 mm from the side, 18.5 mm from the top.
    const px = (mm: number) => Math.round((mm * 150) / 25.4);
    const cellW = px(95);
    const cellH = px(65);
    for (let row = 0; row < 4; row++) {
      for (let col = 0; col < 2; col++) {
        const left = px(10 + col * 95);
        const top = px(18.5 + row * 65);
        const cell = new Uint8ClampedArray(cellW * cellH * 4);
        for (let y = 0; y < cellH; y++) {
          const from = ((top + y) * png.width + left) * 4;
          cell.set(png.data.subarray(from, from + cellW * 4), y * cellW * 4);
        }
        const code = jsQR(cell, cellW, cellH);
        if (code) decoded.add(code.data);
      }
    }
    expect(decoded).toEqual(new Set(rows.map((r) => `${WEB}/verify/${r.id}`)));
  });

  it('makes one id for the same QR on every label', async () => {
    const before = (await sql<{n: number}[]>`SELECT count(*)::int AS n FROM "smart_labels" WHERE "companyId" = ${A}`)[0]!.n;
    const reply = await generate(4, 'office_staff', true);
    expect(reply.statusCode).toBe(200);
    const after = (await sql<{n: number}[]>`SELECT count(*)::int AS n FROM "smart_labels" WHERE "companyId" = ${A}`)[0]!.n;
    expect(after - before).toBe(1);
    writeFileSync(join(artifacts, 'sheet-same.pdf'), reply.rawPayload);
    const [label] = await sql<{id: string}[]>`SELECT "id" FROM "smart_labels" WHERE "companyId" = ${A} ORDER BY "createdAt" DESC, "id" LIMIT 1`;
    const text = execFileSync('pdftotext', [join(artifacts, 'sheet-same.pdf'), '-'], {encoding: 'utf8'});
    expect(text.split(label!.id).length - 1).toBe(4);
  });

  it.each([
    ['quantity 0', {quantity: 0, includeQr: true, sameQr: false}, 'employee', 400],
    ['quantity 9', {quantity: 9, includeQr: true, sameQr: false}, 'employee', 400],
    ['quantity 3.5', {quantity: 3.5, includeQr: true, sameQr: false}, 'employee', 400],
    ['a missing switch', {quantity: 2, includeQr: true}, 'employee', 400],
    ['a contractor', {quantity: 2, includeQr: true, sameQr: false}, 'contractor', 403],
  ])('refuses %s', async (_name, body, who, status) => {
    expect((await post('/api/smart-labels/generate', body, who)).statusCode).toBe(status);
  });
});

describe('linking', () => {
  it('links in one transaction, answers the same pair again without a new row, and the row reaches a sync client', async () => {
    const labelId = await newLabel();
    const report = await newEicr('eicr-link');
    const zero = await zeroFor(m.admin!);
    try {
      const first = await post('/api/smart-labels/link', {labelId, reportId: report, reportType: 'EICR'});
      expect(first.statusCode).toBe(200);
      expect((await post('/api/smart-labels/link', {labelId, reportId: report, reportType: 'EICR'})).statusCode).toBe(200);
      expect(await sql`SELECT 1 FROM "smart_label_links" WHERE "labelId" = ${labelId}`).toHaveLength(1);
      expect((await sql`SELECT "reportId", "reportType", "pairedAt" FROM "smart_labels" WHERE "id" = ${labelId}`)[0]).toMatchObject({
        reportId: report,
        reportType: 'EICR',
        pairedAt: expect.any(String),
      });
      await expect
        .poll(
          async () => {
            const link = await zero.run(namedQueries.smart_label_links_57f038a3({p0: report}), {type: 'complete'});
            return (link as {labelId?: string} | undefined)?.labelId;
          },
          {timeout: 20_000},
        )
        .toBe(labelId);
    } finally {
      await zero.close();
    }
  });

  it('re-pairs the label with its newest remaining link on unlink', async () => {
    const labelId = await newLabel();
    const older = await newEicr('eicr-old');
    const newer = await newEicr('eicr-new');
    await post('/api/smart-labels/link', {labelId, reportId: older, reportType: 'EICR'});
    await new Promise((resolve) => setTimeout(resolve, 5));
    await post('/api/smart-labels/link', {labelId, reportId: newer, reportType: 'EICR'});
    expect((await post('/api/smart-labels/unlink', {labelId, reportId: newer})).statusCode).toBe(200);
    expect((await sql`SELECT "reportId" FROM "smart_labels" WHERE "id" = ${labelId}`)[0]).toEqual({reportId: older});
    await post('/api/smart-labels/unlink', {labelId, reportId: older});
    expect((await sql`SELECT "reportId", "pairedAt" FROM "smart_labels" WHERE "id" = ${labelId}`)[0]).toEqual({reportId: null, pairedAt: null});
  });

  it('refuses what a member may not link', async () => {
    const ours = await newLabel();
    const theirs = await newLabel(B);
    const taken = await newLabel();
    const report = await newEicr('eicr-refuse');
    const foreignReport = await newEicr('eicr-foreign', {company: B});
    const contractorsReport = id('eicr-a1'); // assigned to the contractor
    await post('/api/smart-labels/link', {labelId: taken, reportId: report, reportType: 'EICR'});
    const cases: [string, object, string, number, string | null][] = [
      ["another company's label", {labelId: theirs, reportId: report, reportType: 'EICR'}, 'employee', 404, LABEL_NOT_FOUND],
      ['an unknown label', {labelId: newLabelId(), reportId: report, reportType: 'EICR'}, 'employee', 404, LABEL_NOT_FOUND],
      ['a malformed label id', {labelId: 'ABC', reportId: report, reportType: 'EICR'}, 'employee', 404, LABEL_NOT_FOUND],
      ["another company's report", {labelId: ours, reportId: foreignReport, reportType: 'EICR'}, 'employee', 404, REPORT_NOT_FOUND],
      ['a report of another type', {labelId: ours, reportId: report, reportType: 'MW'}, 'employee', 404, REPORT_NOT_FOUND],
      ['a report already on another label', {labelId: ours, reportId: report, reportType: 'EICR'}, 'employee', 409, LABEL_TAKEN],
      ['a contractor', {labelId: ours, reportId: contractorsReport, reportType: 'EICR'}, 'contractor', 403, null],
    ];
    for (const [name, body, who, status, detail] of cases) {
      const reply = await post('/api/smart-labels/link', body, who);
      expect([name, reply.statusCode]).toEqual([name, status]);
      if (detail) expect([name, reply.json()]).toEqual([name, {detail}]);
    }
    expect(LABEL_NOT_FOUND.toLowerCase()).not.toContain('report');
    expect((await post('/api/smart-labels/unlink', {labelId: theirs, reportId: report})).statusCode).toBe(404);
  });
});

describe('public verification and download', () => {
  it('answers unknown, unlinked and valid labels with exactly the public fields', async () => {
    const verify = (labelId: string) => app.inject({method: 'GET', url: `/api/public/verify/${labelId}`});
    expect((await verify(newLabelId())).json()).toEqual({valid: false});
    expect((await verify('not-a-label')).json()).toEqual({valid: false});
    const labelId = await newLabel();
    expect((await verify(labelId)).json()).toEqual({valid: false, status: 'unlinked'});

    const first = await newEicr('eicr-pub1', {locked: true, released: true, site: '1 First St'});
    const second = await newEicr('eicr-pub2', {site: '1 First St'});
    await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
              VALUES (${id('lk1')}, ${labelId}, ${first}, 'EICR', '2026-01-01T00:00:00.000Z'),
                     (${id('lk2')}, ${labelId}, ${second}, 'EICR', '2026-02-01T00:00:00.000Z'),
                     (${id('lk3')}, ${labelId}, ${id('deleted-report')}, 'EICR', '2026-03-01T00:00:00.000Z')`;
    const answer = (await verify(labelId)).json<Record<string, unknown>>();
    expect(Object.keys(answer).sort()).toEqual(['contractorLogo', 'contractorName', 'contractorPhone', 'downloadToken', 'reports', 'siteAddress', 'valid']);
    expect(answer).toMatchObject({
      valid: true,
      contractorName: 'Alpha Sparks',
      contractorPhone: '01234 567890',
      siteAddress: '1 First St',
      // A stored URL is never echoed to the public.
      contractorLogo: null,
    });
    expect(answer.reports).toEqual([
      {reportId: second, reportType: 'EICR', isLocked: false, isClientAccessUnlocked: false, assessment: null, inspectionDate: null},
      {reportId: first, reportType: 'EICR', isLocked: true, isClientAccessUnlocked: true, assessment: 'Satisfactory', inspectionDate: '2026-03-05'},
    ]);
    expect(JSON.stringify(answer)).not.toMatch(/Acme|26001-AB|Loose socket/);
  });

  it('answers a label whose reports are unfinished or unreleased with their state only', async () => {
    const labelId = await newLabel();
    const draft = await newEicr('eicr-draft', {site: '9 Private Close, Hull'});
    const held = await newEicr('eicr-held', {locked: true, released: false, site: '9 Private Close, Hull'});
    await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
              VALUES (${id('st1')}, ${labelId}, ${held}, 'EICR', '2026-01-01T00:00:00.000Z'),
                     (${id('st2')}, ${labelId}, ${draft}, 'EICR', '2026-02-01T00:00:00.000Z')`;
    const answer = (await app.inject({method: 'GET', url: `/api/public/verify/${labelId}`})).json<Record<string, unknown>>();
    expect(answer).toMatchObject({valid: true, siteAddress: null, contractorName: 'Alpha Sparks'});
    expect(answer.reports).toEqual([
      {reportId: draft, reportType: 'EICR', isLocked: false, isClientAccessUnlocked: false, assessment: null, inspectionDate: null},
      {reportId: held, reportType: 'EICR', isLocked: true, isClientAccessUnlocked: false, assessment: null, inspectionDate: null},
    ]);
    expect(JSON.stringify(answer)).not.toMatch(/Private Close|Satisfactory|2026-03-05/);
  });

  it('downloads only a released certificate of the label, with a valid token', async () => {
    const labelId = await newLabel();
    const released = await newEicr('eicr-rel', {locked: true, released: true, site: '77 Release Lane, York'});
    const unreleased = await newEicr('eicr-unrel', {locked: true, released: false});
    const elsewhere = await newEicr('eicr-else', {locked: true, released: true});
    for (const [n, report] of [released, unreleased].entries()) {
      await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
                VALUES (${id(`dl${n}`)}, ${labelId}, ${report}, 'EICR', ${new Date().toISOString()})`;
    }
    const {downloadToken} = (await app.inject({method: 'GET', url: `/api/public/verify/${labelId}`})).json<{downloadToken: string}>();
    const download = (token: string, reportId: string) =>
      app.inject({method: 'GET', url: `/api/public/download-smart-label/${encodeURIComponent(token)}?reportId=${encodeURIComponent(reportId)}`});

    expect((await download(downloadToken, elsewhere)).statusCode).toBe(404);
    const refused = await download(downloadToken, unreleased);
    expect(refused.statusCode).toBe(403);
    expect(refused.json()).toEqual({detail: NOT_RELEASED});
    const tampered = downloadToken.slice(0, -2) + (downloadToken.endsWith('AA') ? 'BB' : 'AA');
    expect((await download(tampered, released)).statusCode).toBe(401);
    // A token minted for one label with another's id swapped in fails its signature.
    const [, signature] = downloadToken.split('.');
    const swapped = `${Buffer.from(`${newLabelId()}.${Math.floor(Date.now() / 1000) + 3600}`).toString('base64url')}.${signature}`;
    expect((await download(swapped, released)).statusCode).toBe(401);

    const ok = await download(downloadToken, released);
    expect(ok.statusCode).toBe(200);
    expect(ok.headers['content-disposition']).toBe('attachment; filename="77-Release-Lane-York-EICR-26001-AB.pdf"');
    const path = join(artifacts, 'released.pdf');
    writeFileSync(path, ok.rawPayload);
    expect(execFileSync('pdftotext', [path, '-'], {encoding: 'utf8'})).toContain('77 Release Lane, York');
  });

  it('serves the company logo to the public only for a label with a released certificate, and no other asset', async () => {
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(48, 7)]);
    const store = new AssetStore(config.dataDir);
    const logoUrl = await store.write(A, 'logo-public.png', png);
    const signatureUrl = await store.write(A, 'signature-public.png', png);
    const link = async (labelId: string, reportId: string) =>
      sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
          VALUES (${id(`lg-${labelId}`)}, ${labelId}, ${reportId}, 'EICR', ${new Date().toISOString()})`;
    const labels: Record<string, string> = {};
    for (const [name, extra] of [
      ['released', {locked: true, released: true}],
      ['locked, not released', {locked: true, released: false}],
      ['released, not locked', {locked: false, released: true}],
      // A company whose row names another company's logo gets nothing.
      ["another company's asset", {locked: true, released: true, company: B}],
    ] as const) {
      labels[name] = await newLabel(extra.company ?? A);
      await link(labels[name], await newEicr(`eicr-logo-${Object.keys(labels).length}`, extra));
    }
    labels.unlinked = await newLabel();
    await sql`UPDATE "company_profile" SET "logoUrl" = ${logoUrl} WHERE "id" IN ${sql([A, B])}`;
    try {
      const get = (url: string) => app.inject({method: 'GET', url});
      for (const [name, labelId] of Object.entries(labels)) {
        const offered = (await get(`/api/public/verify/${labelId}`)).json<{contractorLogo?: string | null}>().contractorLogo;
        const served = await get(`/api/public/verify/${labelId}/logo`);
        if (name === 'released') {
          expect(offered).toBe(`/api/public/verify/${labelId}/logo`);
          expect([served.statusCode, served.headers['content-type']]).toEqual([200, 'image/png']);
          expect(served.rawPayload.equals(png)).toBe(true);
        } else {
          expect([name, offered ?? null, served.statusCode]).toEqual([name, null, 404]);
        }
      }
      const refused: [string, number][] = [
        [`/api/public/verify/${newLabelId()}/logo`, 404],
        [`/api/public/verify/${labels.released}/signature-public.png`, 404],
        [`/api/public/verify/${labels.released}/logo/..%2F..%2Fassets`, 404],
        [logoUrl, 401],
        [signatureUrl, 401],
      ];
      for (const [url, status] of refused) expect([url, (await get(url)).statusCode]).toEqual([url, status]);
    } finally {
      await sql`UPDATE "company_profile" SET "logoUrl" = 'https://tracker.example/logo.png' WHERE "id" = ${A}`;
      await sql`UPDATE "company_profile" SET "logoUrl" = NULL WHERE "id" = ${B}`;
    }
  });

  it('expires download tokens after an hour', () => {
    const signer = new DownloadTokens('k'.repeat(32));
    const labelId = newLabelId();
    const token = signer.issue(labelId, 1_000);
    expect(signer.labelOf(token, 1_000 + 3_599)).toBe(labelId);
    expect(signer.labelOf(token, 1_000 + 3_601)).toBeNull();
  });

  it('answers 429 past the public limit', async () => {
    const limited = await buildApp({config: testConfig(), sql, logger: false});
    try {
      let last = 0;
      for (let i = 0; i < 61; i++)
        last = (await limited.inject({method: 'GET', url: `/api/public/verify/${newLabelId()}`, remoteAddress: '10.9.8.7'})).statusCode;
      expect(last).toBe(429);
    } finally {
      await limited.close();
    }
    expect(readdirSync(artifacts)).toContain('sheet-8.png');
  });
});
