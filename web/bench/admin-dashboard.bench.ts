// Admin dashboard benchmark: 50,000 synced summaries. Measures what the dashboard derives from
// them when they arrive (the admin reports, the metrics, the activity calendar and the volume
// buckets together; target: median <= 0.5 x building the certificates list from the same rows
// in the same run) and what a period or window switch recomputes (target: median <= 0.25 x).
// Run: source scripts/env.sh && node --import tsx web/bench/admin-dashboard.bench.ts
import {performance} from 'node:perf_hooks';
import type {ReportSummaryRow} from '../data/schema.ts';
import {buildCertificateRows, type ListSources} from '../certificates/list/certificateList.ts';
import {
  buildActivityCalendar,
  buildAdminReports,
  buildVolumeBuckets,
  computeAdminDashboardMetrics,
  type AdminSummary,
  type CompletionPeriod,
  type InspectionWindow,
} from '../planner/model/adminMetrics.ts';

const say = (line: string) => console.log(`[AdminDashboardBench] ${line}`);
const COUNT = 50_000;
const RUNS = 15;
const TYPES = ['EICR', 'EICR', 'EICR', 'EIC', 'MW', 'FA', 'PAT', 'DN', 'EVC', 'COC'];
const STREETS = ['High Street', 'Mill Lane', 'Station Road', 'Church Walk', 'Park Avenue', 'Victoria Terrace', 'Kings Road'];
const TOWNS = ['Leeds', 'York', 'Harrogate', 'Wakefield', 'Bradford', 'Halifax'];
const DAY = 86_400_000;
const now = new Date();

function sources(): ListSources {
  // Three years of reports up to today, a third of them locked and most of those with a re-inspection.
  const start = now.getTime() - 3 * 365 * DAY;
  const summaries = Array.from({length: COUNT}, (_, i) => {
    const createdAt = start + ((now.getTime() - start) * i) / COUNT;
    const locked = i % 3 === 0;
    return {
      id: `r${i}`,
      reportType: TYPES[i % TYPES.length]!,
      creatorId: 'u0',
      clientId: `c${i % 300}`,
      companyId: 'co',
      assigneeId: i % 11 === 0 ? null : `u${i % 12}`,
      createdAt: new Date(createdAt).toISOString(),
      updatedAt: new Date(createdAt + 3_600_000 * (i % 48)).toISOString(),
      completedAt: locked ? new Date(createdAt + DAY * (i % 20)).toISOString() : null,
      nextInspectionDate: locked ? new Date(createdAt + DAY * 365 * (1 + (i % 5))).toISOString().slice(0, 10) : null,
      serial_number: `KV-${String(100000 + i)}`,
      siteAddress: `${(i % 180) + 1} ${STREETS[i % STREETS.length]}, ${TOWNS[Math.floor(i / 4) % TOWNS.length]}`,
      sitePostcode: `LS${(i % 28) + 1} ${i % 9}AB`,
      lockReferenceNumber: locked ? `L-${i}` : null,
      status: i % 5 === 0 ? null : `k${i % 6}`,
      isArchived: i % 97 === 0,
      assessment: i % 7 === 0 ? 'Unsatisfactory' : 'Satisfactory',
    };
  }) as unknown as ReportSummaryRow[];
  return {
    summaries,
    localReports: [],
    columns: Array.from({length: 6}, (_, i) => ({id: `k${i}`, title: `Column ${i}`, color: 'blue'})),
    users: Array.from({length: 12}, (_, i) => ({id: `u${i}`, name: `Engineer Number ${i}`})),
    clients: Array.from({length: 300}, (_, i) => ({id: `c${i}`, name: `Client ${i} Lettings`, email: `office${i}@client.test`})),
  };
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;
function time(run: () => unknown): number[] {
  run(); // warm-up
  const samples: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    run();
    samples.push(performance.now() - t);
  }
  return samples;
}

const input = sources();
const summaries = input.summaries as unknown as AdminSummary[];
const clients = input.clients.map((c) => ({id: c.id, name: c.name ?? ''}));
const columns = input.columns.map((c, i) => ({id: c.id, title: c.title, order: i, isCompleted: i === 5}));
const users = input.users.map((u) => ({id: u.id, name: u.name ?? ''}));
const metrics = (reports: ReturnType<typeof buildAdminReports>, completionPeriod: CompletionPeriod, inspectionWindow: InspectionWindow) =>
  computeAdminDashboardMetrics({reports, columns, users, now, completionPeriod, inspectionWindow});

const list = median(time(() => buildCertificateRows(input)));
say(`buildCertificateRows, ${COUNT} rows: median ${list.toFixed(2)} ms (the yardstick)`);

const whole = median(
  time(() => {
    const reports = buildAdminReports(summaries, clients);
    metrics(reports, 'month', 30);
    buildActivityCalendar(reports, now);
    buildVolumeBuckets(reports, 'week', now);
  }),
);
const reports = buildAdminReports(summaries, clients);
let flip = 0;
const periods: CompletionPeriod[] = ['week', 'month', 'all'];
const windows: InspectionWindow[] = [30, 60, 90];
const periodSwitch = median(time(() => metrics(reports, periods[flip++ % 3]!, 30)));
const windowSwitch = median(time(() => metrics(reports, 'month', windows[flip++ % 3]!)));
const volumeSwitch = median(time(() => buildVolumeBuckets(reports, flip++ % 2 ? 'month' : 'week', now)));

let failed = false;
function report(name: string, ms: number, limit: number) {
  const ratio = ms / list;
  const ok = ratio <= limit;
  failed ||= !ok;
  say(`${name}: median ${ms.toFixed(2)} ms = ${ratio.toFixed(3)} x the list (target <= ${limit} x) ${ok ? 'ok' : 'MISSED'}`);
}
report('admin reports + metrics + calendar + buckets', whole, 0.5);
report('completion period switch', periodSwitch, 0.25);
report('re-inspection window switch', windowSwitch, 0.25);
report('volume period switch', volumeSwitch, 0.25);
if (failed) process.exitCode = 1;
