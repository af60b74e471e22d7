// The work board in Debian's Chromium against the real stack: an admin sets the board up, moves
// report cards between columns from the keyboard and with the mouse, and a move made offline
// stays on the board over a reload and reaches PostgreSQL once the connection is back.
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
let app: OfflineApp;
const api = () => inject('apiUrl');

useStackSession(
  (session) => ({browser, sql} = session),
  () => launchChromium(['--disable-features=LocalNetworkAccessChecks']),
);
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

async function seed(): Promise<{admin: TestAccount; eicrId: string; mwId: string; looseId: string}> {
  const admin = await createAccount(sql);
  const key = admin.companyId.slice(0, 8);
  const clientId = `pclient-${key}`;
  const eicrId = `peicr-${key}`;
  const mwId = `pmw-${key}`;
  const looseId = `ploose-${key}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Harbour Homes')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "siteAddress")
    VALUES (${eicrId}, ${admin.id}, ${clientId}, ${admin.companyId}, now(), '1 Quay Street')`;
  await sql`INSERT INTO "minor_works_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "siteAddress")
    VALUES (${mwId}, ${admin.id}, ${clientId}, ${admin.companyId}, now(), '2 Quay Street')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "clientId", "companyId", "createdAt", "siteAddress")
    VALUES (${looseId}, ${admin.id}, ${clientId}, ${admin.companyId}, now(), '3 Dock Road')`;
  return {admin, eicrId, mwId, looseId};
}

async function signIn(member: {email: string; password: string}) {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  let offline = false;
  await app.serve(context, () => offline);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${api()}/login`);
  await page.fill('#email', member.email);
  await page.fill('#password', member.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
  return {
    context,
    page,
    errors,
    setOffline(next: boolean) {
      offline = next;
      if (next) app.zero.pause();
      else app.zero.resume();
    },
  };
}

type Planned = {status: string | null; kanbanOrder: number | null; columnPlacedAt: unknown; isArchived: boolean | null};
async function planned(table: 'eicr_reports' | 'minor_works_reports', id: string): Promise<Planned> {
  const [row] = await sql`SELECT "status", "kanbanOrder", "columnPlacedAt", "isArchived" FROM ${sql(table)} WHERE "id" = ${id}`;
  return row as unknown as Planned;
}

const cardIds = (page: Page, columnId: string) =>
  page.evaluate(
    (id) => Array.from(document.querySelectorAll(`#kanban-column-${id} [data-kanban-card]`)).map((el) => (el as HTMLElement).dataset.kanbanCard),
    columnId,
  );
const liveText = (page: Page) => page.getByTestId('kanban-live-region').textContent();

