import '../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';

// The home page over a stand-in replica: which visits and jobs it shows, who is offered
// "New Report", and the notice of a type still to come.
const today = new Date();
const day = (offset: number) => {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
let data: Record<string, unknown[]> = {};
let allowed = true;
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: (name: string) => [data[name] ?? [], {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../../data/queries.ts', () => ({
  namedQueries: {report_summaries_8e1e66b3: () => 'summaries', client_25fbf3be: () => 'clients', kanban_columns_19a91844: () => 'columns'},
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'me', companyId: 'co'}})}));
vi.mock('../../certificates/kit/usePermissions.tsx', () => ({usePermissions: () => ({role: 'employee', can: () => allowed})}));
vi.mock('../../certificates/creation/StartFromTemplateDialog.tsx', () => ({StartFromTemplateDialog: () => null}));
const {DashboardPage} = await import('./DashboardPage.tsx');

function page() {
  const navigate = vi.fn();
  render(
    <NavigationProvider navigate={navigate}>
      <DashboardPage />
    </NavigationProvider>,
  );
  return navigate;
}

beforeEach(() => {
  allowed = true;
  data = {
    columns: [
      {id: 'todo', title: 'To do', order: 1, color: 'blue'},
      {id: 'done', title: 'Done', order: 2},
    ],
    clients: [{id: 'c1', name: 'Acme Lettings'}],
    summaries: [
      {id: 'r1', reportType: 'EICR', assigneeId: 'me', clientId: 'c1', siteAddress: '1 Dock St', status: 'todo', scheduledDate: day(0)},
      {id: 'r2', reportType: 'MW', assigneeId: 'me', siteAddress: '2 Mill Lane', status: 'done', scheduledDate: day(1)},
      {id: 'r3', reportType: 'PAT', assigneeId: 'me', scheduledDate: day(-1)},
      {id: 'r4', reportType: 'EIC', assigneeId: 'someone', siteAddress: '9 Elm Rd', scheduledDate: day(2)},
    ],
  };
});

describe('DashboardPage', () => {
  it('shows the member’s visits from today on and their jobs outside the completed column', () => {
    page();
    const schedule = screen.getByTestId('upcoming-schedule');
    expect(within(schedule).getByText('Next 2 scheduled site visits')).toBeInTheDocument();
    const visits = within(schedule).getAllByRole('link', {name: /^View report/});
    expect(visits.map((a) => a.getAttribute('aria-label'))).toEqual([
      'View report for 1 Dock St scheduled Today',
      'View report for 2 Mill Lane scheduled Tomorrow',
    ]);
    expect(visits[0]).toHaveTextContent('🔥 Today');
    expect(within(schedule).getByRole('link', {name: 'Open map for 1 Dock St'})).toHaveAttribute('href', 'https://www.google.com/maps?q=1%20Dock%20St');
    const jobs = screen.getByTestId('active-reports');
    expect(within(jobs).getByText('2 reports in progress')).toBeInTheDocument();
    expect(
      within(jobs)
        .getAllByRole('link')
        .map((a) => a.getAttribute('aria-label')),
    ).toEqual(['View report for 1 Dock St - Acme Lettings', 'View report for Untitled Report - No client']);
  });

  it('shows the empty states', () => {
    data.summaries = [];
    page();
    expect(screen.getByText('No upcoming visits')).toBeInTheDocument();
    expect(screen.getByText('All caught up!')).toBeInTheDocument();
  });

  it('offers no new report without the permission', () => {
    allowed = false;
    page();
    expect(screen.queryByRole('button', {name: 'Create new report'})).toBeNull();
  });

  it('tells of the solar array test instead of creating one', {timeout: 30_000}, async () => {
    const navigate = page();
    await userEvent.click(screen.getByRole('button', {name: 'Create new report'}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Solar PV/}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Solar Array Test/}));
    expect(await screen.findByRole('alertdialog', {name: 'Solar Array Test - Coming Soon'})).toHaveTextContent('VITE_SOLAR_ARRAY_TEST_ENABLED');
    await userEvent.click(screen.getByRole('button', {name: 'OK'}));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(navigate).not.toHaveBeenCalled();
  });
});
