import '../../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState, type ReactNode} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

// The editor over a stand-in form state: the step guard, the address bar, the
// lock flow's choice between the confirmation and the required-details dialog,
// and the training variant.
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
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann Inspector', companyId: 'co1', role}})}));
const fetchCalls: Array<{url: string; body: unknown}> = [];
const plainLockAnswer = () => Response.json({lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z', alreadyLocked: false});
let lockAnswer: () => Response = plainLockAnswer;
vi.mock('../../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    fetchCalls.push({url, body: init?.body ? JSON.parse(String(init.body)) : null});
    return lockAnswer();
  },
}));
let online = true;
vi.mock('../../../platform/networkState.ts', () => ({useIsOnline: () => online}));
vi.mock('../../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: 'complete'}], LIST_QUERY_OPTIONS: {}, DETAIL_QUERY_OPTIONS: {}}));
vi.mock('../../core/useSchemeRegistration.tsx', () => ({
  useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {schemeName: 'NICEIC', registrationNumber: 'R1'}}),
}));
vi.mock('../../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../EicrDetailsStep.tsx', () => ({
  EicrDetailsStep: () => (
    <>
      <p>details step</p>
      <section id="eicr-part-3">
        <p>Part 3</p>
        <button type="button">Overall Assessment</button>
      </section>
    </>
  ),
}));
const stepModule = (name: string) => ({default: () => <p>{name} step</p>});
vi.mock('../../steps/stepLoaders.ts', () => ({
  preloadEicrSteps: () => Promise.resolve([]),
  loadEicrObservationsStep: async () => stepModule('observations'),
  loadEicrSummaryStep: async () => stepModule('summary'),
  loadEicrInspectionScheduleStep: async () => stepModule('inspection'),
  loadEicrCircuitScheduleStep: async () => stepModule('circuit'),
}));
vi.mock('../../templates/SaveAsTemplateDialog.tsx', async () => {
  const {useReadOnly} = await import('../../../ui/read-only.tsx');
  // The hook lives in a component of its own, so the dialog calls it on every render it is shown in.
  const ReadOnlyState = () => <p>template dialog read-only: {String(useReadOnly())}</p>;
  return {SaveAsTemplateDialog: ({isOpen}: {isOpen: boolean}) => (isOpen ? <ReadOnlyState /> : null)};
});

// The Pilotra chunk counts its loads, so that a report that must not fetch it can tell.
const pilotra = vi.hoisted(() => ({loads: 0}));
vi.mock('./CurrentReportPilotra.tsx', () => {
  pilotra.loads++;
  return {default: () => <button type="button">Pilotra</button>};
});

const review = vi.hoisted(() => ({
  handleCertificateLocked: vi.fn(async () => ({
    shouldShowModal: true,
    shouldShowToast: false,
    currentMessage: 'Enjoying Kelvanor?',
    promptCount: 2,
    lockedCount: 5,
  })),
  showReviewToast: vi.fn(),
  handlePromptDismissed: vi.fn(),
  handleReviewClicked: vi.fn(),
}));
vi.mock('../../../onboarding/reviewPrompt.ts', async (original) => ({...(await original()), REVIEW_URL: 'https://reviews.example/kelvanor'}));
vi.mock('../../../onboarding/ReviewPrompt.tsx', () => ({
  useReviewPrompt: () => review,
  ReviewPromptDialog: ({isOpen, message, promptNumber}: {isOpen: boolean; message: string; promptNumber: number}) =>
    isOpen ? (
      <p>
        review prompt: {message} ({promptNumber})
      </p>
    ) : null,
}));

interface FormFixture {
  report: Record<string, unknown>;
  reportId: string | null;
  isPristine?: boolean;
  experienceMode?: 'live' | 'training';
}
const applied: unknown[] = [];
const prepareForLock = vi.fn(async () => undefined);
let fixture: FormFixture;
vi.mock('../ApplicationFormProvider.tsx', () => {
  const form = () => (globalThis as unknown as {__form: {report: unknown}}).__form;
  const reportStore = {get: () => form().report, subscribe: () => () => {}};
  return {
    useApplicationForm: form,
    useApplicationFormActions: form,
    useApplicationFormSelector: (select: (f: unknown) => unknown) => select(form()),
    useApplicationReportStore: () => reportStore,
    EICRContextAdapter: ({children}: {children: ReactNode}) => <>{children}</>,
  };
});

