import {describe, expect, it, vi} from 'vitest';
import type {CertificateListRow} from './certificateList.ts';
import {PDF_SERVER_FAILED, PDF_UNAUTHORISED, prepareEicrForPrint, preparePdf, type PdfDispatchContext} from './pdfDispatch.ts';

const row = (over: Partial<CertificateListRow>): CertificateListRow => ({
  id: 'r1',
  createdAt: '2024-03-01T10:00:00Z',
  type: 'EICR',
  reportTypeCode: 'EICR',
  isLocked: false,
  clientName: 'Acme',
  assigneeInitials: '??',
  isClientAccessUnlocked: false,
  readyForQs: false,
  isPendingSync: false,
  siteAddress: '12 High St, Leeds',
  serialNumber: 'KV-0042',
  ...over,
});

const PDF = '%PDF-1.7 test';

function context(over: Partial<PdfDispatchContext> = {}, record: Record<string, unknown> | null = {id: 'r1', part1_details: {}}) {
  const requests: {path: string; body: unknown}[] = [];
  const loads: {query: string; args: unknown}[] = [];
  const notify = vi.fn();
  const ctx: PdfDispatchContext = {
    accessToken: 'token',
    schemeRegistered: true,
    isAdmin: false,
    companyProfile: {companyName: 'Spark Ltd'},
    loadRecord: async (query, args) => {
      loads.push({query, args});
      return record;
    },
    fetch: async (path, init) => {
      requests.push({path, body: JSON.parse(String(init.body))});
      return new Response(PDF, {status: 200, headers: {'Content-Type': 'application/pdf'}});
    },
    notify,
    ...over,
  };
  return {ctx, requests, loads, notify};
}

describe('preparePdf', () => {
  it.each([
    [{accessToken: null}, 'Authentication error. Please log in again.'],
    [{schemeRegistered: false, isAdmin: false}, 'Action Blocked'],
    [{schemeRegistered: false, isAdmin: true}, 'Scheme Registration Incomplete'],
    [{companyProfile: null}, 'Company profile is not available. Cannot generate PDF.'],
  ])('refuses %o before loading or posting anything', async (over, title) => {
    const {ctx, requests, loads, notify} = context(over);
    await expect(preparePdf(row({}), ctx)).resolves.toBeNull();
    expect(notify).toHaveBeenCalledWith(expect.objectContaining({title}));
    expect(requests).toEqual([]);
    expect(loads).toEqual([]);
  });

  it('sends an admin without scheme registration to the company profile settings', async () => {
    const {ctx, notify} = context({schemeRegistered: false, isAdmin: true});
    await preparePdf(row({}), ctx);
    expect(notify.mock.calls[0]?.[0].action).toEqual({label: 'Go to Settings', href: '/settings/profile'});
  });

  it.each([
    ['EICR', 'eicr_reports_b58538c3', 'EICR', '12-High-St-Leeds-EICR-KV-0042.pdf'],
    ['DN', 'danger_notice_reports_64a51d24', 'DangerNotice', '12-High-St-Leeds-EDN-KV-0042.pdf'],
    ['COC', 'eic_reports_bf141313', 'COC', '12-High-St-Leeds-COC-KV-0042.pdf'],
    ['EL_TEST', 'el_test_reports_1a93702f', 'ELTest', '12-High-St-Leeds-ELT-KV-0042.pdf'],
  ])('prints a %s row from %s as %s named %s', async (code, query, payloadType, filename) => {
    const {ctx, requests, loads} = context();
    const result = await preparePdf(row({reportTypeCode: code}), ctx);
    expect(loads).toEqual([{query, args: {p0: 'r1'}}]);
    expect(requests).toHaveLength(1);
    expect(requests[0]?.path).toBe('/api/convert-to-pdf');
    expect((requests[0]?.body as {type: string}).type).toBe(payloadType);
    expect(result?.filename).toBe(filename);
    expect(await result?.blob.text()).toBe(PDF);
  });

  it('names the file by the id when the row has no serial, and without a slug when it has no address', async () => {
    const {ctx} = context();
    expect((await preparePdf(row({serialNumber: undefined, siteAddress: undefined}), ctx))?.filename).toBe('EICR-r1.pdf');
  });

  it.each([
    ['EICR', 'Could not find the report data.'],
    ['MW', 'Report not found'],
    ['EIC', 'EIC report not found'],
    ['EL_LOGBOOK', 'Lighting visit not found'],
  ])('fails a %s row whose record is missing with %j and posts nothing', async (code, message) => {
    const {ctx, requests} = context({}, null);
    await expect(preparePdf(row({reportTypeCode: code}), ctx)).rejects.toThrow(message);
    expect(requests).toEqual([]);
  });

  it.each([
    [401, PDF_UNAUTHORISED],
    [503, PDF_SERVER_FAILED],
    [500, PDF_SERVER_FAILED],
  ])('turns a %i answer into %j', async (status, message) => {
    const {ctx} = context({fetch: async () => new Response(JSON.stringify({detail: 'x'}), {status})});
    await expect(preparePdf(row({}), ctx)).rejects.toThrow(message);
  });

  it('loads a logbook visit by its row and prints its issued snapshot', async () => {
    const snapshot = {type: 'ELLogbookVisit', details: {reportId: 'v1', serialNumber: 'V-9'}, results: [{id: 'x'}]};
    const {ctx, loads, requests} = context({}, {id: 'v1', issued_snapshot: snapshot});
    const result = await preparePdf(row({id: 'v1', reportTypeCode: 'EL_LOGBOOK', serialNumber: 'V-9'}), ctx);
    expect(loads).toEqual([{query: 'writeRow', args: {table: 'el_logbook_reports', id: 'v1'}}]);
    expect(requests[0]?.body).toEqual(snapshot);
    expect(result?.filename).toBe('12-High-St-Leeds-ELL-V-9.pdf');
  });
});

