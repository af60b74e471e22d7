import {useEffect, useMemo, useState, type ReactNode} from 'react';
import {BarChart3Icon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {getReportPath, getReportTypeShortLabel} from '../../data/reportTypes.ts';
import {useSyncHealth} from '../../platform/networkState.ts';
import {Link} from '../../platform/router.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {cn} from '../../ui/cn.ts';
import {SegmentedControl} from '../../ui/SegmentedControl.tsx';
import {
  addLocalDays,
  buildAdminReports,
  computeAdminDashboardMetrics,
  formatShare,
  startOfLocalDay,
  type AdminColumn,
  type AdminDashboardMetrics,
  type AdminReport,
  type AdminSummary,
  type AdminUser,
  type CompletionPeriod,
  type InspectionWindow,
} from '../model/adminMetrics.ts';
import {ActivityMap, NewReportVolumeCard} from './ActivityCards.tsx';
import {combineLoadStates, DashboardCard, LoadStateGate, type LoadState} from './DashboardCard.tsx';

const KANBAN_COLOURS = new Set(['blue', 'cyan', 'gray', 'green', 'indigo', 'pink', 'purple', 'red', 'amber', 'orange', 'teal']);
const count = (n: number) => n.toLocaleString('en-GB');
const plural = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;
const shortDate = (d: Date) => d.toLocaleDateString('en-GB', {day: 'numeric', month: 'short', year: 'numeric'});
const reportTitle = (r: Pick<AdminReport, 'siteAddress' | 'id'>) => r.siteAddress || `Report ${r.id.slice(0, 6)}`;

/** The first letters of the first and last words, at most two, upper case; "?" without a name. */
export function getAvatarInitials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const letters = words.length === 1 ? words[0]!.charAt(0) : `${words[0]!.charAt(0)}${words.at(-1)!.charAt(0)}`;
  return letters.toUpperCase();
}

/** The time now, renewed at each local midnight so that day-based figures roll over on an open page. */
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setTimeout(() => setNow(new Date()), addLocalDays(startOfLocalDay(now), 1).getTime() - Date.now() + 50);
    return () => clearTimeout(timer);
  }, [now]);
  return now;
}

function ColourDot({color}: {color?: string | null}) {
  const key = color && KANBAN_COLOURS.has(color) ? color : 'gray';
  return <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{backgroundColor: `var(--kanban-board-circle-${key})`}} />;
}

function EngineerRows({rows, total, completed = false}: {rows: readonly (AdminUser & {count: number})[]; total: number; completed?: boolean}) {
  const solo = rows.length <= 1;
  return (
    <ul className="grid gap-2">
      {rows.map((row) => (
        <li key={row.id} className={cn('grid gap-1 rounded-md p-1.5', completed && 'bg-green-500/5')}>
          <span className="flex items-center gap-2 text-sm">
            <span className="flex size-7 items-center justify-center rounded-full bg-muted text-xs font-semibold">{getAvatarInitials(row.name)}</span>
            <span className="min-w-0 flex-1 truncate">{row.name}</span>
            <span
              className="font-medium"
              aria-label={completed ? plural(row.count, 'report completed', 'reports completed') : plural(row.count, 'report', 'reports')}
            >
              {solo && total > 0 && row.count === total ? `All ${count(row.count)}` : count(row.count)}
            </span>
          </span>
          {!solo && total > 0 ? (
            <span className="h-1.5 overflow-hidden rounded-full bg-muted">
              <span className={cn('block h-full rounded-full', completed ? 'bg-green-600' : 'bg-primary')} style={{width: `${(row.count / total) * 100}%`}} />
            </span>
          ) : null}
        </li>
      ))}
    </ul>
  );
}

function More({n, one, many, children}: {n: number; one: string; many: string; children: ReactNode}) {
  if (n <= 0) return null;
  return (
    <details>
      <summary className="cursor-pointer text-sm text-muted-foreground">{plural(n, one, many)}</summary>
      <div className="mt-2">{children}</div>
    </details>
  );
}

