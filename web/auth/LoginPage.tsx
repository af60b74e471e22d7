import {useEffect, useRef, useState, type FormEvent} from 'react';
import {BluetoothIcon, ListChecksIcon, LockIcon, LogInIcon, MailIcon, ScanLineIcon, ShieldCheckIcon, WifiOffIcon} from 'lucide-react';
import {API_BASE_URL} from '../platform/config.ts';
import {useNetworkState} from '../platform/networkState.ts';
import {authFetch} from '../data/authFetch.ts';
import {INVALID_EMAIL_MESSAGE, MfaChallengeError, readApiErrorMessage} from '../data/apiErrors.ts';
import {Button} from '../ui/button.tsx';
import {Input} from '../ui/input.tsx';
import {OtpInput} from '../ui/otp-input.tsx';
import {PasswordInput} from '../ui/password-input.tsx';
import {useAuth} from './AuthProvider.tsx';
import {AuthField} from './AuthField.tsx';
import {AuthSubmitButton} from './AuthSubmitButton.tsx';
import {normaliseEmail, readKnownUsers, type KnownUser} from './knownUsers.ts';
import {hasOfflinePin} from './offlinePin.ts';
import {OFFLINE_NOT_SET_UP, OFFLINE_STORAGE_FAILED, OFFLINE_UNKNOWN_EMAIL, OfflinePinForm, OfflineProfileList} from './OfflineSignIn.tsx';
import {PLATFORM_CAPABILITIES} from './platformCapabilities.ts';
import {ResendVerificationButton} from './ResendVerificationButton.tsx';

const CODE_HINT = 'Enter the 6-digit code from your authenticator app.';
const RECOVERY_HINT = 'Enter one of the recovery codes you saved when setting up MFA.';

interface PendingChallenge {
  token: string;
  email: string;
  setupRequired: boolean;
}

/** A non-empty local part, one "@", and a domain with a dot that has characters on both sides. */
function looksLikeEmail(value: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);
}

function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function ErrorBox({message, id}: {message: string | null; id?: string}) {
  if (!message) return null;
  return (
    <div id={id} role="alert" className="auth-error-message rounded-md border border-destructive/30 bg-destructive/10 p-3 text-sm text-destructive">
      {message}
    </div>
  );
}

const FEATURES = [
  {icon: BluetoothIcon, title: 'Veltrace™ Bluetooth', text: 'Connect your Megger MFT-X1 and stream test results instantly'},
  {icon: ScanLineIcon, title: 'Tablora™ OCR', text: 'Scan physical boards and handwritten schedules in seconds'},
  {icon: ListChecksIcon, title: 'Bulk Observations Builder', text: 'Paste your rough site notes; get perfect BS 7671 codes instantly'},
];

