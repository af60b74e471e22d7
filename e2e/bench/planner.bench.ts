// Planner board in Chromium against a stack of its own: 5,000 reports of six types in six columns.
// Reports, each against its target:
// - the first card painted in every column of "/planner" against the first painted row of
//   "/certificates" for the same reports, on a fresh device (replica empty) and on coming back to
//   the page (replica warm): <= 1.5 x;
// - a keyboard move between columns: the card in its new place <= 100 ms after the drop, and the
//   report's row changed in PostgreSQL <= 1 s (medians);
// - card nodes in the DOM per column <= 30.
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && bash scripts/build.sh && node --import tsx e2e/bench/planner.bench.ts
import type {Browser, Page} from 'playwright-core';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

const COUNT = Number(process.env.KELVANOR_BENCH_REPORTS || 5000);
const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 3);
const MOVES = Number(process.env.KELVANOR_BENCH_MOVES || 7);
const COLUMNS = 6;
const TABLES = ['eicr_reports', 'minor_works_reports', 'ev_charger_reports', 'danger_notice_reports', 'pat_testing_reports', 'fire_alarm_reports'] as const;
const say = (line: string) => console.log(`[PlannerBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
let missed = false;
function target(name: string, value: number, limit: number, unit: string) {
  const ok = value <= limit;
  missed ||= !ok;
  say(
    `${name}: ${value.toFixed(unit === 'x' ? 2 : 0)}${unit === 'x' ? ' x' : ` ${unit}`} (target <= ${limit}${unit === 'x' ? ' x' : ` ${unit}`}) ${ok ? 'ok' : 'MISSED'}`,
  );
}

async function seed(sql: Sql, admin: TestAccount): Promise<string[]> {
  const clientId = `client-${admin.companyId}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Acme Lettings')`;
  const columns = Array.from({length: COLUMNS}, (_, i) => ({
    id: `bench-col-${i}-${admin.companyId.slice(0, 8)}`,
    companyId: admin.companyId,
    title: `Stage ${i + 1}`,
    order: i + 1,
    isCompleted: false,
  }));
  await sql`INSERT INTO "kanban_columns" ${sql(columns)}`;
  const byTable = new Map<string, Record<string, unknown>[]>();
  for (let i = 0; i < COUNT; i++) {
    const table = TABLES[i % TABLES.length]!;
    const rows = byTable.get(table) ?? [];
    rows.push({
      id: `bench-${i}`,
      creatorId: admin.id,
      assigneeId: admin.id,
      clientId,
      companyId: admin.companyId,
      createdAt: new Date(Date.UTC(2022, 0, 1) + i * 3_600_000).toISOString(),
      siteAddress: `${i % 200} High Street, Leeds`,
      status: columns[Math.floor(i / TABLES.length) % COLUMNS]!.id,
      kanbanOrder: (i + 1) * 10_000,
      isArchived: false,
    });
    byTable.set(table, rows);
  }
  for (const [table, rows] of byTable) {
    for (let i = 0; i < rows.length; i += 500) await sql`INSERT INTO ${sql(table)} ${sql(rows.slice(i, i + 500))}`;
  }
  return columns.map((c) => c.id);
}

/** Waits until every column shows a card, and gives the time from `start` (page clock). */
async function firstCardsPainted(page: Page, columnIds: string[], start: number): Promise<number> {
  await page.waitForFunction((ids) => ids.every((id) => document.querySelector(`#kanban-column-${id} [data-kanban-card]`)), columnIds, {
    timeout: 180_000,
    polling: 'raf',
  });
  return (await page.evaluate(() => performance.now())) - start;
}

async function firstRowPainted(page: Page, start: number): Promise<number> {
  await page.locator('[data-testid="certificate-row"]').first().waitFor({timeout: 180_000});
  return (await page.evaluate(() => performance.now())) - start;
}

/** Opens a page, away to the dashboard and back: the fresh and the warm time. */
async function openTwice(page: Page, path: string, painted: (start: number) => Promise<number>): Promise<[number, number]> {
  const start = await page.evaluate(() => performance.now());
  await goInApp(page, path);
  const fresh = await painted(start);
  await goInApp(page, '/dashboard');
  await page.waitForFunction((p) => location.pathname !== p, path);
  await page.waitForTimeout(500);
  const back = await page.evaluate(() => performance.now());
  await goInApp(page, path);
  return [fresh, await painted(back)];
}

