import {CheckIcon, CircleSlashIcon, MoreHorizontalIcon, XIcon, type LucideIcon} from 'lucide-react';
import {useId, type ComponentProps, type ReactNode} from 'react';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {cn} from '../../../ui/cn.ts';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../../ui/popover.tsx';
import {Textarea} from '../../../ui/textarea.tsx';
import {STATUS_BADGES, type StatusKey, type StatusOption} from './quickStatus.ts';

// The pieces the Minor Works cards are made of: the card that dims while the
// certificate takes no input, the unit input and the quick-status control.

export const NAVIGABLE = 'navigable-form-input';

/** A stored text as the field shows it; anything but a string or number shows blank. */
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

export function MwPartCard({
  id,
  title,
  description,
  isContentLocked,
  headerAside,
  children,
}: {
  id: string;
  title: string;
  description: string;
  isContentLocked: boolean;
  headerAside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card
      id={id}
      aria-labelledby={`${id}-title`}
      data-disabled={isContentLocked || undefined}
      className={cn(isContentLocked && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <CardHeader>
        <CardTitle id={`${id}-title`} className="text-lg">
          {title}
        </CardTitle>
        <CardDescription>{description}</CardDescription>
        {headerAside ? <div className="pt-2">{headerAside}</div> : null}
      </CardHeader>
      <CardContent className="grid gap-5">{children}</CardContent>
    </Card>
  );
}

export function SubHeading({children, tag}: {children: ReactNode; tag?: string}) {
  return (
    <h3 className="flex items-center gap-2 border-b pb-1 text-sm font-semibold tracking-wide text-muted-foreground uppercase">
      {children}
      {tag ? <span className="rounded bg-muted px-1.5 py-0.5 text-[10px] font-medium normal-case">{tag}</span> : null}
    </h3>
  );
}

export type InputWithUnitProps = ComponentProps<'input'> & {unit: string};

/** A text input with its unit drawn inside the right end; the unit takes no pointer input. */
export function InputWithUnit({unit, className, ...props}: InputWithUnitProps) {
  return (
    <div className="relative">
      <Input {...props} className={cn('pr-12', className)} />
      <span aria-hidden className="pointer-events-none absolute inset-y-0 right-3 flex items-center text-sm text-muted-foreground">
        {unit}
      </span>
    </div>
  );
}
InputWithUnit.displayName = 'InputWithUnit';

export interface TextFieldProps {
  label: ReactNode;
  value: unknown;
  onChange: (text: string) => void;
  disabled: boolean;
  placeholder?: string;
  rows?: number;
  unit?: string;
  inputMode?: 'numeric' | 'decimal' | 'text';
  /** Shown while nothing is stored; never written unless the user edits the field. */
  shownDefault?: string;
  className?: string;
  /** Classes of the label and input together, e.g. a narrower width. */
  containerClassName?: string;
  readOnly?: boolean;
}

/** A labelled text input, text area or unit input over one stored text. */
export function TextField({
  label,
  value,
  onChange,
  disabled,
  placeholder,
  rows,
  unit,
  inputMode,
  shownDefault,
  className,
  containerClassName,
  readOnly,
}: TextFieldProps) {
  const id = useId();
  const shown = value === undefined || value === null ? (shownDefault ?? '') : textOf(value);
  const common = {id, value: shown, disabled, placeholder, readOnly, className: cn(NAVIGABLE, className)};
  return (
    <div className={cn('grid content-start gap-1.5', containerClassName)}>
      <Label htmlFor={id}>{label}</Label>
      {rows ? (
        <Textarea {...common} rows={rows} className={cn('resize-none', common.className)} onChange={(e) => onChange(e.target.value)} />
      ) : unit ? (
        <InputWithUnit {...common} unit={unit} inputMode={inputMode} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <Input {...common} inputMode={inputMode} onChange={(e) => onChange(e.target.value)} />
      )}
    </div>
  );
}

const TONES: Record<StatusBadgeTone, string> = {
  green: 'border-emerald-200 bg-emerald-100 text-emerald-900',
  gray: 'border-slate-200 bg-slate-100 text-slate-700',
  red: 'border-red-200 bg-red-100 text-red-900',
};
type StatusBadgeTone = (typeof STATUS_BADGES)[StatusKey]['tone'];

const ICONS: Record<StatusKey, LucideIcon> = {true: CheckIcon, 'N/A': CircleSlashIcon, No: XIcon};

export interface QuickStatusProps {
  label: ReactNode;
  /** The displayed status, or null for a stored value that has no badge. */
  status: StatusKey | null;
  options: readonly StatusOption[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onChoose: (stored: StatusOption['stored']) => void;
  disabled: boolean;
  menuTitle?: string;
}

/** A status badge with a small "Set status" button that opens the allowed values. */
export function QuickStatus({label, status, options, open, onOpenChange, onChoose, disabled, menuTitle}: QuickStatusProps) {
  const badge = status ? STATUS_BADGES[status] : null;
  return (
    <div className="flex items-center justify-between gap-2 rounded-md border px-3 py-2">
      <span className="text-sm">{label}</span>
      <span className="flex items-center gap-1.5">
        {badge ? (
          <span data-slot="status-badge" className={cn('rounded-md border px-2 py-0.5 text-xs font-semibold', TONES[badge.tone])}>
            {badge.text}
          </span>
        ) : null}
        <Popover open={open && !disabled} onOpenChange={onOpenChange}>
          <PopoverTrigger asChild>
            <button
              type="button"
              aria-label="Set status"
              disabled={disabled}
              className="flex size-7 items-center justify-center rounded-full border text-muted-foreground hover:bg-accent disabled:opacity-50"
            >
              <MoreHorizontalIcon className="size-4" aria-hidden />
            </button>
          </PopoverTrigger>
          <PopoverContent align="end" className="w-40 p-1">
            {menuTitle ? <p className="px-2 py-1 text-xs font-medium text-muted-foreground">{menuTitle}</p> : null}
            <div role="menu" className="grid">
              {options.map((option) => {
                const Icon = ICONS[option.key];
                return (
                  <button
                    key={option.key}
                    type="button"
                    role="menuitem"
                    className="flex items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent"
                    onClick={() => onChoose(option.stored)}
                  >
                    <Icon
                      className={cn(
                        'size-4',
                        STATUS_BADGES[option.key].tone === 'green'
                          ? 'text-emerald-600'
                          : STATUS_BADGES[option.key].tone === 'red'
                            ? 'text-red-600'
                            : 'text-slate-500',
                      )}
                      aria-hidden
                    />
                    {option.label}
                  </button>
                );
              })}
            </div>
          </PopoverContent>
        </Popover>
      </span>
    </div>
  );
}
