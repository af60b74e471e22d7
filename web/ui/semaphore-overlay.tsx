import {createPortal} from 'react-dom';
import {CheckCircle2Icon, HandIcon, HourglassIcon, LoaderIcon, RadioTowerIcon} from 'lucide-react';
import {cn} from './cn.ts';

export type SemaphoreLightValue = 'off' | 'yellow' | 'green' | 'red' | 'success';

const EDGE: Record<SemaphoreLightValue, string> = {
  yellow: 'from-amber-500/60',
  green: 'from-emerald-500/60',
  success: 'from-emerald-500/60',
  red: 'from-rose-500/60',
  off: 'from-slate-500/40',
};

function title(light: SemaphoreLightValue): string {
  switch (light) {
    case 'yellow':
      return 'Get Ready';
    case 'green':
      return 'SEND NOW!';
    case 'red':
      return 'Connecting...';
    case 'success':
      return 'Data Received!';
    default:
      return 'Starting...';
  }
}

function Icon({light}: {light: SemaphoreLightValue}) {
  if (light === 'yellow') return <HourglassIcon className="size-4 animate-pulse text-amber-500" aria-hidden />;
  if (light === 'green') return <HandIcon className="size-4 animate-bounce text-emerald-500" aria-hidden />;
  if (light === 'red') return <RadioTowerIcon className="size-4 text-rose-500" aria-hidden />;
  if (light === 'success') return <CheckCircle2Icon className="size-4 text-emerald-500" aria-hidden />;
  return <LoaderIcon className="size-4 text-slate-500" aria-hidden />;
}

/**
 * The MFT 1741's traffic light over the whole screen while auto-sync runs:
 * coloured edges and a pill with the phase, the countdown and the opening
 * attempts. It never takes a click; the page under it stays usable.
 */
export function SemaphoreOverlay({
  light,
  active,
  countdown = 0,
  attempt = 0,
}: {
  light: SemaphoreLightValue;
  active: boolean;
  countdown?: number;
  attempt?: number;
}) {
  if (!active) return null;
  const showCountdown = countdown > 0 && (light === 'yellow' || light === 'green');
  const edge = cn('absolute inset-y-0 w-16 sm:w-20 to-transparent transition-colors duration-500', EDGE[light] ?? EDGE.off);
  return createPortal(
    <div data-slot="semaphore-overlay" data-light={light} className="pointer-events-none fixed inset-0 z-[60]" aria-live="polite">
      <div className={cn(edge, 'left-0 bg-gradient-to-r')} />
      <div className={cn(edge, 'right-0 bg-gradient-to-l')} />
      <div className="absolute bottom-6 left-1/2 flex -translate-x-1/2 items-center gap-2 rounded-full border bg-background/95 px-4 py-2 text-sm shadow-lg">
        <Icon light={light} />
        <span data-slot="semaphore-title" className={cn(light === 'green' && 'animate-pulse font-bold', light === 'yellow' && 'animate-pulse')}>
          {title(light)}
        </span>
        {showCountdown ? <span data-slot="semaphore-countdown" className="tabular-nums">{`${countdown}s`}</span> : null}
        {light === 'red' && attempt > 0 ? (
          <span className="flex items-center gap-1.5" data-slot="semaphore-attempts">
            {[1, 2].map((n) => (
              <span
                key={n}
                data-bar={n < attempt ? 'done' : n === attempt ? 'current' : 'pending'}
                className={cn('h-1.5 w-4 rounded-full', n < attempt ? 'bg-rose-500' : n === attempt ? 'animate-pulse bg-rose-500' : 'bg-rose-500/25')}
              />
            ))}
            <span className="tabular-nums">{`${attempt}/2`}</span>
          </span>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}
