import '../../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {EICFormContextValue} from '../EICFormProvider.tsx';
import type {EICCertificateType, EICReport} from '../eicRecord.ts';

// The page over a hand-made form value: the step gate and the hash, the lock
// and the print that follows it, what a COC leaves out, and the refusals when
// the profile, the registration or the network is missing.
const toast = vi.hoisted(() => ({
  success: vi.fn(),
  error: vi.fn(),
  warning: vi.fn(),
  info: vi.fn(),
  dismiss: vi.fn(),
  loading: vi.fn(() => 't1'),
}));
vi.mock('../../../ui/toast.tsx', () => ({toast}));
let role = 'admin';
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role}, apiToken: 'token'})}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
let answer: (path: string) => Response;
vi.mock('../../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    // The header's Pilotra control follows its jobs on its own; these tests are about the page's calls.
    if (path.startsWith('/api/eicr-intake/')) return Response.json({job: null});
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return answer(path);
  },
}));
let online = true;
vi.mock('../../../platform/networkState.ts', () => ({useIsOnline: () => online, useIsSyncSafe: () => true}));
const navigate = vi.fn();
vi.mock('../../../platform/router.tsx', () => ({useNavigate: () => navigate, commitNavigation: vi.fn()}));
let scheme: {isRegistrationComplete: boolean; companyProfile: Record<string, unknown> | null};
vi.mock('../../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => scheme}));
vi.mock('../../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../../templates/SaveAsTemplateDialog.tsx', () => ({
  SaveAsTemplateDialog: ({isOpen, reportType, defaultName}: {isOpen: boolean; reportType: string; defaultName: string}) =>
    isOpen ? (
      <p>
        template dialog {reportType} {defaultName}
      </p>
    ) : null,
}));
vi.mock('../../../labels/SmartLabelManager.tsx', () => ({SmartLabelManager: () => <p>smart label manager</p>}));
vi.mock('../details/EICDetailsStep.tsx', () => ({EICDetailsStep: ({certificateType}: {certificateType: string}) => <p>{certificateType} details step</p>}));
const review = vi.hoisted(() => ({
  decision: {shouldShowModal: false, shouldShowToast: false, currentMessage: '', promptCount: 0, lockedCount: 1},
  handleCertificateLocked: vi.fn(),
  handlePromptDismissed: vi.fn(async () => undefined),
  handleReviewClicked: vi.fn(async () => undefined),
  showReviewToast: vi.fn(),
}));
// The review page is a setting; the build under test has one.
vi.mock('../../../onboarding/reviewPrompt.ts', async (original) => ({...(await original<object>()), REVIEW_URL: 'https://reviews.example/kelvanor'}));
vi.mock('../../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => review,
}));
const stepModule = (name: string) => ({default: () => <p>{name} step</p>});
vi.mock('../../steps/stepLoaders.ts', () => ({
  preloadEicSteps: () => Promise.resolve([]),
  loadEicDeclarationsStep: async () => stepModule('declarations'),
  loadEicTechnicalStep: async () => stepModule('technical'),
  loadEicCircuitScheduleStep: async () => stepModule('circuit schedule'),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {EICCertificatePage} = await import('./EICCertificatePage.tsx');
const {EICFormContextProvider} = await import('../EICFormProvider.tsx');

const PROFILE = {companyName: 'Volt Ltd', tradingTitle: 'Volt', registrationNumber: 'R1', schemeName: 'NICEIC', address: '1 Road'};
const LOCK_REF = 'EIC-20261218-AAAA1111';
const ISSUED = {name: 'Volt Ltd', tradingTitle: 'Volt', registrationBody: 'NICEIC', registrationNo: 'R1'};
const base: EICReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'cl1',
  companyId: 'co1',
  serial_number: 'S-1',
  siteAddress: '12, High St.',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  boards: [],
};
const prepareForLock = vi.fn(async () => undefined);

interface Fixture {
  report: Partial<EICReport>;
  certificateType?: EICCertificateType;
  boardsReady?: boolean;
  boardsRetry?: () => void;
}

// Stands for the synchronised row reaching the open form.
let serverRowArrives: (patch: Partial<EICReport>) => void = () => undefined;

function FormHost({fixture}: {fixture: Fixture}) {
  const [report, setReport] = useState<EICReport>({...base, ...fixture.report} as EICReport);
  serverRowArrives = (patch) => setReport((r) => ({...r, ...patch}));
  const value = {
    report,
    reportId: report.id || null,
    certificateType: fixture.certificateType ?? 'EIC',
    updateReport: async () => ({locallySaved: true}),
    applyAuthoritativeReportFieldChanges: (patch: Record<string, unknown>) => setReport((r) => ({...r, ...patch})),
    isPristine: false,
    isLocked: !!report.lockReferenceNumber,
    prepareForLock,
    syncStatus: 'saved',
    boardsReady: fixture.boardsReady ?? true,
    boardsRetry: fixture.boardsRetry,
    activeBoardId: null,
    allUsers: [],
    allClients: [{id: 'cl1', name: 'Ann Client', email: 'ann@example.com', logoUrl: 'https://x/logo.png'}],
    kanbanColumns: [],
    companyProfile: null,
    setActiveField: () => undefined,
  } as unknown as EICFormContextValue;
  return (
    <EICFormContextProvider value={value}>
      <EICCertificatePage reportId={report.id || null} certificateType={fixture.certificateType ?? 'EIC'} />
    </EICFormContextProvider>
  );
}

const renderPage = (fixture: Fixture) => render(<FormHost fixture={fixture} />);

async function openMenu() {
  const user = userEvent.setup();
  await user.click(screen.getByRole('button', {name: /More Actions/}));
  return user;
}
async function choose(name: string) {
  const user = await openMenu();
  await user.click(await screen.findByRole('menuitem', {name}));
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  navigate.mockClear();
  prepareForLock.mockClear();
  fetchCalls.length = 0;
  review.decision = {shouldShowModal: false, shouldShowToast: false, currentMessage: '', promptCount: 0, lockedCount: 1};
  review.handleCertificateLocked.mockReset().mockImplementation(async () => review.decision);
  review.handlePromptDismissed.mockClear();
  review.showReviewToast.mockClear();
  role = 'admin';
  online = true;
  scheme = {isRegistrationComplete: true, companyProfile: PROFILE};
  answer = (path) =>
    path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: LOCK_REF, completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false, contractorDetails: ISSUED})
      : new Response('%PDF-1.4', {status: 200});
  window.history.replaceState(null, '', '/eic/r1');
});

