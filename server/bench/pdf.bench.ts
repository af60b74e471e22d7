// PDF benchmark. Starts a private PostgreSQL, serves the API on loopback and
// posts an EICR of about 20 pages (8 boards x 30 tested circuits, the full
// schedule of inspections, 25 observations, 4 signatures and the logo) to
// /api/convert-to-pdf: the first job right after the server is ready, then the median and p95 of 30 warm
// jobs (target: warm median <= 150 ms, first job <= 250 ms). The reference, in the
// same run: Chromium printing the same layout written out as HTML (median of 5
// runs). Then the same payload drawn by the EICR form and by the generic layout,
// alternately on one warm renderer, and the ratio of their medians (target:
// within 1.3x); then an annual logbook visit of 500 fittings and 40 faults, in
// turn with the EICR (target: warm median within 1.5x of the EICR's); then the
// PAT report of 1,000 appliances in 3 buildings, likewise in turn with the EICR (target: warm
// median within 1.5x of the EICR's); then the 1,200-row stress case; then a flood: one member posts 36 stress payloads at
// once while another company asks for a one-page PDF (target: within 2 s) and
// /health is polled (target: every answer within 100 ms).
// The fire alarm, EL test, ventilation and EL install fixtures follow the EICR's warm jobs, each
// as a first job and 30 warm ones (target: warm median <= 0.5x the EICR's in the same run).
// After the EICR's warm jobs, 30 warm jobs each of a full minor works (3 circuits), solar
// array test (16 arrays), EV charger and danger notice: median, p95 and the ratio of the
// median to the EICR's warm median (target: <= 0.5).
// Run: source scripts/env.sh && node --import tsx server/bench/pdf.bench.ts
// The layout document and the PDF are kept in .tmp/bench/pdf/ for profiling
// (`kelvanor-render < layout.json`) and page comparisons.
import {execFileSync} from 'node:child_process';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {monitorEventLoopDelay} from 'node:perf_hooks';
import {Worker} from 'node:worker_threads';
import {deflateSync} from 'node:zlib';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {listScheduleItemPaths} from '../../web/domain/inspectionSchedule.ts';
import {printInspectionSchedule, setAtDottedPath} from '../../web/output/printData.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {createPool} from '../src/db/pool.ts';
import type {FormContext, JsonObject} from '../src/pdf/forms/common.ts';
import {eicrForm} from '../src/pdf/forms/eicr.ts';
import {genericForm} from '../src/pdf/forms/generic.ts';
import {
  dangerNoticePayload,
  eicrPayload,
  elInstallPayload,
  elLogbookVisitPayload,
  elTestPayload,
  evChargerPayload,
  fireAlarmPayload,
  minorWorksPayload,
  patTestingPayload,
  solarArrayTestPayload,
  ventilationPayload,
} from '../src/pdf/fixtures.ts';
import {poolSettings, RenderPool} from '../src/pdf/pool.ts';
import type {LayoutDocument} from '../src/pdf/forms/layout.ts';
import {certificateLayout} from '../src/pdf/routes.ts';
import {REPO_ROOT} from '../src/config/config.ts';
import {layoutHtml} from './layoutHtml.ts';
import {baseTestConfig} from '../test/db.ts';

const say = (line: string) => console.log(`[PdfBench] ${line}`);

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A width x height RGBA PNG with a gradient, standing in for a logo or a signature. */
function png(width: number, height: number): Buffer {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) raw.set([(x * 255) / width, (y * 255) / height, 120, x % 40 < 30 ? 255 : 0], row + 1 + x * 4);
  }
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function benchPayload(boards: number, circuits: number, signerId: string) {
  const payload = eicrPayload({boards, circuits, observations: 25});
  const outcomes = ['OK', 'OK', 'OK', 'C3', 'NA', 'LIM', 'C2', 'FI'];
  let stored = {};
  listScheduleItemPaths().forEach((path, i) => (stored = setAtDottedPath(stored, path, [{id: `e${i}`, outcome: outcomes[i % outcomes.length]}])));
  const schedule = printInspectionSchedule({scheduleOfItemsInspected: stored}, listScheduleItemPaths());
  schedule.scheduleSignatory = {name: 'Bench Inspector', signature: 'Bench Inspector', date: '2026-12-01'};
  payload.part9 = {scheduleOfItemsInspected: schedule};
  const part4 = payload.part4 as Record<string, Record<string, unknown>>;
  part4.declaration!.inspectorName = 'Bench Inspector';
  part4.review!.reviewerName = 'Bench Inspector';
  (payload.part11b_summary as Record<string, Record<string, unknown>>).testedBy!.userId = signerId;
  return payload;
}

