import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {ELTestFormContextValue, ELTestReport} from './elTestFormContext.ts';

// The EL test page over a hand-made form value: Part 8's items as stored and
// written, the cards' lock, and both ways "Lock & Print PDF" goes (locking
// first, or printing at once for a record already locked), with its refusals
// in their order. The route over a hand-made query names the kind in full.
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
      ? Response.json({lockReferenceNumber: 'ELT-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
      : new Response('%PDF-1.4', {status: 200});
  },
}));
const net = vi.hoisted(() => ({online: true}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => net.online, useIsSyncSafe: () => true, useSyncHealth: () => ({status: 'online'})}));
let params: {id?: string} = {};
vi.mock('../../platform/router.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useNavigate: () => vi.fn(),
  useParams: () => params,
}));
vi.mock('../templates/SaveAsTemplateDialog.tsx', () => ({SaveAsTemplateDialog: () => null}));
const registration = vi.hoisted(() => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
const blocked = vi.hoisted(() => vi.fn());
vi.mock('../frame/schemeRegistrationToast.tsx', () => ({showSchemeRegistrationBlocked: blocked}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
vi.mock('../../instruments/useTestingEquipment.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useTestingEquipment: () => ({equipment: []}),
}));
vi.mock('../associated/AssociatedCertificatePicker.tsx', () => ({AssociatedCertificatePicker: () => null}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: async () => null}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {ELTestCertificatePage} = await import('./ELTestCertificatePage.tsx');
const {ELTestCertificateRoute} = await import('./ELTestCertificateRoute.tsx');
const {ELTestFormContextProvider} = await import('./elTestFormContext.ts');
const {createELTestReport, ELT_ACTIONS} = await import('./elTestKind.ts');
const {useCertificateActions} = await import('../shell/useCertificateActions.tsx');

const base: ELTestReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
};

const writes: Array<Record<string, unknown>> = [];

function FormHost({start}: {start: Partial<ELTestReport>}) {
  const [report, setReport] = useState<ELTestReport>({...base, ...start});
  const value: ELTestFormContextValue = {
    report,
    updateReport: async (changes) => {
      const patch = typeof changes === 'function' ? changes(report) : changes;
      writes.push(patch as Record<string, unknown>);
      setReport((r) => ({...r, ...(patch as object)}));
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as ELTestReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <ELTestFormContextProvider value={value}>
      <ELTestCertificatePage />
    </ELTestFormContextProvider>
  );
}

const badges = () => screen.getAllByLabelText(/^Current result: /).map((b) => b.getAttribute('aria-label'));
const itemRow = (n: number) => screen.getByText(new RegExp(`^${n}\\. `)).closest('li') as HTMLElement;

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  blocked.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  net.online = true;
  registration.isRegistrationComplete = true;
});

describe('Part 8 on the page', () => {
  it('a new certificate shows all nineteen items satisfactory, each offering VAR and N/A', () => {
    const fresh = createELTestReport({id: 'u1', companyId: 'co1'});
    render(<FormHost start={{part8_inspection_results: fresh.part8_inspection_results}} />);
    expect(badges()).toEqual(Array(19).fill('Current result: Satisfactory'));
    expect(
      within(itemRow(7))
        .getAllByRole('button')
        .map((b) => b.getAttribute('aria-label')),
    ).toEqual(['Set as Variation', 'Set as Not Applicable']);
  });

  it('N/A on item 14 of a partial record stores item 14 only; the unanswered items stay "Not answered"', async () => {
    render(<FormHost start={{part8_inspection_results: {item15: '✗', item16: 'odd'}}} />);
    expect(within(itemRow(1)).getByLabelText('Current result: Not answered')).toBeInTheDocument();
    expect(within(itemRow(1)).getAllByRole('button')).toHaveLength(3);
    expect(within(itemRow(16)).getByLabelText('Current result: Satisfactory')).toBeInTheDocument();
    await userEvent.setup().click(within(itemRow(14)).getByRole('button', {name: 'Set as Not Applicable'}));
    expect(writes).toEqual([{part8_inspection_results: {item14: 'N/A', item15: '✗', item16: 'odd'}}]);
    expect(within(itemRow(14)).getByLabelText('Current result: Not Applicable')).toBeInTheDocument();
    expect(within(itemRow(13)).getByLabelText('Current result: Not answered')).toBeInTheDocument();
  });

  it('a locked certificate: result buttons disabled, no row buttons, and the cards take no input', () => {
    const {container} = render(<FormHost start={{lockReferenceNumber: 'ELT-REF', part7_installed_system: {classificationRows: [{type: 'M'}]}}} />);
    expect((container.querySelector('[data-slot="el-test-cards"]') as HTMLFieldSetElement).disabled).toBe(true);
    expect(
      within(itemRow(3))
        .getAllByRole('button')
        .every((b) => (b as HTMLButtonElement).disabled),
    ).toBe(true);
    expect(screen.queryByRole('button', {name: /Add Row/})).not.toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Duplicate classification row'})).not.toBeInTheDocument();
  });
});

