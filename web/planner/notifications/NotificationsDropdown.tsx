import {useEffect, useMemo, useRef, useState} from 'react';
import {formatDistanceToNow} from 'date-fns';
import {AlertTriangleIcon, BellIcon, CheckCircle2Icon, GaugeIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {getReportPath} from '../../data/reportTypes.ts';
import type {JournalSyncClient} from '../../offline/journal.ts';
import {deliveryFailureKey, type DeliveryFailure} from '../../output/email/emailClient.ts';
import {ReinspectionEmailDialog} from '../../output/email/ReinspectionEmailDialog.tsx';
import {reminderDueText} from '../../output/email/reinspectionReminders.ts';
import {Link} from '../../platform/router.tsx';
import {preloadReport} from '../../sync/preloading.ts';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {
  badgeText,
  calibrationDueText,
  faultSummaryText,
  isOpenQsNotice,
  pendingCalibrationReminders,
  pendingQsNotices,
  pendingReinspectionReminders,
  unreadCount,
  type CalibrationAck,
  type CalibrationReminder,
  type EquipmentRow,
  type QsAck,
  type QsNotice,
  type ReinspectionAck,
  type ReinspectionReminder,
} from '../model/reminders.ts';
import type {ReinspectionSummary} from '../../output/email/reinspectionReminders.ts';
import {acknowledgeNotice, type AcknowledgeTarget} from './acknowledge.ts';

const PRELOADED = 12;

export interface EmailFailures {
  rows: readonly DeliveryFailure[];
  acknowledge: (row: DeliveryFailure) => void | Promise<void>;
}

/** Today's start, renewed at local midnight so that due days roll over on an open page. */
function useStartOfToday(): Date {
  const [today, setToday] = useState(() => {
    const now = new Date();
    return new Date(now.getFullYear(), now.getMonth(), now.getDate());
  });
  useEffect(() => {
    const next = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
    const timer = setTimeout(() => setToday(next), next.getTime() - Date.now() + 50);
    return () => clearTimeout(timer);
  }, [today]);
  return today;
}

/** Everything the bell shows for an admin or QS member; others get empty lists and no queries run. */
function useReminderSources(enabled: boolean) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? 'no-company';
  const userId = user?.id ?? 'no-user';
  const options = {...LIST_QUERY_OPTIONS, enabled};
  const [notices] = useSyncQuery(namedQueries.qs_notifications_9b44d900({p0: companyId}), options);
  const [qsAcks] = useSyncQuery(namedQueries.qs_notification_acks_c383a4b9({p0: userId}), options);
  const [equipment] = useSyncQuery(namedQueries.testing_equipment_b87554ee({p0: companyId}), options);
  const [calibrationAcks] = useSyncQuery(namedQueries.instrument_calibration_notification_acks_d124ed6d({p0: userId}), options);
  const [summaries] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId}), options);
  const [reinspectionAcks] = useSyncQuery(namedQueries.reinspection_notification_acks_e0834326({p0: userId}), options);
  const today = useStartOfToday();
  return useMemo(() => {
    const list = <T,>(rows: unknown) => (enabled ? ((rows ?? []) as readonly T[]) : []);
    const acked = {
      qs: list<QsAck>(qsAcks),
      calibration: list<CalibrationAck & {companyId?: string}>(calibrationAcks),
      reinspection: list<ReinspectionAck>(reinspectionAcks),
    };
    return {
      qs: pendingQsNotices(list<QsNotice>(notices), acked.qs),
      calibrations: pendingCalibrationReminders(list<EquipmentRow>(equipment), acked.calibration, today),
      reinspections: pendingReinspectionReminders(list<ReinspectionSummary>(summaries), acked.reinspection, today),
      acknowledged: new Set([
        ...acked.qs.map((a) => a.notificationId),
        ...acked.calibration.map((a) => `${a.instrumentId}:${a.calibrationDate}`),
        ...acked.reinspection.map((a) => `${a.reportId}:${a.nextInspectionDate}`),
      ]),
    };
  }, [enabled, notices, qsAcks, equipment, calibrationAcks, summaries, reinspectionAcks, today]);
}

function AcknowledgeItem({label, onAcknowledge}: {label: string; onAcknowledge: () => void}) {
  return (
    <DropdownMenuItem
      aria-label={label}
      className="shrink-0 text-xs"
      onSelect={(event) => {
        event.preventDefault();
        onAcknowledge();
      }}
    >
      Acknowledge
    </DropdownMenuItem>
  );
}