describe('Pilotra in the header', () => {
  it.each([
    ['an AM4 EIC', 'AM4', 'EIC', true],
    ['an AM4 COC', 'AM4', 'COC', true],
    ['an AM3 EIC', 'AM3', 'EIC', false],
  ] as const)('%s shows the trigger', async (_label, revision, certificateType, count) => {
    renderPage({report: {certificateRevision: revision}, certificateType});
    // The first render here transforms the lazily loaded chunk, which can take a while beside other suites.
    if (count) expect(await screen.findByRole('button', {name: 'Pilotra'}, {timeout: 30_000})).toBeInTheDocument();
    else {
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
      expect(screen.queryByRole('button', {name: 'Pilotra'})).toBeNull();
    }
  });
});

describe('steps', () => {
  it('opens on the step the hash names, without the basic-details check', async () => {
    window.history.replaceState(null, '', '/eic/r1#step=3');
    renderPage({report: {siteAddress: ''}});
    expect(await screen.findByText('technical step')).toBeInTheDocument();
    expect(toast.warning).not.toHaveBeenCalled();
  });

  it('keeps a certificate without a site address on step 1 from the step bar and from Next', () => {
    renderPage({report: {siteAddress: '  '}});
    fireEvent.click(screen.getByRole('button', {name: '3. Technical'}));
    fireEvent.click(screen.getByRole('button', {name: /Next/}));
    expect(toast.warning).toHaveBeenCalledTimes(2);
    expect(toast.warning).toHaveBeenCalledWith('Complete basic details first', {
      description: 'Select a client and enter the installation address to continue.',
    });
    expect(screen.getByText('EIC details step')).toBeInTheDocument();
  });

  it('writes the step into the hash without a new history entry, and follows a hash changed from outside', async () => {
    renderPage({report: {}});
    const entries = window.history.length;
    fireEvent.click(screen.getByRole('button', {name: '2. Declarations'}));
    expect(await screen.findByText('declarations step')).toBeInTheDocument();
    // The hash follows in an effect of the step's transition render, which may run after its commit.
    await waitFor(() => expect(window.location.hash).toBe('#step=2'));
    expect(window.history.length).toBe(entries);
    expect(screen.queryByRole('button', {name: /Next/})).toBeInTheDocument();
    window.history.replaceState(null, '', '/eic/r1#step=4');
    window.dispatchEvent(new HashChangeEvent('hashchange'));
    expect(await screen.findByText('circuit schedule step')).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: /Next/})).toBeNull();
    fireEvent.click(screen.getByRole('button', {name: 'Back'}));
    expect(await screen.findByText('technical step')).toBeInTheDocument();
  });

  it('shows the load error with retry on step 4 when the boards query failed', async () => {
    window.history.replaceState(null, '', '/eic/r1#step=4');
    const retry = vi.fn();
    renderPage({report: {}, boardsReady: false, boardsRetry: retry});
    fireEvent.click(await screen.findByRole('button', {name: /Retry|Try again/i}));
    expect(retry).toHaveBeenCalled();
    expect(screen.queryByText('circuit schedule step')).toBeNull();
  });
});

