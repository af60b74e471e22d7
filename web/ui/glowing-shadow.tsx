import type {ReactNode} from 'react';
import {cn} from './cn.ts';

/** A moving colour glow: a card with a halo, or a frame around its parent's edges. */
export function GlowingShadow({variant = 'card', className, children}: {variant?: 'card' | 'frame'; className?: string; children?: ReactNode}) {
  if (variant === 'frame') {
    return (
      <div data-slot="glowing-shadow" className={cn('glowing-shadow glowing-shadow--frame', className)}>
        {children}
      </div>
    );
  }
  return (
    <div data-slot="glowing-shadow" className={cn('glowing-shadow glowing-shadow--card', className)}>
      <span className="glowing-shadow__glow" aria-hidden="true" />
      <div className="glowing-shadow__content">{children}</div>
    </div>
  );
}
