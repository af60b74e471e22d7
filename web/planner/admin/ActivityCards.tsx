import {lazy, Suspense, useEffect, useMemo, useState} from 'react';
import {CheckCircle2Icon, FilePlus2Icon} from 'lucide-react';
import {getReportPath, getReportTypeShortLabel} from '../../data/reportTypes.ts';
import {Link} from '../../platform/router.tsx';
import {Card} from '../../ui/card.tsx';
import {cn} from '../../ui/cn.ts';
import {SegmentedControl} from '../../ui/SegmentedControl.tsx';
import {activityLevel, buildActivityCalendar, buildVolumeBuckets, type ActivityEvent, type AdminReport, type VolumePeriod} from '../model/adminMetrics.ts';
import {DashboardCard, LoadStateGate, type LoadState} from './DashboardCard.tsx';

const LEVEL_CLASSES = [
  'bg-foreground/8',
  'bg-emerald-700/25 dark:bg-emerald-400/25',
  'bg-emerald-700/45 dark:bg-emerald-400/45',
  'bg-emerald-700/65 dark:bg-emerald-400/65',
  'bg-emerald-700/85 dark:bg-emerald-400/85',
];
const ROW_LABELS = ['Mon', '', 'Wed', '', 'Fri', '', ''];
// The charting library is large: its module is fetched only once the volume card is on screen.
const DashboardVolumeChart = lazy(() => import('./DashboardVolumeChart.tsx'));
const count = (n: number) => n.toLocaleString('en-GB');
const plural = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;
const dayText = (d: Date) => d.toLocaleDateString('en-GB', {weekday: 'short', day: 'numeric', month: 'short', year: 'numeric'}).replace(',', '');
const sameDay = (a: Date, b: Date) => a.toDateString() === b.toDateString();

function EventRow({event}: {event: ActivityEvent}) {
  const {report} = event;
  const done = event.kind === 'completed';
  return (
    <li>
      <Link href={getReportPath(report.reportType, report.id) ?? '/certificates'} className="flex items-center gap-2 rounded p-1 text-sm hover:bg-muted">
        {done ? <CheckCircle2Icon aria-hidden className="size-4 text-green-600" /> : <FilePlus2Icon aria-hidden className="size-4 text-muted-foreground" />}
        <span className="min-w-0 flex-1">
          <span className="block truncate">{report.siteAddress || `Report ${report.id.slice(0, 6)}`}</span>
          <span className="text-xs text-muted-foreground">
            {getReportTypeShortLabel(report.reportType)} · {done ? 'Completed' : 'Created'}
          </span>
        </span>
        <span className="text-xs text-muted-foreground">{event.date.toLocaleTimeString('en-GB', {hour: '2-digit', minute: '2-digit'})}</span>
      </Link>
    </li>
  );
}

/** Twelve calendar weeks of created and completed reports, one square per day, with the chosen day's events. */
export function ActivityMap({reports, now, state}: {reports: readonly AdminReport[]; now: Date; state: LoadState}) {
  const calendar = useMemo(() => buildActivityCalendar(reports, now), [reports, now]);
  const [chosen, setChosen] = useState<string | null>(null);
  const last = calendar.days.at(-1)!;
  const selected = calendar.days.find((d) => d.date.toDateString() === chosen) ?? last;
  const halves = [calendar.days.slice(0, 42), calendar.days.slice(42)];
  const created = selected.events.filter((e) => e.kind === 'created').length;
  return (
    <Card className="p-4">
      <LoadStateGate state={state} label="report activity">
        <div className="grid gap-1">
          <p className="font-medium">{plural(calendar.total, 'event in the last 12 calendar weeks', 'events in the last 12 calendar weeks')}</p>
          <p className="text-sm text-muted-foreground">Created and completed reports</p>
        </div>
        <div className="mt-3 flex flex-wrap gap-6">
          <fieldset className="flex flex-col gap-4 sm:flex-row" role="radiogroup">
            <legend className="sr-only">Report activity by day</legend>
            {halves.map((half, h) => (
              <div key={h} className="flex gap-1">
                <div className="grid grid-rows-7 gap-[2px] pt-5 text-[10px] text-muted-foreground">
                  {ROW_LABELS.map((label, i) => (
                    <span key={i} className="h-6 leading-6">
                      {label}
                    </span>
                  ))}
                </div>
                <div className="grid grid-flow-col grid-rows-[auto_repeat(7,24px)] gap-[2px]">
                  {Array.from({length: Math.ceil(half.length / 7)}, (_, w) => {
                    const week = half.slice(w * 7, w * 7 + 7);
                    const previous = w > 0 ? half[(w - 1) * 7] : h > 0 ? halves[0]![35] : undefined;
                    const month = !previous || previous.date.getMonth() !== week[0]!.date.getMonth();
                    return [
                      <span key={`m${w}`} className="h-4 w-6 text-[10px] text-muted-foreground">
                        {month ? week[0]!.date.toLocaleDateString('en-GB', {month: 'short'}) : ''}
                      </span>,
                      ...week.map((day) => {
                        const isSelected = sameDay(day.date, selected.date);
                        return (
                          <button
                            key={day.date.toDateString()}
                            type="button"
                            role="radio"
                            aria-checked={isSelected}
                            aria-label={`${dayText(day.date)}, ${plural(day.events.length, 'event', 'events')}`}
                            onClick={() => setChosen(day.date.toDateString())}
                            className={cn(
                              'size-6 rounded-[4px]',
                              LEVEL_CLASSES[activityLevel(day.events.length)],
                              isSelected && 'outline-2 outline-offset-1 outline-primary',
                            )}
                          />
                        );
                      }),
                    ];
                  })}
                </div>
              </div>
            ))}
          </fieldset>
          <div role="status" className="min-w-56 flex-1">
            <p className="font-medium">{sameDay(selected.date, last.date) ? `Today · ${dayText(selected.date)}` : dayText(selected.date)}</p>
            <p className="text-sm text-muted-foreground">
              {selected.events.length === 0
                ? 'No reports created or completed.'
                : `${count(created)} created · ${count(selected.events.length - created)} completed`}
            </p>
            <ul className="mt-2 grid gap-1">
              {selected.events.slice(0, 5).map((e, i) => (
                <EventRow key={`${e.report.id}-${e.kind}-${i}`} event={e} />
              ))}
            </ul>
            {selected.events.length > 5 ? (
              <details>
                <summary className="cursor-pointer text-sm text-muted-foreground">{plural(selected.events.length - 5, 'more event', 'more events')}</summary>
                <ul className="mt-1 grid gap-1">
                  {selected.events.slice(5).map((e, i) => (
                    <EventRow key={`${e.report.id}-${e.kind}-more-${i}`} event={e} />
                  ))}
                </ul>
              </details>
            ) : null}
          </div>
        </div>
        <div className="mt-3 flex items-center gap-1 text-xs text-muted-foreground" aria-hidden>
          Less
          {LEVEL_CLASSES.map((c) => (
            <span key={c} className={cn('size-3 rounded-[3px]', c)} />
          ))}
          More
        </div>
      </LoadStateGate>
    </Card>
  );
}

