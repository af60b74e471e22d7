import {createContext, useContext, useMemo, useState, type ComponentProps} from 'react';
import type {DayButton} from 'react-day-picker';
import {enGB} from 'react-day-picker/locale';
import {CalendarDaysIcon, ChevronLeftIcon, ChevronRightIcon} from 'lucide-react';
import {getReportPath} from '../data/reportTypes.ts';
import {useNavigate} from '../platform/router.tsx';
import {useReportPreloadScope} from '../sync/useReportPreloadScope.ts';
import {Avatar, AvatarFallback} from '../ui/avatar.tsx';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Calendar, CalendarDayButton} from '../ui/calendar.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../ui/card.tsx';
import {cn} from '../ui/cn.ts';
import {toLocalDateKey} from './model/moves.ts';
import {
  dayDots,
  daysWithReportsInMonth,
  groupByAssignee,
  groupByScheduledDate,
  scheduledCountText,
  scheduledReportTitle,
  SELECTED_DAY_PRELOAD,
  shiftDay,
  type ScheduledReport,
} from './model/scheduleCalendar.ts';

// The day button reads the days' reports from context: a component made per render would be a new
// type each time the reports change, and the grid would be remounted (losing keyboard focus in it).
const DayCounts = createContext<ReadonlyMap<string, readonly unknown[]>>(new Map());

/** A day of the month grid with one dot per report of that day, at most three. */
function DayWithDots(props: ComponentProps<typeof DayButton>) {
  const count = dayDots(useContext(DayCounts).get(toLocalDateKey(props.day.date))?.length ?? 0);
  return (
    <CalendarDayButton {...props}>
      {props.children}
      {count > 0 ? (
        <span aria-hidden="true" data-schedule-dots={count} className="flex gap-0.5">
          {Array.from({length: count}, (_, i) => (
            <span key={i} className={cn('size-1 rounded-full', props.modifiers.selected ? 'bg-primary-foreground' : 'bg-primary')} />
          ))}
        </span>
      ) : null}
    </CalendarDayButton>
  );
}
const DAY_COMPONENTS = {DayButton: DayWithDots};

const FULL_DATE = new Intl.DateTimeFormat('en-GB', {weekday: 'long', day: 'numeric', month: 'long', year: 'numeric'});
const NO_REPORTS: readonly ScheduledReport[] = [];

/** The planner's month calendar of visits: dots on days with reports, and the chosen day's reports by engineer. */
export function ScheduleCalendar({reports}: {reports: readonly ScheduledReport[]}) {
  const navigate = useNavigate();
  const byDate = useMemo(() => groupByScheduledDate(reports), [reports]);
  const [month, setMonth] = useState(() => new Date());
  const [selected, setSelected] = useState<Date | undefined>(undefined);
  const dayReports = selected ? (byDate.get(toLocalDateKey(selected)) ?? NO_REPORTS) : NO_REPORTS;
  const groups = useMemo(() => groupByAssignee(dayReports), [dayReports]);
  const preload = useMemo(() => dayReports.slice(0, SELECTED_DAY_PRELOAD).map((r) => ({reportType: r.reportType, reportId: r.id})), [dayReports]);
  useReportPreloadScope(preload);

  const select = (date: Date | undefined) => {
    setSelected(date);
    if (date) setMonth(new Date(date.getFullYear(), date.getMonth(), 1));
  };
  const daysThisMonth = daysWithReportsInMonth(byDate, month);

  return (
    <section aria-labelledby="planner-schedule-calendar">
      <Card>
        <CardHeader>
          <CardTitle id="planner-schedule-calendar" className="flex items-center gap-2 text-lg">
            <CalendarDaysIcon className="size-5 text-primary" aria-hidden="true" />
            Schedule Calendar
          </CardTitle>
        </CardHeader>
        <CardContent className="grid gap-6 md:grid-cols-[auto_1fr]">
          <div className="space-y-3">
            <DayCounts.Provider value={byDate}>
              <Calendar
                mode="single"
                locale={enGB}
                weekStartsOn={1}
                selected={selected}
                onSelect={select}
                month={month}
                onMonthChange={setMonth}
                components={DAY_COMPONENTS}
                className="rounded-lg border"
              />
            </DayCounts.Provider>
            <div className="flex items-center justify-between text-sm">
              <span className="text-muted-foreground">Reports this month</span>
              <Badge variant="secondary">{daysThisMonth} days</Badge>
            </div>
          </div>
          <div aria-live="polite" className="min-w-0 space-y-4" data-testid="schedule-day-panel">
            {selected ? (
              <>
                <div className="flex flex-wrap items-start justify-between gap-3">
                  <div>
                    <h3 className="font-semibold">{FULL_DATE.format(selected)}</h3>
                    <p className="text-sm text-muted-foreground">{scheduledCountText(dayReports.length)}</p>
                  </div>
                  <div className="flex gap-2">
                    <Button variant="outline" size="sm" onClick={() => select(shiftDay(selected, -1))}>
                      <ChevronLeftIcon className="size-4" aria-hidden="true" />
                      Previous day
                    </Button>
                    <Button variant="outline" size="sm" onClick={() => select(shiftDay(selected, 1))}>
                      Next day
                      <ChevronRightIcon className="size-4" aria-hidden="true" />
                    </Button>
                  </div>
                </div>
                {dayReports.length === 0 ? (
                  <p className="rounded-lg border border-dashed p-4 text-sm text-muted-foreground">No reports scheduled for this date</p>
                ) : (
                  <ul className="space-y-4">
                    {groups.map((group) => (
                      <li key={group.key || 'unassigned'} className="space-y-2">
                        <div className="flex items-center gap-2">
                          <Avatar className="size-7">
                            <AvatarFallback className="text-xs">{group.initials}</AvatarFallback>
                          </Avatar>
                          <span className="text-sm font-medium">{group.name}</span>
                          <Badge variant="outline">{group.reports.length}</Badge>
                        </div>
                        <ul className="space-y-2 pl-9">
                          {group.reports.map((report) => {
                            const path = getReportPath(report.reportType, report.id) ?? '/certificates';
                            return (
                              <li key={report.id}>
                                <a
                                  href={path}
                                  onClick={(e) => (e.preventDefault(), navigate(path))}
                                  className="block rounded-lg border bg-card p-3 text-sm hover:bg-muted/50"
                                >
                                  <span className="block font-medium">{scheduledReportTitle(report)}</span>
                                  {report.client?.name ? <span className="block text-muted-foreground">{report.client.name}</span> : null}
                                  {report.siteAddress ? <span className="block text-xs text-muted-foreground">{report.siteAddress}</span> : null}
                                </a>
                              </li>
                            );
                          })}
                        </ul>
                      </li>
                    ))}
                  </ul>
                )}
              </>
            ) : (
              <div className="space-y-2">
                <h3 className="font-semibold">Select a Date</h3>
                <p className="text-sm text-muted-foreground">Click on a date in the calendar to view scheduled reports and assigned engineers for that day.</p>
                {byDate.size > 0 ? <p className="text-xs text-muted-foreground">Dots indicate dates with scheduled reports</p> : null}
              </div>
            )}
          </div>
        </CardContent>
      </Card>
    </section>
  );
}
