import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {GridChange} from '../../schedules/grid/types.ts';
import type {PATApplianceRow} from './applianceRows.ts';
import type {PATTestingFormContextValue, PATTestingReport} from './patFormContext.ts';

// The PAT page over a hand-made form value: the gate on client and site, the
// test date and its next inspection, the grid's writes (with the grid itself
// stood in for, so its settings and change hook are what is tested), and
// "Lock & Print PDF" with the PAT file name.
const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn(), loading: vi.fn(() => 't1')}));
vi.mock('../../ui/toast.tsx', () => ({toast}));
const auth = vi.hoisted(() => ({user: {id: 'u1', name: 'Ann', companyId: 'co1', role: 'admin'}, apiToken: 'token'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth, useOptionalAuth: () => auth}));
const fetchCalls: Array<{path: string; body: Record<string, unknown> | null}> = [];
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({
  useAuthenticatedFetch: () => async (url: string, init?: RequestInit) => {
    const path = new URL(url, 'http://x').pathname;
    fetchCalls.push({path, body: typeof init?.body === 'string' ? JSON.parse(init.body) : null});
    return path === '/api/reports/lock'
      ? Response.json({lockReferenceNumber: 'PAT-REF-1', completedAt: '2026-12-18T00:00:00Z', alreadyLocked: false})
      : new Response('%PDF-1.4', {status: 200});
  },
}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => true, useIsSyncSafe: () => true, useSyncHealth: () => ({status: 'online'})}));
vi.mock('../../platform/router.tsx', async (original) => ({...(await original<Record<string, unknown>>()), useNavigate: () => vi.fn(), useParams: () => ({})}));
const registration = vi.hoisted(() => ({isRegistrationComplete: true, companyProfile: {companyName: 'Volt Ltd'}}));
vi.mock('../core/useSchemeRegistration.tsx', () => ({useSchemeRegistration: () => registration}));
vi.mock('../../sync/AutoSaveIndicator.tsx', () => ({AutoSaveIndicator: ({syncStatus}: {syncStatus: string}) => <span>save:{syncStatus}</span>}));
vi.mock('../../output/email/saveClientEmail.ts', () => ({useSaveClientEmail: () => async () => undefined}));
vi.mock('../shell/CertificateDetailsSections.tsx', () => ({CertificateDetailsSections: () => <p>details sections</p>}));
// Query results keep their identity from one draw to the next, as the sync layer's do.
const {NO_EQUIPMENT, NO_USERS, CLIENTS} = vi.hoisted(() => ({NO_EQUIPMENT: [], NO_USERS: [], CLIENTS: [{id: 'c1', name: 'Ann Client'}]}));
vi.mock('../../instruments/useTestingEquipment.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useTestingEquipment: () => ({equipment: NO_EQUIPMENT}),
}));
// Drawn once per draw of the test details and of the declaration: counts what a commit redraws.
const cardDraws = vi.hoisted(() => ({details: 0, declaration: 0}));
vi.mock('../core/SnippetFillPickers.tsx', () => ({
  SnippetFillButton: () => {
    cardDraws.details++;
    return null;
  },
}));
vi.mock('../signing/SignAsPicker.tsx', () => ({
  SignAsPicker: () => {
    cardDraws.declaration++;
    return null;
  },
}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [undefined, {type: 'complete'}], DETAIL_QUERY_OPTIONS: {}, LIST_QUERY_OPTIONS: {}}));
vi.mock('../../onboarding/ReviewPrompt.tsx', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  useReviewPrompt: () => ({handleCertificateLocked: async () => null}),
}));
const save = vi.hoisted(() => vi.fn(async () => true));
const pointer = vi.hoisted(() => ({touch: false}));
vi.mock('../../ui/usePointerCapabilities.tsx', async (original) => ({...(await original<Record<string, unknown>>()), useTouchUI: () => pointer.touch}));
const photoStore = vi.hoisted(() => ({discard: vi.fn(async (_id: string) => undefined)}));
vi.mock('../../offline/photoStore.ts', async (original) => ({
  ...(await original<Record<string, unknown>>()),
  discardPatAppliancePhoto: photoStore.discard,
}));
vi.mock('../../output/pdfSave.ts', () => ({savePdfWithToast: save}));
vi.mock('../../schedules/grid/gridTheme.ts', () => ({useGridTheme: () => 'light'}));
type GridProps = {
  data: Record<string, unknown>[];
  columns: {renderer?(cell: HTMLElement, row: number, col: number, prop: string, value: unknown, rowData: Record<string, unknown>): void}[];
  readOnly?: boolean;
  nestedHeaders?: unknown[][];
  afterChange(changes: GridChange[], source: string): void;
  afterGetColHeader(col: number, cell: HTMLElement, level: number): void;
  beforeOnCellMouseDown(event: MouseEvent, coords: {row: number; col: number}): void;
  contextMenu: false | {items: Record<string, {callback?(key: string, ranges: {from: {row: number}}[]): void}>};
};
const grid = vi.hoisted(() => ({props: null as null | GridProps, live: null as unknown}));
vi.mock('../../schedules/grid/ScheduleGrid.tsx', () => ({
  ScheduleGrid: (props: GridProps & {gridRef?: {current: unknown}}) => {
    grid.props = props;
    if (props.gridRef && grid.live) props.gridRef.current = grid.live;
    return <div data-testid="grid">{props.data.length} rows</div>;
  },
}));

