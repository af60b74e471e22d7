// Observation Builder in Chromium against a stack of its own, with the built-in rule provider
// (no model endpoint set). Reports, per run and as the median (targets in brackets):
//   - a whole-notes run of 300 plain note lines: from the click on "Process Observations" to
//     the 300th card shown, and to "300 observations ready", which the dialog shows only once
//     the run's last report change is saved on this device (10 s);
//   - a per-note run of 50 notes, each with an outcome (so each note is a request and a report
//     change of its own): from the click to "50 observations ready" (30 s).
// Each run works on a fresh EICR, opened on its observations step.
// Run after building the web app (the stack serves web/dist):
//   source scripts/env.sh && bash scripts/build.sh && node --import tsx e2e/bench/builder.bench.ts
import {randomUUID} from 'node:crypto';
import type {Page} from 'playwright-core';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {launchChromium} from '../support/browser.ts';
import {signInOnStack} from '../certificates/stackPage.ts';

const RUNS = Number(process.env.KELVANOR_BENCH_RUNS || 3);
const WHOLE = 300;
const PER_NOTE = 50;
const STREAM = /\/api\/clause-finder\/(am4\/)?stream-text$/;
const say = (line: string) => console.log(`[BuilderBench] ${line}`);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

const NOTES = [
  'kitchen socket cracked',
  'No main bonding to gas',
  'Sockets without RCD protection in garage',
  'No RCD test notice at DB',
  'Exposed live parts at bedroom 2 switch',
  'Check loft junction box',
  'Nice tidy installation overall',
  'No circuit chart in consumer unit',
];
const lines = (count: number, suffix = '') => Array.from({length: count}, (_, i) => `${NOTES[i % NOTES.length]} ${i + 1}${suffix}`);

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string, ms = 60_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function openReport(page: Page, sql: Sql, apiUrl: string, admin: TestAccount): Promise<string> {
  const id = `builder-bench-${randomUUID()}`;
  const clientId = `client-${randomUUID()}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Builder Lettings')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part2_details")
            VALUES (${id}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, ${new Date().toISOString()}, '1 Test Street', ${sql.json({purpose: 'Periodic inspection'})})`;
  await page.goto(`${apiUrl}/eicr/${id}/step/2`);
  await page.getByTestId('observations-step').waitFor({timeout: 60_000});
  return id;
}

/** Opens the Builder, enters the notes and waits until the report holds them as its draft. */
async function enterNotes(page: Page, sql: Sql, reportId: string, notes: string[], stored: (draft: string) => boolean) {
  await page.getByRole('button', {name: 'Observations Builder'}).click();
  const dialog = page.getByRole('dialog', {name: 'Bulk Observations Builder'});
  const field = dialog.locator('#builder-notes');
  await field.waitFor();
  await field.click();
  await field.fill(notes.join('\n'));
  await until(
    async () => String((await sql`SELECT "ai_observation_draft" FROM "eicr_reports" WHERE "id" = ${reportId}`)[0]?.ai_observation_draft ?? ''),
    stored,
    'the notes saved as the draft',
  );
  return dialog;
}

/** Milliseconds of the page clock, so click and result are timed on one clock. */
const now = (page: Page) => page.evaluate(() => performance.now());

async function main(): Promise<void> {
  if (process.env.KELVANOR_MODEL_ENDPOINT) throw new Error('unset KELVANOR_MODEL_ENDPOINT: this measures the built-in provider');
  say('starting PostgreSQL, the API server and zero-cache ...');
  const stack = await startTestStack('kelvanor-builder-bench-');
  const sql = createPool(stack.databaseUrl, 2);
  const browser = await launchChromium();
  const whole: {card: number; saved: number}[] = [];
  const perNote: number[] = [];
  try {
    const admin = await createAccount(sql);
    for (let run = 0; run < RUNS; run++) {
      const page = await signInOnStack(browser, stack.apiUrl, admin);
      let requests = 0;
      page.on('request', (r) => {
        if (STREAM.test(new URL(r.url()).pathname)) requests++;
      });

      const wholeId = await openReport(page, sql, stack.apiUrl, admin);
      const notes = lines(WHOLE);
      let dialog = await enterNotes(page, sql, wholeId, notes, (d) => d === notes.join('\n'));
      const start = await now(page);
      await dialog.getByRole('button', {name: 'Process Observations'}).click();
      await dialog.getByText(new RegExp(`^${WHOLE} observations (built|ready)$`)).waitFor({timeout: 120_000});
      const card = (await now(page)) - start;
      await dialog.getByText(`${WHOLE} observations ready`).waitFor({timeout: 120_000});
      const saved = (await now(page)) - start;
      whole.push({card, saved});
      const stored = await until(
        async () => Number((await sql`SELECT count(*)::int AS n FROM "report_observations" WHERE "reportId" = ${wholeId}`)[0]!.n),
        (n) => n >= WHOLE,
        'the observations on the server',
        180_000,
      );
      if (stored !== WHOLE) throw new Error(`expected ${WHOLE} observations on the server, found ${stored}`);
      if (requests !== 1) throw new Error(`expected the whole notes in one request, saw ${requests}`);
      requests = 0;

      const perNoteId = await openReport(page, sql, stack.apiUrl, admin);
      const tagged = lines(PER_NOTE, ' /c2');
      dialog = await enterNotes(
        page,
        sql,
        perNoteId,
        tagged,
        (d) => d.startsWith('Kelvanor:builder-photos:v1\n') && d.includes(`${NOTES[(PER_NOTE - 1) % NOTES.length]} ${PER_NOTE}`),
      );
      const begin = await now(page);
      await dialog.getByRole('button', {name: 'Process Observations'}).click();
      await dialog.getByText(`${PER_NOTE} observations ready`).waitFor({timeout: 300_000});
      perNote.push((await now(page)) - begin);
      if (requests !== PER_NOTE) throw new Error(`expected one request per note, saw ${requests}`);

      say(
        `run ${run + 1}: ${WHOLE} notes: 300th card ${card.toFixed(0)} ms, all saved on this device ${saved.toFixed(0)} ms; ` +
          `${PER_NOTE} notes one by one: ${perNote[run]!.toFixed(0)} ms`,
      );
      await page.context().close();
    }
    say(`${WHOLE}-note run, "Process Observations" to the ${WHOLE}th card: median ${median(whole.map((w) => w.card)).toFixed(0)} ms`);
    say(`${WHOLE}-note run, to the ${WHOLE}th card saved on this device: median ${median(whole.map((w) => w.saved)).toFixed(0)} ms (target 10000)`);
    say(`${PER_NOTE}-note per-note run: median ${median(perNote).toFixed(0)} ms (target 30000)`);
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
