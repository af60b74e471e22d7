// Pilotra with the office's model, in Debian's Chromium: an API server of this
// file's own asks a loopback fake model, whose answers the test gives and may
// hold back. A proposed deletion changes nothing until "Apply"; a job that runs
// while the browser is cut off goes on, and its end shows once the connection
// returns. The page is the production build served from disk, so it stays up
// while the API and sync are unreachable.
import {createServer, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import path from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
import {startOwnApi, type OwnApi} from '../support/ownApi.ts';
import {useStackSession} from '../support/stackSession.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {textPdf} from './textPdf.ts';

let browser: Browser;
let sql: Sql;
let app: OfflineApp;
let api: OwnApi | undefined;
let model: Server | undefined;
let origin = '';
const shots = artifactsDir('pilotra');
const SITE = '9 Canal Walk, Leeds';
const ZE = 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms';

/** The fake model's next answer: what the test gives, once the test lets it go. */
const answers: {content: string; release: Promise<void>}[] = [];
let asked: () => void = () => undefined;
let modelAsked = new Promise<void>((resolve) => (asked = resolve));

function answerNext(content: unknown, release: Promise<void> = Promise.resolve()): void {
  answers.push({content: JSON.stringify(content), release});
  modelAsked = new Promise<void>((resolve) => (asked = resolve));
}

useStackSession(
  (session) => ({browser, sql} = session),
  () => launchChromium(['--disable-features=LocalNetworkAccessChecks']),
);

let admin: TestAccount;
const ids = {proposal: '', offline: ''};

beforeAll(async () => {
  model = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const next = answers.shift();
      asked();
      void (next?.release ?? Promise.resolve()).then(() => {
        response.writeHead(200, {'content-type': 'application/json'});
        response.end(JSON.stringify({choices: [{finish_reason: 'stop', message: {role: 'assistant', content: next?.content ?? '{}'}}]}));
      });
    });
  });
  await new Promise<void>((resolve) => model!.listen(0, '127.0.0.1', resolve));
  api = await startOwnApi(sql, {modelEndpoint: `http://127.0.0.1:${(model.address() as AddressInfo).port}/v1`, mailFrom: 'certificates@kelvanor.test'});
  origin = api.origin;
  app = await buildOfflineApp(origin, inject('zeroUrl'));

  admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `pilotra-model-${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Canal Walk Homes')`;
  for (const key of ['proposal', 'offline'] as const) {
    ids[key] = id(key);
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "certificateRevision")
              VALUES (${ids[key]}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-04-05T10:00:00.000Z', ${SITE}, ${`2610-${key}`}, 'AM4')`;
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${`${ids[key]}-db1`}, ${ids[key]}, 'DB1', 1)`;
    for (const n of [1, 2, 3]) {
      const circuit = `${ids[key]}-c${n}`;
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${circuit}, ${`${ids[key]}-db1`}, ${String(n)}, 'Sockets', ${n})`;
      await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${circuit}, ${circuit})`;
    }
  }
}, 300_000);

afterAll(async () => {
  await app?.close();
  await api?.close();
  await new Promise((resolve) => (model ? model.close(resolve) : resolve(undefined)));
});

interface Session {
  page: Page;
  /** Cuts the browser off from the network, the API and the sync server, and back. */
  setOffline(offline: boolean): Promise<void>;
}

async function openReport(reportId: string): Promise<Session> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  let offline = false;
  await app.serve(context, () => offline);
  const page = await context.newPage();
  if (process.env.KELVANOR_DEBUG_PAGE) page.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  await page.goto(`${origin}/login`);
  await page.fill('#email', admin.email);
  await page.fill('#password', admin.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
  await goInApp(page, `/eicr/${reportId}/step/1`);
  await page.getByRole('button', {name: 'Pilotra', exact: true}).waitFor({timeout: 60_000});
  await page.waitForFunction(() => !document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
  return {
    page,
    async setOffline(next) {
      offline = next;
      if (next) app.zero.pause();
      else app.zero.resume();
      await context.setOffline(next);
    },
  };
}

/** Opens the upload panel and drops a small note on it. */
async function dropNote(page: Page): Promise<void> {
  await page.getByRole('button', {name: 'Pilotra', exact: true}).click();
  const dialog = page.getByRole('dialog', {name: 'Pilotra'});
  await dialog.getByRole('button', {name: /Start/}).click();
  await dialog.getByRole('button', {name: /Upload a file/}).click();
  await dialog.getByRole('heading', {name: 'Upload a report'}).waitFor();
  const zone = page.locator('.pilotra-dropzone__button');
  const transfer = await page.evaluateHandle(
    (body) => {
      const data = new DataTransfer();
      data.items.add(new File([body], 'note.pdf', {type: 'application/pdf'}));
      return data;
    },
    textPdf(['Delete circuit 2 on DB1.', 'Set Ze to 0.14 ohms.']),
  );
  await zone.dispatchEvent('dragenter', {dataTransfer: transfer});
  await zone.dispatchEvent('drop', {dataTransfer: transfer});
}

const circuitsOf = async (reportId: string) =>
  (await sql`SELECT "circuitNumber" FROM "report_circuits" WHERE "boardId" = ${`${reportId}-db1`} ORDER BY "order"`).map((r) => r.circuitNumber);
const zeOf = async (reportId: string) => {
  const [row] = await sql`SELECT "part7_supply_earthing" FROM "eicr_reports" WHERE "id" = ${reportId}`;
  return (row?.part7_supply_earthing as {supplyParameters?: Record<string, unknown>} | null)?.supplyParameters?.externalEarthFaultLoopImpedanceZeOhms ?? null;
};

describe('Pilotra with a fake office model in Chromium', {timeout: 300_000}, () => {
  it('leaves a proposed deletion under "Needs your confirmation" until Apply, then runs it once', async () => {
    answerNext({
      changes: [],
      actions: [
        {action: 'delete_circuit', board: 'DB1', circuit: '2', row: null, newCircuit: null, field: null, value: null, source: 'Delete circuit 2 on DB1.'},
      ],
      issues: [],
    });
    const {page} = await openReport(ids.proposal);
    await dropNote(page);
    const activity = page.getByRole('region', {name: 'Pilotra activity'});
    const proposals = activity.locator('[data-slot="pilotra-proposals"]');
    await proposals.getByRole('heading', {name: 'Needs your confirmation'}).waitFor({timeout: 60_000});
    await proposals.getByText('Delete circuit 2 on DB1', {exact: true}).waitFor();
    await page.screenshot({path: path.join(shots, 'model-proposal.png'), animations: 'disabled'});
    await page.waitForTimeout(2_000);
    expect(await circuitsOf(ids.proposal)).toEqual(['1', '2', '3']);

    await proposals.getByRole('button', {name: 'Apply'}).click();
    await expect.poll(() => circuitsOf(ids.proposal), {timeout: 30_000}).toEqual(['1', '3']);
    await proposals.waitFor({state: 'detached'});
    await page.context().close();
  });

  it('keeps a running job while offline, says why Pilotra is unavailable, and shows the end after reconnecting', async () => {
    let release: () => void = () => undefined;
    answerNext(
      {changes: [{field: ZE, value: '0.14', board: null, circuit: null, source: 'Set Ze to 0.14 ohms.'}], issues: []},
      new Promise<void>((resolve) => (release = resolve)),
    );
    const {page, setOffline} = await openReport(ids.offline);
    const asking = modelAsked;
    await dropNote(page);
    await asking;
    const dialog = page.getByRole('dialog', {name: 'Pilotra'});
    await dialog.getByText('Upload complete').waitFor({timeout: 30_000});
    await page.keyboard.press('Escape');
    await dialog.waitFor({state: 'detached'});

    await setOffline(true);
    const trigger = page.locator('.pilotra-trigger');
    await page.waitForFunction(() => document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
    await page.getByText('Pilotra: Connect to the internet and let this report sync to use Pilotra.').waitFor({state: 'attached'});
    // The job runs on; the header still says so.
    expect(await trigger.getAttribute('data-state')).toBe('thinking');
    await page.getByText('Pilotra is updating your report in the background.').waitFor({state: 'attached'});
    await page.screenshot({path: path.join(shots, 'model-offline.png'), animations: 'disabled'});

    // It ends on the server while the browser is cut off.
    release();
    await expect.poll(() => zeOf(ids.offline), {timeout: 30_000}).toBe('0.14');
    expect(await trigger.getAttribute('data-state')).toBe('thinking');

    await setOffline(false);
    await page.getByText('Pilotra updated your report').waitFor({timeout: 60_000});
    await page.waitForFunction(() => !document.querySelector('.pilotra-trigger')?.hasAttribute('data-unavailable'), null, {timeout: 60_000});
    expect(await trigger.getAttribute('data-state')).toBe('complete');
    await page.getByRole('button', {name: '3. Summary'}).click();
    await expect.poll(() => page.locator('#part7-supply-ze').inputValue(), {timeout: 30_000}).toBe('0.14');
    await page.context().close();
  });
});