describe('print records', () => {
  it("prints a visit not yet issued whole, from its logbook's rows, results in the order of their fittings", async () => {
    const visit = {id: 'v1', logbookId: 'lb1', serial_number: 'ELL-1', part1_details: {}, visit_details: {testDate: '2025-03-14'}, declaration: {}};
    const at = (ms: number) => new Date(Date.UTC(2025, 2, 1, 0, 0, 0, ms)).toISOString();
    const tables: Record<string, Record<string, unknown>[]> = {
      el_lighting_assets: [
        {id: 'zz', createdAt: at(0)},
        {id: 'aa', createdAt: at(1)},
      ],
      el_lighting_results: [
        {id: 'r-aa', reportId: 'v1', assetId: 'aa'},
        {id: 'r-zz', reportId: 'v1', assetId: 'zz'},
        {id: 'r-old', reportId: 'v0', assetId: 'zz'},
      ],
      el_lighting_faults: [
        {id: 'open-earlier', logbookId: 'lb1', reportId: 'v0', assetId: 'zz'},
        {id: 'closed-earlier', logbookId: 'lb1', reportId: 'v0', assetId: 'zz', closedAt: '2025-01-01'},
      ],
      el_lighting_repairs: [],
    };
    const loads: {query: string; args: Record<string, string>}[] = [];
    const {ctx, requests} = context({
      loadRecord: async (query, args) => {
        loads.push({query, args});
        return (query === 'writeRow' ? visit : tables[args.table!]) as never;
      },
    });
    await preparePdf(row({id: 'v1', reportTypeCode: 'EL_LOGBOOK', serialNumber: 'ELL-1'}), ctx);
    expect(loads.filter((l) => l.query === 'lightingRows').map((l) => l.args)).toEqual(
      ['el_lighting_assets', 'el_lighting_results', 'el_lighting_faults', 'el_lighting_repairs'].map((table) => ({table, logbookId: 'lb1'})),
    );
    const body = requests[0]?.body as {type: string; details: unknown; results: {id: string}[]; faults: {id: string}[]};
    expect(body.type).toBe('ELLogbookVisit');
    expect(body.details).toEqual({reportId: 'v1', serialNumber: 'ELL-1', lockReferenceNumber: null});
    expect(body.results.map((r) => r.id)).toEqual(['r-zz', 'r-aa']);
    expect(body.faults.map((f) => f.id)).toEqual(['open-earlier']);
  });

  it('takes an EICR schedule from its boards only, tests in circuit order', () => {
    const observation = {id: 'o1', code: 'C2'};
    const record = {
      id: 'r1',
      observations: [observation],
      part11a_db_details: [{stale: true}],
      circuits: [{id: 'old'}],
      circuit_tests: [{id: 'old'}],
      boards: [
        {id: 'b2', order: 2, circuits: []},
        {
          id: 'b1',
          order: 1,
          circuits: [
            {id: 'c2', boardId: 'b1', order: 2, testResults: {id: 't2', circuitId: 'c2'}},
            {id: 'c1', boardId: 'b1', order: 1, testResults: [{id: 't1', circuitId: 'c1'}]},
            {id: 'c3', boardId: 'b1', order: 3, testResults: null},
          ],
        },
      ],
    };
    const prepared = prepareEicrForPrint(record) as unknown as Record<string, unknown> & {boards: {id: string; circuit_tests: {id: string}[]}[]};
    expect(prepared).not.toHaveProperty('part11a_db_details');
    expect(prepared).not.toHaveProperty('circuits');
    expect(prepared).not.toHaveProperty('circuit_tests');
    expect(prepared.boards.map((b) => b.id)).toEqual(['b1', 'b2']);
    expect(prepared.boards[0]?.circuit_tests.map((t) => t.id)).toEqual(['t1', 't2']);
    expect(prepared.observations).toEqual([observation]);
    expect((prepared.observations as unknown[])[0]).not.toBe(observation);
  });
});
