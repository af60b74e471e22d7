import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {resetStorageHealth} from '../../platform/storageHealth.ts';
import {getOfflineQueue} from '../../offline/journal.ts';
import {deleteJournalDatabase, fakeSyncClient, installWebLocks} from '../../offline/journalTestKit.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {createReportFromTemplate, deleteReportTemplate, saveReportTemplate, updateReportTemplate} from './templateWrites.ts';

const office = {userId: 'u-office', companyId: 'co-1', role: 'office_staff'};
const user = {id: office.userId, companyId: office.companyId};
installWebLocks();

beforeEach(async () => {
  await deleteJournalDatabase();
  resetStorageHealth();
  setOfflineOwner({userId: office.userId, companyId: office.companyId});
});
afterEach(() => setOfflineOwner(null));

const report = {
  id: 'eicr-1',
  clientId: 'client-1',
  siteAddress: '1 High St',
  dateOfReport: '2025-01-10',
  part3_details: {overallAssessment: 'Satisfactory'},
  boards: [
    {
      id: 'b1',
      designation: 'DB1',
      circuits: [{id: 'c1', boardId: 'b1', description: 'Lights'}],
      circuit_tests: [{id: 'c1', circuitId: 'c1', cont_R1R2: '0.4'}],
    },
  ],
  observations: [{id: 'o1', linkedItemRef: 'manual', code: 'C3', observationText: 'No labels', photos: []}],
};

describe('template writes through the journal', () => {
  it('saving offline keeps the template in the journal as one insert', async () => {
    const {client, state, sent} = fakeSyncClient(office);
    state.current.name = 'disconnected';
    const row = await saveReportTemplate(client, report, 'EICR', {name: 'Flat', reportType: 'EICR', outcomeType: 'satisfactory'}, user);
    expect(row).toMatchObject({
      companyId: 'co-1',
      creatorId: 'u-office',
      name: 'Flat',
      buildingType: null,
      outcomeType: 'satisfactory',
      workType: null,
      updatedAt: null,
    });
    expect(row.templateData).toMatchObject({_originalClientId: 'client-1', siteAddress: null, dateOfReport: null});
    const queue = await getOfflineQueue();
    expect(queue.map((e) => [e.table, e.operation, e.data.id])).toEqual([['report_templates', 'insert', row.id]]);
    expect(sent).toEqual([]);
  });

  it('editing and deleting a template are one operation each', async () => {
    const {client, state} = fakeSyncClient(office);
    state.current.name = 'disconnected';
    await updateReportTemplate(client, 't1', {name: 'Renamed'});
    await deleteReportTemplate(client, 't1');
    const queue = await getOfflineQueue();
    expect(queue.map((e) => [e.table, e.operation])).toEqual([
      ['report_templates', 'update'],
      ['report_templates', 'delete'],
    ]);
    expect(queue[0]!.data).toMatchObject({id: 't1', name: 'Renamed', updatedAt: expect.any(String)});
  });

  it('an office member creates the report and all its rows as one batch the office check accepts', async () => {
    const {client, state} = fakeSyncClient(office);
    state.current.name = 'disconnected';
    const template = await saveReportTemplate(client, report, 'EICR', {name: 'Flat', reportType: 'EICR'}, user);
    const record = await createReportFromTemplate(client, template, user, 'client-2');
    expect(record).toMatchObject({clientId: 'client-2', creatorId: 'u-office', serial_number: expect.stringMatching(/^\d{5}-/)});
    const batch = (await getOfflineQueue()).filter((e) => e.table !== 'report_templates');
    expect(new Set(batch.map((e) => e.batchId)).size).toBe(1);
    expect(batch.map((e) => e.table)).toEqual(['eicr_reports', 'distribution_boards', 'report_circuits', 'report_circuit_tests', 'report_observations']);
    expect(batch.find((e) => e.table === 'report_circuit_tests')!.data).not.toHaveProperty('cont_R1R2');
  });

  it('a journal refusal reaches the caller', async () => {
    setOfflineOwner(null);
    const {client} = fakeSyncClient(office);
    await expect(saveReportTemplate(client, report, 'EICR', {name: 'Flat', reportType: 'EICR'}, user)).rejects.toThrow();
  });
});
