import {isPlainObject, type PlainObject} from '../../base/merge.ts';
import type {ReportTypeCode} from '../../data/schema.ts';
import {normalizeAddressKey} from './addressRules.ts';

// What the three opening sections of every certificate write, as pure
// functions of the record: the installation address that names a report,
// Copy from Client, the planner fields, and previous installations.

/** The editable client detail inputs, in order. */
export const CLIENT_DETAIL_FIELDS = [
  {key: 'name', id: 'client-name', label: 'Client Name', placeholder: 'Select a client to populate'},
  {key: 'address', id: 'client-address', label: 'Client Address', placeholder: 'Select a client to populate'},
  {key: 'postcode', id: 'client-postcode', label: 'Postcode', placeholder: 'Select client'},
  {key: 'telNo', id: 'client-tel', label: 'Telephone Number', placeholder: 'Select client'},
] as const;

export function userInitials(name: string | null | undefined): string {
  if (!name) return '??';
  const parts = name.split(' ');
  if (parts.length > 1 && parts.at(-1) !== '') return `${parts[0]!.charAt(0)}${parts.at(-1)!.charAt(0)}`.toUpperCase();
  return name.slice(0, 2).toUpperCase();
}

const INSTALLATION = 'part1_details.installationDetails';

export function installationDetailsOf(report: unknown): PlainObject {
  const part1 = isPlainObject(report) ? report.part1_details : undefined;
  const details = isPlainObject(part1) ? part1.installationDetails : undefined;
  return isPlainObject(details) ? details : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function joinAddress(line: string, city: string): string {
  return [line, city]
    .map((p) => p.trim())
    .filter(Boolean)
    .join(', ');
}

/** Typing in the address line or the city: both stored, and the display address written twice (it names the report). */
export function installationAddressPatch(report: unknown, edited: {addressLine1?: string; city?: string}): PlainObject {
  const details = installationDetailsOf(report);
  const line = edited.addressLine1 ?? (text(details.addressLine1) || text(details.address));
  const city = edited.city ?? text(details.city);
  const address = joinAddress(line, city);
  return {
    [`${INSTALLATION}.addressLine1`]: line,
    [`${INSTALLATION}.city`]: city,
    [`${INSTALLATION}.address`]: address,
    siteAddress: address,
  };
}

export interface PostalAddress {
  addressLine1: string;
  city: string;
  postcode: string;
}

export function pickedAddressPatch(picked: PostalAddress): PlainObject {
  const address = joinAddress(picked.addressLine1, picked.city);
  return {
    [`${INSTALLATION}.addressLine1`]: picked.addressLine1,
    [`${INSTALLATION}.city`]: picked.city,
    [`${INSTALLATION}.postcode`]: picked.postcode,
    [`${INSTALLATION}.address`]: address,
    siteAddress: address,
  };
}

/** The client's address split into a line and a city: the city is the last comma-separated part. */
export function splitClientAddress(address: string | null | undefined): {line: string; city: string; full: string} {
  const parts = (address ?? '').split(',');
  const city = parts.length > 1 ? parts.at(-1)!.trim() : '';
  const line = (parts.length > 1 ? parts.slice(0, -1).join(',') : parts[0]!).trim();
  return {line, city, full: joinAddress(line, city)};
}

export interface CopyFromClientRow {
  label: string;
  current: string;
  proposed: string;
}

export interface CopyFromClientPlan {
  patch: PlainObject;
  /** Rows whose trimmed values differ. */
  differing: CopyFromClientRow[];
  /** Differing rows that would overwrite something typed: these need a confirmation. */
  overwriting: CopyFromClientRow[];
}

interface ClientRow {
  name?: string | null;
  address?: string | null;
  postcode?: string | null;
  phone?: string | null;
}

export function planCopyFromClient(report: unknown, client: ClientRow): CopyFromClientPlan {
  const {line, city, full} = splitClientAddress(client.address);
  const details = installationDetailsOf(report);
  const patch: PlainObject = {
    [`${INSTALLATION}.occupier`]: client.name ?? '',
    [`${INSTALLATION}.addressLine1`]: line,
    [`${INSTALLATION}.city`]: city,
    [`${INSTALLATION}.address`]: full,
    [`${INSTALLATION}.postcode`]: client.postcode ?? '',
    [`${INSTALLATION}.telNo`]: client.phone ?? '',
    siteAddress: full,
  };
  const rows: CopyFromClientRow[] = [
    {label: 'Property Occupier', current: text(details.occupier), proposed: client.name ?? ''},
    {label: 'Address Line 1', current: text(details.addressLine1) || text(details.address), proposed: line},
    {label: 'City / Town', current: text(details.city), proposed: city},
    {label: 'Postcode', current: text(details.postcode), proposed: client.postcode ?? ''},
    {label: 'Site Contact Number', current: text(details.telNo), proposed: client.phone ?? ''},
  ].map((r) => ({...r, current: r.current.trim(), proposed: r.proposed.trim()}));
  const differing = rows.filter((r) => r.current !== r.proposed);
  return {patch, differing, overwriting: differing.filter((r) => r.current !== '')};
}

export const ARCHIVED_STATUS = 'archived';
export const NO_STATUS = 'none';

/** The planner's status select: "Archived" only sets the flag, a column clears it and stamps the placement. */
export function statusChoicePatch(choice: string, now: Date = new Date()): PlainObject {
  if (choice === ARCHIVED_STATUS) return {isArchived: true};
  return {status: choice === NO_STATUS ? null : choice, isArchived: false, columnPlacedAt: now.toISOString()};
}

export function shownStatus(report: {isArchived?: unknown; status?: unknown} | null | undefined): string {
  if (report?.isArchived) return ARCHIVED_STATUS;
  return typeof report?.status === 'string' && report.status ? report.status : NO_STATUS;
}

const LONG_DATE = new Intl.DateTimeFormat('en-GB', {day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC'});

/** 5 March 2025, or "Not Scheduled". */
export function formatScheduledDate(value: unknown): string {
  if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}/.test(value)) return 'Not Scheduled';
  const date = new Date(`${value.slice(0, 10)}T00:00:00Z`);
  return Number.isNaN(date.getTime()) ? 'Not Scheduled' : LONG_DATE.format(date);
}

// ---- Previous installations ------------------------------------------------

export const REPORT_TABLE_BY_TYPE: Readonly<Partial<Record<ReportTypeCode, string>>> = {
  EICR: 'eicr_reports',
  EIC: 'eic_reports',
  COC: 'eic_reports',
  MW: 'minor_works_reports',
  SATR: 'solar_array_test_reports',
  EVC: 'ev_charger_reports',
  FA: 'fire_alarm_reports',
  PAT: 'pat_testing_reports',
  VTC: 'ventilation_test_reports',
  DN: 'danger_notice_reports',
  EL_LOGBOOK: 'el_logbook_reports',
  EL_TEST: 'el_test_reports',
  ELI: 'el_install_reports',
};

export interface PreviousInstallation {
  key: string;
  address: string;
  sources: {id: string; reportType: string}[];
  lastUsed: number;
}

interface SummaryLike {
  id?: string | null;
  reportId?: string | null;
  companyId?: string | null;
  clientId?: string | null;
  siteAddress?: string | null;
  reportType?: string | null;
  updatedAt?: number | string | null;
  createdAt?: number | string | null;
}

function timeOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? 0 : parsed;
  }
  return 0;
}

