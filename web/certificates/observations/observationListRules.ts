import {OBSERVATION_CODE_ORDER, observationCodeLabel} from '../eicr/observationCodes.ts';

// The rules of the observations list that hold no DOM: the filter and group
// keys of an observation, the option lists, the grouped order, the summary's
// item counts and the fitted comment length.

export const FILTERS_THRESHOLD = 10;
export const ALL_FILTER_VALUE = '__all_observations__';
export const UNASSIGNED_LOCATION = '__unassigned_location__';
export const NEW_OBSERVATION_MARK_MS = 350;
export const HIGHLIGHT_MS = 2200;
export const REMOVAL_STEP_MS = 150;

export interface ListedObservation {
  id: string;
  code?: unknown;
  locationReference?: unknown;
  [key: string]: unknown;
}

export type GroupBy = null | 'location' | 'severity';
export interface ObservationView {
  groupBy: GroupBy;
  animate: boolean;
}

export interface FilterOption {
  value: string;
  label: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function locationKey(observation: {locationReference?: unknown}): string {
  const trimmed = text(observation.locationReference).trim();
  return trimmed ? `location:${trimmed.toLowerCase()}` : UNASSIGNED_LOCATION;
}

export function severityKey(observation: {code?: unknown}): string {
  return text(observation.code).trim().toUpperCase() || 'N/A';
}

const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
const CODE_RANK = new Map<string, number>(OBSERVATION_CODE_ORDER.map((c, i) => [c, i]));

/** Known codes in severity order, then unknown ones alphabetically. */
export function compareSeverityKeys(a: string, b: string): number {
  const ra = CODE_RANK.get(a) ?? OBSERVATION_CODE_ORDER.length;
  const rb = CODE_RANK.get(b) ?? OBSERVATION_CODE_ORDER.length;
  return ra - rb || (a < b ? -1 : a > b ? 1 : 0);
}

/** One option per location key, labelled as first met, sorted by label; "No location" last. */
export function locationOptions(observations: readonly ListedObservation[]): FilterOption[] {
  const byKey = new Map<string, string>();
  for (const o of observations) {
    const key = locationKey(o);
    if (!byKey.has(key)) byKey.set(key, key === UNASSIGNED_LOCATION ? 'No location' : text(o.locationReference).trim());
  }
  const named = [...byKey].filter(([k]) => k !== UNASSIGNED_LOCATION).map(([value, label]) => ({value, label}));
  named.sort((a, b) => collator.compare(a.label, b.label));
  return byKey.has(UNASSIGNED_LOCATION) ? [...named, {value: UNASSIGNED_LOCATION, label: 'No location'}] : named;
}

export function severityOptions(observations: readonly ListedObservation[]): FilterOption[] {
  const keys = [...new Set(observations.map(severityKey))].sort(compareSeverityKeys);
  return keys.map((value) => ({value, label: observationCodeLabel(value)}));
}

/** The filter in force: "all" while filters are hidden or when the chosen value has no observation left. */
export function effectiveFilter(chosen: string, options: readonly FilterOption[], filtersShown: boolean): string {
  if (!filtersShown || chosen === ALL_FILTER_VALUE) return ALL_FILTER_VALUE;
  return options.some((o) => o.value === chosen) ? chosen : ALL_FILTER_VALUE;
}

export function filterObservations<T extends ListedObservation>(
  observations: readonly T[],
  location: string,
  severity: string,
  filtersShown: boolean,
): readonly T[] {
  if (!filtersShown) return observations;
  return observations.filter(
    (o) => (location === ALL_FILTER_VALUE || locationKey(o) === location) && (severity === ALL_FILTER_VALUE || severityKey(o) === severity),
  );
}

/** The list as grouped: given order, by severity, or by location (observations without one last); sorts are stable. */
export function groupObservations<T extends ListedObservation>(observations: readonly T[], groupBy: GroupBy): T[] {
  const list = [...observations];
  if (groupBy === 'severity') return list.sort((a, b) => compareSeverityKeys(severityKey(a), severityKey(b)));
  if (groupBy === 'location') {
    return list.sort((a, b) => {
      const la = text(a.locationReference).trim();
      const lb = text(b.locationReference).trim();
      if (!la || !lb) return (la ? 0 : 1) - (lb ? 0 : 1);
      return collator.compare(la, lb);
    });
  }
  return list;
}

/** The item numbers listed in a summary box: "1, 4, " holds two. */
export function countSummaryItems(items: unknown): number {
  return text(items)
    .split(',')
    .filter((part) => part.trim() !== '').length;
}

/** How many characters of a comment fit: at least minChars, 100 before the element was measured. */
export function fittedLength(width: number | null, pxPerChar = 7, minChars = 20, ellipsisMargin = 3): number {
  if (width === null) return 100;
  return Math.max(minChars, Math.floor(width / pxPerChar) - ellipsisMargin);
}

export function fitText(value: string, length: number): string {
  return value.length > length ? `${value.slice(0, length)}...` : value;
}