describe('the planner board in Chromium against the stack', {timeout: 300_000}, () => {
  it('sets up the board and moves cards by keyboard, by mouse and offline', async () => {
    app.zero.resume();
    const {admin, eicrId, mwId, looseId} = await seed();
    const {page, errors, setOffline} = await signIn(admin);
    await goInApp(page, '/planner');

    // An empty board offers the set-up; each new column goes after the last.
    await page.getByRole('button', {name: 'Set Up Your Board'}).click();
    const columns = async () =>
      (await sql`SELECT "id", "title", "order" FROM "kanban_columns" WHERE "companyId" = ${admin.companyId} ORDER BY "order"`) as unknown as {
        id: string;
        title: string;
        order: number;
      }[];
    await expect.poll(async () => (await columns()).map((c) => [c.title, c.order]), {timeout: 30_000}).toEqual([['New Column', 1]]);
    await page.getByRole('button', {name: 'Add new column to kanban board'}).click();
    await expect.poll(async () => (await columns()).map((c) => c.order), {timeout: 30_000}).toEqual([1, 2]);
    const [first, second] = (await columns()).map((c) => c.id) as [string, string];

    // The two reports are put in the first column at the server; the board receives them.
    await sql`UPDATE "eicr_reports" SET "status" = ${first}, "kanbanOrder" = 10000 WHERE "id" = ${eicrId}`;
    await sql`UPDATE "minor_works_reports" SET "status" = ${first}, "kanbanOrder" = 20000 WHERE "id" = ${mwId}`;
    await expect.poll(() => cardIds(page, first), {timeout: 60_000}).toEqual([eicrId, mwId]);

    // Keyboard: Space picks the card up, Right carries it over, Space puts it down.
    await page.locator(`#kanban-card-${eicrId}`).focus();
    await page.keyboard.press('Space');
    await expect.poll(() => liveText(page)).toBe('Report picked up. Use the arrow keys to choose its position.');
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => liveText(page)).toBe('Moving to New Column.');
    await page.keyboard.press('Space');
    await expect.poll(() => liveText(page)).toBe('Report placed.');
    await expect.poll(() => cardIds(page, second)).toEqual([eicrId]);
    await expect.poll(() => planned('eicr_reports', eicrId), {timeout: 30_000}).toMatchObject({status: second, kanbanOrder: 10000, isArchived: false});
    expect((await planned('eicr_reports', eicrId)).columnPlacedAt).not.toBeNull();

    // Mouse: the minor works card is dragged below the EICR in the second column.
    const from = (await page.locator(`#kanban-card-${mwId}`).boundingBox())!;
    const to = (await page.locator(`#kanban-column-${second}`).boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) {
      await page.mouse.move(from.x + from.width / 2 + ((to.x + to.width / 2 - from.x - from.width / 2) * i) / 12, to.y + to.height - 40);
    }
    await page.mouse.up();
    await expect.poll(() => cardIds(page, second)).toEqual([eicrId, mwId]);
    await expect.poll(() => planned('minor_works_reports', mwId), {timeout: 30_000}).toMatchObject({status: second, kanbanOrder: 20000, isArchived: false});
    await page.screenshot({path: 'artifacts/planner-board.png'});

    // Offline: the move stays on this device, survives a reload and is sent on reconnection.
    setOffline(true);
    await page.waitForTimeout(1_000);
    await page.locator(`#kanban-card-${mwId}`).focus();
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Space');
    await expect.poll(() => cardIds(page, first)).toEqual([mwId]);
    await page.waitForTimeout(1_500);
    expect((await planned('minor_works_reports', mwId)).status).toBe(second);
    await page.reload();
    await expect.poll(() => cardIds(page, first), {timeout: 60_000}).toEqual([mwId]);
    expect(await cardIds(page, second)).toEqual([eicrId]);
    setOffline(false);
    await expect.poll(() => planned('minor_works_reports', mwId), {timeout: 60_000}).toMatchObject({status: first, kanbanOrder: 10000});
    await expect.poll(() => cardIds(page, first), {timeout: 30_000}).toEqual([mwId]);

    // Filtering by an engineer no report is assigned to empties the board, and clearing brings the cards back.
    await page.getByRole('combobox', {name: 'Filter by assignee'}).click();
    await page.getByRole('option', {name: 'Test Member'}).click();
    await page.getByText('1 active').waitFor();
    await expect.poll(async () => [...(await cardIds(page, first)), ...(await cardIds(page, second))]).toEqual([]);
    await page.getByRole('button', {name: 'Clear all filters'}).click();
    await expect.poll(() => cardIds(page, second)).toEqual([eicrId]);

    // A report not yet on the board is dragged natively from "Uncategorized Reports" onto a column;
    // the window is tall enough to show both, below the schedule calendar, without scrolling mid-drag.
    await page.setViewportSize({width: 1440, height: 1800});
    await page.locator(`[data-uncategorised-report="${looseId}"]`).dragTo(page.locator(`#kanban-column-${second}`));
    await expect.poll(() => planned('eicr_reports', looseId), {timeout: 30_000}).toMatchObject({status: second, kanbanOrder: 20000, isArchived: false});
    await expect.poll(() => cardIds(page, second)).toEqual([eicrId, looseId]);

    // Columns: the second is carried before the first from the keyboard, then back by mouse on its grip.
    const columnOrder = async () => (await columns()).map((c) => c.id);
    await page.locator(`#kanban-column-grip-${second}`).focus();
    await page.keyboard.press('Space');
    await expect.poll(() => liveText(page)).toBe('New Column column picked up. Use Left and Right to choose a position.');
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => liveText(page)).toBe('Position 1 of 2.');
    await page.keyboard.press('Space');
    await expect.poll(() => liveText(page)).toBe('Column placed at position 1 of 2.');
    await expect.poll(columnOrder, {timeout: 30_000}).toEqual([second, first]);
    await expect
      .poll(() => page.evaluate(() => Array.from(document.querySelectorAll('[data-kanban-column]')).map((el) => (el as HTMLElement).dataset.kanbanColumn)))
      .toEqual([second, first]);
    const handle = (await page.locator(`#kanban-column-grip-${second}`).boundingBox())!;
    const step = (await page.locator(`#kanban-column-${first}`).boundingBox())!.x - (await page.locator(`#kanban-column-${second}`).boundingBox())!.x;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(handle.x + handle.width / 2 + (step * i) / 10, handle.y + handle.height / 2 + 30);
    await expect.poll(() => page.locator('.kanban-column-drag-overlay').count()).toBe(1);
    await page.mouse.up();
    await expect.poll(() => liveText(page)).toBe('Column placed at position 2 of 2.');
    await expect.poll(columnOrder, {timeout: 30_000}).toEqual([first, second]);
    expect(await page.getByText('Move to position').count()).toBe(0);

    // The schedule calendar: a visit typed as dd/mm/yyyy on a card shows on that day.
    const today = new Date();
    const pad = (n: number) => String(n).padStart(2, '0');
    const todayKey = `${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}`;
    await page.locator(`#kanban-card-${eicrId}`).click();
    await page.locator(`#scheduled-date-${eicrId}`).fill(`${pad(today.getDate())}/${pad(today.getMonth() + 1)}/${today.getFullYear()}`);
    await page.keyboard.press('Tab');
    await expect
      .poll(async () => ((await sql`SELECT "scheduledDate" FROM "eicr_reports" WHERE "id" = ${eicrId}`)[0] as {scheduledDate: string | null}).scheduledDate, {
        timeout: 30_000,
      })
      .toMatch(new RegExp(`^${todayKey}`));
    const calendar = page.locator('section[aria-labelledby="planner-schedule-calendar"]');
    await expect.poll(() => calendar.getByText('Reports this month').locator('..').textContent()).toContain('1 days');
    const monthName = today.toLocaleString('en-GB', {month: 'long'});
    await calendar.getByRole('button', {name: new RegExp(`\\b${today.getDate()} ${monthName} ${today.getFullYear()}`)}).click();
    const dayPanel = page.getByTestId('schedule-day-panel');
    await dayPanel.getByText('1 report scheduled').waitFor();
    await dayPanel.getByText('Unassigned').waitFor();
    await calendar.screenshot({path: 'artifacts/planner-schedule-calendar.png'});
    await dayPanel.getByRole('link', {name: /1 Quay Street/}).click();
    await page.waitForURL(new RegExp(`/eicr/${eicrId}`), {timeout: 30_000});
    expect(errors).toEqual([]);
  });
});
