import 'fake-indexeddb/auto';
import {afterAll, beforeAll, beforeEach, describe, expect, inject, it} from 'vitest';
import {testPool} from './db.ts';
import {fixtureIds, seedFixture, tokenFor, type Member} from './syncFixture.ts';
import {getMissingEicrRequiredDetails} from '../../web/domain/officeRules.ts';
import {buildRemedialMinorWorksDraft} from '../../web/certificates/remedial/remedialDrafts.ts';

// Report operations as the certificates list, the observations step and the satisfactory
// dialog run them: a Zero client in Node writing through the journal, zero-cache pushing
// to the API server, and PostgreSQL holding the result.

(globalThis as {__KELVANOR_VERSION__?: string}).__KELVANOR_VERSION__ = '0.0.0-test';
const {setOfflineOwner} = await import('../../web/offline/rules/offlineOwner.ts');
const {resetStorageHealth} = await import('../../web/platform/storageHealth.ts');
const {deleteJournalDatabase} = await import('../../web/offline/journalTestKit.ts');
const {createSyncClient} = await import('../../web/sync/syncClient.ts');
const ops = await import('../../web/certificates/core/reportWrites.ts');
const {runNamedQuery} = await import('../../web/sync/runNamedQuery.ts');
const {createRemedialMinorWorks} = await import('../../web/certificates/remedial/remedialWrites.ts');
const {createSatisfactoryEicr, loadEicrForConversion} = await import('../../web/certificates/remedial/markSatisfactory.ts');

const sql = testPool();
const f = fixtureIds(`rop${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const member = m.employee!;
const owner = {userId: member.id, companyId: A};
const user = {id: member.id, companyId: A};
const rid = id('eicr-ops');
/** The schedule-linked C2: its schedule entries carry its id. */
const linkedC2 = (prefix: string) => id(`${prefix}-c2`);
let zero: Awaited<ReturnType<typeof connect>>;

async function connect(who: Member) {
  const client = createSyncClient({
    member: who,
    token: await tokenFor(inject('jwtSecret'), who),
    serverUrl: inject('zeroUrl'),
    onStorageFailure: () => undefined,
    onRestartNeeded: () => undefined,
  });
  const until = Date.now() + 30_000;
  while (client.connection.state.current.name !== 'connected') {
    if (Date.now() > until) throw new Error('the sync client did not connect');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return client;
}

/** The EICR of the issue: a sub-main feeding a second board, a feed out of the report, an untested circuit, a linked C2 with a photo, a manual C3 and a remedial link. */
async function seedEicr(reportId: string, prefix: string) {
  const now = new Date().toISOString();
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
      "certificateRevision", "dateOfReport", "isClientAccessUnlocked", "isArchived", "kanbanOrder", "part2_details", "part3_details", "part4_details",
      "part7_supply_earthing", "part8_earthing_arrangements", "part9_inspection_schedule", "part11b_test_summary")
    VALUES (${reportId}, ${member.id}, ${member.id}, ${id('client-a')}, ${A}, ${now}, '1 High St', ${prefix + '-SER'}, 'AM3', '2025-01-10', true, true, 4,
      ${sql.json({purpose: 'Periodic', inspectionDates: '2025-01-09'})},
      ${sql.json({overallAssessment: 'Unsatisfactory'})},
      ${sql.json({declaration: {inspectorName: 'Ian', inspectorSignature: 'sig-i', date: '2025-01-09'}, review: {reviewerName: 'Rae', reviewerSignature: 'sig-r', date: '2025-01-09'}})},
      ${sql.json({systemTypeAndEarthing: {tns: true, tt: false, tncsPme: false}, supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: 100}})},
      ${sql.json({protectiveBondingConnections: {waterPipes: true}})},
      ${sql.json({
        scheduleOfItemsInspected: {
          scheduleSignatory: {name: 'Ian', signature: 'sig-s', date: '2025-01-09'},
          intakeEquipment_1_0: {
            consumerIsolatorPresent_1_2: [{id: linkedC2(prefix), outcome: 'C2'}],
            serviceCable_1_1: [
              {id: id(prefix + 'lim'), outcome: 'LIM'},
              {id: linkedC2(prefix), outcome: 'C2'},
            ],
          },
        },
      })},
      ${sql.json({testedBy: {name: 'Ian', position: 'Inspector', signature: 'sig-t', date: '2025-01-09'}, testInstruments: {multiFunctionSN: 'MF1'}})})`;
  const [b1, b2] = [id(prefix + '-b1'), id(prefix + '-b2')];
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "zdbOhms") VALUES (${b1}, ${reportId}, 'DB1', 1, '0.3'), (${b2}, ${reportId}, 'DB2', 2, null)`;
  await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order", "feedsBoardId") VALUES
    (${id(prefix + '-k1')}, ${b1}, '1', 'Sub-main', 1, ${b2}),
    (${id(prefix + '-k2')}, ${b1}, '2', 'Garage feed', 2, ${id('board-a2')}),
    (${id(prefix + '-k3')}, ${b1}, '3', 'Spare', 3, null),
    (${id(prefix + '-k4')}, ${b2}, '1', 'Lights', 1, null)`;
  await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId", "cont_R1R2") VALUES
    (${id(prefix + '-k1')}, ${id(prefix + '-k1')}, '0.1'), (${id(prefix + '-k2')}, ${id(prefix + '-k2')}, '0.2'), (${id(prefix + '-k4')}, ${id(prefix + '-k4')}, '0.4')`;
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order", "photos") VALUES
    (${linkedC2(prefix)}, ${reportId}, 'Isolator damaged', 'C2', '1.2', '2', '2', ${sql.json(['https://photos.test/isolator.jpg'])}),
    (${id(prefix + '-manual')}, ${reportId}, 'No labels', 'C3', 'manual', '1', '1', ${sql.json([])})`;
  await sql`INSERT INTO "remedial_links" ("id", "observationId", "eicrReportId", "minorWorksReportId", "createdAt")
    VALUES (${id(prefix + '-link')}, ${id(prefix + '-manual')}, ${reportId}, ${id('mw-a1')}, ${now})`;
  await sql`INSERT INTO "qs_notifications" ("id", "companyId", "reportId", "reportType", "status", "createdAt")
    VALUES (${id(prefix + '-qs')}, ${A}, ${reportId}, 'EICR', 'pending', ${now})`;
}

