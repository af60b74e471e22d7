import {useMemo, useState} from 'react';
import {CalendarClockIcon, ClipboardListIcon, MapIcon, MapPinIcon, UserIcon} from 'lucide-react';
import {getReportPath, getReportTypeShortLabel} from '../../data/reportTypes.ts';
import {MAP_SEARCH_URL} from '../../platform/config.ts';
import {Link} from '../../platform/router.tsx';
import {useReportPreloadScope} from '../../sync/useReportPreloadScope.ts';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {formatVisitDay, scheduledDay, type ActiveJob, type DashboardReport} from '../model/dashboard.ts';

const VISITS_SHOWN = 5;
const JOBS_PAGE = 24;
const PRELOADED_JOBS = 6;
const FADE_FROM = 8;

/** Border and text colour of each type's badge; COC and the logbook keep the plain outline. */
const TYPE_BADGE_CLASSES: Record<string, string> = {
  EICR: 'border-blue-500/60 text-blue-700 dark:text-blue-300',
  EIC: 'border-purple-500/60 text-purple-700 dark:text-purple-300',
  MW: 'border-green-500/60 text-green-700 dark:text-green-300',
  SATR: 'border-amber-500/60 text-amber-700 dark:text-amber-300',
  EVC: 'border-violet-500/60 text-violet-700 dark:text-violet-300',
  FA: 'border-red-500/60 text-red-700 dark:text-red-300',
  PAT: 'border-cyan-500/60 text-cyan-700 dark:text-cyan-300',
  VTC: 'border-teal-500/60 text-teal-700 dark:text-teal-300',
  DN: 'border-red-500/60 text-red-700 dark:text-red-300',
  EL_TEST: 'border-amber-500/60 text-amber-700 dark:text-amber-300',
  ELI: 'border-violet-500/60 text-violet-700 dark:text-violet-300',
};

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** A Google Maps search for the address, in the map service the build names. */
export function mapSearchUrl(address: string): string {
  return `${MAP_SEARCH_URL}?q=${encodeURIComponent(address)}`;
}

function EmptyCard({title, text, tip}: {title: string; text: string; tip: string}) {
  return (
    <div className="rounded-xl border border-dashed p-6 text-center">
      <p className="font-medium">{title}</p>
      <p className="mt-1 text-sm text-muted-foreground">{text}</p>
      <p className="mt-3 text-xs text-muted-foreground">{tip}</p>
    </div>
  );
}

function WidgetHeading({title, summary, marker}: {title: string; summary: string; marker: string | null}) {
  return (
    <div className="mb-3 flex items-end justify-between gap-2">
      <div>
        <h3 className="text-lg font-semibold">{title}</h3>
        <p className="text-sm text-muted-foreground">{summary}</p>
      </div>
      {marker ? <Badge variant="secondary">{marker}</Badge> : null}
    </div>
  );
}

