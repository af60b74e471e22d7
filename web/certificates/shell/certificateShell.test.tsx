import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {CertificateActionsKind, CertificateMenuKind, LockAndPrintMode} from './certificateKind.ts';

// The page shell over a made-up kind: which actions its menu offers by kind,
// permission and lock, both ways "Lock & Print PDF" goes on, and that a
// cancelled lock question takes its print with it. Under fake timers the
// waits use vi.waitFor (which moves the fake clock) only after the pause is measured.
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't1')}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
let role = 'admin';
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role}, apiToken: 'token'})}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: 'T-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
      : new Response('%PDF-1.4', {status: 200});
  },
}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => true, useIsSyncSafe: () => true}));
vi.mock('../../platform/router.tsx', () => ({useNavigate: () => vi.fn(), commitNavigation: vi.fn()}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({
  useSchemeRegistration: () => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}),
}));
vi.mock('../templates/SaveAsTemplateDialog.tsx', () => ({SaveAsTemplateDialog: () => null}));
vi.mock('../../labels/SmartLabelManager.tsx', () => ({SmartLabelManager: () => null}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({
    handleCertificateLocked: async () => null,
    handlePromptDismissed: async () => undefined,
    handleReviewClicked: async () => undefined,
    showReviewToast: () => undefined,
  }),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));

const {useCertificateActions} = await import('./useCertificateActions.tsx');
const {CertificateActionsMenu, CertificateDialogs} = await import('./CertificateActionsMenu.tsx');

type Doc = {id: string; serial_number: string; lockReferenceNumber?: string | null; completedAt?: string | null; part1_details?: unknown};

const kindOf = (lockAndPrint: LockAndPrintMode): CertificateActionsKind<Doc> => ({
  lockType: 'TK',
  buildPayload: (report) => ({serial: report.serial_number, lockReferenceNumber: report.lockReferenceNumber ?? null}),
  fileName: (report) => `TK-${report.serial_number}.pdf`,
  lockAndPrint,
  texts: {
    registration: {
      lock: {adminDescription: 'a', otherDescription: 'o'},
      print: {adminDescription: 'a', otherDescription: 'o'},
      email: {adminDescription: 'a', otherDescription: 'o'},
    },
    lockConfirm: {title: 'Lock this?', lock: 'It locks.', unlock: 'It unlocks.'},
    profileMissing: 'No profile.',
    pdfFailed: 'No PDF.',
  },
});
const FULL_MENU: CertificateMenuKind = {smartLabel: true, template: true, menuLabel: 'Actions', align: 'end'};
const BARE_MENU: CertificateMenuKind = {smartLabel: false, template: false, menuLabel: 'Actions', align: 'end'};

let lockElsewhere: () => void = () => undefined;

function Harness({kind, menu, start}: {kind: CertificateActionsKind<Doc>; menu: CertificateMenuKind; start: Partial<Doc>}) {
  const [report, setReport] = useState<Doc>({id: 'r1', serial_number: 'S-1', part1_details: {contractorDetails: {}}, ...start});
  const apply = (fields: Record<string, unknown>) => setReport((r) => ({...r, ...fields}));
  // Stands for a lock made outside the page's own question (the e-mail dialog's).
  lockElsewhere = () => apply({lockReferenceNumber: 'T-REF-2'});
  const actions = useCertificateActions<Doc>({kind, report, prepareForLock: async () => undefined, applyAuthoritativeReportFieldChanges: apply});
  return (
    <>
      <CertificateActionsMenu
        actions={actions}
        menu={menu}
        triggerId="t"
        recordId={report.id || null}
        isLocked={!!report.lockReferenceNumber}
        onSmartLabel={() => undefined}
        onSaveAsTemplate={() => undefined}
      />
      <CertificateDialogs actions={actions} lockText={kind.texts.lockConfirm} onCancelFocus={() => undefined} />
    </>
  );
}

const AFTER_REFERENCE = kindOf({mode: 'after-reference', infoToast: true});
const WITH_RESULT = kindOf({mode: 'with-lock-result'});

async function menuItems(props: Parameters<typeof Harness>[0]) {
  render(<Harness {...props} />);
  await userEvent.setup({delay: null}).click(screen.getByRole('button', {name: /Actions/}));
  return (await screen.findAllByRole('menuitem')).map((item) => item.textContent);
}

