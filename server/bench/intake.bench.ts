// Pilotra intake benchmark.
// 1. Grammar: the example commands of the Pilotra panel and spoken and
//    reworded variants, as a table (case, expected, got) with the accuracy
//    (target: 100 % on the examples).
// 2. PDF: the 20-page EICR of the PDF benchmark (8 boards x 30 circuits),
//    printed by the API, dropped into an empty AM4 EICR five times: start to
//    completed, median of 5 (target: <= 5 s), with the time pdftotext alone
//    takes on the file, and how many of the fixture's filled report fields
//    came back (target: >= 90 %, none differing).
// 3. Voice: about two minutes of spoken commands (espeak-ng, as WebM/Opus by
//    ffmpeg) sent as one clip into an empty AM4 EICR with the offline
//    recogniser: start to completed against the recogniser alone on the same
//    clip (target: <= 1.25x), and how many of the spoken commands came back
//    as the change they say, wrongly, or not at all.
// Run: cd server && npm run bench:intake (or one case: npm run bench:intake -- voice)
// (the PDF case needs the renderer: bash render/build.sh; the voice case
// espeak-ng, ffmpeg and pocketsphinx).
import {execFileSync} from 'node:child_process';
import {existsSync, readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {AM4_FIELD_CATALOGUE} from '../../web/ai/intake/catalogue.ts';
import type {IntakeContext, IntakeJob} from '../../web/ai/intake/schemas.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {buildApp} from '../src/app.ts';
import {TokenService} from '../src/auth/tokens.ts';
import {REPO_ROOT} from '../src/config/config.ts';
import {createPool} from '../src/db/pool.ts';
import {eicrPayload} from '../src/pdf/fixtures.ts';
import {parseCommands} from '../src/intake/grammar.ts';
import {createPocketsphinxTranscriber, findOfflineRecogniser, RecognitionQueue} from '../src/ai/transcriber.ts';
import {baseTestConfig} from '../test/db.ts';

const say = (line: string) => console.log(`[IntakeBench] ${line}`);

const context: IntakeContext = {activeBoardId: 'b1', boards: [{id: 'b1', designation: 'DB1', circuits: ['1', '2', '3']}]};
const ZE = 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms';

type Case = [example: boolean, type: 'EICR' | 'EIC', command: string, expected: string];

// Expected: what the sentence must give, written "change field=value @board/circuit", "action kind field", "observation" or "issue".
const CASES: Case[] = [
  [true, 'EICR', 'Set Ze to 0.14 ohms.', `change ${ZE}=0.14`],
  [
    true,
    'EICR',
    'Use the available snippet for the water bond.',
    'action apply_field_snippet part8_earthing_arrangements.protectiveBondingConnections.waterPipes',
  ],
  [true, 'EICR', 'On DB1, fill the full reference method column with A.', 'action fill_column circuit.referenceMethod'],
  [true, 'EICR', 'On DB1, add the shower snippet.', 'action add_snippets'],
  [true, 'EICR', 'On DB1, circuit 3, set Zs to 0.42 ohms.', 'change test.maxZsMeasuredOhms=0.42 @DB1/3'],
  [
    true,
    'EICR',
    'Fill the vulnerable equipment assessment with the available snippet.',
    'action apply_field_snippet part11b_test_summary.circuitsEquipmentVulnerable',
  ],
  [true, 'EICR', 'Run this through the Observation Builder: the consumer unit cover is missing.', 'observation'],
  [true, 'EICR', 'Set SPD Type 1 to true.', 'change board.spdDetails.typeT1=true @DB1'],
  [true, 'EIC', 'Set Ze to 0.14 ohms.', `change ${ZE}=0.14`],
  [true, 'EIC', 'Mark inspection item 12 as N/A.', 'change part7_inspection.items.locationsBathOrShower=N/A'],
  [true, 'EIC', 'On DB1, fill the full reference method column with A.', 'action fill_column circuit.referenceMethod'],
  [true, 'EIC', 'On DB1, add the shower snippet.', 'action add_snippets'],
  [true, 'EIC', 'On DB1, circuit 3, set Zs to 0.42 ohms.', 'change test.maxZsMeasuredOhms=0.42 @DB1/3'],
  [true, 'EIC', 'Set SPD Type 1 to true.', 'change board.spdDetails.typeT1=true @DB1'],
  [false, 'EICR', 'set ze to zero point one four ohms', `change ${ZE}=0.14`],
  [false, 'EICR', 'on d b one circuit three set zs to zero point four two ohms', 'change test.maxZsMeasuredOhms=0.42 @DB1/3'],
  [false, 'EICR', 'On DB1, circuit 2, set R1+R2 to 0.31.', 'change test.cont_R1R2=0.31 @DB1/2'],
  [false, 'EICR', 'Set PFC to 1.6 kA.', 'change part7_supply_earthing.supplyParameters.prospectiveFaultCurrentPfcKA=1.6'],
  [false, 'EICR', 'Mark service head as N/A.', 'change checklist.intake.distributor.serviceHead=NA'],
  [false, 'EICR', 'Set PME to true.', 'change part7_supply_earthing.systemTypeAndEarthing.tncsPme=true'],
  [false, 'EIC', 'mark inspection item twelve as ticked', 'change part7_inspection.items.locationsBathOrShower=✓'],
  [false, 'EICR', 'Set the flux capacitor to 3.', 'issue'],
  [false, 'EICR', 'On DB9, circuit 3, set Zs to 0.42.', 'issue'],
];

function got(type: 'EICR' | 'EIC', command: string): string {
  const out = parseCommands({text: command, type, context});
  const change = out.changes[0];
  if (change) return `change ${change.field}=${String(change.value)}${change.board ? ` @${change.board}${change.circuit ? `/${change.circuit}` : ''}` : ''}`;
  const action = out.actions[0];
  if (action) return `action ${action.action}${action.field ? ` ${action.field}` : ''}`;
  if (out.observationNotes.length) return 'observation';
  return 'issue';
}

function grammarTable(): void {
  let right = 0;
  let examplesRight = 0;
  const examples = CASES.filter((c) => c[0]).length;
  for (const [example, type, command, expected] of CASES) {
    const answer = got(type, command);
    const ok = answer === expected;
    if (ok) right++;
    if (ok && example) examplesRight++;
    say(`${ok ? 'ok  ' : 'MISS'} ${type.padEnd(4)} ${JSON.stringify(command)}\n      expected ${expected}\n      got      ${answer}`);
  }
  say(`grammar: ${right}/${CASES.length} (${((100 * right) / CASES.length).toFixed(0)} %); examples ${examplesRight}/${examples} (target: 100 %)`);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

interface IntakeUpload {
  address: string;
  token: string;
  reportId: string;
  context: IntakeContext;
  file: Blob;
  fileName: string;
  pollMs: number;
}

/** Starts an intake job for one file and polls until it leaves "running"; the job and the milliseconds it took. */
async function runIntakeJob(upload: IntakeUpload): Promise<{job: IntakeJob; took: number}> {
  const {address, token, reportId, pollMs} = upload;
  const form = new FormData();
  form.append('revision', 'AM4');
  form.append('text', '');
  form.append('context', JSON.stringify(upload.context));
  form.append('file', upload.file, upload.fileName);
  form.append('replaceExisting', 'false');
  form.append('reportId', reportId);
  const started = performance.now();
  const answer = await fetch(`${address}/api/eicr-intake/jobs`, {method: 'POST', headers: {authorization: `Bearer ${token}`}, body: form});
  if (answer.status !== 200) throw new Error(`start failed: HTTP ${answer.status} ${await answer.text()}`);
  let job: IntakeJob | null = null;
  while (!job || job.state === 'running') {
    await new Promise((resolve) => setTimeout(resolve, pollMs));
    const status = await fetch(`${address}/api/eicr-intake/jobs?reportId=${encodeURIComponent(reportId)}`, {headers: {authorization: `Bearer ${token}`}});
    job = ((await status.json()) as {job: IntakeJob | null}).job;
  }
  const took = performance.now() - started;
  if (job.state !== 'completed') throw new Error(`job failed: ${job.error}`);
  return {job, took};
}

/** The fixture's filled report fields, by catalogue key: payload part "partN" holds what the record keeps in "partN_…". */
function fixtureFields(payload: Record<string, unknown>): Map<string, string> {
  const out = new Map<string, string>();
  for (const field of AM4_FIELD_CATALOGUE.EICR.fields) {
    if (field.target !== 'report') continue;
    const [part, ...rest] = field.path.split('.');
    const printed = /^part(\d+b?)_/.exec(part!)?.[1];
    const holder = payload[`part${printed}`] ?? payload[`part${printed}_summary`];
    const value = rest.reduce<unknown>((v, k) => (v as Record<string, unknown> | undefined)?.[k], holder);
    if (value !== undefined && value !== null && value !== '' && typeof value !== 'object') out.set(field.key, String(value));
  }
  return out;
}

async function pdfCase(): Promise<void> {
  const renderer = process.env.KELVANOR_RENDER_BIN || join(REPO_ROOT, 'render/build/kelvanor-render');
  if (!existsSync(renderer)) {
    say(`PDF case skipped: no renderer at ${renderer} (bash render/build.sh)`);
    return;
  }
  const stack = await startTestStack('kelvanor-intake-bench-');
  const sql = createPool(stack.databaseUrl, 6);
  try {
    const company = `intake-bench-${Date.now().toString(36)}`;
    const member = `${company}-admin`;
    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, 'Bench Electrical Ltd')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${member}, 'Bench Admin', ${`${member}@bench.test`}, ${company}, 'admin')`;
    const app = await buildApp({
      config: baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret}),
      sql,
      logger: false,
    });
    const address = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign({sub: member, name: 'Bench Admin', role: 'admin', companyId: company});
    try {
      const payload = eicrPayload({boards: 8, circuits: 30, observations: 25});
      const printed = await fetch(`${address}/api/convert-to-pdf`, {
        method: 'POST',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
        body: JSON.stringify(payload),
      });
      if (printed.status !== 200) throw new Error(`printing failed: HTTP ${printed.status}`);
      const pdf = Buffer.from(await printed.arrayBuffer());
      const file = join(stack.dataDir, 'bench.pdf');
      writeFileSync(file, pdf);
      if (process.env.KELVANOR_KEEP_TEST_DATA === '1') say(`printed PDF kept at ${file}`);
      const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], {encoding: 'utf8'}))?.[1]);
      const textStarted = performance.now();
      for (let page = 1; page <= pages; page++) execFileSync('pdftotext', ['-layout', '-f', String(page), '-l', String(page), file, '-']);
      say(`PDF: ${pages} pages; pdftotext page by page alone ${(performance.now() - textStarted).toFixed(0)} ms`);
      const expected = fixtureFields(payload as Record<string, unknown>);
      const times: number[] = [];
      let recovered = 0;
      let differing: string[] = [];
      const missed: string[] = [];
      for (let run = 0; run < 5; run++) {
        const reportId = `${company}-r${run}`;
        await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "certificateRevision")
          VALUES (${reportId}, ${member}, ${member}, 'bench-client', ${company}, ${new Date().toISOString()}, 'AM4')`;
        const {took} = await runIntakeJob({
          address,
          token,
          reportId,
          context: {activeBoardId: null, boards: []},
          file: new Blob([new Uint8Array(pdf)], {type: 'application/pdf'}),
          fileName: 'last-year.pdf',
          pollMs: 20,
        });
        times.push(took);
        if (run === 0) {
          const [row] = await sql.unsafe(`SELECT * FROM "eicr_reports" WHERE "id" = $1`, [reportId]);
          differing = [];
          for (const [key, value] of expected) {
            const path = AM4_FIELD_CATALOGUE.EICR.map.get(key)!.path.split('.');
            const stored = path.reduce<unknown>((v, k) => (v as Record<string, unknown> | undefined)?.[k], row);
            if (stored === undefined || stored === null || stored === '') {
              missed.push(`${key} (${JSON.stringify(value)})`);
              continue;
            }
            if (String(stored) === value) recovered++;
            else differing.push(`${key}: ${JSON.stringify(stored)} for ${JSON.stringify(value)}`);
          }
        }
      }
      say(`PDF into an empty AM4 EICR, start to completed: median of 5 ${median(times).toFixed(0)} ms (target: <= 5000 ms)`);
      say(
        `report fields recovered: ${recovered}/${expected.size} (${((100 * recovered) / Math.max(1, expected.size)).toFixed(0)} %, target >= 90 %); differing: ${differing.length}`,
      );
      // A value the field cannot hold (a code on a tick box, a purpose outside the list) is never written.
      const storable = [...expected].filter(([key, value]) => {
        const field = AM4_FIELD_CATALOGUE.EICR.map.get(key)!;
        if (field.type === 'boolean' || field.type === 'selection') return value === 'true' || value === 'false';
        return !field.values || field.values.includes(value);
      }).length;
      say(`of the values their fields can hold: ${recovered}/${storable} (${((100 * recovered) / Math.max(1, storable)).toFixed(0)} %)`);
      for (const line of differing) say(`  differs: ${line}`);
      for (const line of missed) say(`  not found: ${line}`);
    } finally {
      await app.close();
    }
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

