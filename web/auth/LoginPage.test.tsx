import '../ui/test-setup.ts';
import {webcrypto} from 'node:crypto';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {resetNetworkState} from '../platform/networkState.ts';
import {AuthProvider} from './AuthProvider.tsx';
import {KNOWN_USERS_KEY, type KnownUser} from './knownUsers.ts';
import {LoginPage} from './LoginPage.tsx';
import {setOfflinePin} from './offlinePin.ts';
import {OFFLINE_NOT_SET_UP, OFFLINE_UNKNOWN_EMAIL} from './OfflineSignIn.tsx';

const toastInfo = vi.fn();
vi.mock('sonner', async (original) => ({
  ...(await original<typeof import('sonner')>()),
  toast: Object.assign(vi.fn(), {info: (m: string) => toastInfo(m), error: vi.fn(), success: vi.fn()}),
}));
if (!globalThis.crypto?.subtle) vi.stubGlobal('crypto', webcrypto);

const API = 'http://127.0.0.1:8000';
const navigate = vi.fn();
let online = true;
let fetchMock: ReturnType<typeof vi.fn>;
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), {status, headers: {'Content-Type': 'application/json'}});

const ann: KnownUser = {
  id: 'u1',
  name: 'Ann Marie Lee',
  email: 'ann@example.com',
  role: 'admin',
  companyId: 'c1',
  position: null,
  mfaEnabled: false,
  companyRequiresMfa: false,
};

function renderPage() {
  return render(
    <AuthProvider navigate={navigate} apiBaseUrl={API}>
      <LoginPage />
    </AuthProvider>,
  );
}

const title = () => screen.getByTestId('auth-title').textContent;

beforeEach(() => {
  localStorage.clear();
  navigate.mockReset();
  toastInfo.mockReset();
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  fetchMock = vi.fn(async (input: string) => {
    if (String(input).includes('/health')) return json(200, {status: 'ok'});
    throw new Error(`unexpected request ${input}`);
  });
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  resetNetworkState();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('offline', () => {
  beforeEach(() => {
    online = false;
    resetNetworkState();
  });

  it('lists the known accounts and unlocks one with its PIN', async () => {
    const bo = {...ann, id: 'u2', name: 'Bo', email: 'bo@example.com'};
    localStorage.setItem(KNOWN_USERS_KEY, JSON.stringify([ann, bo]));
    await setOfflinePin('u1', '123456');
    renderPage();
    await waitFor(() => expect(title()).toBe('Offline Access'));
    expect(screen.getByText('Access is limited to previously synced accounts.')).toBeInTheDocument();
    expect(screen.getByText('AL')).toBeInTheDocument();
    expect(screen.getByText('BO')).toBeInTheDocument();

    fireEvent.click(screen.getByText('Bo'));
    expect(screen.getByRole('alert').textContent).toBe(OFFLINE_NOT_SET_UP);

    fireEvent.click(screen.getByText('Ann Marie Lee'));
    expect(title()).toBe('Offline unlock');
    fireEvent.change(screen.getByLabelText('Offline PIN'), {target: {value: '654321'}});
    fireEvent.click(screen.getByRole('button', {name: 'Unlock'}));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Incorrect offline PIN.'));

    fireEvent.change(screen.getByLabelText('Offline PIN'), {target: {value: '123456'}});
    fireEvent.click(screen.getByRole('button', {name: 'Unlock'}));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith('/dashboard'));
    expect(toastInfo).toHaveBeenCalledWith('Offline mode activated for Ann Marie Lee.');
    expect(fetchMock.mock.calls.filter(([url]) => !String(url).includes('/health'))).toEqual([]);
  });

  it('looks a typed address up among the known accounts, with the password field off', async () => {
    localStorage.setItem(KNOWN_USERS_KEY, JSON.stringify([ann]));
    await setOfflinePin('u1', '123456');
    renderPage();
    await waitFor(() => expect(title()).toBe('Offline Access'));
    fireEvent.click(screen.getByRole('button', {name: 'Use a different account'}));
    expect(title()).toBe('Sign in to your account');
    const password = screen.getByPlaceholderText('Password not required offline');
    expect(password).toBeDisabled();
    expect(screen.queryByRole('button', {name: 'Forgot password?'})).toBeNull();

    fireEvent.change(screen.getByLabelText('Email'), {target: {value: 'nobody@example.com'}});
    fireEvent.submit(screen.getByLabelText('Email').closest('form')!);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(OFFLINE_UNKNOWN_EMAIL));

    fireEvent.change(screen.getByLabelText('Email'), {target: {value: '  ANN@example.com '}});
    fireEvent.submit(screen.getByLabelText('Email').closest('form')!);
    await waitFor(() => expect(title()).toBe('Offline unlock'));
  });
});