// The snippet picker stands in with one snippet: a kettle whose Visual fails and whose earth reading is 0.1.
vi.mock('./ApplianceSnippets.tsx', () => ({
  ApplianceSnippetPicker: ({open, onApply}: {open: boolean; onApply(template: Record<string, string>): void}) =>
    open ? (
      <button type="button" onClick={() => onApply({description: 'Kettle', visual: 'FAIL', earthContinuityOhms: '0.1'})}>
        use kettle snippet
      </button>
    ) : null,
  SaveApplianceSnippetDialog: ({open, applianceData}: {open: boolean; applianceData: unknown}) =>
    open ? <output data-testid="save-snippet">{JSON.stringify(applianceData)}</output> : null,
}));

const {PATTestingCertificatePage} = await import('./PATTestingCertificatePage.tsx');
const {PATTestingFormContextProvider} = await import('./patFormContext.ts');

const base: PATTestingReport = {
  id: 'r1',
  creatorId: 'u1',
  clientId: 'c1',
  companyId: 'co1',
  serial_number: '25123-7K',
  siteAddress: '12 High St, Leeds',
  part1_details: {contractorDetails: {name: 'Volt Ltd'}},
  test_details: {testInstrument: {}, testDate: '2025-01-31'},
  appliance_schedule: [],
  appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows: []}],
  declaration: {},
};

const writes: Array<Record<string, unknown>> = [];
let current: PATTestingReport = base;

function FormHost({start}: {start: Partial<PATTestingReport>}) {
  const [report, setReport] = useState<PATTestingReport>({...base, ...start});
  current = report;
  const value: PATTestingFormContextValue = {
    report,
    updateReport: async (changes) => {
      const patch = typeof changes === 'function' ? changes(report) : changes;
      writes.push(patch as Record<string, unknown>);
      setReport((r) => ({...r, ...(patch as object)}));
      return {locallySaved: true};
    },
    applyAuthoritativeReportFieldChanges: (fields) => setReport((r) => ({...r, ...fields}) as PATTestingReport),
    isPristine: false,
    prepareForLock: async () => undefined,
    syncStatus: 'saved',
    allUsers: NO_USERS,
    allClients: CLIENTS,
    kanbanColumns: [],
    receiveImportedRows: () => undefined,
  };
  return (
    <PATTestingFormContextProvider value={value}>
      <PATTestingCertificatePage />
    </PATTestingFormContextProvider>
  );
}

const rowsOf = (report: PATTestingReport) => report.appliance_schedule_tables?.[0]?.rows ?? [];

beforeEach(() => {
  Object.values(toast).forEach((fn) => fn.mockClear());
  save.mockClear();
  fetchCalls.length = 0;
  writes.length = 0;
  grid.props = null;
  grid.live = null;
  pointer.touch = false;
  photoStore.discard.mockClear();
});

