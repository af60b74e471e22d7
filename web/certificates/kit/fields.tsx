import type {ReactNode} from 'react';
import {cn} from '../../ui/cn.ts';
import {Checkbox} from '../../ui/checkbox.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {fieldElementId, useCertificateBooleanField, useCertificateField, useCertificateNumberField} from './useCertificateField.tsx';

const NAVIGABLE = 'navigable-form-input';

export interface LabelBadge {
  text: string;
  className?: string;
}

function FieldLabel({htmlFor, label, badge, aside}: {htmlFor: string; label?: ReactNode; badge?: LabelBadge; aside?: ReactNode}) {
  if (!label) return null;
  const text = (
    <Label htmlFor={htmlFor} className={cn('flex items-center gap-2', !aside && 'mb-1.5')}>
      {label}
      {badge ? <span className={cn('rounded-full bg-muted px-2 py-0.5 text-[10px] font-medium', badge.className)}>{badge.text}</span> : null}
    </Label>
  );
  // A control beside the label (a Fill picker) sits outside it, so pressing it never focuses the field.
  if (!aside) return text;
  return (
    <div className="mb-1.5 flex items-center justify-between gap-2">
      {text}
      {aside}
    </div>
  );
}

function shown(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export interface CertificateInputProps {
  path: string;
  label?: ReactNode;
  placeholder?: string;
  type?: string;
  isNumber?: boolean;
  id?: string;
  className?: string;
  /** Applied to the typed text before it is stored (names kept in capitals). */
  transform?: (value: unknown) => unknown;
}

export function CertificateInput({path, label, placeholder, type = 'text', isNumber, id, className, transform}: CertificateInputProps) {
  const field = useCertificateField(path, transform ? {transform} : {});
  const numberField = useCertificateNumberField(path);
  const number = isNumber || type === 'number';
  const elementId = fieldElementId(path, id);
  return (
    <div>
      <FieldLabel htmlFor={elementId} label={label} />
      <Input
        id={elementId}
        type={number ? 'text' : type}
        inputMode={number ? 'decimal' : undefined}
        className={cn(NAVIGABLE, className)}
        placeholder={placeholder}
        value={shown(field.value)}
        disabled={field.disabled}
        onFocus={field.onFocus}
        onBlur={field.onBlur}
        onChange={(event) => (number ? numberField.onValueChange(event.target.value) : field.onChange(event.target.value))}
      />
    </div>
  );
}

export type SelectOption = string | {value: string; label: ReactNode; className?: string};

export interface CertificateSelectProps {
  path: string;
  options: readonly SelectOption[];
  label?: ReactNode;
  labelBadge?: LabelBadge;
  placeholder?: string;
  renderOption?: (option: {value: string; label: ReactNode}) => ReactNode;
  id?: string;
  className?: string;
}

export function CertificateSelect({path, options, label, labelBadge, placeholder = 'Select an option', renderOption, id, className}: CertificateSelectProps) {
  const field = useCertificateField(path);
  const elementId = fieldElementId(path, id);
  const normalised = options.map((o) => (typeof o === 'string' ? {value: o, label: o} : o));
  const value = field.value === undefined || field.value === null ? '' : String(field.value);
  return (
    <div>
      <FieldLabel htmlFor={elementId} label={label} badge={labelBadge} />
      <Select
        value={value}
        disabled={field.disabled}
        onValueChange={(next) => field.onChange(next)}
        onOpenChange={(open) => (open ? field.onFocus() : field.onBlur())}
      >
        <SelectTrigger id={elementId} className={cn(NAVIGABLE, 'w-full', className)}>
          <SelectValue placeholder={placeholder} />
        </SelectTrigger>
        <SelectContent>
          {normalised.map((option) => (
            <SelectItem key={option.value} value={option.value} className={'className' in option ? option.className : undefined}>
              {renderOption ? renderOption(option) : option.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export interface CertificateTextareaProps {
  path: string;
  label?: ReactNode;
  labelBadge?: LabelBadge;
  /** Shown at the right of the label, e.g. the field's Fill picker. */
  labelAside?: ReactNode;
  placeholder?: string;
  rows?: number;
  id?: string;
  className?: string;
}

export function CertificateTextarea({path, label, labelBadge, labelAside, placeholder, rows = 3, id, className}: CertificateTextareaProps) {
  const field = useCertificateField(path);
  const elementId = fieldElementId(path, id);
  return (
    <div>
      <FieldLabel htmlFor={elementId} label={label} badge={labelBadge} aside={labelAside} />
      <Textarea
        id={elementId}
        rows={rows}
        className={cn(NAVIGABLE, 'resize-none', className)}
        placeholder={placeholder}
        value={shown(field.value)}
        disabled={field.disabled}
        onFocus={field.onFocus}
        onBlur={field.onBlur}
        onChange={(event) => field.onChange(event.target.value)}
      />
    </div>
  );
}

export interface CertificateCheckboxProps {
  path: string;
  label: ReactNode;
  description?: ReactNode;
  cardStyle?: boolean;
  id?: string;
  className?: string;
}

export function CertificateCheckbox({path, label, description, cardStyle = true, id, className}: CertificateCheckboxProps) {
  const field = useCertificateBooleanField(path);
  const elementId = fieldElementId(path, id);
  return (
    <label
      htmlFor={elementId}
      data-slot="certificate-checkbox"
      className={cn(
        'flex items-start gap-3',
        cardStyle && 'rounded-lg border p-3',
        field.disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer',
        className,
      )}
    >
      <Checkbox
        id={elementId}
        className={NAVIGABLE}
        checked={field.checked}
        disabled={field.disabled}
        onCheckedChange={field.onCheckedChange}
        onFocus={field.onFocus}
        onBlur={field.onBlur}
      />
      <span className="grid gap-0.5">
        <span className="text-sm font-medium">{label}</span>
        {description ? <span className="text-xs text-muted-foreground">{description}</span> : null}
      </span>
    </label>
  );
}

export interface CertificateCheckboxGridProps {
  options: readonly {path: string; label: ReactNode; description?: ReactNode}[];
  columns?: 1 | 2 | 3;
  className?: string;
}

const GRID_COLUMNS = {1: 'grid-cols-1', 2: 'grid-cols-1 sm:grid-cols-2', 3: 'grid-cols-1 sm:grid-cols-2 lg:grid-cols-3'} as const;

export function CertificateCheckboxGrid({options, columns = 3, className}: CertificateCheckboxGridProps) {
  return (
    <div className={cn('grid gap-3', GRID_COLUMNS[columns], className)}>
      {options.map((o) => (
        <CertificateCheckbox key={o.path} path={o.path} label={o.label} description={o.description} />
      ))}
    </div>
  );
}

export interface CertificateDateInputProps {
  path: string;
  label?: ReactNode;
  labelBadge?: LabelBadge;
  placeholder?: string;
  id?: string;
  className?: string;
  useNativeDate?: boolean;
  customOnChange?: (value: string) => void;
}

export function CertificateDateInput({
  path,
  label,
  labelBadge,
  placeholder = 'DD/MM/YYYY',
  id,
  className,
  useNativeDate = false,
  customOnChange,
}: CertificateDateInputProps) {
  const field = useCertificateField(path, customOnChange ? {customOnChange: (v) => customOnChange(String(v ?? ''))} : {});
  const elementId = fieldElementId(path, id);
  const value = typeof field.value === 'string' ? field.value : '';
  return (
    <div>
      <FieldLabel htmlFor={elementId} label={label} badge={labelBadge} />
      {useNativeDate ? (
        <Input
          id={elementId}
          type="date"
          className={cn(NAVIGABLE, className)}
          placeholder={placeholder}
          value={value}
          disabled={field.disabled}
          onFocus={field.onFocus}
          onBlur={field.onBlur}
          onChange={(event) => field.onChange(event.target.value)}
        />
      ) : (
        <DatePicker
          id={elementId}
          className={className}
          inputClassName={NAVIGABLE}
          placeholder={placeholder}
          value={value}
          disabled={field.disabled}
          onFocus={field.onFocus}
          onBlur={field.onBlur}
          onChange={(next) => field.onChange(next)}
        />
      )}
    </div>
  );
}