/** Every stored row of a report, as text, so that "unchanged" means byte for byte. */
async function snapshot(reportId: string): Promise<string> {
  const [row] = await sql`SELECT json_build_object(
      'report', (SELECT to_jsonb(r) FROM "eicr_reports" r WHERE r.id = ${reportId}),
      'boards', (SELECT jsonb_agg(to_jsonb(b) ORDER BY b.id) FROM "distribution_boards" b WHERE b."reportId" = ${reportId}),
      'circuits', (SELECT jsonb_agg(to_jsonb(c) ORDER BY c.id) FROM "report_circuits" c JOIN "distribution_boards" b ON b.id = c."boardId" WHERE b."reportId" = ${reportId}),
      'tests', (SELECT jsonb_agg(to_jsonb(t) ORDER BY t.id) FROM "report_circuit_tests" t JOIN "report_circuits" c ON c.id = t."circuitId" JOIN "distribution_boards" b ON b.id = c."boardId" WHERE b."reportId" = ${reportId}),
      'observations', (SELECT jsonb_agg(to_jsonb(o) ORDER BY o.id) FROM "report_observations" o WHERE o."reportId" = ${reportId}),
      'links', (SELECT jsonb_agg(to_jsonb(l) ORDER BY l.id) FROM "remedial_links" l WHERE l."eicrReportId" = ${reportId})
    )::text AS rows`;
  return row!.rows as string;
}

const receiptCount = async () => {
  const [row] = await sql`SELECT count(*)::int AS n FROM kelvanor_private.kelvanor_write_receipts WHERE "ownerId" = ${member.id}`;
  return row!.n as number;
};

async function boardsOf(column: 'reportId' | 'eicReportId', reportId: string) {
  const boards = await sql`SELECT * FROM "distribution_boards" WHERE ${sql(column)} = ${reportId} ORDER BY "order"`;
  const circuits = await sql`SELECT c.* FROM "report_circuits" c WHERE c."boardId" = ANY(${boards.map((b) => b.id as string)}) ORDER BY c."boardId", c."order"`;
  const tests = await sql`SELECT * FROM "report_circuit_tests" WHERE "circuitId" = ANY(${circuits.map((c) => c.id as string)})`;
  return {boards, circuits, tests};
}

beforeAll(async () => {
  await seedFixture(sql, f);
  await seedEicr(rid, 'ops');
  zero = await connect(member);
});

afterAll(async () => {
  await zero?.close();
  await sql.end({timeout: 2});
});

beforeEach(async () => {
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner(owner);
});

