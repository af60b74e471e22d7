// Kills every process of the browser a set time after the last key press and
// counts the keys that the relaunch lacks (see e2e/support/killedBrowser.ts):
// Chromium on a persistent profile against a stack of its own, offline while
// typing, SIGKILLed, launched again on the same profile, and the report
// opened offline from the device's copy.
//
//   bash scripts/bench-kill [--runs 25] [--delays 0,20,50,100] [--boards 40] [--circuits 30]
//
// Prints, per delay, the keys lost in total and the runs that lost any.
import {parseArgs} from 'node:util';
import {buildOfflineApp} from '../e2e/support/offlineApp.ts';
import {insertKillReport, KilledBrowser} from '../e2e/support/killedBrowser.ts';
import {createPool} from '../server/src/db/pool.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {startTestStack} from './stack/testStack.ts';

const {values} = parseArgs({
  options: {
    runs: {type: 'string', default: '25'},
    delays: {type: 'string', default: '0,20,50,100'},
    boards: {type: 'string', default: '40'},
    circuits: {type: 'string', default: '30'},
  },
});
const runs = Number(values.runs);
const delays = values.delays.split(',').map(Number);

const stack = await startTestStack('kelvanor-bench-kill-');
const sql = createPool(stack.databaseUrl, 2);
const app = await buildOfflineApp(stack.apiUrl, stack.zeroUrl);
let browser: KilledBrowser | null = null;

try {
  const seed = await seedDemo(sql, stack.dataDir);
  const reportId = 'benchkillreport000001';
  await insertKillReport(sql, seed.email, reportId, Number(values.boards), Number(values.circuits));
  browser = await KilledBrowser.open(app, stack.apiUrl, `${stack.apiUrl}/eicr/${reportId}/step/1`, seed.email, seed.password ?? '');

  console.log(`EICR of ${values.boards} boards x ${values.circuits} circuits; ${runs} runs per delay, offline while typing`);
  for (const delay of delays) {
    let lostKeys = 0;
    let lossyRuns = 0;
    for (let run = 0; run < runs; run++) {
      const {word, shown, lost} = await browser.typeAndKill(delay);
      if (lost) {
        lossyRuns++;
        console.log(`  ${delay} ms, run ${run + 1}: lost ${lost} of ${word.length} keys (shown ${JSON.stringify(shown.slice(-12))})`);
      }
      lostKeys += lost;
    }
    console.log(`kill ${delay} ms after the last key: ${lostKeys} keys lost in ${lossyRuns} of ${runs} runs (target at 50 ms and above: 0)`);
  }
} finally {
  await browser?.close();
  await app.close();
  await sql.end({timeout: 5});
  await stack.stop();
}
