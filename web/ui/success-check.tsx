import {cn} from './cn.ts';

/**
 * The animated tick in a circle of success toasts. The path lengths are
 * normalised (circle 64, tick 14) so the style sheet can draw them in with
 * one dash length each.
 */
export function SuccessCheck({className}: {className?: string}) {
  return (
    <span data-state="in" className={cn('t-success-check toast-success-icon size-4', className)} aria-hidden="true">
      <svg viewBox="0 0 24 24" width="100%" height="100%" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round">
        <circle cx={12} cy={12} r={10} pathLength={64} />
        <path d="m8 12.5 2.8 2.8L16.2 9.5" pathLength={14} />
      </svg>
    </span>
  );
}
