import 'fake-indexeddb/auto';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const save = vi.hoisted(() => ({request: vi.fn(), local: null as null | ((...args: unknown[]) => Promise<unknown>)}));
vi.mock('../../sync/requestReportSave.ts', () => ({requestReportSave: save.request}));
vi.mock('../../offline/localReports.ts', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../offline/localReports.ts')>();
  return {
    ...actual,
    saveReportLocally: (...args: unknown[]) =>
      save.local ? save.local(...args) : (actual.saveReportLocally as (...a: unknown[]) => Promise<unknown>)(...args),
  };
});

const {getOfflineQueue} = await import('../../offline/journal.ts');
const {fakeSyncClient, freshOfflineProfile, installWebLocks} = await import('../../offline/journalTestKit.ts');
const {readLocalReport, hasPendingLocalChanges} = await import('../../offline/localReports.ts');
const actualLocal = (await vi.importActual<typeof import('../../offline/localReports.ts')>('../../offline/localReports.ts')).saveReportLocally;
const {setOfflineOwner} = await import('../../offline/rules/offlineOwner.ts');
const {withReportLock} = await import('../../offline/reportLock.ts');
const {reportStorageFailure} = await import('../../platform/storageHealth.ts');
const writes = await import('./reportWrites.ts');

const owner = {userId: 'u1', companyId: 'co-1'};
const user = {id: owner.userId, companyId: owner.companyId};
installWebLocks();

function ids() {
  let n = 0;
  return () => `new-${++n}`;
}

const eicr = () => ({
  id: 'r1',
  creatorId: 'someone',
  companyId: 'co-1',
  clientId: 'c1',
  siteAddress: '1 High St',
  boards: [
    {
      id: 'b1',
      designation: 'DB1',
      circuits: [{id: 'c1', boardId: 'b1', description: 'Lights'}],
      circuit_tests: [{id: 'c1', circuitId: 'c1', cont_R1R2: '0.4'}],
    },
  ],
  observations: [{id: 'o1', reportId: 'r1', linkedItemRef: 'manual', code: 'C3', observationText: 'No labels'}],
});
const single = () => ({id: 'r2', creatorId: 'someone', companyId: 'co-1', clientId: 'c1', siteAddress: '2 Low Rd'});

beforeEach(async () => {
  await freshOfflineProfile(owner);
  save.request.mockReset().mockResolvedValue('success');
  save.local = null;
});
afterEach(() => {
  setOfflineOwner(null);
  vi.restoreAllMocks();
});

describe('duplicating a report', () => {
  it.each([
    ['duplicateReport', eicr, ['eicr_reports', 'distribution_boards', 'report_circuits', 'report_circuit_tests', 'report_observations']],
    ['duplicateEICReport', () => ({...eicr(), observations: undefined}), ['eic_reports', 'distribution_boards', 'report_circuits', 'report_circuit_tests']],
    ['duplicateMinorWorksReport', single, ['minor_works_reports']],
    ['duplicateDangerNoticeReport', single, ['danger_notice_reports']],
    ['duplicateVentilationTestReport', single, ['ventilation_test_reports']],
  ] as const)('%s without a completion writes the copy through the journal as one batch', async (name, source, tables) => {
    const {client, state} = fakeSyncClient(owner);
    state.current.name = 'disconnected';
    const created = await writes[name](client as never, source(), user, {makeId: ids()});
    const queue = await getOfflineQueue();
    expect(queue.map((e) => e.table)).toEqual(tables);
    expect(new Set(queue.map((e) => e.batchId ?? e.id)).size).toBe(1);
    expect(queue[0]!.data).toMatchObject({id: created.id, creatorId: 'u1', companyId: 'co-1'});
    expect(readLocalReport(String(created.id))).toBeNull();
    expect(save.request).not.toHaveBeenCalled();
  });

  it.each([
    ['duplicateReport', eicr],
    ['duplicateSolarArrayTestReport', single],
    ['duplicateDangerNoticeReport', single],
  ] as const)('%s with the local completion saves the copy as a first local save and asks for its upload', async (name, source) => {
    const {client} = fakeSyncClient(owner);
    const created = await writes[name](client as never, source(), user, {completion: 'local', makeId: ids()});
    expect(await getOfflineQueue()).toEqual([]);
    expect(readLocalReport(String(created.id))).toEqual(created);
    expect(hasPendingLocalChanges(String(created.id))).toBe(true);
    expect(save.request).toHaveBeenCalledWith(client, created.id, {immediate: true});
  });

  it('keeps the local copy and answers it when the upload request fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    save.request.mockRejectedValue(new Error('offline'));
    const {client} = fakeSyncClient(owner);
    const created = await writes.duplicateMinorWorksReport(client as never, single(), user, {completion: 'local', makeId: ids()});
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('[ReportDuplication] Copy retained locally for sync retry.'));
    expect(readLocalReport(String(created.id))).toEqual(created);
  });
});