// Renders the editor itself, so that a change of the stand-in state re-renders it.
function FormHost() {
  const [step, setStep] = useState(1);
  const [report, setReport] = useState(fixture.report);
  (globalThis as unknown as {__form: unknown}).__form = {
    report,
    reportId: fixture.reportId,
    experienceMode: fixture.experienceMode ?? 'live',
    step,
    setStep,
    isLocked: !!report.lockReferenceNumber,
    isPristine: fixture.isPristine ?? false,
    syncStatus: 'saved',
    updateReport: async (patch: Record<string, unknown>) => (setReport((r) => ({...r, ...patch})), {locallySaved: true}),
    applyAuthoritativeReportFieldChanges: (patch: Record<string, unknown>) => {
      applied.push(patch);
      setReport((r) => ({...r, ...patch}));
    },
    prepareForLock,
    signingEquipment: {ready: false, defaults: [], equipment: [], companyId: 'co1', equipmentReady: false, defaultsReady: false},
  };
  return <EicrEditor />;
}

const {EicrEditor} = await import('./EicrEditor.tsx');
const {TrainingSessionProvider} = await import('../../../onboarding/trainingSession.tsx');

const complete = {
  id: 'r1',
  serial_number: 'S-1',
  siteAddress: '1 High St',
  certificateRevision: 'AM4',
  lockReferenceNumber: null,
  part2_details: {inspectionDates: '2026-12-01'},
  part3_details: {overallAssessment: 'Satisfactory'},
  part4_details: {
    recommendation: {nextInspectionDate: '2031-12-01'},
    declaration: {inspectorName: 'ANN', inspectorSignature: 'Ann', date: '2026-12-01'},
    review: {reviewerName: 'BOB', reviewerSignature: 'Bob', date: '2026-12-01'},
  },
  part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, liveConductors: {ac_1ph_2w: true}},
  part8_earthing_arrangements: {meansOfEarthing: {distributorFacility: true}, protectiveBondingConnections: {waterPipes: true}},
  part9_inspection_schedule: {scheduleOfItemsInspected: {scheduleSignatory: {name: 'ANN', signature: 'Ann', date: '2026-12-01'}}},
  part11b_test_summary: {testInstruments: {multiFunctionSN: 'MFT1'}, testedBy: {name: 'ANN', signature: 'Ann', date: '2026-12-01'}},
};

function renderEditor(f: FormFixture, wrap: (node: ReactNode) => ReactNode = (n) => n) {
  fixture = f;
  return render(<>{wrap(<FormHost />)}</>);
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  fetchCalls.length = 0;
  lockAnswer = plainLockAnswer;
  applied.length = 0;
  prepareForLock.mockClear();
  review.handleCertificateLocked.mockClear();
  role = 'admin';
  online = true;
  window.history.replaceState(null, '', '/eicr/r1/step/1');
});

// First in the file: no earlier render has fetched the Pilotra chunk yet.
describe('Pilotra in the header', () => {
  it('is never fetched for an AM3 report, and shown for an AM4 one', async () => {
    const am3 = renderEditor({report: {...complete, certificateRevision: 'AM3'}, reportId: 'r1'});
    await screen.findByText('details step');
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(pilotra.loads).toBe(0);
    expect(screen.queryByRole('button', {name: 'Pilotra'})).toBeNull();
    am3.unmount();
    renderEditor({report: {...complete}, reportId: 'r1'});
    expect(await screen.findByRole('button', {name: 'Pilotra'}, {timeout: 30_000})).toBeInTheDocument();
    expect(pilotra.loads).toBe(1);
  });

  it('is hidden from office staff, whose header is read-only', async () => {
    role = 'office_staff';
    const {ReadOnlyProvider} = await import('../../../ui/read-only.tsx');
    renderEditor({report: {...complete}, reportId: 'r1'}, (node) => <ReadOnlyProvider readOnly>{node}</ReadOnlyProvider>);
    await screen.findByText('details step');
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(screen.queryByRole('button', {name: 'Pilotra'})).toBeNull();
  });
});