describe('the PAT page', () => {
  it.each([
    ['no client', {clientId: ''}],
    ['a blank site address', {siteAddress: '  '}],
    ['a locked report', {lockReferenceNumber: 'PAT-REF'}],
  ])('with %s the test details, schedule and declaration take no input', (_name, start) => {
    render(<FormHost start={start} />);
    expect(screen.getByLabelText('Certificate test date')).toBeDisabled();
    expect(screen.getByRole('checkbox', {name: 'I certify that the declaration above is true.'})).toBeDisabled();
    expect(screen.getByRole('button', {name: /Add appliance$/})).toBeDisabled();
    expect(grid.props?.readOnly).toBe(true);
    expect(screen.queryByText('Add appliance rows')).not.toBeInTheDocument();
  });

  it('a new test date sets the next inspection a year on; the quick set adds months from the test date', async () => {
    const user = userEvent.setup();
    render(<FormHost start={{test_details: {testInstrument: {}}}} />);
    const date = screen.getByLabelText('Certificate test date');
    fireEvent.change(date, {target: {value: '31/01/2025'}});
    fireEvent.blur(date);
    await waitFor(() => expect(current.test_details).toMatchObject({testDate: '2025-01-31', nextInspectionDate: '2026-01-31'}));
    await user.click(screen.getByRole('button', {name: 'Quick set next inspection date'}));
    await user.click(await screen.findByRole('button', {name: '1 Month'}));
    expect(current.test_details).toMatchObject({testDate: '2025-01-31', nextInspectionDate: '2025-02-28'});
  });

  it('without a valid test date the quick set is disabled', () => {
    render(<FormHost start={{test_details: {testDate: ''}}} />);
    expect(screen.getByRole('button', {name: 'Quick set next inspection date'})).toBeDisabled();
  });

  it('a record from before building tables opens as "Building 1" and gets its tables list, undated rows taking the test date', async () => {
    render(
      <FormHost
        start={{
          appliance_schedule_tables: null,
          appliance_schedule: [
            {id: 'a', description: 'Kettle'},
            {id: 'b', testDateDefaultSuppressed: true},
          ],
        }}
      />,
    );
    await waitFor(() => expect(current.appliance_schedule_tables).toHaveLength(1));
    expect(current.appliance_schedule_tables![0]).toMatchObject({id: 'pat-building-1', name: 'Building 1'});
    expect(rowsOf(current).map((r) => r.testDate)).toEqual(['2025-01-31', undefined]);
    expect(grid.props?.data[0]).toMatchObject({description: 'Kettle', testDate: '31/01/2025', visual: 'FAIL'});
  });

  it('a quick count on the empty table adds dated rows once; grid edits are written through the row rules', async () => {
    render(<FormHost start={{}} />);
    const quick = within(screen.getByText('Add appliance rows').parentElement!).getByRole('button', {name: '10 appliances'});
    fireEvent.click(quick);
    fireEvent.click(quick);
    await waitFor(() => expect(rowsOf(current)).toHaveLength(10));
    expect(rowsOf(current).every((r) => r.testDate === '2025-01-31' && typeof r.id === 'string')).toBe(true);
    expect(current.appliance_schedule).toBe(current.appliance_schedule_tables![0]!.rows);

    grid.props!.afterChange([[0, 'visual', 'FAIL', true]], 'loadData');
    expect(rowsOf(current)[0]!.visual).toBeUndefined();
    grid.props!.afterChange(
      [
        [0, 'visual', 'FAIL', true],
        [0, 'applianceClass', '', 'ii'],
        [1, 'testDate', '31/01/2025', ''],
      ],
      'edit',
    );
    await waitFor(() => expect(rowsOf(current)[0]).toMatchObject({visual: 'PASS', applianceClass: 'II'}));
    expect(rowsOf(current)[1]).toMatchObject({testDateDefaultSuppressed: true});
    expect(rowsOf(current)[1]!.testDate).toBeUndefined();
  });

  it('a cell edit in a large building reads only the row it changed, in the write and in the card drawn after it', async () => {
    // Every row counts the reads of its fields; the grid's view of a row is kept per row object.
    const reads = new Map<number, number>();
    const counted = (row: Record<string, unknown>, index: number) =>
      new Proxy(row as PATApplianceRow, {
        get(target, key, receiver) {
          if (typeof key === 'string') reads.set(index, (reads.get(index) ?? 0) + 1);
          return Reflect.get(target, key, receiver) as unknown;
        },
      });
    const rows = Array.from({length: 300}, (_, i) => counted({id: `a${i}`, description: 'Kettle', testDate: '2025-01-31'}, i));
    // One undated row and one without an id still get theirs, as before.
    rows[7] = counted({id: 'a7', description: 'Lamp'}, 7);
    rows[9] = counted({description: 'Fan', testDate: '2025-01-31'}, 9);
    const looked = vi.fn((_row: number): undefined => undefined);
    grid.live = {getSourceDataAtRow: looked};
    render(<FormHost start={{appliance_schedule_tables: [{id: 'b1', name: 'Building 1', rows}], appliance_schedule: rows}} />);
    await waitFor(() => expect(rowsOf(current)[7]?.testDate).toBe('2025-01-31'));
    await waitFor(() => expect(typeof rowsOf(current)[9]?.id).toBe('string'));

    reads.clear();
    looked.mockClear();
    grid.props!.afterChange([[42, 'comments', '', 'lead worn']], 'edit');
    await waitFor(() => expect(rowsOf(current)[42]).toMatchObject({id: 'a42', comments: 'lead worn'}));
    await waitFor(() => expect(grid.props!.data[42]).toMatchObject({comments: 'lead worn'}));
    expect([...reads.keys()]).toEqual([42]);
    // Nor is the grid asked about any other row when the card draws the write.
    expect(new Set(looked.mock.calls.map(([row]) => row))).toEqual(new Set([42]));
    expect(rowsOf(current)).toHaveLength(300);
  });

  it('a cell edit leaves the test details and the declaration as drawn; their own edits redraw them', async () => {
    render(
      <FormHost start={{appliance_schedule_tables: [{id: 'b1', name: 'Building 1', rows: [{id: 'a1', description: 'Kettle', testDate: '2025-01-31'}]}]}} />,
    );
    await waitFor(() => expect(grid.props?.data).toHaveLength(1));
    cardDraws.details = 0;
    cardDraws.declaration = 0;
    grid.props!.afterChange([[0, 'comments', '', 'lead worn']], 'edit');
    await waitFor(() => expect(rowsOf(current)[0]).toMatchObject({comments: 'lead worn'}));
    expect(cardDraws).toEqual({details: 0, declaration: 0});

    fireEvent.change(screen.getByLabelText('Tester notes'), {target: {value: 'Loft not reached'}});
    await waitFor(() => expect(current.test_details).toMatchObject({testerNotes: 'Loft not reached'}));
    expect(cardDraws.details).toBeGreaterThan(0);
    expect(cardDraws.declaration).toBe(0);
    fireEvent.click(screen.getByRole('checkbox', {name: 'I certify that the declaration above is true.'}));
    await waitFor(() => expect(cardDraws.declaration).toBeGreaterThan(0));
  });

  it('"Custom amount" refuses 0 and 201 and adds 200', async () => {
    const user = userEvent.setup();
    render(<FormHost start={{}} />);
    await user.click(screen.getByRole('button', {name: 'Add multiple appliances'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Custom amount'}));
    const field = screen.getByLabelText('Number of appliances');
    for (const [typed, message] of [
      ['0', 'Enter a whole number of 1 or more.'],
      ['201', 'Add 200 appliances or fewer at a time.'],
    ]) {
      await user.clear(field);
      await user.type(field, typed!);
      await user.click(screen.getByRole('button', {name: 'Add appliances'}));
      expect(screen.getByText(message!)).toBeInTheDocument();
    }
    expect(rowsOf(current)).toHaveLength(0);
    await user.clear(field);
    await user.type(field, '200{Enter}');
    await waitFor(() => expect(rowsOf(current)).toHaveLength(200));
  });

  it('building tables are added, renamed and deleted from the table bar, each command on the tables of the moment', async () => {
    const user = userEvent.setup();
    render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows: [{id: 'a', description: 'Kettle'}]}]}} />);
    const tableMenu = async (item: string) => {
      await user.click(screen.getByRole('button', {name: 'Schedule table actions'}));
      await user.click(await screen.findByRole('menuitem', {name: item}));
    };
    await tableMenu('Add building table');
    await waitFor(() => expect(current.appliance_schedule_tables!.map((t) => t.name)).toEqual(['Building 1', 'Building 2']));
    expect(current.appliance_schedule).toEqual([]);

    await tableMenu('Rename selected table');
    const name = screen.getByLabelText('Building name');
    await user.clear(name);
    await user.click(screen.getByRole('button', {name: 'Save name'}));
    expect(toast.error).toHaveBeenCalledWith('Enter a building name for this appliance schedule.');
    await user.type(name, '  Workshop {Enter}');
    await waitFor(() => expect(current.appliance_schedule_tables!.map((t) => t.name)).toEqual(['Building 1', 'Workshop']));

    await tableMenu('Delete selected table');
    const question = await screen.findByRole('alertdialog', {name: 'Delete appliance schedule?'});
    expect(within(question).getByText('Workshop').tagName).toBe('STRONG');
    await user.click(within(question).getByRole('button', {name: 'Delete table'}));
    await waitFor(() => expect(current.appliance_schedule_tables!.map((t) => t.name)).toEqual(['Building 1']));
    expect(current.appliance_schedule!.map((r) => r.description)).toEqual(['Kettle']);
    await user.click(screen.getByRole('button', {name: 'Schedule table actions'}));
    expect(await screen.findByRole('menuitem', {name: 'Delete selected table'})).toHaveAttribute('aria-disabled', 'true');
  });

  it('"Lock & Print PDF" locks as PAT, then saves the PAT file of the site', async () => {
    const user = userEvent.setup();
    render(<FormHost start={{}} />);
    await user.click(screen.getByRole('button', {name: /Actions/}));
    await user.click(await screen.findByRole('menuitem', {name: 'Lock & Print PDF'}));
    expect(toast.info).toHaveBeenCalledWith('Locking report before printing...');
    fireEvent.click(screen.getByRole('button', {name: 'Lock Report'}));
    await waitFor(() => expect(save).toHaveBeenCalledWith(expect.anything(), '12-High-St-Leeds-PAT-25123-7K.pdf', 't1'));
    expect(fetchCalls[0]).toEqual({path: '/api/reports/lock', body: {reportId: 'r1', reportType: 'PAT'}});
    expect(fetchCalls[1]!.body).toMatchObject({type: 'PATTesting'});
  });
});

