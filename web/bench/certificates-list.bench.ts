// Certificates list benchmark: 5,000 synced summaries plus 50 reports only on this device.
// Measures building the rows (target <= 100 ms) and one filter pass with a search term, a
// status, a type, a date range and the "Last Edited" sort (target: median <= 50 ms), and a
// search term alone, which scores every row.
// Run: source scripts/env.sh && node --import tsx web/bench/certificates-list.bench.ts
import {performance} from 'node:perf_hooks';
import type {ReportSummaryRow} from '../data/schema.ts';
import {buildCertificateRows, visibleRows, type ListSources} from '../certificates/list/certificateList.ts';

const say = (line: string) => console.log(`[CertificatesListBench] ${line}`);
const TYPES = ['EICR', 'EICR', 'EICR', 'EIC', 'MW', 'FA', 'PAT', 'DN', 'EVC', 'COC'];
const STREETS = ['High Street', 'Mill Lane', 'Station Road', 'Church Walk', 'Park Avenue', 'Victoria Terrace', 'Kings Road'];
const TOWNS = ['Leeds', 'York', 'Harrogate', 'Wakefield', 'Bradford', 'Halifax'];

function sources(): ListSources {
  const day = 86_400_000;
  const start = Date.UTC(2021, 0, 1);
  const summaries = Array.from({length: 5000}, (_, i) => ({
    id: `r${i}`,
    reportType: TYPES[i % TYPES.length]!,
    creatorId: 'u0',
    clientId: `c${i % 300}`,
    companyId: 'co',
    assigneeId: `u${i % 12}`,
    createdAt: new Date(start + (i * day) / 3).toISOString(),
    updatedAt: i % 4 === 0 ? null : new Date(start + (i * day) / 3 + 3_600_000 * (i % 48)).toISOString(),
    serial_number: `KV-${String(100000 + i)}`,
    siteAddress: `${(i % 180) + 1} ${STREETS[i % STREETS.length]}, ${TOWNS[Math.floor(i / 4) % TOWNS.length]}`,
    sitePostcode: `LS${(i % 28) + 1} ${i % 9}AB`,
    lockReferenceNumber: i % 3 === 0 ? `L-${i}` : null,
    status: i % 5 === 0 ? null : `k${i % 6}`,
    isArchived: i % 97 === 0,
    assessment: i % 7 === 0 ? 'Unsatisfactory' : 'Satisfactory',
  })) as unknown as ReportSummaryRow[];
  const localReports = Array.from({length: 50}, (_, i) => ({
    id: i % 2 === 0 ? `r${i * 7}` : `local${i}`,
    type: 'EICR',
    createdAt: new Date(start + i * day).toISOString(),
    siteAddress: `${i} New Build Close, Leeds`,
    clientId: `c${i}`,
    rawReport: {part1_details: {installationDetails: {postcode: ` LS${i} 1ZZ `}}},
  }));
  return {
    summaries,
    localReports,
    columns: Array.from({length: 6}, (_, i) => ({id: `k${i}`, title: `Column ${i}`, color: 'blue'})),
    users: Array.from({length: 12}, (_, i) => ({id: `u${i}`, name: `Engineer Number ${i}`})),
    clients: Array.from({length: 300}, (_, i) => ({id: `c${i}`, name: `Client ${i} Lettings`, email: `office${i}@client.test`})),
  };
}

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, first ${samples[0]!.toFixed(2)} ms`;
}

const input = sources();
const builds: number[] = [];
let rows = buildCertificateRows(input);
for (let i = 0; i < 30; i++) {
  const t = performance.now();
  rows = buildCertificateRows(input);
  builds.push(performance.now() - t);
}
say(`${rows.length} rows built: ${stats(builds)} (target <= 100 ms)`);

const passes: number[] = [];
let shown = 0;
for (let i = 0; i < 30; i++) {
  const t = performance.now();
  shown = visibleRows(
    rows,
    {
      searchTerm: i % 2 ? 'leeds' : 'mill lane',
      statusId: 'k2',
      certType: 'EICR',
      createdDate: {from: '2021-06-01', to: '2024-12-31'},
    },
    'updatedAt',
  ).length;
  passes.push(performance.now() - t);
}
say(`filter pass (search, status, type, date, Last Edited sort) -> ${shown} rows: ${stats(passes)} (target median <= 50 ms)`);

// The worst pass: a search term alone, so every row is scored.
const searches: number[] = [];
for (let i = 0; i < 30; i++) {
  const t = performance.now();
  shown = visibleRows(rows, {searchTerm: i % 2 ? 'leeds' : 'mill lane', createdDate: {}}).length;
  searches.push(performance.now() - t);
}
say(`search alone over every row -> ${shown} rows: ${stats(searches)}`);
