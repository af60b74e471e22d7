// The certificates list without the DOM: rows built from the synced summaries and the
// device's own reports, the filters and their URL and storage forms, search, sort and the
// quick results. The page only renders what these functions return.
import type {Client, KanbanColumn, ReportSummaryRow, User} from '../../data/schema.ts';
import {fuzzyMatchScore} from '../../ui/fuzzy-search.ts';
import {REPORT_TYPES, REPORT_TYPE_CODE_BY_LABEL, REPORT_TYPE_ROUTE_SLUGS, type CertificateRevision, type ReportTypeLabel} from '../../data/reportTypes.ts';
import type {LocalReportSummary} from '../../sync/unsyncedReports.ts';

/** Report type code → display label. */
export const CERTIFICATE_TYPE_LABELS: Readonly<Record<string, ReportTypeLabel>> = Object.fromEntries(REPORT_TYPES.map((t) => [t.code, t.label]));

const ALL_LABELS: ReadonlySet<string> = new Set(REPORT_TYPES.map((t) => t.label));

const BADGE_LABELS: Readonly<Record<string, string>> = {
  'EV Charger': 'EVC',
  'PAT Testing': 'PAT',
  'Ventilation Test': 'VTC',
  'Danger Notice': 'DN',
};

/** The short label of a type badge. */
export function badgeLabel(label: string): string {
  return BADGE_LABELS[label] ?? label;
}

/** The report type code of a display label; a label the registry does not know is its own code. */
export function codeForLabel(label: string): string {
  return REPORT_TYPE_CODE_BY_LABEL[label] ?? label;
}

export type {LocalReportSummary} from '../../sync/unsyncedReports.ts';

export interface CertificateListRow {
  id: string;
  createdAt: string;
  updatedAt?: string;
  serialNumber?: string;
  siteAddress?: string;
  sitePostcode?: string;
  type: string;
  reportTypeCode: string;
  isLocked: boolean;
  clientId?: string;
  clientName: string;
  clientEmail?: string;
  assigneeId?: string;
  assigneeName?: string;
  assigneeInitials: string;
  statusId?: string;
  statusName?: string;
  statusColor?: string;
  assessment?: string;
  isClientAccessUnlocked: boolean;
  readyForQs: boolean;
  certificateRevision?: CertificateRevision;
  isPendingSync: boolean;
}

export interface ListSources {
  summaries: readonly ReportSummaryRow[];
  localReports: readonly LocalReportSummary[];
  columns: readonly Pick<KanbanColumn, 'id' | 'title' | 'color'>[];
  users: readonly Pick<User, 'id' | 'name'>[];
  clients: readonly Pick<Client, 'id' | 'name' | 'email'>[];
}

/** Initials of a person: first letters of the first and last word, or the first two of one word. */
export function nameInitials(name: string | null | undefined): string {
  const parts = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (parts.length === 0) return '??';
  if (parts.length === 1) return (parts[0] ?? '').slice(0, 2).toUpperCase();
  return ((parts[0] ?? '').charAt(0) + (parts[parts.length - 1] ?? '').charAt(0)).toUpperCase();
}

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

function record(value: unknown): Record<string, unknown> | undefined {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
}

/** The postcode a local record holds, or `undefined` when it has no part 1 at all. */
function localPostcode(raw: Record<string, unknown> | null | undefined): {has: boolean; postcode?: string} {
  const part1 = record(raw?.part1_details);
  if (!part1) return {has: false};
  const postcode = record(part1.installationDetails)?.postcode;
  const trimmed = typeof postcode === 'string' ? postcode.trim() : '';
  return {has: true, postcode: trimmed || undefined};
}

const REVISION_CODES = new Set(['EICR', 'EIC', 'COC', 'MW']);

function revisionOf(code: string, stored: unknown): CertificateRevision | undefined {
  if (!REVISION_CODES.has(code)) return undefined;
  return stored === 'AM4' ? 'AM4' : 'AM3';
}

