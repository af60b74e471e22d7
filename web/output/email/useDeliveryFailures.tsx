import {useCallback, useEffect, useMemo, useRef, useState} from 'react';
import {AlertCircleIcon, CalendarIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {toast} from '../../ui/toast.tsx';
import {CERTIFICATE_DELIVERY_FAILURES_EVENT, CERTIFICATE_EMAIL_UPDATED_EVENT, deliveryFailureKey, type DeliveryFailure} from './emailClient.ts';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {buildReinspectionReminder, reminderDueText, type ReinspectionReminder, type ReinspectionSummary} from './reinspectionReminders.ts';
import {ReinspectionEmailDialog} from './ReinspectionEmailDialog.tsx';

const FEED_MS = 15_000;

/** The failures that are new since the previous answer; none for the first one after mounting. */
export function newFailures(previous: readonly DeliveryFailure[] | null, next: readonly DeliveryFailure[]): DeliveryFailure[] {
  if (previous === null) return [];
  const known = new Set(previous.map(deliveryFailureKey));
  return next.filter((failure) => !known.has(deliveryFailureKey(failure)));
}

export function useOwnerKey(): string | null {
  const {user} = useAuth();
  return user ? JSON.stringify([user.companyId ?? null, user.id]) : null;
}

/**
 * The signed-in member's undelivered certificate e-mails, polled in the background;
 * a failure that appears later raises a toast.
 */
export function useDeliveryFailures(ownerKey: string | null) {
  const authFetch = useAuthenticatedFetch();
  const [state, setState] = useState<{owner: string | null; rows: DeliveryFailure[]}>({owner: null, rows: []});
  const previous = useRef<DeliveryFailure[] | null>(null);
  const running = useRef<AbortController | null>(null);

  const fetchNow = useCallback(async () => {
    if (!ownerKey || document.visibilityState === 'hidden') return;
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    try {
      const response = await authFetch(`${API_BASE_URL}/api/certificates/email/delivery-failures`, {signal: controller.signal, cache: 'no-store'});
      if (!response.ok || controller.signal.aborted) return;
      const {items} = (await response.json()) as {items: DeliveryFailure[]};
      const fresh = newFailures(previous.current, items);
      previous.current = items;
      setState({owner: ownerKey, rows: items});
      if (items.length) window.dispatchEvent(new CustomEvent(CERTIFICATE_DELIVERY_FAILURES_EVENT, {detail: items}));
      if (fresh.length) toast.error('Email delivery failed', {description: fresh.length === 1 ? fresh[0]!.email : `${fresh.length} recipients affected`});
    } catch {
      // Offline or aborted: the rows stay as they were.
    } finally {
      if (running.current === controller) running.current = null;
    }
  }, [authFetch, ownerKey]);

  useEffect(() => {
    previous.current = null;
    if (!ownerKey) return;
    void fetchNow();
    const timer = setInterval(() => {
      if (!running.current) void fetchNow();
    }, FEED_MS);
    const wake = () => void fetchNow();
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('online', wake);
    window.addEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, wake);
    return () => {
      clearInterval(timer);
      running.current?.abort();
      document.removeEventListener('visibilitychange', wake);
      window.removeEventListener('online', wake);
      window.removeEventListener(CERTIFICATE_EMAIL_UPDATED_EVENT, wake);
    };
    // The owner alone restarts the cycle; a refreshed token keeps it running.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ownerKey]);

  const acknowledge = useCallback(
    async (failure: DeliveryFailure) => {
      try {
        const response = await authFetch(`${API_BASE_URL}/api/certificates/email/${encodeURIComponent(failure.attemptId)}/acknowledge-failure`, {
          method: 'POST',
          headers: {'Content-Type': 'application/json'},
          body: JSON.stringify({email: failure.email}),
        });
        if (!response.ok) throw new Error(String(response.status));
        const key = deliveryFailureKey(failure);
        setState((current) => ({...current, rows: current.rows.filter((row) => deliveryFailureKey(row) !== key)}));
        void fetchNow();
      } catch {
        toast.error('Couldn’t dismiss notification. Try again.');
      }
    },
    [authFetch, fetchNow],
  );

  return {rows: state.owner === ownerKey ? state.rows : [], acknowledge};
}

/**
 * The re-inspection notices of the signed-in admin or QS: locked reports due within 30
 * days that this member has not acknowledged, earliest first. Other roles get none.
 */
export function useReinspectionReminders(): ReinspectionReminder[] {
  const {user} = useAuth();
  const enabled = Boolean(user && (user.role === 'admin' || user.role === 'qs'));
  const [summaries] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: user?.companyId ?? 'no-company'}), {...LIST_QUERY_OPTIONS, enabled});
  const [acks] = useSyncQuery(namedQueries.reinspection_notification_acks_e0834326({p0: user?.id ?? 'no-user'}), {...LIST_QUERY_OPTIONS, enabled});
  return useMemo(() => {
    if (!enabled) return [];
    const acknowledged = new Set(
      ((acks ?? []) as readonly {reportId: string; nextInspectionDate: string}[]).map((a) => `${a.reportId}:${a.nextInspectionDate}`),
    );
    const today = new Date();
    return ((summaries ?? []) as readonly ReinspectionSummary[])
      .map((summary) => buildReinspectionReminder(summary, today))
      .filter((reminder): reminder is ReinspectionReminder => reminder !== null && !acknowledged.has(reminder.id))
      .sort((a, b) => a.daysUntilDue - b.daysUntilDue);
  }, [enabled, summaries, acks]);
}