describe('lock and print', () => {
  it('"Lock & Print PDF" asks for the lock, then prints the locked certificate by itself', async () => {
    renderPage({report: {}});
    await choose('Lock & Print PDF');
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    expect(screen.getByText('Are you sure?')).toBeInTheDocument();
    expect(fetchCalls).toEqual([]);
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report locked! Generating PDF...', {id: 't1'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-EIC-S-1.pdf', 't1'));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock', '/api/convert-to-pdf']);
    expect(fetchCalls[0]!.body).toEqual({reportId: 'r1', reportType: 'EIC'});
    expect(prepareForLock).toHaveBeenCalledTimes(1);
    expect(fetchCalls[1]!.body!.eicDetails).toEqual({serialNumber: 'S-1', reportId: 'r1', lockReferenceNumber: LOCK_REF});
    // The form's copy has no contractor block yet: the print carries the one the lock answered with.
    expect((fetchCalls[1]!.body!.part1 as Record<string, unknown>).contractorDetails).toEqual(ISSUED);
    expect(screen.getByText(new RegExp(LOCK_REF))).toBeInTheDocument();
    // "Print PDF" before the synchronised row arrives prints the same certificate.
    await choose('Print PDF');
    await waitFor(() => expect(fetchCalls).toHaveLength(3));
    expect(fetchCalls[2]!.body).toEqual(fetchCalls[1]!.body);
  });

  it('a lock answer without the contractor block holds the print until the synchronised locked row brings it', async () => {
    answer = (path) =>
      path === '/api/reports/lock'
        ? Response.json({lockReferenceNumber: LOCK_REF, completedAt: '2026-12-18T00:00:00Z', alreadyLocked: true})
        : new Response('%PDF-1.4', {status: 200});
    renderPage({report: {part1_details: {clientDetails: {name: 'Ann Client'}}}});
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report already locked. Generating PDF...', {id: 't1'}));
    await new Promise((r) => setTimeout(r, 400));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
    act(() => serverRowArrives({part1_details: {clientDetails: {name: 'Ann Client'}, contractorDetails: ISSUED}}));
    await waitFor(() => expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock', '/api/convert-to-pdf']));
    expect((fetchCalls[1]!.body!.part1 as Record<string, unknown>).contractorDetails).toEqual(ISSUED);
  });

  it('cancelling the lock confirmation prints nothing', async () => {
    renderPage({report: {}});
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    await new Promise((r) => setTimeout(r, 400));
    expect(fetchCalls).toEqual([]);
    expect(save).not.toHaveBeenCalled();
  });

  it('a failed lock shows the server message and prints nothing', async () => {
    answer = () => Response.json({detail: 'Report not found.'}, {status: 404});
    renderPage({report: {}});
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Report not found.', {id: 't1'}));
    await waitFor(() => expect(screen.queryByText('Are you sure?')).toBeNull());
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
    expect(review.handleCertificateLocked).not.toHaveBeenCalled();
  });

  it.each([
    ['the dialog', {shouldShowModal: true, shouldShowToast: false}],
    ['the toast', {shouldShowModal: false, shouldShowToast: true}],
  ])('a successful lock asks for a review with %s when the prompt says so', async (name, flags) => {
    review.decision = {...review.decision, ...flags, currentMessage: 'Loving Kelvanor?', promptCount: 2, lockedCount: 10};
    renderPage({report: {}});
    await choose('Lock Report');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(review.handleCertificateLocked).toHaveBeenCalledTimes(1));
    if (name === 'the dialog') {
      expect(await screen.findByText('Enjoying Kelvanor?')).toBeInTheDocument();
      expect(screen.getByText("We'll only ask 2 more times if you're not ready yet.")).toBeInTheDocument();
      fireEvent.click(screen.getByRole('button', {name: 'Not Now'}));
      expect(review.handlePromptDismissed).toHaveBeenCalledTimes(1);
      await waitFor(() => expect(screen.queryByText('Enjoying Kelvanor?')).toBeNull());
    } else {
      await waitFor(() => expect(review.showReviewToast).toHaveBeenCalledWith('Loving Kelvanor?', expect.stringMatching(/^https:/)));
      expect(screen.queryByText('Enjoying Kelvanor?')).toBeNull();
    }
  });

  it('unlocks a locked certificate from the server answer', async () => {
    answer = () => Response.json({lockReferenceNumber: null, completedAt: null, wasLocked: true});
    renderPage({report: {lockReferenceNumber: LOCK_REF}});
    await choose('Unlock Report');
    expect(screen.getByText('Unlocking will remove the reference number and allow editing.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Unlock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report unlocked successfully!', {id: 't1'}));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/unlock', body: {reportId: 'r1', reportType: 'EIC'}});
    await openMenu();
    expect(await screen.findByRole('menuitem', {name: 'Lock Report'})).toBeInTheDocument();
  });
});

