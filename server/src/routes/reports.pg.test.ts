import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {TokenService} from '../auth/tokens.ts';
import {seedDemo} from '../seed/demo.ts';
import {lockReport, SYNC_WAIT_MESSAGE} from '../../../web/domain/lockReport.ts';
import {LOCK_FORBIDDEN, REGISTRATION_INCOMPLETE, REPORT_NOT_FOUND, UNLOCK_FORBIDDEN} from './reports.ts';
import {COMPLETE_EICR, SIGNED_BLOCK as signed} from '../../test/eicrFixture.ts';

const sql = testPool();
const f = fixtureIds(`lock${Date.now().toString(36)}`);
const {id, A, B, members: m} = f;
let app: FastifyInstance;
const tokens = new Map<string, string>();

beforeAll(async () => {
  await seedFixture(sql, f);
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "branchNo" = '7',
            "tradingTitle" = 'Alpha Sparks', "address" = '1 High St', "postcode" = 'AB1 2CD', "contactInfo" = '01234 567890'
            WHERE "id" = ${A}`;
  // A suspended member and one who was removed from the company after the token was issued.
  m.suspended = {id: id('a-susp'), role: 'admin', companyId: A, name: 'Sue Suspended'};
  m.removed = {id: id('a-gone'), role: 'admin', companyId: A, name: 'Rob Removed'};
  for (const member of [m.suspended, m.removed]) {
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role")
              VALUES (${member.id}, ${member.name}, ${member.id + '@example.test'}, ${A}, 'admin')`;
  }
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash, suspended) VALUES (${m.suspended.id}, 'x', true)`;
  app = await buildApp({config: testConfig(), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
  await sql`UPDATE "user" SET "companyId" = NULL WHERE "id" = ${m.removed.id}`;
  tokens.set('expired', await new TokenService(inject('jwtSecret')).sign({sub: m.admin!.id, name: 'Ada', role: 'admin', companyId: A}, -60));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

async function newEicr(company = A, data: Record<string, unknown> = COMPLETE_EICR): Promise<string> {
  const rid = id(`eicr-${randomUUID().slice(0, 8)}`);
  const creator = company === A ? m.employee!.id : m.other_admin!.id;
  const client = company === A ? id('client-a') : id('client-b');
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress")
            VALUES (${rid}, ${creator}, ${creator}, ${client}, ${company}, ${new Date().toISOString()}, '2 Low Rd')`;
  const columns = Object.keys(data);
  for (const column of columns) {
    const value = data[column];
    await sql`UPDATE "eicr_reports" SET ${sql(column)} = ${typeof value === 'string' ? value : sql.json(value as never)} WHERE "id" = ${rid}`;
  }
  return rid;
}

type Who = string | null;
const call = (path: 'lock' | 'unlock', who: Who, payload: unknown) =>
  app.inject({
    method: 'POST',
    url: `/api/reports/${path}`,
    headers: who ? {authorization: `Bearer ${tokens.get(who)}`} : {},
    payload: payload as never,
  });