async function keyboardMoves(page: Page, sql: Sql, columnIds: string[]): Promise<{paint: number[]; stored: number[]}> {
  const paint: number[] = [];
  const stored: number[] = [];
  for (let move = 0; move < MOVES; move++) {
    const from = columnIds[move % 2]!;
    const to = columnIds[(move % 2) + 1]!;
    const cardId = await page.evaluate((id) => (document.querySelector(`#kanban-column-${id} [data-kanban-card]`) as HTMLElement).dataset.kanbanCard!, from);
    const table = TABLES[Number(cardId.slice('bench-'.length)) % TABLES.length]!;
    await page.locator(`#kanban-card-${cardId}`).focus();
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((args) => document.querySelector(`#kanban-column-${args.to} [data-kanban-card="${args.cardId}"]`), {to, cardId});
    // Every frame from before the drop is watched for the card settled in its new column; the
    // drop's time is taken in the page just before the key is sent, so the figure errs long.
    const settled = page
      .waitForFunction(
        (args) => {
          const el = document.querySelector<HTMLElement>(`#kanban-column-${args.to} [data-kanban-card="${args.cardId}"]`);
          return el && !document.querySelector('[data-kanban-slot]') ? performance.now() : false;
        },
        {to, cardId},
        {polling: 'raf', timeout: 10_000},
      )
      .then((handle) => handle.jsonValue() as Promise<number>);
    const pressedAt = await page.evaluate(() => performance.now());
    const dropped = Date.now();
    await page.keyboard.press('Space');
    for (;;) {
      const [row] = await sql`SELECT "status" FROM ${sql(table)} WHERE "id" = ${cardId}`;
      if ((row as {status: string} | undefined)?.status === to) break;
      if (Date.now() - dropped > 30_000) throw new Error(`the move of ${cardId} did not reach PostgreSQL`);
      await new Promise((r) => setTimeout(r, 10));
    }
    stored.push(Date.now() - dropped);
    const painted = (await settled) - pressedAt;
    paint.push(painted);
    say(`move ${move + 1}: card in place ${paint.at(-1)!.toFixed(0)} ms, row changed ${stored.at(-1)} ms`);
    await page.waitForTimeout(300);
  }
  return {paint, stored};
}

async function main(): Promise<void> {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-planner-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  let browser: Browser | undefined;
  try {
    browser = await launchChromium();
    const admin = await createAccount(sql);
    const columnIds = await seed(sql, admin);
    say(`seeded ${COUNT} reports of ${TABLES.length} types in ${COLUMNS} columns`);

    const planner: {fresh: number[]; warm: number[]} = {fresh: [], warm: []};
    const list: {fresh: number[]; warm: number[]} = {fresh: [], warm: []};
    let cardNodes = 0;
    for (let run = 0; run < RUNS; run++) {
      const boardPage = await signInOnStack(browser, stack.apiUrl, admin);
      const [pf, pw] = await openTwice(boardPage, '/planner', (start) => firstCardsPainted(boardPage, columnIds, start));
      await boardPage.waitForTimeout(1_000);
      cardNodes = Math.max(
        ...(await boardPage.evaluate((ids) => ids.map((id) => document.querySelectorAll(`#kanban-column-${id} [data-kanban-card]`).length), columnIds)),
      );
      await boardPage.context().close();
      const listPage = await signInOnStack(browser, stack.apiUrl, admin);
      const [lf, lw] = await openTwice(listPage, '/certificates', (start) => firstRowPainted(listPage, start));
      await listPage.context().close();
      planner.fresh.push(pf);
      planner.warm.push(pw);
      list.fresh.push(lf);
      list.warm.push(lw);
      say(`run ${run + 1}: planner fresh ${pf.toFixed(0)} ms, warm ${pw.toFixed(0)} ms; certificates fresh ${lf.toFixed(0)} ms, warm ${lw.toFixed(0)} ms`);
    }

    const page = await signInOnStack(browser, stack.apiUrl, admin);
    await goInApp(page, '/planner');
    await firstCardsPainted(page, columnIds, 0);
    await page.waitForTimeout(2_000);
    const moves = await keyboardMoves(page, sql, columnIds);
    await page.context().close();

    say(`planner first cards: fresh median ${median(planner.fresh).toFixed(0)} ms, warm median ${median(planner.warm).toFixed(0)} ms`);
    say(`certificates first row: fresh median ${median(list.fresh).toFixed(0)} ms, warm median ${median(list.warm).toFixed(0)} ms`);
    target('fresh replica, planner against certificates', median(planner.fresh) / median(list.fresh), 1.5, 'x');
    target('warm replica, planner against certificates', median(planner.warm) / median(list.warm), 1.5, 'x');
    target('keyboard move, card in its new place (median)', median(moves.paint), 100, 'ms');
    target('keyboard move, row changed in PostgreSQL (median)', median(moves.stored), 1000, 'ms');
    target('card nodes in the DOM per column (largest)', cardNodes, 30, 'nodes');
    if (missed) process.exitCode = 1;
  } finally {
    await browser?.close();
    await sql.end({timeout: 5});
    await stack.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
