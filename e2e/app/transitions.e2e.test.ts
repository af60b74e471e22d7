// Page changes inside a view transition, in Chromium against the real stack:
// between the list pages none runs; opening a saved EICR runs one and fetches
// the EICR wizard's step chunks.
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';
import {signInWithin} from './support.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const STEP_CHUNK = /\/(EicrObservationsStep|EicrSummaryStep|EicrInspectionScheduleStep|EicrCircuitScheduleStep)[-.][^/]*\.js$/;

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

/** Counts the view transitions the context's pages start, from their first script on. */
async function countTransitions(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const proto = Document.prototype;
    const start = proto.startViewTransition;
    if (typeof start !== 'function') return;
    const w = window as unknown as {__transitions: string[]};
    w.__transitions = [];
    proto.startViewTransition = function (this: Document, ...args: Parameters<Document['startViewTransition']>) {
      w.__transitions.push(location.pathname);
      return start.apply(this, args);
    };
  });
}
const transitions = (page: Page) => page.evaluate(() => (window as unknown as {__transitions?: string[]}).__transitions ?? null);

describe('view transitions', () => {
  it('runs none between the list pages and one into a saved EICR, which loads its steps', async () => {
    const admin = await createAccount(sql);
    const eicrId = `vt-eicr-${admin.companyId.slice(0, 8)}`;
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${eicrId}-client`}, ${admin.id}, 'Harbour Flats')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number")
              VALUES (${eicrId}, ${admin.id}, ${admin.id}, ${`${eicrId}-client`}, ${admin.companyId}, '2026-03-02T10:00:00.000Z',
                '4 Quay Street, Bristol', '26061-VT')`;
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    await countTransitions(context);
    const signed = await signInWithin(context, api(), admin);
    // Signing in moved from the sign-in page to the dashboard inside one; count from here.
    expect(await transitions(signed)).toEqual(['/login']);
    await signed.evaluate(() => ((window as unknown as {__transitions: string[]}).__transitions = []));

    const nav = signed.getByRole('navigation', {name: 'Main navigation'});
    await nav.getByRole('link', {name: 'Go to Planner'}).click();
    await signed.waitForURL(/\/planner$/);
    await nav.getByRole('link', {name: 'Go to Dashboard'}).click();
    await signed.waitForURL(/\/dashboard$/);
    await nav.getByRole('link', {name: 'Go to Certificates'}).click();
    await signed.waitForURL(/\/certificates$/);
    expect(await transitions(signed)).toEqual([]);

    const chunks: string[] = [];
    signed.on('request', (request) => {
      const match = STEP_CHUNK.exec(new URL(request.url()).pathname);
      if (match) chunks.push(match[1]!);
    });
    const row = signed.locator(`[data-row-id="${eicrId}"]`);
    await row.waitFor({timeout: 30_000});
    await row.getByRole('button', {name: 'Open menu'}).click();
    await signed.getByRole('menuitem', {name: 'View / Edit'}).click();
    await signed.waitForURL(new RegExp(`/eicr/${eicrId}(/step/\\d+)?$`), {timeout: 30_000});
    // One transition, started from the list page.
    expect(await transitions(signed)).toEqual(['/certificates']);
    await expect
      .poll(() => [...new Set(chunks)].sort(), {timeout: 15_000})
      .toEqual(['EicrCircuitScheduleStep', 'EicrInspectionScheduleStep', 'EicrObservationsStep', 'EicrSummaryStep']);
    await context.close();
  });
});
