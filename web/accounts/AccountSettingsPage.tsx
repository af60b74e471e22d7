import {useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode} from 'react';
import {useQuery} from '@rocicorp/zero/react';
import {API_BASE_URL} from '../platform/config.ts';
import {useAuth} from '../auth/AuthProvider.tsx';
import {OfflinePinCard} from '../auth/OfflinePinCard.tsx';
import {TesterEquipmentDefaultsCard} from '../instruments/TesterEquipmentDefaultsCard.tsx';
import {useAuthenticatedFetch} from '../auth/useAuthenticatedFetch.ts';
import {useAuthorizedImage} from '../auth/useAuthorizedImage.ts';
import {SignaturePad} from '../certificates/signing/SignaturePad.tsx';
import {SignaturePositioningDialog} from '../certificates/signing/SignaturePositioningDialog.tsx';
import {readApiErrorMessage} from '../data/apiErrors.ts';
import {SESSION_EXPIRED_MESSAGE} from '../data/authFetch.ts';
import {namedQueries} from '../data/queries.ts';
import {Alert, AlertDescription, AlertTitle} from '../ui/alert.tsx';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {PasswordInput} from '../ui/password-input.tsx';
import {toast} from '../ui/toast.tsx';
import {deviceLabel, readSessionList, sessionStart, signatureFileRefusal, signaturePreviewReference, type SessionList} from './accountSettings.ts';

const NO_USER = 'no-user';
const JSON_HEADERS = {'Content-Type': 'application/json'};

const isSessionEnd = (error: unknown) => error instanceof Error && error.message === SESSION_EXPIRED_MESSAGE;
const messageOf = (error: unknown, fallback: string) => (error instanceof Error ? error.message || fallback : fallback);

/** Calls the API with the member's token; a refusal throws with the server's words or the fallback. */
function useApi() {
  const authFetch = useAuthenticatedFetch();
  return useCallback(
    async <T,>(path: string, fallback: string, init: RequestInit = {}): Promise<T> => {
      const response = await authFetch(`${API_BASE_URL}${path}`, init);
      if (!response.ok) throw new Error(await readApiErrorMessage(response, fallback));
      return (await response.json().catch(() => ({}))) as T;
    },
    [authFetch],
  );
}

function ResultAlerts({error, success, successTitle}: {error: string | null; success: string | null; successTitle: string}) {
  return (
    <>
      {error && (
        <Alert variant="destructive">
          <AlertTitle>Error</AlertTitle>
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      )}
      {success && (
        <Alert className="border-emerald-300 bg-emerald-50 text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100">
          <AlertTitle>{successTitle}</AlertTitle>
          <AlertDescription>{success}</AlertDescription>
        </Alert>
      )}
    </>
  );
}

