// The appliance schedule card as the PAT page mounts it, over a form context
// that applies every change as the PAT provider does (the shared patch of the
// certificate forms), without the device store and journal behind it.
// window.__grid lets the benchmark look in.
import {useCallback, useEffect, useMemo, useState} from 'react';
import {ApplianceScheduleGrid} from '../../../web/certificates/pat/ApplianceScheduleGrid.tsx';
import {PATTestingFormContextProvider, type PATTestingFormContextValue, type PATTestingReport} from '../../../web/certificates/pat/patFormContext.ts';
import type {PATApplianceRow} from '../../../web/certificates/pat/applianceRows.ts';
import {applySharedPatch} from '../../../web/certificates/persistence/useFormUpdate.tsx';
import {scheduleGridOf} from '../../../web/schedules/grid/ScheduleGrid.tsx';
import type {ScheduleGridInstance} from '../../../web/schedules/grid/types.ts';

declare global {
  interface Window {
    __grid?: ScheduleGridInstance | null;
    __report?: Record<string, unknown>;
  }
}

const NAMES = ['Kettle', 'Desk lamp', 'Monitor', 'Laptop charger', 'Extension lead', 'Toaster', 'Microwave', 'Fan heater'];

/** A small JPEG thumbnail, as the photo store makes them. */
function thumbnail(): string {
  const canvas = document.createElement('canvas');
  canvas.width = 88;
  canvas.height = 66;
  const ctx = canvas.getContext('2d');
  if (ctx) {
    ctx.fillStyle = '#2563eb';
    ctx.fillRect(0, 0, 88, 66);
  }
  return canvas.toDataURL('image/jpeg', 0.65);
}

function makeRows(count: number): PATApplianceRow[] {
  const photo = thumbnail();
  return Array.from({length: count}, (_, i) => ({
    ...(i % 4 === 0 ? {photos: [{id: `p${i + 1}`, thumbnail: photo}]} : {}),
    id: `a${i + 1}`,
    description: NAMES[i % NAMES.length],
    applianceId: `PAT${i + 1}`,
    applianceClass: i % 3 === 0 ? 'II' : 'I',
    testDate: '2025-01-31',
    visual: 'PASS',
    polarity: 'PASS',
    earthContinuityOhms: i % 3 === 0 ? 'N/A' : '0.05',
    insulationMOhms: '>200',
    leakageMa: '0.25',
    overallStatus: i % 17 === 5 ? 'FAIL' : 'PASS',
  }));
}

export function PatGridHarness({rows: rowCount}: {rows: number}) {
  const [report, setReport] = useState<PATTestingReport>(() => {
    const rows = makeRows(rowCount);
    return {
      id: 'bench-report',
      creatorId: 'u1',
      clientId: 'c1',
      companyId: 'co1',
      siteAddress: '12 High St, Leeds',
      test_details: {testDate: '2025-01-31', testInstrument: {}},
      appliance_schedule: rows,
      appliance_schedule_tables: [{id: 'pat-building-1', name: 'Building 1', rows}],
      declaration: {},
    };
  });
  window.__report = report;
  useEffect(() => {
    window.__grid = scheduleGridOf(document.querySelector('.pat-appliance-schedule-grid .kv-schedule-grid'));
  });
  const updateReport = useCallback(async (changes: Record<string, unknown> | ((r: PATTestingReport) => Record<string, unknown>)) => {
    setReport((current) => applySharedPatch(current, typeof changes === 'function' ? changes(current) : changes));
    return {locallySaved: true};
  }, []);
  const value = useMemo<PATTestingFormContextValue>(
    () => ({
      report,
      updateReport: updateReport as PATTestingFormContextValue['updateReport'],
      applyAuthoritativeReportFieldChanges: () => undefined,
      isPristine: false,
      prepareForLock: async () => undefined,
      syncStatus: 'saved',
      allUsers: [],
      allClients: [],
      kanbanColumns: [],
      receiveImportedRows: () => undefined,
    }),
    [report, updateReport],
  );
  return (
    <main style={{padding: 16}}>
      <PATTestingFormContextProvider value={value}>
        <ApplianceScheduleGrid report={report} updateReport={updateReport} isContentLocked={false} onImported={() => undefined} />
      </PATTestingFormContextProvider>
    </main>
  );
}
