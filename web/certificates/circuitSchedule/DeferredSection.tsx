import {startTransition, useEffect, useRef, useState, type ReactNode} from 'react';
import {Skeleton} from '../../ui/skeleton.tsx';

export const DEFERRED_MARGIN_PX = 250;
export const DEFERRED_MIN_DELAY_MS = 200;

export interface DeferredSectionProps {
  label: string;
  minHeight: number;
  /** Renders at once (training, or a caller that needs it now). */
  eager?: boolean;
  skeleton?: ReactNode;
  children: ReactNode;
}

function TableSkeleton() {
  return (
    <div className="space-y-2 p-4" aria-hidden>
      <div className="grid grid-cols-2 gap-2 text-xs font-medium text-muted-foreground">
        <span>Item</span>
        <span>Result</span>
      </div>
      {Array.from({length: 4}, (_, i) => (
        <Skeleton key={i} className="h-6 w-full" />
      ))}
    </div>
  );
}

/**
 * A heavy section of the page mounts only once its placeholder is within
 * 250 px of the viewport and 200 ms have passed, so the step opens quickly.
 */
export function DeferredSection({label, minHeight, eager = false, skeleton, children}: DeferredSectionProps) {
  const [shown, setShown] = useState(eager);
  const placeholder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (shown) return undefined;
    let near = typeof IntersectionObserver !== 'function';
    let waited = false;
    const reveal = () => {
      if (near && waited) startTransition(() => setShown(true));
    };
    const timer = setTimeout(() => {
      waited = true;
      reveal();
    }, DEFERRED_MIN_DELAY_MS);
    let observer: IntersectionObserver | undefined;
    if (!near && placeholder.current) {
      observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting)) {
            near = true;
            observer?.disconnect();
            reveal();
          }
        },
        {rootMargin: `${DEFERRED_MARGIN_PX}px 0px`},
      );
      observer.observe(placeholder.current);
    }
    return () => {
      clearTimeout(timer);
      observer?.disconnect();
    };
  }, [shown]);
  if (shown || eager) return <>{children}</>;
  return (
    <div ref={placeholder} aria-busy="true" data-deferred-section={label} style={{minHeight}} className="rounded-xl border bg-card">
      <span role="status" className="sr-only">{`Loading ${label}…`}</span>
      {skeleton ?? <TableSkeleton />}
    </div>
  );
}
