import {useEffect, useState, type ChangeEvent, type FocusEvent} from 'react';
import {format, isValid, parse} from 'date-fns';
import {CalendarIcon} from 'lucide-react';
import {Button} from './button.tsx';
import {Calendar} from './calendar.tsx';
import {cn} from './cn.ts';
import {Popover, PopoverContent, PopoverTrigger} from './popover.tsx';

const VALUE_FORMAT = 'yyyy-MM-dd';
const TEXT_FORMAT = 'dd/MM/yyyy';
const FIRST_YEAR = 2010;

/** Reads text in `pattern` strictly: "31/02/2024" or "2024-13-01" give null. */
function parseStrict(text: string, pattern: string): Date | null {
  if (text.length !== pattern.length) return null;
  const date = parse(text, pattern, new Date());
  return isValid(date) && format(date, pattern) === text ? date : null;
}

/** "yyyy-MM-dd" of a date, or "" for none. */
function toValue(date: Date | null): string {
  return date ? format(date, VALUE_FORMAT) : '';
}

/**
 * The mask of the text field: digits only, with the slashes put in as the
 * day and month are complete. A partial entry reads as an invalid date.
 */
export function maskDateText(typed: string): string {
  const digits = typed.replace(/\D/g, '').slice(0, 8);
  if (digits.length <= 2) return digits.length === 2 && typed.endsWith('/') ? `${digits}/` : digits;
  if (digits.length <= 4) return `${digits.slice(0, 2)}/${digits.slice(2)}`;
  return `${digits.slice(0, 2)}/${digits.slice(2, 4)}/${digits.slice(4)}`;
}

export interface DatePickerProps {
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
  /** Classes of the typed input itself (the box takes className). */
  inputClassName?: string;
  id?: string;
  ariaInvalid?: boolean;
  describedBy?: string;
  onFocus?: (event: FocusEvent<HTMLInputElement>) => void;
  onBlur?: (event: FocusEvent<HTMLInputElement>) => void;
  defaultCalendarOpen?: boolean;
  calendarContentClassName?: string;
  onCalendarSelect?: (value: string) => void;
  calendarToYear?: number;
  calendarDefaultMonth?: Date;
  calendarLabel?: string;
  commitOnBlur?: boolean;
}

/** A date typed as dd/MM/yyyy or picked from a calendar; the value is "yyyy-MM-dd" or "". */
export function DatePicker({
  value,
  onChange,
  disabled = false,
  placeholder = 'DD/MM/YYYY',
  className,
  inputClassName,
  id,
  ariaInvalid,
  describedBy,
  onFocus,
  onBlur,
  defaultCalendarOpen = false,
  calendarContentClassName,
  onCalendarSelect,
  calendarToYear = new Date().getFullYear(),
  calendarDefaultMonth,
  calendarLabel = 'Choose date',
  commitOnBlur = false,
}: DatePickerProps) {
  const [text, setText] = useState(() => {
    const parsed = parseStrict(value, VALUE_FORMAT);
    return parsed ? format(parsed, TEXT_FORMAT) : '';
  });
  const [focused, setFocused] = useState(false);
  const [open, setOpen] = useState(defaultCalendarOpen);

  const fieldDate = text === '' ? null : parseStrict(text, TEXT_FORMAT);
  const fieldInvalid = text !== '' && fieldDate === null;

  useEffect(() => {
    const parsed = parseStrict(value, VALUE_FORMAT);
    setText((current) => {
      const currentDate = current === '' ? null : parseStrict(current, TEXT_FORMAT);
      // Still typing: an incomplete date is not wiped by an empty value.
      if (focused && current !== '' && currentDate === null && parsed === null) return current;
      if (toValue(currentDate) === toValue(parsed)) return current;
      return parsed ? format(parsed, TEXT_FORMAT) : '';
    });
  }, [value, focused]);

  const handleChange = (event: ChangeEvent<HTMLInputElement>) => {
    const next = maskDateText(event.target.value);
    setText(next);
    if (!commitOnBlur) onChange(toValue(parseStrict(next, TEXT_FORMAT)));
  };

  const handleBlur = (event: FocusEvent<HTMLInputElement>) => {
    if (commitOnBlur) {
      if (text === '') onChange('');
      else if (fieldDate) onChange(toValue(fieldDate));
    }
    setFocused(false);
    if (fieldInvalid) setText('');
    onBlur?.(event);
  };

  const handleSelect = (date: Date | undefined) => {
    const picked = date ?? null;
    setText(picked ? format(picked, TEXT_FORMAT) : '');
    onChange(toValue(picked));
    onCalendarSelect?.(toValue(picked));
    setOpen(false);
  };

  return (
    <div
      data-slot="date-picker"
      aria-disabled={disabled || undefined}
      className={cn(
        'flex h-9 w-full items-center overflow-hidden rounded-md border border-input bg-white shadow-xs transition-[color,box-shadow] focus-within:border-ring focus-within:ring-[3px] focus-within:ring-ring/50 dark:bg-[#2f3545]',
        disabled && 'cursor-not-allowed opacity-50',
        className,
      )}
    >
      <input
        data-slot="date-picker-input"
        id={id}
        type="text"
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        inputMode="numeric"
        autoComplete="off"
        autoCorrect="off"
        spellCheck={false}
        maxLength={TEXT_FORMAT.length}
        aria-invalid={ariaInvalid}
        aria-describedby={describedBy}
        onChange={handleChange}
        onFocus={(event) => {
          setFocused(true);
          onFocus?.(event);
        }}
        onBlur={handleBlur}
        className={cn(
          'h-full w-full min-w-0 border-0 bg-transparent px-3 py-1 text-base uppercase outline-none placeholder:text-muted-foreground disabled:cursor-not-allowed md:text-sm',
          inputClassName,
        )}
      />
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button
            type="button"
            variant="ghost"
            disabled={disabled}
            aria-label={calendarLabel}
            className="h-full rounded-l-none border-l px-3 hover:bg-accent focus-visible:ring-0"
          >
            <CalendarIcon className="size-4" />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="end" className={cn('w-auto p-0', calendarContentClassName)}>
          <Calendar
            mode="single"
            captionLayout="dropdown"
            startMonth={new Date(FIRST_YEAR, 0)}
            endMonth={new Date(calendarToYear, 11)}
            reverseYears
            selected={fieldDate ?? undefined}
            defaultMonth={fieldDate ?? calendarDefaultMonth}
            onSelect={handleSelect}
            autoFocus
          />
        </PopoverContent>
      </Popover>
    </div>
  );
}
