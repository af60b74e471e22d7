import {useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore} from 'react';
import {CloudOff, RotateCw} from 'lucide-react';
import {requestSyncConflictReview, requestSyncNow} from '../auth/syncEvents.ts';
import {getReportPath, getReportTypeShortLabel, REPORT_TYPE_CODE_BY_LABEL} from '../data/reportTypes.ts';
import type {LocalReportSummary} from './unsyncedReports.ts';
import {useUnsyncedReports} from './useUnsyncedReports.tsx';
import {SHOW_STORAGE_RECOVERY_EVENT, subscribeRecovery} from '../offline/drafts.ts';
import {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT} from '../offline/journal.ts';
import {OFFLINE_QUEUE_UPDATED_EVENT, OFFLINE_REPORT_INDEX_UPDATED_EVENT} from '../offline/localReports.ts';
import {getAutomaticRecoverySnapshot, subscribeAutomaticRecovery} from '../offline/recoveryState.ts';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Popover, PopoverContent, PopoverTrigger} from '../ui/popover.tsx';
import {canUseSyncConnection, useSyncHealth} from '../platform/networkState.ts';
import {StorageRecoveryPanel} from './recovery/StorageRecoveryPanel.tsx';
import {Link} from '../platform/router.tsx';
import {getStorageHealth, subscribeStorageHealth} from '../platform/storageHealth.ts';
import {useOptionalSyncClient} from './SyncProvider.tsx';
import {SyncStatusSlot} from './SyncStatusSlot.tsx';
import {PILL_LABELS, panelText, panelTitle, pillReason, readSyncProblems, reviewNeeded, type SyncProblems} from './syncProblems.ts';
import {useReportPreloadScope} from './useReportPreloadScope.ts';

export const SESSION_ATTENTION_MS = 5_000;
export const PENDING_REFRESH_MS = 3_000;
export const CHECKING_AGAIN_MS = 1_800;
const PANEL_PRELOAD_LIMIT = 12;
const REFRESH_EVENTS = [OFFLINE_QUEUE_UPDATED_EVENT, OFFLINE_REPORT_INDEX_UPDATED_EVENT, OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, 'storage'];

function subscribeReviewState(listener: () => void): () => void {
  const stopDrafts = subscribeRecovery(listener);
  const stopRecovery = subscribeAutomaticRecovery(listener);
  return () => {
    stopDrafts();
    stopRecovery();
  };
}

// A refresh that reads what was there before leaves the pill as it was: drafts change on every keystroke.
const sameProblems = (a: SyncProblems, b: SyncProblems) => a.pendingCount === b.pendingCount && a.hasConflict === b.hasConflict && a.message === b.message;

/** True once the sync health has said "auth" for 5 s without a break. */
function useSessionAttention(inAuth: boolean): boolean {
  const [attention, setAttention] = useState(false);
  useEffect(() => {
    if (!inAuth) {
      setAttention(false);
      return;
    }
    const timer = setTimeout(() => setAttention(true), SESSION_ATTENTION_MS);
    return () => clearTimeout(timer);
  }, [inAuth]);
  return inAuth && attention;
}

export interface SyncHealthPillProps {
  variant?: 'default' | 'dock';
  floating?: boolean;
  onVisibilityChange?: (visible: boolean) => void;
}

/**
 * The red pill that appears only when saved work needs the user: local saving
 * failing, a session that needs a new sign-in, or saved changes that could not
 * sync. Its panel explains, lists the affected certificates and offers the way on.
 */
