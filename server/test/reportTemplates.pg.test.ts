// Templates as the sync rules see them: the batches that saving a template and
// starting a report from one produce, sent by an office member, the role
// with the narrowest write rights that may do both.
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from './pg-global-setup.ts';
import {buildApp} from '../src/app.ts';
import {testConfig, testPool} from './db.ts';
import {fixtureIds, push, seedFixture, tokenFor} from './syncFixture.ts';
import {reportToTemplateData, type ReportTemplate} from '../../web/certificates/core/reportTemplates.ts';
import {buildReportFromTemplate} from '../../web/certificates/core/reportCreation.ts';
import {createId} from '../../web/base/createId.ts';

const sql = testPool();
const f = fixtureIds(`tpl${Date.now().toString(36)}`);
const {id, A, members: m} = f;
let app: FastifyInstance;
let office = '';

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config: testConfig(), sql, logger: false});
  office = await tokenFor(inject('jwtSecret'), m.office_staff!);
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

function finishedReport() {
  return {
    id: id('eicr-a1'),
    clientId: id('client-a'),
    companyId: A,
    siteAddress: '1 High St',
    dateOfReport: '2025-01-10',
    part3_details: {overallAssessment: 'Unsatisfactory'},
    part7_supply_earthing: {supplyParameters: {externalEarthFaultLoopImpedanceZeOhms: '0.35'}},
    part9_inspection_schedule: {
      scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: [{id: 'entry-1', outcome: 'C2', comment: 'Isolator damaged'}]}},
    },
    boards: [
      {
        id: 'b1',
        designation: 'DB1',
        zdbOhms: '0.3',
        order: 1,
        circuits: [{id: 'c1', boardId: 'b1', description: 'Sub-main', feedsBoardId: 'b2', order: 1, testComplete: true}],
        circuit_tests: [{id: 'c1', circuitId: 'c1', cont_R1R2: '0.2', ins_testVoltageVDC: '500'}],
      },
      {id: 'b2', designation: 'DB2', order: 2, circuits: [], circuit_tests: []},
    ],
    observations: [
      {id: 'entry-1', linkedItemRef: '1.2', code: 'C2', observationText: 'Isolator damaged', photos: ['https://photos/1.jpg']},
      {id: 'manual-1', linkedItemRef: 'manual', code: 'C3', observationText: 'No labels', photos: []},
    ],
  };
}

describe('templates through the sync rules', () => {
  it('an office member saves a template and starts an EICR from it in one batch', async () => {
    const template: ReportTemplate = {
      id: createId(),
      companyId: A,
      creatorId: m.office_staff!.id,
      name: 'Standard flat',
      reportType: 'EICR',
      buildingType: null,
      outcomeType: 'unsatisfactory',
      workType: null,
      templateData: reportToTemplateData(finishedReport()),
      createdAt: new Date().toISOString(),
      updatedAt: null,
    };
    expect(await push(app, office, 'data.batch', {operations: [{table: 'report_templates', operation: 'insert', data: template}]})).toEqual({ok: true});
    const [stored] = await sql`SELECT "templateData" FROM "report_templates" WHERE "id" = ${template.id}`;
    expect(stored!.templateData._originalClientId).toBe(id('client-a'));

    const created = buildReportFromTemplate(template, {id: m.office_staff!.id, companyId: A}, id('client-a'), {serialNumber: () => '26001-ZZ'});
    expect(await push(app, office, 'data.batch', {operations: created.operations})).toEqual({ok: true});

    const rid = created.record.id as string;
    const [row] = await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${rid}`;
    expect(row).toMatchObject({creatorId: m.office_staff!.id, clientId: id('client-a'), certificateRevision: 'AM4', dateOfReport: null});
    expect(row!.part7_supply_earthing).toEqual({supplyParameters: {}});
    const boards = await sql`SELECT "id", "designation", "zdbOhms" FROM "distribution_boards" WHERE "reportId" = ${rid} ORDER BY "order"`;
    expect(boards.map((b) => [b.designation, b.zdbOhms])).toEqual([
      ['DB1', null],
      ['DB2', null],
    ]);
    const [circuit] = await sql`SELECT "id", "feedsBoardId", "testComplete" FROM "report_circuits" WHERE "boardId" = ${boards[0]!.id}`;
    expect(circuit).toEqual({id: circuit!.id, feedsBoardId: boards[1]!.id, testComplete: null});
    const [test] = await sql`SELECT * FROM "report_circuit_tests" WHERE "circuitId" = ${circuit!.id}`;
    expect(test).toMatchObject({id: circuit!.id, cont_R1R2: null, ins_testVoltageVDC: '500'});
    const observations = await sql`SELECT "code", "itemNo", "linkedItemRef", "photos" FROM "report_observations" WHERE "reportId" = ${rid} ORDER BY "itemNo"`;
    expect(observations).toEqual([
      {code: 'C3', itemNo: '1', linkedItemRef: 'manual', photos: []},
      {code: 'C2', itemNo: '2', linkedItemRef: '1.2', photos: ['https://photos/1.jpg']},
    ]);
    expect(row!.part5_summary).toMatchObject({urgentRemedialActionItems: '2', improvementRecommendedItems: '1'});
  });

  it('split over two batches, the office role could not add the boards: the one batch is what makes it work', async () => {
    const template: ReportTemplate = {
      id: createId(),
      companyId: A,
      creatorId: m.admin!.id,
      name: 'Split',
      reportType: 'EICR',
      buildingType: null,
      outcomeType: null,
      workType: null,
      templateData: reportToTemplateData(finishedReport()),
      createdAt: new Date().toISOString(),
      updatedAt: null,
    };
    const {operations} = buildReportFromTemplate(template, {id: m.office_staff!.id, companyId: A}, id('client-a'), {serialNumber: () => '26001-ZY'});
    expect(await push(app, office, 'data.batch', {operations: operations.slice(0, 1)})).toEqual({ok: true});
    expect(await push(app, office, 'data.batch', {operations: operations.slice(1, 2)})).toEqual({
      ok: false,
      message: 'Certificate edit permission denied. Your office role can manage job details, but cannot edit technical certificate content.',
    });
  });
});
