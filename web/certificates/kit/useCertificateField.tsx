import {useCallback, useMemo} from 'react';
import {useReadOnly} from '../../ui/read-only.tsx';
import {useCertificateContext, type CertificateContextValue, type CertificateRecord} from './CertificateContext.tsx';
import {useStoreSelector} from './reportStore.ts';

/** Walks the dotted path from the record; undefined as soon as a segment is missing. */
export function readReportPath(report: unknown, path: string): unknown {
  let value: unknown = report;
  for (const key of path.split('.')) {
    if (value === null || typeof value !== 'object') return undefined;
    value = (value as Record<string, unknown>)[key];
  }
  return value;
}

/** The value at one dotted path of the record; re-renders only when that value changes. */
export function useCertificateValue(path: string): unknown {
  const {reportStore} = useCertificateContext();
  return useStoreSelector(reportStore, (report) => readReportPath(report, path));
}

/** The whole record, for the few controls that truly read all of it: they re-render on every edit. */
export function useCertificateReport(): CertificateRecord {
  const {reportStore} = useCertificateContext();
  return useStoreSelector(reportStore, (report) => report);
}

export interface CertificateFieldOptions {
  transform?: (value: unknown) => unknown;
  customOnChange?: (value: unknown) => void;
}

export interface CertificateField {
  value: unknown;
  disabled: boolean;
  onChange: (value: unknown) => void;
  onFocus: () => void;
  onBlur: () => void;
  /** The record as it is when read; reading it does not subscribe the control to the whole record. */
  readonly report: CertificateRecord;
  updateReport: CertificateContextValue['updateReport'];
}

/** Binds one control to a dotted path; a locked, pristine or read-only form takes no writes. */
export function useCertificateField(path: string, options: CertificateFieldOptions = {}): CertificateField {
  const {reportStore, updateReport, isLocked, isPristine, setActiveField} = useCertificateContext();
  const readOnly = useReadOnly();
  const disabled = isLocked || isPristine || readOnly;
  const {transform, customOnChange} = options;
  const value = useStoreSelector(reportStore, (report) => readReportPath(report, path));
  const onChange = useCallback(
    (next: unknown) => {
      if (disabled) return;
      if (customOnChange) customOnChange(next);
      else updateReport({[path]: transform ? transform(next) : next});
    },
    [disabled, customOnChange, updateReport, path, transform],
  );
  const onFocus = useCallback(() => setActiveField(path), [setActiveField, path]);
  const onBlur = useCallback(() => setActiveField(null), [setActiveField]);
  return useMemo(
    () => ({
      value,
      disabled,
      onChange,
      onFocus,
      onBlur,
      get report() {
        return reportStore.get();
      },
      updateReport,
    }),
    [value, disabled, onChange, onFocus, onBlur, reportStore, updateReport],
  );
}

/** The field with more members; its record stays read on access (a spread would read it once, as it was then). */
function extendField<E extends object>(field: CertificateField, extra: E): CertificateField & E {
  return Object.defineProperties({...extra}, Object.getOwnPropertyDescriptors(field)) as CertificateField & E;
}

export function useCertificateBooleanField(path: string) {
  const field = useCertificateField(path);
  const {onChange} = field;
  const onCheckedChange = useCallback((checked: unknown) => onChange(!!checked), [onChange]);
  return useMemo(() => extendField(field, {checked: !!field.value, onCheckedChange}), [field, onCheckedChange]);
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

/**
 * The value a number field's text stands for: undefined removes the value, a
 * number is never below 0, and null means "not a number, keep what is stored".
 * Text of white space only removes the value too: reading it as 0 would store
 * a reading nobody took.
 */
export function parseNumberFieldText(text: string): number | undefined | null {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  if (!DECIMAL.test(trimmed)) return null;
  const number = Number(trimmed);
  return Number.isFinite(number) ? Math.max(number, 0) : null;
}

export function useCertificateNumberField(path: string) {
  const field = useCertificateField(path);
  const {onChange} = field;
  const onValueChange = useCallback(
    (text: string) => {
      const parsed = parseNumberFieldText(text);
      if (parsed !== null) onChange(parsed);
    },
    [onChange],
  );
  return useMemo(() => extendField(field, {onValueChange}), [field, onValueChange]);
}

/** The element id of a bound control: the given one, else the path with "." as "-". */
export function fieldElementId(path: string, id?: string): string {
  return id ?? path.replaceAll('.', '-');
}