describe('a COC', () => {
  it('offers no Smart Label or Save as Template, locks as a COC and names its files COC', async () => {
    renderPage({report: {certificateType: 'COC'}, certificateType: 'COC'});
    await openMenu();
    expect(await screen.findByRole('menuitem', {name: 'Print PDF'})).toBeInTheDocument();
    expect(screen.queryByRole('menuitem', {name: 'Smart Label'})).toBeNull();
    expect(screen.queryByRole('menuitem', {name: 'Save as Template'})).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', {name: 'Lock Report'}));
    fireEvent.click(await screen.findByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report locked successfully!', {id: 't1'}));
    expect(fetchCalls[0]!.body).toEqual({reportId: 'r1', reportType: 'COC'});

    await choose('Print PDF');
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-COC-S-1.pdf', 't1'));
    expect(fetchCalls[1]!.body).toMatchObject({type: 'COC', cocDetails: {lockReferenceNumber: LOCK_REF}});
    await choose('Print Circuit Label');
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), 'COC-Circuit-Labels-S-1.pdf', 't1'));
    expect(fetchCalls[2]!.body).toMatchObject({type: 'EIC', serialNumber: 'S-1', reportId: 'r1', includeClientLogo: true});
  });

  it('an EIC offers both to a template manager', async () => {
    renderPage({report: {}});
    await openMenu();
    expect(await screen.findByRole('menuitem', {name: 'Smart Label'})).toBeInTheDocument();
    expect(screen.getByRole('menuitem', {name: 'Save as Template'})).toBeInTheDocument();
  });
});

describe('refusals', () => {
  it('without a company profile the PDF is refused while circuit labels still print', async () => {
    scheme = {isRegistrationComplete: true, companyProfile: null};
    renderPage({report: {}});
    await choose('Print PDF');
    expect(toast.error).toHaveBeenCalledWith('Company profile data is missing.');
    expect(fetchCalls).toEqual([]);
    await choose('Print Circuit Label');
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), 'EIC-Circuit-Labels-S-1.pdf', 't1'));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/circuit-label-pdf']);
  });

  it('a failed label answer says so', async () => {
    answer = () => new Response('nope', {status: 500});
    renderPage({report: {}});
    await choose('Print Circuit Label');
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('Failed to generate circuit labels.', {id: 't1'}));
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    ['with a profile', PROFILE, null],
    ['without a profile', null, 'Company profile data is missing.'],
  ])('the e-mail attachment is the certificate PDF, %s', async (_name, companyProfile, refusal) => {
    scheme = {isRegistrationComplete: true, companyProfile};
    renderPage({report: {lockReferenceNumber: LOCK_REF}});
    await choose('Email Certificate');
    fireEvent.click(await screen.findByRole('button', {name: 'Send certificate'}));
    if (refusal) {
      await waitFor(() => expect(toast.error).toHaveBeenCalledWith(refusal));
      expect(fetchCalls).toEqual([]);
    } else {
      await waitFor(() => expect(fetchCalls[0]?.path).toBe('/api/convert-to-pdf'));
      expect(fetchCalls[0]!.body).toMatchObject({type: 'EIC', eicDetails: {lockReferenceNumber: LOCK_REF}});
    }
  });

  it('offline, every network action is disabled', async () => {
    online = false;
    renderPage({report: {}});
    await openMenu();
    for (const name of ['Lock Report', 'Print Circuit Label', 'Print PDF', 'Lock & Print PDF', /Email Certificate/]) {
      expect(await screen.findByRole('menuitem', {name})).toHaveAttribute('aria-disabled', 'true');
    }
  });

  it.each([
    ['admin', 'Scheme Registration Incomplete', 'Please update Company Profile settings before generating a PDF.'],
    ['employee', 'Action Blocked', 'Company registration details are missing. Please contact an administrator.'],
  ])('an incomplete scheme registration blocks printing for the %s', async (who, title, description) => {
    role = who;
    scheme = {isRegistrationComplete: false, companyProfile: PROFILE};
    renderPage({report: {}});
    await choose('Print PDF');
    expect(toast.error).toHaveBeenCalledWith(title, expect.objectContaining({description}));
    expect(fetchCalls).toEqual([]);
    const action = (toast.error.mock.calls[0] as unknown as [string, {action?: {onClick: () => void}}])[1].action;
    if (who === 'admin') {
      action!.onClick();
      expect(navigate).toHaveBeenCalledWith('/settings/profile');
    } else expect(action).toBeUndefined();
  });
});
