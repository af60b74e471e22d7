import {useCallback, useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode} from 'react';
import {cn} from './cn.ts';

export interface SegmentedOption {
  value: string;
  label: ReactNode;
  ariaLabel?: string;
}

export type SegmentedChoiceSource = 'pointer' | 'keyboard';

export interface SegmentedControlProps {
  value: string;
  options: readonly SegmentedOption[];
  onValueChange: (value: string, source: SegmentedChoiceSource) => void;
  ariaLabel?: string;
  disabled?: boolean;
  className?: string;
  panelId?: string;
}

/** Tab-style single choice with a pill under the selected tab. */
export function SegmentedControl({value, options, onValueChange, ariaLabel, disabled = false, className, panelId}: SegmentedControlProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const pillRef = useRef<HTMLSpanElement>(null);
  const placedOnce = useRef(false);
  const lastSource = useRef<SegmentedChoiceSource>('pointer');
  const selectedIndex = options.findIndex((o) => o.value === value);

  const placePill = useCallback((animate: boolean) => {
    const list = listRef.current;
    const pill = pillRef.current;
    const button = list?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
    if (!pill || !button) return;
    const apply = () => {
      pill.style.transform = `translateX(${button.offsetLeft}px)`;
      pill.style.width = `${button.offsetWidth}px`;
    };
    if (animate) {
      apply();
      return;
    }
    const transition = pill.style.transition;
    pill.style.transition = 'none';
    apply();
    void pill.offsetWidth; // a layout read makes the values apply before the transition returns
    pill.style.transition = transition;
  }, []);

  useLayoutEffect(() => {
    placePill(placedOnce.current && lastSource.current === 'pointer');
    placedOnce.current = true;
  }, [value, placePill]);

  useEffect(() => {
    const onResize = () => placePill(false);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [placePill]);

  const choose = (next: string, source: SegmentedChoiceSource) => {
    if (disabled || next === value) return;
    lastSource.current = source;
    onValueChange(next, source);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const count = options.length;
    let target: number | undefined;
    if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') target = (index - 1 + count) % count;
    else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') target = (index + 1) % count;
    else if (event.key === 'Home') target = 0;
    else if (event.key === 'End') target = count - 1;
    if (target === undefined) return;
    event.preventDefault();
    choose(options[target]!.value, 'keyboard');
    listRef.current?.querySelectorAll<HTMLElement>('[role="tab"]')[target]?.focus();
  };

  return (
    <div ref={listRef} role="tablist" aria-label={ariaLabel} aria-disabled={disabled || undefined} className={cn('t-tabs report-segmented-control', className)}>
      <span ref={pillRef} className="t-tabs-pill" aria-hidden="true" hidden={selectedIndex < 0} />
      {options.map((option, index) => {
        const selected = index === selectedIndex;
        const focusable = selected || (selectedIndex < 0 && index === 0);
        return (
          <button
            key={option.value}
            type="button"
            role="tab"
            className="t-tab navigable-form-input"
            aria-selected={selected}
            aria-label={option.ariaLabel}
            id={panelId ? `${panelId}-${option.value}` : undefined}
            aria-controls={panelId}
            tabIndex={focusable ? 0 : -1}
            disabled={disabled}
            onClick={(event) => choose(option.value, event.detail === 0 ? 'keyboard' : 'pointer')}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
