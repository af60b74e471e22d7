import {useCallback, useState} from 'react';
import {motion, useReducedMotion} from 'motion/react';
import {ThemeToggle} from '../theme-toggle.tsx';
import {SyncHealthPill} from '../../sync/SyncHealthPill.tsx';
import {PhotoSyncStatus} from '../../photos/PhotoSyncStatus.tsx';
import {STATUS_DURATION_S, STATUS_EASE, STATUS_REDUCED_DURATION_S} from '../../sync/SyncStatusSlot.tsx';

export interface SyncControlsProps {
  /** The signed-in member's e-mail delivery failures, for the notifications menu. */
  emailFailures?: readonly unknown[];
  /** Runs before the theme changes (the drawer closes first). */
  beforeThemeTransition?: () => void;
}

/**
 * The header's notifications menu and theme toggle, with the sync pills on a
 * layer above them: while a pill is shown the buttons fade out and can be
 * neither focused nor clicked, so the pill takes their place.
 */
export function SyncControls({beforeThemeTransition}: SyncControlsProps) {
  const [syncPill, setSyncPill] = useState(false);
  const reduced = useReducedMotion() ?? false;
  const [photoPill, setPhotoPill] = useState(false);
  const onSyncPill = useCallback((visible: boolean) => setSyncPill(visible), []);
  const onPhotoPill = useCallback((visible: boolean) => setPhotoPill(visible), []);
  const covered = syncPill || photoPill;
  const faded = reduced ? {opacity: 0} : {opacity: 0, filter: 'blur(2px)'};
  const clear = reduced ? {opacity: 1} : {opacity: 1, filter: 'blur(0px)'};
  return (
    <div data-sync-controls="" className="relative h-9 w-32 shrink-0">
      <motion.div
        data-sync-buttons=""
        className={`absolute inset-0 flex items-center justify-end gap-1 ${covered ? 'pointer-events-none' : ''}`}
        initial={false}
        animate={covered ? faded : clear}
        transition={{duration: reduced ? STATUS_REDUCED_DURATION_S : STATUS_DURATION_S, ease: STATUS_EASE}}
        inert={covered}
        aria-hidden={covered || undefined}
      >
        {/* The notifications menu sits here, left of the theme toggle. */}
        <ThemeToggle beforeTransition={beforeThemeTransition} />
      </motion.div>
      <div className="pointer-events-none absolute inset-0 flex items-center justify-end gap-1">
        <PhotoSyncStatus floating onVisibilityChange={onPhotoPill} />
        <SyncHealthPill floating onVisibilityChange={onSyncPill} />
      </div>
    </div>
  );
}
