import '../ui/test-setup.ts';
import {cleanup, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const state = vi.hoisted(() => ({
  viewer: {id: 'admin-1', role: 'admin', companyId: 'co', name: 'Ada'},
  member: {
    id: 'm-1',
    name: 'Sam Sparks',
    email: 'sam@x.test',
    role: 'employee',
    position: null,
    companyId: 'co',
    mfaEnabled: false,
    emailVerified: true,
  } as Record<string, unknown>,
  members: [] as Record<string, unknown>[],
  account: {email: 'sam@x.test', emailVerified: true, pendingEmail: '', isSuspended: false, suspensionBlockedReason: ''},
  preview: {
    userName: 'Sam Sparks',
    userEmail: 'sam@x.test',
    userRole: 'employee',
    replacementUserName: 'Ada',
    impact: {transfer: {eicrReportsCreated: 0}, unassign: {}, clear: {}, delete: {}},
  },
  answers: new Map<string, {status: number; body: unknown}>(),
}));
vi.mock('@rocicorp/zero/react', () => ({
  useQuery: (query: {args?: unknown}) => {
    const args = (query as unknown as {args: Record<string, string>}).args ?? {};
    if ('companyId' in args) return [[], {type: 'complete'}];
    if (args.p0 === 'co') return [state.members, {type: 'complete'}];
    return [state.member, {type: 'complete'}];
  },
}));
vi.mock('../platform/router.tsx', () => ({
  useParams: () => ({id: 'm-1'}),
  useNavigate: () => vi.fn(),
  Link: ({href, children}: {href: string; children: unknown}) => <a href={href}>{children as string}</a>,
}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: state.viewer})}));
vi.mock('../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
const journal = vi.hoisted(() => ({run: vi.fn()}));
vi.mock('../offline/journal.ts', () => ({runJournaledMutation: journal.run}));
const fetchMock = vi.hoisted(() => vi.fn());
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), loading: vi.fn(() => 't'), dismiss: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast: toasts}));

const {UserDetailPage} = await import('./UserDetailPage.tsx');
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status, headers: {'content-type': 'application/json'}});

describe('UserDetailPage', () => {
  beforeEach(() => {
    state.viewer = {id: 'admin-1', role: 'admin', companyId: 'co', name: 'Ada'};
    state.member = {...state.member, id: 'm-1', role: 'employee', mfaEnabled: false};
    state.members = [{id: 'admin-1', role: 'admin'}, state.member];
    state.account = {email: 'sam@x.test', emailVerified: true, pendingEmail: '', isSuspended: false, suspensionBlockedReason: ''};
    state.answers.clear();
    journal.run.mockReset();
    Object.values(toasts).forEach((fn) => fn.mockClear());
    fetchMock.mockReset();
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
      const answer = state.answers.get(`${init?.method ?? 'GET'} ${url.replace(/^.*\/api/, '')}`);
      if (answer) return json(answer.body, answer.status);
      if (url.endsWith('/account')) return json(state.account);
      if (url.endsWith('/delete-preview')) return json(state.preview);
      return json({message: 'Done.'});
    });
  });
  afterEach(cleanup);

  it('enables Delete User for the name typed in other case with spaces, and reports an empty preview', async () => {
    render(<UserDetailPage />);
    await userEvent.click(screen.getByRole('button', {name: 'More user actions'}));
    expect(screen.getByRole('menuitem', {name: 'Reset MFA'})).toHaveAttribute('aria-disabled', 'true');
    await userEvent.click(screen.getByRole('menuitem', {name: 'Delete user'}));
    expect(await screen.findByText('No linked company data was found beyond account/session history.')).toBeInTheDocument();
    const confirm = screen.getByRole('button', {name: 'Delete User'});
    expect(confirm).toBeDisabled();
    await userEvent.type(screen.getByLabelText('Full name to confirm deletion'), '  sam SPARKS ');
    expect(confirm).toBeEnabled();
    await userEvent.click(confirm);
    await waitFor(() =>
      expect(toasts.success).toHaveBeenCalledWith('User deleted', {id: 't', description: 'Assignments were cleared and owned data was transferred.'}),
    );
    expect(fetchMock).toHaveBeenCalledWith(expect.stringMatching(/\/api\/users\/m-1$/), {method: 'DELETE'});
  });

  it('disables the recovery actions of a suspended member but keeps cancelling a pending change', async () => {
    state.account = {...state.account, isSuspended: true, pendingEmail: 'new@x.test', emailVerified: false};
    render(<UserDetailPage />);
    expect(await screen.findByText('Access suspended')).toBeInTheDocument();
    for (const name of ['Change email', 'Resend verification email', 'Send password-reset link', 'Resend email change link']) {
      expect(screen.getByRole('button', {name})).toBeDisabled();
    }
    expect(screen.getByRole('button', {name: 'Cancel email change'})).toBeEnabled();
    expect(screen.getByRole('button', {name: 'Reactivate access'})).toBeEnabled();
  });

  it('refuses the current address locally and shows a generic text for a bare Not Found', async () => {
    state.answers.set('POST /users/m-1/resend-verification', {status: 404, body: {detail: 'Not Found'}});
    state.account = {...state.account, emailVerified: false};
    render(<UserDetailPage />);
    await userEvent.click(await screen.findByRole('button', {name: 'Change email'}));
    await userEvent.type(screen.getByLabelText('New email address'), ' SAM@x.test ');
    await userEvent.click(screen.getByRole('button', {name: 'Send verification link'}));
    expect(screen.getByText('Enter a different email address.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    await userEvent.click(screen.getByRole('button', {name: 'Resend verification email'}));
    expect(await screen.findByText('The request could not be completed. Please try again.')).toBeInTheDocument();
  });

  it("edits one's own entry through the journal with the stored role; the role select is off", async () => {
    state.viewer = {id: 'm-1', role: 'admin', companyId: 'co', name: 'Sam'};
    state.member = {...state.member, role: 'admin'};
    state.members = [state.member];
    journal.run.mockResolvedValue('acknowledged');
    render(<UserDetailPage />);
    await userEvent.click(screen.getByRole('button', {name: 'Edit profile'}));
    expect(screen.getByRole('combobox', {name: 'Role'})).toBeDisabled();
    await userEvent.clear(screen.getByLabelText(/Full Name/));
    await userEvent.type(screen.getByLabelText(/Full Name/), 'Samuel Sparks');
    await userEvent.click(screen.getByRole('button', {name: 'Save Changes'}));
    await waitFor(() => expect(journal.run).toHaveBeenCalledOnce());
    expect((journal.run.mock.calls[0]![1] as {args: unknown}).args).toEqual({id: 'm-1', name: 'Samuel Sparks', position: null, role: 'admin', companyId: 'co'});
    expect(screen.queryByRole('button', {name: 'More user actions'})).not.toBeInTheDocument();
  });

  it('blocks demoting the only administrator', async () => {
    state.member = {...state.member, role: 'admin'};
    state.members = [state.member];
    render(<UserDetailPage />);
    await userEvent.click(screen.getByRole('button', {name: 'Edit profile'}));
    await userEvent.click(screen.getByRole('combobox', {name: 'Role'}));
    await userEvent.click(await screen.findByRole('option', {name: 'Employee'}));
    await userEvent.click(screen.getByRole('button', {name: 'Save Changes'}));
    expect(await screen.findByText('Action Blocked')).toBeInTheDocument();
    expect(fetchMock.mock.calls.some(([, init]) => (init as RequestInit | undefined)?.method === 'PATCH')).toBe(false);
  });
});
