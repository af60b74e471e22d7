import {useEffect, useRef, useState} from 'react';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Popover, PopoverAnchor, PopoverContent} from '../../ui/popover.tsx';
import {isAcceptedApplianceDate, normalizeApplianceDate} from './applianceRows.ts';

// An appliance's test date is chosen in a date field with its calendar open,
// anchored at the grid cell, never typed into the cell itself: a picked day or
// closing the popover keeps the date, Escape leaves the row as it was.

export interface ApplianceDatePopoverProps {
  /** Where the cell is on screen. */
  anchor: {top: number; left: number; width: number; height: number};
  /** The row's stored date, "yyyy-MM-dd" or absent. */
  value: string;
  /** The date to store ("" clears it). */
  onCommit(value: string): void;
  onCancel(): void;
}

/** What closing the field keeps: "" for a cleared field, the date for a real one, null (keep the row's) for half a date. */
export function committedApplianceDate(text: string): string | null {
  const typed = text.trim();
  if (typed === '') return '';
  return isAcceptedApplianceDate(typed) ? normalizeApplianceDate(typed) : null;
}

export function ApplianceDatePopover({anchor, value, onCommit, onCancel}: ApplianceDatePopoverProps) {
  const [date, setDate] = useState(value);
  const field = useRef<HTMLDivElement>(null);
  const done = useRef(false);
  const finish = (commit: boolean, picked?: string) => {
    if (done.current) return;
    done.current = true;
    if (!commit) {
      onCancel();
      return;
    }
    const next = picked ?? committedApplianceDate(field.current?.querySelector('input')?.value ?? '');
    if (next === null) onCancel();
    else onCommit(next);
  };

  // Escape cancels at once, even while the calendar inside has the focus: heard on
  // the window, before the popovers' own Escape closes them (which would keep the date).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      finish(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  return (
    <Popover
      open
      onOpenChange={(open) => {
        if (!open) finish(true);
      }}
    >
      <PopoverAnchor asChild>
        <div aria-hidden style={{position: 'fixed', top: anchor.top, left: anchor.left, width: anchor.width, height: anchor.height, pointerEvents: 'none'}} />
      </PopoverAnchor>
      <PopoverContent align="start" className="z-50 w-64 p-3" aria-label="Appliance test date" onOpenAutoFocus={(event) => event.preventDefault()}>
        <div ref={field}>
          <DatePicker
            id="pat-appliance-test-date"
            value={date}
            onChange={setDate}
            defaultCalendarOpen
            calendarLabel="Choose test date"
            onCalendarSelect={(picked) => finish(true, picked)}
          />
        </div>
      </PopoverContent>
    </Popover>
  );
}