describe('duplicating an EICR', () => {
  it('writes a re-keyed copy in one batch and leaves the source exactly as it was', async () => {
    const before = await snapshot(rid);
    const receipts = await receiptCount();
    const source = await loadEicrForConversion(zero, rid);
    // The journal's completion writes the copy straight to the server; the local completion leaves it to the device's save pipeline.
    const created = await ops.duplicateReport(zero, source, user);
    expect(await receiptCount()).toBe(receipts + 1);
    expect(await snapshot(rid)).toBe(before);

    const newId = String(created.id);
    const [row] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${newId}`;
    expect(row).toMatchObject({
      creatorId: member.id,
      clientId: id('client-a'),
      certificateRevision: 'AM4',
      dateOfReport: null,
      isClientAccessUnlocked: false,
      isArchived: true,
      kanbanOrder: 4,
      status: null,
      lockReferenceNumber: null,
    });
    expect(row!.serial_number).not.toBe('ops-SER');
    expect(row!.part4_details).toMatchObject({declaration: {}, review: {}});

    const {boards, circuits, tests} = await boardsOf('reportId', newId);
    const sourceIds = new Set([rid, id('ops-b1'), id('ops-b2'), ...['k1', 'k2', 'k3', 'k4'].map((k) => id(`ops-${k}`))]);
    expect([...boards, ...circuits].some((r) => sourceIds.has(r.id as string))).toBe(false);
    const [b1, b2] = boards.map((b) => b.id as string);
    // In board order, then circuit order: the ids are random, so sorting by them says nothing.
    const inBoardOrder = [...circuits].sort(
      (x, y) => boards.findIndex((b) => b.id === x.boardId) - boards.findIndex((b) => b.id === y.boardId) || Number(x.order) - Number(y.order),
    );
    expect(inBoardOrder.map((c) => [c.boardId, c.description, c.feedsBoardId])).toEqual([
      [b1, 'Sub-main', b2],
      [b1, 'Garage feed', null],
      [b1, 'Spare', null],
      [b2, 'Lights', null],
    ]);
    // A test row shares its circuit's id; the untested circuit has none.
    expect(tests.map((t) => [t.id === t.circuitId, t.cont_R1R2]).sort()).toEqual([
      [true, '0.1'],
      [true, '0.2'],
      [true, '0.4'],
    ]);
    expect(tests.every((t) => circuits.some((c) => c.id === t.id))).toBe(true);

    const observations =
      await sql`SELECT "id", "code", "itemNo", "photos", "linkedItemRef" FROM "report_observations" WHERE "reportId" = ${newId} ORDER BY "itemNo"`;
    // Renumbered in certificate order: an unlinked C3 before the schedule's C2.
    expect(observations.map((o) => [o.code, o.itemNo, o.photos])).toEqual([
      ['C3', '1', []],
      ['C2', '2', ['https://photos.test/isolator.jpg']],
    ]);
    const linked = observations.find((o) => o.code === 'C2')!;
    const items = (row!.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, Record<string, Array<{id: string}>>>}).scheduleOfItemsInspected;
    // The schedule entries follow their observation to its new id.
    expect(items.intakeEquipment_1_0!.consumerIsolatorPresent_1_2![0]!.id).toBe(linked.id);
    expect(items.intakeEquipment_1_0!.serviceCable_1_1!.map((e) => e.id)).toEqual([id('opslim'), linked.id]);
    // Links belong to the source observation; the copy starts without any.
    expect(await sql`SELECT 1 FROM "remedial_links" WHERE "eicrReportId" = ${newId}`).toHaveLength(0);
  });
});

describe('converting between EICR and EIC', () => {
  it('an EIC from the EICR maps the supply, and converting it back gives the same supply', async () => {
    const source = await loadEicrForConversion(zero, rid);
    const before = await snapshot(rid);
    const eic = await ops.convertEICRToEIC(zero, source, user);
    const [eicRow] = await sql`SELECT * FROM "eic_reports" WHERE "id" = ${String(eic.id)}`;
    expect(eicRow).toMatchObject({
      isClientAccessUnlocked: false,
      certificateRevision: 'AM4',
      part5_supply: {systemTypeAndEarthing: {tns: '✓', tt: '', tncsPme: ''}, supplyProtectiveDevice: {ratedCurrentA: '100'}},
      part4a_declaration: {bs7671AmendmentDate: '2026'},
    });
    expect(eicRow!.part5_supply.systemTypeAndEarthing).not.toHaveProperty('tnc');
    const eicBoards = await boardsOf('eicReportId', String(eic.id));
    expect(eicBoards.circuits.map((c) => c.feedsBoardId).filter(Boolean)).toEqual([eicBoards.boards[1]!.id]);
    expect(eicBoards.tests).toHaveLength(3);

    const loaded = await runNamedQuery<Record<string, unknown>>(zero, 'eic_reports_bf141313', {p0: String(eic.id)});
    const back = await ops.convertEICToEICR(zero, structuredClone(loaded), user);
    const [eicrRow] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${String(back.id)}`;
    expect(eicrRow!.part7_supply_earthing).toEqual(source.part7_supply_earthing);
    expect(eicrRow).toMatchObject({part6_details: {certificateRevision: 'AM4', inspectionStandardDate: '2026'}, isClientAccessUnlocked: false});
    expect(await sql`SELECT 1 FROM "report_observations" WHERE "reportId" = ${String(back.id)}`).toHaveLength(0);
    expect(await snapshot(rid)).toBe(before);
  });

  it('an EIC without a supply protective device rating or notes converts to an EICR with part6_details null', async () => {
    const eic = {
      id: 'x',
      clientId: id('client-a'),
      companyId: A,
      siteAddress: 'Flat 2',
      part5_supply: {supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: '100'}},
      boards: [],
    };
    const created = await ops.convertEICToEICR(zero, eic, user);
    const [row] = await sql`SELECT "part6_details", "part7_supply_earthing" FROM "eicr_reports" WHERE "id" = ${String(created.id)}`;
    expect(row).toEqual({part6_details: null, part7_supply_earthing: {supplyProtectiveDevice: {bsEn: '1361', ratedCurrentA: 100}}});
  });
});

