import {useEffect, useId, useRef, useState, type ChangeEvent, type FocusEvent} from 'react';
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
 * An ISO date being typed or pasted (2026-12-19): a four-digit year and a
 * hyphen first. Shown as typed until the day is complete, then as dd/MM/yyyy,
 * so the field never reads the year as a day and a month.
 */
function maskIsoText(typed: string): string {
  const [year = '', ...rest] = typed.split('-');
  const tail = rest.join('-');
  let month: string;
  let day: string;
  if (tail.includes('-')) {
    const [m = '', d = ''] = tail.split('-');
    month = m.replace(/\D/g, '').slice(0, 2);
    day = d.replace(/\D/g, '').slice(0, 2);
  } else {
    const digits = tail.replace(/\D/g, '');
    month = digits.slice(0, 2);
    day = digits.slice(2, 4);
  }
  if (month !== '' && day.length === 2) return `${day}/${month.padStart(2, '0')}/${year}`;
  return day !== '' || tail.includes('-') ? `${year}-${month}-${day}` : `${year}-${month}`;
}

/**
 * The mask of the text field: digits only, with the slashes put in as the
 * day and month are complete; an ISO date (yyyy-MM-dd) is turned round into
 * dd/MM/yyyy. A partial entry reads as an invalid date.
 */
export function maskDateText(typed: string): string {
  const trimmed = typed.trim();
  if (/^\d{4}-/.test(trimmed)) return maskIsoText(trimmed);
  const digits = trimmed.replace(/\D/g, '').slice(0, 8);
  if (digits.length <= 2) return digits.length === 2 && /[/.-]$/.test(trimmed) ? `${digits}/` : digits;
  if (digits.length <= 4) return `${digits.slice(0, 2)}/${digits.slice(2)}`;
  return `${digits.slice(0, 2)}/${digits.slice(2, 4)}/${digits.slice(4)}`;
}

/** Why the text in the field is not a date, or null when it is one (or empty). */
export function dateTextProblem(text: string): string | null {
  if (text === '' || parseStrict(text, TEXT_FORMAT)) return null;
  return /^\d{2}\/\d{2}\/\d{4}$/.test(text) ? 'There is no such date.' : 'Enter the full date as DD/MM/YYYY.';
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

  // What the user typed, before the mask put its slashes in: "2026" shows as
  // "20/26", and only the raw text tells a year followed by "-" from a day and month.
  const typedRef = useRef({shown: text, raw: text});
  const messageId = useId();

  const fieldDate = text === '' ? null : parseStrict(text, TEXT_FORMAT);
  const problem = dateTextProblem(text);
  // Half a date is normal while typing; it is flagged once the field is left,
  // a complete but impossible one at once.
  const showProblem = problem !== null && (!focused || text.length === TEXT_FORMAT.length);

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
    const input = event.target.value;
    const typed = typedRef.current.shown === text ? typedRef.current.raw : text;
    const raw = input.startsWith(text) ? typed + input.slice(text.length) : input;
    const next = maskDateText(raw);
    typedRef.current = {shown: next, raw};
    setText(next);
    if (!commitOnBlur) onChange(toValue(parseStrict(next, TEXT_FORMAT)));
  };

  const handleBlur = (event: FocusEvent<HTMLInputElement>) => {
    if (commitOnBlur) {
      if (text === '') onChange('');
      else if (fieldDate) onChange(toValue(fieldDate));
    }
    // An invalid date stays in the field, flagged, so that it can be put right.
    setFocused(false);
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
    <div data-slot="date-picker-field" className="grid w-full gap-1.5">
      <div
        data-slot="date-picker"
        data-invalid={showProblem || undefined}
        aria-disabled={disabled || undefined}
        className={cn(
          'flex h-9 w-full items-center overflow-hidden rounded-md border border-input bg-white shadow-xs transition-[color,box-shadow] focus-within:border-ring focus-within:ring-[3px] focus-within:ring-ring/50 dark:bg-[#2f3545]',
          showProblem && 'border-destructive ring-destructive/20 focus-within:border-destructive focus-within:ring-destructive/20 dark:ring-destructive/40',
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
          aria-invalid={ariaInvalid || showProblem || undefined}
          aria-describedby={[describedBy, showProblem ? messageId : undefined].filter(Boolean).join(' ') || undefined}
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
      {showProblem ? (
        <p id={messageId} data-slot="date-picker-message" className="text-sm text-destructive">
          {problem}
        </p>
      ) : null}
    </div>
  );
}