function WorkflowOverviewCard({m, state}: {m: AdminDashboardMetrics; state: LoadState}) {
  return (
    <DashboardCard title="Workflow overview" description="Reports in each Planner stage">
      <LoadStateGate state={state} label="workflow">
        <div className="grid gap-4 sm:grid-cols-2">
          <div>
            <p className="mb-2 text-sm font-medium">Planner stages</p>
            {m.workflow.length === 0 ? (
              <p className="text-sm text-muted-foreground">No Planner stages yet.</p>
            ) : (
              <ul className="grid gap-1.5">
                {m.workflow.map((c) => (
                  <li key={c.id} className="flex items-center gap-2 text-sm">
                    <ColourDot color={c.color} />
                    <span className="flex-1 truncate">{c.title}</span>
                    <span className={c.count === 0 ? 'text-muted-foreground' : 'font-medium'}>{count(c.count)}</span>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <div>
            <p className="mb-2 text-sm font-medium">Other report totals</p>
            <ul className="grid gap-1.5 text-sm">
              <li className="flex items-center gap-2">
                <span aria-hidden className="size-2.5 rounded-full bg-amber-500" />
                <span className="flex-1">Uncategorized</span>
                <span className="font-medium">{count(m.uncategorizedCount)}</span>
              </li>
              <li className="flex items-center gap-2">
                <span aria-hidden className="size-2.5 rounded-full bg-muted-foreground" />
                <span className="flex-1">Archived</span>
                <span className="font-medium">{count(m.archivedCount)}</span>
              </li>
            </ul>
          </div>
        </div>
      </LoadStateGate>
    </DashboardCard>
  );
}

function UnlockedReportsCard({m, state}: {m: AdminDashboardMetrics; state: LoadState}) {
  return (
    <DashboardCard
      title="Unlocked reports"
      description="Not yet locked · includes archived reports"
      badge={state === 'ready' ? plural(m.unlocked.length, 'report', 'reports') : undefined}
      action={
        state === 'ready' ? (
          <Link href="/certificates?lock=unlocked" className="text-sm font-medium text-primary">
            View all
          </Link>
        ) : undefined
      }
    >
      <LoadStateGate state={state} label="unlocked reports">
        {m.unlocked.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            {m.totalCount === 0 ? 'No reports created yet. New drafts will appear here.' : 'All reports are locked. New drafts will appear here.'}
          </p>
        ) : (
          <ul aria-label="Recently created unlocked reports" className="grid gap-1.5">
            {m.unlocked.slice(0, 4).map((r) => {
              const created = r.createdAt ? new Date(r.createdAt) : null;
              return (
                <li key={r.id}>
                  <Link href={getReportPath(r.reportType, r.id) ?? '/certificates'} className="flex items-center gap-2 rounded p-1 text-sm hover:bg-muted">
                    <span className="min-w-0 flex-1">
                      <span className="block truncate">{reportTitle(r)}</span>
                      {created ? <span className="text-xs text-muted-foreground">Created {shortDate(created)}</span> : null}
                    </span>
                    <span className="rounded border px-1.5 text-xs">{getReportTypeShortLabel(r.reportType)}</span>
                  </Link>
                </li>
              );
            })}
          </ul>
        )}
      </LoadStateGate>
    </DashboardCard>
  );
}

function CurrentWorkloadCard({m, state}: {m: AdminDashboardMetrics; state: LoadState}) {
  const total = m.workload.reduce((sum, u) => sum + u.count, 0);
  return (
    <DashboardCard
      title="Current workload"
      description="Non-archived reports outside completed Planner stages"
      badge={state === 'ready' ? plural(m.activeCount, 'active report', 'active reports') : undefined}
    >
      <LoadStateGate state={state} label="team workload">
        {m.workload.length === 0 ? (
          <p className="text-sm text-muted-foreground">No engineers in this workspace.</p>
        ) : (
          <EngineerRows rows={m.workload.slice(0, 3)} total={total} />
        )}
        <More n={m.workload.length - 3} one="more engineer" many="more engineers">
          <EngineerRows rows={m.workload.slice(3)} total={total} />
        </More>
        <div className="flex items-center justify-between border-t pt-2 text-sm">
          <span>Unassigned</span>
          <span className="font-medium">{count(m.unassignedCount)}</span>
        </div>
        {m.unavailableAssigneeCount > 0 ? (
          <p className="text-xs text-muted-foreground">{count(m.unavailableAssigneeCount)} assigned to engineers unavailable in this workspace.</p>
        ) : null}
      </LoadStateGate>
    </DashboardCard>
  );
}

const SHARE_COLOURS: Record<string, string> = {
  EICR: 'var(--chart-3)',
  EIC: 'var(--chart-2)',
  COC: 'var(--chart-1)',
  MW: 'var(--color-violet-500)',
  SATR: 'var(--color-amber-600)',
  EVC: 'var(--color-cyan-700)',
  FA: 'var(--color-rose-600)',
  PAT: 'var(--color-teal-600)',
  VTC: 'var(--chart-4)',
  DN: 'var(--chart-5)',
  EL_LOGBOOK: 'var(--color-sky-700)',
  EL_TEST: 'var(--color-green-700)',
  ELI: 'var(--color-fuchsia-600)',
};

function ReportTypesCard({m, state}: {m: AdminDashboardMetrics; state: LoadState}) {
  const [highlight, setHighlight] = useState<string | null>(null);
  const only = m.reportTypes.length === 1;
  return (
    <DashboardCard title="Report types" description="Share of all reports · includes archived reports">
      <LoadStateGate state={state} label="report types">
        {m.totalCount === 0 ? (
          <p className="text-sm text-muted-foreground">No reports created yet.</p>
        ) : (
          <>
            <p className="text-sm">
              {plural(m.totalCount, 'report', 'reports')} across {plural(m.reportTypes.length, 'type', 'types')}
            </p>
            <div className="flex h-3 overflow-hidden rounded-full" aria-hidden>
              {m.reportTypes.map((t) => (
                <span
                  key={t.type}
                  style={{width: `${(t.count / m.totalCount) * 100}%`, backgroundColor: SHARE_COLOURS[t.type] ?? 'var(--muted-foreground)'}}
                  className={cn('transition-opacity', highlight && highlight !== t.type && 'opacity-35')}
                />
              ))}
            </div>
            <div className="flex flex-wrap gap-2">
              {m.reportTypes.map((t) => {
                const label = getReportTypeShortLabel(t.type) ?? t.type;
                const share = formatShare(t.count, m.totalCount, only);
                return (
                  <button
                    key={t.type}
                    type="button"
                    aria-pressed={highlight === t.type}
                    aria-label={`${label}, ${plural(t.count, 'report', 'reports')}, ${share}`}
                    onClick={() => setHighlight((h) => (h === t.type ? null : t.type))}
                    className={cn('flex items-center gap-1.5 rounded-full border px-2 py-0.5 text-xs', highlight === t.type && 'border-primary')}
                  >
                    <span aria-hidden className="size-2 rounded-full" style={{backgroundColor: SHARE_COLOURS[t.type]}} />
                    {label} <span className="font-medium">{count(t.count)}</span> <span className="text-muted-foreground">{share}</span>
                  </button>
                );
              })}
            </div>
            <p className="text-xs text-muted-foreground">Select a type to highlight its share.</p>
          </>
        )}
      </LoadStateGate>
    </DashboardCard>
  );
}

const PERIOD_RANGE = (period: CompletionPeriod, now: Date) =>
  period === 'week' ? 'This week · Monday to today' : period === 'month' ? now.toLocaleDateString('en-GB', {month: 'long', year: 'numeric'}) : 'All time';

function EngineerCompletionsCard(props: {
  m: AdminDashboardMetrics;
  state: LoadState;
  period: CompletionPeriod;
  onPeriod: (p: CompletionPeriod) => void;
  now: Date;
}) {
  const {m, state, period, onPeriod, now} = props;
  const total = m.completions.reduce((sum, u) => sum + u.count, 0) + m.unavailableCompletionCount;
  return (
    <DashboardCard
      title="Engineer completions"
      description={`${PERIOD_RANGE(period, now)} · locked reports, including archived`}
      action={
        <SegmentedControl
          ariaLabel="Engineer completion period"
          value={period}
          onValueChange={(v) => onPeriod(v as CompletionPeriod)}
          options={[
            {value: 'week', label: 'This week'},
            {value: 'month', label: 'This month'},
            {value: 'all', label: 'All time'},
          ]}
        />
      }
    >
      <LoadStateGate state={state} label="engineer completions">
        <p className="text-sm font-medium">{count(total)} completed in this period</p>
        {m.completions.length === 0 ? (
          <p className="text-sm text-muted-foreground">No engineer completions in this period.</p>
        ) : (
          <EngineerRows rows={m.completions.slice(0, 5)} total={total} completed />
        )}
        <More n={m.completions.length - 5} one="more engineer" many="more engineers">
          <EngineerRows rows={m.completions.slice(5)} total={total} completed />
        </More>
        {m.unavailableCompletionCount > 0 ? (
          <p className="text-xs text-muted-foreground">{count(m.unavailableCompletionCount)} without an engineer available in this workspace.</p>
        ) : null}
      </LoadStateGate>
    </DashboardCard>
  );
}

function ReinspectionRows({rows}: {rows: AdminDashboardMetrics['inspections']}) {
  return (
    <ul className="grid gap-1.5">
      {rows.map(({report, due, days}) => (
        <li key={report.id}>
          <Link href={getReportPath(report.reportType, report.id) ?? '/certificates'} className="flex items-center gap-2 rounded p-1 text-sm hover:bg-muted">
            <span className="min-w-0 flex-1">
              <span className="block truncate">{reportTitle(report)}</span>
              <span className="text-xs text-muted-foreground">{[report.clientName, shortDate(due)].filter(Boolean).join(' · ')}</span>
            </span>
            <span
              className={cn(
                'rounded-full px-2 py-0.5 text-xs',
                days === 0
                  ? 'bg-destructive/15 text-destructive'
                  : days <= 7
                    ? 'bg-amber-500/15 text-amber-700 dark:text-amber-300'
                    : 'bg-muted text-muted-foreground',
              )}
            >
              {days === 0 ? 'Due today' : days === 1 ? 'In 1 day' : `In ${days} days`}
            </span>
          </Link>
        </li>
      ))}
    </ul>
  );
}

function UpcomingReinspectionsCard(props: {
  m: AdminDashboardMetrics;
  state: LoadState;
  window: InspectionWindow;
  onWindow: (w: InspectionWindow) => void;
  now: Date;
}) {
  const {m, state, window, onWindow, now} = props;
  return (
    <DashboardCard
      title="Upcoming re-inspections"
      description={`Today through ${shortDate(addLocalDays(startOfLocalDay(now), window))} · overdue not included`}
      action={
        <SegmentedControl
          ariaLabel="Re-inspection window"
          value={String(window)}
          onValueChange={(v) => onWindow(Number(v) as InspectionWindow)}
          options={[30, 60, 90].map((w) => ({value: String(w), label: `${w} days`, ariaLabel: `Next ${w} days`}))}
        />
      }
    >
      <LoadStateGate state={state} label="re-inspections">
        {m.inspections.length === 0 ? (
          <p className="text-sm text-muted-foreground">No re-inspections due in the next {window} days.</p>
        ) : (
          <>
            <p className="text-sm font-medium">
              {count(m.inspections.length)} due in the next {window} days
            </p>
            <ReinspectionRows rows={m.inspections.slice(0, 4)} />
            <More n={m.inspections.length - 4} one="more re-inspection" many="more re-inspections">
              <ReinspectionRows rows={m.inspections.slice(4)} />
            </More>
          </>
        )}
      </LoadStateGate>
    </DashboardCard>
  );
}

/** "/admin/dashboard": the company's workflow, workload, completions, re-inspections and activity. */
export function AdminDashboardPage() {
  const {user} = useAuth();
  const companyId = user?.companyId ?? 'no-company';
  const [columns, columnsStatus] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyId}), LIST_QUERY_OPTIONS);
  const [summaries, summariesStatus] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId}), LIST_QUERY_OPTIONS);
  const [clients] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const [users, usersStatus] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), LIST_QUERY_OPTIONS);
  const health = useSyncHealth();
  const now = useNow();
  const [period, setPeriod] = useState<CompletionPeriod>('month');
  const [window, setWindow] = useState<InspectionWindow>(30);

  const reports = useMemo(
    () => buildAdminReports((summaries ?? []) as readonly AdminSummary[], (clients ?? []) as readonly {id: string; name: string}[]),
    [summaries, clients],
  );
  const metrics = useMemo(
    () =>
      computeAdminDashboardMetrics({
        reports,
        columns: (columns ?? []) as readonly AdminColumn[],
        users: (users ?? []) as readonly AdminUser[],
        now,
        completionPeriod: period,
        inspectionWindow: window,
      }),
    [reports, columns, users, now, period, window],
  );
  const summaryState = combineLoadStates([summariesStatus]);
  const workflowState = combineLoadStates([summariesStatus, columnsStatus]);
  const workloadState = combineLoadStates([summariesStatus, columnsStatus, usersStatus]);
  const completionState = combineLoadStates([summariesStatus, usersStatus]);

  return (
    <div className="mx-auto grid max-w-6xl gap-6 p-4 md:p-6" data-testid="admin-dashboard">
      <header className="flex items-start gap-3">
        <span className="flex size-10 items-center justify-center rounded-xl bg-primary/10 text-primary">
          <BarChart3Icon aria-hidden className="size-5" />
        </span>
        <div>
          <h1 className="text-2xl font-semibold">Admin Dashboard</h1>
          <p className="text-muted-foreground">Monitor key metrics, track team performance, and gain actionable insights.</p>
        </div>
      </header>
      {summaryState === 'ready' && health.status !== 'online' ? (
        <p role="status" className="text-sm text-muted-foreground">
          Reconnecting · showing saved reports. Updates resume when connected.
        </p>
      ) : null}
      <section aria-labelledby="admin-workflow" className="grid gap-3">
        <h2 id="admin-workflow" className="text-lg font-semibold">
          Workflow overview
        </h2>
        <WorkflowOverviewCard m={metrics} state={workflowState} />
      </section>
      <section aria-labelledby="admin-workload" className="grid gap-3">
        <h2 id="admin-workload" className="text-lg font-semibold">
          Reports &amp; team workload
        </h2>
        <div className="grid gap-4 md:grid-cols-2">
          <UnlockedReportsCard m={metrics} state={summaryState} />
          <CurrentWorkloadCard m={metrics} state={workloadState} />
        </div>
      </section>
      <section aria-labelledby="admin-activity" className="grid gap-3">
        <h2 id="admin-activity" className="text-lg font-semibold">
          Report activity
        </h2>
        <ActivityMap reports={reports} now={now} state={summaryState} />
      </section>
      <section aria-labelledby="admin-analytics" className="grid gap-3">
        <h2 id="admin-analytics" className="text-lg font-semibold">
          Analytics &amp; performance
        </h2>
        <div className="grid gap-4 md:grid-cols-2">
          <NewReportVolumeCard reports={reports} now={now} state={summaryState} />
          <ReportTypesCard m={metrics} state={summaryState} />
          <EngineerCompletionsCard m={metrics} state={completionState} period={period} onPeriod={setPeriod} now={now} />
          <div id="upcoming-reinspections" className="scroll-mt-24">
            <UpcomingReinspectionsCard m={metrics} state={summaryState} window={window} onWindow={setWindow} now={now} />
          </div>
        </div>
      </section>
    </div>
  );
}