function ChartPlaceholder() {
  return <div data-testid="admin-volume-placeholder" aria-hidden className="h-[200px] w-full rounded-md bg-muted" />;
}

/** True from the first time the element is on screen (at once where visibility cannot be observed). */
function useShownOnce(element: HTMLElement | null): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (shown || !element) return;
    if (typeof IntersectionObserver === 'undefined') {
      setShown(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setShown(true);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, shown]);
  return shown;
}

/** New reports per week or month, with the figures as a table. */
export function NewReportVolumeCard({reports, now, state}: {reports: readonly AdminReport[]; now: Date; state: LoadState}) {
  const [period, setPeriod] = useState<VolumePeriod>('month');
  const buckets = useMemo(() => buildVolumeBuckets(reports, period, now), [reports, period, now]);
  const total = buckets.reduce((sum, b) => sum + b.reports, 0);
  const [animateRange, setAnimateRange] = useState(false);
  const [chartSlot, setChartSlot] = useState<HTMLDivElement | null>(null);
  const shown = useShownOnce(chartSlot);
  const unit = period === 'week' ? 'week' : 'month';
  return (
    <DashboardCard
      title="New report volume"
      description={period === 'week' ? 'Last 8 calendar weeks · weeks start Monday' : 'Last 6 calendar months · includes archived reports'}
      action={
        <SegmentedControl
          ariaLabel="Report volume period"
          panelId="admin-volume-panel"
          value={period}
          onValueChange={(v, source) => {
            setAnimateRange(source === 'pointer');
            setPeriod(v as VolumePeriod);
          }}
          options={[
            {value: 'week', label: 'Weekly'},
            {value: 'month', label: 'Monthly'},
          ]}
        />
      }
    >
      <LoadStateGate state={state} label="report volume">
        <div id="admin-volume-panel" role="tabpanel" tabIndex={0} aria-labelledby={`admin-volume-panel-${period}`} className="grid gap-2">
          <p className="text-sm font-medium">{plural(total, 'report created in this range', 'reports created in this range')}</p>
          <div ref={setChartSlot} className="h-[200px]">
            {shown ? (
              <Suspense fallback={<ChartPlaceholder />}>
                <DashboardVolumeChart volume={buckets} period={period} animateRange={animateRange} />
              </Suspense>
            ) : (
              <ChartPlaceholder />
            )}
          </div>
          <details>
            <summary className="cursor-pointer text-sm text-muted-foreground">View chart data</summary>
            <table className="mt-2 w-full text-sm">
              <caption className="sr-only">New reports by {unit}</caption>
              <thead>
                <tr>
                  <th className="text-left font-medium">Period</th>
                  <th className="text-right font-medium">Reports</th>
                </tr>
              </thead>
              <tbody>
                {buckets.map((b, i) => (
                  <tr key={b.key}>
                    <td>
                      {b.label}
                      {i === buckets.length - 1 ? ' · to date' : ''}
                    </td>
                    <td className="text-right">{count(b.reports)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </details>
        </div>
      </LoadStateGate>
    </DashboardCard>
  );
}
