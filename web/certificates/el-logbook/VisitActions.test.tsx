import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {ELLightingResult, ELLogbookVisit} from './logbookRules.ts';

const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't')}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ada', companyId: 'co', role: 'admin'}, apiToken: 'token'})}));
const calls = vi.hoisted(() => [] as string[]);
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string) => {
    const path = new URL(url, 'http://x').pathname;
    calls.push(path);
    return path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: 'LOCK-1', completedAt: '2025-03-14T10:00:00Z'})
      : new Response('%PDF-1.4', {status: 200});
  },
}));
const net = vi.hoisted(() => ({online: true}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => net.online, useIsSyncSafe: () => net.online}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../kit/usePermissions.tsx', () => ({usePermissions: () => ({role: 'admin', can: () => true})}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {tradingTitle: 'Volt'}})}));
const queues = vi.hoisted(() => ({journal: [] as unknown[], uploads: [] as unknown[], replays: 0}));
vi.mock('../../offline/journal.ts', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  getOwnedOfflineQueue: async () => queues.journal,
  replayOfflineQueue: async () => {
    queues.replays += 1;
    return {replayed: 0, failed: 0};
  },
}));
vi.mock('../../offline/photoStore.ts', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  getOwnedUploadQueue: async () => queues.uploads,
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {VisitActions, CONNECT_MESSAGE, QUEUED_CHANGES_MESSAGE, QUEUED_PHOTOS_MESSAGE} = await import('./VisitActions.tsx');

const base = {companyId: 'co', clientId: 'cl', creatorId: 'u1', createdAt: '2025-03-14T09:00:00Z', logbookId: 'lb'};
const visit = {
  ...base,
  id: 'v1',
  serial_number: 'ELL-1A2B3C4D',
  part1_details: {},
  system_details: {requiredDurationMinutes: '180'},
  visit_details: {testDate: '2025-03-14', engineer: 'Ada', testType: 'MONTHLY'},
  declaration: {confirmation: true, testerName: 'Ada', testerSignature: 'Ada', testerDate: '2025-03-14'},
} as unknown as ELLogbookVisit;
const results = [
  {
    ...base,
    id: 'r1',
    reportId: 'v1',
    assetId: 'a1',
    asset_snapshot: {assetNumber: 'EL-1', ratedDurationMinutes: '180'},
    details: {outcome: 'PASS', functional: 'PASS', supplyRestored: 'PASS'},
  },
] as unknown as ELLightingResult[];

function renderActions(over: Partial<ELLogbookVisit> = {}) {
  const onLocked = vi.fn();
  const flush = vi.fn(async () => undefined);
  render(<VisitActions visit={{...visit, ...over}} results={results} faults={[]} repairs={[]} client={null} writes={{flush}} onLocked={onLocked} />);
  return {onLocked, flush};
}

async function issue() {
  fireEvent.click(screen.getByRole('button', {name: 'Issue visit'}));
  const dialog = await screen.findByRole('alertdialog', {name: 'Issue this lighting visit?'});
  fireEvent.click(within(dialog).getByRole('button', {name: 'Issue visit'}));
}

beforeEach(() => {
  net.online = true;
  queues.journal = [];
  queues.uploads = [];
  queues.replays = 0;
  calls.length = 0;
  save.mockClear();
  Object.values(toasts).forEach((f) => f.mockClear());
});

describe('the readiness guard of issue and print', () => {
  const mine = {ownerId: 'u1', companyId: 'co', localId: 'p1', observationId: 'f1', reportId: null, timestamp: 1, targetType: 'lighting-fault'};
  it.each([
    ['a write naming the logbook', {journal: [{table: 'el_lighting_results', operation: 'update', data: {id: 'r1', logbookId: 'lb'}}]}, QUEUED_CHANGES_MESSAGE],
    ['a write of the logbook row', {journal: [{table: 'el_logbooks', operation: 'update', data: {id: 'lb'}}]}, QUEUED_CHANGES_MESSAGE],
    [
      'a write ordered behind the logbook',
      {journal: [{table: 'el_lighting_faults', operation: 'update', data: {id: 'f'}, dependencyKeys: ['logbook:lb']}]},
      QUEUED_CHANGES_MESSAGE,
    ],
    ['a photo still uploading', {uploads: [{...mine, logbookId: 'lb'}]}, QUEUED_PHOTOS_MESSAGE],
  ])('%s refuses issue and print, and nothing is sent', async (_name, queued, message) => {
    Object.assign(queues, queued);
    const {onLocked, flush} = renderActions();
    fireEvent.click(screen.getByRole('button', {name: 'Print PDF'}));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(message));
    await issue();
    await waitFor(() => expect(toasts.error).toHaveBeenCalledTimes(2));
    expect(toasts.error).toHaveBeenLastCalledWith(message);
    expect(save).not.toHaveBeenCalled();
    expect(flush).toHaveBeenCalled();
    expect(queues.replays).toBeGreaterThan(0);
    expect(calls).toEqual([]);
    expect(onLocked).not.toHaveBeenCalled();
  });

  it("another logbook's writes and another member's photos do not block", async () => {
    queues.journal = [{table: 'el_lighting_results', operation: 'update', data: {id: 'r9', logbookId: 'other'}, dependencyKeys: ['logbook:other']}];
    queues.uploads = [
      {...mine, logbookId: 'other'},
      {...mine, logbookId: 'lb', ownerId: 'u2'},
    ];
    renderActions();
    fireEvent.click(screen.getByRole('button', {name: 'Print PDF'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), 'Emergency-Lighting-2025-03-14-ELL-1A2B3C4D.pdf'));
    expect(calls).toEqual(['/api/convert-to-pdf']);
  });

  it('offline, issue and print are unavailable and the e-mail lock is refused', async () => {
    net.online = false;
    renderActions();
    expect((screen.getByRole('button', {name: 'Issue visit'}) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', {name: 'Print PDF'}) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', {name: 'Email visit report'}) as HTMLButtonElement).disabled).toBe(true);
    const {checkVisitReadiness} = await import('./VisitActions.tsx');
    const flush = vi.fn(async () => undefined);
    await expect(
      checkVisitReadiness({online: false, logbookId: 'lb', userId: 'u1', flush, replay: flush, readQueue: async () => [], readUploads: async () => []}),
    ).rejects.toThrow(CONNECT_MESSAGE);
    expect(flush).not.toHaveBeenCalled();
  });
});

describe('issuing a visit', () => {
  it('locks the visit, shows the lock answer and offers no second issue', async () => {
    const {onLocked} = renderActions();
    await issue();
    await waitFor(() => expect(onLocked).toHaveBeenCalledWith({lockReferenceNumber: 'LOCK-1', completedAt: '2025-03-14T10:00:00Z'}));
    expect(toasts.success).toHaveBeenCalledWith('Visit issued. Its evidence is now read-only.');
    expect(calls).toEqual(['/api/reports/lock']);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
  });

  it('an incomplete visit is refused with every message at once, before any lock', async () => {
    renderActions({visit_details: {...visit.visit_details, engineer: ' '}, declaration: {}} as Partial<ELLogbookVisit>);
    await issue();
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith('Enter the test date and engineer. Complete the engineer declaration and signature.'));
    expect(calls).toEqual([]);
  });

  it('an issued visit offers print and e-mail but not issue', () => {
    renderActions({lockReferenceNumber: 'LOCK-1'});
    expect(screen.queryByRole('button', {name: 'Issue visit'})).toBeNull();
    expect(screen.getByRole('button', {name: 'Print PDF'})).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Email visit report'})).toBeTruthy();
  });
});
