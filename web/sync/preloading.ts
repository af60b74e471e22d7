import {useEffect} from 'react';
import {CIRCUIT_TEMPLATE_FIELD_PATH, EICR_REASON_FOR_REPORT_PATH, OBSERVATION_TEMPLATE_FIELD_PATH, SNIPPET_FIELDS} from '../domain/snippetFields.ts';
import {namedQueries, type NamedQueryName} from '../data/queries.ts';
import {ReportPreloadScheduler, type PreloadHandle, type ReportPreloadRequest} from './reportPreloadScheduler.ts';
import type {SyncClient} from './syncClient.ts';

/** Company data and full downloads stay in the replica for the longest time the engine allows. */
export const PRELOAD_QUERY_OPTIONS = {ttl: '10m'} as const;
export const REPORT_PRELOAD_QUERY_OPTIONS = {ttl: '5m'} as const;

type PreloadQuery = Parameters<SyncClient['preload']>[0];
type PreloadTtl = {ttl: '10m' | '5m'};

/** One named query by name; the registry validates the arguments when the query runs. */
function named(name: NamedQueryName, args?: Record<string, string>): PreloadQuery {
  const make = namedQueries[name] as unknown as (args?: Record<string, string>) => PreloadQuery;
  return args === undefined ? make() : make(args);
}

function preload(client: SyncClient, name: NamedQueryName, args: Record<string, string> | undefined, options: PreloadTtl): PreloadHandle {
  return client.preload(named(name, args), options);
}

// --- company preload ---------------------------------------------------------------

interface SnippetPreload {
  label: string;
  name: NamedQueryName;
  args: Record<string, string>;
}

