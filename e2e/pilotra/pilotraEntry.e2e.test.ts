// Pilotra's way in, in Debian's Chromium against the stack: the header trigger of
// an AM4 EICR and an AM4 EIC opens the dialog with its upload panel, which has no
// typed-command box, and an AM3 EICR never fetches the Pilotra chunk at all.
import path from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {circuitColumnIndex} from '../../web/schedules/circuitGridColumns.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';
import {textPdf} from './textPdf.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const shots = artifactsDir('pilotra');
const SITE = '4 Mill Lane, Leeds';

useStackSession((session) => ({browser, sql} = session));

let admin: TestAccount;
const ids = {am3: '', am4: '', eic: '', note: ''};

beforeAll(async () => {
  admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `pilotra-${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Mill Lane Homes')`;
  for (const [key, revision] of [
    ['am3', 'AM3'],
    ['am4', 'AM4'],
  ] as const) {
    ids[key] = id(key);
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateRevision")
              VALUES (${ids[key]}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-01T10:00:00.000Z', ${SITE}, ${`2609-${revision}`}, ${revision})`;
  }
  // An AM4 EICR with one board of three circuits, for a note dropped on it.
  ids.note = id('note');
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateRevision")
            VALUES (${ids.note}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-03T10:00:00.000Z', ${SITE}, '2609-NOTE', 'AM4')`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${`${ids.note}-db1`}, ${ids.note}, 'DB1', 1)`;
  for (const n of [1, 2, 3]) {
    const circuit = `${ids.note}-c${n}`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${circuit}, ${`${ids.note}-db1`}, ${String(n)}, 'Sockets', ${n})`;
    await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${circuit}, ${circuit})`;
  }
  ids.eic = id('eic');
  await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateType", "certificateRevision")
            VALUES (${ids.eic}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-02T10:00:00.000Z', ${SITE}, '2609-EIC', 'EIC', 'AM4')`;
});

/** Drops a file on the upload panel's drop zone, as dragging it from the desktop would. */
async function dropFile(page: Page, name: string, text: string): Promise<void> {
  // The zone's words change while a file is over it, so it is held by its place, not its name.
  const zone = page.locator('.pilotra-dropzone__button');
  const transfer = await page.evaluateHandle(
    ([fileName, body]) => {
      const data = new DataTransfer();
      data.items.add(new File([body], fileName, {type: 'application/pdf'}));
      return data;
    },
    [name, text] as const,
  );
  await zone.dispatchEvent('dragenter', {dataTransfer: transfer});
  await zone.dispatchEvent('drop', {dataTransfer: transfer});
}

/** Every script the page fetched whose name is Pilotra's. */
function pilotraChunks(page: Page): string[] {
  const seen: string[] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (/pilotra/i.test(url.pathname) && url.pathname.endsWith('.js')) seen.push(url.pathname);
  });
  return seen;
}

