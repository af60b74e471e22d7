import {useLayoutEffect, type ReactNode} from 'react';
import {AnimatePresence, motion, useReducedMotion} from 'motion/react';

export const STATUS_EASE = [0.4, 0, 0.2, 1] as const;
export const STATUS_DURATION_S = 0.28;
export const STATUS_REDUCED_DURATION_S = 0.15;

const hasContent = (children: ReactNode) => children !== null && children !== undefined && children !== false;

export interface SyncStatusSlotProps {
  floating?: boolean;
  onVisibilityChange?: (visible: boolean) => void;
  statusKey?: string;
  children?: ReactNode;
}

/**
 * The place a status pill appears in. Floating, the pill fades (and unblurs)
 * in and out on its own layer, so that the controls it covers can fade the
 * other way at the same time.
 */
export function SyncStatusSlot({floating = false, onVisibilityChange, statusKey = 'sync-status', children}: SyncStatusSlotProps) {
  const visible = hasContent(children);
  const reduced = useReducedMotion() ?? false;
  useLayoutEffect(() => {
    onVisibilityChange?.(visible);
  }, [visible, onVisibilityChange]);
  if (!floating) return <>{children}</>;
  const hidden = reduced ? {opacity: 0} : {opacity: 0, filter: 'blur(2px)'};
  const shown = reduced ? {opacity: 1} : {opacity: 1, filter: 'blur(0px)'};
  return (
    <div className="grid place-items-center empty:hidden">
      <AnimatePresence initial={false}>
        {visible ? (
          <motion.div
            key={statusKey}
            data-sync-status=""
            className="pointer-events-auto col-start-1 row-start-1 w-max whitespace-nowrap [&_[data-sync-pill]]:rounded-full [&_.animate-ping]:motion-reduce:animate-none"
            initial={hidden}
            animate={shown}
            exit={hidden}
            transition={{duration: reduced ? STATUS_REDUCED_DURATION_S : STATUS_DURATION_S, ease: STATUS_EASE}}
          >
            {children}
          </motion.div>
        ) : null}
      </AnimatePresence>
    </div>
  );
}