describe('online', () => {
  beforeEach(() => {
    online = true;
    resetNetworkState({apiBaseUrl: API});
  });

  function answerLogin(body: unknown, status = 200) {
    fetchMock.mockImplementation(async (input: string, init: RequestInit) => {
      const url = String(input);
      if (url.includes('/health')) return json(200, {status: 'ok'});
      if (url.endsWith('/api/login')) return json(status, body);
      return routes(url, init);
    });
  }
  let routes: (url: string, init: RequestInit) => Response = (url) => {
    throw new Error(`unexpected request ${url}`);
  };

  async function signIn() {
    fireEvent.change(screen.getByLabelText('Email'), {target: {value: 'ann@example.com'}});
    fireEvent.change(screen.getByLabelText('Password'), {target: {value: 'pw'}});
    await act(async () => {
      fireEvent.submit(screen.getByLabelText('Email').closest('form')!);
    });
  }

  it('refuses a reset request for an address without a dotted domain, without a request', async () => {
    renderPage();
    fireEvent.change(screen.getByLabelText('Email'), {target: {value: 'ann@example'}});
    fireEvent.click(screen.getByRole('button', {name: 'Forgot password?'}));
    expect(screen.getByRole('alert').textContent).toBe('Enter a valid email address.');
    expect(screen.getByLabelText('Email')).toHaveAttribute('aria-invalid', 'true');
    expect(fetchMock.mock.calls.filter(([url]) => String(url).includes('forgot'))).toEqual([]);
  });

  it('checks the code locally, and starts again when the challenge is spent', async () => {
    routes = (url, init) => {
      expect(url).toBe(`${API}/api/mfa/login/verify`);
      expect(JSON.parse(String(init.body))).toEqual({challengeToken: 'ch-1', recoveryCode: 'whatever'});
      return json(409, {detail: 'This sign-in attempt has already been completed. Please sign in again.'});
    };
    answerLogin({requiresMfa: true, challengeToken: 'ch-1'});
    renderPage();
    await signIn();
    expect(title()).toBe('Verify it is you');
    const codeField = document.getElementById('mfaCode') as HTMLInputElement;
    fireEvent.change(codeField, {target: {value: '12345'}});
    fireEvent.submit(codeField.closest('form')!);
    expect(screen.getByRole('alert').textContent).toBe('Enter the 6-digit code from your authenticator app.');

    fireEvent.click(screen.getByRole('button', {name: 'Use recovery code'}));
    expect(screen.getByText('Recovery Code')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('ABCD-1234'), {target: {value: 'whatever'}});
    await act(async () => {
      fireEvent.submit(screen.getByPlaceholderText('ABCD-1234').closest('form')!);
    });
    await waitFor(() => expect(title()).toBe('Sign in to your account'));
    expect(screen.getByRole('alert').textContent).toBe('This sign-in attempt has already been completed. Please sign in again.');
  });

  it('shows the set-up, then the recovery codes, and holds Continue without a token', async () => {
    routes = (url) => {
      if (url.endsWith('/api/mfa/setup/begin')) return json(200, {qrDataUrl: 'data:image/png;base64,AAAA', manualKey: 'ABCDEFGH'});
      if (url.endsWith('/api/mfa/setup/confirm')) return json(200, {recoveryCodes: ['AAAA-1111', 'BBBB-2222']});
      throw new Error(url);
    };
    answerLogin({requiresMfaSetup: true, challengeToken: 'ch-2'});
    renderPage();
    await signIn();
    expect(title()).toBe('Secure your account');
    expect(screen.getByAltText('MFA setup QR code')).toHaveAttribute('src', 'data:image/png;base64,AAAA');
    expect(screen.getByText('ABCDEFGH')).toBeInTheDocument();
    const codeField = document.getElementById('mfaCode') as HTMLInputElement;
    fireEvent.change(codeField, {target: {value: '123456'}});
    await act(async () => {
      fireEvent.submit(codeField.closest('form')!);
    });
    await waitFor(() => expect(screen.getByText('MFA is enabled')).toBeInTheDocument());
    expect(screen.getByText('AAAA-1111')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Continue'})).toBeDisabled();
  });

  it('offers the resend button under an unverified refusal', async () => {
    answerLogin({detail: 'Email not verified. Check your inbox for the verification link.'}, 403);
    renderPage();
    await signIn();
    expect(screen.getByRole('alert').textContent).toMatch(/email not verified/i);
    expect(screen.getByRole('button', {name: 'Resend verification email'})).toBeInTheDocument();
  });
});
