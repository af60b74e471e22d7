import '../../ui/test-setup.ts';
import {renderHook} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const state = vi.hoisted(() => ({
  record: undefined as unknown,
  queries: [] as Array<[string, Record<string, string>]>,
  toast: {success: vi.fn(), error: vi.fn(), loading: vi.fn(() => 'toast-1'), info: vi.fn(), dismiss: vi.fn()},
}));

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co', role: 'admin'}, apiToken: 'token'})}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => vi.fn()}));
vi.mock('../../platform/router.tsx', () => ({useNavigate: () => vi.fn()}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({closed: false})}));
vi.mock('../../sync/preloading.ts', () => ({preloadReport: vi.fn()}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: null})}));
vi.mock('../../ui/toast.tsx', () => ({toast: state.toast}));
vi.mock('../../sync/runNamedQuery.ts', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  runNamedQuery: vi.fn(async (_client: unknown, name: string, args: Record<string, string>) => {
    state.queries.push([name, args]);
    if (state.record instanceof Error) throw state.record;
    return state.record;
  }),
}));

const {useCertificateActions} = await import('./useCertificateActions.tsx');

const row = (reportTypeCode: string, type = reportTypeCode) => ({id: 'r1', reportTypeCode, type, siteAddress: '12 Mill Lane', isLocked: false}) as never;

beforeEach(() => {
  state.queries = [];
  for (const fn of Object.values(state.toast)) fn.mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe("the row menu's template load", () => {
  it('loads the EICR with its observations and board tests for the dialog, and clears its toast', async () => {
    state.record = {
      id: 'r1',
      part11a_db_details: [],
      observations: [{id: 'o1'}],
      boards: [{id: 'b1', circuits: [{id: 'c1', testResults: [{id: 't1', circuitId: 'c1'}]}]}],
    };
    const {result} = renderHook(() => useCertificateActions());
    const loaded = await result.current.loadTemplate(row('EICR'));
    expect(state.queries).toEqual([['eicr_reports_b58538c3', {p0: 'r1'}]]);
    expect(state.toast.loading).toHaveBeenCalledWith('Loading report data...');
    expect(state.toast.dismiss).toHaveBeenCalledWith('toast-1');
    expect(loaded?.reportType).toBe('EICR');
    expect(loaded?.record).not.toHaveProperty('part11a_db_details');
    expect(loaded?.record.boards).toEqual([{id: 'b1', circuits: [{id: 'c1'}], circuit_tests: [{id: 't1', circuitId: 'c1'}]}]);
  });

  it('loads a danger notice through its own query and saves it as a Minor Works template', async () => {
    state.record = {id: 'r1', part1_details: {}};
    const {result} = renderHook(() => useCertificateActions());
    const loaded = await result.current.loadTemplate(row('DN', 'Danger Notice'));
    expect(state.queries[0]![0]).toBe('danger_notice_reports_64a51d24');
    expect(loaded?.reportType).toBe('MW');
  });

  it.each([
    ['a missing record', null, 'Could not load report data'],
    ['a failed query', new Error('Sync is not ready yet.'), 'Failed to load report data'],
  ])('tells the user about %s and opens nothing', async (_case, record, text) => {
    state.record = record;
    const {result} = renderHook(() => useCertificateActions());
    await expect(result.current.loadTemplate(row('FA', 'Fire Alarm'))).resolves.toBeNull();
    expect(state.toast.error).toHaveBeenCalledWith(text, {id: 'toast-1'});
  });

  it('sends a logbook visit to its register without loading anything', async () => {
    const {result} = renderHook(() => useCertificateActions());
    await expect(result.current.loadTemplate(row('EL_LOGBOOK', 'Emergency Lighting Logbook'))).resolves.toBeNull();
    expect(state.toast.info).toHaveBeenCalledWith('Reuse the site register by starting a new visit.');
    expect(state.queries).toEqual([]);
    expect(state.toast.loading).not.toHaveBeenCalled();
  });
});