describe('deleting an EICR', () => {
  it('takes its children, links and QS notice and leaves the Minor Works certificate and the danger notice', async () => {
    const doomed = id('eicr-del');
    await seedEicr(doomed, 'del');
    // Deleting a report is an admin's right.
    const admin = m.admin!;
    // A danger notice raised from the EICR outlives it.
    const notice = id('dn-del');
    await sql`INSERT INTO "danger_notice_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "part2_danger")
      SELECT ${notice}, "creatorId", "clientId", "companyId", "createdAt", ${sql.json({risk: 'Exposed live parts', sourceEicr: doomed})} FROM "eicr_reports" WHERE "id" = ${doomed}`;
    setOfflineOwner({userId: admin.id, companyId: A});
    const adminZero = await connect(admin);
    try {
      await ops.deleteReport(adminZero, doomed);
    } finally {
      await adminZero.close();
    }
    const [left] = await sql`SELECT
      (SELECT count(*)::int FROM "eicr_reports" WHERE "id" = ${doomed}) AS reports,
      (SELECT count(*)::int FROM "distribution_boards" WHERE "reportId" = ${doomed}) AS boards,
      (SELECT count(*)::int FROM "report_circuits" WHERE "id" LIKE ${id('del-k') + '%'}) AS circuits,
      (SELECT count(*)::int FROM "report_circuit_tests" WHERE "id" LIKE ${id('del-k') + '%'}) AS tests,
      (SELECT count(*)::int FROM "report_observations" WHERE "reportId" = ${doomed}) AS observations,
      (SELECT count(*)::int FROM "remedial_links" WHERE "eicrReportId" = ${doomed}) AS links,
      (SELECT count(*)::int FROM "qs_notifications" WHERE "reportId" = ${doomed}) AS notices,
      (SELECT count(*)::int FROM "minor_works_reports" WHERE "id" = ${id('mw-a1')}) AS "minorWorks",
      (SELECT count(*)::int FROM "danger_notice_reports" WHERE "id" = ${notice}) AS "dangerNotices"`;
    expect(left).toEqual({reports: 0, boards: 0, circuits: 0, tests: 0, observations: 0, links: 0, notices: 0, minorWorks: 1, dangerNotices: 1});
  });
});

