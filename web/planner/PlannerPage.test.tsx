import '../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../platform/router.tsx';

// The planner page over a stand-in replica and journal: the column actions' writes and
// refusals, and the automatic archive of the completed column.
let data: Record<string, Record<string, unknown>[]> = {};
vi.mock('../sync/useSyncQuery.ts', () => ({useSyncQuery: (name: string) => [data[name], {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../data/queries.ts', () => ({
  namedQueries: {
    kanban_columns_19a91844: () => 'columns',
    report_summaries_8e1e66b3: () => 'summaries',
    client_25fbf3be: () => 'clients',
    user_87f75eb0: () => 'users',
  },
}));
vi.mock('../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({}), useOptionalSyncClient: () => null}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'admin', companyId: 'co'}})}));
vi.mock('../platform/networkState.ts', () => ({useSyncHealth: () => ({isSyncSafe: true})}));
const writes: {mutator: string; args: unknown}[] = [];
let refuse = false;
vi.mock('../offline/journal.ts', async (original) => {
  const real = await original<typeof import('../offline/journal.ts')>();
  const record = async (_c: unknown, request: {mutator: {mutatorName: string}; args: unknown}) => {
    writes.push({mutator: request.mutator.mutatorName, args: request.args});
    if (refuse) throw new Error('Sign in to save changes for your account.');
    return 'acknowledged' as const;
  };
  return {
    ...real,
    getOwnedOfflineQueue: async () => [],
    runJournaledMutation: record,
    runJournaledTransaction: async (c: unknown, body: (tx: unknown) => void) => {
      const ops: unknown[] = [];
      body(new Proxy({}, {get: (_t, table) => ({update: (row: unknown) => ops.push({table, row})})}));
      return record(c, {mutator: {mutatorName: 'tx'}, args: ops});
    },
  };
});
const toasts: string[] = [];
vi.mock('../ui/toast.tsx', () => ({
  toast: {success: (m: string) => toasts.push(m), error: (m: string) => toasts.push(m), info: (m: string) => toasts.push(m)},
}));
const {PlannerPage} = await import('./PlannerPage.tsx');

const DAY = 86_400_000;
const ago = (days: number) => new Date(Date.now() - days * DAY).toISOString();

function page() {
  return render(
    <NavigationProvider navigate={() => {}}>
      <PlannerPage />
    </NavigationProvider>,
  );
}

beforeEach(() => {
  writes.length = 0;
  toasts.length = 0;
  refuse = false;
  data = {columns: [], summaries: [], clients: [], users: []};
});

describe('PlannerPage', () => {
  it('sets up an empty board with "New Column" after the last order', async () => {
    const user = userEvent.setup();
    page();
    await user.click(screen.getByRole('button', {name: 'Set Up Your Board'}));
    expect(writes).toEqual([
      {mutator: 'kanban_columns.insert', args: {id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/), companyId: 'co', title: 'New Column', order: 1}},
    ]);
  });

  it('refuses to delete a column that holds only archived reports', async () => {
    data.columns = [{id: 'k1', companyId: 'co', title: 'Done', order: 1}];
    data.summaries = [{id: 'r1', reportType: 'EICR', status: 'k1', isArchived: true}];
    const user = userEvent.setup();
    page();
    await user.click(screen.getByRole('button', {name: 'Column options for Done'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Delete Column'}));
    await user.click(await screen.findByRole('button', {name: 'Delete column'}));
    expect(toasts).toEqual(['Cannot delete column "Done". It contains 1 report(s).']);
    expect(writes.filter((w) => w.mutator === 'kanban_columns.delete')).toEqual([]);
  });

  it.each([
    ['a new colour is set', null, {id: 'k1', color: 'red'}],
    ['the same colour is cleared', 'red', {id: 'k1', color: null}],
  ])('colour: %s', async (_name, color, args) => {
    data.columns = [{id: 'k1', companyId: 'co', title: 'New', order: 1, color}];
    const user = userEvent.setup();
    page();
    await user.click(screen.getByRole('button', {name: 'Column options for New'}));
    await user.click(await screen.findByRole('menuitem', {name: 'Set Color'}));
    // The submenu opens on hover in a browser; here its item is chosen from the keyboard.
    (await screen.findByRole('menuitem', {name: 'red'})).focus();
    await user.keyboard('{Enter}');
    expect(writes).toEqual([{mutator: 'kanban_columns.update', args}]);
  });

  it('archives reports over 30 days in the completed column, never fire alarms, and not while another column is completed', async () => {
    data.columns = [
      {id: 'k1', companyId: 'co', title: 'On-Site', order: 1},
      {id: 'k2', companyId: 'co', title: 'Completed', order: 2, isCompleted: true},
    ];
    data.summaries = [
      {id: 'old', reportType: 'EICR', status: 'k2', columnPlacedAt: ago(31), isArchived: false},
      {id: 'recent', reportType: 'MW', status: 'k2', columnPlacedAt: ago(29)},
      {id: 'fire', reportType: 'FA', status: 'k2', columnPlacedAt: ago(90)},
      {id: 'elsewhere', reportType: 'EICR', status: 'k1', columnPlacedAt: ago(90)},
    ];
    page();
    await waitFor(() => expect(writes).toHaveLength(1));
    expect(writes[0]).toEqual({
      mutator: 'data.batch',
      args: {operations: [{table: 'eicr_reports', operation: 'update', data: {id: 'old', isArchived: true}, base: {id: 'old', isArchived: false}}]},
    });
  });

  it('searches the archive and restores a report with a fresh 30-day period', async () => {
    data.columns = [{id: 'k2', companyId: 'co', title: 'Completed', order: 1, isCompleted: true}];
    data.summaries = [
      {id: 'r1', reportType: 'PAT', status: 'k2', isArchived: true, siteAddress: '1 Mill Lane', serial_number: '0042'},
      {id: 'r2', reportType: 'EICR', status: 'k2', isArchived: true, siteAddress: '9 Elm Row'},
    ];
    const user = userEvent.setup();
    page();
    expect(screen.getByText('2 archived reports.')).toBeTruthy();
    await user.click(screen.getByRole('button', {name: 'Show Archive'}));
    await user.type(screen.getByRole('textbox', {name: 'Search archived reports by site, client, reference, or type'}), 'pat');
    await waitFor(() => expect(screen.getByText('Showing 1 of 2')).toBeTruthy());
    expect(screen.queryByText('9 Elm Row')).toBeNull();
    const before = Date.now();
    await user.click(screen.getByRole('button', {name: 'Restore'}));
    expect(writes).toHaveLength(1);
    const {mutator, args} = writes[0] as {mutator: string; args: {id: string; isArchived: boolean; columnPlacedAt: string}};
    expect([mutator, args.id, args.isArchived]).toEqual(['pat_testing_reports.update', 'r1', false]);
    expect(Date.parse(args.columnPlacedAt)).toBeGreaterThanOrEqual(before - 1000);
    expect(toasts).toEqual(['Report restored to board.']);
  });

  it('draws the summaries, which arrive newest first, in card order', () => {
    data.columns = [{id: 'k1', companyId: 'co', title: 'New', order: 1}];
    data.summaries = [
      {id: 'u1', reportType: 'MW', status: null, kanbanOrder: 9, siteAddress: '1 Mill Lane'},
      {id: 'u2', reportType: 'MW', status: null, kanbanOrder: 5, siteAddress: '2 Mill Lane'},
      {id: 'r2', reportType: 'EICR', status: 'k1', kanbanOrder: 20000},
      {id: 'r1', reportType: 'EICR', status: 'k1', kanbanOrder: 20000},
      {id: 'r3', reportType: 'EICR', status: 'k1', kanbanOrder: 10000},
    ];
    page();
    const ids = (selector: string, key: string) => Array.from(document.querySelectorAll<HTMLElement>(selector)).map((el) => el.dataset[key]);
    // Cards sharing an order stand by id, as the replica orders them.
    expect(ids('#kanban-column-k1 [data-kanban-card]', 'kanbanCard')).toEqual(['r3', 'r1', 'r2']);
    expect(ids('[data-uncategorised-report]', 'uncategorisedReport')).toEqual(['u2', 'u1']);
  });

  it('follows the at-once toast of a column write with its later refusal', async () => {
    refuse = true;
    data.columns = [{id: 'k1', companyId: 'co', title: 'New', order: 1}];
    const user = userEvent.setup();
    page();
    await user.click(screen.getByRole('button', {name: 'Column options for New'}));
    await user.click(await screen.findByRole('menuitem', {name: "Set as 'Completed' Stage"}));
    await waitFor(() => expect(toasts).toEqual(['"Completed" stage has been updated.', 'The column change could not sync. Check saved changes.']));
  });
});