describe('the appliance header actions', () => {
  const clickHeader = (col: number, row = -1) => act(() => grid.props!.beforeOnCellMouseDown(new MouseEvent('mousedown'), {row, col}));
  const rows = [
    {id: 'a', description: 'Kettle'},
    {id: 'b', description: 'Lamp', earthContinuityOhms: '0.30'},
    {id: 'c', testDate: '2025-01-31'},
  ];
  const withRows = {appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]};

  it('mark the Number ID and the fillable columns of the lower header row, and nothing while locked', () => {
    const marks = () =>
      [
        [2, 1],
        [5, 1],
        [7, 1],
        [4, 1],
        [0, 1],
        [7, 0],
      ].map(([col, level]) => {
        const cell = document.createElement('th');
        grid.props!.afterGetColHeader(col!, cell, level!);
        return [cell.dataset.hotAction ?? null, cell.title || null];
      });
    const {unmount} = render(<FormHost start={withRows} />);
    expect(marks()).toEqual([
      ['renumber', 'Generate appliance numbers'],
      ['checkbox-fill', 'Check or uncheck all visual results'],
      ['fill', 'Fill Earth continuity'],
      ['fill', 'Fill Test date'],
      [null, null],
      [null, null],
    ]);
    unmount();
    render(<FormHost start={{...withRows, lockReferenceNumber: 'PAT-REF'}} />);
    expect(marks().every(([action]) => action === null)).toBe(true);
    clickHeader(7);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('Earth continuity fills the blank matching rows only; replace overwrites them', async () => {
    const user = userEvent.setup();
    render(<FormHost start={withRows} />);
    clickHeader(7);
    const dialog = await screen.findByRole('dialog', {name: 'Fill Earth continuity'});
    await user.click(within(dialog).getByRole('button', {name: '0.08 Ω'}));
    await user.click(within(dialog).getByRole('button', {name: 'Fill blanks (1)'}));
    await waitFor(() => expect(rowsOf(current).map((r) => r.earthContinuityOhms)).toEqual(['0.08', '0.30', undefined]));
    expect(toast.success).toHaveBeenCalledWith('Updated 1 rows', {description: 'Earth continuity updated.'});
    clickHeader(7);
    const again = await screen.findByRole('dialog', {name: 'Fill Earth continuity'});
    await user.click(within(again).getByRole('button', {name: 'N/A'}));
    await user.click(within(again).getByRole('button', {name: 'Replace values (2)'}));
    await waitFor(() => expect(rowsOf(current).map((r) => r.earthContinuityOhms)).toEqual(['N/A', 'N/A', undefined]));
  });

  it('numbering refuses a bad start or step, then numbers the matching rows PAT1, PAT2', async () => {
    const user = userEvent.setup();
    render(<FormHost start={withRows} />);
    clickHeader(2);
    const dialog = await screen.findByRole('dialog', {name: 'Generate appliance numbers'});
    await user.click(within(dialog).getByLabelText('Prefix + number'));
    expect(within(dialog).getByText('PAT1, PAT2')).toBeInTheDocument();
    const start = within(dialog).getByLabelText('Start');
    const step = within(dialog).getByLabelText('Step');
    for (const [field, message] of [
      [start, 'Enter a whole number for the start value.'],
      [step, 'Enter a step of 1 or more.'],
    ] as const) {
      await user.clear(field);
      if (field === step) await user.type(step, '0');
      await user.click(within(dialog).getByRole('button', {name: 'Apply numbers (2)'}));
      expect(within(dialog).getByRole('alert')).toHaveTextContent(message);
      await user.clear(field);
      await user.type(field, '1');
    }
    await user.click(within(dialog).getByRole('button', {name: 'Apply numbers (2)'}));
    await waitFor(() => expect(rowsOf(current).map((r) => r.applianceId)).toEqual(['PAT1', 'PAT2', undefined]));
    expect(toast.success).toHaveBeenCalledWith('Appliance numbers updated');
  });

  it('an empty table answers a header click with a hint and opens nothing', () => {
    render(<FormHost start={{}} />);
    clickHeader(7);
    expect(toast.error).toHaveBeenCalledWith('Add an appliance row before using header actions.');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('appliance snippets from the row menu', () => {
  const fillFromSnippet = (row: number) =>
    act(() =>
      (grid.props!.contextMenu as {items: Record<string, {callback?(k: string, r: {from: {row: number}}[]): void}>}).items.presetta_appliance!.callback!('k', [
        {from: {row}},
      ]),
    );

  it('fill only the empty values of the row the command was given on', async () => {
    const user = userEvent.setup();
    const rows = [
      {id: 'a', description: 'Lamp'},
      {id: 'b', visual: 'PASS'},
    ];
    render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]}} />);
    fillFromSnippet(1);
    await user.click(screen.getByRole('button', {name: 'use kettle snippet'}));
    await waitFor(() => expect(rowsOf(current)[1]).toMatchObject({description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.1'}));
    expect(rowsOf(current)[0]).toEqual(expect.objectContaining({id: 'a', description: 'Lamp'}));
    expect(rowsOf(current)[0]!.earthContinuityOhms).toBeUndefined();
  });

  it('say so when the row is gone by the time a snippet is chosen', async () => {
    const user = userEvent.setup();
    render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows: [{id: 'a', description: 'Lamp'}]}]}} />);
    fillFromSnippet(3);
    await user.click(screen.getByRole('button', {name: 'use kettle snippet'}));
    expect(toast.error).toHaveBeenCalledWith('Could not find the selected appliance row.');
  });
});