/** The snippet preloads of a company, so that every "Fill" picker works offline. */
export function snippetPreloads(companyId: string): SnippetPreload[] {
  const out: SnippetPreload[] = [{label: 'snippets:all', name: 'snippets_0466c72f', args: {p0: companyId}}];
  const seen = new Set<string>();
  const fields: Array<[string, string]> = [];
  for (const [reportType, list] of Object.entries(SNIPPET_FIELDS)) {
    for (const field of list) if (field.path !== CIRCUIT_TEMPLATE_FIELD_PATH) fields.push([reportType, field.path]);
  }
  fields.push(['EICR', EICR_REASON_FOR_REPORT_PATH]);
  for (const [reportType, path] of fields) {
    const key = JSON.stringify([reportType, path]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({label: `snippets:${reportType}:${path}`, name: 'snippets_d837e229', args: {p0: companyId, p1: reportType, p2: path}});
  }
  out.push({label: `snippets:${CIRCUIT_TEMPLATE_FIELD_PATH}`, name: 'snippets_c321a448', args: {p0: companyId, p1: CIRCUIT_TEMPLATE_FIELD_PATH}});
  out.push({
    label: `snippets:${OBSERVATION_TEMPLATE_FIELD_PATH}`,
    name: 'snippets_d837e229',
    args: {p0: companyId, p1: 'EICR', p2: OBSERVATION_TEMPLATE_FIELD_PATH},
  });
  return out;
}

/** Starts the company's shared lists and snippet library; answers the cleanup. */
export function preloadCompany(client: SyncClient, companyId: string): () => void {
  const handles: PreloadHandle[] = [];
  const lists: Array<[NamedQueryName, Record<string, string> | undefined]> = [
    ['report_summaries_8e1e66b3', {p0: companyId}],
    ['kanban_columns_19a91844', {p0: companyId}],
    ['user_87f75eb0', {p0: companyId}],
    ['client_25fbf3be', undefined],
    ['company_profile_856e6d8d', {p0: companyId}],
    ['remedial_links_3d1290cc', {p0: companyId}],
    ['testing_equipment_b87554ee', {p0: companyId}],
  ];
  for (const [name, args] of lists) handles.push(preload(client, name, args, PRELOAD_QUERY_OPTIONS));
  for (const snippet of snippetPreloads(companyId)) {
    try {
      const handle = preload(client, snippet.name, snippet.args, PRELOAD_QUERY_OPTIONS);
      handle.complete.catch(() => console.warn(`[ZeroPreload] ${snippet.label} failed`));
      handles.push(handle);
    } catch {
      console.warn(`[ZeroPreload] ${snippet.label} failed`);
    }
  }
  for (const name of ['report_templates_01489113', 'qs_notifications_9b44d900'] as const) {
    handles.push(preload(client, name, {p0: companyId}, PRELOAD_QUERY_OPTIONS));
  }
  return () => {
    for (const handle of handles) handle.cleanup();
  };
}

/** Once per client and company, while the client is the signed-in member's. */
export function useCompanyPreload(
  client: SyncClient | null,
  {userId, companyId, enabled}: {userId: string | null; companyId: string | null; enabled: boolean},
) {
  useEffect(() => {
    if (!enabled || !client || client.closed || !userId || !companyId || client.userID !== userId) return;
    return preloadCompany(client, companyId);
  }, [client, userId, companyId, enabled]);
}

// --- report preloads ---------------------------------------------------------------

const REPORT_QUERIES: Record<string, Array<[NamedQueryName, (id: string) => Record<string, string>]>> = {
  EIC: [['eic_reports_dc64127a', (id) => ({p0: id})]],
  COC: [['eic_reports_dc64127a', (id) => ({p0: id})]],
  EICR: [
    ['eicr_reports_748798bd', (id) => ({p0: id})],
    ['report_observations_38db9bb0', (id) => ({p0: id})],
    ['distribution_boards_4fa0dcd8', (id) => ({p0: id})],
  ],
  MW: [['minor_works_reports_e97f5dc5', (id) => ({p0: id})]],
  EVC: [['ev_charger_reports_7580673a', (id) => ({p0: id})]],
  SATR: [['solar_array_test_reports_12a195ae', (id) => ({p0: id})]],
  FA: [['fire_alarm_reports_5582aa66', (id) => ({p0: id})]],
  DN: [['danger_notice_reports_2fd06d98', (id) => ({p0: id})]],
  PAT: [['pat_testing_reports_6b6ba594', (id) => ({p0: id})]],
  VTC: [['ventilation_test_reports_2657fd5e', (id) => ({p0: id})]],
  EL_LOGBOOK: [['lightingRows', () => ({table: 'el_logbook_reports'})]],
  EL_TEST: [['el_test_reports_2cb24036', (id) => ({p0: id})]],
  ELI: [['el_install_reports_d735fbf6', (id) => ({p0: id})]],
};

/** The loader of the report scheduler: every query of the report's type, complete together. */
export function reportLoader(client: SyncClient) {
  return (request: ReportPreloadRequest): PreloadHandle => {
    const queries = Object.hasOwn(REPORT_QUERIES, request.reportType) ? REPORT_QUERIES[request.reportType]! : null;
    if (!queries) throw new Error(`Unsupported report type: ${request.reportType}`);
    const handles: PreloadHandle[] = [];
    try {
      for (const [name, args] of queries) handles.push(preload(client, name, args(request.reportId), REPORT_PRELOAD_QUERY_OPTIONS));
    } catch (error) {
      for (const handle of handles) handle.cleanup();
      throw error;
    }
    return {
      complete: Promise.all(handles.map((h) => h.complete)),
      cleanup: () => {
        for (const handle of handles) handle.cleanup();
      },
    };
  };
}

const schedulers = new WeakMap<SyncClient, ReportPreloadScheduler>();

export function getReportPreloader(client: SyncClient): ReportPreloadScheduler {
  let scheduler = schedulers.get(client);
  if (!scheduler) {
    scheduler = new ReportPreloadScheduler(reportLoader(client));
    schedulers.set(client, scheduler);
  }
  return scheduler;
}

/** A navigation intent: the report the user is about to open loads first. */
export function preloadReport(client: SyncClient, reportType: string, reportId: string): Promise<void> {
  return getReportPreloader(client).intent({reportType, reportId});
}

// --- full certificate download -----------------------------------------------------

export interface DownloadSet {
  label: string;
  description: string;
  query: NamedQueryName;
  /** The query takes no company argument. */
  global?: true;
}

export const FULL_DOWNLOAD_SETS: readonly DownloadSet[] = [
  {label: 'Certificate summaries', description: 'Preparing the certificate list.', query: 'report_summaries_8e1e66b3'},
  {label: 'Workflow columns', description: 'Downloading status columns and workflow labels.', query: 'kanban_columns_19a91844'},
  {label: 'Users', description: 'Downloading assignee and user lookup data.', query: 'user_87f75eb0'},
  {label: 'Clients', description: 'Downloading client names and contact details.', query: 'client_25fbf3be', global: true},
  {label: 'Company profile', description: 'Downloading company details used by certificates.', query: 'company_profile_856e6d8d'},
  {label: 'Testing equipment', description: 'Downloading tester and instrument records.', query: 'testing_equipment_b87554ee'},
  {label: 'EICR certificates', description: 'Downloading EICR report bodies.', query: 'eicr_reports_b21598a9'},
  {label: 'EIC certificates', description: 'Downloading EIC report bodies.', query: 'eic_reports_64539a76'},
  {label: 'Minor Works certificates', description: 'Downloading Minor Works report bodies.', query: 'minor_works_reports_0b8b1fc4'},
  {label: 'Solar Array Test certificates', description: 'Downloading Solar Array Test report bodies.', query: 'solar_array_test_reports_503d6a78'},
  {label: 'EV Charger certificates', description: 'Downloading EV charger certificate bodies.', query: 'ev_charger_reports_251d733f'},
  {label: 'Fire Alarm certificates', description: 'Downloading Fire Alarm report bodies.', query: 'fire_alarm_reports_91737ea8'},
  {label: 'PAT certificates', description: 'Downloading PAT Testing report bodies.', query: 'pat_testing_reports_bbf34392'},
  {label: 'Danger Notice certificates', description: 'Downloading Danger Notice report bodies.', query: 'danger_notice_reports_29a25712'},
  {label: 'Ventilation Test certificates', description: 'Downloading Ventilation Test report bodies.', query: 'ventilation_test_reports_46f6150a'},
  {label: 'Emergency Light Test certificates', description: 'Downloading Emergency Light Test report bodies.', query: 'el_test_reports_b12e974f'},
  {label: 'Emergency Light Install certificates', description: 'Downloading Emergency Light Install report bodies.', query: 'el_install_reports_0d898e8c'},
  {label: 'EICR observations', description: 'Large table. Observations can take a while.', query: 'report_observations_c799d76d'},
  {label: 'EICR distribution boards', description: 'Downloading EICR board data.', query: 'distribution_boards_05d9a61c'},
  {label: 'EIC distribution boards', description: 'Downloading EIC board data.', query: 'distribution_boards_b940937b'},
  {label: 'EICR circuits', description: 'Large table. Circuit schedules can take a while.', query: 'report_circuits_0d4a83d8'},
  {label: 'EIC circuits', description: 'Downloading EIC circuit schedules.', query: 'report_circuits_521d0684'},
  {label: 'EICR circuit tests', description: 'Large table. Test results can take a while.', query: 'report_circuit_tests_d550a5c8'},
  {label: 'EIC circuit tests', description: 'Downloading EIC test results.', query: 'report_circuit_tests_3c021e80'},
  {label: 'Remedial links', description: 'Downloading links between EICRs and remedial work.', query: 'remedial_links_3d1290cc'},
  {label: 'Smart labels', description: 'Downloading linked smart label records.', query: 'smart_labels_83be9869'},
];

export interface DownloadResult {
  loadedGroups: number;
  failed: number;
  failedLabels: string[];
  certificateCount: null;
}

export interface DownloadProgress {
  /** Position of the set, from 1. */
  index: number;
  total: number;
  label: string;
  description: string;
  status: 'pending' | 'running' | 'complete' | 'failed';
}

export class FullDownloadError extends Error {
  constructor(
    label: string,
    readonly result: DownloadResult,
    options?: {cause?: unknown},
  ) {
    super(`Full certificate preload failed for ${label}`, options);
    this.name = 'FullDownloadError';
  }
}

export interface FullDownloadState {
  client: SyncClient;
  companyId: string;
  status: 'running' | 'complete' | 'failed';
  handles: PreloadHandle[];
  cleanup(): void;
  complete: Promise<DownloadResult>;
}

// One download per window.
let download: FullDownloadState | null = null;

export function getFullCertificateDownload(client: SyncClient, companyId: string): FullDownloadState | null {
  return download && download.client === client && download.companyId === companyId ? download : null;
}

/**
 * Downloads every certificate table of the company into the replica, one set
 * after another, reporting each. A running or complete download of the same
 * client and company is returned as it is; the preloads stay registered until
 * the next download replaces this one.
 */
export function startFullCertificateDownload(
  client: SyncClient,
  companyId: string,
  {onProgress}: {onProgress?: (progress: DownloadProgress) => void} = {},
): FullDownloadState {
  const same = getFullCertificateDownload(client, companyId);
  if (same && same.status !== 'failed') return same;
  download?.cleanup();

  const handles: PreloadHandle[] = [];
  let cleaned = false;
  const total = FULL_DOWNLOAD_SETS.length;
  const report = (i: number, status: DownloadProgress['status']) => {
    const set = FULL_DOWNLOAD_SETS[i]!;
    try {
      onProgress?.({index: i + 1, total, label: set.label, description: set.description, status});
    } catch (error) {
      console.warn('[ZeroPreload] progress listener failed', error);
    }
  };
  const state: FullDownloadState = {
    client,
    companyId,
    status: 'running',
    handles,
    cleanup: () => {
      cleaned = true;
      for (const handle of handles.splice(0)) handle.cleanup();
    },
    complete: Promise.resolve(undefined as never),
  };
  state.complete = (async (): Promise<DownloadResult> => {
    FULL_DOWNLOAD_SETS.forEach((_, i) => report(i, 'pending'));
    for (let i = 0; i < total; i++) {
      const set = FULL_DOWNLOAD_SETS[i]!;
      report(i, 'running');
      try {
        if (cleaned) throw new Error('The download was replaced.');
        const handle = preload(client, set.query, set.global ? undefined : {p0: companyId}, PRELOAD_QUERY_OPTIONS);
        handles.push(handle);
        await handle.complete;
      } catch (error) {
        report(i, 'failed');
        state.status = 'failed';
        throw new FullDownloadError(set.label, {loadedGroups: i, failed: 1, failedLabels: [set.label], certificateCount: null}, {cause: error});
      }
      report(i, 'complete');
    }
    state.status = 'complete';
    return {loadedGroups: total, failed: 0, failedLabels: [], certificateCount: null};
  })();
  // A caller that only watches progress need not handle the failure.
  state.complete.catch(() => undefined);
  download = state;
  return state;
}
