// Certificates list in Chromium against a stack of its own: 5,000 EICRs of one company.
// Reports the time from opening "/certificates" to the first painted row and to the full
// count in the header on a fresh device (the replica empty), the same on coming back to the
// page (the replica holds the rows), and how many rows the DOM holds while 5,000 are listed.
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && npm run build -w web && node --import tsx e2e/bench/certificates-list.bench.ts
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool} from '../../server/src/db/pool.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

const COUNT = Number(process.env.KELVANOR_BENCH_REPORTS || 5000);
const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 5);
const say = (line: string) => console.log(`[CertificatesListPaint] ${line}`);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main(): Promise<void> {
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-certlist-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const browser = await launchChromium();
  try {
    const admin = await createAccount(sql);
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`client-${admin.companyId}`}, ${admin.id}, 'Acme Lettings')`;
    const rows = Array.from({length: COUNT}, (_, i) => ({
      id: `bench-${i}`,
      creatorId: admin.id,
      assigneeId: admin.id,
      clientId: `client-${admin.companyId}`,
      companyId: admin.companyId,
      createdAt: new Date(Date.UTC(2022, 0, 1) + i * 3_600_000).toISOString(),
      siteAddress: `${i % 200} High Street, Leeds`,
      serial_number: `KV-${100000 + i}`,
    }));
    for (let i = 0; i < rows.length; i += 500) await sql`INSERT INTO "eicr_reports" ${sql(rows.slice(i, i + 500))}`;
    say(`seeded ${COUNT} EICRs`);

    const firstRow: number[] = [];
    const fullCount: number[] = [];
    const returning: number[] = [];
    let domRows = 0;
    for (let run = 0; run < RUNS; run++) {
      const page = await signInOnStack(browser, stack.apiUrl, admin);
      const start = await page.evaluate(() => performance.now());
      await goInApp(page, '/certificates');
      await page.locator('[data-testid="certificate-row"]').first().waitFor({timeout: 120_000});
      const painted = await page.evaluate(() => performance.now());
      await page
        .getByTestId('certificates-count')
        .filter({hasText: `${COUNT} certificates`})
        .waitFor({timeout: 120_000});
      const complete = await page.evaluate(() => performance.now());
      domRows = await page.locator('[data-testid="certificate-row"]').count();
      firstRow.push(painted - start);
      fullCount.push(complete - start);
      await goInApp(page, '/dashboard');
      await page.getByTestId('certificates-page').waitFor({state: 'detached'});
      const back = await page.evaluate(() => performance.now());
      await goInApp(page, '/certificates');
      await page
        .getByTestId('certificates-count')
        .filter({hasText: `${COUNT} certificates`})
        .waitFor({timeout: 120_000});
      returning.push((await page.evaluate(() => performance.now())) - back);
      say(
        `run ${run + 1}: first row ${(painted - start).toFixed(0)} ms, all ${COUNT} listed ${(complete - start).toFixed(0)} ms, ` +
          `coming back ${returning[run]!.toFixed(0)} ms, ${domRows} rows in the DOM`,
      );
      await page.context().close();
    }
    say(`first row: median ${median(firstRow).toFixed(0)} ms (first run ${firstRow[0]!.toFixed(0)} ms)`);
    say(`all ${COUNT} listed: median ${median(fullCount).toFixed(0)} ms`);
    say(`coming back to the page (replica warm), all ${COUNT} listed: median ${median(returning).toFixed(0)} ms`);
    say(`DOM rows while ${COUNT} are listed: ${domRows}`);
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
