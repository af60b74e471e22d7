import {useCallback, useMemo, useRef, useState, useTransition} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {useNavigate} from '../../platform/router.tsx';
import {preloadReport} from '../../sync/preloading.ts';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import type {NamedQueryName} from '../../data/queries.ts';
import {printCertificatePdf} from '../../output/printCertificate.ts';
import {toast, type ToastId} from '../../ui/toast.tsx';
import {
  convertEICRToEIC,
  convertEICToEICR,
  deleteEicReport,
  deleteReport,
  deleteReportRow,
  duplicateDangerNoticeReport,
  duplicateEICReport,
  duplicateELInstallReport,
  duplicateELTestReport,
  duplicateEVChargerReport,
  duplicateFireAlarmReport,
  duplicateMinorWorksReport,
  duplicatePATTestingReport,
  duplicateReport,
  duplicateSolarArrayTestReport,
  duplicateVentilationTestReport,
  type ReportWriteClient,
} from '../core/reportWrites.ts';
import {runNamedQuery} from '../../sync/runNamedQuery.ts';
import {useSchemeRegistration} from '../core/useSchemeRegistration.tsx';
import {certificateRowPath, type CertificateListRow} from './certificateList.ts';
import {
  LOGBOOK_DELETE_REFUSED,
  LOGBOOK_DUPLICATE_INFO,
  LOGBOOK_TEMPLATE_INFO,
  SINGLE_ROW_TABLES,
  duplicateTexts,
  newRecordPath,
  templateReportType,
  templateSource,
} from './listActions.ts';
import {preparePdf as dispatchPdf, printKindOf} from './pdfDispatch.ts';

type Row = Record<string, unknown>;
type Duplicate = (client: ReportWriteClient, record: Row, user: {id: string; companyId?: string | null}, options?: {completion?: 'local'}) => Promise<Row>;

const DUPLICATES: Readonly<Record<string, Duplicate>> = {
  EICR: duplicateReport,
  EIC: duplicateEICReport,
  COC: duplicateEICReport,
  MW: duplicateMinorWorksReport,
  SATR: duplicateSolarArrayTestReport,
  EVC: duplicateEVChargerReport,
  FA: duplicateFireAlarmReport,
  PAT: duplicatePATTestingReport,
  DN: duplicateDangerNoticeReport,
  VTC: duplicateVentilationTestReport,
  EL_TEST: duplicateELTestReport,
  ELI: duplicateELInstallReport,
};

const message = (error: unknown) => (error instanceof Error && error.message ? error.message : String(error));

/** What the template dialog is opened with. */
export interface TemplateSource {
  record: Row;
  reportType: string;
}

/**
 * The row menu's operations: open, duplicate, convert, template, print and delete. Each loads the
 * full record through its kind's named query before using it, and every write goes through
 * the journal.
 */
