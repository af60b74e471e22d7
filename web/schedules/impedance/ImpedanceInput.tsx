import {AlertTriangleIcon} from 'lucide-react';
import {useEffect, useId, useMemo, useState, type ComponentProps, type ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {HoverCard, HoverCardContent, HoverCardTrigger} from '../../ui/hover-card.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {usePointerCapabilities, useTouchUI} from '../../ui/usePointerCapabilities.tsx';
import {getImpedanceWarning, type ImpedanceKind, type ImpedanceWarning} from './impedanceWarnings.ts';

const NAVIGABLE = 'navigable-form-input';
const SMALL_SCREEN = '(max-width: 767px)';

// ---- InputWithAction ---------------------------------------------------------------

export type InputWithActionProps = Omit<ComponentProps<'input'>, 'onChange' | 'value'> & {
  value: string;
  onChange(text: string): void;
  actionIcon: ReactNode;
  onAction(): void;
  actionTooltip?: string;
  actionDisabled?: boolean;
  containerClassName?: string;
  /** Drawn inside the box, left of the action (the impedance warning button). */
  adornment?: ReactNode;
};

/** A text input and an icon button joined in one box the height of a normal input. */
export function InputWithAction({
  value,
  onChange,
  actionIcon,
  onAction,
  actionTooltip,
  actionDisabled,
  disabled,
  className,
  containerClassName,
  adornment,
  ...props
}: InputWithActionProps) {
  const button = (
    <button
      type="button"
      className="flex h-full w-9 shrink-0 items-center justify-center border-l text-muted-foreground hover:text-foreground disabled:opacity-50"
      disabled={disabled || actionDisabled}
      onClick={onAction}
      aria-label={actionTooltip}
    >
      {actionIcon}
    </button>
  );
  return (
    <div
      className={cn(
        'flex h-9 w-full items-stretch overflow-hidden rounded-md border border-input bg-white shadow-xs dark:bg-input/30',
        disabled && 'opacity-50',
        containerClassName,
      )}
    >
      <input
        {...props}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        className={cn('min-w-0 flex-1 bg-transparent px-3 text-base outline-none md:text-sm', className)}
      />
      {adornment}
      {actionTooltip ? (
        <Tooltip delayDuration={300}>
          {/* The wrapper takes the pointer, so the tooltip explains a disabled action too. */}
          <TooltipTrigger asChild>
            <span className="flex h-full">{button}</span>
          </TooltipTrigger>
          <TooltipContent side="top">{actionTooltip}</TooltipContent>
        </Tooltip>
      ) : (
        button
      )}
    </div>
  );
}

// ---- ImpedanceWarningCard ------------------------------------------------------------

export interface ImpedanceWarningCardProps {
  fault: ImpedanceWarning;
  onLogObservation?(fault: ImpedanceWarning): void;
  compact?: boolean;
}

export function ImpedanceWarningCard({fault, onLogObservation, compact = false}: ImpedanceWarningCardProps) {
  if (compact) {
    return (
      <div className="flex items-start gap-3 rounded-lg border border-destructive/40 bg-background p-3 shadow-lg" role="alert">
        <div className="min-w-0 flex-1 text-sm">
          <div className="flex items-center gap-2 font-semibold text-destructive">
            <AlertTriangleIcon className="size-4" aria-hidden />
            <span>{fault.title}</span>
            <span className="rounded bg-destructive/10 px-1.5 text-xs">{fault.code}</span>
          </div>
          <p className="line-clamp-2 text-xs text-muted-foreground">{fault.shortDescription}</p>
          <p className="text-xs">
            {fault.measuredFieldLabel}: {fault.measuredValueLabel}
          </p>
          <p className="text-xs">Limit: {fault.limitValueLabel}</p>
        </div>
        {onLogObservation ? (
          <Button type="button" variant="destructive" size="sm" onClick={() => onLogObservation(fault)}>
            Log
          </Button>
        ) : null}
      </div>
    );
  }
  return (
    <div className="grid gap-3 text-sm" role="alert">
      <div className="flex items-center gap-2 font-semibold text-destructive">
        <AlertTriangleIcon className="size-4" aria-hidden />
        <span>{fault.title}</span>
        <span className="ml-auto rounded bg-destructive/10 px-1.5 text-xs">C2 - Potentially Dangerous</span>
      </div>
      <p className="rounded-md bg-muted p-2 text-muted-foreground">{fault.shortDescription}</p>
      <div className="grid grid-cols-2 gap-2 rounded-md border p-2">
        <div>
          <div className="text-xs text-muted-foreground">{fault.measuredFieldLabel}</div>
          <div className="font-semibold">{fault.measuredValueLabel}</div>
        </div>
        <div>
          <div className="text-xs text-muted-foreground">{fault.limitLabel}</div>
          <div className="font-semibold">{fault.limitValueLabel}</div>
        </div>
      </div>
      {onLogObservation ? (
        <Button type="button" variant="destructive" className="w-full" onClick={() => onLogObservation(fault)}>
          Log as Observation ({fault.code})
        </Button>
      ) : null}
    </div>
  );
}

// ---- ImpedanceInput ---------------------------------------------------------------------

export interface ImpedanceInputProps {
  label: string;
  value: unknown;
  onChange(text: string): void;
  systemTypeAndEarthing: Readonly<Record<string, unknown>> | null | undefined;
  validationKind?: ImpedanceKind;
  validationEnabled?: boolean;
  hideLabel?: boolean;
  disabled?: boolean;
  placeholder?: string;
  id?: string;
  wrapperClassName?: string;
  labelClassName?: string;
  inputClassName?: string;
  inputContainerClassName?: string;
  onFocus?(): void;
  onBlur?(): void;
  onLogObservation?(fault: ImpedanceWarning): void;
  actionIcon?: ReactNode;
  onAction?(): void;
  actionTooltip?: string;
  actionDisabled?: boolean;
}

function useSmallScreen(): boolean {
  const [small, setSmall] = useState(() => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(SMALL_SCREEN).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const list = window.matchMedia(SMALL_SCREEN);
    const update = () => setSmall(list.matches);
    list.addEventListener?.('change', update);
    return () => list.removeEventListener?.('change', update);
  }, []);
  return small;
}

