import '../ui/test-setup.ts';
import {cleanup, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {User} from '../data/schema.ts';

const fetchMock = vi.hoisted(() => vi.fn());
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast: toasts}));

const {TeamMembersList, activeUsersLine} = await import('./TeamMembersList.tsx');
const {CreateUserDialog} = await import('./CreateUserDialog.tsx');
const {RolePermissionsButton} = await import('./RolePermissionsButton.tsx');

const member = (i: number, patch: Partial<User> = {}): User =>
  ({id: `u${i}`, name: `Member ${i}`, email: `m${i}@x.test`, role: 'employee', position: null, mfaEnabled: false, ...patch}) as User;
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status, headers: {'content-type': 'application/json'}});

afterEach(cleanup);
beforeEach(() => {
  fetchMock.mockReset();
  Object.values(toasts).forEach((fn) => fn.mockClear());
});

describe('TeamMembersList', () => {
  it.each([
    [0, 'No users found in the system'],
    [1, '1 active user in your organization'],
    [2, '2 active users in your organization'],
  ])('%i members read "%s"', (n, line) => {
    expect(activeUsersLine(n)).toBe(line);
  });

  it('shows a dash for no position, an unknown role as written, and renders only the rows in view', async () => {
    // jsdom lays nothing out: the box is 600 px high and each row 65 px, as in a browser.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const height = this.dataset.testid === 'team-scroll' ? 600 : 65;
      return {x: 0, y: 0, top: 0, left: 0, bottom: height, right: 800, width: 800, height, toJSON: () => ({})} as DOMRect;
    });
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight')!;
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {configurable: true, get: () => 65});
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
    Object.defineProperty(Element.prototype, 'clientHeight', {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset?.testid === 'team-scroll' ? 600 : 65;
      },
    });
    const users = [member(0, {role: 'wizard' as never, mfaEnabled: true}), ...Array.from({length: 199}, (_, i) => member(i + 1, {position: 'Electrician'}))];
    render(<TeamMembersList users={users} />);
    const rows = await screen.findAllByTestId('team-row');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(30);
    const first = within(rows[0]!);
    expect(first.getByText('—')).toBeInTheDocument();
    expect(first.getByText('wizard')).toBeInTheDocument();
    expect(first.getByText('Enabled')).toBeInTheDocument();
    expect(first.getByText('Member 0').closest('a')).toHaveAttribute('href', '/users/u0');
    vi.restoreAllMocks();
    Object.defineProperty(Element.prototype, 'clientHeight', clientHeight);
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', offsetHeight);
  });

  it('says so when there is nobody', () => {
    render(<TeamMembersList users={[]} />);
    expect(screen.getByText('Add your first team member to get started')).toBeInTheDocument();
  });
});

describe('CreateUserDialog', () => {
  async function fill(password: string, onOpenChange = vi.fn()) {
    render(<CreateUserDialog isOpen onOpenChange={onOpenChange} />);
    await userEvent.type(screen.getByLabelText('Name'), 'Nia New');
    await userEvent.type(screen.getByLabelText('Email'), 'nia@x.test');
    await userEvent.type(screen.getByLabelText('Password'), password);
    await userEvent.click(screen.getByRole('button', {name: 'Create User'}));
  }

  it('refuses a seven-character password without a request', async () => {
    await fill('seven77');
    expect(screen.getByText('Password must be at least 8 characters long.')).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends the form as typed, with an empty position, and warns when the mail could not go', async () => {
    fetchMock.mockResolvedValue(json({email_sent: false, message: 'Mail later.'}));
    await fill('eight888');
    expect(JSON.parse(fetchMock.mock.calls[0]![1].body as string)).toEqual({
      name: 'Nia New',
      email: 'nia@x.test',
      password: 'eight888',
      role: 'employee',
      position: '',
    });
    expect(toasts.warning).toHaveBeenCalledWith('Mail later.');
    expect(toasts.success).not.toHaveBeenCalled();
  });

  const QUEUED = 'User created. No mail server is configured, so the verification email is queued in the outbox.';
  const LINK = 'http://127.0.0.1:8000/verify-email?token=abc123';

  it.each([
    ['no mail server: stays open with the link', {email_sent: false, message: QUEUED, verification_link: LINK}, 'warning', true],
    ['sent: closes without a link', {email_sent: true, message: 'User created. A verification email has been sent.'}, 'success', false],
    ['not sent through a mail server: closes without a link', {email_sent: false, message: 'Mail later.'}, 'warning', false],
  ] as const)('%s', async (_name, answer, toastKind, linkShown) => {
    fetchMock.mockResolvedValue(json(answer));
    const onOpenChange = vi.fn();
    await fill('eight888', onOpenChange);
    await vi.waitFor(() => expect(toasts[toastKind]).toHaveBeenCalledTimes(1));
    if (!linkShown) {
      expect(onOpenChange).toHaveBeenCalledWith(false);
      expect(screen.queryByLabelText(/Verification link/)).toBeNull();
      return;
    }
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(await screen.findByText(QUEUED)).toBeInTheDocument();
    const link = screen.getByLabelText('Verification link for Nia New');
    expect(link).toHaveValue(LINK);
    expect(link).toHaveAttribute('readonly');
    await userEvent.click(screen.getByRole('button', {name: 'Done'}));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("shows the server's refusal in the dialog", async () => {
    fetchMock.mockResolvedValue(json({detail: 'An account with this email already exists.'}, 409));
    await fill('eight888');
    expect(await screen.findByRole('alert')).toHaveTextContent('An account with this email already exists.');
  });
});

describe('RolePermissionsButton', () => {
  it("tints the highlighted role's column", async () => {
    render(<RolePermissionsButton highlightRole="contractor" />);
    await userEvent.click(screen.getByRole('button', {name: 'View role permissions'}));
    const header = screen.getByRole('columnheader', {name: 'Contractor'});
    expect(header).toHaveAttribute('data-highlighted', 'true');
    expect(screen.getByRole('columnheader', {name: 'Admin'})).not.toHaveAttribute('data-highlighted');
    expect(screen.getByText('Contractors see only assigned certificates')).toBeInTheDocument();
  });
});
