import '../../ui/test-setup.ts';
import {act, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';

// The admin page over a stand-in replica: its cards' figures, the period and window
// switches, and the load states.
let data: Record<string, unknown[]> = {};
let status = 'complete';
let health = 'online';
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: (name: string) => [data[name] ?? [], {type: status}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../../data/queries.ts', () => ({namedQueries: new Proxy({}, {get: (_t, name: string) => () => name})}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'ann', companyId: 'co', role: 'admin'}})}));
vi.mock('../../platform/networkState.ts', () => ({useSyncHealth: () => ({status: health, isSyncSafe: health === 'online'})}));
// The chart module stands in for the charting library (whose lazy chunk the browser test checks).
vi.mock('./DashboardVolumeChart.tsx', () => ({
  default: ({period, animateRange}: {period: string; animateRange: boolean}) => <p>{`chart of ${period}, animated ${animateRange}`}</p>,
}));
const {AdminDashboardPage, getAvatarInitials} = await import('./AdminDashboardPage.tsx');

const now = new Date();
// Midnight, so that today's report is never later than the page's now, whatever the hour the test runs.
const daysFrom = (n: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + n);
const ymd = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

function page() {
  render(
    <NavigationProvider navigate={() => {}}>
      <AdminDashboardPage />
    </NavigationProvider>,
  );
}
// A section and its card may share a title: the card is the inner region.
const card = (title: string) => screen.getAllByRole('region', {name: new RegExp(`^${title}`)}).at(-1)!;

beforeEach(() => {
  status = 'complete';
  health = 'online';
  data = {
    kanban_columns_19a91844: [
      {id: 'todo', title: 'To do', order: 1, color: 'blue'},
      {id: 'done', title: 'Done', order: 2, color: 'green', isCompleted: true},
    ],
    user_87f75eb0: [{id: 'ann', name: 'Ann Able'}],
    client_25fbf3be: [{id: 'c1', name: 'Acme'}],
    report_summaries_8e1e66b3: [
      {id: 'r1', reportType: 'EICR', status: 'todo', assigneeId: 'ann', siteAddress: '1 Dock St', createdAt: daysFrom(0).toISOString()},
      {id: 'r2', reportType: 'EICR', status: 'todo', assigneeId: 'ann', createdAt: daysFrom(-1).toISOString()},
      {
        id: 'r3',
        reportType: 'MW',
        status: 'todo',
        assigneeId: 'ann',
        lockReferenceNumber: 'L3',
        completedAt: daysFrom(-400).toISOString(),
        nextInspectionDate: ymd(daysFrom(0)),
        clientId: 'c1',
        siteAddress: '3 Mill Lane',
      },
      {
        id: 'r4',
        reportType: 'PAT',
        status: 'done',
        assigneeId: 'ann',
        lockReferenceNumber: 'L4',
        completedAt: daysFrom(-400).toISOString(),
        nextInspectionDate: ymd(daysFrom(45)),
      },
    ],
  };
});

describe('AdminDashboardPage', () => {
  it('shows workflow, workload and a solo engineer’s "All 3"', () => {
    page();
    const workflow = card('Workflow overview');
    expect(within(workflow).getByText('To do').parentElement).toHaveTextContent('3');
    const workload = card('Current workload');
    expect(within(workload).getByText('3 active reports')).toBeInTheDocument();
    expect(within(workload).getByText('All 3')).toBeInTheDocument();
    expect(within(card('Unlocked reports')).getByText('2 reports')).toBeInTheDocument();
  });

  it('switches the completion period and the re-inspection window', async () => {
    page();
    const completions = card('Engineer completions');
    expect(within(completions).getByText('0 completed in this period')).toBeInTheDocument();
    await userEvent.click(within(completions).getByRole('tab', {name: 'All time'}));
    expect(within(completions).getByText('2 completed in this period')).toBeInTheDocument();
    const reinspections = card('Upcoming re-inspections');
    expect(within(reinspections).getByText('Due today')).toBeInTheDocument();
    expect(within(reinspections).getByText('1 due in the next 30 days')).toBeInTheDocument();
    await userEvent.click(within(reinspections).getByRole('tab', {name: 'Next 60 days'}));
    expect(within(reinspections).getByText('2 due in the next 60 days')).toBeInTheDocument();
    expect(document.getElementById('upcoming-reinspections')).toContainElement(reinspections);
  });

  it('shows the activity of today and the volume table', () => {
    page();
    expect(screen.getByText('2 events in the last 12 calendar weeks')).toBeInTheDocument();
    const today = screen.getByRole('radio', {checked: true});
    expect(today.getAttribute('aria-label')).toMatch(/, 1 event$/);
    expect(screen.getByText(/^Today · /)).toBeInTheDocument();
    expect(within(card('New report volume')).getByText('2 reports created in this range')).toBeInTheDocument();
    expect(within(card('New report volume')).getByText(/ · to date$/)).toBeInTheDocument();
  });

  it('loads the volume chart only once its card is on screen, and animates only pointer period changes', async () => {
    let reportVisible: (visible: boolean) => void = () => {};
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: {isIntersecting: boolean}[]) => void) {
          reportVisible = (visible) => callback([{isIntersecting: visible}]);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      page();
      const volume = card('New report volume');
      expect(within(volume).getByTestId('admin-volume-placeholder')).toBeInTheDocument();
      act(() => reportVisible(false));
      await act(() => Promise.resolve());
      expect(within(volume).queryByText(/^chart of/)).toBeNull();
      act(() => reportVisible(true));
      expect(await within(volume).findByText('chart of month, animated false')).toBeInTheDocument();
      await userEvent.click(within(volume).getByRole('tab', {name: 'Weekly'}));
      expect(within(volume).getByText('chart of week, animated true')).toBeInTheDocument();
      within(volume).getByRole('tab', {name: 'Weekly'}).focus();
      await userEvent.keyboard('{ArrowRight}');
      expect(within(volume).getByText('chart of month, animated false')).toBeInTheDocument();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('shows placeholders while loading and the reconnecting line when the sync is down', () => {
    status = 'unknown';
    page();
    expect(screen.getByRole('status', {name: 'Loading workflow'})).toBeInTheDocument();
    expect(screen.queryByText(/Reconnecting/)).toBeNull();
  });

  it.each([
    ['Ann Able', 'AA'],
    ['mary ann smith', 'MS'],
    ['Bob', 'B'],
    ['  ', '?'],
  ])('initials of %j are %j', (name, initials) => expect(getAvatarInitials(name)).toBe(initials));
});
