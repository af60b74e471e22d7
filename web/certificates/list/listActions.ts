// What the row menu offers and what it says, per kind of certificate. DOM-free, so the
// wording and the rules can be checked without a page.
import type {Permission} from '../../data/roles.ts';
import {boardsWithCircuitTests} from '../core/reportCopies.ts';
import {REPORT_TYPE_ROUTE_SLUGS} from '../../data/reportTypes.ts';
import {offersMarkSatisfactory, type CertificateListRow} from './certificateList.ts';

type Row = Pick<CertificateListRow, 'reportTypeCode' | 'type' | 'isLocked' | 'assessment'>;

export interface DuplicateTexts {
  preparing: string;
  /** Replaces the first toast once the record is loaded; some kinds keep the first one. */
  working?: string;
  missing: string;
  success: string;
  failure: string;
}

const WORKING_KINDS = new Set(['MW', 'EIC', 'COC', 'FA', 'PAT', 'EL_TEST', 'ELI']);

export function duplicateTexts(row: Pick<Row, 'reportTypeCode' | 'type'>): DuplicateTexts {
  const kind = row.type;
  const code = row.reportTypeCode;
  if (code === 'EICR') {
    return {
      preparing: 'Preparing to duplicate EICR...',
      working: 'Duplicating report, please wait...',
      missing: 'Original report data could not be found.',
      success: 'EICR duplicated successfully!',
      failure: 'Failed to duplicate report.',
    };
  }
  const missing =
    code === 'EVC' || code === 'SATR'
      ? `Original ${kind} report could not be found.`
      : code === 'DN' || code === 'VTC'
        ? `Original ${kind} could not be found.`
        : `Original ${kind} report data could not be found.`;
  return {
    preparing: `Preparing to duplicate ${kind}...`,
    working: WORKING_KINDS.has(code) ? `Duplicating ${kind}, please wait...` : undefined,
    missing,
    success: `${kind} duplicated successfully!`,
    failure: code === 'DN' || code === 'VTC' ? `Failed to duplicate ${kind}.` : `Failed to duplicate ${kind} report.`,
  };
}

/** Where a new record of a kind opens: the EICR at its first step, every other kind at its page. */
export function newRecordPath(code: string, id: string): string {
  if (code === 'EICR') return `/eicr/${id}/step/1`;
  return `/${REPORT_TYPE_ROUTE_SLUGS[code] ?? 'eicr'}/${id}`;
}

export type MenuEntry =
  'view' | 'smart-label' | 'duplicate' | 'mark-satisfactory' | 'convert-to-eic' | 'convert-to-eicr' | 'save-as-template' | 'print' | 'email' | 'delete';

const SMART_LABEL_KINDS = new Set(['EICR', 'MW', 'EIC', 'FA']);
const NO_TEMPLATE_KINDS = new Set(['PAT', 'SATR', 'EVC', 'COC']);

export interface MenuOptions {
  can: (permission: Permission) => boolean;
  /** Entries whose components this build offers; the others are left out of the menu. */
  available?: ReadonlySet<MenuEntry>;
}

/** The row menu's entries in their order, for this row and this member. */
export function menuEntries(row: Row, {can, available}: MenuOptions): MenuEntry[] {
  const entries: MenuEntry[] = ['view'];
  if (SMART_LABEL_KINDS.has(row.reportTypeCode)) entries.push('smart-label');
  const create = can('create_certificate');
  if (create) entries.push('duplicate');
  if (create && offersMarkSatisfactory(row)) entries.push('mark-satisfactory');
  if (create && row.reportTypeCode === 'EICR') entries.push('convert-to-eic');
  if (create && row.reportTypeCode === 'EIC') entries.push('convert-to-eicr');
  if (can('manage_templates') && !NO_TEMPLATE_KINDS.has(row.reportTypeCode)) entries.push('save-as-template');
  entries.push('print');
  if (row.isLocked) entries.push('email');
  if (can('delete_certificate')) entries.push('delete');
  return available ? entries.filter((e) => available.has(e)) : entries;
}

/** Tables whose certificates the list deletes as a single row. */
export const SINGLE_ROW_TABLES: Readonly<Record<string, string>> = {
  FA: 'fire_alarm_reports',
  PAT: 'pat_testing_reports',
  VTC: 'ventilation_test_reports',
  SATR: 'solar_array_test_reports',
  EVC: 'ev_charger_reports',
  DN: 'danger_notice_reports',
  EL_TEST: 'el_test_reports',
  ELI: 'el_install_reports',
  MW: 'minor_works_reports',
};

export const LOGBOOK_DELETE_REFUSED = 'Lighting visit history is preserved. Open the logbook to manage it.';
export const LOGBOOK_DUPLICATE_INFO = 'Start a fresh visit from the site logbook to reuse its fittings.';

export const LOGBOOK_TEMPLATE_INFO = 'Reuse the site register by starting a new visit.';

/** Kinds whose template has a type of its own; every other kind the list offers saves as a Minor Works template. */
const OWN_TEMPLATE_TYPES = new Set(['EICR', 'EIC', 'FA', 'EL_TEST', 'ELI', 'VTC']);

export function templateReportType(code: string): string {
  return OWN_TEMPLATE_TYPES.has(code) ? code : 'MW';
}

/**
 * The queried record as the template builder wants it, as a deep copy: for the two kinds with
 * boards, each circuit's related test moves to the board's circuit_tests in circuit order (the
 * builder pairs tests with circuits from there), and an EICR leaves its record-level board
 * details, circuits and tests behind, since its schedules come from the boards.
 */
export function templateSource(code: string, record: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const copy = structuredClone(record) as Record<string, unknown>;
  if (code === 'EICR' || code === 'EIC') copy.boards = boardsWithCircuitTests(copy.boards);
  if (code === 'EICR') {
    delete copy.part11a_db_details;
    delete copy.circuits;
    delete copy.circuit_tests;
    copy.observations = Array.isArray(copy.observations) ? copy.observations : [];
  }
  return copy;
}
