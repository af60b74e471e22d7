import {useCallback, useEffect, useRef, useState, type ReactNode} from 'react';
import {AlertCircleIcon, CheckIcon, ClockIcon, MailIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {roleHasPermission} from '../../data/roles.ts';
import {lockReport} from '../../domain/lockReport.ts';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {DropdownMenuItem} from '../../ui/dropdown-menu.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  describeEmailDispatch,
  invalidRecipients,
  MAX_MESSAGE_LENGTH,
  MAX_RECIPIENTS,
  MAX_SUBJECT_LENGTH,
  splitRecipientInput,
  unreachableDetail,
  UNCONFIRMED_DETAIL,
  type EmailDispatchState,
} from './delivery.ts';
import {
  CERTIFICATE_DELIVERY_FAILURES_EVENT,
  CERTIFICATE_EMAIL_UPDATED_EVENT,
  certificateEmailForm,
  RequestIdMemo,
  type DeliveryFailure,
  type EmailableCertificate,
  type SendAnswer,
} from './emailClient.ts';
import {CERTIFICATE_LABEL_TO_TYPE_CODE} from './delivery.ts';

const POLL_MS = 5_000;
const UNAUTHORISED = 'The certificate email could not be authorised. Please retry or contact support.';
const NOT_SENT = 'The certificate email could not be sent.';
const UNKNOWN_STATE = {status: 'Pending', detail: UNCONFIRMED_DETAIL} as const;

export interface EmailCertificateDialogProps {
  certificate: EmailableCertificate | null;
  contractorCompany?: string | null;
  preparePdf: (certificate: EmailableCertificate) => Promise<{blob: Blob; filename: string} | null | undefined>;
  onSaveClientEmail?: (clientId: string, address: string) => Promise<void>;
  /** contractorDetails: the block the server recorded at the lock, for an attachment made before sync brings it. */
  onCertificateLocked?: (result: {lockReferenceNumber: string; completedAt?: string; contractorDetails?: Record<string, unknown>}) => Promise<void> | void;
  onBeforeCertificateLock?: () => Promise<void> | void;
  onRequestCertificateLock?: (done: (result: {lockReferenceNumber?: string | null}) => void) => void;
  onRestoreFocus?: () => void;
  disabled?: boolean;
  children?: (parts: {menuItem: ReactNode; dialog: ReactNode; openDialog: () => void}) => ReactNode;
}

type Phase = 'closed' | 'lock' | 'compose' | 'sending' | 'result';

export function composeDefaults(certificate: EmailableCertificate, senderName: string | null | undefined, company: string | null | undefined) {
  const sender = senderName?.trim() || 'Your contractor';
  const from = company?.trim() || 'Kelvanor';
  const client = certificate.clientName?.trim();
  return {
    recipients: certificate.clientEmail?.trim() ?? '',
    subject: `${certificate.type} certificate from ${sender} at ${from} for ${client || 'your client'}`,
    message: [`Hi ${client || 'there'},`, '', `Please find your ${certificate.type} certificate attached.`, '', 'Kind regards,', sender, from].join('\n'),
  };
}

const DISPATCH_LABELS = ['Pending', 'Sent', 'Failed'] as const;
const PACK_FALLBACK_MS = 900;

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * The envelope scene and the status pill. The flap closes only once the sheet is in (its
 * "certificate-pack" animation has ended) and an outcome exists; without motion, or when
 * the animation never reports its end (a hidden tab), the sheet counts as in at once or
 * after a short wait.
 */