describe('the local completion refuses a copy for another account', () => {
  const other = {userId: 'u2', companyId: 'co-2'};
  it.each([
    ['no one is signed in', () => setOfflineOwner(null), {}, 'The account changed before duplicating this report.'],
    ['the copy belongs to another company', () => undefined, {companyId: 'co-9'}, 'The account changed before duplicating this report.'],
    [
      'the acting user is not the signed-in one',
      () => setOfflineOwner({userId: 'u9', companyId: 'co-1'}),
      {},
      'The account changed before duplicating this report.',
    ],
    ['the sync connection is another user', () => undefined, {subject: {userID: 'u2'}}, 'The account changed before duplicating this report.'],
    [
      'the sync connection is another company',
      () => undefined,
      {subject: {context: {sub: 'u1', companyId: 'co-2'}}},
      'The account changed before duplicating this report.',
    ],
  ])('when %s', async (_case, arrange, change: {companyId?: string; subject?: Record<string, unknown>}, error) => {
    const {client} = fakeSyncClient(owner);
    if (change.subject) Object.assign(client, {userID: undefined, context: {}}, change.subject);
    arrange();
    const source = {...single(), ...(change.companyId ? {companyId: change.companyId} : {})};
    await expect(writes.duplicateFireAlarmReport(client as never, source, user, {completion: 'local', makeId: () => 'copy-1'})).rejects.toThrow(error);
    setOfflineOwner(owner);
    expect(readLocalReport('copy-1')).toBeNull();
    expect(save.request).not.toHaveBeenCalled();
  });

  it('when storage is paused, before anything is stored', async () => {
    reportStorageFailure(Object.assign(new Error('quota'), {name: 'QuotaExceededError'}), 'draft');
    const {client} = fakeSyncClient(owner);
    await expect(writes.duplicateELTestReport(client as never, single(), user, {completion: 'local', makeId: () => 'copy-1'})).rejects.toThrow(
      /storage|paused|unavailable/i,
    );
    expect(readLocalReport('copy-1')).toBeNull();
  });

  it('when the account changes while the copy waits for its lock', async () => {
    const {client} = fakeSyncClient(owner);
    let release: (() => void) | undefined;
    const held = withReportLock('copy-1', () => new Promise<void>((resolve) => (release = resolve)));
    await vi.waitFor(() => expect(release).toBeDefined());
    const copying = writes.duplicatePATTestingReport(client as never, single(), user, {completion: 'local', makeId: () => 'copy-1'});
    await new Promise((resolve) => setTimeout(resolve, 10));
    setOfflineOwner(other);
    release!();
    await held;
    await expect(copying).rejects.toThrow('Your account changed before saving this copy.');
    setOfflineOwner(owner);
    expect(readLocalReport('copy-1')).toBeNull();
    expect(save.request).not.toHaveBeenCalled();
  });

  it('when the account changes while the copy is being saved', async () => {
    const {client} = fakeSyncClient(owner);
    save.local = async (...args) => {
      const result = await (actualLocal as (...a: unknown[]) => Promise<unknown>)(...args);
      setOfflineOwner(other);
      return result;
    };
    await expect(writes.duplicateEVChargerReport(client as never, single(), user, {completion: 'local', makeId: () => 'copy-2'})).rejects.toThrow(
      'Your account changed before opening this copy.',
    );
    expect(save.request).not.toHaveBeenCalled();
  });
});
