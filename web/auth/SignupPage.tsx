import {useEffect, useRef, useState, type FormEvent} from 'react';
import {AlertCircleIcon, BriefcaseIcon, Building2Icon, LockIcon, MailIcon, UserIcon, UserPlusIcon, WifiOffIcon} from 'lucide-react';
import {useAnalytics} from '../platform/analytics.tsx';
import {API_BASE_URL} from '../platform/config.ts';
import {useNetworkState} from '../platform/networkState.ts';
import {useNavigate} from '../platform/router.tsx';
import {readApiErrorMessage} from '../data/apiErrors.ts';
import {
  campaignEventProperties,
  captureCampaignAttribution,
  PRIVACY_URL,
  readReferralAttribution,
  TERMS_URL,
  TERMS_VERSION,
  trackReferralSignup,
  trackRegistrationConversion,
} from './marketingAttribution.ts';
import {Checkbox} from '../ui/checkbox.tsx';
import {Input} from '../ui/input.tsx';
import {PasswordInput} from '../ui/password-input.tsx';
import {ErrorBox} from './AccountLinkPages.tsx';
import {AuthField} from './AuthField.tsx';
import {AuthSubmitButton} from './AuthSubmitButton.tsx';
import {normaliseEmail} from './knownUsers.ts';

const CONSENT_ERROR = 'Please confirm business registration and accept the terms to continue.';

