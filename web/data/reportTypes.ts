import type {Client, ReportTypeCode} from './schema.ts';

export type ReportTypeLabel =
  | 'EICR' | 'EIC' | 'COC' | 'Minor Works' | 'Solar Array Test' | 'EV Charger' | 'Fire Alarm' | 'PAT Testing'
  | 'Ventilation Test' | 'Danger Notice' | 'Emergency Lighting Logbook' | 'EL Test' | 'EL Install';

interface ReportTypeEntry {
  code: ReportTypeCode;
  label: ReportTypeLabel;
  shortLabel: string;
  table: string;
  pathPrefix: string;
}

/** The report type registry: one entry per type code. */
export const REPORT_TYPES: readonly ReportTypeEntry[] = [
  {code: 'EICR', label: 'EICR', shortLabel: 'EICR', table: 'eicr_reports', pathPrefix: '/eicr/'},
  {code: 'EIC', label: 'EIC', shortLabel: 'EIC', table: 'eic_reports', pathPrefix: '/eic/'},
  {code: 'COC', label: 'COC', shortLabel: 'COC', table: 'eic_reports', pathPrefix: '/coc/'},
  {code: 'MW', label: 'Minor Works', shortLabel: 'MW', table: 'minor_works_reports', pathPrefix: '/minor-works/'},
  {code: 'SATR', label: 'Solar Array Test', shortLabel: 'Solar Array', table: 'solar_array_test_reports', pathPrefix: '/solar-array-test/'},
  {code: 'EVC', label: 'EV Charger', shortLabel: 'EV Charger', table: 'ev_charger_reports', pathPrefix: '/ev-charger/'},
  {code: 'FA', label: 'Fire Alarm', shortLabel: 'Fire Alarm', table: 'fire_alarm_reports', pathPrefix: '/fire-alarm/'},
  {code: 'PAT', label: 'PAT Testing', shortLabel: 'PAT', table: 'pat_testing_reports', pathPrefix: '/pat-testing/'},
  {code: 'VTC', label: 'Ventilation Test', shortLabel: 'Ventilation', table: 'ventilation_test_reports', pathPrefix: '/ventilation-test/'},
  {code: 'DN', label: 'Danger Notice', shortLabel: 'Danger Notice', table: 'danger_notice_reports', pathPrefix: '/danger-notice/'},
  {code: 'EL_LOGBOOK', label: 'Emergency Lighting Logbook', shortLabel: 'EL Logbook', table: 'el_logbook_reports', pathPrefix: '/el-logbook/'},
  {code: 'EL_TEST', label: 'EL Test', shortLabel: 'EL Test', table: 'el_test_reports', pathPrefix: '/el-test/'},
  {code: 'ELI', label: 'EL Install', shortLabel: 'EL Install', table: 'el_install_reports', pathPrefix: '/el-install/'},
];

/** Report type code → route slug of its pages. */
export const REPORT_TYPE_ROUTE_SLUGS: Readonly<Record<string, string>> = Object.fromEntries(
  REPORT_TYPES.map((t) => [t.code, t.pathPrefix.slice(1, -1)]),
);

const BY_CODE = new Map(REPORT_TYPES.map((t) => [t.code as string, t]));

/** Report-like tables: the office rule and the field-path rule of the row mutator apply to these. */
export const REPORT_TABLES: ReadonlySet<string> = new Set([
  'el_logbooks', 'eicr_reports', 'eic_reports', 'minor_works_reports', 'ev_charger_reports',
  'solar_array_test_reports', 'pat_testing_reports', 'danger_notice_reports', 'ventilation_test_reports',
  'fire_alarm_reports', 'el_test_reports', 'el_install_reports', 'el_logbook_reports',
]);

/** Tables whose rows belong to a report. */
export const REPORT_CHILD_TABLES: ReadonlySet<string> = new Set([
  'distribution_boards', 'report_observations', 'report_circuits', 'report_circuit_tests', 'remedial_links',
  'el_lighting_assets', 'el_lighting_results', 'el_lighting_faults', 'el_lighting_repairs',
]);

/** Table name → label, for the twelve certificate tables (el_logbooks is not one). */
export const REPORT_TABLE_LABELS: Readonly<Record<string, ReportTypeLabel>> = Object.fromEntries(
  REPORT_TYPES.filter((t) => t.code !== 'COC').map((t) => [t.table, t.label]),
);

export const REPORT_TYPE_CODE_BY_LABEL: Readonly<Record<string, ReportTypeCode>> = Object.fromEntries(
  REPORT_TYPES.map((t) => [t.label, t.code]),
);

export function getReportPath(code: string, id: string): string | undefined {
  const entry = BY_CODE.get(code);
  return entry ? entry.pathPrefix + id : undefined;
}

export function getReportTypeShortLabel(code: string): string | undefined {
  return BY_CODE.get(code)?.shortLabel;
}

export type CertificateRevision = 'AM4' | 'AM3';
export const DEFAULT_EICR_REVISION: CertificateRevision = 'AM4';
export const DEFAULT_EIC_REVISION: CertificateRevision = 'AM4';
/**
 * The BS 7671 amendment a new EIC declares. One place, because the edition wording is
 * expected to change with the next amendment.
 */
export const BS7671_AMENDMENT_DATE = '2026';
export const DEFAULT_MW_REVISION: CertificateRevision = 'AM4';

function normalizeRevision(value: unknown): CertificateRevision {
  return value === 'AM4' ? 'AM4' : 'AM3';
}
export const normalizeEicrRevision = normalizeRevision;
export const normalizeEicRevision = normalizeRevision;
export const normalizeMinorWorksRevision = normalizeRevision;