function DispatchScene({state}: {state: EmailDispatchState | null}) {
  const status = state?.status ?? 'Pending';
  const Icon = status === 'Sent' ? CheckIcon : status === 'Failed' ? AlertCircleIcon : ClockIcon;
  const [packed, setPacked] = useState(prefersReducedMotion);
  useEffect(() => {
    if (packed) return;
    const timer = setTimeout(() => setPacked(true), PACK_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, [packed]);
  return (
    <div className="certificate-dispatch" data-state={state ? status.toLowerCase() : 'packing'} data-packed={String(packed)}>
      <div className="certificate-envelope" aria-hidden="true">
        <div className="certificate-envelope__sleeve">
          <div className="certificate-envelope__back" />
          <div className="certificate-envelope__paper" onAnimationEnd={(event) => event.animationName === 'certificate-pack' && setPacked(true)}>
            <span />
            <span />
            <span />
            <span />
          </div>
          <div className="certificate-envelope__pocket" />
          <div className="certificate-envelope__flap" />
          <div className="certificate-envelope__seal">
            <Icon />
          </div>
        </div>
      </div>
      <div className="certificate-dispatch__caption">
        <span
          className="certificate-email-pill inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-sm font-medium"
          data-status={status}
          aria-hidden="true"
        >
          <Icon className="size-4" />
          <span className="certificate-email-pill__labels">
            {DISPATCH_LABELS.map((label) => (
              <span key={label} className="certificate-email-pill__label" aria-hidden={label === status ? undefined : 'true'}>
                {label}
              </span>
            ))}
          </span>
        </span>
        {/* The pill's stacked labels are all in the page; assistive technology hears only the current one. */}
        <span className="sr-only" role="status">
          {status}
        </span>
        <p key={state?.detail ?? 'packing'} className="certificate-dispatch__detail text-center text-sm text-muted-foreground">
          {state?.detail ?? 'Preparing your certificate email.'}
        </p>
      </div>
    </div>
  );
}

/**
 * Sends a certificate to the client by e-mail: the server stores and sends it, and the
 * dialog follows the outcome (Pending, Sent or Failed) while it stays open.
 */
export function EmailCertificateDialog(props: EmailCertificateDialogProps) {
  const {certificate, contractorCompany, preparePdf, onSaveClientEmail, disabled, children} = props;
  const {user, apiToken} = useAuth();
  const authFetch = useAuthenticatedFetch();
  const [phase, setPhase] = useState<Phase>('closed');
  const [locked, setLocked] = useState<{lockReferenceNumber: string} | null>(null);
  const [locking, setLocking] = useState(false);
  const [recipients, setRecipients] = useState('');
  const [subject, setSubject] = useState('');
  const [message, setMessage] = useState('');
  const [state, setState] = useState<EmailDispatchState | null>(null);
  const [error, setError] = useState<string | null>(null);
  const memo = useRef(new RequestIdMemo());
  const requestId = useRef<string | null>(null);
  const sendingRef = useRef(false);
  const focusBack = useRef<HTMLElement | null>(null);
  const open = phase !== 'closed' && phase !== 'lock';
  const canLock = roleHasPermission(user?.role ?? null, 'lock_certificate');
  const isLocked = Boolean(certificate?.isLocked || locked);

  const startCompose = useCallback(() => {
    if (!certificate) return;
    const defaults = composeDefaults(certificate, user?.name, contractorCompany);
    memo.current.forget();
    requestId.current = null;
    setRecipients(defaults.recipients);
    setSubject(defaults.subject);
    setMessage(defaults.message);
    setState(null);
    setError(null);
    setPhase('compose');
  }, [certificate, user?.name, contractorCompany]);

  const openDialog = useCallback(() => {
    if (!certificate) return;
    focusBack.current = document.activeElement as HTMLElement | null;
    if (isLocked) startCompose();
    else setPhase('lock');
  }, [certificate, isLocked, startCompose]);

  const close = useCallback(() => {
    setPhase('closed');
    setLocked(null);
    (props.onRestoreFocus ?? (() => focusBack.current?.focus?.()))();
  }, [props.onRestoreFocus]);

  const lockAndContinue = async () => {
    if (!certificate) return;
    if (props.onRequestCertificateLock) {
      setPhase('closed');
      props.onRequestCertificateLock((result) => {
        if (result.lockReferenceNumber) {
          setLocked({lockReferenceNumber: result.lockReferenceNumber});
          startCompose();
        }
      });
      return;
    }
    setLocking(true);
    const id = toast.loading('Locking certificate...');
    try {
      await props.onBeforeCertificateLock?.();
      const result = await lockReport((path, init) => authFetch(`${API_BASE_URL}${path}`, init), {
        reportId: certificate.id,
        reportType: (CERTIFICATE_LABEL_TO_TYPE_CODE[certificate.type] ?? certificate.type) as never,
      });
      if (!result.lockReferenceNumber) throw new Error('The certificate was not locked. Please try again.');
      setLocked({lockReferenceNumber: result.lockReferenceNumber});
      await props.onCertificateLocked?.({
        lockReferenceNumber: result.lockReferenceNumber,
        completedAt: result.completedAt ?? undefined,
        ...(result.contractorDetails ? {contractorDetails: result.contractorDetails} : {}),
      });
      toast.success('alreadyLocked' in result && result.alreadyLocked ? 'Certificate already locked.' : 'Certificate locked successfully.', {id});
      startCompose();
    } catch (failure) {
      toast.error('Failed to lock certificate.', {id, description: failure instanceof Error && failure.message ? failure.message : 'Please try again.'});
    } finally {
      setLocking(false);
    }
  };

  const pieces = splitRecipientInput(recipients);
  const invalid = invalidRecipients(pieces);
  const canSend = pieces.length >= 1 && pieces.length <= MAX_RECIPIENTS && invalid.length === 0 && subject.trim() !== '' && phase === 'compose';

  const send = async () => {
    if (!certificate || sendingRef.current) return;
    if (!apiToken) return void toast.error('Authentication error. Please log in again.');
    if (!pieces.length) return void toast.error('Add at least one email address.');
    if (invalid.length) return void toast.error('Check the recipient email address.', {description: invalid.join(', ')});
    if (!subject.trim()) return void toast.error('Add an email subject.');
    sendingRef.current = true;
    setError(null);
    setPhase('sending');
    setState(null);
    let sent = false;
    try {
      const pdf = await preparePdf({...certificate, isLocked, lockReferenceNumber: certificate.lockReferenceNumber ?? locked?.lockReferenceNumber});
      if (!pdf) {
        setError('Could not prepare the certificate PDF.');
        setPhase('compose');
        return;
      }
      const id = memo.current.idFor(certificate.id, pieces, subject, message);
      requestId.current = id;
      const form = certificateEmailForm({
        requestId: id,
        recipients: pieces,
        subject,
        message,
        pdf: pdf.blob,
        filename: pdf.filename,
        certificate: {...certificate, lockReferenceNumber: certificate.lockReferenceNumber ?? locked?.lockReferenceNumber ?? null},
        contractorName: contractorCompany ?? '',
      });
      sent = true;
      const response = await authFetch(`${API_BASE_URL}/api/certificates/email`, {method: 'POST', body: form});
      const body = (await response.json().catch(() => null)) as (Partial<SendAnswer> & {detail?: unknown}) | null;
      if (!response.ok) {
        if (response.status === 401) throw new Error(UNAUTHORISED);
        if ((response.status >= 500 || response.status === 408) && body?.status !== 'failed') {
          setState({...UNKNOWN_STATE});
          setPhase('result');
          window.dispatchEvent(new Event(CERTIFICATE_EMAIL_UPDATED_EVENT));
          return;
        }
        throw new Error(typeof body?.detail === 'string' && body.detail ? body.detail : NOT_SENT);
      }
      const failed = (body?.failedRecipients ?? []).map(String);
      setState({...describeEmailDispatch(String(body?.status ?? ''), failed), attemptId: String(body?.attemptId ?? '')});
      setPhase('result');
      window.dispatchEvent(new Event(CERTIFICATE_EMAIL_UPDATED_EVENT));
      const status = String(body?.status ?? '');
      if (
        certificate.clientId &&
        !certificate.clientEmail &&
        onSaveClientEmail &&
        ['queued', 'delivered', 'partial', 'delayed'].includes(status) &&
        !failed.includes(pieces[0]!.toLowerCase())
      ) {
        onSaveClientEmail(certificate.clientId, pieces[0]!).catch(() =>
          toast.warning('Client email address could not be saved.', {description: 'The email request was accepted. You can update the address in Clients.'}),
        );
      }
    } catch (failure) {
      const text = failure instanceof Error && failure.message ? failure.message : NOT_SENT;
      if (sent && failure instanceof TypeError) {
        // The connection broke after the request left: it may have been stored.
        setState({...UNKNOWN_STATE});
        setPhase('result');
        window.dispatchEvent(new Event(CERTIFICATE_EMAIL_UPDATED_EVENT));
      } else {
        setError(text);
        setPhase('compose');
      }
    } finally {
      sendingRef.current = false;
    }
  };

  // Receipt polling while the outcome is still Pending.
  const polling = useRef(false);
  useEffect(() => {
    if (phase !== 'result' || state?.status !== 'Pending' || !requestId.current) return;
    const shownAttempt = state.attemptId;
    const id = requestId.current;
    let stopped = false;
    const poll = async () => {
      if (stopped || polling.current || document.visibilityState === 'hidden') return;
      polling.current = true;
      try {
        const response = await authFetch(`${API_BASE_URL}/api/certificates/email/requests/${encodeURIComponent(id)}/receipt`, {cache: 'no-store'});
        if (!response.ok) return;
        const body = (await response.json()) as Partial<SendAnswer>;
        if (typeof body.attemptId !== 'string' || (shownAttempt && body.attemptId !== shownAttempt) || !Array.isArray(body.failedRecipients)) return;
        if (stopped) return;
        const next = describeEmailDispatch(String(body.status ?? ''), body.failedRecipients.map(String));
        setState((current) => (current?.status === 'Pending' ? {...next, attemptId: body.attemptId} : current));
      } catch {
        // The next tick tries again.
      } finally {
        polling.current = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    const wake = () => void poll();
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('online', wake);
    return () => {
      stopped = true;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', wake);
      window.removeEventListener('online', wake);
    };
  }, [phase, state?.status, state?.attemptId, authFetch]);

  // Failures reported by the background feed for the shown attempt.
  useEffect(() => {
    const attemptId = state?.attemptId;
    if (phase !== 'result' || !attemptId) return;
    const onFailures = (event: Event) => {
      const failures = ((event as CustomEvent<DeliveryFailure[]>).detail ?? []).filter((f) => f.attemptId === attemptId);
      if (failures.length) setState({status: 'Failed', detail: unreachableDetail(failures.map((f) => f.email)), attemptId});
    };
    window.addEventListener(CERTIFICATE_DELIVERY_FAILURES_EVENT, onFailures);
    return () => window.removeEventListener(CERTIFICATE_DELIVERY_FAILURES_EVENT, onFailures);
  }, [phase, state?.attemptId]);

  const busy = phase === 'sending' || locking;
  const menuItem = (
    <DropdownMenuItem disabled={disabled || !certificate || busy} onSelect={openDialog}>
      <MailIcon /> {phase === 'sending' ? 'Sending Certificate...' : 'Email Certificate'}
    </DropdownMenuItem>
  );
  const type = certificate?.type || 'Certificate';
  const recipientText = pieces.length === 1 ? pieces[0] : `${pieces.length} recipients`;
  const noSavedEmail = Boolean(certificate?.clientId && !certificate.clientEmail);
  const summaryLine = `${certificate?.siteAddress || 'No site address'} - ${certificate?.clientName || 'No client'}`;

  const form = (
    <form
      className="grid grid-cols-[minmax(0,1fr)] gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <div className="flex flex-wrap items-center gap-2 rounded-md border p-3 text-sm">
        <span className="font-medium">{type} PDF</span>
        <Badge variant={isLocked ? 'default' : 'secondary'}>{isLocked ? 'Locked' : 'Draft'}</Badge>
        <span className="w-full truncate text-muted-foreground" title={summaryLine}>
          {summaryLine}
        </span>
      </div>
      {noSavedEmail ? (
        <div className="rounded-md bg-muted p-3 text-sm">
          <p className="font-medium">No saved client email</p>
          <p className="text-muted-foreground">The first recipient will be saved back to this client for next time.</p>
        </div>
      ) : null}
      <EmailComposeFields
        prefix="email-certificate"
        recipients={recipients}
        subject={subject}
        message={message}
        onRecipientsChange={setRecipients}
        onSubjectChange={setSubject}
        onMessageChange={setMessage}
        invalid={invalid}
        onAddEmail={() => setRecipients((r) => (r.trim() ? `${r.trim()}, ` : r))}
      />
      {error ? (
        <p className="flex items-center gap-2 text-sm text-destructive" role="alert">
          <Badge variant="destructive">Failed</Badge> {error}
        </p>
      ) : null}
      <DialogFooter>
        <Button type="button" variant="outline" onClick={close}>
          Cancel
        </Button>
        <Button type="submit" disabled={!canSend}>
          Send certificate
        </Button>
      </DialogFooter>
    </form>
  );

  const dialog = (
    <>
      <Dialog open={phase === 'lock'} onOpenChange={(next) => !next && !locking && close()}>
        <DialogContent
          showCloseButton={!locking}
          onEscapeKeyDown={(e) => locking && e.preventDefault()}
          onInteractOutside={(e) => locking && e.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>Lock certificate before emailing?</DialogTitle>
            <DialogDescription>
              {canLock
                ? 'This certificate is still unlocked. Locking marks it as complete and makes it read-only before the PDF is emailed.'
                : 'This certificate is still unlocked. You do not have permission to lock it, but you can continue and email the draft.'}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            {canLock ? (
              <>
                <Button variant="outline" disabled={locking} onClick={startCompose}>
                  Email without locking
                </Button>
                <Button disabled={locking} onClick={() => void lockAndContinue()}>
                  {locking ? 'Locking...' : 'Lock & continue'}
                </Button>
              </>
            ) : (
              <Button onClick={startCompose}>Email draft</Button>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Dialog open={open} onOpenChange={(next) => !next && !(phase === 'sending' && !state) && close()}>
        <DialogContent className="email-certificate-dialog" showCloseButton={phase !== 'sending'}>
          <ReadOnlyProvider readOnly={false}>
            <DialogHeader>
              <DialogTitle>Email certificate</DialogTitle>
              <DialogDescription>
                {phase === 'compose' ? 'Send the PDF version of this certificate to your client.' : `${type} PDF · ${recipientText}`}
              </DialogDescription>
            </DialogHeader>
            {phase === 'compose' ? (
              form
            ) : (
              <>
                <div className="grid grid-cols-[minmax(0,1fr)] [&>*]:[grid-area:1/1]">
                  {/* While sending, the form folds away over the scene; it takes no input. */}
                  {phase === 'sending' ? (
                    <div className="email-certificate-dialog__packing pointer-events-none" inert aria-hidden="true">
                      {form}
                    </div>
                  ) : null}
                  <DispatchScene state={state} />
                </div>
                {phase === 'result' ? (
                  <DialogFooter>
                    <Button onClick={close}>Done</Button>
                  </DialogFooter>
                ) : null}
              </>
            )}
          </ReadOnlyProvider>
        </DialogContent>
      </Dialog>
    </>
  );

  if (children) return <>{children({menuItem, dialog, openDialog})}</>;
  return (
    <>
      {menuItem}
      {dialog}
    </>
  );
}

export interface EmailComposeFieldsProps {
  prefix: string;
  recipients: string;
  subject: string;
  message: string;
  disabled?: boolean;
  invalid?: readonly string[];
  onRecipientsChange: (value: string) => void;
  onSubjectChange: (value: string) => void;
  onMessageChange: (value: string) => void;
  onAddEmail?: () => void;
}

/** Recipients, subject and message: the fields every e-mail form shares. */
export function EmailComposeFields(props: EmailComposeFieldsProps) {
  const {prefix, disabled} = props;
  return (
    <div className="grid gap-3">
      <div className="grid gap-1.5">
        <div className="flex items-center justify-between">
          <Label htmlFor={`${prefix}-to`}>Recipients</Label>
          {props.onAddEmail ? (
            <Button type="button" variant="link" size="sm" disabled={disabled} onClick={props.onAddEmail}>
              Add email
            </Button>
          ) : null}
        </div>
        <Input
          id={`${prefix}-to`}
          inputMode="email"
          autoComplete="email"
          disabled={disabled}
          value={props.recipients}
          placeholder="client@example.com, office@example.com"
          onChange={(e) => props.onRecipientsChange(e.target.value)}
          aria-describedby={`${prefix}-to-hint`}
        />
        <p id={`${prefix}-to-hint`} className="text-xs text-muted-foreground">
          Separate addresses with commas. Up to 50 recipients.
        </p>
        {props.invalid?.length ? <p className="text-xs text-destructive">Check {props.invalid.join(', ')}</p> : null}
      </div>
      <div className="grid gap-1.5">
        <Label htmlFor={`${prefix}-subject`}>Subject</Label>
        <Input
          id={`${prefix}-subject`}
          maxLength={MAX_SUBJECT_LENGTH}
          disabled={disabled}
          value={props.subject}
          onChange={(e) => props.onSubjectChange(e.target.value)}
        />
      </div>
      <div className="grid gap-1.5">
        <Label htmlFor={`${prefix}-message`}>Message</Label>
        <Textarea
          id={`${prefix}-message`}
          rows={6}
          maxLength={MAX_MESSAGE_LENGTH}
          disabled={disabled}
          value={props.message}
          onChange={(e) => props.onMessageChange(e.target.value)}
        />
      </div>
    </div>
  );
}
