import {useCallback, useEffect, useState} from 'react';
import {ImageOff, RotateCw} from 'lucide-react';
import {useSyncHealth} from '../platform/networkState.ts';
import {Link} from '../platform/router.tsx';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {SyncStatusSlot} from '../sync/SyncStatusSlot.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {runNamedQuery} from '../sync/runNamedQuery.ts';
import {getReportPath, getReportTypeShortLabel} from '../data/reportTypes.ts';
import {isTransientSyncError} from '../offline/journal.ts';
import {PHOTO_LINK_NEEDS_ATTENTION, restorablePhotos, restoreSavedPhotos} from './photoDrafts.ts';
import type {PendingPhotoUpload} from '../offline/photoStore.ts';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Popover, PopoverContent, PopoverTrigger} from '../ui/popover.tsx';
import {isSessionMessage} from './photoPass.ts';
import {usePhotoSync} from './PhotoSyncProvider.tsx';

const ROUTED_TYPES = new Set(['EICR', 'EIC', 'MW', 'FA', 'PAT', 'EL_LOGBOOK', 'EL_TEST', 'ELI']);

export const photoCountLabel = (n: number) => `${n} ${n === 1 ? 'photo needs' : 'photos need'} attention`;

/** Whether the pill is shown: photos are counted and something needs the user, not merely waits. */
export function photoAttentionNeeded(count: number, items: readonly PendingPhotoUpload[], message: string | null, syncing: boolean): boolean {
  if (count <= 0) return false;
  if (items.some((i) => i.state === 'needs-attention')) return true;
  if (message?.startsWith('Photo upload needs attention.')) return true;
  return !!message && !isTransientSyncError(message) && !syncing;
}

export function photoExplanation(items: readonly PendingPhotoUpload[], message: string | null): string {
  if (items.some((i) => (i.lastError ?? '').startsWith(PHOTO_LINK_NEEDS_ATTENTION))) {
    return 'Restore saved photos below to link them to their observation and resume uploading.';
  }
  const attention = items.filter((i) => i.state === 'needs-attention');
  if (attention.length > 0) {
    return items.some((i) => !i.targetType || i.state !== 'needs-attention')
      ? 'Retry photo sync to check these photos. If a photo is still missing, open its observation and attach it again.'
      : 'Open the affected observation below to remove the broken attachment or attach the photo again.';
  }
  if (isSessionMessage(message)) return 'Sign in again to upload these photos. They remain saved on this device.';
  return 'These photos could not upload. Retry, or open the affected certificate to review them.';
}

