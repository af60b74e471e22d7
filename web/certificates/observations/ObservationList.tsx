import {Loader2Icon, MapPinIcon, PlusIcon, SparklesIcon, Trash2Icon, TriangleAlertIcon, XIcon} from 'lucide-react';
import {useReducedMotion} from 'motion/react';
import {useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../../ui/card.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {cn} from '../../ui/cn.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {ObservationCodeIcon} from '../eicr/ObservationCodeBadge.tsx';
import {observationCodeLabel, observationCodeStyle} from '../eicr/observationCodes.ts';
import {
  ALL_FILTER_VALUE,
  countSummaryItems,
  fitText,
  fittedLength,
  groupObservations,
  type FilterOption,
  type ListedObservation,
  type ObservationView,
} from './observationListRules.ts';

// The presentation of the observations step: toolbar, filters, grouping,
// card motion, fitted comments and the remedial summary. No report logic here:
// the step decides what they show and what their actions do.

const LAYOUT_TRANSITION = 'transform 0.25s cubic-bezier(0.22, 1, 0.36, 1)';

export interface ObservationToolbarProps {
  selectedCount: number;
  totalCount: number;
  allSelected: boolean;
  isLoading: boolean;
  isHydrating: boolean;
  isRemoving: boolean;
  isLocked: boolean;
  onManualAdd: () => void;
  /** The Observations Builder; without it the button is not offered. */
  onAutoAdd?: () => void;
  onSelectAll: () => void;
  onClearSelection: () => void;
  onBulkDelete: () => void;
}

export function ObservationToolbar(props: ObservationToolbarProps) {
  const {selectedCount, totalCount, allSelected, isLoading, isHydrating, isRemoving, isLocked} = props;
  const disabled = isLocked || isHydrating || isRemoving;
  if (selectedCount > 0) {
    return (
      <div className="flex flex-wrap items-center gap-2" role="toolbar" aria-label="Selected observations">
        <label className="flex items-center gap-2 text-sm">
          <Checkbox checked={allSelected && totalCount > 0} onCheckedChange={() => props.onSelectAll()} disabled={disabled} aria-label="Select All" />
          Select All
        </label>
        <Button type="button" variant="destructive" size="sm" onClick={props.onBulkDelete} disabled={disabled} aria-busy={isRemoving || undefined}>
          {isRemoving ? <Loader2Icon className="animate-spin" /> : <Trash2Icon />}
          {isRemoving ? 'Deleting…' : `Delete (${selectedCount})`}
        </Button>
        <Button type="button" variant="outline" size="sm" onClick={props.onClearSelection} disabled={disabled}>
          Cancel
        </Button>
      </div>
    );
  }
  return (
    <div className="flex flex-wrap items-center gap-2" role="toolbar" aria-label="Observation actions">
      <Button type="button" variant="outline" size="sm" onClick={props.onManualAdd} disabled={disabled}>
        <PlusIcon />
        Add Manually
      </Button>
      {props.onAutoAdd ? (
        <Button type="button" size="sm" onClick={props.onAutoAdd} disabled={disabled || isLoading} data-onboarding-anchor="observation-builder">
          {isLoading || isRemoving ? <Loader2Icon className="animate-spin" /> : <SparklesIcon />}
          {isRemoving ? 'Deleting observations…' : isLoading ? 'Processing...' : 'Observations Builder'}
        </Button>
      ) : null}
    </div>
  );
}

export interface GroupToggleProps {
  value: ObservationView;
  groupBy: 'location' | 'severity';
  disabled?: boolean;
  onChange: (view: ObservationView) => void;
}

export function GroupToggle({value, groupBy, disabled, onChange}: GroupToggleProps) {
  const name = groupBy === 'location' ? 'Group by location' : 'Group by severity';
  const pressed = value.groupBy === groupBy;
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          type="button"
          size="icon"
          variant="outline"
          aria-label={name}
          aria-pressed={pressed}
          disabled={disabled}
          className={cn('size-9', pressed && 'border-primary bg-primary/10 text-primary')}
          // detail is 0 for a click made with the keyboard: regrouping then happens without the layout motion.
          onClick={(event) => onChange({groupBy: pressed ? null : groupBy, animate: event.detail > 0})}
        >
          {groupBy === 'location' ? <MapPinIcon /> : <TriangleAlertIcon />}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{name}</TooltipContent>
    </Tooltip>
  );
}

export interface ObservationFiltersProps {
  isExiting: boolean;
  isDisabled: boolean;
  location: string;
  severity: string;
  locations: readonly FilterOption[];
  severities: readonly FilterOption[];
  resultCount: number;
  totalCount: number;
  onLocationChange: (value: string) => void;
  onSeverityChange: (value: string) => void;
  onClear: () => void;
  locationAction?: ReactNode;
  severityAction?: ReactNode;
}

