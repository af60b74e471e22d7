import {useId, type ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {Card} from '../../ui/card.tsx';

export type LoadState = 'loading' | 'ready' | 'error';
interface QueryStatus {
  type: string;
}

/** Error when any query failed, ready when all completed, else loading. */
export function combineLoadStates(statuses: readonly QueryStatus[]): LoadState {
  if (statuses.some((s) => s.type === 'error')) return 'error';
  return statuses.every((s) => s.type === 'complete') ? 'ready' : 'loading';
}

export function LoadStateGate({state, label, onRetry, children}: {state: LoadState; label: string; onRetry?: () => void; children: ReactNode}) {
  if (state === 'error') {
    return (
      <div className="flex items-center justify-between gap-2 text-sm text-muted-foreground">
        <span>Couldn’t load {label}.</span>
        {onRetry ? (
          <Button size="sm" variant="outline" onClick={onRetry}>
            Retry
          </Button>
        ) : null}
      </div>
    );
  }
  if (state === 'loading') {
    return (
      <div role="status" aria-label={`Loading ${label}`} className="grid gap-2">
        <span className="sr-only">Loading {label}…</span>
        {[0, 1, 2].map((i) => (
          <span key={i} className="h-3 animate-pulse rounded bg-muted" style={{width: `${90 - i * 20}%`}} />
        ))}
      </div>
    );
  }
  return <>{children}</>;
}

/** A labelled region with a title, an optional badge and action, and a description. */
export function DashboardCard({
  title,
  description,
  badge,
  action,
  children,
  className,
}: {
  title: string;
  description?: ReactNode;
  badge?: ReactNode;
  action?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  const id = useId();
  return (
    <Card role="region" aria-labelledby={id} className={className}>
      <div className="grid gap-3 p-4">
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div className="min-w-0">
            <h3 id={id} className="flex items-center gap-2 font-semibold">
              {title}
              {badge ? <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-medium">{badge}</span> : null}
            </h3>
            {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
          </div>
          {action ? <div className="shrink-0 whitespace-nowrap">{action}</div> : null}
        </div>
        {children}
      </div>
    </Card>
  );
}
