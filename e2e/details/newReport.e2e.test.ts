// A new EICR in Debian's Chromium against the real stack: nothing reaches
// PostgreSQL until a client is chosen; choosing one makes one first save under
// a fresh id, the address bar becomes the report's own with the record in the
// history state, and what is typed straight after is saved to the same row.
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from './appStack.ts';

const stack = appStack('details-new-report');
const api = () => inject('apiUrl');
const companyReports = async (): Promise<Row[]> => await stack.sql`SELECT * FROM "eicr_reports" WHERE "companyId" = ${stack.admin.companyId}`;
const CONDITION = '[id="part3_details-generalCondition"]';

describe('a new EICR on the real stack', {timeout: 300_000}, () => {
  it('saves nothing before a client is chosen, then one row under a fresh id with the typing that followed', async () => {
    const {admin} = stack;
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, '/eicr/new/step/1');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    // Without a client the technical fields take nothing, and nothing is written.
    await expect(page.locator(CONDITION).isDisabled()).resolves.toBe(true);
    expect(await companyReports()).toEqual([]);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    // Typed as soon as the field opens, which may be before the address changes.
    await page.waitForFunction((selector) => !(document.querySelector(selector) as HTMLTextAreaElement | null)?.disabled, CONDITION, {timeout: 60_000});
    await page.locator(CONDITION).fill('Typed straight after choosing the client.');

    await page.waitForURL(/\/eicr\/[A-Za-z0-9_-]{21}\/step\/1$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    expect(await page.evaluate(() => (history.state as {initialReportData?: {id?: string}} | null)?.initialReportData?.id)).toBe(id);
    await poll(async () => (await companyReports()).map((r) => [r.id, r.part3_details?.generalCondition]), 60_000).toEqual([
      [id, 'Typed straight after choosing the client.'],
    ]);
    const [row] = await companyReports();
    expect(row).toMatchObject({clientId: `steps-client-${admin.companyId.slice(0, 8)}`, creatorId: admin.id});
    expect(row!.part1_details?.clientDetails?.name).toBe('Mill Lane Lettings');
    expect(errors).toEqual([]);
  });
});