describe('appliance photos from the grid', () => {
  const thumbnail = 'data:image/jpeg;base64,AAAA';

  it('show in the photos cell as a button naming the appliance and its count', () => {
    render(<FormHost start={{}} />);
    const draw = (value: unknown, row: Record<string, unknown>) => {
      const cell = document.createElement('div');
      grid.props!.columns[1]!.renderer!(cell, 0, 1, 'photos', value, row);
      return cell.querySelector('button')!;
    };
    const none = draw(undefined, {id: 'a', description: 'Kettle'});
    expect([none.getAttribute('aria-label'), none.textContent, none.getAttribute('aria-haspopup')]).toEqual(['Kettle, 0 photos', '+ Add', 'dialog']);
    const one = draw([{id: 'p1', thumbnail}], {id: 'b', applianceId: 'PAT4'});
    expect([one.getAttribute('aria-label'), one.textContent, one.querySelector('img')?.getAttribute('src')]).toEqual(['PAT4, 1 photo', '1', thumbnail]);
    expect(draw([{id: 'p1', thumbnail: 'https://elsewhere/x.jpg'}], {id: 'c'}).querySelector('img')).toBeNull();
  });

  it('open from a click on the cell; a photo removed before its upload leaves the device queue too', async () => {
    const user = userEvent.setup();
    const rows = [
      {
        id: 'a',
        description: 'Kettle',
        photos: [
          {id: 'p1', thumbnail},
          {id: 'p2', thumbnail},
        ],
      },
    ];
    render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]}} />);
    const event = new MouseEvent('mousedown', {button: 0, cancelable: true});
    act(() => grid.props!.beforeOnCellMouseDown(event, {row: 0, col: 1}));
    const dialog = await screen.findByRole('dialog', {name: 'Kettle'});
    await user.click(within(dialog).getByRole('button', {name: 'Remove photo 1'}));
    await waitFor(() => expect(rowsOf(current)[0]!.photos).toEqual([{id: 'p2', thumbnail}]));
    expect(photoStore.discard.mock.calls).toEqual([['p1']]);
  });
});

