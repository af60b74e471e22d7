// The last keys typed before the browser dies are on the device: every
// process of Chromium is SIGKILLed 50 ms after the last key press, ten times
// on one profile, each time on a report of 40 boards x 30 circuits, and each
// relaunch shows every key typed so far. Back online, the device's copy
// brings all of it to the server.
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {insertKillReport, KilledBrowser} from '../support/killedBrowser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const REPORT = 'lastkeystrokereport01';
const RUNS = 10;
const DELAY_MS = 50;

let sql: Sql;
let app: OfflineApp;
let browser: KilledBrowser | null = null;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  app = await buildOfflineApp(inject('apiUrl'), inject('zeroUrl'));
  await insertKillReport(sql, inject('adminEmail'), REPORT, 40, 30);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await app?.close();
  await sql?.end({timeout: 5});
});

async function serverText(): Promise<string> {
  const [row] = await sql`SELECT "part3_details" FROM "eicr_reports" WHERE "id" = ${REPORT}`;
  return (row?.part3_details as {generalCondition?: string} | null)?.generalCondition ?? '';
}

describe('the last keystroke', {timeout: 900_000}, () => {
  it(`survives a kill of every browser process ${DELAY_MS} ms after the last key press, ${RUNS} times over`, async () => {
    await browser?.close();
    browser = await KilledBrowser.open(app, inject('apiUrl'), `${inject('apiUrl')}/eicr/${REPORT}/step/1`, inject('adminEmail'), inject('adminPassword'));
    // A second try starts from what the first left on the server.
    const onServer = await serverText();
    let typed = await browser.shown();
    const losses: string[] = [];
    for (let run = 1; run <= RUNS; run++) {
      const {word, shown, lost} = await browser.typeAndKill(DELAY_MS);
      typed += word;
      if (lost) losses.push(`run ${run}: ${lost} of ${word.length} keys of ${JSON.stringify(word)} lost (shown ${JSON.stringify(shown.slice(-16))})`);
    }
    expect(losses).toEqual([]);
    expect(await browser.shown()).toBe(typed);
    expect(await serverText()).toBe(onServer);

    browser.goOnline();
    const end = Date.now() + 120_000;
    while ((await serverText()) !== typed && Date.now() < end) await new Promise((r) => setTimeout(r, 500));
    expect(await serverText()).toBe(typed);
  });
});
