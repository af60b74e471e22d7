// Steps 2 and 4 of the EICR editor in Debian's Chromium, on the production
// build served by a stack of its own (PostgreSQL, zero-cache, the API server).
// Each run seeds an EICR with 300 observations: 100 of them coded schedule
// entries, 200 manual, mixed codes, 40 locations, a photo on every fifth. With
// motion reduced, it reports the median over the runs (targets in brackets):
//   - the first render of step 2: from the in-app navigation to all 300 cards
//     drawn, on a fresh device (the replica empty) and on coming back (1.5 s);
//     for the fresh device also until the last sync frame carrying observation
//     rows arrived, which splits zero-cache's share from the page's drawing;
//   - a severity filter change and a group-by-location toggle, from the pointer
//     release to the frame that shows the new list (100 ms), and for the toggle
//     also to the step's last DOM change within 700 ms;
//   - select-all and the bulk delete of 300, from the confirming click until
//     no card is left and until PostgreSQL holds none of them;
//   - the first render of step 4, and one badge change through
//     updateScheduleAndSummary until the row shows it (200 ms).
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && npm run build -w web && node --import tsx e2e/eicr-steps/stack.bench.ts
import type {Page} from 'playwright-core';
import {randomBytes} from 'node:crypto';
import path from 'node:path';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {createDefaultInspectionSchedule} from '../../web/certificates/eicr/defaultSchedule.ts';
import {listScheduleItemPaths} from '../../web/domain/inspectionSchedule.ts';
import {collectScheduleObservations} from '../../web/data/observationEdits.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

const COUNT = 300;
const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 5);
const SETTLE_MS = 700;
const say = (line: string) => console.log(`[EicrStepsStackBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const newId = () => randomBytes(15).toString('base64url').slice(0, 21);

declare global {
  interface Window {
    __t0?: number;
    __last?: number;
  }
}

/** Item paths from the end of the catalogue, so the first items stay free for the badge change. */
const CODED_PATHS = [...listScheduleItemPaths()].reverse();

/** One EICR of the company with COUNT observations; answers its id and how many are C2. */
async function seedReport(sql: Sql, admin: TestAccount, clientId: string): Promise<{id: string; c2: number}> {
  const id = newId();
  // The default schedule is shared by every new report: the seed writes into its own copy.
  const schedule = structuredClone(createDefaultInspectionSchedule()) as {scheduleOfItemsInspected: Record<string, unknown>};
  const rows = [];
  for (let i = 0; i < COUNT; i++) {
    const location = `Room ${i % 40}`;
    const photos = i % 5 === 0 ? [`/api/assets/observation/bench-${id}-${i}.jpg`] : [];
    const text = `Finding ${i} in ${location.toLowerCase()}`;
    let code: string;
    let linkedItemRef = 'manual';
    const oid = newId();
    if (i % 3 === 0) {
      code = ['C1', 'C2', 'C3', 'FI'][i % 4]!;
      const keys = CODED_PATHS[(i / 3) % CODED_PATHS.length]!.split('.');
      let node = schedule.scheduleOfItemsInspected;
      for (const key of keys.slice(0, -1)) node = node[key] as Record<string, unknown>;
      const kept = (node[keys.at(-1)!] as {outcome: string}[]).filter((e) => e.outcome !== 'OK');
      node[keys.at(-1)!] = [...kept, {id: oid, outcome: code, comment: text, location, photos}];
      linkedItemRef = '';
    } else {
      code = ['C1', 'C2', 'C3', 'FI', 'N/A'][i % 5]!;
    }
    rows.push({
      id: oid,
      reportId: id,
      observationText: text,
      code,
      locationReference: location,
      linkedItemRef,
      photos: sql.json(photos),
      itemNo: String(i + 1),
      order: String(i + 1),
    });
  }
  // A coded entry's observation is linked by the reference the editor derives for its item.
  const refs = new Map(collectScheduleObservations(schedule).map((o) => [o.id, o.linkedItemRef]));
  for (const row of rows) if (!row.linkedItemRef) row.linkedItemRef = String(refs.get(row.id));
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
              "certificateRevision", "part1_details", "part2_details", "part3_details", "part7_supply_earthing", "part9_inspection_schedule")
            VALUES (${id}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, ${new Date().toISOString()}, '3 Bench Road, York',
              ${`B-${id.slice(0, 6)}`}, 'AM4', ${sql.json({installationDetails: {address: '3 Bench Road, York'}})},
              ${sql.json({inspectionDates: '2026-12-01'})}, ${sql.json({overallAssessment: 'Unsatisfactory'})},
              ${sql.json({systemTypeAndEarthing: {tns: true}})}, ${sql.json(schedule as never)})`;
  for (let i = 0; i < rows.length; i += 100) await sql`INSERT INTO "report_observations" ${sql(rows.slice(i, i + 100) as never)}`;
  return {id, c2: rows.filter((r) => r.code === 'C2').length};
}