function CalibrationReminderItem({reminder, onAcknowledge}: {reminder: CalibrationReminder; onAcknowledge: () => void}) {
  const title = [reminder.make, reminder.model].filter(Boolean).join(' ') || reminder.instrumentType;
  return (
    <div className="flex items-start justify-between gap-2 px-2 py-1.5 text-sm">
      <Link href="/settings/equipment" className="min-w-0 flex-1">
        <span className="block truncate font-medium">{title}</span>
        <span className="block text-xs text-muted-foreground">
          {reminder.instrumentType}
          {reminder.serialNumber ? ` · S/N: ${reminder.serialNumber}` : ''}
        </span>
        <span className="block text-xs">
          <span className={reminder.isOverdue ? 'text-destructive' : 'text-amber-600 dark:text-amber-400'}>{calibrationDueText(reminder)}</span>{' '}
          <span className="text-muted-foreground">• {reminder.dueDateLabel}</span>
        </span>
      </Link>
      <AcknowledgeItem label={`Acknowledge calibration of ${title}`} onAcknowledge={onAcknowledge} />
    </div>
  );
}

/** One upcoming re-inspection: a link to the report, acknowledge and "Email reminder". */
export function ReinspectionReminderItem({
  notification,
  onEmail,
  onAcknowledge,
}: {
  notification: ReinspectionReminder;
  onEmail: () => void;
  onAcknowledge: () => void;
}) {
  const address = notification.siteAddress.trim();
  return (
    <div className="flex items-start justify-between gap-2 px-2 py-1.5 text-sm">
      <Link href={getReportPath(notification.reportType, notification.reportId) ?? '/dashboard'} className="min-w-0 flex-1">
        <span className="block truncate font-medium">{address || 'Report'}</span>
        <span className="block text-xs text-muted-foreground">{[notification.reportType, notification.serialNumber].filter(Boolean).join(' · ')}</span>
        <span className="block text-xs">
          <span className={notification.daysUntilDue <= 1 ? 'text-destructive' : 'text-amber-600 dark:text-amber-400'}>
            {reminderDueText(notification.daysUntilDue)}
          </span>{' '}
          <span className="text-muted-foreground">· {notification.dueDateLabel}</span>
        </span>
      </Link>
      <div className="flex shrink-0 flex-col items-end">
        <AcknowledgeItem label={`Acknowledge inspection at ${address || 'this property'}`} onAcknowledge={onAcknowledge} />
        <DropdownMenuItem className="text-xs" aria-label={`Email reminder for ${address || 'this inspection'}`} onSelect={onEmail}>
          Email reminder
        </DropdownMenuItem>
      </div>
    </div>
  );
}

function QsNoticeItem({notice, onAcknowledge}: {notice: QsNotice; onAcknowledge: () => void}) {
  const open = isOpenQsNotice(notice);
  const since = open ? notice.createdAt : notice.resolvedAt || notice.createdAt;
  const time = Date.parse(since);
  return (
    <div className={cn('flex items-start justify-between gap-2 border-l-2 px-2 py-1.5 text-sm', open ? 'border-l-amber-500' : 'border-l-transparent')}>
      <Link href={getReportPath(notice.reportType, notice.reportId) ?? '/dashboard'} className="min-w-0 flex-1">
        <span className="block truncate font-medium">{notice.serialNumber || 'Report'}</span>
        <span className="block truncate text-xs text-muted-foreground">{[notice.reportType, notice.siteAddress].filter(Boolean).join(' · ')}</span>
        <span className="flex items-center gap-1 text-xs">
          {open ? <AlertTriangleIcon aria-hidden className="size-3 text-amber-600" /> : <CheckCircle2Icon aria-hidden className="size-3 text-green-600" />}
          <span>{open ? faultSummaryText(notice.faultSummary) : 'Issues resolved'}</span>
          {Number.isNaN(time) ? null : <span className="text-muted-foreground">• {formatDistanceToNow(time, {addSuffix: true})}</span>}
        </span>
      </Link>
      <AcknowledgeItem label={`Acknowledge notice for ${notice.serialNumber || 'this report'}`} onAcknowledge={onAcknowledge} />
    </div>
  );
}

/**
 * The header's bell: undelivered e-mails for everyone; for admins and QS also
 * calibrations and re-inspections falling due and the QS review notices, each
 * until this member acknowledges it.
 */