describe('moving between steps', () => {
  it('keeps a new report without a client on step 1, from the stepper and from Next', async () => {
    renderEditor({report: {id: '', certificateRevision: 'AM4'}, reportId: null, isPristine: true});
    fireEvent.click(screen.getByRole('button', {name: '3. Summary'}));
    fireEvent.click(screen.getByRole('button', {name: /Next/}));
    expect(toast.warning).toHaveBeenCalledTimes(2);
    expect(toast.warning).toHaveBeenCalledWith('Finish basic details first', {description: 'Select a client and enter the installation address to continue.'});
    expect(screen.getByText('details step')).toBeInTheDocument();
    expect(window.location.pathname).toBe('/eicr/new/step/1');
  });

  it('moves to a loaded step and replaces the address without adding history', async () => {
    renderEditor({report: {...complete}, reportId: 'r1'});
    const entries = window.history.length;
    fireEvent.click(screen.getByRole('button', {name: '4. Inspection Schedule'}));
    expect(await screen.findByText('inspection step')).toBeInTheDocument();
    await waitFor(() => expect(window.location.pathname).toBe('/eicr/r1/step/4'));
    fireEvent.click(screen.getByRole('button', {name: 'Back'}));
    expect(await screen.findByText('summary step')).toBeInTheDocument();
    await waitFor(() => expect(window.location.pathname).toBe('/eicr/r1/step/3'));
    expect(window.history.length).toBe(entries);
  });
});

