import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {ELInstallFormContextValue, ELInstallReport} from './elInstallFormContext.ts';

// The EL installation page over a hand-made form value: the four forms on
// tabs, the cards' gate on client and address, a checklist answer, signing
// with apply-to-all beside the review blocks, and "Lock & Print PDF".
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't1')}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
const auth = vi.hoisted(() => ({user: {id: 'u1', name: 'Ann Lee', companyId: 'co1', role: 'admin'}, apiToken: 'token'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth, useOptionalAuth: () => auth}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: 'ELI-REF-1', completedAt: '2026-12-19T00:00:00Z', alreadyLocked: false})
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
vi.mock('../templates/SaveAsTemplateDialog.tsx', () => ({SaveAsTemplateDialog: () => null}));
const registration = vi.hoisted(() => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
vi.mock('../frame/schemeRegistrationToast.tsx', () => ({showSchemeRegistrationBlocked: vi.fn()}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
vi.mock('../../instruments/useTestingEquipment.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useTestingEquipment: () => ({equipment: []}),
}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: async () => null}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {ELInstallCertificatePage} = await import('./ELInstallCertificatePage.tsx');
const {ELInstallCertificateRoute} = await import('./ELInstallCertificateRoute.tsx');
const {ELInstallFormContextProvider} = await import('./elInstallFormContext.ts');

const base: ELInstallReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
};

const writes: Array<Record<string, unknown>> = [];
let current: ELInstallReport = base;

function FormHost({start}: {start: Partial<ELInstallReport>}) {
  const [report, setReport] = useState<ELInstallReport>({...base, ...start});
  current = report;
  const value: ELInstallFormContextValue = {
    report,
    updateReport: async (changes) => {
      const patch = typeof changes === 'function' ? changes(report) : changes;
      writes.push(patch as Record<string, unknown>);
      setReport((r) => ({...r, ...(patch as object)}));
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as ELInstallReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [
      {id: 'u1', name: 'Ann Lee', position: 'Director', role: 'admin'},
      {id: 'u2', name: 'Bob Qs', position: 'QS', role: 'qs'},
    ],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <ELInstallFormContextProvider value={value}>
      <ELInstallCertificatePage />
    </ELInstallFormContextProvider>
  );
}

const cards = () => [...document.querySelectorAll<HTMLElement>('[data-slot="card"]')];
const cardTitles = () => cards().map((card) => card.querySelector('[data-slot="card-title"]')!.textContent);
const openTab = (name: RegExp) => userEvent.setup().click(within(screen.getByRole('navigation', {name: 'Certificate forms'})).getByRole('tab', {name}));

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  window.location.hash = '';
});

