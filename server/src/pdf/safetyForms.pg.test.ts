// The fire alarm, emergency lighting test, ventilation and emergency lighting installation
// certificates printed through the real route, workers and renderer, read back with poppler.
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
import {elInstallPayload, elTestPayload, fireAlarmPayload, ventilationPayload} from './fixtures.ts';
import {EL_INSTALL_FORM_NAMES} from './forms/elInstall.ts';
import {EL_TEST_PART_TITLES} from './forms/elTest.ts';
import {FIRE_ALARM_PART_TITLES} from './forms/fireAlarm.ts';
import {VENTILATION_PART_TITLES} from './forms/ventilationTest.ts';

let sql: Sql;
let app: FastifyInstance;
let config: ReturnType<typeof authTestConfig>;
let member: TestAccount;
let token: string;
const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'pdf');
const work = mkdtempSync(join(tmpdir(), 'kelvanor-safety-pdf-'));
type Payload = Record<string, unknown>;

// A 4×4 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==', 'base64');

function poppler(tool: string, pdf: Buffer, name: string, ...args: string[]): string {
  const path = join(work, `${name}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync(tool, [...args, path, ...(tool === 'pdftotext' ? ['-'] : [])], {encoding: 'utf8'});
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
  expect(reply.statusCode, reply.body).toBe(200);
  return reply.rawPayload;
}

/** Puts a report row of `table` in the company, with its signature part as stored. */
async function storeReport(table: string, column: string, value: unknown): Promise<string> {
  const clientId = randomUUID();
  const reportId = randomUUID();
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Client')`;
  await sql`INSERT INTO ${sql(table)} ("id", "creatorId", "clientId", "companyId", "createdAt", ${sql(column)})
            VALUES (${reportId}, ${member.id}, ${clientId}, ${member.companyId}, ${new Date().toISOString()}, ${sql.json(value as never)})`;
  return reportId;
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  config = authTestConfig();
  app = await testApp(sql, config, false);
  member = await createAccount(sql);
  token = await new TokenService(config.jwtSecret).sign({sub: member.id, name: 'Test Member', role: 'admin', companyId: member.companyId});
  mkdirSync(join(config.dataDir, 'assets', member.companyId), {recursive: true});
  writeFileSync(join(config.dataDir, 'assets', member.companyId, 'logo.png'), PNG);
  writeFileSync(join(config.dataDir, 'assets', member.companyId, 'sig.png'), PNG);
  await sql`UPDATE "company_profile" SET "tradingTitle" = 'Bright Sparks Electrical', "logoUrl" = ${`/api/assets/${member.companyId}/logo.png`}
            WHERE "id" = ${member.companyId}`;
  mkdirSync(artifacts, {recursive: true});
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

const FA = fireAlarmPayload();
const ELT = elTestPayload();
const VTC = ventilationPayload();
const ELI = elInstallPayload();

describe('the safety certificates as their model forms', () => {
  it.each([
    {
      name: 'fire-alarm',
      payload: FA,
      titles: [...FIRE_ALARM_PART_TITLES, 'Signatory 1', 'Signatory 2', 'Reviewed by Qualified Supervisor'],
      values: [
        'Serial number 26360-FA1',
        'Lock reference LOCK-6601',
        'Jane Client',
        '12 High Street, Leeds',
        'AICO smoke detection LD2, D1',
        'D1 [✓]',
        'LD2 [✓]',
        'Nova 45',
        'SPL-7781',
        'EIC-26050-I7',
        'amended to 2019+A1:2020 (date)',
        'Heat detector in the kitchen',
        'Clause 23.3n) of BS 5839-6',
        'QUINN REVIEWER',
        '03/12/2026',
        'The recipient of this certificate might rely on the certificate',
      ],
    },
    {
      name: 'el-test',
      payload: ELT,
      titles: [...EL_TEST_PART_TITLES],
      values: [
        'Serial number 26361-ELT',
        'Lock reference LOCK-6602',
        'Maintained and non-maintained luminaires',
        'CR18-A3S-12345',
        '30/06/2026',
        'Satisfactory',
        '12 months',
        'Exit signs on the landlord supply',
        'Daily Inspection (Clause 7A.2 of BS EN 50172)',
        'Five-Year Verification (Clause 7A.5 of BS EN 50172)',
        'Lux-200',
        'MFT-55012',
        'Stair luminaire at the half landing',
        'Lux readings taken at floor level',
      ],
    },
    {
      name: 'ventilation',
      payload: VTC,
      titles: [...VENTILATION_PART_TITLES, 'Contractor / Inspector Declaration', 'Reviewed by Qualified Supervisor'],
      values: [
        'Serial number 26362-VTC',
        'System 3 - Continuous mechanical extract',
        'Lo-Carbon 3',
        'Bathroom 2',
        'Kitchen terminal 300 mm from the hob',
        '2b.2 Continuous mechanical systems',
        'Total floor area of the dwelling (m²) 86.5',
        'AccuBalance 8380',
        'UKAS calibration date 15/03/2026',
        'UKAS-4471',
        'Extract room 3 22.5 21 12.2 11',
        'Supply room 1 20.5 21 10.2 11',
        'F2 16.4 15',
        'QUINN REVIEWER',
      ],
    },
    {
      name: 'el-install',
      payload: ELI,
      titles: [
        'Form 1: Completion',
        'Part 3: Declaration of Conformity',
        'Responsible Person',
        'Third Signatory',
        'Part 5: Related Reference Documents',
        'Form 2: Design',
        'Part 3: Design Declaration of Conformity',
        'Designer — Signatory 2',
        'Form 3: Installation',
        'Part 3: Installation Declaration of Conformity',
        'Reviewed by Qualified Supervisor',
        'Form 4: Verification',
        'Part 3: Verification Declaration of Conformity',
        'Part 4: Test Instruments Used',
        'Part 5: Variations from BS 5266-1',
        'Part 6: Verification',
        'Reviewed by',
      ],
      values: [
        'Serial number 26363-ELI',
        'Clause No. Items assessed for compliance Declared outcome',
        'D1 — Accurate plans available',
        'D4a a) Near each exit door',
        'D6 Evacuation lift cars',
        'IN11 — Fixed wiring',
        'V16* — Original design still valid',
        'Items marked * may not apply to every inspection.',
        'Fire risk assessment FRA-88',
        'Lux-300 LM-4411',
        'VERA VERIFIER',
        'Engineer',
        '20/11/2026',
      ],
    },
  ])('$name: Part titles in order, every value, page numbers', async ({name, payload, titles, values}) => {
    const pdf = await print(payload);
    writeFileSync(join(artifacts, `${name}.pdf`), pdf);
    execFileSync('pdftoppm', ['-r', '60', '-png', join(artifacts, `${name}.pdf`), join(artifacts, name)]);
    const text = flat(poppler('pdftotext', pdf, name));
    let at = -1;
    for (const title of titles) {
      const next = text.indexOf(title, at + 1);
      expect([title, next > at]).toEqual([title, true]);
      at = next;
    }
    for (const value of values) expect(text).toContain(value);
    const pages = Number(/Pages:\s+(\d+)/.exec(poppler('pdfinfo', pdf, name))![1]);
    for (let page = 1; page <= pages; page++) expect(text).toContain(`Page ${page} of ${pages}`);
  });

  it('EL test: Part 7 starts page 2, Part 10 starts page 3, each item as recorded and a blank item blank', async () => {
    const part8: Payload = {...(ELT.part8 as Payload), item3: ''};
    delete part8.item5;
    const pdf = await print({...ELT, part8});
    const page = (n: number) => poppler('pdftotext', pdf, `el-test-${n}`, '-f', String(n), '-l', String(n)).trimStart();
    expect(page(2).startsWith(EL_TEST_PART_TITLES[6])).toBe(true);
    expect(page(3).startsWith(EL_TEST_PART_TITLES[9])).toBe(true);
    expect(page(1)).toContain(EL_TEST_PART_TITLES[5]);
    const laidOut = poppler('pdftotext', pdf, 'el-test-layout', '-layout', '-f', '2', '-l', '2');
    const outcomeOf = (item: number) => new RegExp(`(?:^|\\n) *${item}\\. [^\\n]*?( {2,}(✓|✗|N/A))?\\n`).exec(laidOut)?.[2] ?? '';
    expect([1, 3, 5, 14, 17].map(outcomeOf)).toEqual(['✓', '', '', 'N/A', '✗']);
    expect(laidOut).toMatch(/Is an automatic test system fitted: +Yes/);
  });

  it('EL install: each form starts a page headed with its name, the address and serial; unanswered items blank', async () => {
    const form2 = ELI.form2 as {part3: {items: {id: string}[]}};
    const unanswered = {...ELI, form2: {...form2, part3: {items: form2.part3.items.filter((item) => item.id !== 'D2')}}};
    const pdf = await print(unanswered);
    const pages = poppler('pdftotext', pdf, 'el-install').split('\f');
    const starts = EL_INSTALL_FORM_NAMES.map((formName) => pages.findIndex((text) => flat(text).includes(formName)));
    // Form 1 follows the company heading on page 1; every other form is the first thing on its page.
    expect(starts[0]).toBe(0);
    for (const [i, start] of starts.entries()) {
      expect(start).toBeGreaterThan(i === 0 ? -1 : starts[i - 1]!);
      if (i > 0) expect(pages[start]!.trimStart().startsWith(EL_INSTALL_FORM_NAMES[i]!)).toBe(true);
      expect(flat(pages[start]!)).toContain('Installation address 12 High Street, Leeds, LS1 4AB Serial number 26363-ELI');
    }
    const laidOut = poppler('pdftotext', pdf, 'el-install-layout', '-layout');
    expect(laidOut).toMatch(/5\.2\.9 +D2 — Escape route signs[^\n]*?\n/);
    expect(laidOut).not.toMatch(/D2 — Escape route signs[^\n]* {2,}(✓|✗|N\/A)\n/);
    expect(laidOut).toMatch(/D1 — Accurate plans available[^\n]* {2,}✓\n/);
  });

  it('ventilation: rows that hold only an id are left out', async () => {
    const pdf = await print(ventilationPayload({rows: 1}));
    const laidOut = poppler('pdftotext', pdf, 'ventilation-rows', '-layout');
    const rowsUnder = (heading: string, next: string) => {
      const section = laidOut.slice(laidOut.indexOf(heading), laidOut.indexOf(next, laidOut.indexOf(heading)));
      return section.split('\n').filter((line) => line.trim() !== '').length;
    };
    // Heading (and hint), column headings, one row: nothing for the two id-only rows of each list.
    expect(rowsUnder('Intermittent extract fan details', 'Installed in accordance')).toBe(3);
    expect(rowsUnder('3.3 Airflow measurements (extract)', '3.4 Airflow measurements (supply)')).toBe(4);
    const none = ventilationPayload({rows: 0});
    const text = flat(poppler('pdftotext', await print(none), 'ventilation-none'));
    for (const empty of [
      'No fan details recorded.',
      'No fan measurements recorded.',
      'No extract airflow measurements recorded.',
      'No supply airflow measurements recorded.',
    ]) {
      expect(text).toContain(empty);
    }
  });
});

describe('signature images in the safety certificates', () => {
  it('print only where the stored report records the member as the signer; a typed name is text', async () => {
    const sam = randomUUID();
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${sam}, 'Sam Inspector', ${`sam-${sam}@example.test`}, ${member.companyId}, 'qs', ${`/api/assets/${member.companyId}/sig.png`})`;
    const faSigned = await storeReport('fire_alarm_reports', 'part6_certification', {signatory1Name: 'SAM INSPECTOR', signatory1SignerUserId: sam});
    const eliSigned = await storeReport('el_install_reports', 'form4_part6', {reviewedBy: {name: 'SAM INSPECTOR', signerUserId: sam}});
    const withSam = (payload: Payload, part: string, edit: (part: Payload) => void) => {
      const copy = structuredClone(payload);
      edit(copy[part] as Payload);
      return copy;
    };
    const fa = (reportId: string, signer: string, name = 'SAM INSPECTOR') =>
      withSam({...FA, details: {...(FA.details as Payload), reportId}}, 'part6', (p) =>
        Object.assign(p, {signatory1Name: name, signatory1SignerUserId: signer}),
      );
    const eli = (reportId: string, signer: string) =>
      withSam({...ELI, details: {...(ELI.details as Payload), reportId}}, 'form4', (p) => {
        (p.part6 as Payload).reviewedBy = {name: 'SAM INSPECTOR', signature: 'Sam Inspector', signerUserId: signer};
      });
    const cases: [string, Payload, number][] = [
      // Only the logo: the names typed into the full fixtures match no signer record.
      ['the fire alarm fixture', FA, 1],
      ['the EL test fixture', ELT, 1],
      ['the ventilation fixture', VTC, 1],
      ['the EL install fixture', ELI, 1],
      ['a fire alarm signatory Sam signed', fa(faSigned, sam), 2],
      ['a fire alarm signatory naming Sam on a report that is no fire alarm report', fa(eliSigned, sam), 1],
      ['the same block with the name typed over', fa(faSigned, sam, 'SOMEONE ELSE'), 1],
      ['an EL install reviewer Sam signed', eli(eliSigned, sam), 2],
      ['an EL install reviewer naming Sam on a report Sam did not sign', eli(faSigned, sam), 1],
    ];
    for (const [what, payload, expected] of cases) {
      expect([what, imageCount(await print(payload), 'sig')]).toEqual([what, expected]);
    }
  });
});