/** An ohm value that warns above the typical maximum of the report's earthing system and offers to log it as a C2. */
export function ImpedanceInput({
  label,
  value,
  onChange,
  systemTypeAndEarthing,
  validationKind = 'ze',
  validationEnabled = true,
  hideLabel,
  disabled,
  placeholder,
  id,
  wrapperClassName,
  labelClassName,
  inputClassName,
  inputContainerClassName,
  onFocus,
  onBlur,
  onLogObservation,
  actionIcon,
  onAction,
  actionTooltip,
  actionDisabled,
}: ImpedanceInputProps) {
  const generated = useId();
  const inputId = id ?? generated;
  const warning = useMemo(
    () => (validationEnabled ? getImpedanceWarning(systemTypeAndEarthing, value, validationKind) : null),
    [validationEnabled, systemTypeAndEarthing, value, validationKind],
  );
  const touchUI = useTouchUI();
  const small = useSmallScreen();
  const {canHover} = usePointerCapabilities();
  const touch = touchUI || small;
  const [focused, setFocused] = useState(false);
  // While the warning's popover is open, the hover card (the same card) stays shut.
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [hoverOpen, setHoverOpen] = useState(false);
  const text = value === undefined || value === null ? '' : String(value);
  const keepFocus = (event: {preventDefault(): void}) => event.preventDefault();

  const warningButton = warning ? (
    <Popover open={popoverOpen} onOpenChange={setPopoverOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label={`View ${label} validation warning`}
          onMouseDown={keepFocus}
          className={cn('flex w-8 shrink-0 items-center justify-center text-destructive', !actionIcon && 'absolute inset-y-0 right-0')}
        >
          <AlertTriangleIcon className="size-4" aria-hidden />
        </button>
      </PopoverTrigger>
      <PopoverContent side="bottom" align="start" className="w-[20rem]" onOpenAutoFocus={(e) => e.preventDefault()}>
        <ImpedanceWarningCard fault={warning} onLogObservation={onLogObservation} />
      </PopoverContent>
    </Popover>
  ) : null;

  const inputProps = {
    id: inputId,
    placeholder,
    disabled,
    'aria-invalid': warning ? true : undefined,
    onFocus: () => {
      setFocused(true);
      onFocus?.();
    },
    onBlur: () => {
      setFocused(false);
      onBlur?.();
    },
  };
  const field =
    actionIcon && onAction ? (
      <InputWithAction
        {...inputProps}
        value={text}
        onChange={onChange}
        actionIcon={actionIcon}
        onAction={onAction}
        actionTooltip={actionTooltip}
        actionDisabled={actionDisabled}
        className={cn(NAVIGABLE, inputClassName)}
        adornment={warningButton}
        containerClassName={cn(warning && 'border-destructive', inputContainerClassName)}
      />
    ) : (
      <div className={cn('relative', inputContainerClassName)}>
        <Input
          {...inputProps}
          value={text}
          onChange={(e) => onChange(e.target.value)}
          className={cn(NAVIGABLE, warning && 'border-destructive pr-9', inputClassName)}
        />
        {warningButton}
      </div>
    );

  const hoverCard = warning && canHover && !touch;
  return (
    <div className={wrapperClassName}>
      {hideLabel ? null : (
        <Label htmlFor={inputId} className={cn('mb-1.5', labelClassName)}>
          {label}
        </Label>
      )}
      {hoverCard ? (
        <HoverCard openDelay={120} closeDelay={120} open={hoverOpen && !popoverOpen} onOpenChange={setHoverOpen}>
          <HoverCardTrigger asChild>
            <div>{field}</div>
          </HoverCardTrigger>
          <HoverCardContent side="right" sideOffset={12} className="w-[20rem]">
            <ImpedanceWarningCard fault={warning} onLogObservation={onLogObservation} />
          </HoverCardContent>
        </HoverCard>
      ) : (
        field
      )}
      {warning && touch && focused ? (
        <div
          className="fixed inset-x-3 z-[10000] sm:inset-x-4"
          style={{bottom: 'calc(5.75rem + env(safe-area-inset-bottom))'}}
          onMouseDown={keepFocus}
          onPointerDown={keepFocus}
          onTouchStart={(e) => e.stopPropagation()}
        >
          <ImpedanceWarningCard fault={warning} onLogObservation={onLogObservation} compact />
        </div>
      ) : null}
    </div>
  );
}