/** A client's earlier site addresses, newest first, one entry per address however it was typed. */
export function collectPreviousInstallations(
  summaries: readonly SummaryLike[],
  companyId: string | null | undefined,
  clientId: string | null | undefined,
  excludeReportId?: string | null,
): PreviousInstallation[] {
  const rows = summaries
    .filter((s) => {
      const id = s.reportId ?? s.id;
      return (
        s.companyId === companyId &&
        s.clientId === clientId &&
        !!clientId &&
        typeof s.siteAddress === 'string' &&
        s.siteAddress.trim() !== '' &&
        !!s.reportType &&
        Object.hasOwn(REPORT_TABLE_BY_TYPE, s.reportType) &&
        !!id &&
        id !== excludeReportId
      );
    })
    .map((s) => ({s, at: timeOf(s.updatedAt ?? s.createdAt)}))
    .sort((a, b) => b.at - a.at);
  const byKey = new Map<string, PreviousInstallation>();
  for (const {s, at} of rows) {
    const key = normalizeAddressKey(s.siteAddress!);
    const source = {id: (s.reportId ?? s.id)!, reportType: s.reportType!};
    const existing = byKey.get(key);
    if (existing) existing.sources.push(source);
    else byKey.set(key, {key, address: s.siteAddress!, sources: [source], lastUsed: at});
  }
  return [...byKey.values()];
}

/** The postal address of a record's installation details, or null when it has no line. */
export function extractInstallationAddress(record: unknown): PostalAddress | null {
  const details = installationDetailsOf(record);
  const city = text(details.city).trim();
  let line = text(details.addressLine1).trim();
  if (!line) {
    line = text(details.address).trim();
    // The one-line address ends with the town when it was joined from both fields.
    const suffix = `, ${city}`.toLocaleLowerCase('en-GB');
    if (city && line.toLocaleLowerCase('en-GB').endsWith(suffix)) line = line.slice(0, line.length - suffix.length).trim();
    line = line.replace(/,\s*$/, '');
  }
  if (!line) return null;
  return {addressLine1: line, city, postcode: text(details.postcode).trim()};
}