describe('remedial Minor Works', () => {
  const draftFor = async (observationIds: string[]) => {
    const report = await loadEicrForConversion(zero, rid);
    const observations = (report.observations as Array<{id: string}>).filter((o) => observationIds.includes(o.id));
    return buildRemedialMinorWorksDraft({
      report,
      observations,
      currentUserId: member.id,
      id: crypto.randomUUID().replace(/-/g, '').slice(0, 21),
      serialNumber: '26001-RM',
      createdAt: new Date().toISOString(),
      boardId: id('ops-b1'),
      circuitIds: [id('ops-k2')],
    });
  };

  it('writes one certificate and its three links together', async () => {
    const ids = [linkedC2('ops'), id('ops-manual')];
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef") VALUES (${id('ops-fi')}, ${rid}, 'Trace cable', 'FI', 'manual')`;
    ids.push(id('ops-fi'));
    const before = await snapshot(rid).then((s) => JSON.parse(s).report);
    const draft = await draftFor(ids);
    await createRemedialMinorWorks(zero, rid, draft, ids);
    const [mw] = await sql`SELECT * FROM "minor_works_reports" WHERE "id" = ${String(draft.id)}`;
    expect(mw).toMatchObject({
      sourceEicrId: rid,
      isClientAccessUnlocked: false,
      part2_details: {systemType: 'TN-S', zsAtDb: '0.3', circuitDetails: {circuitDescription: 'Garage feed'}},
    });
    const links =
      await sql`SELECT "observationId", "minorWorksReportId", "eicrReportId" FROM "remedial_links" WHERE "minorWorksReportId" = ${String(draft.id)}`;
    expect(links.map((l) => l.observationId).sort()).toEqual([...ids].sort());
    expect(new Set(links.map((l) => `${l.minorWorksReportId}|${l.eicrReportId}`))).toEqual(new Set([`${String(draft.id)}|${rid}`]));
    expect(await snapshot(rid).then((s) => JSON.parse(s).report)).toEqual(before);
  });

  it('a link the server refuses leaves nothing written', async () => {
    const draft = await draftFor([id('ops-manual')]);
    // An observation of another company: the server refuses that link, and with it the batch.
    await expect(createRemedialMinorWorks(zero, rid, draft, [id('ops-manual'), id('obs-b1')])).rejects.toThrow();
    expect(await sql`SELECT 1 FROM "minor_works_reports" WHERE "id" = ${String(draft.id)}`).toHaveLength(0);
    expect(await sql`SELECT 1 FROM "remedial_links" WHERE "minorWorksReportId" = ${String(draft.id)}`).toHaveLength(0);
  });
});

describe('a satisfactory EICR', () => {
  it('is a new report with the faults marked fixed, names kept and signatures to be given again; the source is unchanged', async () => {
    const before = await snapshot(rid);
    const source = await loadEicrForConversion(zero, rid);
    const copy = {
      reasonForReport: 'This electrical installation has been re-inspected.',
      generalCondition: 'Following the completion of remedial work.',
      reasonForRecommendation: 'At the time of inspection.',
    };
    const created = await createSatisfactoryEicr(zero, source, user, {rectifiedDate: '2025-02-28', nextInspectionYears: 1, copy});
    expect(await snapshot(rid)).toBe(before);

    const newId = String(created.id);
    const [row] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${newId}`;
    expect(row).toMatchObject({
      dateOfReport: '2025-02-28',
      nextInspectionDate: '2026-02-28',
      isClientAccessUnlocked: false,
      part3_details: {overallAssessment: 'Satisfactory'},
      part4_details: {declaration: {inspectorName: 'Ian'}, review: {reviewerName: 'Rae'}, recommendation: {nextInspectionDate: '2026-02-28'}},
      part11b_test_summary: {testedBy: {name: 'Ian', position: 'Inspector'}},
      part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: true}},
    });
    expect(row!.part4_details.declaration).not.toHaveProperty('inspectorSignature');
    expect(row!.part11b_test_summary.testedBy).not.toHaveProperty('date');
    const items = row!.part9_inspection_schedule.scheduleOfItemsInspected;
    expect(items.scheduleSignatory).toEqual({name: 'Ian'});
    expect(items.intakeEquipment_1_0.consumerIsolatorPresent_1_2).toEqual([{id: expect.any(String), outcome: 'OK'}]);
    expect(items.intakeEquipment_1_0.serviceCable_1_1).toEqual([{id: id('opslim'), outcome: 'LIM'}]);
    const observations = await sql`SELECT "code", "observationText" FROM "report_observations" WHERE "reportId" = ${newId} ORDER BY "itemNo"`;
    expect(observations.map((o) => [o.code, o.observationText])).toEqual(
      expect.arrayContaining([
        ['N/A', 'FIXED - Isolator damaged'],
        ['C3', 'No labels'],
      ]),
    );
    // Locking asks for the four signatures again.
    const withChildren = await loadEicrForConversion(zero, newId);
    expect(getMissingEicrRequiredDetails(withChildren).map((d) => d.id)).toEqual(
      expect.arrayContaining(['inspector', 'reviewer', 'scheduleSignatory', 'testedBy']),
    );
  });
});