const cardCount = 'document.querySelectorAll(\'[data-testid="observation-list"] [data-observation-id]\').length';

/**
 * Milliseconds from a navigation (an address in the app, or a step of the open
 * report through its stepper) to the frame after `ready` first holds. Strings
 * keep the bundler's helpers out of the page.
 */
async function timeNavigation(page: Page, to: string, ready: string): Promise<number> {
  const start = await page.evaluate(() => performance.now());
  if (to.startsWith('/')) await goInApp(page, to);
  else await page.getByRole('button', {name: to}).click();
  const end = await page.evaluate<number>(`new Promise((resolve) => {
    (function poll() {
      if (${ready}) requestAnimationFrame(() => resolve(performance.now()));
      else if (performance.now() - ${start} > 60000) resolve(-1);
      else requestAnimationFrame(poll);
    })();
  })`);
  if (end < 0) {
    const shot = path.join(artifactsDir('eicr-steps-bench'), 'stalled.png');
    await page.screenshot({path: shot, fullPage: true}).catch(() => undefined);
    const cards = await page.evaluate<number>(cardCount);
    throw new Error(`${to} was not ready a minute after the navigation (${cards} cards drawn); see ${shot}`);
  }
  return end - start;
}

/** Milliseconds from the next pointer release inside the step to its last DOM change after it. */
async function timeToSettle(page: Page, act: () => Promise<void>): Promise<number> {
  await page.evaluate(() => {
    window.__t0 = 0;
    window.__last = 0;
  });
  await act();
  await page.waitForTimeout(SETTLE_MS);
  return page.evaluate(() => Math.max(0, (window.__last ?? 0) - (window.__t0 ?? 0)));
}

/**
 * Watches the sync connection of the page for the frames that bring observation rows;
 * `since(start)` answers the milliseconds from `start` (Date.now) to the last of them,
 * the part of a fresh render spent waiting for zero-cache rather than drawing.
 */
async function watchObservationRows(page: Page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  let last = 0;
  cdp.on('Network.webSocketFrameReceived', (event: {response: {opcode: number; payloadData: string}}) => {
    const {opcode, payloadData} = event.response;
    const text = opcode === 2 ? Buffer.from(payloadData, 'base64').toString('utf8') : payloadData;
    if (text.includes('"tableName":"report_observations"')) last = Date.now();
  });
  return {
    since: (start: number) => (last >= start ? last - start : Number.NaN),
    stop: () => cdp.detach().catch(() => undefined),
  };
}