/** A stand-in live grid: selections are kept, hooks are heard, and menu commands run the grid's own menu items. */
function liveGrid() {
  let selected: [number, number, number, number][] = [];
  const hooks: Record<string, (...args: number[]) => void> = {};
  grid.live = {
    rootElement: document.createElement('div'),
    addHook: (name: string, fn: (...args: number[]) => void) => (hooks[name] = fn),
    removeHook: () => undefined,
    render: () => undefined,
    isDestroyed: () => false,
    isEditorOpened: () => false,
    deselectCell: () => (selected = []),
    countRows: () => grid.props!.data.length,
    countCols: () => 13,
    selectCells: (ranges: [number, number, number, number][]) => (selected = ranges),
    getSelectedRanges: () => selected.map(([r1, c1, r2, c2]) => ({from: {row: r1, col: c1}, to: {row: r2, col: c2}})),
    getSelectedLast: () => selected.at(-1),
    getCell: () => null,
    getSourceDataAtRow: () => undefined,
    selectCell: () => true,
    listen: () => undefined,
    getPlugin: () => ({
      executeCommand: (key: string, ...ranges: {from: {row: number}}[]) =>
        (grid.props!.contextMenu as {items: Record<string, {callback?(k: string, r: {from: {row: number}}[]): void}>}).items[key]!.callback!(key, ranges),
    }),
  };
  const root = (grid.live as {rootElement: HTMLElement}).rootElement;
  return {
    tapRow: (row: number) => act(() => hooks.afterSelectionEnd!(row, 0, row, 0)),
    /** A click on a cell, which the grid has selected by the time the click lands. */
    click: (row: number, col: number) => {
      selected = [[row, col, row, col]];
      const cell = document.createElement('div');
      cell.className = 'slick-cell';
      root.append(cell);
      act(() => void cell.dispatchEvent(new MouseEvent('click', {bubbles: true, button: 0})));
    },
  };
}

