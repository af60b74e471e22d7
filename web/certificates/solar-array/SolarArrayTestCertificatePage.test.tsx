import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {SolarArrayTestFormContextValue, SolarArrayTestReport} from './solarArrayTestFormContext.ts';

// The solar array test page over a hand-made form value, and its route over a
// hand-made query: the cards wait for client and address, the arrays are
// shown, added and removed as whole lists, "Lock & Print PDF" locks as SATR
// without the info toast and saves the SATR file, and an incomplete
// registration stops the lock.

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't1')}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
const auth = vi.hoisted(() => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role: 'admin'}, apiToken: 'token'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth, useOptionalAuth: () => auth}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: 'SATR-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
      : new Response('%PDF-1.4', {status: 200});
  },
}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => true, useIsSyncSafe: () => true, useSyncHealth: () => ({status: 'online'})}));
let params: {id?: string} = {};
vi.mock('../../platform/router.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useNavigate: () => vi.fn(),
  useParams: () => params,
}));
const registration = vi.hoisted(() => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
const blocked = vi.hoisted(() => vi.fn());
vi.mock('../frame/schemeRegistrationToast.tsx', () => ({showSchemeRegistrationBlocked: blocked}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
const review = vi.hoisted(() => vi.fn(async () => null));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: review}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {SolarArrayTestCertificatePage} = await import('./SolarArrayTestCertificatePage.tsx');
const {SolarArrayTestCertificateRoute} = await import('./SolarArrayTestCertificateRoute.tsx');
const {SolarArrayTestFormContextProvider} = await import('./solarArrayTestFormContext.ts');

const base: SolarArrayTestReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  test_details: {arrays: []},
  declaration: {},
};

let writes: ReportPatchMap[] = [];

function FormHost({start}: {start: Partial<SolarArrayTestReport>}) {
  const [report, setReport] = useState<SolarArrayTestReport>({...base, ...start});
  const value: SolarArrayTestFormContextValue = {
    report,
    updateReport: async (changes) => {
      writes.push(changes);
      const arrays = changes['test_details.arrays'];
      if (arrays) setReport((r) => ({...r, test_details: {...r.test_details, arrays}}));
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as SolarArrayTestReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <SolarArrayTestFormContextProvider value={value}>
      <SolarArrayTestCertificatePage />
    </SolarArrayTestFormContextProvider>
  );
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  blocked.mockClear();
  review.mockClear();
  registration.isRegistrationComplete = true;
  fetchCalls.length = 0;
  writes = [];
});
afterEach(() => vi.useRealTimers());

const openActions = async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', {name: /Actions/}));

describe('the solar array test page', () => {
  it.each([
    ['no client', {clientId: ''}, true],
    ['a blank address', {siteAddress: '   '}, true],
    ['locked', {lockReferenceNumber: 'SATR-REF'}, true],
    ['client and address', {}, false],
  ])('with %s the cards are disabled: %s', (_name, start, disabled) => {
    const {container} = render(<FormHost start={start} />);
    expect((container.querySelector('[data-slot="solar-array-test-cards"]') as HTMLFieldSetElement).disabled).toBe(disabled);
    expect(screen.getByRole('textbox', {name: 'Location of inverter'})).toHaveProperty('disabled', disabled);
  });

  it('an empty arrays list shows array 1 with its other tests on "N/A" and stores nothing until an edit', async () => {
    render(<FormHost start={{}} />);
    const row = screen.getByRole('region', {name: 'Array 1'});
    expect(within(row).getByText('Test schedule row 1')).toBeInTheDocument();
    for (const test of ['Polarity', 'Earth continuity', 'Switchgear functioning', 'Inverter functioning', 'Loss of mains test']) {
      expect(within(row).getByRole('combobox', {name: test})).toHaveTextContent('N/A');
    }
    expect(within(row).getByRole('button', {name: 'Remove array 1'})).toBeDisabled();
    expect(writes).toEqual([]);

    fireEvent.change(within(row).getByRole('textbox', {name: 'Voc, V'}), {target: {value: '412'}});
    expect(writes).toEqual([{'test_details.arrays': [expect.objectContaining({arrayNumber: '1', stringVocV: '412', polarity: 'N/A'})]}]);
  });

  it('"Add array" writes the list with the next number; a removal asks first and keeps the other numbers', async () => {
    const user = userEvent.setup();
    render(
      <FormHost
        start={{
          test_details: {
            arrays: [
              {id: 'a', arrayNumber: '7'},
              {id: 'b', arrayNumber: ''},
            ],
          },
        }}
      />,
    );
    expect(screen.getByRole('region', {name: 'Array 2'})).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Add array'}));
    expect(screen.getByRole('region', {name: 'Array 3'})).toBeInTheDocument();

    await user.click(screen.getByRole('button', {name: 'Remove array 1'}));
    const dialog = await screen.findByRole('alertdialog', {name: 'Remove this array test row?'});
    await user.click(within(dialog).getByRole('button', {name: 'Remove array'}));
    const last = writes.at(-1)!['test_details.arrays'] as Array<{arrayNumber: string}>;
    expect(last.map((r) => r.arrayNumber)).toEqual(['', '3']);
    expect(screen.queryByRole('region', {name: 'Array 7'})).not.toBeInTheDocument();
  });

  it('a record of many arrays shows every one, and edits of two arrays in turn keep both', async () => {
    const arrays = Array.from({length: 6}, (_, i) => ({id: `a${i + 1}`, arrayNumber: String(i + 1)}));
    render(<FormHost start={{test_details: {arrays}}} />);
    const last = await screen.findByRole('region', {name: 'Array 6'});
    expect(screen.getAllByRole('region', {name: /^Array \d$/})).toHaveLength(6);

    fireEvent.change(within(last).getByRole('textbox', {name: 'Voc, V'}), {target: {value: '412'}});
    fireEvent.change(within(screen.getByRole('region', {name: 'Array 1'})).getByRole('textbox', {name: 'Isc, A'}), {target: {value: '9.1'}});
    const stored = writes.at(-1)!['test_details.arrays'] as Array<Record<string, string>>;
    expect(stored.map((r) => [r.id, r.stringVocV, r.stringIscA])).toEqual([
      ['a1', undefined, '9.1'],
      ['a2', undefined, undefined],
      ['a3', undefined, undefined],
      ['a4', undefined, undefined],
      ['a5', undefined, undefined],
      ['a6', '412', undefined],
    ]);
  });

  it('"Lock & Print PDF" asks without the info toast, locks as SATR and saves the SATR file 300 ms after the reference', async () => {
    const user = userEvent.setup({advanceTimers: (ms) => vi.advanceTimersByTime(ms)});
    vi.useFakeTimers({shouldAdvanceTime: true});
    render(<FormHost start={{}} />);
    await openActions(user);
    expect(screen.queryByRole('menuitem', {name: 'Smart Label'})).not.toBeInTheDocument();
    expect(screen.queryByRole('menuitem', {name: 'Save as Template'})).not.toBeInTheDocument();
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).not.toHaveBeenCalled();
    expect(screen.getByRole('alertdialog', {name: 'Lock this report?'})).toHaveTextContent(
      'Locking makes the report read-only and generates its immutable certificate reference.',
    );
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report locked. Generating PDF...', {id: 't1'}));
    expect(save).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(300));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-SATR-25123-7K.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'SATR'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(fetchCalls[1]!.body).toMatchObject({type: 'SolarArrayTest'});
    expect(screen.getByText(/SATR-REF-1/)).toBeInTheDocument();
    expect(review).not.toHaveBeenCalled();
  });

  it('an incomplete registration stops "Lock Report" with the page\'s own description', async () => {
    registration.isRegistrationComplete = false;
    const user = userEvent.setup();
    render(<FormHost start={{}} />);
    await openActions(user);
    await user.click(await screen.findByRole('menuitem', {name: 'Lock Report'}));
    expect(blocked).toHaveBeenCalledWith(
      true,
      expect.objectContaining({adminDescription: 'Please update Company Profile settings before locking this report.'}),
      expect.anything(),
    );
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });
});

describe('the solar array test route', () => {
  it.each([
    ['loading', {type: 'unknown'}, /Loading Solar Array Test/],
    ['not found', {type: 'complete'}, 'This Solar Array Test Report is not available.'],
  ])('an id no record has, query %s', async (_name, status, text) => {
    params = {id: 'missing'};
    queryResult = [undefined, status];
    render(<SolarArrayTestCertificateRoute />);
    expect(await screen.findAllByText(text)).not.toHaveLength(0);
    expect(screen.queryByText('details sections')).not.toBeInTheDocument();
  });
});
