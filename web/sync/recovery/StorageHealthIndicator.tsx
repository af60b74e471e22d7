import {useEffect, useState, useSyncExternalStore} from 'react';
import {CloudOff} from 'lucide-react';
import {SHOW_STORAGE_RECOVERY_EVENT} from '../../offline/drafts.ts';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {getStorageHealth, subscribeStorageHealth} from '../../platform/storageHealth.ts';
import {StorageRecoveryPanel} from './StorageRecoveryPanel.tsx';

export const STORAGE_PILL_LABEL = 'Local saving needs attention. Tap for details.';

/**
 * The storage recovery panel, embedded in another panel, or behind its own
 * pill that is shown only while local saving is unhealthy. A refused restart
 * (unsaved input would be lost) opens the pill's panel.
 */
export function StorageHealthIndicator({embedded = false}: {embedded?: boolean}) {
  const health = useSyncExternalStore(subscribeStorageHealth, getStorageHealth, getStorageHealth);
  const [open, setOpen] = useState(false);
  const unhealthy = health.status !== 'healthy';

  useEffect(() => {
    if (embedded) return;
    const show = () => setOpen(true);
    window.addEventListener(SHOW_STORAGE_RECOVERY_EVENT, show);
    return () => window.removeEventListener(SHOW_STORAGE_RECOVERY_EVENT, show);
  }, [embedded]);

  if (embedded) return <StorageRecoveryPanel embedded />;
  if (!unhealthy) return null;
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-sync-pill=""
          aria-label={STORAGE_PILL_LABEL}
          className="inline-flex size-8 items-center justify-center rounded-md bg-destructive/10 text-destructive hover:bg-destructive/15"
        >
          <CloudOff className="size-4" aria-hidden />
        </button>
      </PopoverTrigger>
      <PopoverContent align="end" className="max-h-96 w-80 overflow-y-auto">
        <StorageRecoveryPanel />
      </PopoverContent>
    </Popover>
  );
}
