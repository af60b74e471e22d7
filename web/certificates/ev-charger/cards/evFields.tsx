import type {ReactNode} from 'react';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {cn} from '../../../ui/cn.ts';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../../ui/select.tsx';
import {Textarea} from '../../../ui/textarea.tsx';
import type {EVChargerFormContextValue, EVChargerReport} from '../evChargerFormContext.ts';

// The pieces all four EV charger cards are made of. Every field writes the
// text or tick it shows, as it is; nothing shown by default is stored.

export const NAVIGABLE = 'navigable-form-input';

type Row = Record<string, unknown>;

/** A stored text as a field shows it; anything else shows blank. */
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/** The value at a dotted path under a part ("charger.phases"). */
export function valueAt(part: unknown, path: string): unknown {
  let value: unknown = part;
  for (const key of path.split('.')) value = value && typeof value === 'object' ? (value as Row)[key] : undefined;
  return value;
}

export interface EvCardProps {
  report: EVChargerReport | null;
  updateReport: EVChargerFormContextValue['updateReport'];
  disabled: boolean;
}

/** A card's field binder for one part: each edit is one change at "<part>.<path>". */
export function partBinder(report: EVChargerReport | null, updateReport: EvCardProps['updateReport'], disabled: boolean, part: string) {
  const stored = report?.[part];
  const write = (path: string, value: unknown) => {
    if (!disabled) void updateReport({[`${part}.${path}`]: value});
  };
  return {
    get: (path: string) => valueAt(stored, path),
    write,
    text: (path: string) => ({value: valueAt(stored, path), onChange: (text: string) => write(path, text), disabled}),
    check: (path: string) => ({checked: valueAt(stored, path) === true, onChange: (on: boolean) => write(path, on), disabled}),
  };
}

export function EvPartCard({
  id,
  title,
  description,
  disabled,
  children,
}: {
  id: string;
  title: string;
  description: string;
  disabled: boolean;
  children: ReactNode;
}) {
  return (
    <Card
      id={id}
      aria-labelledby={`${id}-title`}
      data-disabled={disabled || undefined}
      className={cn(disabled && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <CardHeader>
        <CardTitle id={`${id}-title`} className="text-lg font-bold">
          {title}
        </CardTitle>
        <CardDescription>{description}</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-5">{children}</CardContent>
    </Card>
  );
}

export function EvSectionHeading({children, faint}: {children: ReactNode; faint?: boolean}) {
  return (
    <h3 className="flex items-center gap-2 text-sm font-semibold">
      <span aria-hidden className={cn('size-2 rounded-full bg-teal-500', faint && 'opacity-50')} />
      {children}
    </h3>
  );
}

export interface EvTextFieldProps {
  id: string;
  label: ReactNode;
  value: unknown;
  onChange(text: string): void;
  disabled: boolean;
  placeholder?: string;
  /** A text area of this many lines. */
  rows?: number;
  readOnly?: boolean;
  className?: string;
}

export function EvTextField({id, label, value, onChange, disabled, placeholder, rows, readOnly, className}: EvTextFieldProps) {
  const common = {id, value: textOf(value), disabled, placeholder, readOnly, className: cn(NAVIGABLE, className)};
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      {rows ? (
        <Textarea {...common} rows={rows} className={cn('resize-none', common.className)} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <Input {...common} onChange={(e) => onChange(e.target.value)} />
      )}
    </div>
  );
}

export interface EvSelectFieldProps {
  id: string;
  label: ReactNode;
  value: unknown;
  options: readonly string[];
  onChange(value: string): void;
  disabled: boolean;
}

export function EvSelectField({id, label, value, options, onChange, disabled}: EvSelectFieldProps) {
  const shown = textOf(value);
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Select value={shown || undefined} onValueChange={onChange} disabled={disabled}>
        <SelectTrigger id={id} className={cn(NAVIGABLE, 'w-full')}>
          <SelectValue placeholder="Select" />
        </SelectTrigger>
        <SelectContent>
          {options.map((option) => (
            <SelectItem key={option} value={option}>
              {option}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export interface EvCheckFieldProps {
  id: string;
  label: ReactNode;
  checked: boolean;
  onChange(on: boolean): void;
  disabled: boolean;
}

/** A tick box tile: the whole tile takes the click. */
export function EvCheckField({id, label, checked, onChange, disabled}: EvCheckFieldProps) {
  return (
    <label
      htmlFor={id}
      className={cn(
        'flex min-h-11 cursor-pointer items-center gap-3 rounded-md border px-3 py-2 text-sm',
        checked && 'border-teal-300 bg-teal-50',
        disabled && 'cursor-default',
      )}
    >
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} />
      <span>{label}</span>
    </label>
  );
}

export function EvDateField({
  id,
  label,
  value,
  onChange,
  disabled,
}: {
  id: string;
  label: ReactNode;
  value: unknown;
  onChange(v: string): void;
  disabled: boolean;
}) {
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <DatePicker id={id} inputClassName={NAVIGABLE} value={textOf(value)} onChange={onChange} disabled={disabled} />
    </div>
  );
}