/** Creates a company account; the member signs in after verifying the address. */
export function SignupPage() {
  const analytics = useAnalytics();
  const navigate = useNavigate();
  const offline = useNetworkState().status === 'offline';
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [company, setCompany] = useState('');
  const [position, setPosition] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [consent, setConsent] = useState(false);
  const [consentError, setConsentError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const consentRef = useRef<HTMLButtonElement | null>(null);

  // An analytics client exists only when the visitor has not opted out and a project is configured.
  useEffect(() => {
    if (!analytics) return;
    const properties = campaignEventProperties(captureCampaignAttribution());
    analytics.capture('signup_form_viewed', {signup_method: 'email', ...properties});
  }, [analytics]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (offline) return setError('An internet connection is required to create an account.');
    if (password !== confirm) return setError('Passwords do not match.');
    if (!consent) {
      setConsentError(CONSENT_ERROR);
      consentRef.current?.focus();
      return;
    }
    setSending(true);
    analytics?.capture('signup_submitted', {signup_method: 'email'});
    try {
      const address = normaliseEmail(email);
      const referral = readReferralAttribution();
      const campaign = analytics ? captureCampaignAttribution() : undefined;
      const response = await fetch(`${API_BASE_URL}/api/signup`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        credentials: 'omit',
        body: JSON.stringify({
          email: address,
          name,
          password,
          company_name: company,
          acceptedTermsVersion: TERMS_VERSION,
          ...(position.trim() ? {position} : {}),
          ...(referral ? {firstPromoterReferral: referral} : {}),
          ...(campaign ? {campaignAttribution: campaign} : {}),
        }),
      });
      if (!response.ok) {
        analytics?.capture('signup_failed', {signup_method: 'email', status_code: response.status});
        setError(await readApiErrorMessage(response, 'Sign up failed'));
        return;
      }
      const body = (await response.json()) as {userId?: string; companyId?: string; verificationEmailSent?: boolean};
      if (body.userId) trackRegistrationConversion();
      trackReferralSignup(address, body.companyId ?? body.userId);
      if (body.userId) {
        analytics?.identify(body.userId, {
          company_id: body.companyId,
          account_status: 'pending_verification',
          signup_method: 'email',
          ...campaignEventProperties(campaign),
        });
      }
      navigate('/check-email', {state: {email: address, deliveryFailed: body.verificationEmailSent === false}});
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'An unknown error occurred');
    } finally {
      setSending(false);
    }
  };

  const disabled = offline;
  return (
    <div className="auth-page flex min-h-dvh bg-background text-foreground">
      <aside className="hidden flex-1 flex-col justify-center gap-8 bg-muted/40 p-12 lg:flex">
        <div className="auth-brand flex items-center gap-3">
          <img src="/icons/icon-96x96.png" alt="Kelvanor Logo" className="size-12 rounded-xl" />
          <span className="text-2xl font-semibold">Kelvanor</span>
        </div>
        <div className="auth-hero-copy space-y-4">
          <h2 className="text-4xl font-semibold tracking-tight">Certificates your team can finish on site.</h2>
          <p className="text-muted-foreground">EICRs, EICs and minor works with live instrument readings, offline saving and PDFs your clients can trust.</p>
        </div>
      </aside>
      <main className="flex w-full flex-col items-center justify-center p-6 lg:w-[640px] lg:flex-none">
        <div className="auth-card w-full max-w-xl rounded-xl border bg-card p-6 shadow-sm">
          <div className="auth-form-panel space-y-5">
            <h1 className="text-2xl font-semibold" data-testid="auth-title">
              Create your account
            </h1>
            {offline && (
              <div
                role="alert"
                className="auth-error-message flex gap-2 rounded-md border border-destructive/30 bg-destructive/10 p-3 text-sm text-destructive"
              >
                <WifiOffIcon className="mt-0.5 size-4 shrink-0" />
                <span>
                  <span className="block font-medium">You are offline</span>Please connect to the internet to create your account.
                </span>
              </div>
            )}
            <form className="grid gap-4 md:grid-cols-2" onSubmit={(event) => void submit(event)} noValidate>
              <AuthField id="signup-name" label="Your Name" icon={<UserIcon />}>
                <Input
                  className="auth-input"
                  id="signup-name"
                  autoComplete="name"
                  required
                  placeholder="e.g., Jane Smith"
                  disabled={disabled}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                />
              </AuthField>
              <AuthField id="signup-email" label="Email Address" icon={<MailIcon />}>
                <Input
                  className="auth-input"
                  id="signup-email"
                  type="email"
                  autoComplete="email"
                  autoCapitalize="none"
                  inputMode="email"
                  spellCheck={false}
                  required
                  placeholder="you@company.co.uk"
                  disabled={disabled}
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                />
              </AuthField>
              <AuthField id="signup-company" label="Company Name" icon={<Building2Icon />}>
                <Input
                  className="auth-input"
                  id="signup-company"
                  required
                  placeholder="e.g., Spark Electrical Ltd"
                  disabled={disabled}
                  value={company}
                  onChange={(e) => setCompany(e.target.value)}
                />
              </AuthField>
              <AuthField id="signup-position" label="Position (optional)" icon={<BriefcaseIcon />}>
                <Input
                  className="auth-input"
                  id="signup-position"
                  placeholder="e.g., Qualified Supervisor, Electrician"
                  disabled={disabled}
                  value={position}
                  onChange={(e) => setPosition(e.target.value)}
                />
              </AuthField>
              <AuthField id="signup-password" label="Password" icon={<LockIcon />}>
                <PasswordInput
                  className="auth-input"
                  id="signup-password"
                  autoComplete="new-password"
                  required
                  placeholder="Create a strong password"
                  disabled={disabled}
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
              </AuthField>
              <AuthField id="signup-confirm" label="Confirm Password" icon={<LockIcon />}>
                <PasswordInput
                  className="auth-input"
                  id="signup-confirm"
                  autoComplete="new-password"
                  required
                  placeholder="Confirm your password"
                  disabled={disabled}
                  value={confirm}
                  onChange={(e) => setConfirm(e.target.value)}
                />
              </AuthField>
              <div className="space-y-1 md:col-span-2">
                <div className="flex items-start gap-2 text-sm">
                  <Checkbox
                    ref={consentRef}
                    id="signup-consent"
                    required
                    aria-required="true"
                    aria-invalid={consentError ? true : undefined}
                    aria-describedby={consentError ? 'signup-consent-error' : undefined}
                    checked={consent}
                    disabled={sending || disabled}
                    onCheckedChange={(checked) => {
                      setConsent(checked === true);
                      setConsentError(null);
                    }}
                  />
                  <label htmlFor="signup-consent">
                    I'm registering on behalf of my business and accept the{' '}
                    <a href={TERMS_URL} target="_blank" rel="noopener noreferrer" className="text-primary underline">
                      Business Terms
                    </a>{' '}
                    and{' '}
                    <a href={PRIVACY_URL} target="_blank" rel="noopener noreferrer" className="text-primary underline">
                      Privacy Policy
                    </a>
                    .
                  </label>
                </div>
                {consentError && (
                  <p id="signup-consent-error" className="flex items-center gap-1 text-sm text-destructive">
                    <AlertCircleIcon className="size-4" />
                    {consentError}
                  </p>
                )}
              </div>
              <div className="space-y-4 md:col-span-2">
                <ErrorBox message={error} />
                <AuthSubmitButton
                  icon={<UserPlusIcon />}
                  idleText="Create Account"
                  loadingText="Creating Account..."
                  isLoading={sending}
                  disabled={sending || disabled}
                />
                <p className="text-center text-sm text-muted-foreground">
                  Already have an account?{' '}
                  <a href="/login" className="font-medium text-primary">
                    Sign in
                  </a>
                </p>
              </div>
            </form>
          </div>
        </div>
      </main>
    </div>
  );
}
