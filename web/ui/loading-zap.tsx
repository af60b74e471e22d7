import type {MouseEvent} from 'react';
import {cn} from './cn.ts';

export interface LoadingZapProps {
  label?: string;
  size?: number | string;
  className?: string;
  onMouseEnter?: (event: MouseEvent<HTMLDivElement>) => void;
  onMouseLeave?: (event: MouseEvent<HTMLDivElement>) => void;
}

/**
 * A lightning bolt that draws itself in a loop: the spinner of loading toasts
 * and screens. The drawing is a CSS animation of the path's dash (the path's
 * length is normalised to 1), so the spinner costs no script: it shows on the
 * loading screen before the first page, where an animation library would have
 * to be loaded first. Reduced motion shows the bolt still.
 */
export function LoadingZap({label, size, className, onMouseEnter, onMouseLeave}: LoadingZapProps) {
  return (
    <div
      className={cn('inline-flex size-4 items-center justify-center', className)}
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      onMouseEnter={(event) => {
        // Pointing at the bolt draws it again from the start.
        for (const animation of event.currentTarget.querySelector('path')?.getAnimations?.() ?? []) animation.currentTime = 0;
        onMouseEnter?.(event);
      }}
      onMouseLeave={onMouseLeave}
    >
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size ?? '100%'}
        height={size ?? '100%'}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        <path
          className="ui-loading-zap-path"
          pathLength={1}
          d="M4 14a1 1 0 0 1-.78-1.63l9.9-10.2a.5.5 0 0 1 .86.46l-1.92 6.02A1 1 0 0 0 13 10h7a1 1 0 0 1 .78 1.63l-9.9 10.2a.5.5 0 0 1-.86-.46l1.92-6.02A1 1 0 0 0 11 14z"
        />
      </svg>
    </div>
  );
}