describe('the test-date popover', () => {
  const rows = [
    {id: 'a', description: 'Kettle', testDate: '2025-01-31'},
    {id: 'b', description: 'Drill', testDate: '2025-01-31'},
  ];
  let openDate: (row: number) => void;
  const start = (more: Partial<PATTestingReport> = {}) => {
    const live = liveGrid();
    openDate = (row) => live.click(row, 4);
    return render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}], ...more}} />);
  };

  it('opens on a click at the cell with its calendar; a picked day becomes the row test date', async () => {
    const user = userEvent.setup();
    start();
    openDate(1);
    const field = await screen.findByLabelText('Appliance test date');
    expect(within(field).getByRole('textbox')).toHaveValue('31/01/2025');
    await user.click(await screen.findByRole('button', {name: /January 15th, 2025/}));
    await waitFor(() => expect(rowsOf(current).map((r) => r.testDate)).toEqual(['2025-01-31', '2025-01-15']));
    expect(screen.queryByLabelText('Appliance test date')).toBeNull();
  });

  it('Escape leaves the row as it was; a cleared field kept on closing clears the date and keeps the report date off it', async () => {
    const user = userEvent.setup();
    start();
    openDate(0);
    const field = await screen.findByLabelText('Appliance test date');
    await user.clear(within(field).getByRole('textbox'));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByLabelText('Appliance test date')).toBeNull());
    expect(rowsOf(current)[0]!.testDate).toBe('2025-01-31');
    expect(writes.filter((w) => 'appliance_schedule_tables' in w)).toEqual([]);

    openDate(0);
    await user.clear(within(await screen.findByLabelText('Appliance test date')).getByRole('textbox'));
    await user.click(document.body);
    await waitFor(() => expect(rowsOf(current)[0]).toMatchObject({id: 'a', testDateDefaultSuppressed: true}));
    expect(rowsOf(current)[0]!.testDate).toBeUndefined();
  });

  it('a half-typed date closed away keeps the stored one, and a locked report opens nothing', async () => {
    const user = userEvent.setup();
    const {unmount} = start();
    openDate(0);
    const input = within(await screen.findByLabelText('Appliance test date')).getByRole('textbox');
    await user.clear(input);
    await user.type(input, '0302');
    await user.click(document.body);
    await waitFor(() => expect(screen.queryByLabelText('Appliance test date')).toBeNull());
    expect(rowsOf(current)[0]!.testDate).toBe('2025-01-31');
    unmount();
    start({lockReferenceNumber: 'L1'});
    openDate(0);
    expect(screen.queryByLabelText('Appliance test date')).toBeNull();
  });
});

