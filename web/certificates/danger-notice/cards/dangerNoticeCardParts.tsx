import {useId, type ReactNode} from 'react';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {cn} from '../../../ui/cn.ts';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {Textarea} from '../../../ui/textarea.tsx';
import type {DangerNoticeFormContextValue, DangerNoticeReport} from '../dangerNoticeFormContext.ts';

type Row = Record<string, unknown>;

export interface DangerNoticeCardProps {
  report: DangerNoticeReport | null;
  updateReport: DangerNoticeFormContextValue['updateReport'];
  isContentLocked: boolean;
}

export const textOf = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/** A part of the notice as stored, and a writer of the whole part with the changed fields merged in. */
export function usePart(report: DangerNoticeReport | null, part: keyof DangerNoticeReport & `part${number}_${string}`, props: DangerNoticeCardProps) {
  const current = (report?.[part] ?? {}) as Row;
  const write = (changes: Row) => {
    if (!props.isContentLocked) void props.updateReport({[part]: {...current, ...changes}});
  };
  return {current, write};
}

export function DnPartCard({
  id,
  title,
  description,
  isContentLocked,
  danger = false,
  icon,
  children,
}: {
  id: string;
  title: string;
  description?: string;
  isContentLocked: boolean;
  danger?: boolean;
  icon?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card
      id={id}
      aria-labelledby={`${id}-title`}
      data-disabled={isContentLocked || undefined}
      className={cn(danger && 'border-red-300 dark:border-red-900', isContentLocked && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <CardHeader>
        <CardTitle id={`${id}-title`} className={cn('flex items-center gap-2 text-lg', danger && 'text-red-700 dark:text-red-400')}>
          {icon}
          {title}
        </CardTitle>
        {description ? <CardDescription>{description}</CardDescription> : null}
      </CardHeader>
      <CardContent>
        <fieldset disabled={isContentLocked} className="grid gap-4">
          {children}
        </fieldset>
      </CardContent>
    </Card>
  );
}

export interface LabelledTextFieldProps {
  label: string;
  value: unknown;
  onChange(text: string): void;
  disabled?: boolean;
  readOnly?: boolean;
  italic?: boolean;
  type?: string;
}

/** A label above one text input; a missing value shows empty. */
export function LabelledTextField({label, value, onChange, disabled, readOnly, italic, type = 'text'}: LabelledTextFieldProps) {
  const id = useId();
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type={type}
        value={textOf(value)}
        disabled={disabled}
        readOnly={readOnly}
        className={cn(italic && 'font-[cursive] italic')}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

export function LabelledTextArea(props: {label: string; value: unknown; onChange(text: string): void; disabled: boolean; rows: number; placeholder: string}) {
  const id = useId();
  return (
    <div className="grid gap-1.5">
      <Label htmlFor={id}>{props.label}</Label>
      <Textarea
        id={id}
        rows={props.rows}
        value={textOf(props.value)}
        placeholder={props.placeholder}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </div>
  );
}

export function LabelledDate({label, value, onChange, disabled}: {label: string; value: unknown; onChange(date: string): void; disabled: boolean}) {
  const id = useId();
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <DatePicker id={id} value={textOf(value)} onChange={onChange} disabled={disabled} />
    </div>
  );
}
