import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {MinorWorksFormContextValue, MinorWorksReport} from './minorWorksFormContext.ts';

// The Minor Works page over a hand-made form value, and its route over a
// hand-made query: the cards wait for client and address, "Lock & Print PDF"
// locks as MW and saves the MW file, an unknown id shows the not-available page.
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
      ? Response.json({lockReferenceNumber: 'MW-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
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
vi.mock('../../labels/SmartLabelManager.tsx', () => ({SmartLabelManager: () => null}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({
  useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}),
}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
let queryResult: [unknown, {type: string}] = [undefined, {type: 'unknown'}];
vi.mock('../../instruments/useTestingEquipment.tsx', () => ({useTestingEquipment: () => ({equipment: []})}));
// The cards have tests of their own; here only their disabled wrapper counts.
for (const card of ['WorkDetails', 'CircuitDetails', 'TestResults', 'Declaration']) {
  vi.doMock(`./cards/MinorWorks${card}Card.tsx`, () => ({[`MinorWorks${card}Card`]: () => null}));
}
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: async () => null}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {MinorWorksCertificatePage} = await import('./MinorWorksCertificatePage.tsx');
const {MinorWorksCertificateRoute} = await import('./MinorWorksCertificateRoute.tsx');
const {MinorWorksFormContextProvider} = await import('./minorWorksFormContext.ts');

const base: MinorWorksReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  certificateRevision: 'AM4',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
};

function FormHost({start}: {start: Partial<MinorWorksReport>}) {
  const [report, setReport] = useState<MinorWorksReport>({...base, ...start});
  const value: MinorWorksFormContextValue = {
    report,
    updateReport: async () => ({locallySaved: true}),
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as MinorWorksReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <MinorWorksFormContextProvider value={value}>
      <MinorWorksCertificatePage />
    </MinorWorksFormContextProvider>
  );
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
});

describe('the Minor Works page', () => {
  it.each([
    ['no client', {clientId: ''}, true],
    ['a blank address', {siteAddress: '   '}, true],
    ['locked', {lockReferenceNumber: 'MW-REF'}, true],
    ['client and address', {}, false],
  ])('with %s the cards are disabled: %s', (_name, start, disabled) => {
    const {container} = render(<FormHost start={start} />);
    expect((container.querySelector('[data-slot="minor-works-cards"]') as HTMLFieldSetElement).disabled).toBe(disabled);
  });

  it('"Lock & Print PDF" locks as MW and saves the MW file once the reference is in', async () => {
    render(<FormHost start={{}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-MW-25123-7K.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'MW'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(screen.getByText(/MW-REF-1/)).toBeInTheDocument();
  });
});

describe('the Minor Works route', () => {
  it.each([
    ['loading', {type: 'unknown'}, 'Loading Minor Works'],
    ['not found', {type: 'complete'}, 'This Minor Works report is not available.'],
  ])('an id no record has, query %s', async (_name, status, text) => {
    params = {id: 'missing'};
    queryResult = [undefined, status];
    render(<MinorWorksCertificateRoute />);
    expect(await screen.findAllByText(text, {exact: false})).not.toHaveLength(0);
    expect(screen.queryByText('details sections')).not.toBeInTheDocument();
  });
});
