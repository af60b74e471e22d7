import {useEffect, useRef, useState, type CSSProperties, type ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {useReadOnly} from '../../ui/read-only.tsx';
import {AnimatedPlusCircleIcon, type AnimatedPlusCircleHandle} from './AnimatedPlusCircleIcon.tsx';
import {ConfirmStatusChangeDialog} from './ConfirmStatusChangeDialog.tsx';
import {STATUS_BADGE_CLASSES, STATUS_ICONS} from './statusLook.tsx';
import {
  getStatusOption,
  INSPECTION_STATUS_OPTIONS,
  isObservationStatusKey,
  needsStatusChangeConfirmation,
  OBSERVATION_STATUS_CODES,
  statusBadgeText,
  STATUS_MENU_CODES,
  statusValueForKey,
  toStatusKey,
} from './statusRules.ts';

export const OBSERVATION_STATUS_CHANGE_QUESTION = 'Are you sure you want to change the status of this observation?';
const NAVIGABLE = 'navigable-form-input';

export interface InspectionStatusSelectProps {
  value: unknown;
  label: ReactNode;
  disabled?: boolean;
  onChange(value: true | string): void;
  onAddObservation?(code: string): void;
  onEditObservation?(): void;
  onOpenChange?(open: boolean): void;
  className?: string;
  labelMinWidth?: string;
  layout?: 'inline' | 'columns';
  showObservationOptions?: boolean;
  confirmObservationStatusChange?: boolean;
  /** The text of that confirmation; a page whose change deletes the observation says so here. */
  confirmDescription?: string;
}

type Choice = {key: string; observation: boolean};

/** The badge of one status: its colour, the icon of the key and "SAT" for satisfactory; no badge for an unknown key. */
export function StatusBadgeFace({statusKey}: {statusKey: string}) {
  const option = getStatusOption(statusKey);
  if (!option) return null;
  return (
    <span
      className={cn(
        'inline-flex h-7 min-w-[3.25rem] items-center justify-center gap-1 rounded-md border px-1.5 text-xs font-semibold',
        STATUS_BADGE_CLASSES[option.colour],
      )}
    >
      <span className="t-icon-swap" data-state={statusKey} aria-hidden>
        {INSPECTION_STATUS_OPTIONS.map((o) => {
          const Icon = STATUS_ICONS[o.icon];
          return <Icon key={o.key} data-icon={o.key} className="t-icon size-3.5" />;
        })}
      </span>
      {statusBadgeText(statusKey)}
    </span>
  );
}

/**
 * The outcome of one inspected item: satisfactory, N/A, a limitation or an
 * observation code. It changes nothing itself; the page writes the value and
 * creates or deletes the observation.
 */
export function InspectionStatusSelect({
  value,
  label,
  disabled = false,
  onChange,
  onAddObservation,
  onEditObservation,
  onOpenChange,
  className,
  labelMinWidth = '60px',
  layout = 'inline',
  showObservationOptions = true,
  confirmObservationStatusChange = false,
  confirmDescription = OBSERVATION_STATUS_CHANGE_QUESTION,
}: InspectionStatusSelectProps) {
  const readOnly = useReadOnly();
  const off = disabled || readOnly;
  const key = toStatusKey(value);
  const [menuOpen, setMenuOpen] = useState(false);
  const [pending, setPending] = useState<Choice | null>(null);
  const icon = useRef<AnimatedPlusCircleHandle>(null);
  const addTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(addTimer.current), []);

  const setMenu = (open: boolean) => {
    setMenuOpen(open);
    if (open) icon.current?.startAnimation();
    else icon.current?.stopAnimation();
    // Reported after the current event, so the page sees the menu's final state.
    setTimeout(() => onOpenChange?.(open), 0);
  };

  const carryOut = ({key: chosen, observation}: Choice) => {
    if (observation) {
      onChange(chosen);
      clearTimeout(addTimer.current);
      addTimer.current = setTimeout(() => onAddObservation?.(chosen), 50);
    } else {
      onChange(statusValueForKey(chosen));
    }
  };
  const choose = (choice: Choice) => {
    if (off) return;
    if (menuOpen) setMenu(false);
    if (needsStatusChangeConfirmation(value, confirmObservationStatusChange)) setPending(choice);
    else carryOut(choice);
  };

  const option = getStatusOption(key);
  const badge = option ? (
    !off && onEditObservation && isObservationStatusKey(key) ? (
      <button type="button" className={cn(NAVIGABLE, 'rounded-md')} aria-label={`Edit observation ${key}`} onClick={onEditObservation}>
        <StatusBadgeFace statusKey={key} />
      </button>
    ) : (
      <StatusBadgeFace statusKey={key} />
    )
  ) : null;

  // Both quick states are shown, and the one stored is pressed: a single button naming the other
  // state read as the state itself, and users set the wrong system type because of it.
  const quickToggle = (choiceKey: 'true' | 'N/A', text: string, name: string) => {
    const pressed = key === choiceKey;
    return (
      <Button
        type="button"
        // A pressed SAT stands out; a pressed N/A, the state of most rows, is sunk in grey.
        variant={pressed && choiceKey === 'true' ? 'default' : 'outline'}
        size="sm"
        className={cn(
          NAVIGABLE,
          'h-7 px-2 text-xs',
          pressed && 'font-semibold',
          pressed &&
            choiceKey === 'N/A' &&
            'border-muted-foreground/60 bg-muted-foreground/20 shadow-inner hover:bg-muted-foreground/25 dark:bg-muted-foreground/30',
        )}
        disabled={off}
        aria-label={name}
        aria-pressed={pressed}
        data-state={pressed ? 'on' : 'off'}
        onClick={() => {
          if (!pressed) choose({key: choiceKey, observation: false});
        }}
      >
        {text}
      </Button>
    );
  };
  const quick = (
    <div className="flex items-center gap-1">
      {quickToggle('true', 'SAT', 'Set as satisfactory')}
      {quickToggle('N/A', 'N/A', 'Set as not applicable')}
    </div>
  );

  const menu = (
    <DropdownMenu open={menuOpen} onOpenChange={setMenu}>
      <DropdownMenuTrigger asChild disabled={off}>
        <Button
          type="button"
          variant="ghost"
          size="icon"
          className={cn(NAVIGABLE, 'size-7 rounded-full')}
          disabled={off}
          onPointerDown={() => icon.current?.startAnimation()}
        >
          <AnimatedPlusCircleIcon ref={icon} size={20} />
          <span className="sr-only">Add status or observation</span>
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="w-[18rem]" align="end">
        <DropdownMenuLabel>Set Status</DropdownMenuLabel>
        {STATUS_MENU_CODES.map((code) => (
          <StatusMenuItem key={code} code={code} onSelect={() => choose({key: code, observation: false})} />
        ))}
        {showObservationOptions ? (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuLabel>Add Observation</DropdownMenuLabel>
            {OBSERVATION_STATUS_CODES.map((code) => (
              <StatusMenuItem key={code} code={code} onSelect={() => choose({key: code, observation: true})} />
            ))}
          </>
        ) : null}
      </DropdownMenuContent>
    </DropdownMenu>
  );

  const labelNode = (
    <span className={cn('text-sm', layout === 'inline' ? 'truncate' : 'break-words')} style={{minWidth: labelMinWidth}}>
      {label}
    </span>
  );
  const dialog = (
    <ConfirmStatusChangeDialog
      open={pending !== null}
      description={confirmDescription}
      onOpenChange={(open) => !open && setPending(null)}
      onConfirm={() => {
        const choice = pending;
        setPending(null);
        if (choice) carryOut(choice);
      }}
    />
  );

  if (layout === 'columns') {
    return (
      <div className={cn('grid grid-cols-[1fr_auto] items-center gap-2', className)} data-status-key={key}>
        <div className="grid items-center gap-2" style={{gridTemplateColumns: 'var(--status-label-width, 4rem) 4rem'} as CSSProperties}>
          {labelNode}
          <div>{badge}</div>
        </div>
        <div className="flex items-center justify-between gap-1">
          {quick}
          {menu}
        </div>
        {dialog}
      </div>
    );
  }
  return (
    <div className={cn('flex min-w-0 items-center gap-2', className)} data-status-key={key}>
      {labelNode}
      {badge}
      <div className="ml-auto flex items-center gap-1">
        {quick}
        {menu}
      </div>
      {dialog}
    </div>
  );
}

function StatusMenuItem({code, onSelect}: {code: string; onSelect(): void}) {
  const option = getStatusOption(code)!;
  const Icon = STATUS_ICONS[option.icon];
  return (
    <DropdownMenuItem onSelect={onSelect}>
      <Icon aria-hidden className={cn('size-4 rounded-sm', STATUS_BADGE_CLASSES[option.colour], 'border-0 bg-transparent')} />
      {option.label}
    </DropdownMenuItem>
  );
}