describe('locking', () => {
  const openMenuItem = async (name: string) => {
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /More Actions/}));
    await user.click(await screen.findByRole('menuitem', {name}));
  };

  it.each(['Lock Report', 'Lock & Print PDF'])('"%s" on a new report without a client shows the basic-details warning and sends nothing', async (item) => {
    renderEditor({report: {id: '', certificateRevision: 'AM4', lockReferenceNumber: null}, reportId: null, isPristine: true});
    await openMenuItem(item);
    expect(toast.warning).toHaveBeenCalledExactlyOnceWith('Finish basic details first', {
      description: 'Select a client and enter the installation address to continue.',
    });
    expect(screen.queryByText('Are you absolutely sure?')).toBeNull();
    expect(screen.queryByText('Complete before locking')).toBeNull();
    expect(fetchCalls).toEqual([]);
  });

  it('opens the required-details dialog when details are missing, listing them', async () => {
    renderEditor({report: {...complete, part3_details: {}, part11b_test_summary: {}}, reportId: 'r1'});
    await openMenuItem('Lock Report');
    expect(await screen.findByText('Complete before locking')).toBeInTheDocument();
    expect(screen.getByText('Overall assessment')).toBeInTheDocument();
    expect(screen.getByText('Test instruments')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('3 items need attention');
    expect(screen.queryByText('Are you absolutely sure?')).toBeNull();
    expect(screen.getByRole('button', {name: 'Lock certificate'})).toBeDisabled();
    expect(fetchCalls).toEqual([]);
  });

  it('confirms, locks through the API and shows the reference', async () => {
    renderEditor({report: {...complete}, reportId: 'r1'});
    await openMenuItem('Lock Report');
    expect(await screen.findByText('Are you absolutely sure?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(applied).toEqual([{lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z'}]));
    expect(fetchCalls).toEqual([{url: expect.stringMatching(/\/api\/reports\/lock$/), body: {reportId: 'r1', reportType: 'EICR'}}]);
    expect(prepareForLock).toHaveBeenCalledWith([]);
    expect(toast.success).toHaveBeenCalledWith('Report locked successfully!', {id: 't1'});
    expect(await screen.findByText('Locked · EICR-20261217-AAAA1111')).toBeInTheDocument();
  });

  it.each([
    ['the server copy has caught up', true, ['sync', '/api/reports/lock'], null],
    ['the save cannot reach the server', false, ['sync'], 'Keep this draft open and check the sync status. When it shows Synced, try Lock again.'],
  ])('sends the lock only once the pending save is on the server: %s', async (_name, synced, order, error) => {
    const seen: string[] = [];
    prepareForLock.mockImplementationOnce((async () => async () => {
      seen.push('sync');
      return synced;
    }) as never);
    lockAnswer = () => {
      seen.push('/api/reports/lock');
      return Response.json({lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z', alreadyLocked: false});
    };
    renderEditor({report: {...complete}, reportId: 'r1'});
    await openMenuItem('Lock Report');
    fireEvent.click(await screen.findByRole('button', {name: 'Lock Report'}));
    if (error) expect(await screen.findByRole('alert')).toHaveTextContent(error);
    else await waitFor(() => expect(applied).toHaveLength(1));
    expect(seen).toEqual(order);
  });

  it.each([
    ['nothing has to go first', false],
    ['a save has to go first', true],
  ])('says it syncs before the lock only when %s', async (_name, sending) => {
    prepareForLock.mockImplementationOnce((async () => async (onSending?: () => void) => {
      if (sending) onSending?.();
      return true;
    }) as never);
    renderEditor({report: {...complete}, reportId: 'r1'});
    await openMenuItem('Lock Report');
    fireEvent.click(await screen.findByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(applied).toHaveLength(1));
    const syncing = toast.loading.mock.calls.filter((call) => (call as unknown[])[0] === 'Syncing changes before locking…');
    expect(syncing).toHaveLength(sending ? 1 : 0);
    expect(toast.success).toHaveBeenCalledWith('Report locked successfully!', {id: 't1'});
  });

  it('keeps the confirmation open with the server error when the lock fails', async () => {
    lockAnswer = () => Response.json({detail: 'Report not found.'}, {status: 404});
    renderEditor({report: {...complete}, reportId: 'r1'});
    await openMenuItem('Lock Report');
    fireEvent.click(await screen.findByRole('button', {name: 'Lock Report'}));
    expect(await screen.findByRole('alert')).toHaveTextContent('Report not found.');
    expect(screen.getByText('Are you absolutely sure?')).toBeInTheDocument();
    expect(applied).toEqual([]);
    lockAnswer = () => Response.json({lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z', alreadyLocked: false});
  });

  it('"Lock & Print PDF" locks, then prints the locked report under its file name with the contractor block the lock recorded', async () => {
    const issued = {name: 'Volt Ltd', tradingTitle: 'Volt', registrationBody: 'NICEIC', registrationNo: 'R1', registrationNumber: 'R1'};
    lockAnswer = () =>
      Response.json({lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z', alreadyLocked: false, contractorDetails: issued});
    const save = vi.spyOn(await import('../../../output/pdfSave.ts'), 'savePdfWithToast').mockResolvedValue(true);
    // The device's copy has no contractor block yet: sync brings the recorded one later.
    renderEditor({report: {...complete, part1_details: {clientDetails: {name: 'Ann Client'}}}, reportId: 'r1'});
    await openMenuItem('Lock & Print PDF');
    fireEvent.click(await screen.findByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Report locked! Generating PDF...', {id: 't1'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '1-High-St-EICR-S-1.pdf', 't1'));
    expect(fetchCalls.map((c) => new URL(c.url, 'http://x').pathname)).toEqual(['/api/reports/lock', '/api/convert-to-pdf']);
    const printed = fetchCalls[1]!.body as {eicrDetails?: {lockReferenceNumber?: string}; part1?: Record<string, unknown>};
    expect(printed.eicrDetails?.lockReferenceNumber).toBe('EICR-20261217-AAAA1111');
    expect(printed.part1).toEqual({clientDetails: {name: 'Ann Client'}, contractorDetails: issued});
    // "Print PDF" before the synchronised row arrives prints the same certificate.
    await openMenuItem('Print PDF');
    await waitFor(() => expect(fetchCalls).toHaveLength(3));
    expect(fetchCalls[2]!.body).toEqual(printed);
    save.mockRestore();
  });

  it('"Open Part 3" closes the dialog and focuses the part on its step', async () => {
    renderEditor({report: {...complete, part3_details: {}}, reportId: 'r1'});
    fireEvent.click(screen.getByRole('button', {name: '2. Observations'}));
    expect(await screen.findByText('observations step')).toBeInTheDocument();
    await openMenuItem('Lock Report');
    fireEvent.click(await screen.findByRole('button', {name: 'Open Part 3'}));
    await waitFor(() => expect(document.activeElement).toHaveTextContent('Overall Assessment'));
    expect(screen.queryByText('Complete before locking')).toBeNull();
    expect(screen.getByText('details step')).toBeInTheDocument();
  });

  it('offers no lock to an employee and refuses offline', async () => {
    role = 'employee';
    const {unmount} = renderEditor({report: {...complete}, reportId: 'r1'});
    await userEvent.setup().click(screen.getByRole('button', {name: /More Actions/}));
    expect(screen.queryByRole('menuitem', {name: 'Lock Report'})).toBeNull();
    expect(screen.getByRole('menuitem', {name: 'Print PDF'})).toBeInTheDocument();
    unmount();
    role = 'admin';
    online = false;
    renderEditor({report: {...complete}, reportId: 'r1'});
    await userEvent.setup().click(screen.getByRole('button', {name: /More Actions/}));
    expect(screen.getByRole('menuitem', {name: 'Lock Report'})).toHaveAttribute('aria-disabled', 'true');
  });
});

describe('the "More Actions" menu', () => {
  const followUp = {
    ...complete,
    part3_details: {overallAssessment: ' UNSATISFACTORY '},
    observations: [
      {id: 'o1', code: 'C2'},
      {id: 'o2', code: 'C3'},
    ],
  };
  const locked = {...followUp, lockReferenceNumber: 'EICR-20261217-AAAA1111'};
  // Each row: the state, then every item in menu order, "!" marking a disabled one.
  const cases: Array<[string, {report: Record<string, unknown>; reportId: string | null; role?: string; online?: boolean}, string[]]> = [
    [
      'unlocked, admin, online',
      {report: followUp, reportId: 'r1'},
      [
        'Lock Report',
        'Smart Label',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        'Print Circuit Label',
        'Print PDF',
        'Lock & Print PDF',
        'Email Certificate',
      ],
    ],
    [
      'locked, admin, online',
      {report: locked, reportId: 'r1'},
      [
        'Smart Label',
        'Unlock Report',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        'Print Circuit Label',
        'Print PDF',
        'Email Certificate',
      ],
    ],
    [
      'unlocked, admin, offline',
      {report: followUp, reportId: 'r1', online: false},
      [
        '!Lock Report',
        'Smart Label',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        '!Print Circuit Label',
        '!Print PDF',
        '!Lock & Print PDF',
        '!Email Certificate',
      ],
    ],
    [
      'locked, admin, offline',
      {report: locked, reportId: 'r1', online: false},
      [
        'Smart Label',
        '!Unlock Report',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        '!Print Circuit Label',
        '!Print PDF',
        '!Email Certificate',
      ],
    ],
    [
      'unlocked, contractor (no lock, templates or new certificates)',
      {report: followUp, reportId: 'r1', role: 'contractor'},
      ['Smart Label', 'Remedial Works', 'Danger Notices', 'Print Circuit Label', 'Print PDF', 'Email Certificate'],
    ],
    [
      'locked, office staff',
      {report: locked, reportId: 'r1', role: 'office_staff'},
      ['Smart Label', 'Save as Template', 'Remedial Works', 'Danger Notices', 'Mark satisfactory', 'Print Circuit Label', 'Print PDF', 'Email Certificate'],
    ],
    [
      'satisfactory with only C3 and FI observations',
      {report: {...complete, observations: [{code: 'C3'}, {code: 'FI'}]}, reportId: 'r1'},
      ['Lock Report', 'Smart Label', 'Save as Template', 'Remedial Works', 'Print Circuit Label', 'Print PDF', 'Lock & Print PDF', 'Email Certificate'],
    ],
    [
      'a new report without an id',
      {report: {...followUp, id: ''}, reportId: null},
      ['Lock Report', 'Print Circuit Label', 'Print PDF', 'Lock & Print PDF', '!Email Certificate'],
    ],
  ];

  it.each(cases)('%s', async (_state, state, expected) => {
    role = state.role ?? 'admin';
    online = state.online ?? true;
    renderEditor({report: state.report, reportId: state.reportId});
    await userEvent.setup().click(screen.getByRole('button', {name: /More Actions/}));
    const items = (await screen.findAllByRole('menuitem')).map(
      (item) => `${item.getAttribute('aria-disabled') === 'true' ? '!' : ''}${item.textContent?.trim()}`,
    );
    expect(items).toEqual(expected);
  });

  it('locks from the e-mail dialog without the confirmation and goes on to compose the e-mail', async () => {
    renderEditor({report: {...complete}, reportId: 'r1'});
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /More Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Email Certificate'}));
    await user.click(await screen.findByRole('button', {name: 'Lock & continue'}));
    expect(await screen.findByRole('dialog', {name: 'Email certificate'})).toBeInTheDocument();
    expect(screen.queryByText('Are you absolutely sure?')).toBeNull();
    expect(fetchCalls.filter((c) => c.url.endsWith('/api/reports/lock'))).toHaveLength(1);
    expect(applied).toContainEqual({lockReferenceNumber: 'EICR-20261217-AAAA1111', completedAt: '2026-12-17T00:00:00Z'});
    expect(review.handleCertificateLocked).not.toHaveBeenCalled();
  });

  it('asks for a review after a lock from "Lock Report" and shows the prompt when it is due', async () => {
    renderEditor({report: {...complete}, reportId: 'r1'});
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /More Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock Report'}));
    await user.click(await screen.findByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(review.handleCertificateLocked).toHaveBeenCalledOnce());
    expect(await screen.findByText('review prompt: Enjoying Kelvanor? (2)')).toBeInTheDocument();
  });
});

describe('templates', () => {
  it('lets the office role name and save a template although its page is read-only', async () => {
    role = 'office_staff';
    const {ReadOnlyProvider} = await import('../../../ui/read-only.tsx');
    renderEditor({report: {...complete}, reportId: 'r1'}, (node) => <ReadOnlyProvider readOnly>{node}</ReadOnlyProvider>);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /More Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Save as Template'}));
    expect(await screen.findByText('template dialog read-only: false')).toBeInTheDocument();
  });
});

describe('training', () => {
  it('shows the training header without stepper or menu, and prints through the session', async () => {
    const session = {
      isTraining: true as const,
      session: {
        id: 's',
        status: 'active',
        currentStep: 'finalise' as const,
        observationAttempts: 0,
        sandboxData: {schedule: [], observations: [], siteAddress: '', clientName: ''},
      },
      coachStep: null,
      setCoachStep: vi.fn(),
      saveReport: vi.fn(),
      runOcr: vi.fn(),
      runObservations: vi.fn(),
      generateTrainingPdf: vi.fn(async () => new Blob(['%PDF-1.4 training'], {type: 'application/pdf'})),
      finishTraining: vi.fn(async () => undefined),
      exitTraining: vi.fn(async () => true),
    };
    const save = vi.spyOn(await import('../../../output/pdfSave.ts'), 'savePdfWithToast').mockResolvedValue(true);
    renderEditor({report: {...complete}, reportId: 'training-1', experienceMode: 'training'}, (node) => (
      <TrainingSessionProvider value={session}>{node}</TrainingSessionProvider>
    ));
    expect(screen.getByText('Training · 3 of 3')).toBeInTheDocument();
    expect(screen.getByText('Lock and print')).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: /More Actions/})).toBeNull();
    expect(screen.queryByRole('navigation', {name: 'Progress'})).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', {name: 'Lock & Print PDF'})));
    await waitFor(() => expect(session.finishTraining).toHaveBeenCalled());
    expect(session.generateTrainingPdf).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith(expect.any(Blob), 'Kelvanor-Training-EICR.pdf', 't1');
    expect(applied).toEqual([{lockReferenceNumber: 'TRAINING', completedAt: expect.any(String)}]);
    expect(window.location.pathname).toBe('/eicr/r1/step/1');
    save.mockRestore();
  });
});
