import {useSyncExternalStore, type ComponentType} from 'react';
import {CircleAlert, CircleCheck, Cloud, RefreshCw, WifiOff} from 'lucide-react';
import {usePathname} from '../auth/usePathname.ts';
import {getRecoverySnapshot, ownedRecoveryDrafts, subscribeRecovery, type RecoverySnapshot} from '../offline/drafts.ts';
import {cn} from '../ui/cn.ts';
import {LoadingZap} from '../ui/loading-zap.tsx';
import {useSyncHealth} from '../platform/networkState.ts';
import {getStorageHealth, subscribeStorageHealth} from '../platform/storageHealth.ts';
import {connectionLabel, type ConnectionLabel} from './connectionLabel.ts';

/** The save state a certificate page's persistence reports. */
export type SyncStatus = 'idle' | 'offline' | 'writing' | 'saved' | 'error';
export type AutoSaveTone = 'neutral' | 'red' | 'blue' | 'amber' | 'green';
export type AutoSaveIcon = 'alert' | 'loading' | 'check' | 'wifi-off' | 'refresh' | 'cloud';

export interface AutoSaveInputs {
  storageUnhealthy: boolean;
  syncStatus: SyncStatus;
  /** Edits of this page not yet on disk (or retained extras of the draft store). */
  unsaved: boolean;
  /** A draft of this page is saved on the device and waits to sync. */
  pendingSync: boolean;
  /** A value of this page lost to another device's and waits for the member's decision. */
  heldForReview?: boolean;
  connection: ConnectionLabel;
}

/** The first matching row decides what the label says. */
export function autoSaveState(i: AutoSaveInputs): {text: string; icon: AutoSaveIcon; tone: AutoSaveTone} {
  if (i.storageUnhealthy || i.syncStatus === 'error') {
    return {text: i.unsaved ? 'Not saved — keep Kelvanor open' : 'Changes need attention', icon: 'alert', tone: 'red'};
  }
  if (i.unsaved || i.syncStatus === 'writing') {
    return {text: i.pendingSync ? 'Saved on this device — syncing' : 'Saving changes…', icon: 'loading', tone: 'blue'};
  }
  if (i.heldForReview) return {text: 'Changes need attention', icon: 'alert', tone: 'red'};
  if (i.pendingSync) return {text: 'Saved on this device', icon: 'check', tone: 'amber'};
  if (i.syncStatus === 'saved') return {text: 'Synced', icon: 'check', tone: 'green'};
  if (i.connection === 'offline') return {text: 'Offline', icon: 'wifi-off', tone: 'neutral'};
  if (i.connection === 'auth') return {text: 'Session needs attention', icon: 'wifi-off', tone: 'neutral'};
  if (i.connection === 'reconnecting') return {text: 'Reconnecting', icon: 'refresh', tone: 'neutral'};
  if (i.connection === 'degraded') return {text: 'Connection unstable', icon: 'refresh', tone: 'neutral'};
  return {text: 'Auto-save', icon: 'cloud', tone: 'neutral'};
}

const TONES: Record<AutoSaveTone, string> = {
  neutral: 'border-border bg-muted/50 text-muted-foreground',
  red: 'border-red-200 bg-red-50 text-red-800 dark:border-red-800 dark:bg-red-950/20 dark:text-red-200',
  blue: 'border-blue-200 bg-blue-50 text-blue-800 dark:border-blue-800 dark:bg-blue-950/20 dark:text-blue-200',
  amber: 'border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-800 dark:bg-amber-950/30 dark:text-amber-200',
  green: 'border-green-200 bg-green-50 text-green-800 dark:border-green-800 dark:bg-green-950/20 dark:text-green-200',
};

const ICONS: Record<Exclude<AutoSaveIcon, 'loading'>, ComponentType<{className?: string; 'aria-hidden'?: boolean}>> = {
  alert: CircleAlert,
  check: CircleCheck,
  'wifi-off': WifiOff,
  refresh: RefreshCw,
  cloud: Cloud,
};

/** The drafts of the report this page shows: its id, as it is or percent-encoded, is one of the path's segments. */
export function pageDraftState(path: string, snapshot: Pick<RecoverySnapshot, 'unsaved' | 'extras'>, owned: RecoverySnapshot['unsaved']) {
  const segments = new Set(path.split('/').filter(Boolean));
  const onPage = (reportId: string) => segments.has(reportId) || segments.has(encodeURIComponent(reportId));
  const unsaved = snapshot.extras.length > 0 || snapshot.unsaved.some((d) => onPage(d.reportId));
  const pendingSync = !unsaved && owned.some((d) => onPage(d.reportId) && d.pending && !d.reviewRequired);
  const heldForReview = owned.some((d) => onPage(d.reportId) && (d.heldFields?.length ?? 0) > 0);
  return {unsaved, pendingSync, heldForReview};
}

// Every combination once, so that the same state is the same object.
const DRAFT_STATES = Array.from({length: 8}, (_, n) => ({unsaved: n >= 4, pendingSync: (n & 2) !== 0, heldForReview: (n & 1) !== 0}));

/** The save-state label of a certificate page. */
export function AutoSaveIndicator({syncStatus, layout = 'full'}: {syncStatus: SyncStatus; layout?: 'full' | 'compact'}) {
  const health = useSyncHealth();
  const storage = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const path = usePathname();
  // The drafts change on every keystroke; the label re-renders only when this page's state does.
  const readDraftState = () => {
    const snapshot = getRecoverySnapshot();
    const state = pageDraftState(path, snapshot, snapshot.ready ? ownedRecoveryDrafts() : []);
    return DRAFT_STATES[Number(state.unsaved) * 4 + Number(state.pendingSync) * 2 + Number(state.heldForReview)]!;
  };
  const {unsaved, pendingSync, heldForReview} = useSyncExternalStore(subscribeRecovery, readDraftState, readDraftState);
  const {text, icon, tone} = autoSaveState({
    storageUnhealthy: storage.status !== 'healthy',
    syncStatus,
    unsaved,
    pendingSync,
    heldForReview,
    connection: connectionLabel(health),
  });
  const Icon = icon === 'loading' ? null : ICONS[icon];
  return (
    <div
      role={syncStatus === 'error' ? 'alert' : 'status'}
      data-slot="auto-save-indicator"
      data-tone={tone}
      className={cn('flex min-w-0 items-center gap-2 rounded-md border p-2', TONES[tone], layout === 'full' ? 'w-full' : 'w-fit max-w-full shrink px-2 py-1.5')}
    >
      <span aria-hidden className="inline-flex size-4 shrink-0 items-center justify-center">
        {Icon ? <Icon className="size-4" aria-hidden /> : <LoadingZap size={16} />}
      </span>
      <span className="min-w-0 text-sm font-medium">{text}</span>
    </div>
  );
}
