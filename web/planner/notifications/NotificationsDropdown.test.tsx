import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';

// The bell over a stand-in replica and journal: who sees it, what it counts, and that
// "Acknowledge" writes this member's acknowledgement once.
const iso = (offset: number, years = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  d.setFullYear(d.getFullYear() + years);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
let data: Record<string, unknown[]> = {};
let role = 'admin';
const written: {mutator: {mutatorName: string}; args: Record<string, unknown>}[] = [];
const queried: string[] = [];
vi.mock('../../sync/useSyncQuery.ts', () => ({
  useSyncQuery: (name: string, options: {enabled?: boolean}) => {
    if (options.enabled) queried.push(name);
    return [options.enabled ? (data[name] ?? []) : [], {type: 'complete'}];
  },
  LIST_QUERY_OPTIONS: {},
}));
vi.mock('../../data/queries.ts', () => ({
  namedQueries: new Proxy({}, {get: (_target, name: string) => () => name}),
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'me', companyId: 'co', role}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
vi.mock('../../sync/preloading.ts', () => ({preloadReport: async () => undefined}));
vi.mock('../../output/email/ReinspectionEmailDialog.tsx', () => ({ReinspectionEmailDialog: () => null}));
vi.mock('../../offline/journal.ts', () => ({
  runJournaledMutation: async (_client: unknown, request: (typeof written)[number]) => {
    written.push(request);
    return 'queued';
  },
}));
const {NotificationsDropdown} = await import('./NotificationsDropdown.tsx');

const failure = {certificateType: 'EICR', reference: 'EICR-1', email: 'bounce@acme.test', attemptId: 'a1'};
function bell(rows: unknown[] = []) {
  const acknowledge = vi.fn();
  render(
    <NavigationProvider navigate={() => {}}>
      <NotificationsDropdown emailFailures={{rows: rows as never, acknowledge}} />
    </NavigationProvider>,
  );
  return acknowledge;
}

beforeEach(() => {
  role = 'admin';
  data = {};
  written.length = 0;
  queried.length = 0;
});

describe('NotificationsDropdown', () => {
  it('shows no bell to an employee without undelivered e-mails, and runs no reminder query', () => {
    role = 'employee';
    data.testing_equipment_b87554ee = [{id: 'm1', companyId: 'co', instrumentType: 'MFT', calibrationDate: iso(-400)}];
    bell();
    expect(screen.queryByRole('button', {name: /unread notifications/})).toBeNull();
    expect(queried).toEqual([]);
  });

  it('shows an employee only their undelivered e-mails', async () => {
    role = 'employee';
    const acknowledge = bell([failure]);
    await userEvent.click(screen.getByRole('button', {name: '1 unread notifications'}));
    expect(screen.getByText('EICR EICR-1 · bounce@acme.test')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('menuitem', {name: 'Dismiss notification for bounce@acme.test'}));
    expect(acknowledge).toHaveBeenCalledWith(failure);
  });

  it('shows an admin with nothing due the bell and "No notifications"', async () => {
    bell();
    await userEvent.click(screen.getByRole('button', {name: '0 unread notifications'}));
    expect(screen.getByText('No notifications')).toBeInTheDocument();
    expect(screen.queryByTestId('notifications-badge')).toBeNull();
  });

  it('counts calibrations, re-inspections and open QS notices, and acknowledges one once', async () => {
    data = {
      testing_equipment_b87554ee: [
        {id: 'm1', companyId: 'co', instrumentType: 'Multifunction tester', make: 'Megger', model: 'MFT1741', serialNumber: 'S9', calibrationDate: iso(15, -1)},
        {id: 'm2', companyId: 'co', instrumentType: 'Loop tester', calibrationDate: iso(-10)},
      ],
      instrument_calibration_notification_acks_d124ed6d: [],
      report_summaries_8e1e66b3: [{id: 'r1', companyId: 'co', reportType: 'EICR', siteAddress: '', lockReferenceNumber: 'L', nextInspectionDate: iso(0)}],
      qs_notifications_9b44d900: [
        {
          id: 'q1',
          companyId: 'co',
          reportId: 'r1',
          reportType: 'EICR',
          status: 'issue_detected',
          faultSummary: [{type: 'C2', count: 2}],
          createdAt: new Date().toISOString(),
        },
        {id: 'q2', companyId: 'co', reportId: 'r2', reportType: 'EIC', status: 'resolved', createdAt: new Date().toISOString()},
      ],
    };
    bell();
    await userEvent.click(screen.getByRole('button', {name: '3 unread notifications'}));
    expect(screen.getByText('Megger MFT1741')).toBeInTheDocument();
    expect(screen.getByText('Due in 15 days')).toBeInTheDocument();
    expect(screen.getByText('Due today')).toBeInTheDocument();
    expect(screen.getByText('C2 (2)')).toBeInTheDocument();
    expect(screen.getByText('Issues resolved')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('menuitem', {name: 'Acknowledge inspection at this property'}));
    await waitFor(() => expect(written).toHaveLength(1));
    expect(written[0]!.args).toMatchObject({reportId: 'r1', nextInspectionDate: iso(0), userId: 'me', companyId: 'co'});
  });
});
