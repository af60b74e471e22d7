import '../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../platform/router.tsx';
import {CertificateEditorGuard} from './ProtectedRoute.tsx';
import {DashboardPage} from './pages/DashboardPage.tsx';

let role: string | null = 'admin';
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role}, isLoading: false})}));
const toastError = vi.fn();
vi.mock('sonner', () => ({toast: {error: (...args: unknown[]) => toastError(...args)}}));
vi.mock('../certificates/creation/StartFromTemplateDialog.tsx', () => ({StartFromTemplateDialog: () => null}));
// The dashboard's visits and jobs come from the synced replica; here only its menu counts.
vi.mock('../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));

const navigate = vi.fn();
beforeEach(() => {
  navigate.mockClear();
  toastError.mockClear();
});

function renderAt(path: string, page: React.ReactNode) {
  window.history.replaceState(null, '', path);
  render(<NavigationProvider navigate={navigate}>{page}</NavigationProvider>);
}

const CREATORS = ['admin', 'qs', 'employee', 'office_staff'];
const NEW_PATHS = ['/eicr/new', '/eicr/new/step/1', '/eic/new', '/coc/new'];

describe('starting a certificate', () => {
  it.each(CREATORS.flatMap((r) => NEW_PATHS.map((p) => [r, p])))('%s opens %s', (who, path) => {
    role = who;
    renderAt(path, <CertificateEditorGuard>editor</CertificateEditorGuard>);
    expect(screen.getByText('editor')).toBeInTheDocument();
    expect(navigate).not.toHaveBeenCalled();
  });

  it.each(NEW_PATHS)('a contractor is sent from %s to the dashboard with the refusal', (path) => {
    role = 'contractor';
    renderAt(path, <CertificateEditorGuard>editor</CertificateEditorGuard>);
    expect(screen.queryByText('editor')).toBeNull();
    expect(navigate).toHaveBeenCalledWith('/dashboard', {replace: true});
    expect(toastError).toHaveBeenCalledWith("You don't have permission to access that page.", expect.anything());
  });

  // A report assigned to a contractor is theirs to edit; only starting one is refused.
  it.each(['/eicr/r1', '/eicr/r1/step/3', '/eic/r1', '/coc/r1'])('a contractor still opens the existing report %s', (path) => {
    role = 'contractor';
    renderAt(path, <CertificateEditorGuard>editor</CertificateEditorGuard>);
    expect(screen.getByText('editor')).toBeInTheDocument();
    expect(navigate).not.toHaveBeenCalled();
  });

  it.each([
    ['admin', true],
    ['qs', true],
    ['employee', true],
    ['office_staff', true],
    ['contractor', false],
    [null, false],
  ])('the dashboard offers "New Report" to %s: %s', (who, offered) => {
    role = who;
    renderAt('/dashboard', <DashboardPage />);
    expect(screen.getByRole('heading', {name: 'Dashboard'})).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Create new report'}) !== null).toBe(offered);
  });

  it('the dashboard shows the solar array test as "Coming soon" and explains it instead of opening it', async () => {
    role = 'admin';
    renderAt('/dashboard', <DashboardPage />);
    await userEvent.click(screen.getByRole('button', {name: 'Create new report'}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Solar PV/}));
    const solar = screen.getByRole('menuitem', {name: /Solar Array Test/});
    expect(solar).toHaveTextContent('Coming soon');
    await userEvent.click(solar);
    const dialog = await screen.findByRole('alertdialog', {name: 'Solar Array Test - Coming Soon'});
    expect(dialog).toHaveTextContent('The Solar PV Array Test Report is currently disabled.');
    expect(navigate).not.toHaveBeenCalled();
    await userEvent.click(within(dialog).getByRole('button', {name: 'OK'}));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });
});