interface ReportGroup {
  reportId: string;
  title: string;
  subtitle: string;
  route?: string;
  type: string;
  items: (PendingPhotoUpload & {row?: Record<string, unknown>})[];
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function itemLabel(item: PendingPhotoUpload & {row?: Record<string, unknown>}): string {
  const short = item.observationId.slice(0, 6);
  if (item.targetType === 'pat-asset') return `Appliance ${short}`;
  if (item.targetType === 'lighting-repair') return `Repair ${short}`;
  if (item.targetType === 'lighting-fault') return `Fault ${short}`;
  const itemNo = item.row?.itemNo;
  return typeof itemNo === 'string' && itemNo ? `Observation #${itemNo}` : `Observation ${short}`;
}

/** The panel's list: the queued photos by certificate and observation, with a restore action where one helps. */
function AffectedPhotos({items, onNavigate}: {items: PendingPhotoUpload[]; onNavigate(): void}) {
  const client = useOptionalSyncClient();
  const {user} = useAuth();
  const [groups, setGroups] = useState<ReportGroup[] | null>(null);
  const [unmatched, setUnmatched] = useState(0);
  const [restore, setRestore] = useState<Record<string, {count: number; busy?: boolean; message?: string}>>({});
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let live = true;
    void (async () => {
      const byReport = new Map<string, ReportGroup>();
      let orphans = 0;
      for (const item of items) {
        let row: Record<string, unknown> | undefined;
        if (!item.targetType && client) {
          row = await runNamedQuery<Record<string, unknown> | undefined>(client, 'report_observations_c279553f', {p0: item.observationId}).catch(
            () => undefined,
          );
        }
        const reportId = (typeof row?.reportId === 'string' ? row.reportId : null) ?? item.reportId ?? item.logbookId ?? null;
        if (!reportId) {
          orphans++;
          continue;
        }
        let group = byReport.get(reportId);
        if (!group) {
          const summary = client
            ? await runNamedQuery<Record<string, unknown> | undefined>(client, 'report_summaries_2b2c289c', {p0: reportId}).catch(() => undefined)
            : undefined;
          const type = String(summary?.reportType ?? (item.targetType === 'pat-asset' ? 'PAT' : item.targetType ? 'EL_LOGBOOK' : 'EICR'));
          const serial = typeof summary?.serial_number === 'string' ? summary.serial_number : '';
          const site = typeof summary?.siteAddress === 'string' ? summary.siteAddress : '';
          group = {
            reportId,
            type,
            title: site || serial || 'Certificate',
            subtitle: [getReportTypeShortLabel(type), serial].filter(Boolean).join(' - '),
            route: item.logbookId ? `/emergency-lighting/logbooks/${item.logbookId}` : ROUTED_TYPES.has(type) ? getReportPath(type, reportId) : undefined,
            items: [],
          };
          byReport.set(reportId, group);
        }
        group.items.push({...item, ...(row ? {row} : {})});
      }
      const ordered = [...byReport.values()].sort((a, b) => Math.min(...a.items.map((i) => i.timestamp)) - Math.min(...b.items.map((i) => i.timestamp)));
      const counts: typeof restore = {};
      for (const group of ordered) {
        if (group.type !== 'EICR' || user?.role === 'office_staff') continue;
        for (const observationId of new Set(group.items.filter((i) => !i.targetType).map((i) => i.observationId))) {
          counts[`${group.reportId}:${observationId}`] = {count: (await restorablePhotos(group.reportId, observationId).catch(() => [])).length};
        }
      }
      if (!live) return;
      setGroups(ordered);
      setUnmatched(orphans);
      setRestore((previous) => {
        const next = {...counts};
        for (const [key, value] of Object.entries(previous)) if (value.message && next[key]) next[key] = {...next[key], message: value.message};
        return next;
      });
    })();
    return () => {
      live = false;
    };
  }, [items, client, user?.role, generation]);

  const runRestore = async (reportId: string, observationId: string) => {
    if (!client) return;
    const key = `${reportId}:${observationId}`;
    setRestore((r) => ({...r, [key]: {count: r[key]?.count ?? 0, busy: true}}));
    let message: string;
    try {
      const n = await restoreSavedPhotos(client, reportId, observationId, user?.role);
      message = `${n} saved ${n === 1 ? 'photo' : 'photos'} restored. Uploading will resume when connected.`;
    } catch (error) {
      message = error instanceof Error && error.message ? error.message : 'The photos could not be restored. Your files remain saved.';
    }
    setRestore((r) => ({...r, [key]: {count: r[key]?.count ?? 0, message}}));
    setGeneration((g) => g + 1);
  };

  if (groups === null) return <p className="text-sm text-muted-foreground">Loading certificate details...</p>;
  return (
    <div className="space-y-3" data-photo-affected="">
      <h3 className="text-xs font-semibold uppercase text-muted-foreground">Affected certificates and observations</h3>
      {groups.length === 0 && unmatched === 0 ? (
        <p className="text-sm text-muted-foreground">Certificate details are not available yet. Open the report with the unsynced photos and retry.</p>
      ) : null}
      {groups.map((group) => (
        <div key={group.reportId} className="rounded-md border p-2 text-sm">
          {group.route ? (
            <Link href={group.route} onClick={onNavigate} className="font-medium underline-offset-2 hover:underline">
              {group.title}
            </Link>
          ) : (
            <span className="font-medium">{group.title}</span>
          )}
          {group.subtitle ? <p className="text-xs text-muted-foreground">{group.subtitle}</p> : null}
          <ul className="mt-2 space-y-2">
            {[...new Map(group.items.map((i) => [i.observationId, i])).values()].map((item) => {
              const mine = group.items.filter((i) => i.observationId === item.observationId);
              const attention = mine.some((i) => i.state === 'needs-attention');
              const key = `${group.reportId}:${item.observationId}`;
              const restorable = restore[key];
              const details = [item.row?.code, item.row?.locationReference].filter((v) => typeof v === 'string' && v).join(' · ');
              return (
                <li key={item.observationId} data-photo-observation={item.observationId} className="space-y-1">
                  <div className="flex justify-between gap-2">
                    <span>
                      {itemLabel(item)}
                      {details ? ` ${details}` : ''}
                    </span>
                    <span className={cn('text-xs', attention ? 'text-destructive' : 'text-muted-foreground')}>
                      {attention ? 'Needs attention' : `${mine.length} pending`}
                    </span>
                  </div>
                  {typeof item.row?.observationText === 'string' ? <p className="truncate text-xs text-muted-foreground">{item.row.observationText}</p> : null}
                  {mine.find((i) => i.lastError)?.lastError ? (
                    <p className="text-xs text-muted-foreground">{mine.find((i) => i.lastError)!.lastError}</p>
                  ) : null}
                  {restorable && restorable.count > 0 ? (
                    <p className="text-xs">{plural(restorable.count, 'saved photo is', 'saved photos are')} waiting to be linked to this observation.</p>
                  ) : null}
                  {restorable && (restorable.count > 0 || restorable.busy) ? (
                    <Button size="sm" variant="outline" disabled={restorable.busy} onClick={() => void runRestore(group.reportId, item.observationId)}>
                      {restorable.busy ? 'Restoring...' : 'Restore saved photos'}
                    </Button>
                  ) : null}
                  {restorable?.message ? (
                    <p role="status" className="text-xs">
                      {restorable.message}
                    </p>
                  ) : null}
                </li>
              );
            })}
          </ul>
        </div>
      ))}
      {unmatched > 0 ? (
        <p className="text-xs text-muted-foreground">{plural(unmatched, 'photo is', 'photos are')} still being matched to a certificate.</p>
      ) : null}
    </div>
  );
}

