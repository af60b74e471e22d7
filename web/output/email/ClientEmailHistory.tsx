import {useCallback, useEffect, useMemo, useRef, useState, type RefObject} from 'react';
import {AlertCircleIcon, CalendarIcon, CheckIcon, ClockIcon, FileTextIcon, RefreshCwIcon} from 'lucide-react';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {Link} from '../../platform/router.tsx';
import {REPORT_TYPE_ROUTE_SLUGS} from '../../data/reportTypes.ts';
import {Button} from '../../ui/button.tsx';
import {Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle} from '../../ui/sheet.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  aggregateDeliveryStatus,
  attemptNeedsAttention,
  EMAIL_DELIVERY_STATUS_LABELS,
  isValidRecipientList,
  parseRecipients,
  type EmailDeliveryStatus,
} from './delivery.ts';
import {
  appendOlderPage,
  CERTIFICATE_EMAIL_UPDATED_EVENT,
  createCertificateEmailApi,
  mergeFirstPage,
  type CertificateEmailApi,
  type ClientEmailSummary,
  type EmailAttempt,
  type HistoryPage,
} from './emailClient.ts';
import {EmailComposeFields} from './EmailCertificateDialog.tsx';

const REFRESH_MS = 15_000;

/** "/<slug>/<id>" of the attempt's report, or nothing for a kind without an editor route. */
export function emailAttemptReportPath(attempt: Pick<EmailAttempt, 'reportType' | 'reportId'>): string | null {
  const slug = REPORT_TYPE_ROUTE_SLUGS[attempt.reportType];
  return slug ? `/${slug}/${encodeURIComponent(attempt.reportId)}` : null;
}

export function DeliveryStatusChip({status, label}: {status: EmailDeliveryStatus; label?: string}) {
  const alert = status === 'failed' || status === 'complained' || status === 'unknown' || status === 'partial';
  const Icon = status === 'delivered' ? CheckIcon : alert ? AlertCircleIcon : ClockIcon;
  return (
    <span
      className={`inline-flex items-center gap-1 text-xs ${alert ? 'text-destructive' : status === 'delivered' ? 'text-foreground' : 'text-muted-foreground'}`}
    >
      <Icon className="size-3.5" /> {label ?? EMAIL_DELIVERY_STATUS_LABELS[status]}
    </span>
  );
}

export function clientEmailStatusText(summary: ClientEmailSummary | undefined, state: 'loading' | 'ready' | 'error'): string {
  if (state === 'loading') return 'Loading email status…';
  if (state === 'error') return 'Email status unavailable';
  if (!summary) return 'No emails yet';
  if (summary.attention > 0) return `${summary.attention} ${summary.attention === 1 ? 'email needs' : 'emails need'} attention`;
  const day = new Date(summary.latestAt).toLocaleDateString('en-GB', {day: 'numeric', month: 'short'});
  return `Last email: ${EMAIL_DELIVERY_STATUS_LABELS[summary.latestStatus].toLowerCase()} · ${day}`;
}

export function ClientEmailStatus({summary, state}: {summary?: ClientEmailSummary; state: 'loading' | 'ready' | 'error'}) {
  const text = clientEmailStatusText(summary, state);
  return <p className={`text-xs ${summary && summary.attention > 0 ? 'text-destructive' : 'text-muted-foreground'}`}>{text}</p>;
}

/** The per-client summaries behind the status lines, refreshed on focus and after every send. */
export function useClientEmailSummaries() {
  const authFetch = useAuthenticatedFetch();
  const api = useMemo(() => createCertificateEmailApi((path, init) => authFetch(path, init), API_BASE_URL), [authFetch]);
  const [summaries, setSummaries] = useState<Map<string, ClientEmailSummary>>(new Map());
  const [summaryState, setState] = useState<'loading' | 'ready' | 'error'>('loading');
  const running = useRef<AbortController | null>(null);
  useEffect(() => {
    const load = () => {
      running.current?.abort();
      const controller = new AbortController();
      running.current = controller;
      api.summaries(controller.signal).then(
        ({items}) => {
          setSummaries(new Map(items.map((item) => [item.clientId, item])));
          setState('ready');
        },
        (error: unknown) => !controller.signal.aborted && !(error instanceof DOMException && error.name === 'AbortError') && setState('error'),
      );
    };
    load();
    window.addEventListener('focus', load);
    window.addEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, load);
    return () => {
      running.current?.abort();
      window.removeEventListener('focus', load);
      window.removeEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, load);
    };
  }, [api]);
  return {api, summaries, summaryState};
}

