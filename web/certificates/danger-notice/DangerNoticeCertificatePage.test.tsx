import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {DangerNoticeFormContextValue, DangerNoticeReport} from './dangerNoticeFormContext.ts';

// The danger notice page over a hand-made form value, and its route over a
// hand-made query: the source banner, the risks, its own lock and PDF words,
// and which record the route opens.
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
      ? Response.json({lockReferenceNumber: 'DN-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: true})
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
const registration = vi.hoisted(() => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'} as unknown}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));
// The provider's persistence has tests of its own; the route test needs only what it is handed.
vi.mock('./DangerNoticeFormProvider.tsx', () => ({
  DangerNoticeFormProvider: ({initialReport}: {initialReport: DangerNoticeReport | null}) => <p>provider of {JSON.stringify(initialReport)}</p>,
}));

const {DangerNoticeCertificatePage} = await import('./DangerNoticeCertificatePage.tsx');
const {DangerNoticeCertificateRoute} = await import('./DangerNoticeCertificateRoute.tsx');
const {DangerNoticeFormContextProvider, useDangerNoticeForm} = await import('./dangerNoticeFormContext.ts');

const base: DangerNoticeReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  part2_danger: {dangerousCondition: 'Observation #3 [C1]', risks: {electricShock: true, fire: true}},
};
const fromEicr = {
  part2_danger: {
    risks: {},
    sourceEicr: {
      reportId: 'e1',
      serialNumber: '25001-AB',
      observations: [
        {id: 'o1', itemNo: '3', code: 'C1', description: 'a', location: ''},
        {id: 'o2', itemNo: '7', code: 'C2', description: 'b', location: ''},
      ],
    },
  },
};

const writes: Array<Record<string, unknown>> = [];
function FormHost({start}: {start: Partial<DangerNoticeReport>}) {
  const [report, setReport] = useState<DangerNoticeReport>({...base, ...start});
  const value: DangerNoticeFormContextValue = {
    report,
    updateReport: async (changes) => {
      writes.push(changes as Record<string, unknown>);
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as DangerNoticeReport),
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <DangerNoticeFormContextProvider value={value}>
      <DangerNoticeCertificatePage />
      <button type="button" onClick={() => setReport((r) => ({...r, lockReferenceNumber: 'ELSEWHERE'}))}>
        lock elsewhere
      </button>
    </DangerNoticeFormContextProvider>
  );
}

async function openMenuItem(name: string) {
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', {name: /Actions/}));
  await user.click(await screen.findByRole('menuitem', {name}));
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  auth.user.role = 'admin';
  registration.isRegistrationComplete = true;
});

describe('the danger notice page', () => {
  it('names the source EICR and its observations, and leads back to its observations step', () => {
    render(<FormHost start={fromEicr} />);
    expect(screen.getByText('Created from EICR 25001-AB')).toBeInTheDocument();
    expect(screen.getByText(/Observations #3, #7 at creation\. This notice does not mark them as rectified\./)).toBeInTheDocument();
    expect(screen.getByRole('link', {name: 'Back to EICR'})).toHaveAttribute('href', '/eicr/e1/step/2');
  });

  it('shows no banner on a blank notice; unticking "Fire" stores false and keeps the other risks', () => {
    render(<FormHost start={{}} />);
    expect(screen.queryByText(/Created from EICR/)).not.toBeInTheDocument();
    fireEvent.click(screen.getByLabelText('Fire'));
    expect(writes.at(-1)).toEqual({part2_danger: {dangerousCondition: 'Observation #3 [C1]', risks: {electricShock: true, fire: false}}});
  });

  it.each([
    ['no client', {clientId: ''}, true],
    ['a blank address', {siteAddress: '  '}, true],
    ['locked', {lockReferenceNumber: 'DN-REF'}, true],
    ['client and address', {}, false],
  ])('with %s the parts are disabled: %s', (_name, start, disabled) => {
    render(<FormHost start={start} />);
    expect(screen.getByLabelText('Description of the dangerous condition')).toHaveProperty('disabled', disabled);
    // The issuer's signature is only ever set through "Sign As...".
    expect(screen.getAllByLabelText('Signature')[1]).toHaveProperty('readOnly', true);
  });

  it('"Lock & Print PDF" locks as DN with its own words and saves the EDN file once the reference is in', async () => {
    render(<FormHost start={{}} />);
    await openMenuItem('Lock & Print PDF');
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-EDN-25123-7K.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'DN'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(fetchCalls[1]!.body).toMatchObject({type: 'DangerNotice'});
    // No "already locked" variant, even when the server says so.
    expect(toast.success).toHaveBeenCalledWith('Report locked successfully.', {id: 't1'});
    expect(toast.loading).toHaveBeenCalledWith('Generating Danger Notice PDF...');
  });

  it('a cancelled lock takes its print with it: a lock done elsewhere then prints nothing', async () => {
    render(<FormHost start={{}} />);
    await openMenuItem('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    fireEvent.click(screen.getByRole('button', {name: 'lock elsewhere'}));
    await new Promise((r) => setTimeout(r, 400));
    expect(fetchCalls).toEqual([]);
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    ['admin', 'Complete the company scheme registration before locking.', true],
    ['qs', 'Ask an administrator to complete the company scheme registration.', false],
  ])('with an incomplete registration, %s is told "%s"', async (role, description, hasAction) => {
    auth.user.role = role;
    registration.isRegistrationComplete = false;
    render(<FormHost start={{}} />);
    await openMenuItem('Lock Report');
    const [title, options] = toast.error.mock.calls[0] as unknown as [string, {description: string; action?: unknown}];
    expect(title).toBe('Scheme registration is incomplete.');
    expect(options.description).toBe(description);
    expect(!!options.action).toBe(hasAction);
    expect(screen.queryByRole('button', {name: 'Lock Report'})).not.toBeInTheDocument();
  });

  it('"Print PDF" without a company profile says what is required and sends nothing', async () => {
    registration.companyProfile = null;
    try {
      render(<FormHost start={{lockReferenceNumber: 'DN-REF'}} />);
      await openMenuItem('Print PDF');
      await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Company profile and an online connection are required.'));
      expect(toast.dismiss).toHaveBeenCalledWith('t1');
      expect(fetchCalls).toEqual([]);
    } finally {
      registration.companyProfile = {companyName: 'Volt Ltd'};
    }
  });

  it('the hook outside its provider names both', () => {
    const Bare = () => {
      useDangerNoticeForm();
      return null;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Bare />)).toThrow('useDangerNoticeForm must be used within a DangerNoticeFormProvider');
  });
});

describe('the danger notice route', () => {
  it.each([
    ['loading', {type: 'unknown'}, 'Loading Danger Notice'],
    ['not found', {type: 'complete'}, 'This Danger Notice is not available.'],
  ])('an id no record has, query %s', async (_name, status, text) => {
    params = {id: 'missing'};
    queryResult = [undefined, status];
    render(<DangerNoticeCertificateRoute />);
    expect(await screen.findAllByText(text, {exact: false})).not.toHaveLength(0);
    expect(screen.queryByText(/provider of/)).not.toBeInTheDocument();
  });

  it('keeps the server row as it comes, null serial and address included', () => {
    params = {id: 'r1'};
    queryResult = [{id: 'r1', serial_number: null, siteAddress: null}, {type: 'complete'}];
    render(<DangerNoticeCertificateRoute />);
    expect(screen.getByText('provider of {"id":"r1","serial_number":null,"siteAddress":null}')).toBeInTheDocument();
  });

  it.each([
    ['its own id', 'r1', 'provider of {"id":"r1","part4_urgent_action":{}}'],
    ['another id', 'other', null],
  ])('uses a record handed over for %s only', (_name, handedId, shown) => {
    params = {id: 'r1'};
    queryResult = [undefined, {type: 'unknown'}];
    window.history.replaceState({state: {initialReportData: {id: handedId, part4_urgent_action: {}}}}, '');
    try {
      render(<DangerNoticeCertificateRoute />);
      if (shown) expect(screen.getByText(shown)).toBeInTheDocument();
      else expect(screen.getAllByText(/Loading Danger Notice/).length).toBeGreaterThan(0);
    } finally {
      window.history.replaceState(null, '');
    }
  });
});
