import {cn} from '../../ui/cn.ts';
import {Button} from '../../ui/button.tsx';
import {RCD_C3_ADVISORY} from '../faultChecks.ts';
import type {ValidationItem} from './faultMarks.ts';

export interface TouchValidationPanelProps {
  items: readonly ValidationItem[];
  /** Without it the cards carry no log buttons (the EIC/COC logs no observations). */
  onLog?: (item: ValidationItem, code: string, text: string) => void;
}

/** The touch presentation of a marked cell's faults, fixed above the bottom edge. */
export function TouchValidationPanel({items, onLog}: TouchValidationPanelProps) {
  if (items.length === 0) return null;
  return (
    <div
      data-mobile-table-validation-panel="true"
      className="fixed inset-x-3 z-[10000] space-y-2 sm:inset-x-4"
      style={{bottom: 'calc(env(safe-area-inset-bottom, 0px) + 5.75rem)'}}
      onPointerDown={(event) => {
        event.stopPropagation();
        event.preventDefault();
      }}
      onMouseDown={(event) => event.stopPropagation()}
    >
      {items.map((item) => {
        const warning = item.variant === 'warning';
        return (
          <div
            key={`${item.type}:${item.title}`}
            role="alert"
            className={cn(
              'rounded-lg border p-3 text-sm shadow-lg',
              warning ? 'border-amber-300 bg-amber-50 dark:bg-amber-950' : 'border-red-300 bg-red-50 dark:bg-red-950',
            )}
          >
            <div className="flex items-center justify-between gap-2">
              <p className="font-semibold">{item.title}</p>
              {item.code ? <span className="text-xs font-semibold uppercase tracking-wide">{item.code}</span> : null}
            </div>
            <p className="line-clamp-2">{item.message}</p>
            <p className="text-muted-foreground text-xs">{item.locationRef}</p>
            {item.c3Message ? <p className="text-muted-foreground mt-1 text-xs">{RCD_C3_ADVISORY}</p> : null}
            {onLog && item.code ? (
              <div className="mt-2 flex gap-2">
                <Button type="button" size="sm" variant="destructive" onClick={() => onLog(item, item.code, item.message)}>
                  {item.c3Message ? 'Log C2' : 'Log'}
                </Button>
                {item.c3Message ? (
                  <Button type="button" size="sm" variant="outline" onClick={() => onLog(item, 'C3', item.c3Message!)}>
                    Log C3
                  </Button>
                ) : null}
              </div>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