// The example commands of the panel and more of the same kinds, as an inspector would say them one after another.
const SPOKEN: string[] = [
  'Set Ze to 0.14 ohms.',
  'On DB1, circuit 3, set Zs to 0.42 ohms.',
  'Set SPD Type 1 to true.',
  'Run this through the Observation Builder: the consumer unit cover is missing.',
  'Mark service head as N/A.',
  'Set PME to true.',
  'Set the nominal voltage to 230 volts.',
  'Set PFC to 1.6 kA.',
  'On DB1, fill the full reference method column with A.',
  ...[
    [1, 'Zs', '0.61 ohms'],
    [1, 'R1+R2', '0.52 ohms'],
    [2, 'Zs', '0.77 ohms'],
    [2, 'R1+R2', '0.31 ohms'],
    [3, 'R1+R2', '0.25 ohms'],
    [3, 'RCD trip time', '27 milliseconds'],
    [4, 'Zs', '1.2 ohms'],
    [4, 'R1+R2', '0.8 ohms'],
    [5, 'Zs', '0.9 ohms'],
    [5, 'RCD trip time', '23 milliseconds'],
    [6, 'Zs', '0.35 ohms'],
    [6, 'R1+R2', '0.19 ohms'],
    [6, 'RCD trip time', '18 milliseconds'],
    [7, 'Zs', '0.58 ohms'],
    [7, 'R1+R2', '0.44 ohms'],
  ].map(([circuit, field, value]) => `On DB1, circuit ${circuit}, set ${field} to ${value}.`),
];