export function NotificationsDropdown({emailFailures}: {emailFailures: EmailFailures}) {
  const {user} = useAuth();
  const syncClient = useOptionalSyncClient();
  const reviewer = Boolean(user && (user.role === 'admin' || user.role === 'qs'));
  const {qs, calibrations, reinspections, acknowledged} = useReminderSources(reviewer);
  const [emailTarget, setEmailTarget] = useState<{reportId: string; reportType: string} | null>(null);
  const [open, setOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const bell = useRef<HTMLButtonElement>(null);
  const emails = emailFailures.rows;
  const count = unreadCount({emails: emails.length, calibrations: calibrations.length, reinspections: reinspections.length, qsNotices: qs});
  const dialog = <ReinspectionEmailDialog target={emailTarget} onClose={() => setEmailTarget(null)} returnFocusRef={bell} />;
  if (!reviewer && emails.length === 0) return emailTarget ? dialog : null;

  const acknowledge = (target: AcknowledgeTarget) => {
    if (!syncClient) return;
    void acknowledgeNotice(syncClient as unknown as JournalSyncClient, user?.id, target, acknowledged);
  };
  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next || !syncClient) return;
    // The reports a notice links to are the likely next page: they start loading now.
    const targets = [...reinspections.map((r) => [r.reportType, r.reportId] as const), ...qs.map((n) => [n.reportType, n.reportId] as const)];
    for (const [type, id] of targets.slice(0, PRELOADED)) void preloadReport(syncClient, type, id).catch(() => undefined);
  };
  const nothing = emails.length + calibrations.length + reinspections.length + qs.length === 0;

  return (
    <>
      <DropdownMenu open={open} onOpenChange={onOpenChange}>
        <DropdownMenuTrigger asChild>
          <Button
            ref={bell}
            variant="ghost"
            size="icon"
            className="relative"
            aria-label={`${count} unread notifications`}
            onPointerEnter={() => setHover(true)}
            onPointerLeave={() => setHover(false)}
          >
            <BellIcon aria-hidden className={cn('size-5 origin-top', (hover || open) && 'animate-[bell-ring_0.9s_ease-in-out_infinite]')} />
            {count > 0 ? (
              <span
                aria-hidden
                data-testid="notifications-badge"
                className="absolute -top-0.5 -right-0.5 flex min-w-4 items-center justify-center rounded-full bg-destructive px-1 text-[10px] leading-4 font-semibold text-white"
              >
                {badgeText(count)}
              </span>
            ) : null}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-h-[70vh] w-96 overflow-y-auto">
          <div className="flex items-center justify-between px-2 py-1.5">
            <span className="font-semibold">Notifications</span>
            {count > 0 ? <span className="text-xs text-muted-foreground">{count} unread</span> : null}
          </div>
          {nothing ? <p className="px-2 py-6 text-center text-sm text-muted-foreground">No notifications</p> : null}
          {emails.length ? <DropdownMenuLabel>Undelivered emails</DropdownMenuLabel> : null}
          {emails.map((failure) => (
            <div key={deliveryFailureKey(failure)} className="flex items-start justify-between gap-2 px-2 py-1.5 text-sm">
              <span className="min-w-0">
                <span className="block truncate font-medium">
                  {failure.certificateType} {failure.reference} · {failure.email}
                </span>
                <span className="block text-xs text-muted-foreground">Check the address before resending.</span>
              </span>
              <DropdownMenuItem
                aria-label={`Dismiss notification for ${failure.email}`}
                onSelect={(event) => {
                  event.preventDefault();
                  void emailFailures.acknowledge(failure);
                }}
              >
                Dismiss
              </DropdownMenuItem>
            </div>
          ))}
          {calibrations.length ? (
            <DropdownMenuLabel asChild>
              <Link href="/settings/equipment" className="flex items-center gap-1">
                <GaugeIcon aria-hidden className="size-4" /> Instrument Calibration
              </Link>
            </DropdownMenuLabel>
          ) : null}
          {calibrations.map((reminder) => (
            <CalibrationReminderItem key={reminder.id} reminder={reminder} onAcknowledge={() => acknowledge({kind: 'calibration', reminder})} />
          ))}
          {calibrations.length && reinspections.length ? <DropdownMenuSeparator /> : null}
          {reinspections.length ? (
            <DropdownMenuLabel asChild>
              <Link href="/admin/dashboard#upcoming-reinspections">Upcoming Re-inspections</Link>
            </DropdownMenuLabel>
          ) : null}
          {reinspections.map((reminder) => (
            <ReinspectionReminderItem
              key={reminder.id}
              notification={reminder}
              onEmail={() => setEmailTarget({reportId: reminder.reportId, reportType: reminder.reportType})}
              onAcknowledge={() => acknowledge({kind: 'reinspection', reminder})}
            />
          ))}
          {(calibrations.length || reinspections.length) && qs.length ? <DropdownMenuSeparator /> : null}
          {qs.length ? <DropdownMenuLabel>QS Review Notifications</DropdownMenuLabel> : null}
          {qs.map((notice) => (
            <QsNoticeItem key={notice.id} notice={notice} onAcknowledge={() => acknowledge({kind: 'qs', notice})} />
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {dialog}
    </>
  );
}
