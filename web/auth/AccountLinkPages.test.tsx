import '../ui/test-setup.ts';
import {StrictMode} from 'react';
import {act, cleanup, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const restart = vi.hoisted(() => vi.fn());
vi.mock('../platform/restart.ts', () => ({requestAppRestart: restart}));
const navigate = vi.hoisted(() => vi.fn());
vi.mock('../platform/router.tsx', () => ({useNavigate: () => navigate}));
vi.mock('../platform/networkState.ts', () => ({useNetworkState: () => ({status: 'online'})}));
vi.mock('../platform/analytics.tsx', () => ({useAnalytics: () => null}));

const {VerifyEmailPage, ResetPasswordPage, CheckEmailPage} = await import('./AccountLinkPages.tsx');
const {SignupPage} = await import('./SignupPage.tsx');
const {AUTH_TOKEN_KEY} = await import('./tokenStore.ts');
const liveChat = await import('../platform/liveChat.ts');

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status, headers: {'content-type': 'application/json'}});
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  navigate.mockReset();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

describe('VerifyEmailPage', () => {
  it('sends one request when its effect runs twice, and stores a token yet asks for sign-in when told to', async () => {
    window.history.replaceState(null, '', '/verify-email?token=tok-1');
    fetchMock.mockResolvedValue(json({access_token: 'header.payload.sig', requiresLogin: true}));
    render(
      <StrictMode>
        <VerifyEmailPage />
      </StrictMode>,
    );
    expect(await screen.findByText('Email Verified!')).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledOnce();
    expect(fetchMock.mock.calls[0]![0]).toMatch(/\/api\/verify-email\?token=tok-1$/);
    expect(screen.getByRole('link', {name: 'Sign in'})).toHaveAttribute('href', '/login');
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toContain('header.payload.sig');
    expect(restart).not.toHaveBeenCalled();
  });

  it("fails without a token and shows the server's words for a spent link", async () => {
    render(<VerifyEmailPage />);
    expect(await screen.findByText('No verification token found. Please check your email link.')).toBeInTheDocument();
    cleanup();
    window.history.replaceState(null, '', '/verify-email?token=spent');
    fetchMock.mockResolvedValue(json({detail: 'This link has expired or has already been used.'}, 400));
    render(<VerifyEmailPage />);
    expect(await screen.findByText('This link has expired or has already been used.')).toBeInTheDocument();
    expect(screen.getByText('Verification Failed')).toBeInTheDocument();
  });
});

describe('ResetPasswordPage', () => {
  it('refuses seven characters locally and sends eight', async () => {
    window.history.replaceState(null, '', '/reset-password?token=r1');
    fetchMock.mockResolvedValue(json({message: 'Done!'}));
    render(<ResetPasswordPage navigate={vi.fn()} />);
    await userEvent.type(await screen.findByLabelText('New Password'), 'seven77');
    await userEvent.type(screen.getByLabelText('Confirm Password'), 'seven77');
    await userEvent.click(screen.getByRole('button', {name: 'Reset Password'}));
    expect(screen.getByText('Password must be at least 8 characters long')).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();
    await userEvent.type(screen.getByLabelText('New Password'), '8');
    await userEvent.type(screen.getByLabelText('Confirm Password'), '8');
    await userEvent.click(screen.getByRole('button', {name: 'Reset Password'}));
    expect(await screen.findByText('Password Reset Successful!')).toBeInTheDocument();
    expect(JSON.parse(fetchMock.mock.calls[0]![1].body as string)).toEqual({token: 'r1', new_password: 'seven778'});
  });
});

describe('CheckEmailPage', () => {
  it('after a failed delivery asks to verify, and a successful resend turns to "Check Your Email"', async () => {
    fetchMock.mockResolvedValue(json({message: 'ok'}));
    render(<CheckEmailPage navigationState={{email: 'new@x.test', deliveryFailed: true}} />);
    expect(screen.getByText('Verify Your Email')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Resend Verification Email'}));
    expect(await screen.findByText('Verification email sent! Check your inbox.')).toBeInTheDocument();
    expect(screen.getByText('Check Your Email')).toBeInTheDocument();
  });

  it('keeps the address from the query on reload, and words the rate limit', async () => {
    window.history.replaceState(null, '', '/check-email?email=q%40x.test&delivery=failed');
    fetchMock.mockResolvedValue(json({detail: 'x'}, 429));
    render(<CheckEmailPage navigationState={null} />);
    expect(screen.getByTestId('check-email-address')).toHaveTextContent('q@x.test');
    await userEvent.click(screen.getByRole('button', {name: 'Resend Verification Email'}));
    expect(await screen.findByText('Too many requests. Please wait an hour before trying again.')).toBeInTheDocument();
  });

  it('offers the chat only when one is configured, connecting until its page loads', async () => {
    liveChat.configureLiveChat(null);
    const {unmount} = render(<CheckEmailPage navigationState={{email: 'a@x.test'}} />);
    expect(screen.queryByRole('button', {name: 'Still stuck? Chat with us'})).toBeNull();
    unmount();
    liveChat.configureLiveChat('https://chat.vendor.example/k');
    render(<CheckEmailPage navigationState={{email: 'a@x.test'}} />);
    await userEvent.click(screen.getByRole('button', {name: 'Still stuck? Chat with us'}));
    expect(screen.getByRole('button', {name: 'Connecting...'})).toBeDisabled();
    act(() => liveChat.markLiveChatLoaded());
    expect(screen.getByRole('button', {name: 'Still stuck? Chat with us'})).toBeEnabled();
    liveChat.configureLiveChat(null);
  });
});

describe('SignupPage', () => {
  async function fill({consent = true, position = ''} = {}) {
    render(<SignupPage />);
    await userEvent.type(screen.getByLabelText('Your Name'), 'Fay Founder');
    await userEvent.type(screen.getByLabelText('Email Address'), '  Fay@Example.TEST ');
    await userEvent.type(screen.getByLabelText('Company Name'), 'Fay Ltd');
    if (position) await userEvent.type(screen.getByLabelText('Position (optional)'), position);
    await userEvent.type(screen.getByLabelText('Password'), 'long-password');
    await userEvent.type(screen.getByLabelText('Confirm Password'), 'long-password');
    if (consent) await userEvent.click(screen.getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', {name: 'Create Account'}));
  }

  it('sends a normalised address without an empty position and goes to check-email', async () => {
    fetchMock.mockResolvedValue(json({userId: 'u', companyId: 'c', verificationEmailSent: false}));
    await fill();
    const body = JSON.parse(fetchMock.mock.calls[0]![1].body as string);
    expect(body).toEqual({email: 'fay@example.test', name: 'Fay Founder', password: 'long-password', company_name: 'Fay Ltd', acceptedTermsVersion: '2.0'});
    expect(navigate).toHaveBeenCalledWith('/check-email', {state: {email: 'fay@example.test', deliveryFailed: true}});
  });

  it('asks for consent before any request', async () => {
    await fill({consent: false});
    expect(screen.getByText('Please confirm business registration and accept the terms to continue.')).toBeInTheDocument();
    expect(screen.getByRole('checkbox')).toHaveFocus();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
