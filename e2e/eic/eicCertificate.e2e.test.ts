// The EIC and COC certificate routes in Debian's Chromium against the real
// stack: a new certificate is stored once a client is chosen, under its own
// address with its board; the basic details gate the later steps; each route
// opens only its own kind of certificate.
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';

const stack = appStack('eic-certificate');
const api = () => inject('apiUrl');
const companyCertificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "eic_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const boardsOf = async (id: string): Promise<Row[]> => await stack.sql`SELECT * FROM "distribution_boards" WHERE "eicReportId" = ${id}`;

describe('EIC and COC certificates on the real stack', {timeout: 300_000}, () => {
  it('stores a new COC once its client is chosen, with its board, and keeps what is typed after', async () => {
    const page = await signInOnStack(stack.browser, api(), stack.admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, '/coc/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    await page.getByText('Scottish construction details').waitFor();
    expect(await companyCertificates()).toEqual([]);

    // The later steps wait for the basic details.
    await page.getByRole('button', {name: 'Next'}).click();
    await page.getByText('Complete basic details first').waitFor();

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/coc\/[A-Za-z0-9_-]{21}(#.*)?$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 Harbour Road');
    await page.locator('#part2_work_details-descriptionExtent').fill('New consumer unit and two circuits');

    await poll(async () => (await companyCertificates()).map((r) => [r.id, r.certificateType, r.part2_work_details?.descriptionExtent]), 60_000)
      .toEqual([[id, 'COC', 'New consumer unit and two circuits']]);
    const [row] = await companyCertificates();
    expect(row!.part1_details?.clientDetails?.name).toBe('Mill Lane Lettings');
    expect(row!.certificateRevision).toBe('AM4');
    await poll(async () => (await boardsOf(id)).map((b) => b.designation), 60_000).toEqual(['DB-01']);

    // With the basic details in, Next moves on and the step is kept in the address.
    await poll(async () => (await companyCertificates())[0]?.siteAddress, 60_000).toContain('12 Harbour Road');
    await page.getByRole('button', {name: 'Next'}).click();
    await page.waitForURL(/#step=2$/, {timeout: 30_000});
    await page.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK').waitFor({timeout: 30_000});

    // A reload opens the same certificate at the same step.
    await page.reload();
    await page.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK').waitFor({timeout: 60_000});

    // Opening the Technical step fills the supply defaults and marks every inspected item satisfactory, once.
    await page.getByRole('button', {name: 'Next'}).click();
    await page.getByText('PART 5: SUPPLY CHARACTERISTICS AND EARTHING ARRANGEMENTS').waitFor({timeout: 30_000});
    await poll(async () => {
      const [stored] = await companyCertificates();
      const items = Object.values(stored?.part7_inspection?.items ?? {});
      return [stored?.part5_supply?.supplyParameters?.nominalVoltageToEarthV, stored?.part5_supply?.supplyParameters?.nominalFrequencyHz, items.length, new Set(items).size];
    }, 60_000).toEqual(['230', '50', 14, 1]);

    // The circuit schedule is step 4, with the certificate's board.
    await page.getByRole('button', {name: 'Next'}).click();
    await page.getByText('Part 9A&B: Schedule of Circuit Details & Test Results').waitFor({timeout: 60_000});
    expect(errors).toEqual([]);

    // The EIC route does not open a COC.
    await goInApp(page, `/eic/${id}`);
    await page.getByText('This EIC report is not available.').waitFor({timeout: 60_000});
  });
});
