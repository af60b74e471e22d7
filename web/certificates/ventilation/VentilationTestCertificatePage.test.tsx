import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {VentilationTestFormValue} from './VentilationTestFormProvider.tsx';
import type {VentilationTestReport} from './ventilationRecord.ts';

// The ventilation page over a hand-made form value: its own lock and print
// flows ("Lock & Print PDF" without an id, at once after the lock, a cancelled
// question, a failed lock) and the cards' row lists and outcomes.
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't1')}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
const auth = vi.hoisted(() => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role: 'admin'}, apiToken: 'token'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth, useOptionalAuth: () => auth}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
let lockAnswer: () => Response = () => Response.json({lockReferenceNumber: 'VTC-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false});
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return path === '/api/reports/lock' ? lockAnswer() : new Response('%PDF-1.4', {status: 200});
  },
}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => true, useIsSyncSafe: () => true, useSyncHealth: () => ({status: 'online'})}));
vi.mock('../../platform/router.tsx', async (original) => ({...(await original<Record<string, unknown>>()), useNavigate: () => vi.fn()}));
vi.mock('../templates/SaveAsTemplateDialog.tsx', () => ({SaveAsTemplateDialog: () => null}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({
  useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}),
}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: () => null}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
vi.mock('../../instruments/useTestingEquipment.tsx', () => ({useTestingEquipment: () => ({equipment: []}), useSigningEquipment: () => ({equipment: []})}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {VentilationTestCertificatePage} = await import('./VentilationTestCertificatePage.tsx');
const {VentilationTestFormContextProvider} = await import('./VentilationTestFormProvider.tsx');

const base: VentilationTestReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '26123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  part2_system_details: {intermittentFans: [{id: 'f1'}]},
  part4_commissioning: {extractFanMeasurements: [{id: 'm1', measuredExtractRateLs: '31'}, {id: 'm2'}]},
};

let current: VentilationTestReport = base;
let lockElsewhere: () => void = () => undefined;

function FormHost({start}: {start: Partial<VentilationTestReport>}) {
  const [report, setReport] = useState<VentilationTestReport>({...base, ...start});
  current = report;
  const apply = (fields: Record<string, unknown>) => setReport((r) => ({...r, ...fields}));
  lockElsewhere = () => apply({lockReferenceNumber: 'VTC-REF-2'});
  const value: VentilationTestFormValue = {
    report,
    updateReport: async (changes) => {
      setReport((r) => ({...r, ...(typeof changes === 'function' ? changes(r) : changes)}) as VentilationTestReport);
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: apply,
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved' as VentilationTestFormValue['syncStatus'],
    allUsers: [],
    allClients: [],
    kanbanColumns: [],
  };
  return (
    <VentilationTestFormContextProvider value={value}>
      <VentilationTestCertificatePage />
    </VentilationTestFormContextProvider>
  );
}

const user = () => userEvent.setup({delay: null});
async function openMenu() {
  await user().click(screen.getByRole('button', {name: /Actions/}));
}
async function choose(name: string) {
  await openMenu();
  await user().click(await screen.findByRole('menuitem', {name}));
}
async function settle() {
  for (let i = 0; i < 30; i++) await act(async () => await Promise.resolve());
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  lockAnswer = () => Response.json({lockReferenceNumber: 'VTC-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false});
});

describe('lock and print', () => {
  it('without an id both lock entries are disabled, and a print with lock first answers without a question', async () => {
    render(<FormHost start={{id: ''}} />);
    await openMenu();
    for (const name of ['Lock report', 'Lock & Print PDF']) expect(await screen.findByRole('menuitem', {name})).toHaveAttribute('aria-disabled', 'true');
    fireEvent.keyDown(document.activeElement ?? document.body, {key: 'Escape'});
    // The flow itself, as the e-mail dialog or a keyboard shortcut could reach it.
    const {useVentilationActions} = await import('./useVentilationActions.tsx');
    let print: (lockFirst: boolean) => Promise<void> = async () => undefined;
    function Probe() {
      print = useVentilationActions({
        report: {...base, id: ''},
        prepareForLock: async () => undefined,
        applyAuthoritativeReportFieldChanges: () => undefined,
      }).print;
      return null;
    }
    render(<Probe />);
    await act(() => print(true));
    expect(toast.error).toHaveBeenCalledWith('Save the certificate before locking and printing.');
    expect(screen.queryByText('Lock this ventilation certificate?')).not.toBeInTheDocument();
    expect(fetchCalls).toEqual([]);
  });

  it('confirmed: locks as VTC, then prints at once with the new lock reference under the VTC file name', async () => {
    render(<FormHost start={{}} />);
    await choose('Lock & Print PDF');
    expect(screen.getByText('Locking snapshots the contractor details and marks this issue as complete.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Lock certificate'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-VTC-26123-7K.pdf', 't1'));
    expect(toast.loading).toHaveBeenCalledWith('Locking report...');
    expect(toast.success).toHaveBeenCalledWith('Ventilation certificate locked. Generating PDF...', {id: 't1'});
    expect(toast.loading).toHaveBeenCalledWith('Generating ventilation certificate...');
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock', '/api/convert-to-pdf']);
    expect(fetchCalls[0]!.body).toEqual({reportId: 'r1', reportType: 'VTC'});
    expect(JSON.stringify(fetchCalls[1]!.body)).toContain('VTC-REF-1');
    expect(current.lockReferenceNumber).toBe('VTC-REF-1');
  });

  it('a plain lock says so and prints nothing', async () => {
    render(<FormHost start={{}} />);
    await choose('Lock report');
    fireEvent.click(screen.getByRole('button', {name: 'Lock certificate'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Ventilation certificate locked.', {id: 't1'}));
    await settle();
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
  });

  it('cancelled: no print follows, neither from a lock elsewhere nor from a later plain lock', async () => {
    render(<FormHost start={{}} />);
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    await choose('Lock report');
    fireEvent.click(screen.getByRole('button', {name: 'Lock certificate'}));
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('Ventilation certificate locked.', {id: 't1'}));
    act(() => lockElsewhere());
    await settle();
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
    expect(save).not.toHaveBeenCalled();
  });

  it.each([
    ['the server’s message', () => Response.json({detail: 'Scheme expired'}, {status: 400}), 'Scheme expired'],
    ['the fallback', () => Promise.reject(new Error('')) as unknown as Response, 'Report action failed.'],
  ])('a failed lock shows %s and prints nothing', async (_name, answer, message) => {
    lockAnswer = answer;
    render(<FormHost start={{}} />);
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Lock certificate'}));
    await waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(String((toast.error.mock.calls.at(-1) as unknown[])[0])).toContain(message);
    await settle();
    expect(save).not.toHaveBeenCalled();
    expect(current.lockReferenceNumber).toBeUndefined();
  });
});

describe('cards', () => {
  it('removing the only fan detail shows the hint; shown defaults are not stored', async () => {
    render(<FormHost start={{}} />);
    expect(screen.getByLabelText('Reference')).toHaveValue('1');
    expect(screen.getAllByLabelText('Fan reference').map((i) => (i as HTMLInputElement).value)).toEqual(['Extract fan 1', 'Extract fan 2']);
    await user().click(screen.getByRole('button', {name: 'Remove fan detail 1'}));
    expect(screen.getByText('Add a fan detail to include it in the certificate and PDF.')).toBeInTheDocument();
    expect(current.part2_system_details).toEqual({intermittentFans: []});
  });

  it('duplicating fan measurement 1 of 2 gives three rows, the copy with its own id', async () => {
    render(<FormHost start={{}} />);
    await user().click(screen.getByRole('button', {name: 'Duplicate fan measurement 1'}));
    const rows = current.part4_commissioning!.extractFanMeasurements as Array<Record<string, unknown>>;
    expect(rows).toHaveLength(3);
    expect(rows[1]).toEqual({...rows[0], id: expect.any(String)});
    expect(rows[1]!.id).not.toBe('m1');
    expect(rows[2]!.id).toBe('m2');
  });

  it('an outcome never set shows N/A; choosing Yes stores "Yes" and shows ✓', async () => {
    render(<FormHost start={{}} />);
    const control = screen.getByRole('button', {name: 'Set status for Are filters installed?'});
    const badge = () => control.parentElement!.querySelector('[data-slot="status-badge"]')!.textContent;
    expect(badge()).toBe('N/A');
    await user().click(control);
    expect(await screen.findByText('Quick Status')).toBeInTheDocument();
    await user().click(screen.getByRole('menuitem', {name: /Yes/}));
    expect(current.part3_inspection).toEqual({filtersInstalled: 'Yes'});
    expect(badge()).toBe('✓');
  });
});
