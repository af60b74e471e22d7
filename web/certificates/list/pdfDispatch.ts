// The list's PDF dispatcher: from a row to the finished PDF and its file name. It loads the
// full record through the caller's query runner (which waits for the complete result),
// builds the print payload, posts it to the PDF service and names the file. DOM-free: the
// page supplies the token, the scheme check, the profile, the loader and the fetch.
import {
  mapDangerNoticeToPrintData,
  mapEICToPrintData,
  mapELInstallToPrintData,
  mapELTestToPrintData,
  mapEVChargerToPrintData,
  mapFireAlarmToPrintData,
  mapMinorWorksToPrintData,
  mapPATTestingToPrintData,
  mapSolarArrayTestToPrintData,
  mapToPrintData,
  mapVentilationTestToPrintData,
  type CompanyProfileInput,
  type EicrPrintRecord,
  type PrintPayload,
  type ReportPrintRecord,
} from '../../output/printData.ts';
import {certificatePdfFileName} from '../../output/pdfFileName.ts';
import {toReportBoards, type QueriedBoard} from '../../schedules/boardLoading.ts';
import type {CertificateListRow} from './certificateList.ts';
import {mapELLogbookVisitToPrintData} from '../el-logbook/logbookPrint.ts';
import {
  sortResultsByFittings,
  type ELLightingAsset,
  type ELLightingFault,
  type ELLightingRepair,
  type ELLightingResult,
  type ELLogbookVisit,
} from '../el-logbook/logbookRules.ts';

type RecordLike = Record<string, unknown>;

export interface PrintKind {
  query: string;
  args: (id: string) => Record<string, string>;
  code: string;
  missing: string;
  build: (record: RecordLike, profile: CompanyProfileInput, related?: unknown) => PrintPayload;
  /** Loads the rows beside the record's own that it prints; `build` receives them. */
  related?: (record: RecordLike, load: PdfDispatchContext['loadRecord']) => Promise<unknown>;
}

const byId = (id: string) => ({p0: id});

const simple = (query: string, code: string, missing: string, map: (r: ReportPrintRecord, p?: CompanyProfileInput) => PrintPayload): PrintKind => ({
  query,
  args: byId,
  code,
  missing,
  build: (record, profile) => map(record as ReportPrintRecord, profile),
});

function eicPrintKind(type: 'EIC' | 'COC'): PrintKind {
  return {
    query: 'eic_reports_bf141313',
    args: byId,
    code: type,
    missing: `${type} report not found`,
    build: (record, profile) => mapEICToPrintData({...record, boards: toReportBoards(record.boards as QueriedBoard[] | undefined)}, type, profile),
  };
}

/**
 * The EICR record as the payload builder wants it: observations copied, the schedules from
 * the boards only (the record-level circuits and tests are older shapes that would print twice).
 */
export function prepareEicrForPrint(record: RecordLike): EicrPrintRecord {
  const {part11a_db_details: _details, circuits: _circuits, circuit_tests: _tests, ...rest} = record;
  const observations = Array.isArray(record.observations) ? record.observations.map((o) => ({...(o as RecordLike)})) : [];
  return {...rest, observations, boards: toReportBoards(record.boards as QueriedBoard[] | undefined)} as unknown as EicrPrintRecord;
}

const EICR_KIND: PrintKind = {
  query: 'eicr_reports_b58538c3',
  args: byId,
  code: 'EICR',
  missing: 'Could not find the report data.',
  build: (record, profile) => mapToPrintData(prepareEicrForPrint(record), profile),
};

export interface LightingPrintRows {
  fittings: readonly RecordLike[];
  results: readonly RecordLike[];
  faults: readonly RecordLike[];
  repairs: readonly RecordLike[];
}

/**
 * The visit's print payload: its issued snapshot when it has one, else the whole visit from
 * its logbook's rows, results in the order of their fittings.
 */
export function logbookVisitPayload(visit: RecordLike, rows: LightingPrintRows): PrintPayload {
  const results = sortResultsByFittings(rows.results as unknown as ELLightingResult[], rows.fittings as unknown as ELLightingAsset[]);
  return mapELLogbookVisitToPrintData(
    visit as unknown as ELLogbookVisit,
    results,
    rows.faults as unknown as ELLightingFault[],
    rows.repairs as unknown as ELLightingRepair[],
  ) as unknown as PrintPayload;
}

const NO_LIGHTING_ROWS: LightingPrintRows = {fittings: [], results: [], faults: [], repairs: []};

/** The rows of the visit's logbook that its record prints; an issued visit prints its snapshot and needs none. */
async function lightingRowsOf(visit: RecordLike, load: PdfDispatchContext['loadRecord']): Promise<LightingPrintRows> {
  const snapshot = visit.issued_snapshot;
  if (snapshot && typeof snapshot === 'object' && !Array.isArray(snapshot)) return NO_LIGHTING_ROWS;
  const logbookId = String(visit.logbookId ?? '');
  const table = async (name: string) => {
    const rows = (await load('lightingRows', {table: name, logbookId})) as unknown;
    return Array.isArray(rows) ? (rows as RecordLike[]) : [];
  };
  const [fittings, results, faults, repairs] = await Promise.all(
    ['el_lighting_assets', 'el_lighting_results', 'el_lighting_faults', 'el_lighting_repairs'].map(table),
  );
  return {fittings: fittings!, results: results!, faults: faults!, repairs: repairs!};
}