/** After a send: the history views refresh, and a toast says how far the e-mail got. */
export function announceSent(answer: EmailAttempt, texts: {unconfirmed: [string, string]; delivered: string; queued: string; later: string}): void {
  window.dispatchEvent(new Event(CERTIFICATE_EMAIL_UPDATED_EVENT));
  const status = aggregateDeliveryStatus(answer);
  if (status === 'unknown' || status === 'sending') toast.warning(texts.unconfirmed[0], {description: texts.unconfirmed[1]});
  else toast.success(status === 'delivered' ? texts.delivered : texts.queued, {description: texts.later});
}

function ResendEmailForm({attempt, api, onDone, onCancel}: {attempt: EmailAttempt; api: CertificateEmailApi; onDone: () => void; onCancel: () => void}) {
  const [recipients, setRecipients] = useState(attempt.recipients.map((r) => r.email).join(', '));
  const [subject, setSubject] = useState(attempt.subject);
  const [message, setMessage] = useState(attempt.message);
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const requestId = useRef(crypto.randomUUID());
  const list = parseRecipients(recipients);
  const send = async () => {
    setSending(true);
    try {
      const answer = await api.resend(attempt.id, {recipients: list, subject: subject.trim(), message: message.trim(), requestId: requestId.current});
      announceSent(answer, {
        unconfirmed: ['Email delivery is not confirmed yet.', 'Check email history before sending again.'],
        delivered: 'Certificate email delivered.',
        queued: 'Certificate email queued.',
        later: 'Delivery updates will appear in email history.',
      });
      onDone();
    } catch (error) {
      setFailure(error instanceof Error && error.message ? error.message : 'Could not send the email. Please try again.');
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="space-y-3 rounded-md border p-3">
      <p className="font-medium">Send again</p>
      <p className="text-sm text-muted-foreground">
        Review the recipients and message. This sends the original PDF attachment, including its original draft or locked state.
      </p>
      <EmailComposeFields
        prefix={`resend-${attempt.id}`}
        recipients={recipients}
        subject={subject}
        message={message}
        disabled={sending || failure !== null}
        onRecipientsChange={setRecipients}
        onSubjectChange={setSubject}
        onMessageChange={setMessage}
      />
      {failure ? (
        <p role="alert" className="text-sm text-destructive">
          {failure}
        </p>
      ) : null}
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={sending || !isValidRecipientList(list) || !subject.trim()} onClick={() => void send()}>
          {failure ? 'Check send status' : 'Send certificate'}
        </Button>
      </div>
    </div>
  );
}

function HistoryEntry({attempt, api, onSent}: {attempt: EmailAttempt; api: CertificateEmailApi; onSent: () => void}) {
  const [open, setOpen] = useState(false);
  const [resending, setResending] = useState(false);
  const status = aggregateDeliveryStatus(attempt);
  const delivered = attempt.recipients.filter((r) => r.status === 'delivered').length;
  const reminder = attempt.emailKind === 'reinspection_reminder';
  const path = emailAttemptReportPath(attempt);
  return (
    <li className="email-history-entry rounded-md border" data-testid="email-history-entry">
      <button type="button" className="flex w-full items-start gap-3 p-3 text-left" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        {reminder ? <CalendarIcon className="mt-0.5 size-4" /> : <FileTextIcon className="mt-0.5 size-4" />}
        <span className="min-w-0 flex-1 text-sm">
          <span className="block font-medium">
            {reminder ? `${attempt.certificateType} reminder` : attempt.certificateType} · {attempt.reference || 'Draft'}
            {attempt.resendOf ? ' · Resent' : ''}
          </span>
          <span className="block text-muted-foreground">{attempt.siteAddress || 'No site address'}</span>
          <span className="block text-muted-foreground">
            {attempt.recipients.length === 1 ? attempt.recipients[0]!.email : `${attempt.recipients.length} recipients`}
          </span>
        </span>
        <span className="text-right">
          <DeliveryStatusChip status={status} label={status === 'partial' ? `Delivered to ${delivered} of ${attempt.recipients.length}` : undefined} />
          <span className="block text-xs text-muted-foreground">
            {new Date(attempt.createdAt).toLocaleString('en-GB', {day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit'})}
          </span>
        </span>
      </button>
      {open ? (
        <div className="space-y-2 border-t p-3 text-sm">
          <p>
            <span className="text-muted-foreground">Subject</span> {attempt.subject}
          </p>
          <p>
            <span className="text-muted-foreground">Sent by</span> {attempt.senderName}
          </p>
          {reminder ? (
            <p>
              <span className="text-muted-foreground">Inspection due</span> {attempt.nextInspectionDate || 'Date unavailable'} · No attachment
            </p>
          ) : (
            <p>
              <span className="text-muted-foreground">Attachment</span> {attempt.filename}
            </p>
          )}
          <p className="whitespace-pre-wrap">
            <span className="text-muted-foreground">Message</span> {attempt.message || 'No message'}
          </p>
          <p className="font-medium">Delivery by recipient</p>
          {attempt.recipients.map((r) => (
            <div key={r.email}>
              <p>
                {r.email} <DeliveryStatusChip status={r.status} />
              </p>
              {r.detail ? <p className="text-xs text-muted-foreground">{r.detail}</p> : null}
              <ul aria-label={`Delivery timeline for ${r.email}`} className="text-xs text-muted-foreground">
                {r.events.map((e) => (
                  <li key={e.id}>
                    {EMAIL_DELIVERY_STATUS_LABELS[e.status as EmailDeliveryStatus] ?? e.status} · {new Date(e.occurredAt).toLocaleTimeString('en-GB')}
                  </li>
                ))}
              </ul>
            </div>
          ))}
          <div className="flex gap-2">
            {path ? (
              <Button asChild size="sm" variant="outline">
                <Link href={path}>Open certificate</Link>
              </Button>
            ) : null}
            {attempt.canResend && !resending ? (
              <Button size="sm" onClick={() => setResending(true)}>
                Send again
              </Button>
            ) : null}
          </div>
          {resending ? (
            <ResendEmailForm
              attempt={attempt}
              api={api}
              onCancel={() => setResending(false)}
              onDone={() => {
                setResending(false);
                onSent();
              }}
            />
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

type Filter = 'all' | 'attention' | 'delivered';

/** A client's e-mail history, newest first, refreshed while open. */
export function ClientEmailHistoryDrawer({
  client,
  api,
  onClose,
  returnFocusRef,
}: {
  client: {id: string; name: string} | null;
  api: CertificateEmailApi;
  onClose: () => void;
  returnFocusRef?: RefObject<HTMLElement | null>;
}) {
  const [shown, setShown] = useState<HistoryPage>({items: [], nextCursor: null});
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [checkedAt, setCheckedAt] = useState<Date | null>(null);
  const [filter, setFilter] = useState<Filter>('all');
  const [older, setOlder] = useState(false);
  const [cycle, setCycle] = useState(0);
  const last = useRef(client);
  if (client) last.current = client;
  const running = useRef<AbortController | null>(null);

  const refresh = useCallback(() => setCycle((n) => n + 1), []);

  useEffect(() => {
    if (!client) return;
    setShown({items: [], nextCursor: null});
    const controllers = new Set<AbortController>();
    const load = async () => {
      if (running.current || document.visibilityState === 'hidden') return;
      const controller = new AbortController();
      running.current = controller;
      controllers.add(controller);
      setLoading(true);
      try {
        const page = await api.history(client.id, null, controller.signal);
        if (controller.signal.aborted) return;
        setShown((current) => mergeFirstPage(current, page));
        setError(null);
        setCheckedAt(new Date());
      } catch (failure) {
        if (!controller.signal.aborted) setError(failure instanceof Error && failure.message ? failure.message : 'Could not load email history.');
      } finally {
        if (running.current === controller) running.current = null;
        setLoading(false);
      }
    };
    void load();
    const timer = setInterval(() => void load(), REFRESH_MS);
    const wake = () => void load();
    document.addEventListener('visibilitychange', wake);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', wake);
      for (const controller of controllers) controller.abort();
      running.current = null;
    };
  }, [client, api, cycle]);

  const loadOlder = async () => {
    if (!client || !shown.nextCursor || older) return;
    setOlder(true);
    try {
      const page = await api.history(client.id, shown.nextCursor);
      setShown((current) => appendOlderPage(current, page));
    } catch {
      toast.error('Could not load older emails.');
    } finally {
      setOlder(false);
    }
  };

  const close = () => {
    window.dispatchEvent(new Event(CERTIFICATE_EMAIL_UPDATED_EVENT));
    onClose();
  };
  const items = shown.items.filter((a) =>
    filter === 'all' ? true : filter === 'attention' ? attemptNeedsAttention(a) : aggregateDeliveryStatus(a) === 'delivered',
  );
  const shownClient = client ?? last.current;
  return (
    <Sheet open={client !== null} onOpenChange={(open) => !open && close()}>
      {/* Focus goes back once the drawer's focus trap has let go; sooner, the trap would pull it back in. */}
      <SheetContent
        side="right"
        className="client-email-history overflow-y-auto"
        overlayClassName="client-email-history-overlay"
        closeClassName="client-email-history-close"
        onCloseAutoFocus={(event) => {
          if (!returnFocusRef?.current) return;
          event.preventDefault();
          returnFocusRef.current.focus();
        }}
      >
        <SheetHeader>
          <p className="text-xs text-muted-foreground uppercase">Client activity</p>
          <SheetTitle>Email history</SheetTitle>
          <SheetDescription>{shownClient?.name}</SheetDescription>
        </SheetHeader>
        <div className="space-y-3 p-4">
          <div className="flex items-center justify-between gap-2">
            <div role="group" aria-label="Filter email history" className="flex gap-1">
              {(['all', 'attention', 'delivered'] as const).map((f) => (
                <Button key={f} size="sm" variant={filter === f ? 'default' : 'outline'} aria-pressed={filter === f} onClick={() => setFilter(f)}>
                  {f === 'all' ? 'All emails' : f === 'attention' ? 'Needs attention' : 'Delivered'}
                </Button>
              ))}
            </div>
            <Button size="icon" variant="ghost" aria-label="Refresh email history" disabled={loading} onClick={refresh}>
              <RefreshCwIcon />
            </Button>
          </div>
          {error ? (
            <div role="alert" className="rounded-md border border-destructive p-3 text-sm">
              <p className="font-medium">{shown.items.length ? 'Delivery updates paused' : 'Email history unavailable'}</p>
              <p>{error}</p>
              <Button size="sm" variant="outline" onClick={refresh}>
                Try again
              </Button>
            </div>
          ) : null}
          {!checkedAt && loading ? <p className="text-sm text-muted-foreground">Loading client emails…</p> : null}
          {checkedAt && !items.length ? (
            shown.items.length ? (
              <div>
                <p className="font-medium">No matching emails</p>
                <p className="text-sm text-muted-foreground">Try another filter or load older emails below.</p>
              </div>
            ) : (
              <div>
                <p className="font-medium">No emails yet</p>
                <p className="text-sm text-muted-foreground">
                  Certificate emails and inspection reminders sent from Kelvanor will appear here. Emails sent before tracking was enabled may not be available.
                </p>
              </div>
            )
          ) : null}
          <ul className="space-y-2">
            {items.map((attempt) => (
              <HistoryEntry key={attempt.id} attempt={attempt} api={api} onSent={refresh} />
            ))}
          </ul>
          {shown.nextCursor ? (
            <Button variant="outline" className="w-full" disabled={older} onClick={() => void loadOlder()}>
              {older ? 'Loading…' : 'Load older emails'}
            </Button>
          ) : null}
          <p className="text-xs text-muted-foreground">Delivered means accepted by the recipient’s mail server. It does not confirm the email was read.</p>
          {checkedAt ? (
            <p className="text-xs text-muted-foreground">
              Updates every 15 seconds while open · Last checked {checkedAt.toLocaleTimeString('en-GB', {hour: '2-digit', minute: '2-digit'})}
            </p>
          ) : null}
        </div>
      </SheetContent>
    </Sheet>
  );
}