async function once(page: Page, report: {id: string; c2: number}, sql: Sql) {
  const step2 = `/eicr/${report.id}/step/2`;
  const rows = await watchObservationRows(page);
  const navigated = Date.now();
  const fresh = await timeNavigation(page, step2, `${cardCount} === ${COUNT}`);
  const freshRows = rows.since(navigated);
  await rows.stop();
  await goInApp(page, '/dashboard');
  await page.getByTestId('observations-step').waitFor({state: 'detached'});
  const back = await timeNavigation(page, step2, `${cardCount} === ${COUNT}`);

  await page.evaluate(() => {
    // Pointer release, not click: the select picks its option on release.
    document.addEventListener(
      'pointerup',
      () => {
        window.__t0 = performance.now();
      },
      true,
    );
    new MutationObserver(() => {
      window.__last = performance.now();
    }).observe(document.querySelector('[data-testid="observations-step"]')!, {subtree: true, childList: true, attributes: true, characterData: true});
  });
  await page.getByRole('combobox', {name: 'Severity'}).click();
  const filtered = page.evaluate<number>(`new Promise((resolve) => {
    window.__t0 = 0;
    (function poll() {
      const t0 = window.__t0 || 0;
      if (t0 > 0 && ${cardCount} === ${report.c2}) requestAnimationFrame(() => resolve(performance.now() - t0));
      else requestAnimationFrame(poll);
    })();
  })`);
  await page.getByRole('option', {name: 'Urgent (C2)'}).click();
  const filter = await filtered;
  await page.getByRole('button', {name: 'Clear'}).click();
  await page.waitForFunction(`${cardCount} === ${COUNT}`);
  const grouped = page.evaluate<number>(`new Promise((resolve) => {
    window.__t0 = 0;
    (function poll() {
      const t0 = window.__t0 || 0;
      if (t0 > 0 && document.querySelector('[data-testid="observation-list"][data-group-by="location"]')) requestAnimationFrame(() => resolve(performance.now() - t0));
      else requestAnimationFrame(poll);
    })();
  })`);
  const groupSettled = await timeToSettle(page, () => page.getByRole('button', {name: 'Group by location'}).click());
  const group = await grouped;
  await page.getByRole('button', {name: 'Group by location'}).click();

  const step4 = await timeNavigation(
    page,
    '4. Inspection Schedule',
    '!!document.querySelector(\'[data-virtual-section="intakeEquipment"] [data-schedule-item="1.2"]\')',
  );
  // The row may be drawn anew, so the whole schedule is watched and the badge looked up afresh.
  const badge = await page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const lim = document.querySelector<HTMLButtonElement>('[data-schedule-item="1.2"] button[aria-label="Set as Limitation"]');
        if (!lim) return resolve(-1);
        const started = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelector('[data-schedule-item="1.2"] button[aria-label="Modify status LIM"]')) {
            observer.disconnect();
            resolve(performance.now() - started);
          }
        });
        observer.observe(document.querySelector('[data-virtual-schedule]')!, {subtree: true, childList: true, attributes: true});
        setTimeout(() => resolve(Number.NaN), 20_000);
        lim.click();
      }),
  );
  if (badge < 0 || Number.isNaN(badge)) {
    const row = await page.evaluate(() =>
      [...document.querySelectorAll('[data-sonner-toast], [role="alert"], [role="status"]')].map((e) => e.textContent).join(' | '),
    );
    throw new Error(`the LIM badge of item 1.2 ${badge < 0 ? 'had no "Set as Limitation" button' : 'did not appear within 20 s'}; the page said: ${row}`);
  }

  try {
    await timeNavigation(page, '2. Observations', `${cardCount} === ${COUNT}`);
  } catch (error) {
    // The list after one schedule change should hold what it held before; say what PostgreSQL holds if it does not.
    const stored = await sql`SELECT count(*)::int AS "n", count(DISTINCT "id")::int AS "ids", count(DISTINCT "observationText")::int AS "texts"
                             FROM "report_observations" WHERE "reportId" = ${report.id}`;
    const shown = await page.evaluate(() => {
      const ids = [...document.querySelectorAll('[data-testid="observation-list"] [data-observation-id]')].map((e) => e.getAttribute('data-observation-id'));
      return {cards: ids.length, ids: new Set(ids).size};
    });
    throw new Error(`${(error as Error).message}; PostgreSQL holds ${JSON.stringify(stored[0])}, the page ${JSON.stringify(shown)}`, {cause: error});
  }
  await page.getByRole('checkbox', {name: 'Select observation 1', exact: true}).click();
  await page.getByRole('checkbox', {name: 'Select All'}).click();
  await page.getByRole('button', {name: `Delete (${COUNT})`}).click();
  const confirm = page.getByRole('button', {name: `Delete ${COUNT} Items`});
  await confirm.waitFor();
  const started = Date.now();
  await confirm.click();
  await page.waitForFunction(`${cardCount} === 0`, undefined, {timeout: 60_000});
  const cardsGone = Date.now() - started;
  for (;;) {
    const [{left}] = (await sql`SELECT count(*)::int AS "left" FROM "report_observations" WHERE "reportId" = ${report.id}`) as unknown as [{left: number}];
    if (left === 0) break;
    if (Date.now() - started > 60_000) throw new Error(`${left} observations were still in PostgreSQL a minute after the bulk delete`);
    await new Promise((r) => setTimeout(r, 20));
  }
  const bulk = Date.now() - started;
  return {fresh, freshRows, back, filter, group, groupSettled, step4, badge, cardsGone, bulk};
}

async function main(): Promise<void> {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-eicr-steps-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  try {
    const admin = await createAccount(sql);
    const clientId = `bench-client-${admin.companyId.slice(0, 8)}`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Bench Lettings')`;
    const runs: Awaited<ReturnType<typeof once>>[] = [];
    for (let run = 0; run < RUNS; run++) {
      const report = await seedReport(sql, admin, clientId);
      const page = await signInOnStack(browser, stack.apiUrl, admin);
      await page.emulateMedia({reducedMotion: 'reduce'});
      const result = await once(page, report, sql);
      runs.push(result);
      say(
        `run ${run + 1}: ${Object.entries(result)
          .map(([k, v]) => `${k} ${v.toFixed(0)} ms`)
          .join(', ')}`,
      );
      await page.context().close();
    }
    const pick = (key: keyof Awaited<ReturnType<typeof once>>) => median(runs.map((r) => r[key])).toFixed(0);
    say(`step 2 first render of ${COUNT}, fresh device: median ${pick('fresh')} ms; coming back: ${pick('back')} ms (target 1500 ms)`);
    say(`  of the fresh render, until zero-cache's last observation rows reached the page: median ${pick('freshRows')} ms; the rest is the page's own work`);
    say(`severity filter change until settled: median ${pick('filter')} ms (target 100 ms)`);
    say(
      `group by location until drawn: median ${pick('group')} ms (target 100 ms); until the step's last change within ${SETTLE_MS} ms: ${pick('groupSettled')} ms`,
    );
    say(`select-all and bulk delete of ${COUNT}: no card left after ${pick('cardsGone')} ms; committed in PostgreSQL after ${pick('bulk')} ms (medians)`);
    say(`step 4 first render: median ${pick('step4')} ms`);
    say(`badge change through updateScheduleAndSummary until re-render: median ${pick('badge')} ms (target 200 ms)`);
  } finally {
    await browser.close();
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
