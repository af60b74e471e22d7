import {useState} from 'react';
import {NewReportMenu} from '../../certificates/creation/NewReportMenu.tsx';
import {StartFromTemplateDialog} from '../../certificates/creation/StartFromTemplateDialog.tsx';
import {ComingSoonDialog, SOLAR_ARRAY_TEST_COMING_SOON, type ComingSoonText} from '../../certificates/creation/comingSoon.tsx';
import {usePermissions} from '../../certificates/kit/usePermissions.tsx';
import {useNavigate} from '../../platform/router.tsx';

/**
 * The dashboard until its own screen comes (it is still the dashboard's
 * placeholder, as the route tests read it): where a report is started. Every
 * type opens its page; types whose editor is not built yet show its placeholder.
 */
export function DashboardPage() {
  const navigate = useNavigate();
  const {can} = usePermissions();
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [comingSoon, setComingSoon] = useState<ComingSoonText | null>(null);
  const open = (path: string) => () => navigate(path);
  return (
    <section className="grid gap-6 py-6" data-testid="placeholder-page">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold tracking-tight">Dashboard</h1>
          <p className="text-muted-foreground">Start a certificate, or pick up where you left off.</p>
        </div>
        {/* A role that cannot create certificates is not offered a report it could not save. */}
        {can('create_certificate') ? (
          <NewReportMenu
            buttonId="dashboard-new-report"
            onNewEicr={open('/eicr/new')}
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
            onNewFireAlarm={open('/fire-alarm/new')}
            fireAlarmEnabled
            onNewEVCharger={open('/ev-charger/new')}
            evChargerEnabled
            onNewPATTesting={open('/pat-testing/new')}
            patTestingEnabled
            onNewVentilationTest={open('/ventilation-test/new')}
            ventilationTestEnabled
            onNewSolarArrayTest={() => setComingSoon(SOLAR_ARRAY_TEST_COMING_SOON)}
            onStartFromTemplate={() => setTemplatesOpen(true)}
          />
        ) : null}
      </div>
      <StartFromTemplateDialog isOpen={templatesOpen} onOpenChange={setTemplatesOpen} />
      <ComingSoonDialog notice={comingSoon} onClose={() => setComingSoon(null)} />
    </section>
  );
}