const lock = (who: Who, body: Record<string, unknown>) => call('lock', who, body);
const unlock = (who: Who, body: Record<string, unknown>) => call('unlock', who, body);
const eicrRow = async (rid: string) => (await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${rid}`)[0]!;

describe('who may lock and unlock', () => {
  it.each([
    ['admin', 200, 200],
    ['qs', 200, 200],
    ['employee', 403, 403],
    ['contractor', 403, 403],
    ['office_staff', 403, 403],
    ['other_admin', 404, 404],
    ['suspended', 401, 401],
    ['removed', 401, 401],
    ['expired', 401, 401],
    [null, 401, 401],
  ] as const)('%s: lock %i, unlock %i', async (who, lockStatus, unlockStatus) => {
    const rid = await newEicr();
    const res = await lock(who, {reportId: rid, reportType: 'EICR'});
    expect(res.statusCode).toBe(lockStatus);
    if (lockStatus === 200) {
      expect(res.json()).toMatchObject({alreadyLocked: false, lockReferenceNumber: expect.stringMatching(/^EICR-\d{8}-[0-9A-HJKMNP-TV-Z]{8}$/)});
    } else {
      expect(res.json().detail).toBe({403: LOCK_FORBIDDEN, 404: REPORT_NOT_FOUND, 401: 'Not authenticated'}[lockStatus as 401 | 403 | 404]);
      expect((await eicrRow(rid)).lockReferenceNumber).toBeNull();
      // Lock it as the admin so the unlock has something to refuse.
      expect((await lock('admin', {reportId: rid, reportType: 'EICR'})).statusCode).toBe(200);
    }
    const un = await unlock(who, {reportId: rid, reportType: 'EICR'});
    expect(un.statusCode).toBe(unlockStatus);
    if (unlockStatus === 200) expect(un.json()).toEqual({lockReferenceNumber: null, completedAt: null, wasLocked: true});
    else {
      expect(un.json().detail).toBe({403: UNLOCK_FORBIDDEN, 404: REPORT_NOT_FOUND, 401: 'Not authenticated'}[unlockStatus as 401 | 403 | 404]);
      expect((await eicrRow(rid)).lockReferenceNumber).not.toBeNull();
    }
  });
});

describe('refusals before anything is written', () => {
  it.each([
    ['an unknown type', {reportType: 'XYZ'}, 400],
    ['a missing id', {reportId: undefined}, 400],
    ['a skipped id outside the required details', {skippedEicrDetailIds: ['inspectionDate', 'nope']}, 400],
    ['skipped ids for another type', {reportType: 'MW', skippedEicrDetailIds: ['assessment']}, 400],
    ['a training id', {reportId: 'training-1234'}, 404],
    ['an EIC id asked for as a COC', {reportId: 'EIC-ROW', reportType: 'COC'}, 404],
    ['an EICR id asked for as Minor Works', {reportType: 'MW'}, 404],
  ])('%s', async (_name, change, status) => {
    const rid = await newEicr();
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId", "certificateType")
              VALUES (${rid + '-eic'}, ${m.admin!.id}, ${id('client-a')}, ${A}, 'EIC')`;
    const body = {reportId: rid, reportType: 'EICR', ...change};
    if (body.reportId === 'EIC-ROW') body.reportId = rid + '-eic';
    const res = await lock('admin', body);
    expect(res.statusCode).toBe(status);
    expect(typeof res.json().detail).toBe('string');
    expect((await eicrRow(rid)).lockReferenceNumber).toBeNull();
  });

  it('refuses a body over 16 KiB', async () => {
    const res = await lock('admin', {reportId: 'x'.repeat(17 * 1024), reportType: 'EICR'});
    expect(res.statusCode).toBe(413);
  });

  it('seeds the demo company with a scheme registration, so a demo run can lock', async () => {
    const {companyId} = await seedDemo(sql, inject('dataDir'));
    const [profile] = await sql`SELECT "schemeName", "registrationNumber" FROM "company_profile" WHERE "id" = ${companyId}`;
    expect(profile!.schemeName).toBeTruthy();
    expect(profile!.registrationNumber).toBeTruthy();
  });

  it('refuses a company without scheme registration, naming the Company Profile', async () => {
    const rid = await newEicr(B);
    const res = await lock('other_admin', {reportId: rid, reportType: 'EICR'});
    expect(res.statusCode).toBe(422);
    expect(res.json().detail).toBe(REGISTRATION_INCOMPLETE);
    expect(REGISTRATION_INCOMPLETE).toContain('Company Profile');
  });
});

describe('the EICR required details', () => {
  it('answers the missing details in check order, and locks once the rest are skipped', async () => {
    const {part2_details: _date, part11b_test_summary: _tests, ...rest} = COMPLETE_EICR;
    const rid = await newEicr(A, {...rest, part11b_test_summary: {testedBy: signed}});
    const res = await lock('qs', {reportId: rid, reportType: 'EICR'});
    expect(res.statusCode).toBe(422);
    const detail = res.json().detail;
    expect(detail.code).toBe('EICR_REQUIRED_DETAILS');
    expect(typeof detail.message).toBe('string');
    expect(detail.issues).toEqual([
      {id: 'inspectionDate', title: 'Date of inspection', part: 'Part 2', message: 'Enter a valid date of inspection.'},
      {id: 'instruments', title: 'Test instruments', part: 'Part 11B', message: 'Record at least one instrument serial number.'},
    ]);
    const partly = await lock('qs', {reportId: rid, reportType: 'EICR', skippedEicrDetailIds: ['instruments']});
    expect(partly.json().detail.issues.map((i: {title: string}) => i.title)).toEqual(['Date of inspection']);
    const done = await lock('qs', {reportId: rid, reportType: 'EICR', skippedEicrDetailIds: ['instruments', 'inspectionDate']});
    expect(done.statusCode).toBe(200);
  });
});

