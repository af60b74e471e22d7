import '../../../ui/test-setup.ts';
import {act, cleanup, render, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

// The loader over stand-in queries and local stores: which copy reaches the
// form, and the pages shown when there is none.
type Status = {type: string};
const queries: Record<string, [unknown, Status]> = {};
vi.mock('../../../data/queries.ts', () => ({
  namedQueries: new Proxy({}, {get: (_t, name: string) => (args: unknown) => ({name, args})}),
}));
vi.mock('../../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (q: {name: string}, o?: {enabled?: boolean}) =>
    o?.enabled === false ? [undefined, {type: 'unknown'}] : (queries[q.name] ?? [undefined, {type: 'unknown'}]),
  LIST_QUERY_OPTIONS: {},
  DETAIL_QUERY_OPTIONS: {},
}));
let offline = false;
vi.mock('../../../platform/networkState.ts', () => ({useSyncHealth: () => ({status: offline ? 'offline' : 'online'})}));
const local: {pending: Record<string, unknown> | null; offline: Record<string, unknown> | null} = {pending: null, offline: null};
vi.mock('../../../offline/localReports.ts', () => ({
  OFFLINE_REPORT_INDEX_UPDATED_EVENT: 'offline-report-index-updated',
  readPendingLocalReport: () => local.pending,
  readLocalReport: () => local.offline,
}));
const mounted: Array<{reportId: string | null; initialReport?: Record<string, unknown>; hydration?: unknown}> = [];
vi.mock('../ApplicationFormProvider.tsx', () => ({
  ApplicationFormProvider: (props: {reportId: string | null; initialReport?: Record<string, unknown>; hydration?: unknown; children: unknown}) => {
    mounted.push(props);
    return <p>form:{String(props.initialReport?.siteAddress ?? 'new')}</p>;
  },
}));
vi.mock('./EicrEditor.tsx', () => ({EicrEditor: () => null}));

const {EicrReportLoader} = await import('./EicrReportLoader.tsx');
const {REPORT_LOAD_DELAY_MS} = await import('./useReportLoadWatchdog.ts');
const row = {id: 'r1', siteAddress: 'server copy'};
const load = (reportId: string | null = 'r1') => render(<EicrReportLoader reportId={reportId} initialStep={1} onFinish={() => {}} />);

beforeEach(() => {
  for (const key of Object.keys(queries)) delete queries[key];
  local.pending = null;
  local.offline = null;
  offline = false;
  mounted.length = 0;
  window.history.replaceState(null, '', '/eicr/r1');
});

function serverHasReport() {
  queries.eicr_reports_748798bd = [row, {type: 'complete'}];
  queries.report_observations_38db9bb0 = [[], {type: 'complete'}];
  queries.distribution_boards_4fa0dcd8 = [[{id: 'b1', order: 1, circuits: []}], {type: 'complete'}];
}

describe('EicrReportLoader', () => {
  it('opens the synced report with its boards once every query is complete', () => {
    serverHasReport();
    load();
    expect(screen.getByText('form:server copy')).toBeInTheDocument();
    expect(mounted.at(-1)).toMatchObject({
      reportId: 'r1',
      initialReport: {boards: [{id: 'b1', circuits: [], circuit_tests: []}]},
      hydration: {isOffline: false},
    });
  });

  it('prefers the unsynced local copy over the synced one', () => {
    serverHasReport();
    local.pending = {id: 'r1', siteAddress: 'typed on this device'};
    load();
    expect(screen.getByText('form:typed on this device')).toBeInTheDocument();
  });

  it('shows the handed-over record at once, before the row has synced', () => {
    window.history.replaceState({initialReportData: {id: 'r1', siteAddress: 'just created'}}, '', '/eicr/r1/step/1');
    load();
    expect(screen.getByText('form:just created')).toBeInTheDocument();
  });

  it('offline without a copy says the report is not on this device; online without a row, 404', () => {
    offline = true;
    const {unmount} = load();
    expect(screen.getByText('This certificate is not on this device yet.')).toBeInTheDocument();
    unmount();
    offline = false;
    queries.eicr_reports_748798bd = [undefined, {type: 'complete'}];
    load();
    expect(screen.getByText('This EICR report is not available.')).toBeInTheDocument();
    expect(mounted).toEqual([]);
  });

  it('opens the device copy of a report that keeps loading while sync is unreachable but the network is up', () => {
    vi.useFakeTimers();
    try {
      local.offline = {id: 'r1', siteAddress: 'kept on this device'};
      load();
      expect(screen.queryByText('form:kept on this device')).toBeNull();
      act(() => void vi.advanceTimersByTime(REPORT_LOAD_DELAY_MS));
      expect(screen.getByText('form:kept on this device')).toBeInTheDocument();
      expect(screen.queryByText('This report is taking longer to load.')).toBeNull();
      local.offline = null;
      cleanup();
      load();
      act(() => void vi.advanceTimersByTime(REPORT_LOAD_DELAY_MS));
      expect(screen.getByText('This report is taking longer to load.')).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens the device copy offline and starts a new report without one', () => {
    offline = true;
    local.offline = {id: 'r1', siteAddress: 'kept offline'};
    const {unmount} = load();
    expect(screen.getByText('form:kept offline')).toBeInTheDocument();
    unmount();
    load(null);
    expect(screen.getByText('form:new')).toBeInTheDocument();
    expect(mounted.at(-1)?.reportId).toBeNull();
  });
});
