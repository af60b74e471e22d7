import {useRef, useState, type KeyboardEvent, type PointerEvent} from 'react';
import {cn} from '../../ui/cn.ts';

const WAY_PX = 24;
const DRAG_PX_PER_WAY = 32;
const DRAG_START_PX = 4;

export interface WaysRulerProps {
  value: number;
  max: number;
  disabled?: boolean;
  onChange: (ways: number) => void;
}

const clamp = (n: number, max: number) => Math.min(max, Math.max(1, n));

/** Whole-way target of a ruler key, or null for a key the ruler leaves alone. */
export function rulerKeyTarget(key: string, value: number, max: number): number | null {
  const step: Record<string, number> = {ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10};
  if (key === 'Home') return 1;
  if (key === 'End') return max;
  return key in step ? clamp(value + step[key]!, max) : null;
}

/** The shown position while dragging: pulled toward whole ways. */
export function magnetise(position: number): number {
  return position - (Math.sin(2 * Math.PI * position) * 0.85) / (2 * Math.PI);
}

/** A tape of numbered ticks moving under a fixed needle; drag, tap or keys pick the ways. */
export function WaysRuler({value, max, disabled = false, onChange}: WaysRulerProps) {
  const [dragPosition, setDragPosition] = useState<number | null>(null);
  const drag = useRef<{x: number; start: number; moved: boolean; pointerId: number} | null>(null);
  const shown = dragPosition ?? value;
  const report = (next: number) => {
    if (next !== value) onChange(next);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const target = rulerKeyTarget(event.key, value, max);
    if (target === null) return;
    event.preventDefault();
    report(target);
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (disabled || event.button !== 0) return;
    event.currentTarget.focus();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = {x: event.clientX, start: value, moved: false, pointerId: event.pointerId};
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = event.clientX - d.x;
    if (!d.moved && Math.abs(dx) < DRAG_START_PX) return;
    d.moved = true;
    // Dragging the tape left brings higher ways under the needle.
    const position = Math.min(max, Math.max(1, d.start - dx / DRAG_PX_PER_WAY));
    setDragPosition(magnetise(position));
    report(clamp(Math.round(position), max));
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.moved) {
      setDragPosition(null);
      return;
    }
    const rect = event.currentTarget.getBoundingClientRect();
    const offset = event.clientX - (rect.left + rect.width / 2);
    report(clamp(value + Math.round(offset / WAY_PX), max));
  };
  const ticks = Array.from({length: max}, (_, i) => i + 1);
  return (
    <div
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label="Number of ways"
      aria-valuemin={1}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-valuetext={`${value} ${value === 1 ? 'way' : 'ways'}`}
      aria-disabled={disabled || undefined}
      className="board-ways-ruler relative overflow-hidden border bg-muted/30 outline-none select-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
      data-dragging={dragPosition !== null || undefined}
      data-disabled={disabled || undefined}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => {
        drag.current = null;
        setDragPosition(null);
      }}
    >
      <div aria-hidden className="board-ways-ruler__needle" />
      <div aria-hidden className="board-ways-ruler__window">
        <div
          className={cn(
            'board-ways-ruler__tape absolute top-0 left-1/2 h-full motion-reduce:transition-none',
            dragPosition === null && 'transition-transform duration-[280ms] ease-out',
          )}
          style={{transform: `translateX(${-(shown - 1) * WAY_PX - WAY_PX / 2}px)`}}
        >
          {ticks.map((way) => {
            const major = way === 1 || way === max || way % 5 === 0;
            return (
              <span key={way} className="absolute top-1 flex w-6 flex-col items-center" style={{left: (way - 1) * WAY_PX}}>
                <span className={cn('w-px bg-foreground/60', major ? 'h-4 w-0.5' : 'h-2.5')} />
                {major ? <span className="mt-1">{way}</span> : null}
              </span>
            );
          })}
        </div>
      </div>
    </div>
  );
}