/** Builds the list's rows: every summary (merged with its local copy) and then every local-only report. */
export function buildCertificateRows(sources: ListSources): CertificateListRow[] {
  const columns = new Map(sources.columns.map((c) => [c.id, c]));
  const users = new Map(sources.users.map((u) => [u.id, u]));
  const clients = new Map(sources.clients.map((c) => [c.id, c]));
  const locals = new Map(sources.localReports.map((r) => [r.id, r]));

  const assignee = (id: string | null | undefined) => {
    const name = id ? text(users.get(id)?.name) : undefined;
    return {assigneeId: text(id), assigneeName: name, assigneeInitials: nameInitials(name)};
  };
  const status = (id: string | null | undefined, archived: boolean) => {
    if (archived) return {statusId: text(id), statusName: 'Archived', statusColor: undefined};
    const column = id ? columns.get(id) : undefined;
    return {statusId: text(id), statusName: column?.title, statusColor: text(column?.color)};
  };

  const rows: CertificateListRow[] = [];
  const seen = new Set<string>();
  for (const summary of sources.summaries) {
    seen.add(summary.id);
    const local = locals.get(summary.id);
    const code = summary.reportType || (local ? codeForLabel(local.type) : 'EICR');
    const type = CERTIFICATE_TYPE_LABELS[summary.reportType] ?? local?.type ?? 'EICR';
    const client = clients.get(summary.clientId);
    const localPart1 = localPostcode(local?.rawReport);
    rows.push({
      id: summary.id,
      createdAt: text(local?.createdAt) ?? summary.createdAt ?? '',
      updatedAt: text(local?.updatedAt) ?? text(summary.updatedAt),
      serialNumber: text(local?.serialNumber) ?? text(summary.serial_number),
      siteAddress: text(local?.siteAddress) ?? text(summary.siteAddress),
      sitePostcode: localPart1.has ? localPart1.postcode : text(summary.sitePostcode?.trim()),
      type,
      reportTypeCode: code,
      isLocked: Boolean(summary.lockReferenceNumber),
      clientId: text(summary.clientId),
      clientName: text(client?.name) ?? 'Unknown Client',
      clientEmail: text(client?.email),
      ...assignee(summary.assigneeId),
      ...status(summary.status, summary.isArchived === true),
      assessment: text(summary.assessment),
      isClientAccessUnlocked: summary.isClientAccessUnlocked === true,
      readyForQs: summary.readyForQs === true,
      certificateRevision: revisionOf(code, local?.rawReport?.certificateRevision ?? summary.certificateRevision),
      isPendingSync: Boolean(local),
    });
  }
  for (const local of sources.localReports) {
    if (seen.has(local.id)) continue;
    const code = codeForLabel(local.type);
    const client = local.clientId ? clients.get(local.clientId) : undefined;
    rows.push({
      id: local.id,
      createdAt: local.createdAt,
      updatedAt: text(local.updatedAt),
      serialNumber: text(local.serialNumber),
      siteAddress: text(local.siteAddress),
      sitePostcode: localPostcode(local.rawReport).postcode,
      type: local.type,
      reportTypeCode: code,
      isLocked: local.isLocked === true,
      clientId: text(local.clientId),
      clientName: text(client?.name) ?? 'Pending sync',
      clientEmail: text(client?.email),
      ...assignee(local.assigneeId),
      ...status(local.status, false),
      isClientAccessUnlocked: false,
      readyForQs: false,
      certificateRevision: revisionOf(code, local.rawReport?.certificateRevision),
      isPendingSync: true,
    });
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Filters

export type LockState = 'locked' | 'unlocked';
export type AssessmentFilter = 'satisfactory' | 'unsatisfactory' | 'investigation';
export type SortKey = 'createdAt' | 'updatedAt';

export interface CertificateListFilters {
  searchTerm: string;
  statusId?: string;
  assigneeId?: string;
  clientId?: string;
  /** Local dates, yyyy-MM-dd. */
  createdDate: {from?: string; to?: string};
  lockState?: LockState;
  assessment?: AssessmentFilter;
  certType?: string;
}

export const EMPTY_FILTERS: CertificateListFilters = {searchTerm: '', createdDate: {}};

/** The URL parameters of the filters, in the order they are written. */
export const FILTER_PARAMS = ['q', 'status', 'assignee', 'client', 'from', 'to', 'lock', 'assessment', 'type'] as const;

const LOCK_STATES: ReadonlySet<string> = new Set(['locked', 'unlocked']);
const ASSESSMENTS: ReadonlySet<string> = new Set(['satisfactory', 'unsatisfactory', 'investigation']);

/** A yyyy-MM-dd text that names a real calendar date. */
export function isCalendarDate(value: string | null | undefined): value is string {
  if (!value || !/^\d{4}-\d{2}-\d{2}$/.test(value)) return false;
  const [y = 0, m = 0, d = 0] = value.split('-').map(Number);
  const date = new Date(y, m - 1, d);
  return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d;
}

export function filtersFromQuery(query: string | URLSearchParams): CertificateListFilters {
  const params = typeof query === 'string' ? new URLSearchParams(query) : query;
  const value = (name: string) => params.get(name) || undefined;
  const from = value('from');
  const to = value('to');
  const lock = value('lock');
  const assessment = value('assessment');
  const type = value('type');
  return {
    searchTerm: params.get('q') ?? '',
    statusId: value('status'),
    assigneeId: value('assignee'),
    clientId: value('client'),
    createdDate: {from: isCalendarDate(from) ? from : undefined, to: isCalendarDate(to) ? to : undefined},
    lockState: lock && LOCK_STATES.has(lock) ? (lock as LockState) : undefined,
    assessment: assessment && ASSESSMENTS.has(assessment) ? (assessment as AssessmentFilter) : undefined,
    certType: type && ALL_LABELS.has(type) ? type : undefined,
  };
}

/**
 * Writes the filters into a query: the filter parameters in their fixed order after every
 * other parameter the URL already carries; empty values are left out.
 */
export function filtersToQuery(filters: CertificateListFilters, base: string | URLSearchParams = ''): string {
  const params = new URLSearchParams(base);
  for (const name of FILTER_PARAMS) params.delete(name);
  const values: Record<(typeof FILTER_PARAMS)[number], string | undefined> = {
    q: filters.searchTerm,
    status: filters.statusId,
    assignee: filters.assigneeId,
    client: filters.clientId,
    from: filters.createdDate.from,
    to: filters.createdDate.to,
    lock: filters.lockState,
    assessment: filters.assessment,
    type: filters.certType,
  };
  for (const name of FILTER_PARAMS) {
    const value = values[name];
    if (value) params.set(name, value);
  }
  return params.toString();
}

export function hasFilterParams(query: string | URLSearchParams): boolean {
  const params = typeof query === 'string' ? new URLSearchParams(query) : query;
  return FILTER_PARAMS.some((name) => params.has(name));
}

/**
 * The query the page works from: a URL that names any filter wins; otherwise the stored
 * filters of this user are merged into the URL's own parameters.
 */
export function effectiveFilterQuery(urlQuery: string, stored: string | null | undefined): string {
  const params = new URLSearchParams(urlQuery);
  if (hasFilterParams(params) || !stored) return params.toString();
  for (const [name, value] of new URLSearchParams(stored)) {
    if ((FILTER_PARAMS as readonly string[]).includes(name)) params.set(name, value);
  }
  return filtersToQuery(filtersFromQuery(params), params);
}

/** The local storage key of one user's filters. */
export function certificateFiltersKey(companyId: string | null | undefined, userId: string | null | undefined): string {
  return `kelvanor:certificate-filters:v1:${JSON.stringify([companyId ?? '', userId ?? ''])}`;
}

export const CERTIFICATES_RETURN_PATH_KEY = 'kelvanor-certificates-return-path';

export function certificatesReturnPath(query: string): string {
  return query ? `/certificates?${query}` : '/certificates';
}

/** How many filters the card's badge counts: the search, the status and (as one) any advanced filter. */
export function activeFilterCount(filters: CertificateListFilters): number {
  const advanced = Boolean(
    filters.assigneeId || filters.clientId || filters.createdDate.from || filters.createdDate.to || filters.lockState || filters.assessment || filters.certType,
  );
  return (filters.searchTerm.trim() ? 1 : 0) + (filters.statusId ? 1 : 0) + (advanced ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Order, search and filtering

function time(value: string | undefined): number {
  const t = value ? Date.parse(value) : NaN;
  return Number.isNaN(t) ? 0 : t;
}

function sortTime(row: CertificateListRow, key: SortKey): number {
  return key === 'updatedAt' && row.updatedAt ? time(row.updatedAt) : time(row.createdAt);
}

/** Newest first by the sort key; a row never edited sorts by its creation. */
export function sortRows(rows: readonly CertificateListRow[], key: SortKey = 'createdAt'): CertificateListRow[] {
  return rows
    .map((row, index) => ({row, index, t: sortTime(row, key)}))
    .sort((a, b) => b.t - a.t || a.index - b.index)
    .map((entry) => entry.row);
}

function searchFields(row: CertificateListRow): string[] {
  return [
    row.siteAddress,
    row.sitePostcode,
    row.clientName,
    row.clientEmail,
    row.serialNumber,
    row.assigneeName,
    row.type,
    row.reportTypeCode,
    [row.siteAddress, row.sitePostcode].filter(Boolean).join(' '),
  ].filter((field): field is string => Boolean(field));
}

export function searchScore(row: CertificateListRow, term: string): number {
  let best = 0;
  for (const field of searchFields(row)) best = Math.max(best, fuzzyMatchScore(term, field));
  return best;
}

function localDay(value: string): string | undefined {
  const t = Date.parse(value);
  if (Number.isNaN(t)) return undefined;
  const d = new Date(t);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The last instant of a local calendar day. */
export function endOfLocalDay(day: string): number {
  const [y = 0, m = 1, d = 1] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 23, 59, 59, 999).getTime();
}

function assessmentMatches(assessment: string | undefined, wanted: AssessmentFilter): boolean {
  if (!assessment) return false;
  if (wanted === 'satisfactory') return assessment === 'Satisfactory';
  if (wanted === 'unsatisfactory') return assessment === 'Unsatisfactory';
  return assessment.toLowerCase().includes('investigation');
}

function keeps(row: CertificateListRow, filters: CertificateListFilters): boolean {
  if (filters.certType && row.type !== filters.certType) return false;
  if (filters.statusId) {
    if (filters.statusId === 'uncategorized' ? row.statusId : row.statusId !== filters.statusId) return false;
  }
  if (filters.assigneeId && row.assigneeId !== filters.assigneeId) return false;
  if (filters.clientId && row.clientId !== filters.clientId) return false;
  if (filters.lockState && row.isLocked !== (filters.lockState === 'locked')) return false;
  if (filters.assessment && !assessmentMatches(row.assessment, filters.assessment)) return false;
  const {from, to} = filters.createdDate;
  if (from || to) {
    const day = localDay(row.createdAt);
    if (!day) return false;
    if (from && day < from) return false;
    if (to && Date.parse(row.createdAt) > endOfLocalDay(to)) return false;
  }
  return true;
}

export const SEARCH_THRESHOLD = 0.75;

/**
 * The visible list: sorted, then narrowed by the (debounced) search term, best match
 * first, then by every set filter.
 */
export function visibleRows(rows: readonly CertificateListRow[], filters: CertificateListFilters, sortKey: SortKey = 'createdAt'): CertificateListRow[] {
  // The filters keep or drop each row on its own, so they run first and the search
  // scores only what is left; the order is the same either way.
  const list = sortRows(
    rows.filter((row) => keeps(row, filters)),
    sortKey,
  );
  const term = filters.searchTerm.trim();
  if (!term) return list;
  return list
    .map((row, index) => ({row, index, score: searchScore(row, term)}))
    .filter((entry) => entry.score >= SEARCH_THRESHOLD)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.row);
}

export const QUICK_RESULT_LIMIT = 4;

/**
 * Suggestions under the search box, from the raw term: only while the list itself is out
 * of view, from two characters, best first and newest first among equals.
 */
export function quickResults(rows: readonly CertificateListRow[], rawTerm: string, listInView: boolean): CertificateListRow[] {
  const term = rawTerm.trim();
  if (listInView || term.length < 2) return [];
  return rows
    .map((row) => ({row, score: searchScore(row, term), t: time(row.createdAt)}))
    .filter((entry) => entry.score >= 0.5)
    .sort((a, b) => b.score - a.score || b.t - a.t)
    .slice(0, QUICK_RESULT_LIMIT)
    .map((entry) => entry.row);
}

// ---------------------------------------------------------------------------------------------
// Row presentation and actions

export type AssessmentTone = 'muted' | 'success' | 'destructive' | 'warning' | 'plain';

export function assessmentBadge(row: Pick<CertificateListRow, 'reportTypeCode' | 'assessment'>): {label: string; tone: AssessmentTone} {
  if (row.reportTypeCode !== 'EICR') return {label: 'N/A', tone: 'muted'};
  const assessment = row.assessment;
  if (!assessment) return {label: 'Not Assessed', tone: 'muted'};
  if (assessment === 'Satisfactory') return {label: 'Satisfactory', tone: 'success'};
  if (assessment === 'Unsatisfactory') return {label: 'Unsatisfactory', tone: 'destructive'};
  if (assessment === 'Further investigation required without delay' || assessment === 'Further investigation required') {
    return {label: 'Investigation', tone: 'warning'};
  }
  return {label: assessment, tone: 'plain'};
}

/** The page a row opens: "/<slug>/<id>" of its kind. */
export function certificateRowPath(row: Pick<CertificateListRow, 'reportTypeCode' | 'id'>): string {
  return `/${REPORT_TYPE_ROUTE_SLUGS[row.reportTypeCode] ?? 'eicr'}/${row.id}`;
}

/** The text a user types to confirm a deletion: the address's first part, at most 20 characters. */
export function deleteConfirmationToken(siteAddress: string | null | undefined): string | undefined {
  const address = (siteAddress ?? '').trim();
  if (!address) return undefined;
  return (address.split(/[,\r\n]/)[0] ?? '').trim().slice(0, 20).toLowerCase();
}

function confirmationForm(value: string): string {
  return value.normalize('NFKC').toLowerCase().replace(/\s+/g, '');
}

export function confirmationMatches(typed: string, token: string | undefined): boolean {
  return token === undefined || confirmationForm(typed) === confirmationForm(token);
}

/** "Mark satisfactory" is offered for an EICR assessed unsatisfactory, whatever its spacing or case. */
export function offersMarkSatisfactory(row: Pick<CertificateListRow, 'reportTypeCode' | 'assessment'>): boolean {
  return row.reportTypeCode === 'EICR' && (row.assessment ?? '').trim().toLowerCase() === 'unsatisfactory';
}
