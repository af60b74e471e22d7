import '../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../platform/router.tsx';

const preloads: unknown[][] = [];
vi.mock('../sync/useReportPreloadScope.ts', () => ({useReportPreloadScope: (requests: unknown[]) => preloads.push(requests)}));
const {ScheduleCalendar} = await import('./ScheduleCalendar.tsx');

const report = (id: string, scheduledDate: string | null, extra: Record<string, unknown> = {}) => ({
  id,
  reportType: 'EICR',
  scheduledDate,
  siteAddress: `${id} High Street`,
  assigneeId: null,
  assignee: null,
  client: {name: 'Acme Ltd'},
  ...extra,
});

function show(reports: ReturnType<typeof report>[], navigate = vi.fn()) {
  render(
    <NavigationProvider navigate={navigate}>
      <ScheduleCalendar reports={reports} />
    </NavigationProvider>,
  );
  return navigate;
}

const panel = () => within(screen.getByTestId('schedule-day-panel'));

beforeEach(() => {
  vi.useFakeTimers({toFake: ['Date'], now: new Date(2026, 2, 10, 12)});
  preloads.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('ScheduleCalendar', () => {
  it('opens on this month with dots, the month count and the prompt', () => {
    show([report('a', '2026-03-05'), report('b', '2026-03-05'), report('c', '2026-03-20'), report('d', '2026-04-02'), report('e', null)]);
    expect(screen.getByText('March 2026')).toBeTruthy();
    expect(screen.getByText('2 days')).toBeTruthy();
    const dots = Array.from(document.querySelectorAll<HTMLElement>('[data-schedule-dots]')).map((el) => [
      el.closest('button')!.textContent,
      el.dataset.scheduleDots,
    ]);
    // The grid shows the outside day of 2 April as well.
    expect(dots).toEqual([
      ['5', '2'],
      ['20', '1'],
      ['2', '1'],
    ]);
    expect(panel().getByText('Select a Date')).toBeTruthy();
    expect(panel().getByText('Dots indicate dates with scheduled reports')).toBeTruthy();
  });

  it('keeps its day buttons when the reports change, so focus in the grid survives a sync', () => {
    const view = render(
      <NavigationProvider navigate={vi.fn()}>
        <ScheduleCalendar reports={[report('a', '2026-03-05')]} />
      </NavigationProvider>,
    );
    const day = screen.getByRole('button', {name: /, 5 March 2026/});
    day.focus();
    view.rerender(
      <NavigationProvider navigate={vi.fn()}>
        <ScheduleCalendar reports={[report('a', '2026-03-05'), report('b', '2026-03-05')]} />
      </NavigationProvider>,
    );
    expect(screen.getByRole('button', {name: /, 5 March 2026/})).toBe(day);
    expect(document.activeElement).toBe(day);
    expect(day.querySelector<HTMLElement>('[data-schedule-dots]')!.dataset.scheduleDots).toBe('2');
  });

  it('shows a chosen day by assignee, follows the day buttons into the next month and opens a report', async () => {
    const user = userEvent.setup();
    const reports = [
      report('a', '2026-03-31', {assigneeId: 'u1', assignee: {name: 'Sam Jones'}}),
      report('b', '2026-03-31'),
      report('c', '2026-03-31', {assigneeId: 'u1', assignee: {name: 'Sam Jones'}}),
      ...Array.from({length: 12}, (_, i) => report(`m${i}`, '2026-03-31')),
    ];
    const navigate = show(reports);
    await user.click(screen.getByRole('button', {name: /31 March 2026/}));
    expect(panel().getByText('Tuesday, 31 March 2026')).toBeTruthy();
    expect(panel().getByText('15 reports scheduled')).toBeTruthy();
    const names = panel()
      .getAllByText(/^(Sam Jones|Unassigned)$/)
      .map((el) => el.textContent);
    expect(names).toEqual(['Sam Jones', 'Unassigned']);
    expect(panel().getByText('SJ')).toBeTruthy();
    expect(preloads.at(-1)).toHaveLength(12);

    await user.click(panel().getByText('a High Street', {selector: 'span.font-medium'}));
    expect(navigate).toHaveBeenCalledWith(expect.stringContaining('/a'));

    await user.click(panel().getByRole('button', {name: 'Next day'}));
    expect(panel().getByText('Wednesday, 1 April 2026')).toBeTruthy();
    expect(panel().getByText('0 reports scheduled')).toBeTruthy();
    expect(panel().getByText('No reports scheduled for this date')).toBeTruthy();
    expect(screen.getByText('April 2026')).toBeTruthy();
    expect(screen.getByText('0 days')).toBeTruthy();

    await user.click(panel().getByRole('button', {name: 'Previous day'}));
    expect(screen.getByText('March 2026')).toBeTruthy();
    expect(panel().getByText('Tuesday, 31 March 2026')).toBeTruthy();
    expect(panel().getByText('b High Street', {selector: 'span.font-medium'})).toBeTruthy();
  });
});