/**
 * The header's notices: undelivered e-mails and, for admins and QS, upcoming
 * re-inspections with "Email reminder"; nothing while there are none.
 */
export function DeliveryFailuresMenu() {
  const {rows, acknowledge} = useDeliveryFailures(useOwnerKey());
  const reminders = useReinspectionReminders();
  const [reminderTarget, setReminderTarget] = useState<{reportId: string; reportType: string} | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const dialog = <ReinspectionEmailDialog target={reminderTarget} onClose={() => setReminderTarget(null)} returnFocusRef={trigger} />;
  if (!rows.length && !reminders.length) return reminderTarget ? dialog : null;
  const label = rows.length ? `Undelivered emails: ${rows.length}` : `Upcoming re-inspections: ${reminders.length}`;
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button ref={trigger} variant="ghost" size="sm" className={rows.length ? 'text-destructive' : undefined} aria-label={label}>
            {rows.length ? <AlertCircleIcon className="size-4" /> : <CalendarIcon className="size-4" />} {rows.length + reminders.length}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-h-[70vh] w-80 overflow-y-auto">
          {rows.length ? <DropdownMenuLabel>Undelivered emails</DropdownMenuLabel> : null}
          {rows.map((failure) => (
            <div key={deliveryFailureKey(failure)} className="flex items-start justify-between gap-2 px-2 py-1.5 text-sm">
              <span className="min-w-0">
                <span className="block truncate font-medium">{failure.email}</span>
                <span className="block text-xs text-muted-foreground">
                  {failure.certificateType}
                  {failure.reference ? ` · ${failure.reference}` : ''} · Check the address before resending.
                </span>
              </span>
              <DropdownMenuItem
                onSelect={(event) => {
                  event.preventDefault();
                  void acknowledge(failure);
                }}
              >
                Dismiss
              </DropdownMenuItem>
            </div>
          ))}
          {rows.length && reminders.length ? <DropdownMenuSeparator /> : null}
          {reminders.length ? <DropdownMenuLabel>Upcoming Re-inspections</DropdownMenuLabel> : null}
          {reminders.map((reminder) => (
            <div key={reminder.id} className="flex items-start justify-between gap-2 px-2 py-1.5 text-sm">
              <span className="min-w-0">
                <span className="block truncate font-medium">{reminder.siteAddress || 'Report'}</span>
                <span className="block text-xs text-muted-foreground">
                  {[reminder.reportType, reminder.serialNumber].filter(Boolean).join(' · ')} · {reminderDueText(reminder.daysUntilDue)} ·{' '}
                  {reminder.dueDateLabel}
                </span>
              </span>
              <DropdownMenuItem
                aria-label={`Email reminder for ${reminder.siteAddress || 'this inspection'}`}
                onSelect={() => setReminderTarget({reportId: reminder.reportId, reportType: reminder.reportType})}
              >
                Email reminder
              </DropdownMenuItem>
            </div>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {dialog}
    </>
  );
}