describe('Part 7 on the page', () => {
  it('a stored true ticks "Yes"; unticking stores the empty text', async () => {
    render(<FormHost start={{part7_installed_system: {autoTestSystemFitted: true, purposeStandbyLighting: true}}} />);
    const group = screen.getByRole('group', {name: 'Is an automatic test system fitted:'});
    const [yes, no] = within(group).getAllByRole('checkbox');
    expect([yes!.getAttribute('aria-checked'), no!.getAttribute('aria-checked')]).toEqual(['true', 'false']);
    await userEvent.setup().click(yes!);
    expect(writes.at(-1)).toEqual({part7_installed_system: {autoTestSystemFitted: '', purposeStandbyLighting: true}});
  });
});

async function lockAndPrint() {
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', {name: /Actions/}));
  await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
}

describe('"Lock & Print PDF"', () => {
  it('an open record: the info toast, the lock as EL_TEST, then the ELT file', async () => {
    render(<FormHost start={{}} />);
    await lockAndPrint();
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-ELT-25123-7K.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'EL_TEST'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(fetchCalls[1]!.body).toMatchObject({type: 'ELTest'});
  });
});

// The menu offers "Lock & Print PDF" only while open; a record locked meanwhile still reaches the action.
function ActionsHost({start}: {start: Partial<ELTestReport>}) {
  const report = {...base, ...start};
  const actions = useCertificateActions<ELTestReport>({
    kind: ELT_ACTIONS,
    report,
    prepareForLock: async () => undefined,
    applyAuthoritativeReportFieldChanges: () => undefined,
  });
  return (
    <button type="button" onClick={() => void actions.printPdf(true)}>
      lock and print
    </button>
  );
}

describe('the lock-and-print action', () => {
  it('prints a locked record at once, without a lock request or question', async () => {
    render(<ActionsHost start={{lockReferenceNumber: 'ELT-REF-9'}} />);
    fireEvent.click(screen.getByRole('button', {name: 'lock and print'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-ELT-25123-7K.pdf', 't1'));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/convert-to-pdf']);
    expect(fetchCalls[0]!.body).toMatchObject({details: {lockReferenceNumber: 'ELT-REF-9'}});
    expect(toast.info).not.toHaveBeenCalled();
  });

  it.each([
    ['offline, registration incomplete: the network refusal comes first', false, false, 'You must be online to generate a PDF.', false],
    ['no id yet, registration incomplete', true, false, 'You must be online to generate a PDF.', false],
    ['online with an id, registration incomplete: blocked', true, false, null, true],
  ])('%s', async (name, online, complete, error, wasBlocked) => {
    net.online = online;
    registration.isRegistrationComplete = complete;
    render(<ActionsHost start={name.startsWith('no id') ? {id: ''} : {}} />);
    fireEvent.click(screen.getByRole('button', {name: 'lock and print'}));
    await waitFor(() => expect(error ? toast.error : blocked).toHaveBeenCalled());
    if (error) expect(toast.error).toHaveBeenCalledWith(error);
    expect(blocked.mock.calls.length > 0).toBe(wasBlocked);
    expect(fetchCalls).toEqual([]);
  });
});

describe('the EL test route', () => {
  it('an id no record has: the not-available page names the kind in full', async () => {
    params = {id: 'missing'};
    queryResult = [undefined, {type: 'complete'}];
    render(<ELTestCertificateRoute />);
    expect(await screen.findByText('This Emergency Lighting Test report is not available.')).toBeInTheDocument();
  });
});
