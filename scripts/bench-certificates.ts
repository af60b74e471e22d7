// Opening each certificate page against the EIC page: an EIC of 2 boards x 12
// circuits and a full record of every other kind, from an in-app navigation
// (dashboard to the record's route) until the first card's first field (the
// installation address) shows the stored value and can be edited. In Chromium
// against a stack of its own: from the synced replica, then offline after a
// reload, from the device's copy. Each page's median and p95, and its median's
// ratio to the EIC page's median in the same run (target <= 1.1 both ways).
//
//   bash scripts/bench-certificates [--samples 5] [--profile DIR]
//
// With --profile, one more opening of each page in each phase runs under the
// DevTools CPU profiler on an unminified build, and DIR/<page>-<phase>.cpuprofile
// is written (open it in Chromium's DevTools).
import {mkdir, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {parseArgs} from 'node:util';
import type {Page} from 'playwright-core';
import {launchChromium} from '../e2e/support/browser.ts';
import {buildOfflineApp} from '../e2e/support/offlineApp.ts';
import {createPool} from '../server/src/db/pool.ts';
import {
  dangerNoticePayload,
  elInstallPayload,
  elTestPayload,
  evChargerPayload,
  fireAlarmPayload,
  minorWorksRecord,
  solarArrayTestRecord,
  ventilationPayload,
} from '../server/src/pdf/fixtures.ts';
import {seedDemo} from '../server/src/seed/demo.ts';
import {startTestStack} from './stack/testStack.ts';

const {values} = parseArgs({options: {samples: {type: 'string', default: '5'}, profile: {type: 'string'}}});
const samples = Number(values.samples);
const LINE1 = '1 Benchmark Road';
const SITE = `${LINE1}, Leeds`;
const TARGET = 1.1;

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? Number.NaN;
const p95 = (list: number[]) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.ceil(list.length * 0.95) - 1)] ?? Number.NaN;

type Row = Record<string, unknown>;

// The print payloads of these kinds copy each stored column into one part unchanged,
// so the full fixtures give back the stored record.
const fromPayload = (payload: Row, columns: Record<string, string>): Row =>
  Object.fromEntries(Object.entries(columns).map(([part, column]) => [column, payload[part] ?? {}]));

interface Kind {
  name: string;
  table: string;
  route: string;
  parts: Row;
}

const KINDS: Kind[] = [
  {name: 'EIC (2 boards x 12 circuits)', table: 'eic_reports', route: '/eic/', parts: {certificateType: 'EIC', certificateRevision: 'AM4'}},
  {name: 'Minor works (3 circuits)', table: 'minor_works_reports', route: '/minor-works/', parts: minorWorksRecord()},
  {
    name: 'EV charger',
    table: 'ev_charger_reports',
    route: '/ev-charger/',
    parts: fromPayload(evChargerPayload(), {
      part2: 'part2_installation',
      part3: 'part3_protection',
      part4: 'part4_inspection_testing',
      part5: 'part5_declaration',
    }),
  },
  {name: 'Solar array test (16 arrays)', table: 'solar_array_test_reports', route: '/solar-array-test/', parts: solarArrayTestRecord()},
  {
    name: 'Danger notice',
    table: 'danger_notice_reports',
    route: '/danger-notice/',
    parts: fromPayload(dangerNoticePayload(), {part2: 'part2_danger', part3: 'part3_immediate_action', part4: 'part4_urgent_action', part5: 'part5_receipt'}),
  },
  {
    name: 'Fire alarm',
    table: 'fire_alarm_reports',
    route: '/fire-alarm/',
    parts: fromPayload(fireAlarmPayload(), {
      part2: 'part2_system_details',
      part3: 'part3_grade_category',
      part4: 'part4_commissioning',
      part5: 'part5_user_instructions',
      part6: 'part6_certification',
    }),
  },
  {
    name: 'EL test',
    table: 'el_test_reports',
    route: '/el-test/',
    parts: fromPayload(elTestPayload(), {
      part2: 'part2_installation',
      part3: 'part3_certification',
      part4: 'part4_variations',
      part5: 'part5_reference_docs',
      part6: 'part6_next_inspection',
      part7: 'part7_installed_system',
      part8: 'part8_inspection_results',
      part9: 'part9_test_instruments',
      part10: 'part10_additional_variations',
      part11: 'part11_alternative_method',
    }),
  },
  {
    name: 'Ventilation test',
    table: 'ventilation_test_reports',
    route: '/ventilation-test/',
    parts: fromPayload(ventilationPayload({rows: 10}), {
      part2: 'part2_system_details',
      part3: 'part3_inspection',
      part4: 'part4_commissioning',
      part5: 'part5_declaration',
    }),
  },
  {
    name: 'EL installation',
    table: 'el_install_reports',
    route: '/el-install/',
    // Every checklist item answered and every signatory signed, each form part in its own column.
    parts: (() => {
      const payload = elInstallPayload();
      return Object.fromEntries(
        [1, 2, 3, 4].flatMap((form) => Object.entries((payload[`form${form}`] ?? {}) as Row).map(([part, value]) => [`form${form}_${part}`, value])),
      );
    })(),
  },
];
// Ids of 21 characters, as the app makes them.
const idOf = (n: number) => `benchcertificate${String(n).padStart(5, '0')}`;