function stats(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]!;
  return {median: at(0.5), p95: at(0.95)};
}

/**
 * The same payload laid out by the EICR form and by the generic layout, each layout built and
 * drawn on one warm renderer, taking turns so both see the same machine load.
 */
async function compareLayouts(payload: JsonObject) {
  const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};
  const pool = new RenderPool({...poolSettings(), workers: 1});
  pool.start();
  try {
    const layouts = {form: () => eicrForm(payload, context), generic: () => genericForm(payload, context)};
    const times: Record<keyof typeof layouts, number[]> = {form: [], generic: []};
    for (let i = 0; i < 33; i++) {
      for (const name of ['form', 'generic'] as const) {
        const started = performance.now();
        await pool.render(layouts[name]());
        if (i >= 3) times[name].push(performance.now() - started);
      }
    }
    const form = stats(times.form).median;
    const generic = stats(times.generic).median;
    say(
      `same payload, 30 warm jobs each: EICR form median ${form.toFixed(0)} ms, generic layout median ${generic.toFixed(0)} ms, ratio ${(form / generic).toFixed(2)}x (target: <= 1.3x)`,
    );
  } finally {
    await pool.close();
  }
}

/** The four safety certificates, full fixtures, each against the EICR's warm median of the same run. */
async function benchSafetyKinds(post: (body: string) => Promise<{ms: number; pdf: Buffer}>, eicrMedian: number) {
  const kinds: [string, Record<string, unknown>][] = [
    ['fire alarm', fireAlarmPayload()],
    ['EL test', elTestPayload()],
    ['ventilation (10 rows per list)', ventilationPayload({rows: 10})],
    ['EL install (every item answered)', elInstallPayload()],
  ];
  for (const [name, payload] of kinds) {
    const body = JSON.stringify(payload);
    const first = await post(body);
    const pages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', ['-'], {input: first.pdf, encoding: 'utf8'}))?.[1] ?? '?';
    const warm: number[] = [];
    for (let i = 0; i < 30; i++) warm.push((await post(body)).ms);
    const m = stats(warm);
    say(
      `${name} (${pages} pages): first ${first.ms.toFixed(0)} ms, warm median ${m.median.toFixed(0)} ms, p95 ${m.p95.toFixed(0)} ms, ${(m.median / eicrMedian).toFixed(2)}x the EICR's (target: <= 0.5x)`,
    );
  }
}

const CHROMIUM = ['--headless', '--no-sandbox', '--disable-background-networking', '--disable-gpu', '--no-pdf-header-footer'];

/** Chromium printing the layout as HTML: one process per print, as a server would run it. */
function chromiumPrint(html: string, dir: string): {ms: number; pages: string} {
  const source = join(dir, 'reference.html');
  const pdf = join(dir, 'reference.pdf');
  writeFileSync(source, html);
  const started = performance.now();
  execFileSync('/usr/bin/chromium', [...CHROMIUM, `--user-data-dir=${join(dir, 'chromium-profile')}`, `--print-to-pdf=${pdf}`, `file://${source}`], {
    stdio: 'ignore',
  });
  const ms = performance.now() - started;
  return {ms, pages: /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], {encoding: 'utf8'}))?.[1] ?? '?'};
}

