// Offline saving in Chromium against a stack of its own, on the offline-saving
// harness page with the app's own sync client, zero-cache behind a fault proxy
// that takes the network away. Prints:
//   1. a whole-document first save of a 40 x 30 EICR (1,200 circuits with tests)
//      made offline: the draft durable, then the journal commit (target < 1 s);
//   2. a one-field edit saved while that batch is still queued (target < 250 ms);
//   3. once the network returns: replay of the 200 small batches queued behind it
//      in batches per second (target >= 20), and when the 1,200-circuit batch was
//      acknowledged.
// Run after `bash scripts/setup.sh`:
//   source scripts/env.sh && node --import tsx e2e/bench/offline.bench.ts
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Page} from 'playwright-core';
import {createPool} from '../../server/src/db/pool.ts';
import {fixtureIds, seedFixture, tokenFor, type Member} from '../../server/test/syncFixture.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {startFaultProxy} from '../support/faultProxy.ts';
import {startHarness} from '../support/harness.ts';

const BOARDS = Number(process.env.KELVANOR_BENCH_BOARDS || 40);
const CIRCUITS = Number(process.env.KELVANOR_BENCH_CIRCUITS || 30);
const SMALL = Number(process.env.KELVANOR_BENCH_SMALL_BATCHES || 200);
const say = (line: string) => console.log(`[OfflineSaveBench] ${line}`);
const here = path.dirname(fileURLToPath(import.meta.url));

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Harness = Window & {harness: any};

async function waitFor(page: Page, check: () => boolean | Promise<boolean>, what: string, ms = 600_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(50);
  }
}