const stack = await startTestStack('kelvanor-bench-certificates-');
const sql = createPool(stack.databaseUrl, 2);
const app = await buildOfflineApp(stack.apiUrl, stack.zeroUrl, {readable: !!values.profile});
const browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
try {
  const seed = await seedDemo(sql, stack.dataDir);
  const [admin] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE "email" = ${seed.email}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES ('benchclient', ${admin!.id}, 'Bench Client')`;
  for (const [n, kind] of KINDS.entries()) {
    const {id: _id, serial_number: _serial, lockReferenceNumber: _lock, part1_details: part1, ...parts} = kind.parts;
    const basePart1 = (part1 ?? {}) as Row;
    const row: Row = {
      id: idOf(n),
      creatorId: admin!.id,
      assigneeId: admin!.id,
      clientId: 'benchclient',
      companyId: admin!.companyId,
      siteAddress: SITE,
      serial_number: `BENCH-${n + 1}`,
      createdAt: new Date().toISOString(),
      // Unlocked, so that every field can be edited.
      part1_details: sql.json({
        ...basePart1,
        installationDetails: {...((basePart1.installationDetails ?? {}) as Row), addressLine1: LINE1, city: 'Leeds', address: SITE},
        clientDetails: {...((basePart1.clientDetails ?? {}) as Row), name: 'Bench Client'},
      } as never),
      ...Object.fromEntries(Object.entries(parts).map(([key, value]) => [key, value && typeof value === 'object' ? sql.json(value as never) : value])),
    };
    await sql`INSERT INTO ${sql(kind.table)} ${sql(row as never)}`;
  }
  const eicId = idOf(0);
  for (let b = 0; b < 2; b++) {
    const boardId = `benchboard${b}`;
    await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order") VALUES (${boardId}, ${eicId}, ${`DB-${b + 1}`}, ${b + 1})`;
    const circuits = Array.from({length: 12}, (_, c) => ({
      id: `benchc${b}x${c}`,
      boardId,
      circuitNumber: String(c + 1),
      description: `Circuit ${c + 1}`,
      order: c + 1,
    }));
    await sql`INSERT INTO "report_circuits" ${sql(circuits)}`;
    await sql`INSERT INTO "report_circuit_tests" ${sql(circuits.map((c) => ({id: c.id, circuitId: c.id, polarityOk: true})))}`;
  }

  let offline = false;
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  await app.serve(context, () => offline);
  const page = await context.newPage();
  await page.goto(`${stack.apiUrl}/login`);
  await page.fill('#email', seed.email);
  await page.fill('#password', seed.password ?? '');
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 120_000});

  const go = (p: Page, to: string) =>
    p.evaluate((target) => {
      history.pushState(null, '', target);
      dispatchEvent(new PopStateEvent('popstate'));
    }, to);
  const open = async (p: Page, to: string): Promise<number> => {
    // Away to the dashboard (whose new-report button the offline dashboard may leave out) and the page gone.
    await go(p, '/dashboard');
    await p.waitForFunction(() => !document.getElementById('installation-address'), null, {timeout: 30_000});
    const started = Date.now();
    await go(p, to);
    await p
      .waitForFunction(
        (line1) => {
          const address = document.getElementById('installation-address') as HTMLInputElement | null;
          return !!address && address.value === line1 && !address.disabled && !address.closest('fieldset:disabled');
        },
        LINE1,
        {timeout: 120_000, polling: 'raf'},
      )
      .catch(async (error) => {
        await p.screenshot({path: path.join(tmpdir(), 'bench-certificates-stalled.png'), fullPage: true});
        throw new Error(`${to} did not become editable (screenshot in ${tmpdir()}): ${String(error)}`);
      });
    return Date.now() - started;
  };

  // Samples taken round by round over the kinds, so that drift in the machine's load reaches every page alike.
  const measure = async (label: string) => {
    const times = KINDS.map(() => [] as number[]);
    for (let i = 0; i < samples; i++) for (const [n, kind] of KINDS.entries()) times[n]!.push(await open(page, `${kind.route}${idOf(n)}`));
    const base = median(times[0]!);
    console.log(`${label}, ${samples} samples each:`);
    for (const [n, kind] of KINDS.entries()) {
      const ratio = median(times[n]!) / base;
      const verdict = n === 0 ? 'reference' : `ratio ${ratio.toFixed(2)} (target <= ${TARGET}: ${ratio <= TARGET ? 'met' : 'NOT met'})`;
      console.log(`  ${kind.name.padEnd(30)} median ${median(times[n]!)} ms, p95 ${p95(times[n]!)} ms, ${verdict} [${times[n]!.join(', ')} ms]`);
    }
  };

  // One more opening of each page under the CPU profiler, written to DIR/<page>-<phase>.cpuprofile.
  const profileOpenings = async (phase: string) => {
    await mkdir(values.profile!, {recursive: true});
    const profiler = await page.context().newCDPSession(page);
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', {interval: 100});
    for (const [n, kind] of KINDS.entries()) {
      await profiler.send('Profiler.start');
      const took = await open(page, `${kind.route}${idOf(n)}`);
      const {profile} = await profiler.send('Profiler.stop');
      const file = path.join(values.profile!, `${kind.route.replace(/\//g, '')}-${phase}.cpuprofile`);
      await writeFile(file, JSON.stringify(profile));
      console.log(`  profile of ${kind.name}, ${phase} (${took} ms, unminified), written to ${file}`);
    }
    await profiler.detach();
  };

  // A first visit of each page, so that its code is loaded and its record is in the replica.
  for (const [n, kind] of KINDS.entries()) await open(page, `${kind.route}${idOf(n)}`);
  await measure('from the synced replica');

  if (values.profile) await profileOpenings('synced');

  offline = true;
  app.zero.pause();
  await page.reload();
  await page.locator('#installation-address').waitFor({timeout: 120_000});
  await measure('offline after a reload, from the device copy');
  if (values.profile) await profileOpenings('offline');
} finally {
  await browser.close();
  await app.close();
  await sql.end({timeout: 5});
  await stack.stop();
}
