import '../ui/test-setup.ts';
import {cleanup, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const state = vi.hoisted(() => ({mfa: {mfaEnabled: true, companyRequiresMfa: true}, calls: [] as [string, RequestInit | undefined][]}));
vi.mock('@rocicorp/zero/react', () => ({useQuery: () => [{id: 'u1', email: 'me@example.test', signatureUrl: null}, {type: 'complete'}]}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'employee', companyId: 'co'}})}));
vi.mock('../auth/OfflinePinCard.tsx', () => ({OfflinePinCard: () => <div>Offline Login PIN</div>}));
vi.mock('../instruments/TesterEquipmentDefaultsCard.tsx', () => ({TesterEquipmentDefaultsCard: () => <div>Default test equipment</div>}));
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status, headers: {'content-type': 'application/json'}});
const fetchMock = vi.hoisted(() => vi.fn());
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), loading: vi.fn(() => 't'), dismiss: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast: toasts}));

const {AccountSettingsPage} = await import('./AccountSettingsPage.tsx');

describe('AccountSettingsPage', () => {
  beforeEach(() => {
    state.calls = [];
    Object.values(toasts).forEach((fn) => fn.mockClear());
    fetchMock.mockReset();
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
      state.calls.push([url, init]);
      if (url.endsWith('/api/mfa/status')) return json(state.mfa);
      if (url.endsWith('/api/sessions')) {
        return json({
          sessions: [
            {id: 's1', userAgent: 'Mozilla/5.0 (Windows NT 10.0)', isCurrent: true, createdAt: '2026-01-02T10:00:00Z', ipAddress: '127.0.0.1'},
            {id: 's2', userAgent: null, isCurrent: false, createdAt: 'garbage', ipAddress: null},
          ],
          maxActiveSessions: 3,
        });
      }
      if (url.endsWith('/api/change-password')) return json({detail: 'Current password is incorrect.'}, 400);
      return json({});
    });
  });
  afterEach(cleanup);

  it('reports mismatched passwords before the length rule, and the server refusal after', async () => {
    render(<AccountSettingsPage />);
    await userEvent.type(screen.getByLabelText('Current Password', {selector: '#current-password'}), 'old-one');
    await userEvent.type(screen.getByLabelText('New Password'), 'short');
    await userEvent.type(screen.getByLabelText('Confirm New Password'), 'shorx');
    await userEvent.click(screen.getByRole('button', {name: 'Update Password'}));
    expect(screen.getByText('The new passwords do not match. Please re-enter them.')).toBeInTheDocument();
    expect(state.calls.some(([url]) => url.endsWith('/api/change-password'))).toBe(false);
    await userEvent.clear(screen.getByLabelText('New Password'));
    await userEvent.clear(screen.getByLabelText('Confirm New Password'));
    await userEvent.type(screen.getByLabelText('New Password'), 'long-enough');
    await userEvent.type(screen.getByLabelText('Confirm New Password'), 'long-enough');
    await userEvent.click(screen.getByRole('button', {name: 'Update Password'}));
    expect(await screen.findByText('Current password is incorrect.')).toBeInTheDocument();
    expect(toasts.error).toHaveBeenCalledWith('Update Failed', {description: 'Current password is incorrect.'});
  });

  it('keeps Disable MFA off while the company requires MFA, even with a code', async () => {
    render(<AccountSettingsPage />);
    await userEvent.type(await screen.findByLabelText('Authenticator code for security changes'), '123456');
    expect(screen.getByRole('button', {name: 'Disable MFA'})).toBeDisabled();
    expect(screen.getByRole('button', {name: 'Regenerate Codes'})).toBeEnabled();
  });

  it('lists sessions: the current one is in use, others can be revoked; odd entries read Unknown', async () => {
    render(<AccountSettingsPage />);
    expect(await screen.findByText('Up to 3 devices can be active at once.')).toBeInTheDocument();
    expect(await screen.findByRole('button', {name: 'In use'})).toBeDisabled();
    expect(screen.getByText('Unknown device')).toBeInTheDocument();
    expect(screen.getByText('Started Unknown')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Revoke'}));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith('Session revoked'));
    expect(state.calls.some(([url, init]) => url.endsWith('/api/sessions/s2') && init?.method === 'DELETE')).toBe(true);
  });

  it('refuses a GIF signature, opens the positioning dialog for a PNG and resets the input for the next choice', async () => {
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    render(<AccountSettingsPage />);
    const input = screen.getByTestId('signature-input');
    await userEvent.upload(input, new File(['g'], 'a.gif', {type: 'image/gif'}), {applyAccept: false});
    expect(toasts.error).toHaveBeenCalledWith('Unsupported image', {description: 'Choose a PNG, JPEG, or WebP image.'});
    const png = new File(['p'], 'sig.png', {type: 'image/png'});
    await userEvent.upload(input, png);
    expect(await screen.findByText('Position Your Signature')).toBeInTheDocument();
    expect((input as HTMLInputElement).value).toBe('');
  });

  it('shows the current e-mail from the synced row and checks the change form locally', async () => {
    render(<AccountSettingsPage />);
    expect(screen.getByTestId('current-email')).toHaveTextContent('me@example.test');
    await userEvent.click(screen.getByRole('button', {name: 'Request Email Change'}));
    expect(screen.getByText('Please enter a new email address.')).toBeInTheDocument();
  });
});
