import type {ReactNode} from 'react';
import {Badge} from '../../../ui/badge.tsx';
import {cn} from '../../../ui/cn.ts';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {useFieldDisabled} from '../../../ui/read-only.tsx';
import {Textarea} from '../../../ui/textarea.tsx';
import {normalizeEicRevision} from '../../../data/reportTypes.ts';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {useEICFormActions, useEICFormSelector, useEICReportStore} from '../EICFormProvider.tsx';

// The pieces the EIC and COC cards are made of: the card that dims while the
// certificate takes no input, and the plain text fields that write their part.

const NAVIGABLE = 'navigable-form-input';

/** True while the certificate takes no input: locked, or read-only for this user. */
export function useEicCardDisabled(): boolean {
  const isLocked = useEICFormSelector((form) => form.isLocked);
  return useFieldDisabled(isLocked);
}

export function useIsAm4(): boolean {
  return useEICFormSelector((form) => normalizeEicRevision(form.report?.certificateRevision) === 'AM4');
}

export function EicPartCard({id, title, subtitle, children}: {id: string; title: ReactNode; subtitle: ReactNode; children: ReactNode}) {
  const disabled = useEicCardDisabled();
  return (
    <Card
      id={id}
      aria-labelledby={`${id}-title`}
      data-disabled={disabled || undefined}
      className={cn(disabled && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <CardHeader>
        <CardTitle id={`${id}-title`} className="text-lg">
          {title}
        </CardTitle>
        <CardDescription>{subtitle}</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">{children}</CardContent>
    </Card>
  );
}

export function OptionalBadge({text = 'Optional'}: {text?: string}) {
  return <Badge variant="secondary">{text}</Badge>;
}

export interface PartTextFieldProps {
  path: string;
  label?: ReactNode;
  labelBadge?: string;
  /** Beside the label, e.g. a template picker. */
  labelAside?: ReactNode;
  placeholder?: string;
  /** A name in capitals: the text is stored upper-cased as it is typed. */
  upperCase?: boolean;
  /** Shown in capitals, stored as typed. */
  showCapitals?: boolean;
  inputMode?: 'numeric' | 'decimal' | 'text' | 'tel';
  rows?: number;
  id?: string;
  className?: string;
  signature?: boolean;
}

/**
 * A text field on one key of a part (or of an object inside it): a change
 * writes that object whole with the one key replaced. Unlike the framework's
 * fields it takes typing on a new certificate before its client is chosen.
 */
export function PartTextField({
  path,
  label,
  labelBadge,
  labelAside,
  placeholder,
  upperCase,
  showCapitals,
  inputMode,
  rows,
  id,
  className,
  signature,
}: PartTextFieldProps) {
  const {updateReport} = useEICFormActions();
  const reportStore = useEICReportStore();
  const disabled = useEicCardDisabled();
  const elementId = id ?? path.replaceAll('.', '-');
  const value = useEICFormSelector((form) => readReportPath(form.report, path));
  const shown = value === undefined || value === null ? '' : String(value);
  const onChange = (next: string) => {
    if (disabled) return;
    const cut = path.lastIndexOf('.');
    const parentPath = path.slice(0, cut);
    const key = path.slice(cut + 1);
    // The object as it is now, not as it was when this field last rendered.
    const parent = readReportPath(reportStore.get(), parentPath);
    const base = parent && typeof parent === 'object' && !Array.isArray(parent) ? (parent as Record<string, unknown>) : {};
    void updateReport({[parentPath]: {...base, [key]: upperCase ? next.toUpperCase() : next}});
  };
  const classes = cn(NAVIGABLE, showCapitals && 'uppercase', signature && 'font-[cursive] italic', className);
  return (
    <div className="grid gap-1.5">
      {label ? (
        <div className="flex items-center justify-between gap-2">
          <Label htmlFor={elementId} className="flex items-center gap-2">
            {label}
            {labelBadge ? <OptionalBadge text={labelBadge} /> : null}
          </Label>
          {labelAside}
        </div>
      ) : null}
      {rows ? (
        <Textarea
          id={elementId}
          rows={rows}
          className={cn('resize-none', classes)}
          placeholder={placeholder}
          value={shown}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
      ) : (
        <Input
          id={elementId}
          className={classes}
          placeholder={placeholder}
          value={shown}
          disabled={disabled}
          inputMode={inputMode}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    </div>
  );
}
