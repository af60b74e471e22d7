import {useId, useLayoutEffect, useState, type RefObject} from 'react';
import {createPortal} from 'react-dom';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {placeFaultPopover, type FaultPopoverPlacement} from './faultPopoverPlacement.ts';

export interface FaultPopoverData {
  /** The grid cell the popover points at. */
  target: HTMLElement;
  /** "warning" is advisory; anything else is a failed check. */
  variant: string;
  title: string;
  measuredLabel: string;
  measuredValue: string;
  limitLabel: string;
  limitValue: string;
  code?: string;
  /** false hides the log buttons. */
  isActionable?: boolean;
  alternativeCode?: string;
  alternativeMessage?: string;
}

export interface FaultPopoverProps {
  data: FaultPopoverData;
  onLog?: (code: string) => void;
  overlayRef?: RefObject<HTMLDivElement | null>;
  onMouseEnter?: () => void;
  onMouseLeave?: () => void;
}

/** Explains a fault mark beside its cell and offers to log it as an observation. */
export function FaultPopover({data, onLog, overlayRef, onMouseEnter, onMouseLeave}: FaultPopoverProps) {
  const titleId = useId();
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const [placement, setPlacement] = useState<FaultPopoverPlacement | null>(null);
  const warning = data.variant === 'warning';

  // Measured before it is shown, so it never flashes at the wrong place.
  useLayoutEffect(() => {
    if (!element) return;
    const box = element.getBoundingClientRect();
    setPlacement(
      placeFaultPopover(data.target.getBoundingClientRect(), {width: box.width, height: box.height}, {width: window.innerWidth, height: window.innerHeight}),
    );
  }, [element, data]);

  const attach = (node: HTMLDivElement | null) => {
    setElement(node);
    if (overlayRef) overlayRef.current = node;
  };
  const canLog = Boolean(onLog) && data.isActionable !== false;

  return createPortal(
    <div
      ref={attach}
      role="dialog"
      aria-modal="false"
      aria-labelledby={titleId}
      data-fault-popover={warning ? 'warning' : 'destructive'}
      className={cn(
        'fixed z-[9999] w-64 max-w-[calc(100vw-16px)] max-h-[calc(100vh-16px)] overflow-y-auto rounded-lg border bg-popover p-3 text-popover-foreground shadow-lg',
        warning ? 'border-amber-300 dark:border-amber-700' : 'border-destructive/40',
      )}
      style={{left: placement?.left ?? 0, top: placement?.top ?? 0, visibility: placement ? 'visible' : 'hidden'}}
      onMouseEnter={onMouseEnter}
      onMouseLeave={onMouseLeave}
      onPointerDown={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
    >
      {placement && (
        <span
          aria-hidden="true"
          className={cn(
            'absolute size-3 rotate-45 border bg-popover',
            placement.arrowSide === 'left' ? '-left-1.5 border-r-0 border-t-0' : '-right-1.5 border-b-0 border-l-0',
          )}
          style={{top: placement.arrowTop - 6}}
        />
      )}
      <p className={cn('text-xs font-medium', warning ? 'text-amber-700 dark:text-amber-300' : 'text-destructive')}>
        {warning ? 'Advisory Note' : 'Verification Failed'}
      </p>
      <h3 id={titleId} className="font-semibold">
        {data.title}
      </h3>
      <dl className="mt-2 grid grid-cols-2 gap-2 text-sm">
        <div>
          <dt className="text-muted-foreground text-xs">{data.measuredLabel}</dt>
          <dd className="font-mono">{data.measuredValue}</dd>
        </div>
        <div>
          <dt className="text-muted-foreground text-xs">{data.limitLabel}</dt>
          <dd className="font-mono">{data.limitValue}</dd>
        </div>
      </dl>
      {canLog && data.code && (
        <Button type="button" variant="destructive" size="sm" className="mt-3 w-full" onClick={() => onLog?.(data.code as string)}>
          {`Log as Observation (${data.code})`}
        </Button>
      )}
      {canLog && data.alternativeCode && (
        <div className="mt-3 grid gap-2">
          {data.alternativeMessage && <p className="text-muted-foreground text-xs">{data.alternativeMessage}</p>}
          <Button type="button" variant="outline" size="sm" onClick={() => onLog?.(data.alternativeCode as string)}>
            {`Log as Observation (${data.alternativeCode})`}
          </Button>
        </div>
      )}
    </div>,
    document.body,
  );
}