async function main() {
  say('starting PostgreSQL and the API server ...');
  const stack = await startTestStack('kelvanor-pdf-bench-');
  const sql = createPool(stack.databaseUrl, 4);
  try {
    const company = `pdf-bench-${Date.now().toString(36)}`;
    const signer = `${company}-signer`;
    await sql`INSERT INTO "company_profile" ("id", "companyName", "tradingTitle", "logoUrl")
              VALUES (${company}, 'Bench Electrical Ltd', 'Bench Electrical', ${`/api/assets/${company}/logo.png`})`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "signatureUrl")
              VALUES (${signer}, 'Bench Inspector', ${`${signer}@bench.test`}, ${company}, 'admin', ${`/api/assets/${company}/signature.png`})`;
    const assets = join(stack.dataDir, 'assets', company);
    mkdirSync(assets, {recursive: true});
    writeFileSync(join(assets, 'logo.png'), png(600, 200));
    writeFileSync(join(assets, 'signature.png'), png(500, 150));

    const config = baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret});
    // Started as the server starts: ready once the layout code is loaded, and the first job follows at once.
    const app = await buildApp({config, sql, logger: false, warmPdf: true});
    const address = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign({sub: signer, name: 'Bench Inspector', role: 'admin', companyId: company});
    const post = async (body: string) => {
      const started = performance.now();
      const res = await fetch(`${address}/api/convert-to-pdf`, {
        method: 'POST',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
        body,
      });
      const pdf = Buffer.from(await res.arrayBuffer());
      if (res.status !== 200) throw new Error(`HTTP ${res.status}: ${pdf.toString('utf8').slice(0, 200)}`);
      return {ms: performance.now() - started, pdf};
    };
    try {
      const body = JSON.stringify(benchPayload(8, 30, signer));
      const first = await post(body);
      const out = join(REPO_ROOT, '.tmp/bench/pdf');
      mkdirSync(out, {recursive: true});
      const file = join(out, 'bench.pdf');
      writeFileSync(file, first.pdf);
      const layout = (await certificateLayout(sql, config, company, JSON.parse(body) as JsonObject, false, app.log)) as LayoutDocument;
      writeFileSync(join(out, 'layout.json'), JSON.stringify(layout));
      const pages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], {encoding: 'utf8'}))?.[1];
      say(`EICR 8 boards x 30 circuits: ${pages} pages, ${(first.pdf.length / 1024).toFixed(0)} KiB, payload ${(body.length / 1024).toFixed(0)} KiB`);
      say(`first job: ${first.ms.toFixed(0)} ms`);
      const warm: number[] = [];
      for (let i = 0; i < 30; i++) warm.push((await post(body)).ms);
      const w = stats(warm);
      say(`warm, 30 jobs: median ${w.median.toFixed(0)} ms, p95 ${w.p95.toFixed(0)} ms (target: median <= 150 ms)`);
      await benchSafetyKinds(post, w.median);

      // The shorter certificates, each after one unmeasured job, against the EICR's warm median.
      const kinds: [string, unknown][] = [
        ['Minor works, 3 circuits', minorWorksPayload()],
        ['Solar array test, 16 arrays', solarArrayTestPayload({arrays: 16})],
        ['EV charger', evChargerPayload()],
        ['Danger notice', dangerNoticePayload()],
      ];
      for (const [name, payload] of kinds) {
        const kindBody = JSON.stringify(payload);
        await post(kindBody);
        const times: number[] = [];
        for (let i = 0; i < 30; i++) times.push((await post(kindBody)).ms);
        const k = stats(times);
        say(
          `${name}, 30 warm jobs: median ${k.median.toFixed(0)} ms, p95 ${k.p95.toFixed(0)} ms, ratio to the EICR's warm median ${(k.median / w.median).toFixed(2)} (target <= 0.5)`,
        );
      }

      const html = layoutHtml(layout);
      chromiumPrint(html, out); // the first start reads fonts and builds the profile
      const reference: number[] = [];
      let referencePages = '';
      for (let i = 0; i < 5; i++) {
        const run = chromiumPrint(html, out);
        reference.push(run.ms);
        referencePages = run.pages;
      }
      const r = stats(reference);
      say(`reference, Chromium printing the same layout as HTML (${referencePages} pages), 5 runs: median ${r.median.toFixed(0)} ms`);
      say(`ratio, warm median / reference median: ${(w.median / r.median).toFixed(2)} (target <= 0.15; warm median target <= 150 ms, first job <= 250 ms)`);
      await compareLayouts(JSON.parse(body) as JsonObject);

      // An annual logbook visit of 500 fittings and 40 faults against the EICR above, taking turns.
      const visit = JSON.stringify(elLogbookVisitPayload({fittings: 500, faults: 40}));
      const visitFirst = await post(visit);
      writeFileSync(join(out, 'logbook-visit.pdf'), visitFirst.pdf);
      const visitPages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [join(out, 'logbook-visit.pdf')], {encoding: 'utf8'}))?.[1] ?? '?';
      const turns = {visit: [] as number[], eicr: [] as number[]};
      for (let i = 0; i < 30; i++) {
        turns.visit.push((await post(visit)).ms);
        turns.eicr.push((await post(body)).ms);
      }
      const lv = stats(turns.visit).median;
      const le = stats(turns.eicr).median;
      say(
        `logbook visit, annual, 500 fittings, 40 faults (${visitPages} pages): first ${visitFirst.ms.toFixed(0)} ms, warm median ${lv.toFixed(0)} ms; ` +
          `EICR in turn ${le.toFixed(0)} ms; ratio ${(lv / le).toFixed(2)}x (target: <= 1.5x)`,
      );

      // A PAT report of 1,000 appliances in 3 buildings against the EICR above, taking turns.
      const pat = JSON.stringify(patTestingPayload({appliances: 1000, buildings: 3}));
      const patFirst = await post(pat);
      writeFileSync(join(out, 'pat-testing.pdf'), patFirst.pdf);
      const patPages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [join(out, 'pat-testing.pdf')], {encoding: 'utf8'}))?.[1] ?? '?';
      const patTurns = {pat: [] as number[], eicr: [] as number[]};
      for (let i = 0; i < 30; i++) {
        patTurns.pat.push((await post(pat)).ms);
        patTurns.eicr.push((await post(body)).ms);
      }
      const pm = stats(patTurns.pat).median;
      const pe = stats(patTurns.eicr).median;
      say(
        `PAT report, 1,000 appliances in 3 buildings (${patPages} pages): first ${patFirst.ms.toFixed(0)} ms, warm median ${pm.toFixed(0)} ms; ` +
          `EICR in turn ${pe.toFixed(0)} ms; ratio ${(pm / pe).toFixed(2)}x (target: <= 1.5x)`,
      );

      const stress = JSON.stringify(benchPayload(40, 30, signer));
      const stressTimes: number[] = [];
      let stressPages = '';
      for (let i = 0; i < 6; i++) {
        const run = await post(stress);
        stressTimes.push(run.ms);
        if (i === 0) {
          writeFileSync(join(out, 'stress.pdf'), run.pdf);
          stressPages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [join(out, 'stress.pdf')], {encoding: 'utf8'}))?.[1] ?? '?';
        }
      }
      const s = stats(stressTimes.slice(1));
      say(
        `stress, 40 boards x 30 circuits (1,200 rows, ${stressPages} pages): first ${stressTimes[0]!.toFixed(0)} ms, warm median ${s.median.toFixed(0)} ms over 5`,
      );

      // The flood: one member of this company, 36 heavy jobs at once.
      const other = `${company}-other`;
      const otherMember = `${other}-member`;
      await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${other}, 'Other Electrical')`;
      await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${otherMember}, 'Other Member', ${`${otherMember}@bench.test`}, ${other}, 'admin')`;
      const otherToken = await new TokenService(stack.jwtSecret).sign({sub: otherMember, name: 'Other Member', role: 'admin', companyId: other});
      const stalls = monitorEventLoopDelay({resolution: 10});
      stalls.enable();
      let flooding = true;
      const health: number[] = [];
      const poll = (async () => {
        while (flooding) {
          const started = performance.now();
          await (await fetch(`${address}/health`)).arrayBuffer();
          health.push(performance.now() - started);
          await new Promise((done) => setTimeout(done, 20));
        }
      })();
      // The flood's clients run in a thread of their own, so that sending 36 bodies and reading
      // 36 PDFs does not count against the server's main thread, which this process shares.
      const floodClients = new Worker(
        `const {parentPort, workerData: {url, token, body}} = require('node:worker_threads');
         Promise.all(Array.from({length: 36}, () =>
           fetch(url, {method: 'POST', headers: {authorization: 'Bearer ' + token, 'content-type': 'application/json'}, body})
             .then(async (res) => { await res.arrayBuffer(); return res.status; })))
           .then((statuses) => parentPort.postMessage(statuses));`,
        {eval: true, workerData: {url: `${address}/api/convert-to-pdf`, token, body: stress}},
      );
      const flood = new Promise<number[]>((resolve, reject) => {
        floodClients.once('message', resolve);
        floodClients.once('error', reject);
      });
      await new Promise((done) => setTimeout(done, 500));
      const startedOther = performance.now();
      const small = await fetch(`${address}/api/convert-to-pdf`, {
        method: 'POST',
        headers: {authorization: `Bearer ${otherToken}`, 'content-type': 'application/json'},
        body: JSON.stringify(eicrPayload({boards: 1, circuits: 2})),
      });
      await small.arrayBuffer();
      const otherMs = performance.now() - startedOther;
      const statuses = new Map<number, number>();
      for (const status of await flood) statuses.set(status, (statuses.get(status) ?? 0) + 1);
      await floodClients.terminate();
      flooding = false;
      await poll;
      stalls.disable();
      const h = stats(health);
      say(`flood of 36 x 1,200 rows from one member: statuses ${JSON.stringify(Object.fromEntries(statuses))}`);
      say(`  another company's one-page PDF: HTTP ${small.status} in ${otherMs.toFixed(0)} ms (target: <= 2,000 ms)`);
      say(
        `  /health over ${health.length} probes: median ${h.median.toFixed(1)} ms, p95 ${h.p95.toFixed(1)} ms, max ${Math.max(...health).toFixed(1)} ms (target: <= 100 ms)`,
      );
      say(`  main thread's longest stall: ${(stalls.max / 1e6).toFixed(0)} ms, p99 ${(stalls.percentile(99) / 1e6).toFixed(0)} ms`);
    } finally {
      await app.close();
    }
  } finally {
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
