// The logbook offline in Debian's Chromium against the real stack: a visit edited with the API
// and the sync server cut off keeps the edit across a reload and delivers it once back online.
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';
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

async function until<T>(what: string, read: () => Promise<T>, done: (value: T) => boolean, timeout = 60_000): Promise<T> {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

describe('the emergency lighting logbook offline', {timeout: 300_000}, () => {
  it('a visit note written offline survives a reload and reaches PostgreSQL on reconnect', async () => {
    const member = await createAccount(sql);
    const tag = member.companyId.slice(0, 8);
    const [clientId, logbookId, visitId] = [`elc-${tag}`, `elb-${tag}`, `elv-${tag}`];
    const now = new Date().toISOString();
    const visitDetails = {testDate: now.slice(0, 10), testTime: '09:00', testType: 'MONTHLY', engineer: 'Test Member', method: 'MANUAL', notes: ''};
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Depot Holdings')`;
    await sql`INSERT INTO "el_logbooks" ("id", "companyId", "clientId", "creatorId", "createdAt", "assigneeId", "siteAddress", "part1_details", "system_details")
              VALUES (${logbookId}, ${member.companyId}, ${clientId}, ${member.id}, ${now}, ${member.id}, '1 Depot Road', ${sql.json({})}, ${sql.json({name: 'Depot'})})`;
    await sql`INSERT INTO "el_logbook_reports" ("id", "companyId", "clientId", "creatorId", "createdAt", "logbookId", "assigneeId", "serial_number", "siteAddress",
                "part1_details", "system_details", "visit_details", "declaration")
              VALUES (${visitId}, ${member.companyId}, ${clientId}, ${member.id}, ${now}, ${logbookId}, ${member.id}, 'ELL-0FF11NE0', '1 Depot Road',
                ${sql.json({})}, ${sql.json({name: 'Depot'})}, ${sql.json(visitDetails)}, ${sql.json({})})`;

    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    let offline = false;
    await app.serve(context, () => offline);
    const setOffline = (next: boolean) => {
      offline = next;
      if (next) app.zero.pause();
      else app.zero.resume();
    };
    const page: Page = await context.newPage();
    await page.goto(`${api()}/login`);
    await page.fill('#email', member.email);
    await page.fill('#password', member.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    await page.evaluate((to) => {
      history.pushState(null, '', to);
      dispatchEvent(new PopStateEvent('popstate'));
    }, `/el-logbook/${visitId}`);
    const notes = page.getByLabel('Visit notes');
    await notes.waitFor({timeout: 60_000});
    await page.getByText('Changes synchronised').waitFor({timeout: 60_000});

    setOffline(true);
    await page.getByText('Offline: changes save on this device').waitFor({timeout: 30_000});
    await notes.fill('Escape route signs cleaned');
    await page.getByText(/changes saved locally, waiting for sync/).waitFor({timeout: 15_000});
    await page.reload();
    await until(
      'the note after the reload',
      () => page.getByLabel('Visit notes').inputValue({timeout: 60_000}),
      (value) => value === 'Escape route signs cleaned',
      30_000,
    );
    const [before] = await sql`SELECT "visit_details" FROM "el_logbook_reports" WHERE "id" = ${visitId}`;
    expect(before!.visit_details.notes).toBe('');

    setOffline(false);
    await until(
      'the offline note in PostgreSQL',
      () => sql`SELECT "visit_details" FROM "el_logbook_reports" WHERE "id" = ${visitId}`,
      (rows) => rows[0]?.visit_details.notes === 'Escape route signs cleaned',
    );
    await context.close();
  });
});
