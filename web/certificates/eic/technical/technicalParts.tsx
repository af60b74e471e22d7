import {useCallback, useEffect, useRef, type ReactNode} from 'react';
import {isPlainObject, type PlainObject} from '../../../base/merge.ts';
import {CheckTile} from '../../../schedules/board/CheckTile.tsx';
import {cn} from '../../../ui/cn.ts';
import {useFieldDisabled} from '../../../ui/read-only.tsx';
import {partWithValue, readPath} from '../../eicr/summaryRules.ts';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {isTicked, tickValue, type TickOption} from './technicalRules.ts';

// What the three cards of the Technical step share: the dimmed card, its
// badged sections, and the tick tiles that store "✓" or null.

/** True while the cards take no input: locked, not yet stored (no client), or read-only for this user. */
export function useTechnicalDisabled(): boolean {
  const waiting = useEICFormSelector((form) => form.isLocked || form.isPristine);
  return useFieldDisabled(waiting);
}

/**
 * Fills a part once for each report the step opens (by report id): `fill`
 * returns the new part, or null when nothing is missing. A locked or
 * read-only report is left as it is; a report not yet stored is filled like
 * any other, and is saved with it once it has a client.
 */
export function useFillOnOpen(part: string, fill: (current: unknown) => PlainObject | null) {
  const {updateReport} = useEICFormActions();
  const isLocked = useEICFormSelector((form) => form.isLocked);
  const frozen = useFieldDisabled(isLocked);
  const done = useRef<string | null>(null);
  const key = useEICFormSelector((form) => (form.report ? form.report.id : null));
  useEffect(() => {
    if (key === null || frozen || done.current === key) return;
    done.current = key;
    void updateReport((latest) => {
      const next = fill(latest[part]);
      return (next ? {[part]: next} : {}) as never;
    });
  }, [key, frozen, updateReport, part, fill]);
}

/** Writes one value inside a part as the whole part, copied from the latest record. */
export function usePartWrite(part: string) {
  const {updateReport} = useEICFormActions();
  return useCallback(
    (subPath: string, value: unknown) => updateReport((report) => partWithValue(report as unknown as PlainObject, `${part}.${subPath}`, value) as never),
    [updateReport, part],
  );
}

/** Sets some fields of one object inside a part, keeping its other fields as the latest record has them. */
export function usePartMerge(part: string) {
  const {updateReport} = useEICFormActions();
  return useCallback(
    (subPath: string, values: PlainObject) =>
      updateReport((report) => {
        const path = `${part}.${subPath}`;
        const current = readPath(report, path);
        return partWithValue(report as unknown as PlainObject, path, {...(isPlainObject(current) ? current : {}), ...values}) as never;
      }),
    [updateReport, part],
  );
}

export function TechnicalCard({id, title, subtitle, children}: {id: string; title: string; subtitle: string; children: ReactNode}) {
  const disabled = useTechnicalDisabled();
  return (
    <section
      id={id}
      aria-labelledby={`${id}-title`}
      data-disabled={disabled || undefined}
      className={cn('grid gap-5 rounded-xl border p-4 sm:p-6', disabled && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <header>
        <h2 id={`${id}-title`} className="text-lg font-semibold">
          {title}
        </h2>
        <p className="text-sm text-muted-foreground">{subtitle}</p>
      </header>
      {children}
    </section>
  );
}

/** A titled group of fields; the badge names what it holds and the aside carries its template picker. */
export function TechnicalSection({
  title,
  badge,
  aside,
  className,
  children,
}: {
  title: string;
  badge?: string;
  aside?: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className="grid gap-3 rounded-lg border p-3">
      <div className="flex items-center justify-between gap-2">
        <h3 className="flex items-center gap-2 text-sm font-semibold">
          {title}
          {badge ? <span className="rounded-full bg-muted px-2 py-0.5 text-[10px] font-medium">{badge}</span> : null}
        </h3>
        {aside}
      </div>
      <div className={cn('grid gap-3', className)}>{children}</div>
    </div>
  );
}

/** One tick box of a part: ticked reads from true or "✓", and the tile stores "✓" or null. */
export function PartTickTile({
  part,
  path,
  label,
  description,
  write,
}: {
  part: string;
  path: string;
  label: string;
  description?: string;
  write: (path: string, value: unknown) => unknown;
}) {
  const full = `${part}.${path}`;
  const ticked = useEICFormSelector((form) => isTicked(readPath(form.report, full)));
  const disabled = useTechnicalDisabled();
  return (
    <CheckTile
      id={full.replaceAll('.', '-')}
      label={label}
      description={description}
      checked={ticked}
      disabled={disabled}
      onChange={(checked) => void write(path, tickValue(checked))}
      compact={!description}
    />
  );
}

export function PartTickGrid({
  part,
  base,
  options,
  write,
  className,
}: {
  part: string;
  base: string;
  options: readonly TickOption[];
  write: (path: string, value: unknown) => unknown;
  className?: string;
}) {
  return (
    <div className={cn('grid gap-2 sm:grid-cols-2 lg:grid-cols-3', className)}>
      {options.map((option) => (
        <PartTickTile key={option.key} part={part} path={`${base}.${option.key}`} label={option.label} description={option.description} write={write} />
      ))}
    </div>
  );
}