describe('the four forms', () => {
  it("opens on Form 1 and shows each form's parts in order; the chosen tab stays out of the address", async () => {
    render(<FormHost start={{}} />);
    const tabs = within(screen.getByRole('navigation', {name: 'Certificate forms'})).getAllByRole('tab');
    expect(tabs.map((t) => t.textContent)).toEqual(['CompletionForm 1', 'DesignForm 2', 'InstallationForm 3', 'VerificationForm 4']);
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false', 'false']);
    expect(screen.getByText('details sections')).toBeInTheDocument();
    expect(cardTitles()).toEqual([
      'Part 2: Details of the Emergency Lighting System Installation',
      'Part 3: Declaration of Conformity',
      'Part 4: Variations from BS 5266-1',
      'Part 5: Related Reference Documents',
    ]);
    await openTab(/Form 4/);
    expect(screen.queryByText('details sections')).not.toBeInTheDocument();
    expect(cardTitles()).toEqual([
      'Part 2: Details of the Emergency Lighting System Installation',
      'Part 3: Verification Declaration of Conformity',
      'Part 4: Test Instruments Used',
      'Part 5: Variations from BS 5266-1',
      'Part 6: Verification',
    ]);
    expect(window.location.hash).toBe('');
  });

  it.each([
    ['no client', {clientId: ''}],
    ['a blank site address', {siteAddress: '   '}],
    ['a locked record', {lockReferenceNumber: 'ELI-REF'}],
  ])('with %s every form card is greyed and takes no input', async (_, start) => {
    render(<FormHost start={start} />);
    for (const tab of [/Form 1/, /Form 3/]) {
      await openTab(tab);
      expect(cards().length).toBeGreaterThan(3);
      for (const card of cards()) expect(card).toHaveAttribute('data-disabled', 'true');
    }
    expect(screen.getAllByRole('combobox').every((c) => (c as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe('a checklist on the page', () => {
  it('labels the D6 sub-items "D6", stores the first answer with its catalogue text and "—" as the empty outcome', async () => {
    render(<FormHost start={{form2_part3: {items: [{id: 'D7', clauseNo: '6.2.3', description: 'x', outcome: '✓'}]}}} />);
    await openTab(/Form 2/);
    const row = (id: string) => document.querySelector(`tr[data-item-id="${CSS.escape(id)}"]`) as HTMLElement;
    expect(within(row('D6_5.2.8.7')).getByText('D6 Covered car parks')).toBeInTheDocument();
    expect(within(row('D7')).getByRole('combobox')).toHaveTextContent('✓');
    const user = userEvent.setup();
    await user.click(within(row('D4b')).getByRole('combobox', {name: 'Outcome of D4b'}));
    await user.click(await screen.findByRole('option', {name: 'N/A'}));
    await user.click(within(row('D7')).getByRole('combobox'));
    await user.click(await screen.findByRole('option', {name: '—'}));
    expect(current.form2_part3).toEqual({
      items: [
        {id: 'D7', clauseNo: '6.2.3', description: 'x', outcome: ''},
        {id: 'D4b', clauseNo: '', description: 'b) Near stairs so each tread receives direct light', outcome: 'N/A'},
      ],
    });
    expect(within(row('D7')).getByRole('combobox')).toHaveTextContent('—');
  });
});

describe('signing on the page', () => {
  it('apply-to-all signs the installers as the member and leaves the qualified supervisor empty', async () => {
    render(<FormHost start={{}} />);
    await openTab(/Form 3/);
    const user = userEvent.setup();
    const installer = screen.getByRole('region', {name: 'Installer — Signatory 1'});
    await user.click(within(installer).getByRole('button', {name: 'Sign As...'}));
    await user.click(await screen.findByRole('option', {name: /Ann Lee/}));
    expect(screen.getByRole('button', {name: 'Bulk'})).toHaveAttribute('aria-pressed', 'true');
    await user.click(screen.getByRole('button', {name: 'Sign Document'}));
    const part = current.form3_part5 as Record<string, Record<string, string>>;
    for (const key of ['signatory1', 'signatory2'])
      expect(part[key]).toMatchObject({name: 'ANN LEE', signature: 'Ann Lee', position: 'Director', signerUserId: 'u1'});
    expect(part.qualifiedSupervisor).toBeUndefined();
    const chips = [...document.querySelectorAll('[data-slot="signature-chip"]')].map((c) => c.textContent);
    expect(chips).toEqual(['Signed', 'Signed', 'Pending']);
  });
});

describe('"Lock & Print PDF"', () => {
  it('an open record: the info toast, the lock as ELI, then the ELI file of the ELInstall payload', async () => {
    render(<FormHost start={{}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-ELI-25123-7K.pdf', 't1'));
    expect(save).toHaveBeenCalledTimes(1);
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'ELI'}});
    expect(fetchCalls[1]).toMatchObject({path: '/api/convert-to-pdf', body: {type: 'ELInstall'}});
  });
});

describe('the EL installation route', () => {
  it('an id no record has: the not-available page names the kind in full', async () => {
    params = {id: 'missing'};
    queryResult = [undefined, {type: 'complete'}];
    render(<ELInstallCertificateRoute />);
    expect(await screen.findByText('This Emergency Lighting Installation report is not available.')).toBeInTheDocument();
  });
});