const changeKey = (c: {field: string; value: unknown; circuit: string | null}) => `${c.field}@${c.circuit ?? ''}`;

async function voiceCase(): Promise<void> {
  const missing = ['espeak-ng', 'ffmpeg', 'ffprobe'].filter((tool) => {
    try {
      execFileSync('which', [tool], {stdio: 'ignore'});
      return false;
    } catch {
      return true;
    }
  });
  const stack = await startTestStack('kelvanor-intake-voice-bench-');
  const recogniser = findOfflineRecogniser(stack.dataDir);
  if (missing.length || !recogniser) {
    await stack.stop();
    say(`voice case skipped: missing ${[...missing, ...(recogniser ? [] : ['pocketsphinx'])].join(', ')}`);
    return;
  }
  const sql = createPool(stack.databaseUrl, 6);
  try {
    // One clip: each command, then a pause the recogniser takes as the end of an utterance.
    const ssml = `<speak>${SPOKEN.map((line) => line.replace(/&/g, 'and')).join('<break time="800ms"/>')}</speak>`;
    const wav = join(stack.dataDir, 'commands.wav');
    const clip = join(stack.dataDir, 'commands.webm');
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '160', '-m', '-w', wav, ssml]);
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', wav, '-c:a', 'libopus', '-b:a', '32k', clip]);
    const seconds = Number(
      execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1:nokey=1', clip], {encoding: 'utf8'}),
    );
    const audio = readFileSync(clip);
    say(`voice: ${SPOKEN.length} commands, ${seconds.toFixed(1)} s of WebM/Opus (${(audio.length / 1024).toFixed(0)} KiB)`);

    const company = `intake-voice-${Date.now().toString(36)}`;
    const member = `${company}-admin`;
    const owner = {companyId: company, memberId: member};
    const referenceStarted = performance.now();
    const heard = await createPocketsphinxTranscriber(recogniser, new RecognitionQueue(1, 1)).transcribe(audio, 'webm', owner);
    const reference = performance.now() - referenceStarted;
    say(`voice: the recogniser alone on the clip ${reference.toFixed(0)} ms`);

    await sql`INSERT INTO "company_profile" ("id", "companyName") VALUES (${company}, 'Bench Electrical Ltd')`;
    await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role") VALUES (${member}, 'Bench Admin', ${`${member}@bench.test`}, ${company}, 'admin')`;
    const reportId = `${company}-r`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "certificateRevision")
      VALUES (${reportId}, ${member}, ${member}, 'bench-client', ${company}, ${new Date().toISOString()}, 'AM4')`;
    const board = `${reportId}-db1`;
    await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order") VALUES (${board}, ${reportId}, 'DB1', 1)`;
    const numbers = ['1', '2', '3', '4', '5', '6', '7'];
    for (const [i, n] of numbers.entries()) {
      await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${`${board}-c${n}`}, ${board}, ${n}, '', ${i + 1})`;
    }
    const app = await buildApp({
      config: baseTestConfig({dataDir: stack.dataDir, databaseUrl: stack.databaseUrl, jwtSecret: stack.jwtSecret}),
      sql,
      logger: false,
      transcriber: createPocketsphinxTranscriber(recogniser, new RecognitionQueue(1, 1)),
    });
    const address = await app.listen({host: '127.0.0.1', port: 0});
    const token = await new TokenService(stack.jwtSecret).sign({sub: member, name: 'Bench Admin', role: 'admin', companyId: company});
    try {
      const {job, took} = await runIntakeJob({
        address,
        token,
        reportId,
        context: {activeBoardId: board, boards: [{id: board, designation: 'DB1', circuits: numbers}]},
        file: new Blob([new Uint8Array(audio)], {type: 'audio/webm'}),
        fileName: 'commands.webm',
        pollMs: 50,
      });
      say(`voice: start to completed ${took.toFixed(0)} ms; ${(took / reference).toFixed(2)}x the recogniser alone (target: <= 1.25x)`);

      // What each command says, read from its written form, against what the job read from the recording.
      const wanted = new Map<string, string>();
      for (const line of SPOKEN)
        for (const c of parseCommands({text: line, type: 'EICR', context: {activeBoardId: board, boards: [{id: board, designation: 'DB1', circuits: numbers}]}})
          .changes)
          wanted.set(changeKey(c), String(c.value));
      const got = new Map((job.result?.changes ?? []).map((c) => [changeKey(c), String(c.value)]));
      let right = 0;
      const wrong: string[] = [];
      for (const [key, value] of wanted) {
        const read = got.get(key);
        if (read === value) right++;
        else if (read !== undefined) wrong.push(`${key}: ${JSON.stringify(read)} for ${JSON.stringify(value)}`);
      }
      const extra = [...got.keys()].filter((key) => !wanted.has(key));
      const feedback = job.feedback;
      say(
        `voice: commands applied ${right} of ${wanted.size} spoken changes as said; ${wrong.length} with another value, ${extra.length} changes nobody said; ` +
          `${feedback?.applied.length ?? 0} values written, ${feedback?.observations ?? 0} observations, ${job.result?.actions?.length ?? 0} actions, ${feedback?.issues.length ?? 0} open points`,
      );
      for (const line of wrong) say(`  heard otherwise: ${line}`);
      for (const key of extra) say(`  not said: ${key}=${JSON.stringify(got.get(key))}`);
      say(`  transcript (recogniser alone): ${JSON.stringify(heard.slice(0, 600))}`);
    } finally {
      await app.close();
    }
  } finally {
    await sql.end({timeout: 2});
    await stack.stop();
  }
}

const only = process.argv[2];
if (!only || only === 'grammar') grammarTable();
if (!only || only === 'pdf') await pdfCase();
if (!only || only === 'voice') await voiceCase();