/** The member's next five site visits, today's and tomorrow's marked out. */
export function UpcomingScheduleWidget({visits, now}: {visits: readonly DashboardReport[]; now: Date}) {
  const shown = visits.slice(0, VISITS_SHOWN);
  const hidden = visits.length - shown.length;
  const summary = shown.length === 0 ? 'No scheduled visits' : `Next ${plural(shown.length, 'scheduled site visit', 'scheduled site visits')}`;
  return (
    <div data-testid="upcoming-schedule">
      <WidgetHeading title="Upcoming Schedule" summary={summary} marker={shown.length ? 'Scheduled' : null} />
      {shown.length === 0 ? (
        <EmptyCard
          title="No upcoming visits"
          text="Your schedule is clear. Perfect time to plan ahead or catch up on reports."
          tip="📅 Schedule visits in your reports to see them here"
        />
      ) : (
        <ul className="grid gap-2">
          {shown.map((visit) => {
            const label = formatVisitDay(scheduledDay(visit.scheduledDate) ?? '', now);
            const address = visit.siteAddress?.trim() || '';
            const soon = label === 'Today' ? 'today' : label === 'Tomorrow' ? 'tomorrow' : null;
            return (
              <li
                key={visit.id}
                className={cn(
                  'flex items-center gap-3 rounded-xl border bg-card p-3',
                  soon === 'today' && 'border-l-4 border-l-red-500',
                  soon === 'tomorrow' && 'border-l-4 border-l-amber-500',
                )}
              >
                <Link
                  href={getReportPath(visit.reportType, visit.id) ?? '/dashboard'}
                  aria-label={`View report for ${address || 'Site'} scheduled ${label}`}
                  className="min-w-0 flex-1"
                >
                  <span className="flex items-center gap-2 text-xs font-medium">
                    {soon ? (
                      <>
                        <span className={cn('size-2 animate-pulse rounded-full', soon === 'today' ? 'bg-red-500' : 'bg-amber-500')} />
                        {soon === 'today' ? '🔥 Today' : '⚡ Tomorrow'}
                      </>
                    ) : (
                      <>
                        <CalendarClockIcon className="size-3.5" aria-hidden /> {label}
                      </>
                    )}
                  </span>
                  <span className="mt-1 flex items-center gap-1 truncate font-medium">
                    <MapPinIcon className="size-3.5 shrink-0" aria-hidden /> {address || 'Site address not specified'}
                  </span>
                  <span className="flex items-center gap-1 truncate text-sm text-muted-foreground">
                    <UserIcon className="size-3.5 shrink-0" aria-hidden /> {visit.client?.name || 'No client assigned'}
                  </span>
                </Link>
                <Button variant="outline" size="sm" asChild>
                  <a
                    href={mapSearchUrl(address)}
                    target="_blank"
                    rel="noopener noreferrer"
                    referrerPolicy="no-referrer"
                    aria-label={`Open map for ${address || 'Site'}`}
                  >
                    <MapIcon aria-hidden /> Map
                  </a>
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {hidden > 0 ? <p className="mt-2 text-sm text-muted-foreground">+ {plural(hidden, 'more scheduled visit', 'more scheduled visits')}</p> : null}
    </div>
  );
}

/** The member's open jobs, 24 at a time; the first few are preloaded so that they open at once. */
export function ActiveReportsWidget({jobs}: {jobs: readonly ActiveJob[]}) {
  const [limit, setLimit] = useState(JOBS_PAGE);
  const shown = jobs.slice(0, limit);
  const hidden = jobs.length - shown.length;
  const preload = useMemo(() => jobs.slice(0, PRELOADED_JOBS).map((j) => ({reportType: j.reportType, reportId: j.id})), [jobs]);
  useReportPreloadScope(preload);
  const summary = jobs.length === 0 ? 'No active reports' : plural(jobs.length, 'report in progress', 'reports in progress');
  return (
    <div data-testid="active-reports">
      <WidgetHeading title="Active Reports" summary={summary} marker={jobs.length ? 'Active' : null} />
      {jobs.length === 0 ? (
        <EmptyCard
          title="All caught up!"
          text="You have no active reports. Great job staying on top of your work!"
          tip="💡 Tip: Create a new EICR to get started"
        />
      ) : (
        <>
          <div
            className={cn(
              'grid max-h-[600px] grid-cols-1 gap-3 overflow-y-auto sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4',
              shown.length > FADE_FROM && '[mask-image:linear-gradient(to_bottom,black_85%,transparent)]',
            )}
          >
            {shown.map((job) => (
              <Link
                key={job.id}
                href={getReportPath(job.reportType, job.id) ?? '/dashboard'}
                aria-label={`View report for ${job.siteAddress || 'Untitled Report'} - ${job.client?.name || 'No client'}`}
                className="grid gap-2 rounded-xl border bg-card p-3 hover:border-primary/60"
              >
                <span className="flex items-center justify-between gap-2">
                  <Badge variant="outline" className={TYPE_BADGE_CLASSES[job.reportType]}>
                    {getReportTypeShortLabel(job.reportType) ?? job.reportType}
                  </Badge>
                  {job.statusName !== null ? (
                    <span className="flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
                      <span
                        aria-hidden
                        className="size-2 shrink-0 rounded-full"
                        style={{backgroundColor: job.statusColor ? `var(--kanban-board-circle-${job.statusColor})` : 'var(--muted-foreground)'}}
                      />
                      <span className="truncate">{job.statusName}</span>
                    </span>
                  ) : null}
                </span>
                <span className="line-clamp-2 font-medium">{job.siteAddress || 'No address'}</span>
                <span className="truncate text-sm text-muted-foreground">{job.client?.name || 'No client'}</span>
              </Link>
            ))}
          </div>
          {shown.length > FADE_FROM ? <p className="mt-2 text-center text-xs text-muted-foreground">Scroll for more</p> : null}
          {hidden > 0 ? (
            <Button variant="outline" className="mt-3 w-full" onClick={() => setLimit((n) => n + JOBS_PAGE)}>
              <ClipboardListIcon aria-hidden /> Show more reports ({Math.min(JOBS_PAGE, hidden)} next)
            </Button>
          ) : null}
        </>
      )}
    </div>
  );
}