const PRINT_KINDS: Readonly<Record<string, PrintKind>> = {
  MW: simple('minor_works_reports_269ad9bb', 'MW', 'Report not found', mapMinorWorksToPrintData),
  SATR: simple('solar_array_test_reports_2d724f87', 'SATR', 'Solar Array Test report not found', mapSolarArrayTestToPrintData),
  EVC: simple('ev_charger_reports_31f7be15', 'EVC', 'EV Charger report not found', mapEVChargerToPrintData),
  PAT: simple('pat_testing_reports_627fdaff', 'PAT', 'PAT Testing report not found', mapPATTestingToPrintData),
  VTC: simple('ventilation_test_reports_eac99ee1', 'VTC', 'Ventilation Test report not found', mapVentilationTestToPrintData),
  DN: simple('danger_notice_reports_64a51d24', 'EDN', 'Danger Notice not found', mapDangerNoticeToPrintData),
  EIC: eicPrintKind('EIC'),
  COC: eicPrintKind('COC'),
  ELI: simple('el_install_reports_ceafde2e', 'ELI', 'EL Install report not found', mapELInstallToPrintData),
  EL_LOGBOOK: {
    query: 'writeRow',
    args: (id) => ({table: 'el_logbook_reports', id}),
    code: 'ELL',
    missing: 'Lighting visit not found',
    build: (record, _profile, related) => logbookVisitPayload(record, (related as LightingPrintRows | undefined) ?? NO_LIGHTING_ROWS),
    related: lightingRowsOf,
  },
  EL_TEST: simple('el_test_reports_1a93702f', 'ELT', 'EL Test report not found', mapELTestToPrintData),
  FA: simple('fire_alarm_reports_3ac6daa6', 'FA', 'Fire Alarm report not found', mapFireAlarmToPrintData),
};

/** How a row's kind is printed; any code not listed prints as an EICR. */
export function printKindOf(reportTypeCode: string): PrintKind {
  return PRINT_KINDS[reportTypeCode] ?? EICR_KIND;
}

export interface DispatchNotice {
  title: string;
  description?: string;
  action?: {label: string; href: string};
}

export interface PdfDispatchContext {
  accessToken: string | null | undefined;
  /** The company's certification scheme and registration number are both set. */
  schemeRegistered: boolean;
  isAdmin: boolean;
  companyProfile: CompanyProfileInput;
  /** Runs a named query and resolves with its complete result. */
  loadRecord: (query: string, args: Record<string, string>) => Promise<RecordLike | null | undefined>;
  /** The authenticated fetch of the API. */
  fetch: (path: string, init: RequestInit) => Promise<Response>;
  /** Shows an error the user must act on; the dispatch then returns nothing. */
  notify: (notice: DispatchNotice) => void;
  debug?: (message: string, detail?: unknown) => void;
}

export const PDF_UNAUTHORISED = 'The PDF request could not be authorised. Please retry or contact support.';
export const PDF_SERVER_FAILED = 'PDF generation failed on the server.';

/**
 * Prepares one row's PDF. Returns nothing after telling the user why (signed out, scheme
 * registration missing, no company profile); throws with the message to show when the
 * record is missing or the service fails.
 */
export async function preparePdf(row: CertificateListRow, ctx: PdfDispatchContext): Promise<{blob: Blob; filename: string} | null> {
  if (!ctx.accessToken) {
    ctx.notify({title: 'Authentication error. Please log in again.'});
    return null;
  }
  if (!ctx.schemeRegistered) {
    ctx.notify(
      ctx.isAdmin
        ? {
            title: 'Scheme Registration Incomplete',
            description: 'Please set your certification body and registration number in Settings > Company Profile.',
            action: {label: 'Go to Settings', href: '/settings/profile'},
          }
        : {title: 'Action Blocked', description: 'Company registration details are missing. Please contact an administrator.'},
    );
    return null;
  }
  if (!ctx.companyProfile) {
    ctx.notify({title: 'Company profile is not available. Cannot generate PDF.'});
    return null;
  }
  const kind = printKindOf(row.reportTypeCode);
  const record = await ctx.loadRecord(kind.query, kind.args(row.id));
  if (!record) throw new Error(kind.missing);
  const payload = kind.build(record, ctx.companyProfile, kind.related ? await kind.related(record, ctx.loadRecord) : undefined);
  ctx.debug?.('[PDF] payload built', {id: row.id, type: payload.type});
  const response = await ctx.fetch('/api/convert-to-pdf', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(payload),
  });
  if (!response.ok) {
    ctx.debug?.('[PDF] service answered', response.status);
    throw new Error(response.status === 401 ? PDF_UNAUTHORISED : PDF_SERVER_FAILED);
  }
  const blob = await response.blob();
  return {blob, filename: certificatePdfFileName(row.siteAddress, kind.code, row.serialNumber || row.id)};
}
