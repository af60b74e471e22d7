import type {KeyboardEvent} from 'react';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';

export interface CheckTileProps {
  id: string;
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  compact?: boolean;
}

/** A bordered tile that toggles its checkbox; one press toggles once, wherever it lands. */
export function CheckTile({id, label, description, checked, disabled = false, onChange, onFocus, onBlur, compact = false}: CheckTileProps) {
  const toggle = () => {
    if (!disabled) onChange(!checked);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      toggle();
    }
  };
  return (
    <div
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled || undefined}
      aria-pressed={checked}
      data-testid={`check-tile-${id}`}
      onClick={toggle}
      onKeyDown={onKeyDown}
      className={cn(
        'flex items-start gap-3 rounded-lg border bg-card text-left transition-colors outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50',
        compact ? 'p-2' : 'p-3',
        checked ? 'border-primary/60 bg-primary/5' : 'border-border',
        disabled ? 'cursor-not-allowed' : 'cursor-pointer hover:bg-accent/40',
      )}
    >
      <Checkbox
        id={id}
        className="navigable-form-input mt-0.5"
        checked={checked}
        disabled={disabled}
        onClick={(event) => event.stopPropagation()}
        onCheckedChange={(next) => onChange(next === true)}
        onFocus={onFocus}
        onBlur={onBlur}
      />
      <div className="min-w-0">
        <label htmlFor={id} onClick={(event) => event.stopPropagation()} className={cn('block font-medium', compact ? 'text-xs' : 'text-sm')}>
          {label}
        </label>
        {description ? <p className={cn('text-muted-foreground', compact ? 'text-[11px]' : 'text-xs')}>{description}</p> : null}
      </div>
    </div>
  );
}
