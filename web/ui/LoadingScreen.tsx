import {LoadingZap} from './loading-zap.tsx';
import {cn} from './cn.ts';

export function LoadingScreen({
  variant = 'inline',
  message = 'Syncing data...',
  showHint = true,
}: {
  variant?: 'inline' | 'fullscreen';
  message?: string;
  showHint?: boolean;
}) {
  return (
    <div
      role="status"
      className={cn('flex flex-col items-center justify-center gap-3 text-center', variant === 'fullscreen' ? 'min-h-screen bg-background' : 'py-16')}
    >
      <LoadingZap size={40} />
      <p className="text-sm font-medium text-foreground">{message}</p>
      {showHint ? <p className="text-xs text-muted-foreground">First load only • Instant after</p> : null}
    </div>
  );
}
