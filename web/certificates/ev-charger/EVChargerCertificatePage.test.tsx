import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {EVChargerFormContextValue, EVChargerReport} from './evChargerFormContext.ts';

// The EV charger page over a hand-made form value, and its route over a
// hand-made query: the step follows the hash and waits for client and
// address, the one lock question prints at once with the new lock state, a
// cancelled "Lock & Print PDF" leaves no print behind, and an unknown id shows
// the not-available page.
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
      ? Response.json({lockReferenceNumber: 'EVC-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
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
let registration: {isRegistrationComplete: boolean; companyProfile: Record<string, unknown> | null} = {isRegistrationComplete: true, companyProfile: null};
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../instruments/useTestingEquipment.tsx', () => ({useTestingEquipment: () => ({equipment: []}), useSigningEquipment: () => []}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
const review = vi.hoisted(() => vi.fn(async () => null));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: review}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {EVChargerCertificatePage} = await import('./EVChargerCertificatePage.tsx');
const {EVChargerCertificateRoute} = await import('./EVChargerCertificateRoute.tsx');
const {EVChargerFormContextProvider} = await import('./evChargerFormContext.ts');
const {createEVChargerReport} = await import('./evChargerKind.ts');

const base: EVChargerReport = {
  ...createEVChargerReport({id: 'u1', companyId: 'co1'}),
  id: 'r1',
  clientId: 'c1',
  serial_number: '',
  siteAddress: '12 High St, Leeds',
};

const writes: unknown[] = [];
function FormHost({start}: {start: Partial<EVChargerReport>}) {
  const [report, setReport] = useState<EVChargerReport>({...base, ...start});
  const value: EVChargerFormContextValue = {
    report,
    updateReport: async (changes) => {
      writes.push(changes);
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as EVChargerReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <EVChargerFormContextProvider value={value}>
      <EVChargerCertificatePage />
    </EVChargerFormContextProvider>
  );
}

const stepOf = (container: HTMLElement) => container.querySelector('[data-slot="ev-charger-certificate-page"]')!.getAttribute('data-step');

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  review.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  registration = {isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}};
  window.history.replaceState(null, '', '/ev-charger/r1');
});

describe('the EV charger steps', () => {
  it('opens the step the hash names even without a client; "Next" without one warns and stays', async () => {
    window.history.replaceState(null, '', '/ev-charger/r1#step=2');
    const first = render(<FormHost start={{clientId: ''}} />);
    expect(stepOf(first.container)).toBe('2');
    expect(document.getElementById('ev-part-4')).toBeInTheDocument();
    first.unmount();

    window.history.replaceState(null, '', '/ev-charger/r1#step=1');
    const {container} = render(<FormHost start={{clientId: ''}} />);
    fireEvent.click(screen.getByRole('button', {name: 'Next'}));
    expect(toast.warning).toHaveBeenCalledWith('Complete basic details first', {
      description: 'Select a client and enter the installation address to continue.',
    });
    expect(stepOf(container)).toBe('1');
    expect(window.location.hash).toBe('#step=1');
  });

  it('a hash for step 7 shows step 1 and is rewritten at once; "Next" and "Back" move and keep the hash', async () => {
    window.history.replaceState(null, '', '/ev-charger/r1#step=7');
    const length = window.history.length;
    const {container} = render(<FormHost start={{}} />);
    expect(stepOf(container)).toBe('1');
    expect(window.location.hash).toBe('#step=1');
    fireEvent.click(screen.getByRole('button', {name: 'Next'}));
    await waitFor(() => expect(stepOf(container)).toBe('2'));
    await waitFor(() => expect(window.location.hash).toBe('#step=2'));
    fireEvent.click(screen.getByRole('button', {name: 'Back'}));
    await waitFor(() => expect(stepOf(container)).toBe('1'));
    expect(window.history.length).toBe(length);
  });

  it.each([
    ['no client', {clientId: ''}, true],
    ['a blank address', {siteAddress: '  '}, true],
    ['locked', {lockReferenceNumber: 'EVC-REF'}, true],
    ['client and address', {}, false],
  ])('with %s the cards are disabled: %s', (_name, start, disabled) => {
    render(<FormHost start={start} />);
    for (const id of ['ev-part-2', 'ev-part-3']) expect(document.getElementById(id)!.hasAttribute('data-disabled')).toBe(disabled);
    expect((document.getElementById('ev-installation-type') as HTMLButtonElement).disabled).toBe(disabled);
  });
});

describe('the EV charger lock', () => {
  it('"Lock & Print PDF" asks once and prints at once with the new lock state, without a review prompt', async () => {
    render(<FormHost start={{}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).not.toHaveBeenCalled();
    expect(screen.getByText('Lock this report?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Lock & Print PDF'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-EVC-r1.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'EVC'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(JSON.stringify(fetchCalls[1]!.body)).toContain('EVC-REF-1');
    expect(toast.success).toHaveBeenCalledWith('Report locked. Generating PDF...', {id: 't1'});
    expect(toast.loading).toHaveBeenCalledWith('Generating EV charger certificate...');
    expect(review).not.toHaveBeenCalled();
  });

  it('closing the question after "Lock & Print PDF" and then locking alone prints nothing', async () => {
    render(<FormHost start={{}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    await user.click(screen.getByRole('button', {name: 'Cancel'}));
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock report'}));
    await user.click(screen.getByRole('button', {name: 'Lock report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report locked successfully.', {id: 't1'}));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
    expect(save).not.toHaveBeenCalled();
  });
});

describe('the EV charger PDF', () => {
  const printFromMenu = async () => {
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Print PDF'}));
  };

  it('a record not stored yet prints as a draft', async () => {
    render(<FormHost start={{id: ''}} />);
    await printFromMenu();
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-EVC-draft.pdf', 't1'));
  });

  it.each([
    ['no company profile', 'admin', {isRegistrationComplete: true, companyProfile: null}, ['You must be online with a company profile to generate a PDF.']],
    [
      'an incomplete registration, for an admin',
      'admin',
      {isRegistrationComplete: false, companyProfile: {companyName: 'Volt Ltd'}},
      [
        'Scheme Registration Incomplete',
        {
          description: 'Complete the company certification details before generating a certificate.',
          action: expect.objectContaining({label: 'Go to Settings'}),
        },
      ],
    ],
    [
      'an incomplete registration, for anyone else',
      'employee',
      {isRegistrationComplete: false, companyProfile: {companyName: 'Volt Ltd'}},
      ['Scheme Registration Incomplete', {description: 'Complete the company certification details before generating a certificate.', action: undefined}],
    ],
  ])('with %s nothing is requested', async (_name, role, state, error) => {
    registration = state;
    auth.user.role = role;
    try {
      render(<FormHost start={{}} />);
      await printFromMenu();
      expect(toast.error).toHaveBeenCalledWith(...error);
      expect(fetchCalls).toEqual([]);
    } finally {
      auth.user.role = 'admin';
    }
  });
});

describe('the EV charger route', () => {
  it.each([
    ['loading', {type: 'unknown'}, 'Loading EV Charger'],
    ['not found', {type: 'complete'}, 'This EV charger certificate is not available.'],
  ])('an id no record has, query %s', async (_name, status, text) => {
    params = {id: 'missing'};
    queryResult = [undefined, status];
    render(<EVChargerCertificateRoute />);
    expect(await screen.findAllByText(text, {exact: false})).not.toHaveLength(0);
    expect(screen.queryByText('details sections')).not.toBeInTheDocument();
  });
});
