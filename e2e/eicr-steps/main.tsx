import {StrictMode, useEffect} from 'react';
import {createRoot} from 'react-dom/client';
import {ThemeProvider} from '../../web/platform/theme.tsx';
import {AppToaster} from '../../web/app/AppToaster.tsx';
import {ApplicationFormProvider, EICRContextAdapter, useApplicationForm} from '../../web/certificates/eicr/ApplicationFormProvider.tsx';
import {createDefaultInspectionSchedule} from '../../web/certificates/eicr/defaultSchedule.ts';
import {listScheduleItemPaths} from '../../web/domain/inspectionSchedule.ts';
import {ObservationDialogProvider} from '../../web/certificates/eicr/observationDialogSlot.tsx';
import {Step4_Schedule} from '../../web/certificates/eicr/schedule/InspectionScheduleStep.tsx';
import {Step3_Summary} from '../../web/certificates/eicr/summary/SummaryStep.tsx';
import {StubDialog, saves} from '../../web/certificates/eicr/testing/formFakes.tsx';
import './steps.css';

declare global {
  interface Window {
    __report?: Record<string, unknown>;
    __saves?: unknown[];
    __renders?: number;
  }
}

const params = new URLSearchParams(location.search);
const system = params.get('system');

/**
 * With ?seed=N, a report with N observations for the benchmark: a third are
 * coded schedule entries spread over the catalogue, the rest manual, with
 * mixed codes, 40 locations and a photo on every fifth.
 */
function seeded(count: number) {
  const part9 = structuredClone(createDefaultInspectionSchedule()) as {scheduleOfItemsInspected: Record<string, unknown>};
  const paths = listScheduleItemPaths();
  const codes = ['C1', 'C2', 'C3', 'FI'];
  const observations = [];
  for (let i = 0; i < count; i++) {
    const code = codes[i % 4]!;
    const location = `Room ${i % 40}`;
    const photos = i % 5 === 0 ? [`/api/photos/bench-${i}.jpg`] : [];
    if (i % 3 === 0) {
      // From the end of the catalogue, so the first items stay free for the badge change.
      const path = paths[paths.length - 1 - ((i / 3) % paths.length)]!;
      const keys = path.split('.');
      let node = part9.scheduleOfItemsInspected as Record<string, unknown>;
      for (const key of keys.slice(0, -1)) node = node[key] as Record<string, unknown>;
      const list = (node[keys.at(-1)!] as {outcome: string}[]).filter((e) => e.outcome !== 'OK');
      node[keys.at(-1)!] = [...list, {id: `bench-${i}`, outcome: code, comment: `Finding ${i}`, location, photos}];
    } else {
      observations.push({id: `bench-${i}`, code, linkedItemRef: 'manual', observationText: `Finding ${i}`, locationReference: location, photos});
    }
  }
  return {part9, observations};
}
const seed = Number(params.get('seed') ?? 0);
const bench = seed > 0 ? seeded(seed) : null;
const report = {
  id: 'r1',
  clientId: 'c1',
  siteAddress: '1 High St',
  certificateRevision: params.get('revision') ?? 'AM4',
  lockReferenceNumber: null,
  boards: [],
  observations: bench?.observations ?? [],
  part5_summary: {},
  part7_supply_earthing: {systemTypeAndEarthing: system ? {[system]: true} : {}, supplyParameters: {nominalVoltageLineToEarthV: 230, nominalFrequencyHz: 50}},
  part8_earthing_arrangements: null,
  part9_inspection_schedule: bench?.part9 ?? createDefaultInspectionSchedule(),
};

function Probe() {
  const {report: current} = useApplicationForm();
  useEffect(() => {
    window.__report = (current ?? undefined) as Record<string, unknown> | undefined;
    window.__saves = saves;
    window.__renders = (window.__renders ?? 0) + 1;
  });
  return null;
}

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');
createRoot(root).render(
  <StrictMode>
    <ThemeProvider defaultTheme="light" storageKey="kelvanor-steps-theme">
      <ApplicationFormProvider reportId="r1" initialReport={report as never}>
        <EICRContextAdapter>
          <ObservationDialogProvider dialog={StubDialog}>
            <main className="mx-auto max-w-5xl p-4 sm:p-8">{params.get('step') === 'schedule' ? <Step4_Schedule /> : <Step3_Summary />}</main>
            <Probe />
          </ObservationDialogProvider>
        </EICRContextAdapter>
      </ApplicationFormProvider>
      <AppToaster />
    </ThemeProvider>
  </StrictMode>,
);
