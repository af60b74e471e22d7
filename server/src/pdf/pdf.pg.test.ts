import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdirSync, mkdtempSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {crc32, deflateSync} from 'node:zlib';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import Fastify from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {authTestConfig, createAccount, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {TokenService} from '../auth/tokens.ts';
import {REPO_ROOT} from '../config/config.ts';
import {createPool, type Sql} from '../db/pool.ts';
import {mapToPrintData, type EicrPrintRecord} from '../../../web/output/printData.ts';
import {eicrPayload} from './fixtures.ts';
import {poolSettings, RenderPool} from './pool.ts';
import {pdfRoutes} from './routes.ts';
import {IMAGE_LEFT_OUT} from './omitImages.ts';

let sql: Sql;
let app: FastifyInstance;
let config: ReturnType<typeof authTestConfig>;
let member: TestAccount;
let token: string;
const artifacts = join(process.env.KELVANOR_ARTIFACTS_DIR ?? join(REPO_ROOT, 'artifacts'), 'pdf');
const work = mkdtempSync(join(tmpdir(), 'kelvanor-pdf-test-'));

function pngBytes(): Buffer {
  // A 4×4 red PNG.
  return Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==', 'base64');
}

function pdfText(pdf: Buffer, name: string, ...flags: string[]): string {
  const path = join(work, `${name}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync('pdftotext', [...flags, path, '-'], {encoding: 'utf8'});
}

function pdfTool(tool: string, pdf: Buffer, name: string, ...args: string[]): string {
  const path = join(work, `${name}.pdf`);
  writeFileSync(path, pdf);
  return execFileSync(tool, [...args, path], {encoding: 'utf8'});
}

function post(url: string, body: unknown, headers: Record<string, string> = {authorization: `Bearer ${token}`}) {
  return app.inject({
    method: 'POST',
    url,
    headers: {'content-type': 'application/json', ...headers},
    payload: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

async function addReport(companyId: string, ownerId: string, client: {whiteLabel?: boolean; logoUrl?: string | null} = {}) {
  const clientId = randomUUID();
  const reportId = randomUUID();
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "whiteLabel", "logoUrl")
            VALUES (${clientId}, ${ownerId}, 'Client', ${client.whiteLabel ?? false}, ${client.logoUrl ?? null})`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId") VALUES (${reportId}, ${ownerId}, ${clientId}, ${companyId})`;
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId") VALUES (${reportId}, ${ownerId}, ${clientId}, ${companyId})`;
  return reportId;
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

describe('POST /api/convert-to-pdf', () => {
  it('prints the EICR after the model form: observations, summaries, schedules per board, signatories, page numbers', async () => {
    const payload = eicrPayload({reportId: await addReport(member.companyId, member.id)});
    const reply = await post('/api/convert-to-pdf', payload);
    expect(reply.statusCode).toBe(200);
    expect(reply.headers['content-type']).toBe('application/pdf');
    expect(reply.headers['cache-control']).toBe('no-store');
    const pdf = reply.rawPayload;
    expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
    writeFileSync(join(artifacts, 'eicr.pdf'), pdf);
    execFileSync('pdftoppm', ['-r', '70', '-png', join(artifacts, 'eicr.pdf'), join(artifacts, 'eicr')]);

    const text = pdfText(pdf, 'eicr');
    const flat = text.replace(/\s+/g, ' ');
    const laidOut = pdfText(pdf, 'eicr-layout', '-layout');
    const p5 = payload.part5 as {observations: {itemNo: string; code: string; observationText: string}[]};
    for (const o of p5.observations) {
      expect(flat).toContain(o.observationText);
      expect(laidOut).toMatch(new RegExp(`\\n${o.itemNo} +${o.code} +${o.observationText.slice(0, 20)}`));
    }
    expect(flat).toContain('Urgent remedial action required 1');
    expect(flat).toContain('Immediate remedial action required 2');
    expect(flat).toContain('Remedial action required: Yes');
    for (const schedule of payload.schedules as {circuitDetails: {description: string}[]}[]) {
      for (const circuit of schedule.circuitDetails) expect(flat).toContain(circuit.description);
    }
    for (const [item, outcome] of [
      ['Service cable', '✓'],
      ['Service head', 'C3'],
      ['1.2 Consumer.s isolator, where present', '✓'],
      ['Adequacy of main protective bonding conductor sizes', 'C2'],
      ['4.7 Enclosure not damaged / deteriorated so as to impair safety', 'C1'],
      ['4.5 Condition of enclosure\\(s\\) in terms of IP rating, etc.', 'FI'],
      ['4.20 Presence of other required labelling \\(please specify\\)', 'LIM'],
      ['4.4 Adequacy / security of barriers or enclosures', 'N/A'],
    ]) {
      expect(laidOut).toMatch(new RegExp(`${item} +${outcome}\\n`));
    }
    for (const name of ['Sam Inspector', 'Quinn Reviewer', 'Schedule of inspections: inspected by', 'Tested by']) expect(flat).toContain(name);
    expect(flat).toContain('Serial number 26350-7K');
    expect(flat).toContain('Lock reference LOCK-4411');
    const pages = Number(/Pages:\s+(\d+)/.exec(pdfTool('pdfinfo', pdf, 'eicr'))![1]);
    for (let page = 1; page <= pages; page++) expect(flat).toContain(`Page ${page} of ${pages}`);
    const sizes = pdfTool('pdfinfo', pdf, 'eicr', '-f', '1', '-l', String(pages));
    const landscape = sizes.split('\n').filter((line) => /size:\s+841\.89 x 595\.276/.test(line));
    expect(landscape.length).toBeGreaterThanOrEqual(3);
    expect(sizes).toMatch(/Page\s+1 size:\s+595\.276 x 841\.89/);
  });

  it('words every part as the model report, with every recorded value and no editor state', async () => {
    const payload = eicrPayload({boards: 1, circuits: 2});
    const reply = await post('/api/convert-to-pdf', payload);
    expect(reply.statusCode).toBe(200);
    const flat = pdfText(reply.rawPayload, 'eicr-wording').replace(/\s+/g, ' ');
    for (const title of [
      'Part 1: Details of the person ordering the report',
      'Part 2: Reason for producing this report',
      'Part 3: Details of the installation which is the subject of this report',
      'Part 4: Extent and limitations of inspection and testing',
      'Part 5: Summary of the condition of the installation',
      'Part 6: Recommendations',
      'Part 7: Declaration',
      'Part 8: Observations',
      'Part 9: Supply characteristics and earthing arrangements',
      'Part 10: Particulars of installation referred to in this report',
      'Part 11: Schedule of inspections',
      'Part 12: Schedule of circuit details and test results',
      'Part 13: Schedule of test results',
    ])
      expect(flat).toContain(title);
    // Labels short enough to stay on one line of their cell, each followed by its value.
    for (const [label, value] of [
      ['Records available', '✓'],
      ['Agreed with', 'Jane Client'],
      ['Extent of sampling', 'Ten per cent of accessories'],
      ['Telephone number', '0113 000000'],
      ['Occupier', 'Tenant'],
    ])
      expect(flat).toContain(`${label} ${value}`);
    for (const value of [
      'Change of tenancy',
      'Fair for its age',
      'Unsatisfactory',
      '01/12/2027',
      'C1 and C2 items outstanding',
      'No lifting of floorboards',
      'Tenant present',
      'BS 1361',
      '0.22',
      'Hallway cupboard',
      '60947-3',
      'Smoke alarm base units',
      'MFT1741 #55012',
    ])
      expect(flat).toContain(value);
    for (const label of ['Purpose for which this', 'Means of earthing:', 'External earth fault loop', 'Test instrument serial number:', 'TN-C-S (PME)']) {
      expect(flat).toContain(label);
    }
    // The editor's working state stays off the certificate, and notes held twice print once.
    for (const hidden of ['Additional notes mode', 'Materials checklist', 'Equipment sources', 'Megger']) expect(flat).not.toContain(hidden);
    expect(flat.split('Smoke alarms tested').length - 1).toBe(1);
  });

  it.each([
    ['EIC', {eicDetails: {serialNumber: 'E1', reportId: ''}, part1: {}, part8: {}, schedules: [], part11b_summary: {}}],
    ['COC', {cocDetails: {serialNumber: 'C1', reportId: ''}, part1: {}, part8: {}, schedules: []}],
    ['MinorWorks', {details: {serialNumber: 'M1'}, part1: {}, part2: {circuits: [{circuitDetails: {circuitDescription: 'Garden socket'}}]}, part3: {}}],
    ['DangerNotice', {details: {serialNumber: 'D1'}, part1: {}, part2: {danger: 'Exposed conductors'}}],
    ['SolarArrayTest', {details: {serialNumber: 'S1'}, part1: {}, testDetails: {arrays: [{id: 'solar-array-1'}]}}],
    ['FireAlarm', {details: {serialNumber: 'F1'}, part1: {}, part2: {system: 'L2'}}],
    ['EVCharger', {details: {serialNumber: 'V1'}, part1: {}, part2: {chargerMake: 'Zappi'}}],
    ['PATTesting', {details: {serialNumber: 'P1'}, part1: {}, appliances: [{description: 'Kettle', result: 'Pass'}]}],
    ['ELInstall', {details: {serialNumber: 'L1'}, part1: {}, form1: {part2: {}}}],
    ['ELTest', {details: {serialNumber: 'T1'}, part1: {}, part8: {item1: '✓', item3: '✗'}}],
    ['VentilationTest', {details: {serialNumber: 'VT1'}, part1: {}, part2: {fanType: 'Extract'}}],
    ['ELLogbookVisit', {details: {serialNumber: 'LV1'}, part1: {}}],
  ])('prints a %s certificate', async (type, parts) => {
    const reply = await post('/api/convert-to-pdf', {type, whiteLabel: false, ...parts});
    expect(reply.statusCode).toBe(200);
    expect(reply.rawPayload.subarray(0, 5).toString()).toBe('%PDF-');
    writeFileSync(join(artifacts, `${type}.pdf`), reply.rawPayload);
    execFileSync('pdftoppm', ['-r', '50', '-png', '-f', '1', '-l', '1', join(artifacts, `${type}.pdf`), join(artifacts, type)]);
    expect(pdfText(reply.rawPayload, type)).toContain('Page 1 of');
  });

  it.each([
    ['no token', () => post('/api/convert-to-pdf', eicrPayload(), {}), 401, 'Not authenticated'],
    ['an unknown type', () => post('/api/convert-to-pdf', {type: 'Invoice', details: {}}), 400, 'Unknown certificate type.'],
    ['broken JSON', () => post('/api/convert-to-pdf', '{"type": "EICR",'), 400, 'The print payload is not valid.'],
    ['a list for a body', () => post('/api/convert-to-pdf', '[1]'), 400, 'The print payload is not valid.'],
    ['a bad revision', () => post('/api/convert-to-pdf', {type: 'EICR', certificateRevision: 'AM9'}), 400, 'The print payload is not valid.'],
    [
      '11 MiB',
      () => post('/api/convert-to-pdf', {type: 'EICR', eicrDetails: {}, part3: {notes: 'x'.repeat(11 * 1024 * 1024)}}),
      413,
      'The certificate is too large to print.',
    ],
    [
      'labels of an unknown type',
      () => post('/api/circuit-label-pdf', {type: 'PAT', serialNumber: '', reportId: '', includeClientLogo: false, schedules: []}),
      400,
      'Unknown certificate type.',
    ],
    ['labels without schedules', () => post('/api/circuit-label-pdf', {type: 'EICR', serialNumber: '', reportId: ''}), 400, 'The print payload is not valid.'],
  ])('refuses %s', async (_name, send, status, detail) => {
    const reply = await send();
    expect(reply.statusCode).toBe(status);
    expect(reply.json()).toEqual({detail});
  });
});

describe('from a report record to the PDF', () => {
  function record(lock: string | null): EicrPrintRecord {
    return {
      id: 'rec-1',
      serial_number: '26351-AB',
      siteAddress: '12 High Street',
      lockReferenceNumber: lock,
      part1_details: {contractorDetails: {tradingTitle: 'Issued As Sparks Ltd'}, installationDetails: {address: '12 High Street'}},
      part9_inspection_schedule: {
        scheduleOfItemsInspected: {intakeEquipment_1_0: {distributorSupplierIntake_1_1: {serviceHead: [{outcome: 'OK'}, {outcome: 'C2'}]}}},
      },
      observations: [{id: 'o1', reportId: 'rec-1', code: 'C2', observationText: 'Service head cracked'}],
      boards: [
        {
          id: 'b1',
          designation: 'DB-Garage',
          circuits: [{id: 'c1', boardId: 'b1', circuitNumber: 1, description: 'Garage sockets'}],
          circuit_tests: [{id: 't1', circuitId: 'c1', cont_R1R2: '0.61', ins_L_E_MOhms: ''}],
        },
      ],
    } as unknown as EicrPrintRecord;
  }
  const profile = {companyName: 'Renamed Ltd', tradingTitle: 'Renamed Trading', registrationNumber: 'REG-NEW'};

  it.each([
    ['a locked report keeps the contractor block it was issued with', 'LOCK-9', 'Issued As Sparks Ltd', 'REG-NEW'],
    ['an unlocked report follows the profile', null, 'REG-NEW', 'Issued As Sparks Ltd'],
  ])('%s', async (_name, lock, present, absent) => {
    const reply = await post('/api/convert-to-pdf', mapToPrintData(record(lock), profile));
    expect(reply.statusCode).toBe(200);
    const flat = pdfText(reply.rawPayload, 'record').replace(/\s+/g, ' ');
    expect(flat).toContain(present);
    expect(flat).not.toContain(absent);
    for (const text of ['Garage sockets', 'DB-Garage', 'Service head cracked', '0.61', 'Serial number 26351-AB']) expect(flat).toContain(text);
    expect(pdfText(reply.rawPayload, 'record-layout', '-layout')).toMatch(/Service head +C2\n/);
  });
});

describe('images and branding from the asking company only', () => {
  it("never fetches a URL, loads only this company's issued assets, and hides branding for a white-label client", async () => {
    let requests = 0;
    const listener = createServer((_req, res) => {
      requests++;
      res.end();
    });
    await new Promise<void>((done) => listener.listen(0, '127.0.0.1', () => done()));
    const port = (listener.address() as {port: number}).port;
    const other = await createAccount(sql);
    await sql`UPDATE "user" SET "name" = 'Sam Inspector', "signatureUrl" = ${`/api/assets/${member.companyId}/sig.png`} WHERE "id" = ${other.id}`;
    for (const company of [member.companyId, other.companyId]) {
      mkdirSync(join(config.dataDir, 'assets', company), {recursive: true});
      writeFileSync(join(config.dataDir, 'assets', company, 'logo.png'), pngBytes());
    }
    const images = async (logoUrl: string, client: {whiteLabel?: boolean} = {}) => {
      await sql`UPDATE "company_profile" SET "logoUrl" = ${logoUrl} WHERE "id" = ${member.companyId}`;
      // Not yet issued, so the heading names the company as its profile stands.
      const payload = eicrPayload({boards: 1, circuits: 2, reportId: await addReport(member.companyId, member.id, client)});
      const {lockReferenceNumber: _issued, ...details} = payload.eicrDetails as Record<string, unknown>;
      const reply = await post('/api/convert-to-pdf', {...payload, eicrDetails: details});
      expect(reply.statusCode).toBe(200);
      return {
        count: pdfTool('pdfimages', reply.rawPayload, 'logo', '-list')
          .split('\n')
          .filter((l) => /\simage\s/.test(l)).length,
        text: pdfText(reply.rawPayload, 'logo-text'),
      };
    };
    try {
      const own = await images(`/api/assets/${member.companyId}/logo.png`);
      expect(own.count).toBe(1);
      expect(own.text).toContain('Bright Sparks Electrical');
      expect((await images(`http://127.0.0.1:${port}/logo.png`)).count).toBe(0);
      expect((await images(`/api/assets/${other.companyId}/logo.png`)).count).toBe(0);
      expect((await images(`/api/assets/${member.companyId}/../${other.companyId}/logo.png`)).count).toBe(0);
      const hidden = await images(`/api/assets/${member.companyId}/logo.png`, {whiteLabel: true});
      expect(hidden.count).toBe(0);
      expect(hidden.text).not.toContain('Bright Sparks Electrical');
      expect(requests).toBe(0);
    } finally {
      listener.close();
    }
  });

  it("prints a member's stored signature only in a block that member signed themselves", async () => {
    const sam = randomUUID();
    const other = await createAccount(sql);
    await sql`UPDATE "user" SET "name" = 'Sam Inspector', "signatureUrl" = ${`/api/assets/${member.companyId}/sig.png`} WHERE "id" = ${other.id}`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${sam}, 'Sam Inspector', ${`sam-${sam}@example.test`}, ${member.companyId}, 'qs', ${`/api/assets/${member.companyId}/sig.png`})`;
    const contractor = randomUUID();
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role")
              VALUES (${contractor}, 'Cal Contractor', ${`cal-${contractor}@example.test`}, ${member.companyId}, 'contractor')`;
    const contractorToken = await new TokenService(config.jwtSecret).sign({
      sub: contractor,
      name: 'Cal Contractor',
      role: 'contractor',
      companyId: member.companyId,
    });
    mkdirSync(join(config.dataDir, 'assets', member.companyId), {recursive: true});
    writeFileSync(join(config.dataDir, 'assets', member.companyId, 'sig.png'), pngBytes());
    await sql`UPDATE "company_profile" SET "logoUrl" = NULL WHERE "id" = ${member.companyId}`;
    // The report as stored: Sam signed its declaration and test results in his own name.
    const signedBySam = await addReport(member.companyId, member.id);
    await sql`UPDATE "eicr_reports" SET "part4_details" = ${sql.json({declaration: {inspectorName: 'Sam Inspector', signerUserId: sam}})},
              "part11b_test_summary" = ${sql.json({testedBy: {name: 'Sam Inspector', signerUserId: sam}})} WHERE "id" = ${signedBySam}`;
    // The contractor's own report, whose blocks the contractor typed Sam's name into.
    const typedByContractor = await addReport(member.companyId, contractor);
    await sql`UPDATE "eicr_reports" SET "part4_details" = ${sql.json({declaration: {inspectorName: 'Sam Inspector', signerUserId: ''}})}
              WHERE "id" = ${typedByContractor}`;
    type Payload = Record<string, Record<string, Record<string, unknown>>>;
    const images = async (reportId: string, edit: (p: Payload) => void, bearer = token) => {
      const payload = eicrPayload({boards: 1, circuits: 1, reportId}) as unknown as Payload;
      edit(payload);
      const reply = await post('/api/convert-to-pdf', payload, {authorization: `Bearer ${bearer}`});
      expect(reply.statusCode, reply.body).toBe(200);
      return pdfTool('pdfimages', reply.rawPayload, 'sig', '-list')
        .split('\n')
        .filter((l) => /\simage\s/.test(l)).length;
    };
    const samSigned = (p: Payload) => (p.part4!.declaration!.signerUserId = sam) && (p.part11b_summary!.testedBy!.signerUserId = sam);
    const cases: [string, string, (p: Payload) => void, number, string?][] = [
      // Sam's name is typed into the declaration, the schedule and the test results: text only.
      ['names that match a member', signedBySam, () => {}, 0],
      ['the tester chosen by someone else', signedBySam, (p) => (p.part11b_summary!.testedBy!.userId = sam), 0],
      ['the declaration and test results Sam signed', signedBySam, samSigned, 2],
      [
        'a block Sam signed whose name was typed over afterwards',
        signedBySam,
        (p) => Object.assign(p.part4!.declaration!, {signerUserId: sam, inspectorName: 'Someone Else'}),
        0,
      ],
      ['a member of another company', signedBySam, (p) => (p.part4!.declaration!.signerUserId = other.id), 0],
      ['an id that is no member', signedBySam, (p) => (p.part4!.declaration!.signerUserId = randomUUID()), 0],
      // The payload is the caller's own: a contractor naming the QS, id and all, gets no image.
      ["a contractor's payload naming the QS on the contractor's report", typedByContractor, samSigned, 0, contractorToken],
      ["a contractor's payload naming the QS with no stored report", '', samSigned, 0, contractorToken],
      ["a contractor's payload naming the QS on a report of another company", await addReport(other.companyId, other.id), samSigned, 0, contractorToken],
    ];
    for (const [what, reportId, edit, expected, bearer] of cases) expect([what, await images(reportId, edit, bearer)]).toEqual([what, expected]);
  });
});

describe('POST /api/circuit-label-pdf', () => {
  it.each(['EICR', 'EIC'] as const)('prints a label per circuit for an %s', async (type) => {
    const schedules = eicrPayload({boards: 2, circuits: 5}).schedules as Record<string, unknown>[];
    if (type === 'EIC') for (const s of schedules) s.testResults = [];
    const reply = await post('/api/circuit-label-pdf', {type, serialNumber: '26350-7K', reportId: '', includeClientLogo: true, schedules});
    expect(reply.statusCode).toBe(200);
    const flat = pdfText(reply.rawPayload, `labels-${type}`).replace(/\s+/g, ' ');
    writeFileSync(join(artifacts, `labels-${type}.pdf`), reply.rawPayload);
    expect(flat).toContain('DB2 · Garage 1');
    expect(flat).toContain('DB2 circuit 5 Kitchen sockets (ring final)');
    expect(flat).toContain('OPD: BS EN 60898 Type B 32 A');
    expect(flat).toContain('RCD: Type A IΔn 30 mA');
  });
});

describe('the worker pool', () => {
  async function poolApp(pool: RenderPool) {
    const server = Fastify({logger: false});
    await server.register(pdfRoutes, {sql, tokens: new TokenService(config.jwtSecret), config, pool});
    return server;
  }
  const big = () => eicrPayload({boards: 8, circuits: 300});
  const small = () => eicrPayload({boards: 1, circuits: 2});
  const send = (server: FastifyInstance, body: unknown) =>
    server.inject({
      method: 'POST',
      url: '/api/convert-to-pdf',
      headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
      payload: JSON.stringify(body),
    });

  it('answers 503 for a job past its deadline and serves the next one', async () => {
    // The first worker hangs; its replacement is the real renderer.
    const marker = join(work, 'hung-once');
    const hanging = join(work, 'hang-once.sh');
    writeFileSync(hanging, `#!/bin/sh\nif [ ! -e '${marker}' ]; then : > '${marker}'; exec sleep 600; fi\nexec '${poolSettings().binary}' "$@"\n`, {
      mode: 0o755,
    });
    // The deadline covers the job's layout too, which on a loaded machine first waits for a layout thread to start.
    const pool = new RenderPool({...poolSettings(), binary: hanging, workers: 1, timeoutMs: 15_000});
    pool.start();
    const server = await poolApp(pool);
    try {
      const late = await send(server, small());
      expect(late.statusCode).toBe(503);
      expect(late.json()).toEqual({detail: 'The PDF service is busy. Please try again.'});
      const next = await send(server, small());
      expect(next.statusCode).toBe(200);
      expect(next.rawPayload.subarray(0, 5).toString()).toBe('%PDF-');
    } finally {
      await server.close();
      await pool.close();
    }
  });

  it('answers 500 once when a worker dies mid-job and replaces it', async () => {
    const pool = new RenderPool({...poolSettings(), workers: 1, timeoutMs: 20_000});
    pool.start();
    const server = await poolApp(pool);
    try {
      const pending = send(server, big());
      let pids: number[] = [];
      // The job first waits for a layout thread to start and check its payload.
      for (let i = 0; i < 2_000 && !pids.length; i++) {
        await new Promise((done) => setTimeout(done, 5));
        pids = pool.busyPids();
      }
      expect(pids).toHaveLength(1);
      process.kill(pids[0]!, 'SIGKILL');
      const failed = await pending;
      expect(failed.statusCode).toBe(500);
      const next = await send(server, small());
      expect(next.statusCode).toBe(200);
      expect(next.rawPayload.subarray(0, 5).toString()).toBe('%PDF-');
    } finally {
      await server.close();
      await pool.close();
    }
  });

  it('refuses more jobs than the queue holds as busy', async () => {
    const hanging = join(work, 'hang.sh');
    writeFileSync(hanging, '#!/bin/sh\nexec sleep 600\n', {mode: 0o755});
    const pool = new RenderPool({...poolSettings(), binary: hanging, workers: 1, timeoutMs: 20_000, queueLimit: 1});
    pool.start();
    const server = await poolApp(pool);
    const running = send(server, small());
    for (let i = 0; i < 200 && !pool.busyPids().length; i++) await new Promise((done) => setTimeout(done, 5));
    const waiting = send(server, small());
    await new Promise((done) => setTimeout(done, 300));
    const refused = await send(server, small());
    expect(refused.statusCode).toBe(503);
    expect(refused.json()).toEqual({detail: 'The PDF service is busy. Please try again.'});
    await pool.close();
    expect((await running).statusCode).toBe(500);
    expect((await waiting).statusCode).toBe(500);
    await server.close();
  });
});

describe('shared fairly and bounded', () => {
  /** A PNG whose header declares the size, with almost no pixel data: a stored image from before uploads were checked. */
  function declaredPng(width: number, height: number): Buffer {
    const chunk = (type: string, data: Buffer) => {
      const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
      const out = Buffer.alloc(12 + data.length);
      out.writeUInt32BE(data.length, 0);
      body.copy(out, 4);
      out.writeUInt32BE(crc32(body), 8 + data.length);
      return out;
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([pngBytes().subarray(0, 8), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.alloc(0))), chunk('IEND', Buffer.alloc(0))]);
  }

  it('prints the certificate without a stored signature too large to decode, and says so', async () => {
    const signer = randomUUID();
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${signer}, 'Huge Signer', ${`huge-${signer}@example.test`}, ${member.companyId}, 'admin', ${`/api/assets/${member.companyId}/huge.png`})`;
    mkdirSync(join(config.dataDir, 'assets', member.companyId), {recursive: true});
    writeFileSync(join(config.dataDir, 'assets', member.companyId, 'huge.png'), declaredPng(16_000, 16_000));
    // The stored report records the signer, so the signature would be printed but for its size.
    const reportId = await addReport(member.companyId, member.id);
    await sql`UPDATE "eicr_reports" SET "part4_details" = ${sql.json({declaration: {inspectorName: 'Huge Signer', signerUserId: signer}})} WHERE "id" = ${reportId}`;
    const payload = eicrPayload({boards: 1, circuits: 1, reportId}) as unknown as Record<string, Record<string, Record<string, unknown>>>;
    Object.assign(payload.part4!.declaration!, {signerUserId: signer, inspectorName: 'Huge Signer'});
    const reply = await post('/api/convert-to-pdf', payload);
    expect(reply.statusCode, reply.body.slice(0, 200)).toBe(200);
    expect(pdfText(reply.rawPayload, 'huge-signature').replace(/\s+/g, ' ')).toContain(IMAGE_LEFT_OUT);
    const drawn = pdfTool('pdfimages', reply.rawPayload, 'huge-signature', '-list')
      .split('\n')
      .filter((l) => /\simage\s/.test(l));
    expect(drawn.every((l) => !/\b16000\b/.test(l))).toBe(true);
  });

  it('refuses a print far beyond any real certificate with 413', async () => {
    const rows = (count: number) => Array.from({length: count}, () => 0);
    const cases: [string, string, unknown, number][] = [
      ['an EICR of 40,001 rows', '/api/convert-to-pdf', {...eicrPayload({boards: 1, circuits: 1}), part10: {pages: rows(40_001)}}, 413],
      ['a Minor Works of 2.5 MB', '/api/convert-to-pdf', {type: 'MinorWorks', details: {}, part1: {notes: 'x'.repeat(2_500_000)}}, 413],
      [
        'labels of 10,001 rows',
        '/api/circuit-label-pdf',
        {type: 'EICR', serialNumber: 'S', reportId: '', includeClientLogo: false, schedules: [{rows: rows(10_001)}]},
        413,
      ],
      ['a large real EICR', '/api/convert-to-pdf', eicrPayload({boards: 10, circuits: 60}), 200],
    ];
    for (const [what, url, body, status] of cases) {
      const reply = await post(url, body);
      expect([what, reply.statusCode]).toEqual([what, status]);
      if (status === 413) expect(reply.json()).toEqual({detail: 'The certificate is too large to print.'});
    }
  });

  it("serves another company's PDF before a member's flood, two of the flood at a time", async () => {
    const pool = new RenderPool({...poolSettings(), workers: 3, timeoutMs: 60_000});
    pool.start();
    const server = Fastify({logger: false});
    await server.register(pdfRoutes, {sql, tokens: new TokenService(config.jwtSecret), config, pool});
    const flooder = await createAccount(sql);
    const other = await createAccount(sql);
    const sign = (a: TestAccount) => new TokenService(config.jwtSecret).sign({sub: a.id, name: 'M', role: 'admin', companyId: a.companyId});
    const [floodToken, otherToken] = await Promise.all([sign(flooder), sign(other)]);
    const send = (bearer: string, body: unknown) =>
      server.inject({
        method: 'POST',
        url: '/api/convert-to-pdf',
        headers: {authorization: `Bearer ${bearer}`, 'content-type': 'application/json'},
        payload: JSON.stringify(body),
      });
    const started: string[] = [];
    let inFlight = 0;
    let most = 0;
    pool.on('start', (owner: {memberId: string}) => {
      started.push(owner.memberId === flooder.id ? 'flood' : 'other');
      if (owner.memberId === flooder.id) most = Math.max(most, ++inFlight);
    });
    pool.on('finish', (owner: {memberId: string}) => {
      if (owner.memberId === flooder.id) inFlight--;
    });
    try {
      const flood = Array.from({length: 10}, () => send(floodToken, eicrPayload({boards: 4, circuits: 150})).then((reply) => reply.statusCode));
      // Large payloads are checked in a layout thread before they queue: wait until two of the flood hold workers.
      for (let i = 0; i < 6_000 && started.length < 2; i++) await new Promise((done) => setTimeout(done, 5));
      const small = await send(otherToken, eicrPayload({boards: 1, circuits: 2}));
      expect(small.statusCode).toBe(200);
      expect(await Promise.all(flood)).toEqual(Array.from({length: 10}, () => 200));
      // The flood holds two of the three workers at most, so the other company's job starts next.
      expect(started.indexOf('other')).toBe(2);
      expect(most).toBeLessThanOrEqual(2);
    } finally {
      await server.close();
      await pool.close();
    }
  }, 120_000);
});