/** The count pill and panel of photos that need the user; uploads that merely wait are not announced. */
export function PhotoSyncStatus({floating = false, onVisibilityChange}: {floating?: boolean; onVisibilityChange?: (visible: boolean) => void}) {
  const {pendingCount, pendingUploads, isSyncing, lastError, retryNow} = usePhotoSync();
  const health = useSyncHealth();
  const [open, setOpen] = useState(false);
  const shown = photoAttentionNeeded(pendingCount, pendingUploads, lastError, isSyncing);
  const label = photoCountLabel(pendingCount);
  const canRetry = health.isSyncSafe && pendingUploads.some((i) => i.state !== 'needs-attention' || !i.targetType);
  const close = useCallback(() => setOpen(false), []);
  return (
    <SyncStatusSlot floating={floating} onVisibilityChange={onVisibilityChange} statusKey="photo-status">
      {shown ? (
        <Popover open={open} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <button
              type="button"
              data-sync-pill=""
              data-photo-pill=""
              aria-label={`${label}. Tap for details.`}
              className="inline-flex h-8 items-center gap-1 rounded-md bg-amber-500/10 px-2 text-xs font-medium text-amber-700 hover:bg-amber-500/20 dark:text-amber-400"
            >
              <ImageOff className="size-4" aria-hidden />
              {pendingCount}
            </button>
          </PopoverTrigger>
          <PopoverContent align="end" className="max-h-96 w-80 overflow-y-auto">
            <div className="flex flex-col gap-3" data-photo-panel="">
              <div className="space-y-1">
                <h2 className="text-sm font-semibold">{label}</h2>
                <p className="text-sm text-muted-foreground">{photoExplanation(pendingUploads, lastError)}</p>
                {lastError ? <p className="text-xs text-muted-foreground">{lastError}</p> : null}
              </div>
              {open ? <AffectedPhotos items={pendingUploads} onNavigate={close} /> : null}
              {canRetry ? (
                <Button size="sm" variant="outline" disabled={isSyncing} onClick={retryNow}>
                  <RotateCw aria-hidden />
                  {isSyncing ? 'Uploading...' : 'Retry photo sync'}
                </Button>
              ) : null}
            </div>
          </PopoverContent>
        </Popover>
      ) : null}
    </SyncStatusSlot>
  );
}
