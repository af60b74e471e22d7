import {useEffect, useRef, useState, type ReactNode} from 'react';
import {cn} from './cn.ts';

/** How the content leaves and comes in: a slide with a blur, or a turn and a scale (an icon's). */
export type SwapMotion = 'slide' | 'turn';

export interface SwapProps {
  /** A new key swaps the content: the old one leaves, then the new one comes in. */
  swapKey: string;
  motion: SwapMotion;
  /** Milliseconds for each half of the swap. */
  durationMs: number;
  className?: string;
  children: ReactNode;
}

type Phase = 'shown' | 'leaving' | 'entering';

function reducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * Swaps its content with a short CSS animation, the old content out before
 * the new comes in. Plain CSS rather than an animation library, so that the
 * screens that show one at start-up (the sign-in form) need no more script
 * before their first paint. The first render shows the content as it is.
 */
export function Swap({swapKey, motion, durationMs, className, children}: SwapProps) {
  const [shown, setShown] = useState({key: swapKey, children});
  const [phase, setPhase] = useState<Phase>('shown');
  const changed = shown.key !== swapKey;
  // The new content is taken as it is once the old one has left.
  const latest = useRef(children);
  latest.current = children;

  useEffect(() => {
    if (!changed) {
      // Swapped back before the old content had left: it stays.
      setPhase((current) => (current === 'leaving' ? 'shown' : current));
      return;
    }
    if (reducedMotion()) {
      setShown({key: swapKey, children: latest.current});
      setPhase('shown');
      return;
    }
    setPhase('leaving');
    const timer = setTimeout(() => {
      setShown({key: swapKey, children: latest.current});
      setPhase('entering');
    }, durationMs);
    return () => clearTimeout(timer);
  }, [changed, swapKey, durationMs]);

  useEffect(() => {
    if (phase !== 'entering') return;
    const timer = setTimeout(() => setPhase('shown'), durationMs);
    return () => clearTimeout(timer);
  }, [phase, durationMs]);

  // Between swaps the content follows its props; during one the leaving content stays as it was.
  const content = changed ? shown.children : children;
  return (
    <span
      key={shown.key}
      className={cn(className, phase !== 'shown' && `ui-swap-${motion}-${phase === 'leaving' ? 'out' : 'in'}`)}
      style={phase === 'shown' ? undefined : {animationDuration: `${durationMs}ms`}}
    >
      {content}
    </span>
  );
}