describe('the touch action bar', () => {
  const rows = [
    {id: 'a', description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.05'},
    {id: 'b', description: 'Drill'},
  ];

  it('fills the tapped row from a snippet and saves a row as one, with the same commands as the row menu', async () => {
    const user = userEvent.setup();
    pointer.touch = true;
    const {tapRow} = liveGrid();
    render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]}} />);
    const bar = screen.getByRole('group', {name: 'Row actions'});
    expect(within(bar).getByRole('button', {name: 'Fill from snippet…'})).toBeDisabled();
    expect(screen.getByText('Tap a cell to manage, or row numbers to select.')).toBeInTheDocument();
    tapRow(1);
    expect(screen.getByText('Row 2')).toBeInTheDocument();
    await user.click(within(bar).getByRole('button', {name: 'Fill from snippet…'}));
    await user.click(screen.getByRole('button', {name: 'use kettle snippet'}));
    await waitFor(() => expect(rowsOf(current)[1]).toMatchObject({id: 'b', description: 'Drill', visual: 'FAIL', earthContinuityOhms: '0.1'}));
    tapRow(0);
    await user.click(within(bar).getByRole('button', {name: 'Save row as snippet…'}));
    expect(JSON.parse(screen.getByTestId('save-snippet').textContent!)).toMatchObject({description: 'Kettle', visual: 'PASS', earthContinuityOhms: '0.05'});
  });

  it('is not offered without the touch interface, where the guide strip stands instead, and takes no command while the report is locked', async () => {
    liveGrid();
    const {unmount} = render(<FormHost start={{appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]}} />);
    expect(screen.queryByRole('group', {name: 'Row actions'})).toBeNull();
    expect(within(screen.getByRole('list', {name: 'Appliance schedule tips'})).getByText('Right-click rows')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', {name: 'Appliance Schedule Guide'}));
    const guide = await screen.findByRole('dialog', {name: 'Appliance Schedule Guide'});
    expect(within(guide).getByRole('heading', {name: 'Context Menu'})).toBeInTheDocument();
    expect(within(guide).getByText('Duplicate a tested appliance.')).toBeInTheDocument();
    unmount();
    pointer.touch = true;
    render(<FormHost start={{lockReferenceNumber: 'L1', appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}]}} />);
    expect(screen.queryByRole('list', {name: 'Appliance schedule tips'})).toBeNull();
    expect(screen.getByText('Row actions are unavailable while this table is locked or busy.')).toBeInTheDocument();
    expect(within(screen.getByRole('group', {name: 'Row actions'})).getByRole('button', {name: 'Fill from snippet…'})).toBeDisabled();
  });
});