export function LoginPage() {
  const {login, verifyMfaLogin, confirmRequiredMfaSetup, completeAuthWithToken, offlineLogin} = useAuth();
  const online = useNetworkState().status !== 'offline';

  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [challenge, setChallenge] = useState<PendingChallenge | null>(null);
  const [code, setCode] = useState('');
  const [useRecoveryCode, setUseRecoveryCode] = useState(false);
  const [qrDataUrl, setQrDataUrl] = useState<string | null>(null);
  const [manualKey, setManualKey] = useState<string | null>(null);
  const [recoveryCodes, setRecoveryCodes] = useState<string[] | null>(null);
  const [heldToken, setHeldToken] = useState('');
  const [knownUsers, setKnownUsers] = useState<KnownUser[]>([]);
  const [offlineAccount, setOfflineAccount] = useState<KnownUser | null>(null);
  const [useDifferentAccount, setUseDifferentAccount] = useState(false);

  const emailRef = useRef<HTMLInputElement | null>(null);
  const codeRef = useRef<HTMLInputElement | null>(null);
  const busyRef = useRef(false);

  // The known accounts are read afresh every time the page goes offline.
  useEffect(() => {
    if (online) return;
    try {
      setKnownUsers(readKnownUsers());
    } catch {
      setKnownUsers([]);
    }
  }, [online]);

  useEffect(() => {
    if (challenge && !busy && !recoveryCodes) codeRef.current?.focus();
  }, [challenge, busy, useRecoveryCode, recoveryCodes]);

  const startBusy = () => {
    busyRef.current = true;
    setBusy(true);
  };
  const endBusy = () => {
    busyRef.current = false;
    setBusy(false);
  };

  const beginRequiredSetup = async (challengeToken: string) => {
    const response = await authFetch(`${API_BASE_URL}/api/mfa/setup/begin`, {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({challengeToken}),
      credentials: 'include',
    });
    if (!response.ok) throw new Error(await readApiErrorMessage(response, 'Failed to start MFA setup.'));
    const answer = (await response.json()) as {qrDataUrl?: unknown; manualKey?: unknown};
    setQrDataUrl(typeof answer.qrDataUrl === 'string' ? answer.qrDataUrl : null);
    setManualKey(typeof answer.manualKey === 'string' ? answer.manualKey : null);
  };

  const signInOffline = (normalised: string) => {
    let accounts: KnownUser[];
    try {
      accounts = readKnownUsers();
    } catch {
      setError(OFFLINE_STORAGE_FAILED);
      return;
    }
    const account = accounts.find((candidate) => normaliseEmail(candidate.email) === normalised);
    if (!account) setError(OFFLINE_UNKNOWN_EMAIL);
    else if (!hasOfflinePin(account.id)) setError(OFFLINE_NOT_SET_UP);
    else setOfflineAccount(account);
  };

  const submitSignIn = async (event: FormEvent) => {
    event.preventDefault();
    if (busyRef.current) return;
    const normalised = normaliseEmail(email);
    setEmail(normalised);
    setError(null);
    setSuccess(null);
    startBusy();
    try {
      if (!online) {
        signInOffline(normalised);
        return;
      }
      const answer = await login(normalised, password);
      if (answer.requiresMfa) {
        setChallenge({token: answer.challengeToken, email: normalised, setupRequired: false});
        setCode('');
        setUseRecoveryCode(false);
      } else if (answer.requiresMfaSetup) {
        await beginRequiredSetup(answer.challengeToken);
        setChallenge({token: answer.challengeToken, email: normalised, setupRequired: true});
        setCode('');
        setUseRecoveryCode(false);
      }
    } catch (caught) {
      setError(errorMessage(caught, 'An unknown error occurred'));
    } finally {
      endBusy();
    }
  };

  const forgotPassword = async () => {
    setError(null);
    setSuccess(null);
    const field = emailRef.current;
    const value = normaliseEmail(field?.value ?? email);
    if ((field && !field.checkValidity()) || !looksLikeEmail(value)) {
      setError(INVALID_EMAIL_MESSAGE);
      field?.focus();
      return;
    }
    startBusy();
    try {
      const response = await fetch(`${API_BASE_URL}/api/forgot-password`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({email: value}),
        credentials: 'omit',
      });
      if (!response.ok) {
        const message = await readApiErrorMessage(response, 'We couldn’t send the reset email. Please try again.');
        setError(message);
        if (message === INVALID_EMAIL_MESSAGE) field?.focus();
      } else {
        setSuccess('Password reset instructions have been sent to your email address.');
      }
    } catch {
      setError('We couldn’t request a reset email. Check your connection and try again.');
    } finally {
      endBusy();
    }
  };

  const submitMfa = async (event: FormEvent) => {
    event.preventDefault();
    if (!challenge || busyRef.current) return;
    if (!useRecoveryCode && !/^\d{6}$/.test(code)) {
      setError(CODE_HINT);
      codeRef.current?.focus();
      return;
    }
    setError(null);
    startBusy();
    try {
      if (challenge.setupRequired) {
        const result = await confirmRequiredMfaSetup(challenge.token, code);
        setRecoveryCodes(result.recoveryCodes);
        setHeldToken(result.accessToken ?? '');
      } else {
        await verifyMfaLogin(challenge.token, code, challenge.email, useRecoveryCode);
      }
    } catch (caught) {
      if (caught instanceof MfaChallengeError) {
        setChallenge(null);
        setCode('');
        setQrDataUrl(null);
        setManualKey(null);
      }
      setError(errorMessage(caught, 'MFA verification failed'));
    } finally {
      endBusy();
    }
  };

  const continueAfterSetup = async () => {
    if (!challenge || !heldToken) return;
    await completeAuthWithToken(heldToken, challenge.email);
  };

  const showProfiles = !online && knownUsers.length > 0 && !useDifferentAccount;
  let title: string;
  let subtitle: string;
  if (challenge) {
    title = challenge.setupRequired ? 'Secure your account' : 'Verify it is you';
    subtitle = 'Complete the extra security step to continue.';
  } else if (offlineAccount) {
    title = 'Offline unlock';
    subtitle = 'Enter your device PIN to open cached data.';
  } else if (showProfiles) {
    title = 'Offline Access';
    subtitle = 'You are offline. Select a profile to continue.';
  } else {
    title = 'Sign in to your account';
    subtitle = online ? 'Pick up exactly where you left off' : 'You are offline. Select a profile to continue.';
  }

  const invalidEmail = error === INVALID_EMAIL_MESSAGE;
  const showResend = online && !!error && error.toLowerCase().includes('email not verified');

  let body;
  if (challenge && recoveryCodes) {
    body = (
      <div className="space-y-4">
        <div className="rounded-md border border-emerald-300 bg-emerald-50 p-3 text-sm text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100">
          <p className="font-medium">MFA is enabled</p>
          <p>Save these recovery codes now. Each one can be used once if you lose your authenticator app.</p>
        </div>
        <ul className="ph-no-capture grid grid-cols-2 gap-2 font-mono text-sm" data-testid="recovery-codes">
          {recoveryCodes.map((recoveryCode) => (
            <li key={recoveryCode} className="rounded bg-muted px-2 py-1 text-center">
              {recoveryCode}
            </li>
          ))}
        </ul>
        <Button type="button" className="h-12 w-full" disabled={!heldToken} onClick={() => void continueAfterSetup()}>
          Continue
        </Button>
      </div>
    );
  } else if (challenge) {
    body = (
      <form className="space-y-4" onSubmit={(event) => void submitMfa(event)}>
        {challenge.setupRequired ? (
          <div className="space-y-3">
            <div className="rounded-md border border-sky-300 bg-sky-50 p-3 text-sm text-sky-900 dark:border-sky-800 dark:bg-sky-950 dark:text-sky-100">
              <p className="font-medium">MFA setup required</p>
              <p>Scan the QR code with an authenticator app, then enter the 6-digit code.</p>
            </div>
            {qrDataUrl && (
              <div className="flex flex-col items-center gap-2">
                <img src={qrDataUrl} alt="MFA setup QR code" width={176} height={176} className="ph-no-capture size-44 rounded bg-white p-1" />
                {manualKey && <code className="ph-no-capture rounded bg-muted px-2 py-1 font-mono text-xs break-all">{manualKey}</code>}
              </div>
            )}
          </div>
        ) : (
          <div className="flex justify-end">
            <Button
              type="button"
              variant="link"
              size="sm"
              onClick={() => {
                setUseRecoveryCode((value) => !value);
                setCode('');
                setError(null);
              }}
            >
              {useRecoveryCode ? 'Use authenticator code' : 'Use recovery code'}
            </Button>
          </div>
        )}
        <AuthField id="mfaCode" label={useRecoveryCode ? 'Recovery Code' : 'Authenticator Code'} icon={<ShieldCheckIcon />}>
          {useRecoveryCode ? (
            <Input
              className="auth-input"
              ref={codeRef}
              id="mfaCode"
              name="recoveryCode"
              autoComplete="off"
              autoCapitalize="none"
              spellCheck={false}
              placeholder="ABCD-1234"
              required
              disabled={busy}
              value={code}
              onChange={(event) => setCode(event.target.value)}
            />
          ) : (
            <OtpInput ref={codeRef} id="mfaCode" name="code" required disabled={busy} value={code} onChange={setCode} />
          )}
          <p className="text-xs text-muted-foreground">{useRecoveryCode ? RECOVERY_HINT : CODE_HINT}</p>
        </AuthField>
        <ErrorBox message={error} />
        <AuthSubmitButton
          icon={<ShieldCheckIcon />}
          idleText={challenge.setupRequired ? 'Enable MFA' : 'Verify'}
          loadingText="Verifying..."
          isLoading={busy}
          disabled={busy}
        />
      </form>
    );
  } else if (offlineAccount) {
    body = <OfflinePinForm account={offlineAccount} error={error} onError={setError} onBack={() => setOfflineAccount(null)} onUnlocked={offlineLogin} />;
  } else if (showProfiles) {
    body = (
      <div className="space-y-3">
        <OfflineProfileList
          accounts={knownUsers}
          onChoose={(account) => {
            setError(null);
            if (hasOfflinePin(account.id)) setOfflineAccount(account);
            else setError(OFFLINE_NOT_SET_UP);
          }}
          onUseDifferentAccount={() => {
            setError(null);
            setUseDifferentAccount(true);
          }}
        />
        <ErrorBox message={error} />
      </div>
    );
  } else {
    body = (
      <form method="post" className="space-y-4" onSubmit={(event) => void submitSignIn(event)}>
        <AuthField id="email" label="Email" icon={<MailIcon />}>
          <Input
            className="auth-input"
            ref={emailRef}
            id="email"
            name="username"
            type="email"
            required
            autoComplete="username"
            autoCapitalize="none"
            inputMode="email"
            spellCheck={false}
            placeholder="you@company.co.uk"
            value={email}
            aria-invalid={invalidEmail || undefined}
            aria-describedby={invalidEmail ? 'login-error' : undefined}
            onChange={(event) => {
              setEmail(event.target.value);
              if (invalidEmail) setError(null);
            }}
          />
        </AuthField>
        <AuthField id="password" label="Password" icon={<LockIcon />}>
          <PasswordInput
            className="auth-input"
            id="password"
            name="password"
            autoComplete="current-password"
            placeholder={online ? 'Enter your password' : 'Password not required offline'}
            required={online}
            disabled={!online}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          {online && (
            <div className="flex justify-end">
              <Button type="button" variant="link" size="sm" className="h-auto px-0" disabled={busy} onClick={() => void forgotPassword()}>
                Forgot password?
              </Button>
            </div>
          )}
        </AuthField>
        <ErrorBox message={error} id="login-error" />
        {showResend && <ResendVerificationButton email={normaliseEmail(email)} />}
        {success && (
          <div className="rounded-md border border-emerald-300 bg-emerald-50 p-3 text-sm text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100">
            {success}
          </div>
        )}
        <AuthSubmitButton icon={<LogInIcon />} idleText="Sign in" loadingText="Signing in..." isLoading={busy} disabled={busy} />
      </form>
    );
  }

  return (
    <div className="auth-page flex min-h-dvh bg-background text-foreground">
      <aside className="hidden flex-1 flex-col justify-center gap-10 bg-muted/40 p-12 lg:flex">
        <div className="auth-brand flex items-center gap-3">
          <img src="/icons/icon-96x96.png" alt="Kelvanor Logo" className="size-12 rounded-xl" />
          <span className="text-2xl font-semibold">Kelvanor</span>
        </div>
        <div className="auth-hero-copy space-y-8">
          <h1 className="text-4xl font-semibold tracking-tight">Welcome back. Let's get this done.</h1>
          <ul className="space-y-5">
            {FEATURES.map(({icon: Icon, title: featureTitle, text}) => (
              <li key={featureTitle} className="flex gap-3">
                <Icon className="mt-0.5 size-5 shrink-0 text-primary" />
                <span>
                  <span className="block font-medium">{featureTitle}</span>
                  <span className="block text-sm text-muted-foreground">{text}</span>
                </span>
              </li>
            ))}
          </ul>
        </div>
      </aside>
      <main className="flex w-full flex-col items-center justify-center p-6 lg:w-[500px] lg:flex-none">
        <div className="mb-6 flex items-center gap-2 lg:hidden">
          <img src="/icons/icon-96x96.png" alt="Kelvanor Logo" className="size-9 rounded-lg" />
          <span className="text-xl font-semibold">Kelvanor</span>
        </div>
        <div className="auth-card w-full max-w-md rounded-xl border bg-card p-6 shadow-sm">
          <div className="auth-form-panel space-y-5">
            <div className="space-y-1">
              <h2 className="text-2xl font-semibold" data-testid="auth-title">
                {title}
              </h2>
              <p className="text-sm text-muted-foreground">{subtitle}</p>
            </div>
            {!online && (
              <div className="flex gap-2 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-100">
                <WifiOffIcon className="mt-0.5 size-4 shrink-0" />
                <span>
                  <span className="block font-medium">Offline Mode</span>
                  Access is limited to previously synced accounts.
                </span>
              </div>
            )}
            {body}
          </div>
        </div>
        {PLATFORM_CAPABILITIES.canRegisterOrganization && (
          <p className="mt-6 text-sm text-muted-foreground">
            Don't have an account?{' '}
            {online ? (
              <a href="/signup" className="font-medium text-primary hover:underline">
                Sign up
              </a>
            ) : (
              <span aria-disabled="true" className="font-medium text-muted-foreground/60">
                Sign up
              </span>
            )}
          </p>
        )}
      </main>
    </div>
  );
}
