import {useEffect, useRef, useState, type FormEvent, type ReactNode} from 'react';
import {CheckCircle2Icon, KeyRoundIcon, Loader2Icon, LockIcon, MailIcon, ShieldCheckIcon, XCircleIcon} from 'lucide-react';
import {API_BASE_URL} from '../platform/config.ts';
import {requestAppRestart} from '../platform/restart.ts';
import {openLiveChat, useLiveChat} from '../platform/liveChat.ts';
import {authFetch} from '../data/authFetch.ts';
import {readApiErrorMessage} from '../data/apiErrors.ts';
import {Button} from '../ui/button.tsx';
import {PasswordInput} from '../ui/password-input.tsx';
import {AuthField} from './AuthField.tsx';
import {AuthSubmitButton} from './AuthSubmitButton.tsx';
import {PLATFORM_CAPABILITIES} from './platformCapabilities.ts';
import {storeToken} from './tokenStore.ts';

export const NO_TOKEN = 'No verification token found. Please check your email link.';

function tokenFromQuery(): string | null {
  if (typeof location === 'undefined') return null;
  return new URLSearchParams(location.search).get('token');
}

export function AuthCard({title, subtitle, children}: {title: ReactNode; subtitle?: ReactNode; children?: ReactNode}) {
  return (
    <div className="auth-page flex min-h-dvh items-center justify-center bg-background p-6 text-foreground">
      <div className="auth-card w-full max-w-md rounded-xl border bg-card p-6 shadow-sm">
        <div className="auth-form-panel space-y-5">
          <div className="auth-brand flex items-center gap-2">
            <img src="/icons/icon-96x96.png" alt="Kelvanor Logo" className="size-9 rounded-lg" />
            <span className="text-xl font-semibold">Kelvanor</span>
          </div>
          <div className="space-y-1">
            <h1 className="text-2xl font-semibold" data-testid="auth-title">
              {title}
            </h1>
            {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
          </div>
          {children}
        </div>
      </div>
    </div>
  );
}

export function ErrorBox({message}: {message: string | null}) {
  if (!message) return null;
  return (
    <div role="alert" className="auth-error-message rounded-md border border-destructive/30 bg-destructive/10 p-3 text-sm text-destructive">
      {message}
    </div>
  );
}

export function SuccessBox({children}: {children: ReactNode}) {
  return (
    <div className="rounded-md border border-emerald-300 bg-emerald-50 p-3 text-sm text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100">
      {children}
    </div>
  );
}

function LinkButton({href, children, variant = 'default'}: {href: string; children: ReactNode; variant?: 'default' | 'outline'}) {
  return (
    <Button asChild variant={variant} className="w-full">
      <a href={href}>{children}</a>
    </Button>
  );
}

type LinkState = {phase: 'loading'} | {phase: 'done'; message: string; signIn: boolean} | {phase: 'failed'; message: string};

// A verification link opened twice (or by a page whose effects run twice) sends one request.
const verifications = new Map<string, Promise<Response>>();

export function VerifyEmailPage() {
  const [state, setState] = useState<LinkState>({phase: 'loading'});

  useEffect(() => {
    const token = tokenFromQuery();
    if (!token) {
      setState({phase: 'failed', message: NO_TOKEN});
      return;
    }
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let pending = verifications.get(token);
    if (!pending) {
      pending = authFetch(`${API_BASE_URL}/api/verify-email?token=${encodeURIComponent(token)}`, {method: 'POST', credentials: 'include'});
      verifications.set(token, pending);
    }
    void (async () => {
      try {
        const response = (await pending).clone();
        if (!response.ok) {
          const message = await readApiErrorMessage(response, 'Verification failed. Please try again.');
          if (!cancelled) setState({phase: 'failed', message});
          return;
        }
        const body = (await response.json().catch(() => ({}))) as {access_token?: string; requiresLogin?: boolean; message?: string};
        const signIn = body.requiresLogin === true || !body.access_token;
        if (body.access_token) storeToken(body.access_token);
        if (cancelled) return;
        const message =
          body.message ?? (signIn ? 'Your email is verified. Sign in to continue.' : 'Your email has been verified. Redirecting you to the dashboard...');
        setState({phase: 'done', message, signIn});
        if (!signIn) timer = setTimeout(() => requestAppRestart({path: '/dashboard'}), 2_000);
      } catch (error) {
        if (!cancelled) setState({phase: 'failed', message: error instanceof Error && error.message ? error.message : 'Verification failed'});
      }
    })();
    return () => {
      cancelled = true;
      if (timer) clearTimeout(timer);
    };
  }, []);

  return (
    <AuthCard title={state.phase === 'loading' ? 'Verifying Your Email' : state.phase === 'done' ? 'Email Verified!' : 'Verification Failed'}>
      <div role="status" aria-live="polite" aria-atomic="true" className="space-y-4">
        {state.phase === 'loading' && (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2Icon className="size-4 animate-spin" />
            Please wait while we verify your email address...
          </p>
        )}
        {state.phase === 'done' && (
          <>
            <p className="flex items-center gap-2 text-sm">
              <CheckCircle2Icon className="size-4 text-emerald-600" />
              {state.message}
            </p>
            {state.signIn ? <LinkButton href="/login">Sign in</LinkButton> : <p className="text-sm text-muted-foreground">Redirecting...</p>}
          </>
        )}
        {state.phase === 'failed' && (
          <>
            <p className="flex items-center gap-2 text-sm text-destructive">
              <XCircleIcon className="size-4" />
              {state.message}
            </p>
            <LinkButton href="/login">Go to Login</LinkButton>
            <p className="text-sm text-muted-foreground">If you still need to verify your email, sign in to request a new link.</p>
          </>
        )}
      </div>
    </AuthCard>
  );
}

export function ConfirmEmailChangePage() {
  const [state, setState] = useState<LinkState>({phase: 'loading'});
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const token = tokenFromQuery();
    if (!token) {
      setState({phase: 'failed', message: NO_TOKEN});
      return;
    }
    void (async () => {
      try {
        const response = await fetch(`${API_BASE_URL}/api/confirm-email-change?token=${encodeURIComponent(token)}`, {method: 'POST', credentials: 'include'});
        if (!response.ok) {
          setState({phase: 'failed', message: await readApiErrorMessage(response, 'Email change confirmation failed')});
          return;
        }
        setState({phase: 'done', message: 'Your email address has been updated. Please log in with your new email address.', signIn: true});
      } catch (error) {
        setState({phase: 'failed', message: error instanceof Error && error.message ? error.message : 'Email change confirmation failed'});
      }
    })();
  }, []);

  return (
    <AuthCard title={state.phase === 'loading' ? 'Confirming Email Change' : state.phase === 'done' ? 'Email Changed Successfully!' : 'Email Change Failed'}>
      <div role="status" aria-live="polite" aria-atomic="true" className="space-y-4">
        {state.phase === 'loading' && <p className="text-sm text-muted-foreground">Please wait while we update your email address...</p>}
        {state.phase === 'done' && (
          <>
            <p className="text-sm">{state.message}</p>
            <LinkButton href="/login">Log In with New Email</LinkButton>
          </>
        )}
        {state.phase === 'failed' && (
          <>
            <p className="text-sm text-destructive">{state.message}</p>
            <LinkButton href="/settings/account">Try Again from Settings</LinkButton>
            <LinkButton href="/login" variant="outline">
              Go to Login
            </LinkButton>
          </>
        )}
      </div>
    </AuthCard>
  );
}

