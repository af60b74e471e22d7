import type {ReportTypeCode} from '../../data/schema.ts';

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
export const DEFAULT_MW_REVISION: CertificateRevision = 'AM4';

function normalizeRevision(value: unknown): CertificateRevision {
  return value === 'AM4' ? 'AM4' : 'AM3';
}
export const normalizeEicrRevision = normalizeRevision;
export const normalizeEicRevision = normalizeRevision;
export const normalizeMinorWorksRevision = normalizeRevision;