export function SyncHealthPill({variant = 'default', floating = false, onVisibilityChange}: SyncHealthPillProps) {
  const client = useOptionalSyncClient();
  const health = useSyncHealth();
  const storage = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const recovery = useSyncExternalStore(subscribeAutomaticRecovery, getAutomaticRecoverySnapshot, getAutomaticRecoverySnapshot);
  const unsynced = useUnsyncedReports();
  const sessionAttention = useSessionAttention(health.status === 'auth');
  const [problems, setProblems] = useState<SyncProblems>({pendingCount: 0, hasConflict: false, message: null});
  const [open, setOpen] = useState(false);
  const [checking, setChecking] = useState(false);
  const checkingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);

  const isSyncSafe = health.isSyncSafe;
  const refresh = useCallback(() => {
    const mine = ++generation.current;
    void readSyncProblems(isSyncSafe).then((next) => {
      if (mine === generation.current) setProblems((previous) => (sameProblems(previous, next) ? previous : next));
    });
  }, [isSyncSafe]);

  useEffect(() => {
    refresh();
  }, [refresh, health.syncConnectionState, recovery, client]);

  useEffect(() => {
    for (const name of REFRESH_EVENTS) window.addEventListener(name, refresh);
    return () => {
      for (const name of REFRESH_EVENTS) window.removeEventListener(name, refresh);
    };
  }, [refresh]);

  useEffect(() => {
    if (problems.pendingCount === 0) return;
    const timer = setInterval(refresh, PENDING_REFRESH_MS);
    return () => clearInterval(timer);
  }, [problems.pendingCount, refresh]);

  useEffect(
    () => () => {
      generation.current++;
      if (checkingTimer.current) clearTimeout(checkingTimer.current);
    },
    [],
  );

  const storageUnhealthy = storage.status !== 'healthy';
  // Read again at every change of drafts or of automatic recovery; the pill re-renders only when the answer changes.
  const readReview = () => reviewNeeded(isSyncSafe);
  const needsReview = useSyncExternalStore(subscribeReviewState, readReview, readReview);
  const reason = pillReason({storageUnhealthy, sessionAttention, reviewNeeded: needsReview, message: problems.message});

  useEffect(() => {
    if (reason === null) setOpen(false);
  }, [reason]);

  // A refused sign-out or restart (input not yet saved) opens the panel that
  // recovers it: that of the first pill on screen, as the header, the drawer
  // and the mobile dock each hold one.
  const trigger = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (reason === null) return;
    const show = (event: Event) => {
      const claim = event as Event & {recoveryPanelShown?: boolean};
      const el = trigger.current;
      if (claim.recoveryPanelShown || (el && typeof el.checkVisibility === 'function' && !el.checkVisibility())) return;
      claim.recoveryPanelShown = true;
      setOpen(true);
    };
    window.addEventListener(SHOW_STORAGE_RECOVERY_EVENT, show);
    return () => window.removeEventListener(SHOW_STORAGE_RECOVERY_EVENT, show);
  }, [reason]);

  const preload = useMemo(
    () => (open ? unsynced.slice(0, PANEL_PRELOAD_LIMIT).map((r) => ({reportType: typeCodeOf(r), reportId: r.id})) : []),
    [open, unsynced],
  );
  useReportPreloadScope(preload);

  const offlineOrSession = health.status === 'offline' || sessionAttention;
  const canSync = canUseSyncConnection(health);
  const reviewable = problems.hasConflict || needsReview;
  const showActions = reviewable || (!storageUnhealthy && (canSync || offlineOrSession));

  const syncNow = () => {
    requestSyncNow();
    refresh();
    setChecking(true);
    if (checkingTimer.current) clearTimeout(checkingTimer.current);
    checkingTimer.current = setTimeout(() => setChecking(false), CHECKING_AGAIN_MS);
  };

  const dock = variant === 'dock';
  return (
    <SyncStatusSlot floating={floating} onVisibilityChange={onVisibilityChange}>
      {reason === null ? null : (
        <Popover open={open} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <button
              ref={trigger}
              type="button"
              data-sync-pill=""
              aria-label={PILL_LABELS[reason]}
              className={cn(
                'inline-flex items-center justify-center bg-destructive/10 text-destructive transition-colors hover:bg-destructive/15',
                dock ? 'h-9 min-w-9 rounded-full px-2' : 'size-8 rounded-md',
              )}
            >
              <CloudOff className="size-4" aria-hidden />
            </button>
          </PopoverTrigger>
          <PopoverContent
            side={dock ? 'top' : 'bottom'}
            align="end"
            className="max-h-96 w-80 overflow-y-auto"
            // Opened from a menu, the panel stays when the menu hands focus back to its trigger.
            onFocusOutside={(event) => event.preventDefault()}
          >
            <div className="flex flex-col gap-3" data-sync-panel="">
              <div className="space-y-1">
                <h2 className="text-sm font-semibold">{panelTitle(reason, checking)}</h2>
                <p className="text-sm text-muted-foreground">{panelText(reason, problems.message)}</p>
              </div>
              {storageUnhealthy ? <StorageRecoveryPanel embedded /> : null}
              {unsynced.length > 0 ? <AffectedCertificates reports={unsynced} onNavigate={() => setOpen(false)} /> : null}
              {showActions ? (
                <div className="flex flex-wrap gap-2">
                  {reviewable ? (
                    <Button
                      size="sm"
                      onClick={() => {
                        setOpen(false);
                        requestSyncConflictReview();
                      }}
                    >
                      Review saved changes
                    </Button>
                  ) : null}
                  {!storageUnhealthy ? (
                    <Button size="sm" variant="outline" onClick={syncNow}>
                      <RotateCw aria-hidden />
                      {offlineOrSession ? 'Retry connection' : 'Request sync now'}
                    </Button>
                  ) : null}
                </div>
              ) : null}
            </div>
          </PopoverContent>
        </Popover>
      )}
    </SyncStatusSlot>
  );
}

/** The type code of a summary's display label; a label the registry lacks stands for itself. */
const typeCodeOf = (report: LocalReportSummary): string => REPORT_TYPE_CODE_BY_LABEL[report.type] ?? report.type;

function AffectedCertificates({reports, onNavigate}: {reports: readonly LocalReportSummary[]; onNavigate: () => void}) {
  return (
    <section aria-label="Affected Certificates" className="space-y-2">
      <h3 className="flex items-center justify-between text-xs font-semibold tracking-wide text-muted-foreground uppercase">
        Affected Certificates <span>{reports.length}</span>
      </h3>
      <ul className="flex flex-col gap-1">
        {reports.map((report) => {
          const typeCode = typeCodeOf(report);
          const shortLabel = getReportTypeShortLabel(typeCode) ?? report.type;
          return (
            <li key={report.id}>
              <Link
                href={getReportPath(typeCode, report.id) ?? '/certificates'}
                onClick={onNavigate}
                className="flex items-start gap-2 rounded-md px-2 py-1.5 hover:bg-accent"
              >
                <span aria-hidden className="mt-1.5 size-2 shrink-0 rounded-full bg-destructive" />
                <span className="min-w-0">
                  <span className="block truncate text-sm font-medium">{report.siteAddress ?? report.serialNumber ?? 'Certificate'}</span>
                  <span className="block text-xs text-muted-foreground">{[shortLabel, report.serialNumber].filter(Boolean).join(' - ')}</span>
                </span>
              </Link>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
