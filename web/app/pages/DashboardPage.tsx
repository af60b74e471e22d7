import {useEffect, useMemo, useState} from 'react';
import {LayoutDashboardIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {NewReportMenu} from '../../certificates/creation/NewReportMenu.tsx';
import {StartFromTemplateDialog} from '../../certificates/creation/StartFromTemplateDialog.tsx';
import {SOLAR_ARRAY_TEST_COMING_SOON} from '../../certificates/creation/comingSoon.tsx';
import {usePermissions} from '../../certificates/kit/usePermissions.tsx';
import {namedQueries} from '../../data/queries.ts';
import {ActiveReportsWidget, UpcomingScheduleWidget} from '../../planner/dashboard/DashboardWidgets.tsx';
import {
  buildDashboardReports,
  selectActiveJobs,
  selectUpcomingVisits,
  type DashboardClient,
  type DashboardColumn,
  type DashboardSummary,
} from '../../planner/model/dashboard.ts';
import {SOLAR_ARRAY_TEST_ENABLED} from '../../platform/config.ts';
import {useNavigate} from '../../platform/router.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';

const COMING_SOON = {
  solar: SOLAR_ARRAY_TEST_COMING_SOON,
  lighting: {
    title: 'Emergency Lighting Installation — Coming Soon',
    text: 'The Emergency Lighting Installation certificate is currently in development. It will be available shortly.',
  },
} as const;

/** The current time, renewed at each local midnight so that "today" rolls over on an open page. */
function useToday(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    const timer = setTimeout(() => setNow(new Date()), midnight.getTime() - Date.now() + 50);
    return () => clearTimeout(timer);
  }, [now]);
  return now;
}

/** The signed-in home page: a new report, the member's next site visits and their open jobs. */
export function DashboardPage() {
  const navigate = useNavigate();
  const {user} = useAuth();
  const {can} = usePermissions();
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [comingSoon, setComingSoon] = useState<keyof typeof COMING_SOON | null>(null);
  const companyId = user?.companyId ?? 'no-company';
  const [summaries] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId}), LIST_QUERY_OPTIONS);
  const [clients] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const [columns] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyId}), LIST_QUERY_OPTIONS);
  const now = useToday();

  const reports = useMemo(
    () => buildDashboardReports((summaries ?? []) as readonly DashboardSummary[], (clients ?? []) as readonly DashboardClient[]),
    [summaries, clients],
  );
  const jobs = useMemo(() => selectActiveJobs(reports, (columns ?? []) as readonly DashboardColumn[], user?.id), [reports, columns, user?.id]);
  const visits = useMemo(() => selectUpcomingVisits(reports, user?.id, now), [reports, user?.id, now]);
  const open = (path: string) => () => navigate(path);
  const notice = comingSoon ? COMING_SOON[comingSoon] : null;

  return (
    <section className="grid gap-8 py-6" data-testid="dashboard-page">
      <header id="dashboard-header" className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-start gap-3">
          <span className="flex size-10 items-center justify-center rounded-xl bg-primary/10 text-primary">
            <LayoutDashboardIcon aria-hidden className="size-5" />
          </span>
          <div>
            <h1 className="text-2xl font-semibold tracking-tight">Dashboard</h1>
            <p className="text-muted-foreground">Manage your electrical inspections and reports with ease. Stay organized, compliant, and efficient.</p>
          </div>
        </div>
        {/* A role that cannot create certificates is not offered a report it could not save. */}
        {can('create_certificate') ? (
          <NewReportMenu
            layoutGroupId="dashboard-dropdown"
            buttonId="new-eicr-button"
            onNewEicr={open('/eicr/new/step/1')}
            onNewEIC={open('/eic/new')}
            eicEnabled
            onNewCOC={open('/coc/new')}
            cocEnabled
            onNewMinorWorks={open('/minor-works/new')}
            minorWorksEnabled
            onNewDangerNotice={open('/danger-notice/new')}
            dangerNoticeEnabled
            onNewELTest={open('/el-test/new')}
            emergencyLightTestEnabled
            onNewELInstall={() => setComingSoon('lighting')}
            onNewFireAlarm={open('/fire-alarm/new')}
            fireAlarmEnabled
            onNewEVCharger={open('/ev-charger/new')}
            evChargerEnabled
            onNewSolarArrayTest={SOLAR_ARRAY_TEST_ENABLED ? open('/solar-array-test/new') : () => setComingSoon('solar')}
            solarArrayTestEnabled={SOLAR_ARRAY_TEST_ENABLED}
            onNewPATTesting={open('/pat-testing/new')}
            patTestingEnabled
            onNewVentilationTest={open('/ventilation-test/new')}
            ventilationTestEnabled
            onStartFromTemplate={() => setTemplatesOpen(true)}
          />
        ) : null}
      </header>
      <section aria-labelledby="dashboard-upcoming">
        <h2 id="dashboard-upcoming" className="sr-only">
          Upcoming Schedule
        </h2>
        <UpcomingScheduleWidget visits={visits} now={now} />
      </section>
      <section aria-labelledby="dashboard-jobs">
        <h2 id="dashboard-jobs" className="mb-2 text-xl font-semibold">
          My Active Jobs
        </h2>
        <ActiveReportsWidget jobs={jobs} />
      </section>
      <StartFromTemplateDialog isOpen={templatesOpen} onOpenChange={setTemplatesOpen} />
      <AlertDialog open={notice !== null} onOpenChange={(next) => (next ? null : setComingSoon(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{notice?.title}</AlertDialogTitle>
            <AlertDialogDescription>{notice?.text}</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogAction>OK</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}
