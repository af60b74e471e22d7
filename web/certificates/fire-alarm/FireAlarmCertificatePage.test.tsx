import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {FireAlarmFormContextValue, FireAlarmReport} from './fireAlarmFormContext.ts';

// The fire alarm page over a hand-made form value, with its real cards: they
// wait for client and address, each writes its whole part, the instrument
// picker follows the register, and "Lock & Print PDF" locks as FA and saves the
// FA file once the reference is in.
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
      ? Response.json({lockReferenceNumber: 'FA-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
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
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: () => null}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
let equipment: Record<string, unknown>[] = [];
vi.mock('../../instruments/useTestingEquipment.tsx', () => ({useTestingEquipment: () => ({equipment}), useSigningEquipment: () => ({equipment: []})}));
let queryResult: [unknown, {type: string}] = [[], {type: 'complete'}];
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => queryResult, DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../offline/localReports.ts', () => ({readPendingLocalReport: () => null, OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'x'}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: async () => null}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {FireAlarmCertificatePage} = await import('./FireAlarmCertificatePage.tsx');
const {FireAlarmFormContextProvider} = await import('./FireAlarmFormProvider.tsx');
const {FireAlarmCertificateRoute} = await import('./FireAlarmCertificateRoute.tsx');

const base: FireAlarmReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12, High St.',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  part4_commissioning: {heatTest: true},
};

const writes: Record<string, unknown>[] = [];

function FormHost({start}: {start: Partial<FireAlarmReport>}) {
  const [report, setReport] = useState<FireAlarmReport>({...base, ...start});
  const value: FireAlarmFormContextValue = {
    report,
    updateReport: async (changes) => {
      writes.push(changes as Record<string, unknown>);
      setReport((r) => ({...r, ...(changes as Record<string, unknown>)}));
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as FireAlarmReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: [],
    allClients: [{id: 'c1', name: 'Ann Client'}],
    kanbanColumns: [],
  };
  return (
    <FireAlarmFormContextProvider value={value}>
      <FireAlarmCertificatePage />
    </FireAlarmFormContextProvider>
  );
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  equipment = [];
});

describe('the fire alarm page', () => {
  it.each([
    ['no client', {clientId: ''}, true],
    ['a blank address', {siteAddress: '   '}, true],
    ['locked', {lockReferenceNumber: 'FA-REF'}, true],
    ['client and address', {}, false],
  ])('with %s Parts 2 to 6 are disabled: %s', (_name, start, disabled) => {
    const {container} = render(<FormHost start={start} />);
    expect((container.querySelector('[data-slot="fire-alarm-cards"]') as HTMLFieldSetElement).disabled).toBe(disabled);
    for (const n of [2, 3, 4, 5, 6]) expect(container.querySelector(`#part-${n}`)).not.toBeNull();
  });

  it('a tick writes its whole part: the stored values stay beside it', async () => {
    render(<FormHost start={{}} />);
    await userEvent.setup().click(screen.getByRole('checkbox', {name: 'Test buttons checked'}));
    expect(writes.at(-1)).toEqual({part4_commissioning: {heatTest: true, testButtonsChecked: true}});
  });

  it('without a registered sound pressure level meter the note shows; a registered one fills the panel', async () => {
    const {unmount} = render(<FormHost start={{}} />);
    expect(screen.getByText('No Sound Pressure Level Meters registered. Add one in Settings → Equipment.')).toBeInTheDocument();
    unmount();

    equipment = [{id: 'i1', instrumentType: 'Sound Pressure Level Meter', make: 'Casella', model: 'CEL-240', serialNumber: 'SP-1'}];
    render(<FormHost start={{}} />);
    expect(screen.queryByText(/No Sound Pressure Level Meters registered/)).not.toBeInTheDocument();
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox', {name: 'Select Instrument'}));
    await user.click(await screen.findByRole('option', {name: /SP-1/}));
    expect(writes.at(-1)).toEqual({
      part4_commissioning: {heatTest: true, soundPressureInstrument: {manufacturer: 'Casella', model: 'CEL-240', serialNo: 'SP-1'}},
    });
    const panel = document.querySelector('[data-slot="sound-meter-panel"]') as HTMLElement;
    expect(within(panel).getByText('Casella')).toBeInTheDocument();
  });

  it('typing over a signed name drops the recorded signer', async () => {
    render(<FormHost start={{part6_certification: {signatory1Name: 'ANN', signatory1SignerUserId: 'u1'}}} />);
    const block = screen.getByRole('region', {name: 'Signatory 1'});
    fireEvent.change(within(block).getByLabelText('Name (Capitals)'), {target: {value: 'BOB'}});
    expect(writes.at(-1)).toEqual({part6_certification: {signatory1Name: 'BOB', signatory1SignerUserId: ''}});
  });

  it('"Lock & Print PDF" locks as FA and saves the FA file once the reference is in', async () => {
    render(<FormHost start={{}} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-FA-25123-7K.pdf', 't1'));
    expect(toast.success).toHaveBeenCalledWith('Report locked! Generating PDF...', {id: 't1'});
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'FA'}});
    expect(fetchCalls[1]!.path).toBe('/api/convert-to-pdf');
    expect(fetchCalls[1]!.body).toMatchObject({type: 'FireAlarm', part4: {heatTest: true}});
  });
});

describe('the fire alarm route', () => {
  it.each([
    ['loading', {type: 'unknown'}, 'Loading Fire Alarm'],
    ['not found', {type: 'complete'}, 'This Fire Alarm report is not available.'],
  ])('an id no record has, query %s', async (_name, status, text) => {
    params = {id: 'missing'};
    queryResult = [undefined, status];
    render(<FireAlarmCertificateRoute />);
    expect(await screen.findAllByText(text, {exact: false})).not.toHaveLength(0);
    expect(screen.queryByText('details sections')).not.toBeInTheDocument();
  });
});