export function useCertificateActions() {
  const {user, apiToken} = useAuth();
  const navigate = useNavigate();
  const client = useOptionalSyncClient();
  const authenticatedFetch = useAuthenticatedFetch();
  const {isRegistrationComplete, companyProfile} = useSchemeRegistration();
  const [copying, startCopy] = useTransition();
  const [printing, setPrinting] = useState<ReadonlySet<string>>(new Set());
  const journalClient = client as unknown as ReportWriteClient | null;
  const contractorCompany =
    (companyProfile as {tradingTitle?: string | null; companyName?: string | null} | null)?.tradingTitle ||
    (companyProfile as {companyName?: string | null} | null)?.companyName ||
    null;
  const latest = useRef({isRegistrationComplete, companyProfile, apiToken, authenticatedFetch});
  latest.current = {isRegistrationComplete, companyProfile, apiToken, authenticatedFetch};

  const load = useCallback(
    async (query: string, args: Record<string, string>): Promise<Row | null | undefined> => {
      if (!journalClient) throw new Error('Sync is not ready yet. Please try again.');
      return runNamedQuery<Row | null | undefined>(journalClient, query as NamedQueryName, args);
    },
    [journalClient],
  );

  const open = useCallback((row: CertificateListRow) => navigate(certificateRowPath(row)), [navigate]);
  const preload = useCallback(
    (row: CertificateListRow) => {
      if (client && !client.closed) void preloadReport(client, row.reportTypeCode, row.id).catch(() => undefined);
    },
    [client],
  );

  const duplicate = useCallback(
    (row: CertificateListRow) => {
      if (!user) {
        toast.error('You must be logged in to duplicate a report.');
        return;
      }
      if (row.reportTypeCode === 'EL_LOGBOOK') {
        navigate(`/el-logbook/${row.id}`);
        toast.info(LOGBOOK_DUPLICATE_INFO);
        return;
      }
      const texts = duplicateTexts(row);
      startCopy(async () => {
        const id: ToastId = toast.loading(texts.preparing);
        try {
          const kind = printKindOf(row.reportTypeCode);
          const record = await load(kind.query, kind.args(row.id));
          if (!record) throw new Error(texts.missing);
          if (texts.working) toast.loading(texts.working, {id});
          const run = DUPLICATES[row.reportTypeCode] ?? duplicateReport;
          const copy = structuredClone(record);
          // The record-level board details are an older shape; a copy takes its boards' own.
          if (run === duplicateReport) delete copy.part11a_db_details;
          const created = await run(journalClient!, copy, user, {completion: 'local'});
          toast.success(texts.success, {id});
          navigate(newRecordPath(row.reportTypeCode, String(created.id)), {state: {initialReportData: created}});
        } catch (error) {
          toast.error(texts.failure, {id, description: message(error)});
        }
      });
    },
    [user, navigate, load, journalClient],
  );

  const convert = useCallback(
    (row: CertificateListRow) => {
      if (!user) {
        toast.error('You must be logged in to convert a report.');
        return;
      }
      const toEic = row.reportTypeCode === 'EICR';
      const [from, to] = toEic ? ['EICR', 'EIC'] : ['EIC', 'EICR'];
      startCopy(async () => {
        const id: ToastId = toast.loading(`Preparing to convert ${from} to ${to}...`);
        try {
          const record = await load(toEic ? 'eicr_reports_b58538c3' : 'eic_reports_bf141313', {p0: row.id});
          if (!record) throw new Error(`Original ${from} report data could not be found.`);
          toast.loading(`Converting ${from} to ${to}, please wait...`, {id});
          const created = await (toEic ? convertEICRToEIC : convertEICToEICR)(journalClient!, structuredClone(record), user);
          toast.success(`${from} converted to ${to} successfully!`, {id});
          navigate(toEic ? `/eic/${String(created.id)}` : `/eicr/${String(created.id)}/step/1`, {state: {initialReportData: created}});
        } catch (error) {
          toast.error(`Failed to convert ${from} to ${to}.`, {id, description: message(error)});
        }
      });
    },
    [user, navigate, load, journalClient],
  );

  /** The full record for the template dialog, or null (with the reason shown) when there is none. */
  const loadTemplate = useCallback(
    async (row: CertificateListRow): Promise<TemplateSource | null> => {
      if (row.reportTypeCode === 'EL_LOGBOOK') {
        toast.info(LOGBOOK_TEMPLATE_INFO);
        return null;
      }
      const id: ToastId = toast.loading('Loading report data...');
      try {
        const kind = printKindOf(row.reportTypeCode);
        const record = await load(kind.query, kind.args(row.id));
        if (!record) {
          toast.error('Could not load report data', {id});
          return null;
        }
        toast.dismiss(id);
        return {record: templateSource(row.reportTypeCode, record), reportType: templateReportType(row.reportTypeCode)};
      } catch (error) {
        console.error('[CertificatesList] Failed to load report data:', error);
        toast.error('Failed to load report data', {id});
        return null;
      }
    },
    [load],
  );

  const preparePdf = useCallback(
    (row: CertificateListRow) => {
      const current = latest.current;
      return dispatchPdf(row, {
        accessToken: current.apiToken,
        schemeRegistered: current.isRegistrationComplete,
        isAdmin: user?.role === 'admin',
        companyProfile: current.companyProfile as never,
        loadRecord: load,
        fetch: (path, init) => current.authenticatedFetch(`${API_BASE_URL}${path}`, init),
        notify: (notice) =>
          toast.error(notice.title, {
            description: notice.description,
            action: notice.action ? {label: notice.action.label, onClick: () => navigate(notice.action!.href)} : undefined,
          }),
        debug: (text, detail) => console.debug(text, detail),
      });
    },
    [user?.role, load, navigate],
  );

  const print = useCallback(
    (row: CertificateListRow) =>
      printCertificatePdf(row, {
        prepare: preparePdf,
        onBusy: (busy) =>
          setPrinting((current) => {
            const next = new Set(current);
            if (busy) next.add(row.id);
            else next.delete(row.id);
            return next;
          }),
      }),
    [preparePdf],
  );

  /** Deletes the row's certificate; throws with the message to show. */
  const remove = useCallback(
    async (row: CertificateListRow): Promise<void> => {
      if (row.reportTypeCode === 'EL_LOGBOOK') throw new Error(LOGBOOK_DELETE_REFUSED);
      if (!journalClient) throw new Error('Sync is not ready yet. Please try again.');
      const writer = journalClient;
      if (row.reportTypeCode === 'EIC' || row.reportTypeCode === 'COC') return deleteEicReport(writer, row.id);
      const table = SINGLE_ROW_TABLES[row.reportTypeCode];
      if (table) return deleteReportRow(writer, table, row.id);
      return deleteReport(writer, row.id);
    },
    [journalClient],
  );

  return useMemo(
    () => ({open, preload, duplicate, convert, loadTemplate, print, preparePdf, remove, copying, printing, contractorCompany}),
    [open, preload, duplicate, convert, loadTemplate, print, preparePdf, remove, copying, printing, contractorCompany],
  );
}

export type CertificateActions = ReturnType<typeof useCertificateActions>;