async function main(): Promise<void> {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-offline-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const proxy = await startFaultProxy({port: Number(new URL(stack.zeroUrl).port)});
  const harness = await startHarness(path.join(here, '../offline/vite.config.ts'), 'offline-bench');
  const browser = await launchChromium();
  try {
    const f = fixtureIds(`bench${Date.now().toString(36)}`);
    await seedFixture(sql, f);
    const member = f.members.employee! as Member & {companyId: string; role: string};
    const token = await tokenFor(stack.jwtSecret, member);
    const page = await (await browser.newContext()).newPage();
    await page.goto(harness.baseUrl);
    await page.waitForSelector('body[data-ready="true"]', {state: 'attached'});
    await page.evaluate(([url, auth, who]) => (window as unknown as Harness).harness.start(url, auth, who), [
      proxy.url,
      token,
      {id: member.id, name: member.name, companyId: member.companyId, role: member.role},
    ] as const);
    const connection = () => page.evaluate(() => (window as unknown as Harness).harness.connection() as string);
    await waitFor(page, async () => (await connection()) === 'connected', 'the sync connection');

    proxy.pause();
    await waitFor(page, async () => (await connection()) !== 'connected', 'the sync connection to drop', 60_000);
    const bigId = `${f.id('big')}`;
    const clientId = f.id('client-a');
    const first = await page.evaluate(
      async ([reportId, companyId, creatorId, clientId, boards, circuits]) => {
        const h = (window as unknown as Harness).harness;
        const report = {
          id: reportId,
          companyId,
          creatorId,
          clientId,
          siteAddress: '1 Benchmark Road, Leeds',
          observations: [],
          boards: Array.from({length: boards}, (_, b) => {
            const boardId = `${reportId}-b${b}`;
            const rows = Array.from({length: circuits}, (_, c) => ({
              id: `${boardId}-c${c}`,
              boardId,
              circuitNumber: String(c + 1),
              description: `Circuit ${c + 1}`,
              order: c + 1,
            }));
            return {
              id: boardId,
              reportId,
              designation: `DB-${b + 1}`,
              order: b + 1,
              circuits: rows,
              circuit_tests: rows.map((r) => ({id: r.id, circuitId: r.id, polarityOk: true, r1PlusR2: '0.45', ins_LiveEarth: '>299'})),
            };
          }),
        };
        const t0 = performance.now();
        await h.drafts.commitRecoveryDraft(report, {isFirstSave: true});
        const t1 = performance.now();
        const answer = await h.reportSave.submitReportSave(h.zero(), report);
        const t2 = performance.now();
        (window as unknown as {big: unknown}).big = report;
        return {draft: t1 - t0, journal: t2 - t1, answer, queued: await h.journal.getOfflineQueueCount()};
      },
      [bigId, member.companyId, member.id, clientId, BOARDS, CIRCUITS] as const,
    );
    say(
      `first save of ${BOARDS * CIRCUITS} circuits offline: draft durable ${first.draft.toFixed(0)} ms, journal commit ` +
        `${first.journal.toFixed(0)} ms, total ${(first.draft + first.journal).toFixed(0)} ms (target < 1000 ms); ` +
        `answer "${first.answer}", ${first.queued} journal entries`,
    );

    const edit = await page.evaluate(async () => {
      const h = (window as unknown as Harness).harness;
      const before = (window as unknown as {big: Record<string, unknown>}).big;
      const after = {...before, siteAddress: '2 Benchmark Road, Leeds'};
      const t0 = performance.now();
      await h.drafts.commitRecoveryDraft(after, {}, undefined, false, undefined, before);
      const answer = await h.reportSave.submitReportSave(h.zero(), after);
      return {ms: performance.now() - t0, answer};
    });
    say(`one-field edit while that batch is queued: ${edit.ms.toFixed(0)} ms (target < 250 ms), answer "${edit.answer}"`);

    const small = await page.evaluate(
      async ([prefix, companyId, creatorId, clientId, count]) => {
        const h = (window as unknown as Harness).harness;
        const t0 = performance.now();
        for (let i = 0; i < count; i++) {
          const report = {id: `${prefix}-s${i}`, companyId, creatorId, clientId, siteAddress: `${i} Small Street`, observations: [], boards: []};
          await h.drafts.commitRecoveryDraft(report, {isFirstSave: true});
          await h.reportSave.submitReportSave(h.zero(), report);
        }
        return {ms: performance.now() - t0, queued: await h.journal.getOfflineQueueCount()};
      },
      [f.id('small'), member.companyId, member.id, clientId, SMALL] as const,
    );
    say(`queued ${SMALL} small first saves in ${small.ms.toFixed(0)} ms; ${small.queued} journal entries in all`);

    proxy.resume();
    await waitFor(page, async () => (await connection()) === 'connected', 'the sync connection to return', 120_000);
    const replay = await page.evaluate(
      async ([reportId, smallCount]) => {
        const h = (window as unknown as Harness).harness;
        const t0 = performance.now();
        let bigAcknowledged = -1;
        // Each acknowledgement changes the journal: the first change after which
        // the big report has nothing queued is when its batch was acknowledged.
        const listening = new AbortController();
        window.addEventListener(
          h.journal.OFFLINE_MUTATION_QUEUE_UPDATED_EVENT,
          () => {
            if (bigAcknowledged >= 0) return;
            const at = performance.now() - t0;
            void h.journal.getReportOfflineQueue(reportId).then((left: unknown[]) => {
              if (left.length === 0 && (bigAcknowledged < 0 || at < bigAcknowledged)) bigAcknowledged = at;
            });
          },
          {signal: listening.signal},
        );
        let rounds = 0;
        let idle = 0;
        while ((await h.journal.getOfflineQueueCount()) > 0 && performance.now() - t0 < 600_000 && idle < 20) {
          const pass = await h.journal.replayOfflineQueue(h.zero());
          idle = pass.replayed > 0 ? 0 : idle + 1;
          rounds++;
        }
        const total = performance.now() - t0;
        listening.abort();
        return {total, bigAcknowledged, rounds, left: await h.journal.getOfflineQueueCount(), perSecond: (smallCount + 2) / (total / 1000)};
      },
      [bigId, SMALL] as const,
    );
    say(
      `replay: ${replay.left} left after ${replay.rounds} passes; the ${BOARDS * CIRCUITS}-circuit batch acknowledged after ` +
        `${replay.bigAcknowledged.toFixed(0)} ms; all ${SMALL + 2} batches in ${replay.total.toFixed(0)} ms, ` +
        `${replay.perSecond.toFixed(1)} batches/s (target >= 20)`,
    );
    const [counted] = await sql<{circuits: number}[]>`
      SELECT count(*)::int AS circuits FROM "report_circuits" c JOIN "distribution_boards" b ON b."id" = c."boardId" WHERE b."reportId" = ${bigId}`;
    const [row] = await sql<{site: string}[]>`SELECT "siteAddress" AS site FROM "eicr_reports" WHERE "id" = ${bigId}`;
    const circuits = counted?.circuits ?? 0;
    say(`on the server: ${circuits} circuits, site "${row?.site}"`);
    if (circuits !== BOARDS * CIRCUITS || replay.left !== 0) throw new Error('the offline saves did not all reach the server');
  } finally {
    await browser.close();
    await harness.close();
    await proxy.close();
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});
