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
import {dangerNoticePayload, evChargerPayload, minorWorksPayload, solarArrayTestPayload} from './fixtures.ts';

// The minor works, EV charger, solar array and danger notice certificates printed through the
// API with real PostgreSQL, layout threads and renderer workers, read back with poppler.

type Payload = Record<string, unknown>;

let sql: Sql;
let app: FastifyInstance;
let member: TestAccount;
let token: string;
let config: ReturnType<typeof authTestConfig>;
const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'pdf');
const work = mkdtempSync(join(tmpdir(), 'kelvanor-record-forms-'));

function pdfTool(tool: string, pdf: Buffer, name: string, ...args: string[]): string {
  const path = join(work, `${name}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync(tool, [...args, path, ...(tool === 'pdftotext' ? ['-'] : [])], {encoding: 'utf8', maxBuffer: 1 << 26});
}

const imageCount = (pdf: Buffer, name: string) =>
  pdfTool('pdfimages', pdf, name, '-list')
    .split('\n')
    .filter((line) => /\simage\s/.test(line)).length;

async function print(payload: Payload, bearer = token) {
  const reply = await app.inject({
    method: 'POST',
    url: '/api/convert-to-pdf',
    headers: {'content-type': 'application/json', authorization: `Bearer ${bearer}`},
    payload: JSON.stringify(payload),
  });
  expect(reply.statusCode, reply.body.slice(0, 300)).toBe(200);
  return reply.rawPayload;
}

/** Values that print as a mark (✓, ✗, N/A) or not at all: identifiers and the envelope. */
const MARKS = new Set(['N/A', 'Satisfactory', 'Unsatisfactory', 'Yes', 'No']);
const NOT_PRINTED = new Set(['id', 'reportId', 'type', 'certificateRevision', 'whiteLabel']);

/** Every typed value of a payload as it must read on the page: dates the UK way, lines apart. */
function printedValues(value: unknown, key = ''): string[] {
  if (NOT_PRINTED.has(key)) return [];
  if (Array.isArray(value)) return value.flatMap((item) => printedValues(item));
  if (value !== null && typeof value === 'object') return Object.entries(value).flatMap(([k, v]) => printedValues(v, k));
  if (typeof value !== 'string' || value === '' || MARKS.has(value)) return [];
  return value.split('\n').map((line) => line.trim().replace(/^(\d{4})-(\d{2})-(\d{2})$/, '$3/$2/$1'));
}

interface Kind {
  type: string;
  table: string;
  payload: (reportId: string) => Payload;
  titles: string[];
  /** Wording the kind's form must carry beyond its values. */
  texts: string[];
  absent?: string[];
  /** Rows as laid out on the page: a label and its mark on one line. */
  rows?: RegExp[];
  pages?: number;
  /** Where the stored row records the first signer, and the name the payload prints there. */
  signer: {column: string; path: string};
}

const KINDS: Kind[] = [
  {
    type: 'MinorWorks',
    table: 'minor_works_reports',
    payload: (reportId) => minorWorksPayload({reportId}),
    titles: [
      'Minor Electrical Installation Works Certificate',
      'Part 1: Details of the contractor, client and installation',
      'Part 2: Details of the minor works',
      'Part 3: Details of the circuit(s) altered or extended',
      'Part 4: Test results for the circuit(s) altered or extended',
      'Part 5: Declaration',
    ],
    texts: [
      'BS 7671:2018+A4',
      'Regulations 120.3, 133.1.2, 133.1.3 & 133.5',
      'Circuit 1 Circuit 2 Circuit 3',
      'amended to 2024 and that',
      'Reviewed by qualified supervisor',
    ],
    absent: ['Building (Scotland)', 'Number of conductors'],
    rows: [
      /Polarity satisfactory +✓ +✓ +✓\n/,
      /SPD functionality +✗ +✗ +✗\n/,
      /AFDD test button +N\/A +N\/A +N\/A\n/,
      /Main protective bonding: +✗ +Main protective bonding: +N\/A/,
    ],
    signer: {column: 'part3_declaration', path: 'inspectorName'},
  },
  {
    type: 'MinorWorks',
    table: 'minor_works_reports',
    payload: (reportId) => minorWorksPayload({reportId, revision: 'AM3'}),
    titles: ['Part 1: Details of the contractor, client and installation', 'Part 2: Details of the minor works', 'Part 5: Declaration'],
    texts: ['BS 7671:2018+A3', 'Number of conductors', 'amended to 2024 (date)', 'Building (Scotland) Regulations 2004', 'Regulations 120.3, 133.1.3 & 133.5'],
    absent: ['Breaking capacity', 'Rated time delay'],
    rows: [/TN-C +TN-S +TN-C-S +✓ +TT +IT\n/],
    signer: {column: 'part3_declaration', path: 'inspectorName'},
  },
  {
    type: 'EVCharger',
    table: 'ev_charger_reports',
    payload: (reportId) => evChargerPayload({reportId}),
    titles: [
      'Electric Vehicle Charging Equipment Installation Record',
      'Supplements certificate EIC-26350-7K',
      'Part 1: Details of the contractor, client and installation',
      'Part 2: Charging equipment and installation',
      'Part 3: Supply, circuit and protective measures',
      'Part 4: Inspection, testing and commissioning',
      'Part 5: Declaration',
    ],
    rows: [
      /Polarity verified +✓ +RCD test button satisfactory +✓\n/,
      /Vehicle simulator used +✗\n/,
      /Communications \/ monitoring verified +✗ +Labels and user instructions provided +✓\n/,
    ],
    texts: ['amended to 2026 (date), including Section 722', 'Satisfactory'],
    signer: {column: 'part5_declaration', path: 'installerName'},
  },
  {
    type: 'SolarArrayTest',
    table: 'solar_array_test_reports',
    payload: (reportId) => solarArrayTestPayload({reportId}),
    titles: [
      'Solar PV Array Test Report',
      'BS EN 62446-1',
      'Part 1: Details of the contractor, client and installation',
      'Part 2: Details of the solar PV system',
      'Part 3: Array test results',
      'Part 4: Inspection declaration',
      'Inspected and tested by',
      'Report authorised by',
      'Recommended next inspection',
    ],
    texts: ['Array A1 Array A2 Array A3 Array A4 Array A5 Array A6', 'Array A13 Array A14 Array A15 Array A16', 'in accordance with BS 7671 and BS EN 62446'],
    signer: {column: 'declaration', path: 'inspectorName'},
  },
  {
    type: 'DangerNotice',
    table: 'danger_notice_reports',
    payload: (reportId) => dangerNoticePayload({reportId}),
    titles: [
      'Electrical Danger Notification',
      'Part 1: Details of the installation',
      'Part 2: Details of the dangerous condition',
      'Part 3: Immediate action taken',
      'Part 4: Further urgent action recommended',
      'Part 5: Receipt and issue',
    ],
    texts: ['Created from EICR 26350-7K', 'Observations #3, #7', 'presents a risk to persons or property', 'Time 14:05'],
    rows: [/Electric shock +✓ +Fire +✓ +Burns +✗ +Mechanical movement of +✗\n/],
    pages: 1,
    signer: {column: 'part5_receipt', path: 'issuerName'},
  },
];

async function addReport(table: string, parts: Record<string, unknown> = {}) {
  const clientId = randomUUID();
  const reportId = randomUUID();
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Client')`;
  await sql`INSERT INTO ${sql(table)} ("id", "creatorId", "clientId", "companyId", "createdAt")
            VALUES (${reportId}, ${member.id}, ${clientId}, ${member.companyId}, ${new Date().toISOString()})`;
  for (const [column, value] of Object.entries(parts))
    await sql`UPDATE ${sql(table)} SET ${sql(column)} = ${sql.json(value as never)} WHERE "id" = ${reportId}`;
  return reportId;
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  config = authTestConfig();
  app = await testApp(sql, config, false);
  member = await createAccount(sql);
  token = await new TokenService(config.jwtSecret).sign({sub: member.id, name: 'Test Member', role: 'admin', companyId: member.companyId});
  mkdirSync(artifacts, {recursive: true});
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

describe.each(KINDS.map((kind) => [`${kind.type} ${kind.payload('').certificateRevision ?? ''}`.trim(), kind] as const))('the %s form', (name, kind) => {
  it('prints the part titles in order, every value, UK dates and the page count', async () => {
    const payload = kind.payload(await addReport(kind.table));
    const pdf = await print(payload);
    const file = name.replace(/\s+/g, '-');
    writeFileSync(join(artifacts, `${file}.pdf`), pdf);
    const flat = pdfTool('pdftotext', pdf, file).replace(/\s+/g, ' ');
    const positions = kind.titles.map((title) => flat.indexOf(title));
    expect(kind.titles.filter((_, i) => positions[i] === -1)).toEqual([]);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    const values = [...new Set(printedValues(payload))];
    expect(values.length).toBeGreaterThan(20);
    expect(values.filter((value) => !flat.includes(value))).toEqual([]);
    expect(kind.texts.filter((text) => !flat.includes(text))).toEqual([]);
    expect((kind.absent ?? []).filter((text) => flat.includes(text))).toEqual([]);
    const laidOut = pdfTool('pdftotext', pdf, `${file}-layout`, '-layout');
    expect((kind.rows ?? []).filter((row) => !row.test(laidOut))).toEqual([]);
    expect(flat).not.toMatch(/\b\d{4}-\d{2}-\d{2}\b/);
    const pages = Number(/Pages:\s+(\d+)/.exec(pdfTool('pdfinfo', pdf, file))![1]);
    if (kind.pages) expect(pages).toBe(kind.pages);
    for (let page = 1; page <= pages; page++) expect(flat).toContain(`Page ${page} of ${pages}`);
    expect(flat).toContain('Serial number 2636');
    expect(flat).toContain('Lock reference LOCK-2636');
  });
});

describe('a danger notice with a long description', () => {
  it('runs on to a further page and prints every line of it', async () => {
    const lines = Array.from({length: 140}, (_, i) => `Finding ${i + 1}: scorched insulation behind socket ${i + 1}`);
    const pdf = await print(dangerNoticePayload({reportId: await addReport('danger_notice_reports'), condition: lines.join('\n')}));
    const flat = pdfTool('pdftotext', pdf, 'dn-long').replace(/\s+/g, ' ');
    expect(lines.filter((line) => !flat.includes(line))).toEqual([]);
    expect(flat.indexOf('Finding 140:')).toBeLessThan(flat.indexOf('Part 3: Immediate action taken'));
    expect(flat).toContain('Issued by');
    const pages = Number(/Pages:\s+(\d+)/.exec(pdfTool('pdfinfo', pdf, 'dn-long'))![1]);
    expect(pages).toBeGreaterThan(1);
    expect(flat).toContain(`Page ${pages} of ${pages}`);
  });
});

describe('signature images on these forms', () => {
  it('print only in a block the member signed themselves; a typed name prints as italic text', async () => {
    const sam = randomUUID();
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${sam}, 'Sam Inspector', ${`sam-${sam}@example.test`}, ${member.companyId}, 'qs', ${`/api/assets/${member.companyId}/sig.png`})`;
    const assets = join(config.dataDir, 'assets', member.companyId);
    mkdirSync(assets, {recursive: true});
    // A 4×4 red PNG as both the logo and the signature.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==', 'base64');
    writeFileSync(join(assets, 'logo.png'), png);
    writeFileSync(join(assets, 'sig.png'), png);
    await sql`UPDATE "company_profile" SET "logoUrl" = ${`/api/assets/${member.companyId}/logo.png`} WHERE "id" = ${member.companyId}`;
    const seen: [string, string, number][] = [];
    for (const kind of KINDS.filter((k, i) => KINDS.findIndex((other) => other.type === k.type) === i)) {
      const {column, path} = kind.signer;
      const cases: [string, Record<string, unknown>, (p: Payload) => void, number][] = [
        // The payload prints "SAM INSPECTOR", the member's name; nobody recorded signing it.
        ['a typed name that matches a member', {}, () => {}, 1],
        ['the block Sam signed himself', {[column]: {signerUserId: sam}}, () => {}, 2],
        [
          'a block Sam signed whose name was typed over',
          {[column]: {signerUserId: sam}},
          (p) => ((Object.values(p).find((v) => typeof v === 'object' && v !== null && path in v) as Payload)[path] = 'Someone Else'),
          1,
        ],
      ];
      for (const [what, stored, edit, expected] of cases) {
        const payload = kind.payload(await addReport(kind.table, stored));
        edit(payload);
        const pdf = await print(payload);
        seen.push([kind.type, what, imageCount(pdf, `sig-${kind.type}`)]);
        if (expected === 1 && what.startsWith('a typed')) expect(pdfTool('pdftotext', pdf, 'sig-text').replace(/\s+/g, ' ')).toContain('Sam Inspector');
      }
      expect(seen.filter(([type]) => type === kind.type).map(([, what, count]) => [what, count])).toEqual(
        cases.map(([what, , , expected]) => [what, expected]),
      );
    }
  });
});
