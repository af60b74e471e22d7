import {CalendarPlusIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import type {NextInspectionInterval} from '../../domain/nextInspection.ts';

export interface YearsFromDateQuickSetProps {
  /** The date the intervals count from; the button is disabled until it is a usable day. */
  fromDate: unknown;
  /** The date n years on, or null when fromDate names no day. */
  addYears: (fromDate: unknown, years: number) => string | null;
  intervals: readonly NextInspectionInterval[];
  onSelectDate: (date: string) => void;
  /** A read-only form or locked report. */
  disabled?: boolean;
  heading: string;
  readyTitle: string;
  missingDateTitle: string;
}

/** A calendar button whose menu sets a date some years after another one. */
export function YearsFromDateQuickSet({
  fromDate,
  addYears,
  intervals,
  onSelectDate,
  disabled = false,
  heading,
  readyTitle,
  missingDateTitle,
}: YearsFromDateQuickSetProps) {
  const valid = addYears(fromDate, 0) !== null;
  const title = valid ? readyTitle : missingDateTitle;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button type="button" variant="outline" size="icon" className="size-9 shrink-0" title={title} aria-label={title} disabled={!valid || disabled}>
          <CalendarPlusIcon className="size-4" aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-60">
        <DropdownMenuLabel>{heading}</DropdownMenuLabel>
        {intervals.map((interval) => (
          <DropdownMenuItem
            key={interval.years}
            onSelect={() => {
              const next = addYears(fromDate, interval.years);
              if (next) onSelectDate(next);
            }}
          >
            <span className="grid">
              <span className="font-medium">{interval.label}</span>
              <span className="text-xs text-muted-foreground">{interval.description}</span>
            </span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