describe('what a lock and an unlock write', () => {
  it('writes the reference, time, contractor snapshot, summary and history once', async () => {
    const rid = await newEicr(A, {...COMPLETE_EICR, part1_details: {clientDetails: {name: 'Acme'}}});
    const before = Date.now();
    const res = await lock('admin', {reportId: rid, reportType: 'EICR'});
    expect(res.statusCode).toBe(200);
    const {lockReferenceNumber, completedAt} = res.json();
    expect(new Date(completedAt).toISOString()).toBe(completedAt);
    expect(Date.parse(completedAt)).toBeGreaterThanOrEqual(before - 1000);

    const row = await eicrRow(rid);
    expect(row).toMatchObject({lockReferenceNumber, completedAt, updatedAt: completedAt});
    expect(row.part1_details).toEqual({
      clientDetails: {name: 'Acme'},
      contractorDetails: {
        registrationNo: 'REG-123',
        branchNo: '7',
        tradingTitle: 'Alpha Sparks',
        address: '1 High St',
        postcode: 'AB1 2CD',
        telNo: '01234 567890',
        name: 'Alpha Electrical',
        registrationNumber: 'REG-123',
        registrationBody: 'NICEIC',
      },
    });
    // The answer carries the stored block as synchronised devices will receive it, so a print right after the lock matches later ones.
    expect(Object.entries(res.json().contractorDetails)).toEqual(Object.entries(row.part1_details.contractorDetails));
    const [summary] = await sql`SELECT "lockReferenceNumber", "completedAt" FROM "report_summaries" WHERE "id" = ${rid}`;
    expect(summary).toEqual({lockReferenceNumber, completedAt});
    const history = async () =>
      sql`SELECT "action", "referenceNumber", "userId" FROM "lock_history" WHERE "applicationId" = ${rid} ORDER BY "timestamp", "action"`;
    expect(await history()).toEqual([{action: 'lock', referenceNumber: lockReferenceNumber, userId: m.admin!.id}]);

    const again = await lock('qs', {reportId: rid, reportType: 'EICR'});
    expect(again.json()).toEqual({lockReferenceNumber, completedAt, alreadyLocked: true, contractorDetails: row.part1_details.contractorDetails});
    expect(await history()).toHaveLength(1);

    const un = await unlock('qs', {reportId: rid, reportType: 'EICR'});
    expect(un.json()).toEqual({lockReferenceNumber: null, completedAt: null, wasLocked: true});
    const after = await eicrRow(rid);
    expect(after).toMatchObject({lockReferenceNumber: null, completedAt: null});
    expect(after.part1_details.contractorDetails.registrationBody).toBe('NICEIC');
    expect((await sql`SELECT "lockReferenceNumber" FROM "report_summaries" WHERE "id" = ${rid}`)[0]!.lockReferenceNumber).toBeNull();
    expect(await history()).toEqual([
      {action: 'lock', referenceNumber: lockReferenceNumber, userId: m.admin!.id},
      {action: 'unlock', referenceNumber: lockReferenceNumber, userId: m.qs!.id},
    ]);
    expect((await unlock('qs', {reportId: rid, reportType: 'EICR'})).json()).toEqual({lockReferenceNumber: null, completedAt: null, wasLocked: false});

    // Locking again issues a new reference: an issued one is never reused.
    const relocked = await lock('admin', {reportId: rid, reportType: 'EICR'});
    expect(relocked.json().lockReferenceNumber).not.toBe(lockReferenceNumber);
  });

  it('locks an EIC and a COC only under their own codes', async () => {
    const eic = id(`eic-${randomUUID().slice(0, 8)}`);
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "clientId", "companyId", "certificateType")
              VALUES (${eic}, ${m.admin!.id}, ${id('client-a')}, ${A}, 'COC')`;
    expect((await lock('admin', {reportId: eic, reportType: 'EIC'})).statusCode).toBe(404);
    const res = await lock('admin', {reportId: eic, reportType: 'COC'});
    expect(res.json().lockReferenceNumber).toMatch(/^COC-/);
  });
});

describe('locks and sync writes', () => {
  const as = (who: string) => tokens.get(who)!;

  it('still refuses a sync write to the lock fields of a locked report', async () => {
    const rid = await newEicr();
    await lock('admin', {reportId: rid, reportType: 'EICR'});
    const op = (data: Record<string, unknown>) =>
      push(app, as('admin'), 'data.batch', {operations: [{table: 'eicr_reports', operation: 'update', data: {id: rid, ...data}}]});
    expect(await op({lockReferenceNumber: null})).toEqual({ok: false, message: 'Cannot change lockReferenceNumber through sync.'});
    expect(await op({completedAt: null})).toEqual({ok: false, message: 'Cannot change completedAt through sync.'});
    expect(await op({part3_details: {overallAssessment: 'Unsatisfactory'}})).toEqual({
      ok: false,
      message: 'This report is locked. Only its job details can change.',
    });
    expect((await eicrRow(rid)).lockReferenceNumber).not.toBeNull();
  });

  it('two locks at once issue one reference', async () => {
    const rid = await newEicr();
    const [a, b] = await Promise.all([lock('admin', {reportId: rid, reportType: 'EICR'}), lock('qs', {reportId: rid, reportType: 'EICR'})]);
    expect([a.statusCode, b.statusCode]).toEqual([200, 200]);
    expect(a.json().lockReferenceNumber).toBe(b.json().lockReferenceNumber);
    expect([a.json().alreadyLocked, b.json().alreadyLocked].sort()).toEqual([false, true]);
    expect(await sql`SELECT 1 FROM "lock_history" WHERE "applicationId" = ${rid}`).toHaveLength(1);
  });

  it('a lock racing a batch that clears a required detail never issues an incomplete report', async () => {
    for (let round = 0; round < 6; round++) {
      const rid = await newEicr();
      const clear = push(app, as('admin'), 'data.batch', {
        operations: [{table: 'eicr_reports', operation: 'update', data: {id: rid, part3_details: {overallAssessment: ''}, status: id('col-a')}}],
      });
      const [batch, res] = await Promise.all([clear, lock('admin', {reportId: rid, reportType: 'EICR'})]);
      const row = await eicrRow(rid);
      if (res.statusCode === 200) {
        // The lock went first: the batch met a locked report and changed nothing.
        expect(batch.ok).toBe(false);
        expect(row.part3_details.overallAssessment).toBe('Satisfactory');
        expect(row.lockReferenceNumber).toBe(res.json().lockReferenceNumber);
      } else {
        expect(res.statusCode).toBe(422);
        expect(res.json().detail.issues.map((i: {id: string}) => i.id)).toEqual(['assessment']);
        expect(batch.ok).toBe(true);
        expect(row.lockReferenceNumber).toBeNull();
        expect(row.status).toBe(id('col-a'));
      }
    }
  });

  it('a job-details batch racing a lock keeps both writes', async () => {
    const rid = await newEicr();
    const move = push(app, as('admin'), 'data.batch', {
      operations: [{table: 'eicr_reports', operation: 'update', data: {id: rid, status: id('col-a')}}],
    });
    const [batch, res] = await Promise.all([move, lock('qs', {reportId: rid, reportType: 'EICR'})]);
    expect(batch.ok).toBe(true);
    expect(res.statusCode).toBe(200);
    const row = await eicrRow(rid);
    expect(row.status).toBe(id('col-a'));
    expect(row.lockReferenceNumber).toBe(res.json().lockReferenceNumber);
  });
});

describe("the web app's lock call against this server", () => {
  let live: FastifyInstance;
  let base = '';
  let lockPosts = 0;
  beforeAll(async () => {
    live = await buildApp({config: testConfig(), sql, logger: false});
    live.addHook('onRequest', async (request) => {
      if (request.url === '/api/reports/lock') lockPosts++;
    });
    base = await live.listen({host: '127.0.0.1', port: 0});
  });
  afterAll(async () => {
    await live?.close();
  });

  const fetchAs = (who: string) => (url: string, init?: RequestInit) =>
    fetch(url, {...init, headers: {...(init?.headers as Record<string, string>), authorization: `Bearer ${tokens.get(who)}`}});
  const {part3_details: _assessment, ...withoutAssessment} = COMPLETE_EICR;
  // The edit the electrician just made, not yet on the server: the overall assessment.
  const pendingEdit = (rid: string) => () =>
    push(live, tokens.get('admin')!, 'data.batch', {
      operations: [{table: 'eicr_reports', operation: 'update', data: {id: rid, part3_details: {overallAssessment: 'Satisfactory'}}}],
    }).then((outcome) => outcome.ok);

  it('an edit followed at once by Lock: the first answer is 422, the sync step delivers it, the second request locks', async () => {
    const rid = await newEicr(A, withoutAssessment);
    lockPosts = 0;
    const result = await lockReport(fetchAs('admin'), {reportId: rid, reportType: 'EICR'}, pendingEdit(rid), {apiBaseUrl: base});
    expect(result).toMatchObject({alreadyLocked: false, lockReferenceNumber: expect.stringMatching(/^EICR-/)});
    expect(lockPosts).toBe(2);
    expect((await eicrRow(rid)).lockReferenceNumber).toBe(result.lockReferenceNumber);
  });

  it('while the sync server is unreachable the sync step never confirms: the wait message and no second request', async () => {
    const rid = await newEicr(A, withoutAssessment);
    lockPosts = 0;
    const neverSyncs = () => new Promise<boolean>(() => {});
    await expect(lockReport(fetchAs('admin'), {reportId: rid, reportType: 'EICR'}, neverSyncs, {apiBaseUrl: base, syncWaitMs: 300})).rejects.toThrow(
      SYNC_WAIT_MESSAGE,
    );
    expect(lockPosts).toBe(1);
    expect((await eicrRow(rid)).lockReferenceNumber).toBeNull();
  });
});

describe('issuing an emergency lighting logbook visit', () => {
  const SIGNED = {confirmation: true, testerName: 'Ada Admin', testerSignature: 'Ada Admin', testerDate: '2025-03-14'};
  const PASS = {outcome: 'PASS', functional: 'PASS', supplyRestored: 'PASS', visual: '', elapsedMinutes: '', reason: ''};

  /**
   * A visit of three fittings, added in the order EL-1, EL-2, EL-3 though their ids sort the
   * other way, with the faults and repairs a logbook gathers over two visits.
   */
  async function newVisit(company = A, over: {declaration?: Record<string, unknown>; lastOutcome?: string; company?: string} = {}) {
    const tag = randomUUID().slice(0, 8);
    const rid = id(`elv-${tag}`);
    const earlier = id(`elv0-${tag}`);
    const logbook = id(`lb-${tag}`);
    const client = company === A ? id('client-a') : id('client-b');
    const creator = company === A ? m.admin!.id : m.other_admin!.id;
    const row = {companyId: company, clientId: client, creatorId: creator, logbookId: logbook};
    const at = (ms: number) => new Date(Date.UTC(2025, 0, 1, 0, 0, 0, ms)).toISOString();
    for (const [visit, testDate] of [
      [earlier, '2025-02-14'],
      [rid, '2025-03-14'],
    ] as const) {
      await sql`INSERT INTO "el_logbook_reports" ${sql({
        ...row,
        id: visit,
        createdAt: at(visit === rid ? 10 : 5),
        serial_number: visit === rid ? 'ELL-1A2B3C4D' : 'ELL-00000000',
        part1_details: sql.json({clientDetails: {name: 'Acme'}}) as never,
        system_details: sql.json({name: 'Main site', requiredDurationMinutes: '180'}) as never,
        visit_details: sql.json({testDate, engineer: 'Ada Admin', testType: 'MONTHLY'}) as never,
        declaration: sql.json((over.declaration ?? SIGNED) as never) as never,
      })}`;
    }
    const fittings = ['EL-1', 'EL-2', 'EL-3'].map((asset, index) => ({asset, fid: `${rid}-f${3 - index}`, createdAt: at(index)}));
    for (const [index, {asset, fid, createdAt}] of fittings.entries()) {
      await sql`INSERT INTO "el_lighting_assets" ${sql({...row, id: fid, createdAt, details: sql.json({assetNumber: asset}) as never})}`;
      const outcome = index === 2 && over.lastOutcome !== undefined ? over.lastOutcome : index === 1 ? 'FAIL' : 'PASS';
      await sql`INSERT INTO "el_lighting_results" ${sql({
        ...row,
        id: `${rid}-r${index}`,
        createdAt: at(10),
        reportId: rid,
        assetId: fid,
        asset_snapshot: sql.json({assetNumber: asset, ratedDurationMinutes: '180'}) as never,
        details: sql.json(outcome === 'FAIL' ? {...PASS, outcome, reason: 'Lamp out'} : {...PASS, outcome}) as never,
      })}`;
    }
    const [f1, f2, f3] = fittings.map((f) => f.fid);
    const fault = (fid: string, visit: string, assetId: string, closedAt: string | null) =>
      sql`INSERT INTO "el_lighting_faults" ${sql({
        ...row,
        id: fid,
        createdAt: at(20),
        reportId: visit,
        resultId: 'r',
        assetId,
        closedAt,
        details: sql.json({failureDate: '2025-02-14', reason: fid}) as never,
      })}`;
    await fault(`${rid}-found-here`, rid, f2!, null);
    await fault(`${rid}-open-earlier`, earlier, f1!, null);
    await fault(`${rid}-closed-earlier`, earlier, f3!, '2025-02-20');
    const repair = (rpid: string, visit: string | null, faultId: string) =>
      sql`INSERT INTO "el_lighting_repairs" ${sql({
        ...row,
        id: rpid,
        createdAt: at(30),
        reportId: visit,
        faultId,
        assetId: f1!,
        details: sql.json({repairDate: '2025-03-14', engineer: 'Ada', work: 'Lamp', parts: '', retestDate: '', retestOutcome: ''}) as never,
      })}`;
    await repair(`${rid}-repair-here`, rid, `${rid}-open-earlier`);
    await repair(`${rid}-repair-earlier`, earlier, `${rid}-closed-earlier`);
    return rid;
  }
  const visitRow = async (rid: string) => (await sql`SELECT * FROM "el_logbook_reports" WHERE "id" = ${rid}`)[0]!;

  it('freezes the visit as its print payload after the lock, and unlock clears it', async () => {
    const rid = await newVisit();
    const res = await lock('admin', {reportId: rid, reportType: 'EL_LOGBOOK'});
    expect(res.statusCode).toBe(200);
    const {lockReferenceNumber} = res.json();
    const snapshot = (await visitRow(rid)).issued_snapshot;
    expect(snapshot).toMatchObject({
      type: 'ELLogbookVisit',
      details: {reportId: rid, serialNumber: 'ELL-1A2B3C4D', lockReferenceNumber},
      part1: {clientDetails: {name: 'Acme'}, contractorDetails: {registrationBody: 'NICEIC'}},
      system: {name: 'Main site'},
      visit: {testDate: '2025-03-14'},
      declaration: SIGNED,
    });
    expect(snapshot.results.map((r: {asset_snapshot: {assetNumber: string}}) => r.asset_snapshot.assetNumber)).toEqual(['EL-1', 'EL-2', 'EL-3']);
    // Found here; open from the earlier visit on a fitting tested here. The one closed earlier has no repair here.
    expect(snapshot.faults.map((f: {id: string}) => f.id)).toEqual([`${rid}-found-here`, `${rid}-open-earlier`]);
    expect(snapshot.faults.map((f: {closedAt: unknown}) => f.closedAt)).toEqual([null, null]);
    expect(snapshot.repairs.map((r: {id: string}) => r.id)).toEqual([`${rid}-repair-here`]);

    await unlock('admin', {reportId: rid, reportType: 'EL_LOGBOOK'});
    expect((await visitRow(rid)).issued_snapshot).toBeNull();
  });

  it.each([
    ['an unfinished visit', 'admin', {declaration: {}, lastOutcome: ''}, 422, 'Complete the engineer declaration and signature. EL-3: choose a result.'],
    ['another company', 'other_admin', {}, 404, REPORT_NOT_FOUND],
    ['a member without the lock right', 'employee', {}, 403, LOCK_FORBIDDEN],
    ['a company without scheme registration', 'other_admin', {company: 'B'}, 422, REGISTRATION_INCOMPLETE],
  ] as const)('refuses %s and writes nothing', async (_name, who, over, status, detail) => {
    const rid = await newVisit('company' in over ? B : A, over);
    const res = await lock(who, {reportId: rid, reportType: 'EL_LOGBOOK'});
    expect(res.statusCode).toBe(status);
    expect(res.json().detail).toBe(detail);
    expect(await visitRow(rid)).toMatchObject({lockReferenceNumber: null, completedAt: null, issued_snapshot: null});
    expect(await sql`SELECT 1 FROM "lock_history" WHERE "applicationId" = ${rid}`).toHaveLength(0);
  });
});
