import {useId} from 'react';
import {cn} from '../../../ui/cn.ts';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {Label} from '../../../ui/label.tsx';
import type {FireAlarmFormContextValue, FireAlarmReport} from '../fireAlarmFormContext.ts';

type Row = Record<string, unknown>;

export interface FireAlarmCardProps {
  report: FireAlarmReport | null;
  updateReport: FireAlarmFormContextValue['updateReport'];
  isContentLocked: boolean;
}

export const objectOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

/** Writes one JSON part whole: its current object spread, the changed fields set. */
export function usePartWriter({report, updateReport, isContentLocked}: FireAlarmCardProps, column: keyof FireAlarmReport & string) {
  const current = objectOf(report?.[column]);
  const write = (changes: Row) => {
    if (!isContentLocked) void updateReport({[column]: {...current, ...changes}});
  };
  return {current, write};
}

export function Tick({label, checked, onChange, disabled}: {label: string; checked: boolean; onChange(on: boolean): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="flex items-start gap-2">
      <Checkbox id={id} checked={checked} disabled={disabled} onCheckedChange={(on) => onChange(on === true)} className="mt-0.5" />
      <Label htmlFor={id} className="leading-snug font-normal">
        {label}
      </Label>
    </div>
  );
}

/** Ticks over booleans of one object: stored true or false once touched, absent reads unticked. */
export function TickGrid({
  items,
  values,
  onChange,
  disabled,
  columns = 2,
}: {
  items: ReadonlyArray<readonly [string, string]>;
  values: Row;
  onChange(key: string, on: boolean): void;
  disabled: boolean;
  columns?: 1 | 2 | 5;
}) {
  return (
    <div className={cn('grid gap-3', columns === 2 && 'md:grid-cols-2', columns === 5 && 'grid-cols-3 sm:grid-cols-5')}>
      {items.map(([key, label]) => (
        <Tick key={key} label={label} checked={values[key] === true} disabled={disabled} onChange={(on) => onChange(key, on)} />
      ))}
    </div>
  );
}