describe('the Pilotra trigger in Chromium against the stack', {timeout: 300_000}, () => {
  it('is not fetched for an AM3 EICR, and opens its upload panel on an AM4 EICR and EIC', async () => {
    const page = await signInOnStack(browser, api(), admin);
    const chunks = pilotraChunks(page);

    await goInApp(page, `/eicr/${ids.am3}/step/1`);
    await page.getByRole('button', {name: 'More Actions'}).waitFor({timeout: 60_000});
    await page.getByTestId('certificate-serial').filter({hasText: '2609-AM3'}).waitFor();
    await page.waitForTimeout(1_500);
    expect(await page.getByRole('button', {name: 'Pilotra', exact: true}).count()).toBe(0);
    expect(chunks).toEqual([]);

    await goInApp(page, `/eicr/${ids.am4}/step/1`);
    const trigger = page.getByRole('button', {name: 'Pilotra', exact: true});
    await trigger.waitFor({timeout: 60_000});
    expect(chunks.length).toBeGreaterThan(0);
    // Once the report is saved and synced the trigger is available.
    await page.waitForFunction(() => !document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
    // The orb at rest moves nothing, the dots of its hidden glyph included: an endless animation
    // there would redraw the whole editor at every frame.
    const moving = await page.evaluate(() =>
      document
        .querySelector('.pilotra-trigger')!
        .getAnimations({subtree: true})
        .filter((animation) => animation instanceof CSSAnimation && animation.playState === 'running')
        .map((animation) => (animation as CSSAnimation).animationName),
    );
    expect(moving).toEqual([]);
    await page.screenshot({path: path.join(shots, 'eicr-header.png'), animations: 'disabled'});
    await trigger.click();
    const dialog = page.getByRole('dialog', {name: 'Pilotra'});
    await dialog.getByRole('heading', {name: 'Let Pilotra fill your report'}).waitFor();
    await dialog.getByRole('button', {name: /Start/}).click();
    await dialog.getByRole('heading', {name: 'How would you like to work?'}).waitFor();
    await page.screenshot({path: path.join(shots, 'eicr-choices.png'), animations: 'disabled'});
    await dialog.getByRole('button', {name: /Upload a file/}).click();
    const upload = dialog.getByRole('region', {name: 'Report upload'});
    await upload.getByRole('heading', {name: 'Upload a report'}).waitFor();
    expect(await dialog.getByRole('textbox').count()).toBe(0);
    await upload.getByText('Import options').click();
    await upload.getByRole('checkbox', {name: /Replace existing values/}).waitFor();
    await page.screenshot({path: path.join(shots, 'eicr-upload.png'), animations: 'disabled'});
    await page.keyboard.press('Escape');
    await dialog.waitFor({state: 'detached'});

    await goInApp(page, `/eic/${ids.eic}`);
    await page.getByRole('button', {name: 'Pilotra', exact: true}).waitFor({timeout: 60_000});
    await page.context().close();
  });

  it('fills Ze and a circuit reading from a dropped note, lists them and toasts, without a reload', async () => {
    const page = await signInOnStack(browser, api(), admin);
    await goInApp(page, `/eicr/${ids.note}/step/1`);
    const trigger = page.getByRole('button', {name: 'Pilotra', exact: true});
    await trigger.waitFor({timeout: 60_000});
    await page.waitForFunction(() => !document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
    await trigger.click();
    const dialog = page.getByRole('dialog', {name: 'Pilotra'});
    await dialog.getByRole('button', {name: /Start/}).click();
    await dialog.getByRole('button', {name: /Upload a file/}).click();
    await dialog.getByRole('heading', {name: 'Upload a report'}).waitFor();
    await dropFile(page, 'note.pdf', textPdf(['Set Ze to 0.14 ohms.', 'On DB1, circuit 3, set Zs to 0.42 ohms.']));

    await page.getByText('Pilotra updated your report').waitFor({timeout: 60_000});
    const activity = dialog.getByRole('region', {name: 'Pilotra activity'});
    await activity.getByText('Report updated').waitFor();
    await activity.getByText('View changes').click();
    await activity.getByText('0.42').waitFor();
    await page.screenshot({path: path.join(shots, 'eicr-changes.png'), animations: 'disabled'});
    await page.keyboard.press('Escape');
    await dialog.waitFor({state: 'detached'});

    // The server wrote the values; the open editor shows them as synced rows, without a reload.
    const [row] = await sql`SELECT "part7_supply_earthing" FROM "eicr_reports" WHERE "id" = ${ids.note}`;
    expect((row!.part7_supply_earthing as {supplyParameters?: Record<string, unknown>}).supplyParameters?.externalEarthFaultLoopImpedanceZeOhms).toBe('0.14');
    const [test] = await sql`SELECT "maxZsMeasuredOhms" FROM "report_circuit_tests" WHERE "id" = ${`${ids.note}-c3`}`;
    expect(test!.maxZsMeasuredOhms).toBe('0.42');
    await page.getByRole('button', {name: '3. Summary'}).click();
    await expect.poll(() => page.locator('#part7-supply-ze').inputValue(), {timeout: 30_000}).toBe('0.14');

    // The user types both back; their values reach the server and stand after a reload, the finished job not run again.
    const stored = async () => {
      const [report] = await sql`SELECT "part7_supply_earthing" FROM "eicr_reports" WHERE "id" = ${ids.note}`;
      const [reading] = await sql`SELECT "maxZsMeasuredOhms" FROM "report_circuit_tests" WHERE "id" = ${`${ids.note}-c3`}`;
      const ze = (report!.part7_supply_earthing as {supplyParameters?: Record<string, unknown>}).supplyParameters?.externalEarthFaultLoopImpedanceZeOhms;
      return [ze, reading!.maxZsMeasuredOhms];
    };
    await page.locator('#part7-supply-ze').fill('0.2');
    await page.getByRole('button', {name: '5. Circuit Schedule'}).click();
    // The schedule card mounts once it is near the viewport.
    await page.getByTestId('board-details-form').waitFor({timeout: 60_000});
    const placeholder = page.locator('[data-deferred-section="circuit schedule"]');
    if (await placeholder.count()) await placeholder.scrollIntoViewIfNeeded().catch(() => undefined);
    await page.locator('.circuit-schedule-grid .slick-header-column').first().waitFor({timeout: 30_000});
    // Circuit 3's row by its description, then along to its measured Zs, as the keyboard moves through the grid.
    const description = page.locator('.circuit-schedule-grid .slick-cell').filter({hasText: /^Sockets$/});
    await expect.poll(() => description.count(), {timeout: 60_000}).toBe(3);
    const editor = page.locator('.circuit-schedule-grid input.editor-text');
    // A row arriving by sync redraws the grid and may close an editor just opened: the edit is made again until it is stored.
    const typeZs = async () => {
      await description.nth(2).click();
      for (let i = circuitColumnIndex('description'); i < circuitColumnIndex('maxZsMeasuredOhms'); i++) await page.keyboard.press('ArrowRight');
      await page
        .locator('.circuit-schedule-grid .slick-cell.active')
        .filter({hasText: /^0\.42$/})
        .waitFor({timeout: 5_000});
      await page.keyboard.press('Enter');
      await editor.fill('0.5', {timeout: 5_000});
      await page.keyboard.press('Enter');
    };
    await expect
      .poll(
        async () => {
          if ((await stored())[1] !== '0.5') await typeZs().catch(() => undefined);
          return stored();
        },
        {timeout: 90_000, interval: 3_000},
      )
      .toEqual(['0.2', '0.5']);
    await page.reload();
    await page.getByRole('button', {name: '3. Summary'}).click({timeout: 60_000});
    await expect.poll(() => page.locator('#part7-supply-ze').inputValue(), {timeout: 30_000}).toBe('0.2');
    await page.getByRole('button', {name: 'Pilotra', exact: true}).waitFor({timeout: 60_000});
    await page.waitForTimeout(3_000);
    expect(await stored()).toEqual(['0.2', '0.5']);
    const jobs = await sql`SELECT "state" FROM kelvanor_private.intake_jobs WHERE "reportId" = ${ids.note}`;
    expect(jobs.map((j) => j.state)).toEqual(['completed']);
    await page.context().close();
  });
});