/** Header keys: the codes "EICR", "EIC" and "COC", the labels of the other types. */
export type CertificateHeaderKey = 'EICR' | 'EIC' | 'COC' | Exclude<ReportTypeLabel, 'EICR' | 'EIC' | 'COC'>;

export interface CertificateTypeTitle {
  label: string;
  mobileLabel: string;
  /** Utility class of the type's dot in the certificate header. */
  dotClassName: string;
}

export const CERTIFICATE_TYPE_TITLES: Readonly<Record<CertificateHeaderKey, CertificateTypeTitle>> = {
  EICR: {label: 'Electrical Installation Condition Report', mobileLabel: 'EICR', dotClassName: 'bg-primary'},
  EIC: {label: 'Electrical Installation Certificate', mobileLabel: 'EIC', dotClassName: 'bg-blue-500'},
  COC: {label: 'Certificate of Construction (Scotland)', mobileLabel: 'COC', dotClassName: 'bg-fuchsia-500'},
  'Minor Works': {label: 'Minor Works Certificate', mobileLabel: 'MW', dotClassName: 'bg-emerald-500'},
  'Solar Array Test': {label: 'Solar Array Test Report', mobileLabel: 'SATR', dotClassName: 'bg-amber-500'},
  'EV Charger': {label: 'EV Charging Equipment Installation Certificate', mobileLabel: 'EVC', dotClassName: 'bg-violet-500'},
  'Fire Alarm': {label: 'Domestic Fire Alarm Certificate', mobileLabel: 'FA', dotClassName: 'bg-red-500'},
  'PAT Testing': {label: 'Portable Appliance Testing Certificate', mobileLabel: 'PAT', dotClassName: 'bg-cyan-500'},
  'Ventilation Test': {label: 'Ventilation Test Certificate', mobileLabel: 'VTC', dotClassName: 'bg-teal-500'},
  'Danger Notice': {label: 'Electrical Danger Notification', mobileLabel: 'DN', dotClassName: 'bg-red-700'},
  'Emergency Lighting Logbook': {label: 'Emergency Lighting Logbook', mobileLabel: 'EL Logbook', dotClassName: 'bg-amber-500'},
  'EL Test': {label: 'Emergency Lighting Annual Duration Test', mobileLabel: 'EL Test', dotClassName: 'bg-green-500'},
  'EL Install': {label: 'Emergency Lighting Installation Certificate', mobileLabel: 'EL Install', dotClassName: 'bg-emerald-500'},
};

/** Route patterns of each type's pages; the EICR keeps its wizard step in the path, the others in the hash. */
export const REPORT_ROUTE_SLUGS: Readonly<Record<ReportTypeCode, readonly string[]>> = Object.fromEntries(
  REPORT_TYPES.map((t) => {
    const base = t.pathPrefix.slice(0, -1);
    if (t.code === 'EICR') return [t.code, [`${base}/new`, `${base}/:id`, `${base}/new/step/:step?`, `${base}/:id/step/:step?`]];
    if (t.code === 'EL_LOGBOOK') return [t.code, [`${base}/:id`]];
    return [t.code, [`${base}/new`, `${base}/:id`]];
  }),
) as unknown as Record<ReportTypeCode, readonly string[]>;

/** The id that stands for a record not created yet. */
export const NEW_REPORT_ID = 'new';

export const CLIENT_DETAIL_KEYS = [
  'contractorRefNo', 'name', 'address', 'addressLine1', 'city', 'postcode', 'telNo', 'phone', 'email', 'contactPerson',
] as const;

export interface ClientDetails {
  contractorRefNo?: string | null;
  name?: string | null;
  address?: string | null;
  addressLine1?: string | null;
  city?: string | null;
  postcode?: string | null;
  telNo?: string | null;
  phone?: string | null;
  email?: string | null;
  contactPerson?: string | null;
}

interface ClientDetailsHolder {
  clientId?: string | null;
  lockReferenceNumber?: string | null;
  part1_details?: unknown;
}

function clientDetailsOf(report: ClientDetailsHolder): Record<string, unknown> {
  const part1 = report.part1_details;
  if (!part1 || typeof part1 !== 'object') return {};
  const details = (part1 as Record<string, unknown>).clientDetails;
  return details && typeof details === 'object' && !Array.isArray(details) ? (details as Record<string, unknown>) : {};
}

/** True when the report names a client, is not locked and holds no client detail yet. */
export function needsClientDetails(report: ClientDetailsHolder | null | undefined): boolean {
  if (!report || !report.clientId || report.lockReferenceNumber) return false;
  return Object.values(clientDetailsOf(report)).every((v) => v === null || v === undefined || v === '');
}

type ClientDetailSource = {[K in 'name' | 'address' | 'postcode' | 'phone' | 'email' | 'contactPerson' | 'contractorRefNo']?: Client[K] | null};

export function toCertificateClientDetails(client: ClientDetailSource): ClientDetails {
  return {
    name: client.name ?? '',
    address: client.address ?? '',
    postcode: client.postcode ?? '',
    email: client.email ?? '',
    contactPerson: client.contactPerson ?? '',
    contractorRefNo: client.contractorRefNo ?? '',
    telNo: client.phone ?? '',
  };
}

/** Whether a report type is offered; every type in the registry is. */
export function isReportTypeEnabled(code: string): boolean {
  return BY_CODE.has(code);
}
