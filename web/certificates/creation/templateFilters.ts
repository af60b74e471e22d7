import type {ReportTemplate} from '../core/reportTemplates.ts';

/** Types the dialog's type filter offers; emergency lighting templates show under "All Types" only. */
export const TEMPLATE_TYPE_FILTERS: readonly {value: string; label: string}[] = [
  {value: 'EICR', label: 'EICR'},
  {value: 'EIC', label: 'EIC'},
  {value: 'MW', label: 'Minor Works'},
  {value: 'FA', label: 'Fire Alarm'},
  {value: 'EVC', label: 'EV Charger'},
  {value: 'VTC', label: 'Ventilation Test'},
];

export const ALL = 'all';

export interface TemplateFilterState {
  search: string;
  reportType: string;
  buildingType: string;
  outcomeType: string;
  workType: string;
}

export const NO_FILTERS: TemplateFilterState = {search: '', reportType: ALL, buildingType: ALL, outcomeType: ALL, workType: ALL};

type Listed = Pick<ReportTemplate, 'name' | 'reportType' | 'buildingType' | 'outcomeType' | 'workType'>;

/** The name holds the search (any case) and every filter not at "all" equals the template's tag; an untagged template fails a set filter. */
export function filterTemplates<T extends Listed>(templates: readonly T[], filters: TemplateFilterState): T[] {
  const needle = filters.search.trim().toLowerCase();
  const keys = ['reportType', 'buildingType', 'outcomeType', 'workType'] as const;
  return templates.filter(
    (t) => (!needle || (t.name ?? '').toLowerCase().includes(needle)) && keys.every((key) => filters[key] === ALL || t[key] === filters[key]),
  );
}

/** Whether "Clear" shows: a filter other than the search is set. */
export function hasSetFilter(filters: TemplateFilterState, fixedType?: string): boolean {
  return (!fixedType && filters.reportType !== ALL) || filters.buildingType !== ALL || filters.outcomeType !== ALL || filters.workType !== ALL;
}