function Field({id, label, children}: {id: string; label: string; children: ReactNode}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

function ChangePasswordCard() {
  const api = useApi();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSuccess(null);
    if (next !== confirm) return setError('The new passwords do not match. Please re-enter them.');
    if (next.length < 8) return setError('The new password must be at least 8 characters long.');
    setSending(true);
    try {
      await api('/api/change-password', 'Failed to change password.', {
        method: 'POST',
        headers: JSON_HEADERS,
        body: JSON.stringify({current_password: current, new_password: next}),
      });
      setSuccess('Your password has been updated successfully!');
      toast.success('Password Updated');
      setCurrent('');
      setNext('');
      setConfirm('');
    } catch (failure) {
      if (isSessionEnd(failure)) return;
      const message = failure instanceof Error ? failure.message || 'Failed to change password.' : 'An unexpected error occurred.';
      setError(message);
      toast.error('Update Failed', {description: message});
    } finally {
      setSending(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Change Password</CardTitle>
        <CardDescription>Update your password to keep your Kelvanor account secure. Minimum 8 characters required.</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="space-y-4" onSubmit={(event) => void submit(event)}>
          <Field id="current-password" label="Current Password">
            <PasswordInput
              id="current-password"
              required
              autoComplete="current-password"
              placeholder="Enter your current password"
              value={current}
              onChange={(e) => setCurrent(e.target.value)}
            />
          </Field>
          <Field id="new-password" label="New Password">
            <PasswordInput
              id="new-password"
              required
              autoComplete="new-password"
              placeholder="Enter your new password (min. 8 characters)"
              value={next}
              onChange={(e) => setNext(e.target.value)}
            />
          </Field>
          <Field id="confirm-password" label="Confirm New Password">
            <PasswordInput
              id="confirm-password"
              required
              autoComplete="new-password"
              placeholder="Confirm your new password"
              value={confirm}
              onChange={(e) => setConfirm(e.target.value)}
            />
          </Field>
          <ResultAlerts error={error} success={success} successTitle="Success" />
          <Button type="submit" disabled={sending}>
            {sending ? 'Updating...' : 'Update Password'}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}

interface MfaStatus {
  mfaEnabled: boolean;
  companyRequiresMfa: boolean;
}

function MfaCard() {
  const api = useApi();
  const [status, setStatus] = useState<MfaStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [setup, setSetup] = useState<{qrDataUrl: string; manualKey: string} | null>(null);
  const [setupCode, setSetupCode] = useState('');
  const [actionCode, setActionCode] = useState('');
  const [codes, setCodes] = useState<string[] | null>(null);

  const load = useCallback(async () => {
    try {
      setStatus(await api<MfaStatus>('/api/mfa/status', 'Failed to load MFA status.'));
    } catch (error) {
      if (!isSessionEnd(error)) console.error('Failed to load MFA status:', messageOf(error, 'unknown error'));
    }
  }, [api]);
  useEffect(() => void load(), [load]);

  const run = async (work: () => Promise<void>, failureTitle: string, fallback: string) => {
    setBusy(true);
    try {
      await work();
    } catch (error) {
      if (!isSessionEnd(error)) toast.error(failureTitle, {description: messageOf(error, fallback)});
    } finally {
      setBusy(false);
    }
  };

  const begin = () =>
    run(
      async () => {
        setCodes(null);
        setSetupCode('');
        setSetup(await api('/api/mfa/setup/begin', 'Failed to start MFA setup.', {method: 'POST', headers: JSON_HEADERS, body: '{}'}));
      },
      'Could not start MFA setup',
      'Failed to start MFA setup.',
    );

  const enable = () =>
    run(
      async () => {
        const {recoveryCodes} = await api<{recoveryCodes: string[]}>('/api/mfa/setup/confirm', 'Failed to enable MFA.', {
          method: 'POST',
          headers: JSON_HEADERS,
          body: JSON.stringify({code: setupCode.trim()}),
        });
        setCodes(recoveryCodes);
        setSetup(null);
        setSetupCode('');
        toast.success('MFA enabled');
        await load();
      },
      'Could not enable MFA',
      'Failed to enable MFA.',
    );

  const regenerate = () =>
    run(
      async () => {
        const {recoveryCodes} = await api<{recoveryCodes: string[]}>('/api/mfa/recovery-codes/regenerate', 'Failed to regenerate codes.', {
          method: 'POST',
          headers: JSON_HEADERS,
          body: JSON.stringify({code: actionCode.trim()}),
        });
        setCodes(recoveryCodes);
        setActionCode('');
        toast.success('Recovery codes regenerated');
      },
      'Could not regenerate codes',
      'Failed to regenerate codes.',
    );

  const disable = () =>
    run(
      async () => {
        await api('/api/mfa/disable', 'Failed to disable MFA.', {method: 'POST', headers: JSON_HEADERS, body: JSON.stringify({code: actionCode.trim()})});
        setActionCode('');
        setCodes(null);
        toast.success('MFA disabled');
        await load();
      },
      'Could not disable MFA',
      'Failed to disable MFA.',
    );

  const enabled = status?.mfaEnabled === true;
  const subtitle = enabled
    ? 'Authenticator app protection is enabled.'
    : status?.companyRequiresMfa
      ? 'Your company requires MFA before continuing.'
      : 'Add an authenticator app as an extra sign-in step.';
  const codeBlank = actionCode.trim() === '';

  return (
    <Card>
      <CardHeader>
        <div className="flex items-start justify-between gap-3">
          <div className="space-y-1.5">
            <CardTitle>Multi-factor Authentication</CardTitle>
            <CardDescription>{subtitle}</CardDescription>
          </div>
          <Badge className={enabled ? 'bg-emerald-500/10 text-emerald-700' : 'bg-amber-500/10 text-amber-700'}>{enabled ? 'Enabled' : 'Not enabled'}</Badge>
        </div>
      </CardHeader>
      <CardContent className="space-y-4">
        {codes && (
          <Alert className="ph-no-capture border-emerald-300 bg-emerald-50 text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100">
            <AlertTitle>Save your recovery codes</AlertTitle>
            <AlertDescription>
              <ul className="ph-no-capture grid grid-cols-2 gap-1 font-mono" data-testid="recovery-codes">
                {codes.map((code) => (
                  <li key={code}>{code}</li>
                ))}
              </ul>
            </AlertDescription>
          </Alert>
        )}
        {!enabled && !setup && (
          <Button type="button" disabled={busy} onClick={() => void begin()}>
            Set Up MFA
          </Button>
        )}
        {!enabled && setup && (
          <div className="grid gap-4 sm:grid-cols-[220px_1fr]">
            <div className="space-y-2">
              <img src={setup.qrDataUrl} alt="MFA setup QR code" width={176} height={176} className="ph-no-capture size-44 rounded-md border bg-white" />
              <code className="ph-no-capture block break-all rounded bg-muted px-2 py-1 text-xs">{setup.manualKey}</code>
            </div>
            <div className="space-y-3">
              <Field id="mfa-setup-code" label="Authenticator Code">
                <Input
                  id="mfa-setup-code"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  placeholder="123456"
                  value={setupCode}
                  onChange={(e) => setSetupCode(e.target.value)}
                />
              </Field>
              <Button type="button" disabled={busy || setupCode.trim() === ''} onClick={() => void enable()}>
                Enable MFA
              </Button>
            </div>
          </div>
        )}
        {enabled && (
          <div className="space-y-3">
            <Field id="mfa-action-code" label="Authenticator code for security changes">
              <Input
                id="mfa-action-code"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="123456"
                value={actionCode}
                onChange={(e) => setActionCode(e.target.value)}
              />
            </Field>
            <div className="flex flex-wrap gap-2">
              <Button type="button" variant="outline" disabled={busy || codeBlank} onClick={() => void regenerate()}>
                Regenerate Codes
              </Button>
              <Button type="button" variant="destructive" disabled={busy || codeBlank || status?.companyRequiresMfa === true} onClick={() => void disable()}>
                Disable MFA
              </Button>
            </div>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function SessionsCard() {
  const api = useApi();
  const [list, setList] = useState<SessionList>({sessions: [], maxActiveSessions: 2});
  const [loading, setLoading] = useState(false);
  const [revoking, setRevoking] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setList(readSessionList(await api('/api/sessions', 'Failed to load sessions.')));
    } catch (error) {
      if (!isSessionEnd(error)) console.error('Failed to load sessions:', messageOf(error, 'unknown error'));
    } finally {
      setLoading(false);
    }
  }, [api]);
  useEffect(() => void load(), [load]);

  const revoke = async (id: string) => {
    setRevoking(id);
    try {
      await api(`/api/sessions/${encodeURIComponent(id)}`, 'Failed to revoke session.', {method: 'DELETE'});
      toast.success('Session revoked');
      await load();
    } catch (error) {
      if (!isSessionEnd(error)) toast.error('Could not revoke session', {description: messageOf(error, 'Failed to revoke session.')});
    } finally {
      setRevoking(null);
    }
  };

  return (
    <Card>
      <CardHeader>
        <div className="flex items-start justify-between gap-3">
          <div className="space-y-1.5">
            <CardTitle>Active Sessions</CardTitle>
            <CardDescription>Up to {list.maxActiveSessions} devices can be active at once.</CardDescription>
          </div>
          <Button type="button" size="sm" variant="outline" disabled={loading} onClick={() => void load()}>
            {loading ? 'Refreshing...' : 'Refresh'}
          </Button>
        </div>
      </CardHeader>
      <CardContent>
        {list.sessions.length === 0 ? (
          <p className="text-sm text-muted-foreground">No active sessions found.</p>
        ) : (
          <ul className="divide-y" data-testid="session-list">
            {list.sessions.map((session) => (
              <li key={session.id} className="flex items-center justify-between gap-3 py-3">
                <div className="min-w-0">
                  <div className="flex items-center gap-2 font-medium">
                    {deviceLabel(session.userAgent)}
                    {session.isCurrent && <Badge variant="secondary">Current</Badge>}
                  </div>
                  <div className="text-sm text-muted-foreground">
                    Started {sessionStart(session.createdAt)}
                    {session.ipAddress ? ` · ${session.ipAddress}` : ''}
                  </div>
                  {session.userAgent && <div className="truncate text-xs text-muted-foreground">{session.userAgent}</div>}
                </div>
                {session.isCurrent ? (
                  <Button type="button" size="sm" variant="outline" disabled>
                    In use
                  </Button>
                ) : (
                  <Button type="button" size="sm" variant="outline" disabled={revoking === session.id} onClick={() => void revoke(session.id)}>
                    {revoking === session.id ? 'Revoking...' : 'Revoke'}
                  </Button>
                )}
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function ChangeEmailCard({currentEmail}: {currentEmail: string | null}) {
  const api = useApi();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSuccess(null);
    if (!email.trim()) return setError('Please enter a new email address.');
    if (!password) return setError('Please enter your current password to confirm the change.');
    setSending(true);
    try {
      await api('/api/request-email-change', 'Failed to request email change.', {
        method: 'POST',
        headers: JSON_HEADERS,
        body: JSON.stringify({new_email: email.trim(), current_password: password}),
      });
      setSuccess('A verification link has been sent to your new email address. Please check your inbox to confirm the change.');
      toast.success('Verification Email Sent', {description: 'Check your new email inbox.'});
      setEmail('');
      setPassword('');
    } catch (failure) {
      if (isSessionEnd(failure)) return;
      const message = messageOf(failure, 'Failed to request email change.');
      setError(message);
      toast.error('Email Change Failed', {description: message});
    } finally {
      setSending(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Change Email Address</CardTitle>
        <CardDescription>Update the email address associated with your Kelvanor account. A verification link will be sent to your new email.</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="space-y-4" onSubmit={(event) => void submit(event)} noValidate>
          <p className="text-sm">
            Current email:{' '}
            <span className="font-medium" data-testid="current-email">
              {currentEmail ?? 'Loading...'}
            </span>
          </p>
          <Field id="new-email" label="New Email Address">
            <Input id="new-email" type="email" required placeholder="Enter your new email address" value={email} onChange={(e) => setEmail(e.target.value)} />
          </Field>
          <Field id="email-change-password" label="Current Password">
            <PasswordInput
              id="email-change-password"
              required
              autoComplete="current-password"
              placeholder="Confirm with your current password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          <ResultAlerts error={error} success={success} successTitle="Verification Sent" />
          <Button type="submit" disabled={sending}>
            {sending ? 'Sending...' : 'Request Email Change'}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}

function SignatureCard({signatureUrl}: {signatureUrl: string | null}) {
  const authFetch = useAuthenticatedFetch();
  const [uploading, setUploading] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [drawOpen, setDrawOpen] = useState(false);
  const [positioning, setPositioning] = useState<File | null>(null);
  const [cacheTime, setCacheTime] = useState(() => Date.now());
  const fileInput = useRef<HTMLInputElement | null>(null);
  const preview = useAuthorizedImage(signaturePreviewReference(signatureUrl, cacheTime));
  const hasSignature = Boolean(signatureUrl);

  const upload = async (png: Blob) => {
    const toastId = toast.loading('Uploading signature...');
    setUploading(true);
    try {
      const form = new FormData();
      form.append('file', png, 'signature.png');
      const response = await authFetch(`${API_BASE_URL}/api/assets/upload-signature`, {method: 'POST', body: form});
      if (!response.ok) throw new Error(await readApiErrorMessage(response, 'Failed to upload signature.'));
      setCacheTime(Date.now());
      setDrawOpen(false);
      setPositioning(null);
      toast.success('Signature saved!', {id: toastId});
    } catch (error) {
      if (isSessionEnd(error)) toast.dismiss(toastId);
      else toast.error('Upload Failed', {id: toastId, description: messageOf(error, 'Failed to upload signature.')});
    } finally {
      setUploading(false);
    }
  };

  const remove = async () => {
    const toastId = toast.loading('Removing signature...');
    setRemoving(true);
    try {
      const response = await authFetch(`${API_BASE_URL}/api/assets/delete-signature`, {method: 'DELETE'});
      if (!response.ok) throw new Error('Failed to delete signature.');
      setCacheTime(Date.now());
      toast.success('Signature removed.', {id: toastId});
    } catch (error) {
      if (isSessionEnd(error)) toast.dismiss(toastId);
      else toast.error('Delete Failed', {id: toastId, description: 'Failed to delete signature.'});
    } finally {
      setRemoving(false);
    }
  };

  const choose = (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    const refusal = signatureFileRefusal(file);
    if (refusal) return void toast.error(refusal[0], {description: refusal[1]});
    setPositioning(file);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Digital Signature</CardTitle>
        <CardDescription>Draw or upload your signature for use on electrical certificates and reports.</CardDescription>
      </CardHeader>
      <CardContent className="space-y-4">
        <div className="flex h-24 w-full items-center justify-center rounded-md border border-dashed bg-white sm:w-64" data-testid="signature-preview">
          {preview.src ? (
            <img src={preview.src} alt="Your signature" className="max-h-full max-w-full object-contain" />
          ) : (
            <span className="text-sm text-muted-foreground">No signature uploaded</span>
          )}
        </div>
        <div className="flex flex-wrap gap-2">
          <Button type="button" variant="outline" disabled={uploading} onClick={() => setDrawOpen(true)}>
            {hasSignature ? 'Redraw Signature' : 'Draw Signature'}
          </Button>
          <Button type="button" variant="outline" disabled={uploading} onClick={() => fileInput.current?.click()}>
            {hasSignature ? 'Upload Replacement' : 'Upload Signature'}
          </Button>
          {hasSignature && (
            <Button type="button" variant="ghost" disabled={removing} onClick={() => void remove()}>
              Remove Signature
            </Button>
          )}
          <input
            ref={fileInput}
            type="file"
            accept="image/png,image/jpeg,image/webp"
            className="hidden"
            data-testid="signature-input"
            onChange={(event) => choose(event.target.files?.[0])}
          />
        </div>
        <p className="text-xs text-muted-foreground">
          When no signature image is uploaded, your typed name will appear in a handwriting-style font on certificates.
        </p>
      </CardContent>
      <Dialog open={drawOpen} onOpenChange={setDrawOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Draw Your Signature</DialogTitle>
            <DialogDescription>
              Use your mouse or touch screen to draw your signature below. This will appear on EICR, EIC, and Minor Works certificates.
            </DialogDescription>
          </DialogHeader>
          <SignaturePad height={120} onSave={(png) => void upload(png)} onCancel={() => setDrawOpen(false)} />
        </DialogContent>
      </Dialog>
      <SignaturePositioningDialog
        file={positioning}
        open={positioning !== null}
        onOpenChange={(open) => {
          if (!open) setPositioning(null);
        }}
        onConfirm={(png) => void upload(png)}
      />
    </Card>
  );
}

/** The signed-in member's own account: password, e-mail, MFA, offline PIN, devices and signature. */
export function AccountSettingsPage() {
  const {user} = useAuth();
  const [row] = useQuery(namedQueries.user_38364eb2({p0: user?.id ?? NO_USER}));
  return (
    <div className="mx-auto max-w-3xl space-y-6 py-6">
      <header className="space-y-1">
        <h1 className="text-2xl font-semibold tracking-tight">Account Settings</h1>
        <p className="text-muted-foreground">Manage your Kelvanor account password and security settings.</p>
      </header>
      <ChangePasswordCard />
      <MfaCard />
      {user && <OfflinePinCard userId={user.id} />}
      <SessionsCard />
      <ChangeEmailCard currentEmail={row?.email ?? null} />
      {user && <TesterEquipmentDefaultsCard userId={user.id} companyId={user.companyId} />}
      <SignatureCard signatureUrl={row?.signatureUrl ?? null} />
    </div>
  );
}