export function ObservationFilters(props: ObservationFiltersProps) {
  const {location, severity, resultCount, totalCount, isDisabled} = props;
  const filtered = location !== ALL_FILTER_VALUE || severity !== ALL_FILTER_VALUE;
  return (
    <ReadOnlyProvider readOnly={false}>
      <ObservationMotion isExiting={props.isExiting}>
        <section aria-label="Filter observations" className="rounded-lg border bg-card p-3" inert={isDisabled || undefined}>
          <div className="mb-2 flex items-center justify-between gap-2">
            <h3 className="text-sm font-medium">Filter observations</h3>
            <span className="text-xs text-muted-foreground" data-testid="filter-count">
              {resultCount === totalCount ? `${totalCount} observations` : `${resultCount} of ${totalCount} shown`}
            </span>
          </div>
          <div className="flex flex-wrap items-end gap-3">
            <div className="flex items-end gap-1">
              <label className="flex flex-col gap-1 text-xs">
                Location
                <Select value={location} onValueChange={props.onLocationChange} disabled={isDisabled}>
                  <SelectTrigger aria-label="Location" className="h-9 w-48">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={ALL_FILTER_VALUE}>All locations</SelectItem>
                    {props.locations.map((o) => (
                      <SelectItem key={o.value} value={o.value}>
                        {o.label}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </label>
              {props.locationAction}
            </div>
            <div className="flex items-end gap-1">
              <label className="flex flex-col gap-1 text-xs">
                Severity
                <Select value={severity} onValueChange={props.onSeverityChange} disabled={isDisabled}>
                  <SelectTrigger aria-label="Severity" className="h-9 w-48">
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={ALL_FILTER_VALUE}>All severities</SelectItem>
                    {props.severities.map((o) => (
                      <SelectItem key={o.value} value={o.value}>
                        {observationCodeLabel(o.value)}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </label>
              {props.severityAction}
            </div>
            {filtered ? (
              <Button type="button" variant="ghost" size="sm" onClick={props.onClear} disabled={isDisabled}>
                <XIcon />
                Clear
              </Button>
            ) : null}
          </div>
        </section>
      </ObservationMotion>
    </ReadOnlyProvider>
  );
}

export interface ObservationGroupedListProps<T extends ListedObservation> {
  observations: readonly T[];
  view: ObservationView;
  disabled?: boolean;
  children: (observation: T) => ReactNode;
}

export function ObservationGroupedList<T extends ListedObservation>({observations, view, disabled, children}: ObservationGroupedListProps<T>) {
  const reduced = useReducedMotion() ?? false;
  const ordered = groupObservations(observations, view.groupBy);
  const animate = view.animate && !reduced;
  const byLocation = view.groupBy === 'location';
  const listRef = useRef<HTMLUListElement>(null);
  const orderKey = ordered.map((o) => o.id).join('\u0000');
  const lastOrder = useRef(orderKey);
  // Where each row stood before a regroup, read from the page as it still is, so the rows
  // can glide to their new places (first, last, invert, play); nothing is read otherwise.
  const before = useRef<Map<string, number> | null>(null);
  if (animate && orderKey !== lastOrder.current && listRef.current && before.current === null) {
    before.current = new Map([...listRef.current.children].map((li) => [(li as HTMLElement).dataset.rowId ?? '', li.getBoundingClientRect().top]));
  }
  useLayoutEffect(() => {
    lastOrder.current = orderKey;
    const rects = before.current;
    before.current = null;
    const list = listRef.current;
    if (!rects || !list) return;
    const moved: HTMLElement[] = [];
    for (const li of list.children as HTMLCollectionOf<HTMLElement>) {
      const top = rects.get(li.dataset.rowId ?? '');
      const delta = top === undefined ? 0 : top - li.getBoundingClientRect().top;
      if (Math.abs(delta) < 1) continue;
      li.style.transition = 'none';
      li.style.transform = `translateY(${delta}px)`;
      moved.push(li);
    }
    if (moved.length === 0) return;
    const frame = requestAnimationFrame(() => {
      for (const li of moved) {
        li.style.transition = LAYOUT_TRANSITION;
        li.style.transform = '';
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [orderKey]);
  return (
    <ul
      ref={listRef}
      className="flex flex-col gap-2"
      inert={disabled || undefined}
      data-testid="observation-list"
      data-group-by={view.groupBy ?? 'none'}
      data-location-grouped={byLocation ? 'true' : 'false'}
    >
      {ordered.map((o) => {
        const location = typeof o.locationReference === 'string' ? o.locationReference.trim() : '';
        return (
          // Rows off screen skip layout and paint until they scroll near, which keeps long lists quick.
          <li key={o.id} data-row-id={o.id} className="flex items-stretch gap-2" style={{contentVisibility: 'auto', containIntrinsicSize: 'auto 96px'}}>
            {byLocation ? (
              <span className="observation-location-rail flex items-center justify-center">
                <span className="observation-location-name">{location || 'No location'}</span>
              </span>
            ) : null}
            <div className="min-w-0 flex-1">{children(o)}</div>
          </li>
        );
      })}
    </ul>
  );
}

/** Cards open 6 px up from transparent on mount when asked, and close the same way when leaving. */
export function ObservationMotion({
  animateOnMount = false,
  isExiting = false,
  children,
}: {
  animateOnMount?: boolean;
  isExiting?: boolean;
  children?: ReactNode;
}) {
  const reduced = useReducedMotion() ?? false;
  // The style sheet moves it; reduced motion there drops the movement.
  const [opened, setOpened] = useState(!animateOnMount || reduced);
  useEffect(() => {
    if (opened) return;
    const frame = requestAnimationFrame(() => setOpened(true));
    return () => cancelAnimationFrame(frame);
  }, [opened]);
  const open = opened && !isExiting;
  return (
    <div className="observation-motion" data-motion={open ? 'open' : 'closed'} data-open={open ? 'true' : 'false'}>
      {children}
    </div>
  );
}

/** At most one card menu open: opening one makes it the open one; a close only affects the open one. */
export function useSingleOpenMenu(): {activeMenuId: string | null; onOpenChange: (id: string, open: boolean) => void} {
  const [activeMenuId, setActive] = useState<string | null>(null);
  const onOpenChange = useCallback((id: string, open: boolean) => {
    setActive((current) => (open ? id : current === id ? null : current));
  }, []);
  return useMemo(() => ({activeMenuId, onOpenChange}), [activeMenuId, onOpenChange]);
}

export interface FittedTextProps {
  text: string;
  className?: string;
  pxPerChar?: number;
  minChars?: number;
  ellipsisMargin?: number;
}

/** The text cut to what the element's width holds, re-measured whenever the element resizes. */
// One observer for every fitted text on the page: a long list would otherwise hold one per card.
const widthListeners = new WeakMap<Element, (width: number) => void>();
let sharedObserver: ResizeObserver | null = null;
function observeWidth(element: Element, listener: (width: number) => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => undefined;
  sharedObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) widthListeners.get(entry.target)?.(entry.contentRect.width);
  });
  widthListeners.set(element, listener);
  sharedObserver.observe(element);
  return () => {
    widthListeners.delete(element);
    sharedObserver?.unobserve(element);
  };
}

export function FittedText({text, className, pxPerChar = 7, minChars = 20, ellipsisMargin = 3}: FittedTextProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    return observeWidth(element, setWidth);
  }, []);
  return (
    <span ref={ref} className={cn('block min-w-0', className)} title={text}>
      {fitText(text, fittedLength(width, pxPerChar, minChars, ellipsisMargin))}
    </span>
  );
}

export interface Part5Summary {
  immediateRemedialActionItems?: unknown;
  urgentRemedialActionItems?: unknown;
  improvementRecommendedItems?: unknown;
  furtherInvestigationRequiredItems?: unknown;
  remedialActionRequired?: unknown;
}

const SUMMARY_BOXES = [
  ['C1', 'immediateRemedialActionItems', 'None identified'],
  ['C2', 'urgentRemedialActionItems', 'None identified'],
  ['C3', 'improvementRecommendedItems', 'None recommended'],
  ['FI', 'furtherInvestigationRequiredItems', 'None required'],
] as const;

export function RemedialActionsSummary({summary, observationCount}: {summary: Part5Summary | null | undefined; observationCount: number}) {
  return (
    <Card aria-label="Summary of Remedial Actions">
      <CardHeader>
        <CardTitle>Summary of Remedial Actions</CardTitle>
        {observationCount > 0 ? (
          <p className="text-sm text-muted-foreground">{`${observationCount} ${observationCount === 1 ? 'observation' : 'observations'} recorded`}</p>
        ) : null}
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {SUMMARY_BOXES.map(([code, key, empty]) => {
            const style = observationCodeStyle(code);
            const items = typeof summary?.[key] === 'string' ? (summary[key] as string) : '';
            const count = countSummaryItems(items);
            return (
              <div key={code} className={cn('rounded-md border border-l-4 p-3', style.border, style.background)} data-summary-code={code}>
                <div className={cn('flex items-center gap-2 text-sm font-medium', style.text)}>
                  <ObservationCodeIcon code={code} />
                  {observationCodeLabel(code)}
                  <span className="ml-auto text-xs">{`${count} items`}</span>
                </div>
                <p className="mt-1 text-sm">{count > 0 ? items : empty}</p>
              </div>
            );
          })}
        </div>
        {observationCount > 0 ? (
          <div className="flex items-center gap-2 text-sm">
            Recommended outcome
            <Badge variant={summary?.remedialActionRequired ? 'destructive' : 'secondary'}>
              {summary?.remedialActionRequired ? 'Action Required' : 'Satisfactory'}
            </Badge>
          </div>
        ) : null}
      </CardContent>
    </Card>
  );
}
