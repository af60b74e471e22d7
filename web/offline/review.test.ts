import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import type {RowOperation} from '../data/rowOperation.ts';
import {commitRecoveryDraft} from './drafts.ts';
import {enqueueOfflineMutations, getOfflineQueue, replayOfflineQueue} from './journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from './journalTestKit.ts';
import {setOfflineOwner} from './rules/offlineOwner.ts';
import {EDITED_WHILE_REVIEWING, loadBatchReview, saveReviewChoices} from './review.ts';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const conflict = (path: string) => ({
  type: 'error' as const,
  error: {type: 'app', message: `Sync conflict at ${path}. Your saved change is retained for review.`},
});

beforeEach(async () => {
  await freshOfflineProfile(owner);
});

afterEach(() => setOfflineOwner(null));

/** Records the operations, lets the server refuse the first batch as a conflict, and returns the client. */
async function refused(batches: RowOperation[][], server: Record<string, Record<string, unknown>>, path: string) {
  for (const ops of batches) await enqueueOfflineMutations(ops);
  let first = true;
  const fake = fakeSyncClient(owner, () => {
    if (!first) return {type: 'success'};
    first = false;
    return conflict(path);
  });
  for (const [k, row] of Object.entries(server)) fake.rows.set(k, row);
  await replayOfflineQueue(fake.client);
  const [marked] = await getOfflineQueue();
  return {...fake, batchId: marked!.batchId};
}

describe('review of refused batches', () => {
  const test = {id: 'c1', circuitId: 'c1', cont_r1: '0.30', ins_L_E_MOhms: '200'};

  it('lists only the conflicting field of a circuit test, and "server" keeps the server value on the current row', async () => {
    const {client, sent, batchId} = await refused(
      [[{table: 'report_circuit_tests', operation: 'update', data: {id: 'c1', cont_r1: '0.45', ins_L_E_MOhms: '200'}, base: test}]],
      {'report_circuit_tests:c1': {...test, cont_r1: '0.50', ins_L_E_MOhms: '299'}},
      'cont_r1',
    );
    const review = await loadBatchReview(client, batchId);
    expect(review.fields).toEqual([{key: 'report_circuit_tests:c1:cont_r1', path: 'cont_r1', rowId: 'c1', local: '0.45', server: '0.50'}]);
    await expect(saveReviewChoices(client, review, {})).rejects.toThrow('Choose which value to keep for every field.');
    await saveReviewChoices(client, review, {'report_circuit_tests:c1:cont_r1': 'server'});
    const resent = sent[sent.length - 1]!.args.operations[0]!;
    expect(resent).toMatchObject({operation: 'update', base: {cont_r1: '0.50', ins_L_E_MOhms: '299'}});
    expect(resent.data).toEqual({id: 'c1'});
    expect(await getOfflineQueue()).toEqual([]);
  });

  it('lets a later batch keep its own newer value of the reviewed field', async () => {
    const {client, sent, batchId} = await refused(
      [
        [{table: 'report_circuit_tests', operation: 'update', data: {id: 'c1', cont_r1: '0.45'}, base: test}],
        [{table: 'report_circuit_tests', operation: 'update', data: {id: 'c1', cont_r1: '0.47'}, base: {...test, cont_r1: '0.45'}}],
      ],
      {'report_circuit_tests:c1': {...test, cont_r1: '0.50'}},
      'cont_r1',
    );
    const review = await loadBatchReview(client, batchId);
    expect(review.affected).toHaveLength(2);
    await saveReviewChoices(client, review, {'report_circuit_tests:c1:cont_r1': 'server'});
    const later = sent[sent.length - 1]!.args.operations[0]!;
    expect(later).toMatchObject({base: {cont_r1: '0.50'}, data: {cont_r1: '0.47'}});
  });

  it('refuses to save when the certificate was edited meanwhile, and changes nothing', async () => {
    const report = {id: 'r1', companyId: 'co-1', siteAddress: 'Local', observations: [], boards: []};
    await commitRecoveryDraft(report, {}, {...report, siteAddress: 'Old'});
    const {client, batchId} = await refused(
      [[{table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: 'Local'}, base: {id: 'r1', siteAddress: 'Old'}}]],
      {'eicr_reports:r1': {id: 'r1', companyId: 'co-1', siteAddress: 'Server'}},
      'siteAddress',
    );
    const review = await loadBatchReview(client, batchId);
    await commitRecoveryDraft({...report, siteAddress: 'Typed during review'});
    const before = await getOfflineQueue();
    await expect(saveReviewChoices(client, review, {'eicr_reports:r1:siteAddress': 'local'})).rejects.toThrow(EDITED_WHILE_REVIEWING);
    expect(await getOfflineQueue()).toEqual(before);
  });

  it('does not list an offline observation that the server already holds with equal content', async () => {
    const obs = {id: 'o1', reportId: 'r1', observationText: 'Loose socket', code: 'C3', itemNo: '1', order: '1'};
    const {client, batchId} = await refused(
      [[{table: 'report_observations', operation: 'insert', data: obs, base: null}]],
      {'report_observations:o1': {...obs, itemNo: '4', order: '4'}},
      'observationText',
    );
    const review = await loadBatchReview(client, batchId);
    expect(review.fields).toEqual([]);
    await saveReviewChoices(client, review, {});
    expect(await getOfflineQueue()).toEqual([]);
  });
});