async function choose(name: string) {
  const user = userEvent.setup({delay: null});
  await user.click(screen.getByRole('button', {name: /Actions/}));
  await user.click(await screen.findByRole('menuitem', {name}));
}

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  role = 'admin';
});
afterEach(() => vi.useRealTimers());

/** Lets the mocked requests and the renders they cause finish without moving the clock. */
async function settle() {
  for (let i = 0; i < 30; i++) await act(async () => await Promise.resolve());
}

describe('actions menu', () => {
  it.each([
    ['admin, open, full kind', 'admin', null, FULL_MENU, ['Lock Report', 'Smart Label', 'Save as Template', 'Print PDF', 'Lock & Print PDF']],
    ['admin, locked, full kind', 'admin', 'REF', FULL_MENU, ['Smart Label', 'Save as Template', 'Unlock Report', 'Print PDF']],
    ['admin, open, bare kind', 'admin', null, BARE_MENU, ['Lock Report', 'Print PDF', 'Lock & Print PDF']],
    ['employee: no lock, no template', 'employee', null, FULL_MENU, ['Smart Label', 'Print PDF']],
    ['employee on a locked record: no unlock', 'employee', 'REF', FULL_MENU, ['Smart Label', 'Print PDF']],
    ['office staff may save a template but not lock', 'office_staff', null, FULL_MENU, ['Smart Label', 'Save as Template', 'Print PDF']],
  ])('%s', async (_name, who, lockRef, menu, expected) => {
    role = who;
    expect(await menuItems({kind: AFTER_REFERENCE, menu, start: {lockReferenceNumber: lockRef}})).toEqual(expected);
  });

  it('a record without an id yet offers neither smart label nor template', async () => {
    expect(await menuItems({kind: AFTER_REFERENCE, menu: FULL_MENU, start: {id: ''}})).toEqual(['Lock Report', 'Print PDF', 'Lock & Print PDF']);
  });
});

describe('lock and print', () => {
  it('after the reference: info toast, one question, and the PDF 300 ms after the reference reached the form', async () => {
    render(<Harness kind={AFTER_REFERENCE} menu={BARE_MENU} start={{}} />);
    await choose('Lock & Print PDF');
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    vi.useFakeTimers({toFake: ['setTimeout', 'clearTimeout']});
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await settle();
    expect(toast.success).toHaveBeenCalledWith('Report locked! Generating PDF...', {id: 't1'});
    await act(async () => vi.advanceTimersByTime(299));
    expect(fetchCalls.map((c) => c.path)).toEqual(['/api/reports/lock']);
    await act(async () => vi.advanceTimersByTime(1));
    await vi.waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), 'TK-S-1.pdf', 't1'));
    expect(fetchCalls[1]).toEqual({path: '/api/convert-to-pdf', body: {serial: 'S-1', lockReferenceNumber: 'T-REF-1'}});
  });

  it('with the lock result: no info toast, and the PDF at once with the new lock state', async () => {
    render(<Harness kind={WITH_RESULT} menu={BARE_MENU} start={{}} />);
    await choose('Lock & Print PDF');
    expect(toast.info).not.toHaveBeenCalled();
    vi.useFakeTimers({toFake: ['setTimeout', 'clearTimeout']});
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    // No timer is advanced: the print follows the lock's answer directly.
    await vi.waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), 'TK-S-1.pdf', 't1'));
    expect(fetchCalls).toEqual([
      {path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'TK'}},
      {path: '/api/convert-to-pdf', body: {serial: 'S-1', lockReferenceNumber: 'T-REF-1'}},
    ]);
    expect(screen.queryByText('Lock this?')).not.toBeInTheDocument();
  });

  it.each([
    ['after the reference', AFTER_REFERENCE],
    ['with the lock result', WITH_RESULT],
  ])('%s: a cancelled question drops the print, so a later lock from elsewhere prints nothing', async (_name, kind) => {
    render(<Harness kind={kind} menu={BARE_MENU} start={{}} />);
    await choose('Lock & Print PDF');
    fireEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    act(() => lockElsewhere());
    await act(async () => new Promise((r) => setTimeout(r, 400)));
    expect(fetchCalls).toEqual([]);
    expect(save).not.toHaveBeenCalled();
  });
});