export function ResetPasswordPage({navigate = (path: string) => location.assign(path)}: {navigate?: (path: string) => void}) {
  const [token, setToken] = useState<string | null | undefined>(undefined);
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  useEffect(() => setToken(tokenFromQuery()), []);
  useEffect(() => {
    if (!done) return;
    const timer = setTimeout(() => navigate('/login'), 3_000);
    return () => clearTimeout(timer);
  }, [done, navigate]);

  if (token === undefined)
    return (
      <div className="flex min-h-dvh items-center justify-center">
        <Loader2Icon className="size-6 animate-spin" aria-label="Loading" />
      </div>
    );
  if (!token) {
    return (
      <AuthCard title="Invalid Reset Link" subtitle="No reset token provided. Please use the link from your email.">
        <LinkButton href="/login">Return to Login</LinkButton>
      </AuthCard>
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (password.length < 8) return setError('Password must be at least 8 characters long');
    if (password !== confirm) return setError('Passwords do not match');
    setSending(true);
    try {
      const response = await fetch(`${API_BASE_URL}/api/reset-password`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({token, new_password: password}),
        credentials: 'omit',
      });
      if (!response.ok) {
        setError(await readApiErrorMessage(response, 'We couldn’t reset your password. Please try again.'));
        return;
      }
      const body = (await response.json().catch(() => ({}))) as {message?: string};
      setDone(body.message || 'Password has been reset successfully!');
    } catch {
      setError('We couldn’t reset your password. Check your connection and try again.');
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="auth-page flex min-h-dvh bg-background text-foreground">
      <aside className="hidden flex-1 flex-col justify-center gap-6 bg-muted/40 p-12 lg:flex">
        <div className="text-sm font-medium text-primary">Reset Your Password</div>
        <h2 className="text-4xl font-semibold tracking-tight">Secure Account Recovery</h2>
        <p className="text-muted-foreground">Create a strong password to protect your Kelvanor account and keep your electrical inspection reports secure.</p>
        <ul className="space-y-4">
          <li className="flex gap-3">
            <ShieldCheckIcon className="size-5 text-primary" />
            <span>
              <span className="block font-medium">Strong Password Required</span>
              <span className="text-sm text-muted-foreground">Minimum 8 characters for security</span>
            </span>
          </li>
          <li className="flex gap-3">
            <KeyRoundIcon className="size-5 text-primary" />
            <span>
              <span className="block font-medium">One-Time Link</span>
              <span className="text-sm text-muted-foreground">This reset link expires in 1 hour</span>
            </span>
          </li>
        </ul>
      </aside>
      <main className="flex w-full flex-col items-center justify-center p-6 lg:w-[500px] lg:flex-none">
        <div className="auth-card w-full max-w-md rounded-xl border bg-card p-6 shadow-sm">
          <div className="auth-form-panel space-y-5">
            <div className="space-y-1">
              <h1 className="text-2xl font-semibold" data-testid="auth-title">
                Create New Password
              </h1>
              <p className="text-sm text-muted-foreground">Enter your new password below</p>
            </div>
            {done ? (
              <SuccessBox>
                <div className="font-medium">Password Reset Successful!</div>
                <div>{done}</div>
                <div>Redirecting to login page...</div>
              </SuccessBox>
            ) : (
              <form className="space-y-4" onSubmit={(event) => void submit(event)}>
                <AuthField id="reset-password" label="New Password" icon={<LockIcon />}>
                  <PasswordInput
                    className="auth-input"
                    id="reset-password"
                    autoComplete="new-password"
                    placeholder="Enter new password (min. 8 characters)"
                    value={password}
                    onChange={(e) => setPassword(e.target.value)}
                  />
                </AuthField>
                <AuthField id="reset-confirm" label="Confirm Password" icon={<LockIcon />}>
                  <PasswordInput
                    className="auth-input"
                    id="reset-confirm"
                    autoComplete="new-password"
                    placeholder="Confirm new password"
                    value={confirm}
                    onChange={(e) => setConfirm(e.target.value)}
                  />
                </AuthField>
                <ErrorBox message={error} />
                <AuthSubmitButton
                  icon={<KeyRoundIcon />}
                  idleText="Reset Password"
                  loadingText="Resetting Password..."
                  isLoading={sending}
                  disabled={sending || !password || !confirm}
                />
                <p className="text-center text-sm text-muted-foreground">
                  Remember your password?{' '}
                  <a href="/login" className="font-medium text-primary">
                    Back to Login
                  </a>
                </p>
              </form>
            )}
          </div>
        </div>
        <p className="mt-6 text-xs text-muted-foreground">Secure password reset powered by Kelvanor</p>
      </main>
    </div>
  );
}

export interface CheckEmailState {
  email?: string;
  deliveryFailed?: boolean;
}

/** Shown only when a live chat is configured; the chat page asks the visitor for their details itself. */
function ChatWithUs() {
  const chat = useLiveChat();
  if (!chat.url) return null;
  const connecting = chat.open && !chat.loaded;
  return (
    <div className="flex justify-center">
      <Button type="button" size="sm" variant="ghost" disabled={connecting} onClick={() => openLiveChat()}>
        {connecting ? 'Connecting...' : 'Still stuck? Chat with us'}
      </Button>
    </div>
  );
}

export function CheckEmailPage({navigationState}: {navigationState?: CheckEmailState | null}) {
  const params = typeof location === 'undefined' ? new URLSearchParams() : new URLSearchParams(location.search);
  const email = navigationState?.email ?? params.get('email') ?? '';
  const deliveryFailed = navigationState?.deliveryFailed ?? params.get('delivery') === 'failed';
  const [sending, setSending] = useState(false);
  const [resent, setResent] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const failedView = deliveryFailed && !resent;

  const resend = async () => {
    if (!email) return setError('No email address found. Please try signing up again.');
    setError(null);
    setNotice(null);
    setSending(true);
    try {
      const response = await fetch(`${API_BASE_URL}/api/resend-verification?email=${encodeURIComponent(email)}`, {method: 'POST', credentials: 'omit'});
      if (response.status === 429) setError('Too many requests. Please wait an hour before trying again.');
      else if (!response.ok) setError(await readApiErrorMessage(response, 'Failed to resend verification email'));
      else {
        setResent(true);
        setNotice('Verification email sent! Check your inbox.');
      }
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Failed to resend verification email');
    } finally {
      setSending(false);
    }
  };

  return (
    <AuthCard
      title={failedView ? 'Verify Your Email' : 'Check Your Email'}
      subtitle={failedView ? 'Request a verification link for' : "We've sent a verification link to"}
    >
      {email && (
        <div className="rounded-md border bg-muted/40 p-3 text-center font-medium" data-testid="check-email-address">
          {email}
        </div>
      )}
      {deliveryFailed && !resent && (
        <ErrorBox message="Your account was created, but the verification email could not be sent. Use Resend Verification Email below to try again." />
      )}
      <ol className="list-decimal space-y-1 pl-5 text-sm">
        <li>Open the email from Kelvanor</li>
        <li>Click the "Verify Email Address" button</li>
        <li>You'll be logged in automatically</li>
      </ol>
      <ErrorBox message={error} />
      {notice && <SuccessBox>{notice}</SuccessBox>}
      <Button type="button" variant="outline" className="w-full" disabled={sending} onClick={() => void resend()}>
        <MailIcon />
        {sending ? 'Sending...' : 'Resend Verification Email'}
      </Button>
      <hr />
      <p className="text-center text-sm text-muted-foreground">
        Already verified?{' '}
        <a href="/login" className="font-medium text-primary">
          Sign in
        </a>
        {PLATFORM_CAPABILITIES.canRegisterOrganization && (
          <>
            {' '}
            ·{' '}
            <a href="/signup" className="font-medium text-primary">
              Back to sign up
            </a>
          </>
        )}
      </p>
      <p className="text-center text-xs text-muted-foreground">Didn't receive the email? Check your spam folder.</p>
      <ChatWithUs />
    </AuthCard>
  );
}
