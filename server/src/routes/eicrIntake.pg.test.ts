import {randomUUID} from 'node:crypto';
import {execFileSync} from 'node:child_process';
import {existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {createServer, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it, vi} from 'vitest';
import type {IntakeJob, IntakeResult} from '../../../web/ai/intake/schemas.ts';
import {intakeJobSchema} from '../../../web/ai/intake/schemas.ts';
import {AM4_FIELD_CATALOGUE, type AM4FieldDefinition} from '../../../web/ai/intake/catalogue.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import type {IntakeInput, IntakeProvider} from '../intake/provider.ts';
import {RESTARTED, STOPPED, LOCKED_DURING_JOB} from '../intake/jobs.ts';
import {createPocketsphinxTranscriber, findOfflineRecogniser, RecognitionQueue, type Transcriber} from '../ai/transcriber.ts';

const sql = testPool();
const f = fixtureIds(`in${Date.now().toString(36)}`);
const dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-intake-'));
const A = f.A;
const m = f.members;
const tokens: Record<string, string> = {};
const apps: FastifyInstance[] = [];
const ZE = 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms';

/** A reader the test releases by hand, answering what the test gives it. */
function gatedProvider() {
  let release: (result: IntakeResult) => void = () => undefined;
  let started: () => void = () => undefined;
  const state = {
    seen: null as IntakeInput | null,
    reading: new Promise<void>((resolve) => (started = resolve)),
    answer(result: IntakeResult) {
      release(result);
    },
    reset() {
      state.reading = new Promise<void>((resolve) => (started = resolve));
    },
  };
  const provider: IntakeProvider = {
    name: 'gated',
    model: 'test',
    read(input) {
      state.seen = input;
      started();
      return new Promise<IntakeResult>((resolve, reject) => {
        release = resolve;
        input.signal.addEventListener('abort', () => reject(input.signal.reason));
      });
    },
  };
  return {provider, state};
}

const result = (over: Partial<IntakeResult> = {}): IntakeResult => ({
  changes: [],
  actions: [],
  observations: [],
  issues: [],
  runId: 'run',
  mode: 'upload',
  provider: 'gated',
  model: 'test',
  durationMs: 1,
  ...over,
});

let det: FastifyInstance;
let gated: FastifyInstance;
const gate = gatedProvider();

async function newApp(intakeProvider?: IntakeProvider): Promise<FastifyInstance> {
  const app = await buildApp({
    config: testConfig({logLevel: 'silent', dataDir}),
    sql,
    logger: false,
    transcriber: null,
    ...(intakeProvider ? {intakeProvider} : {}),
  });
  apps.push(app);
  await app.ready();
  return app;
}

async function newAppWith(transcriber: Transcriber): Promise<FastifyInstance> {
  const app = await buildApp({config: testConfig({logLevel: 'silent', dataDir}), sql, logger: false, transcriber});
  apps.push(app);
  await app.ready();
  return app;
}

interface Report {
  id: string;
  board: string;
  circuits: string[];
}

/** An empty AM4 report with one board DB1 of three circuits (circuit 3 without a test record). */
async function newReport(table: 'eicr_reports' | 'eic_reports' = 'eicr_reports', over: Record<string, unknown> = {}): Promise<Report> {
  const id = `${table}-${randomUUID()}`;
  const row = {
    id,
    creatorId: m.employee!.id,
    assigneeId: m.employee!.id,
    clientId: f.id('client-a'),
    companyId: A,
    createdAt: new Date().toISOString(),
    certificateRevision: 'AM4',
    ...over,
  };
  await sql`INSERT INTO ${sql(table)} ${sql(row as never)}`;
  const board = `${id}-db1`;
  await sql`INSERT INTO "distribution_boards" ${sql({id: board, [table === 'eicr_reports' ? 'reportId' : 'eicReportId']: id, designation: 'DB1', order: 1} as never)}`;
  const circuits = [1, 2, 3].map((n) => `${board}-c${n}`);
  for (const [i, circuit] of circuits.entries()) {
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "circuitNumber", "description", "order") VALUES (${circuit}, ${board}, ${String(i + 1)}, 'Sockets', ${i + 1})`;
    if (i < 2) await sql`INSERT INTO "report_circuit_tests" ("id", "circuitId") VALUES (${circuit}, ${circuit})`;
  }
  return {id, board, circuits};
}

const contextOf = (report: Report, extra: Record<string, unknown> = {}) =>
  JSON.stringify({activeBoardId: report.board, boards: [{id: report.board, designation: 'DB1', circuits: ['1', '2', '3']}], ...extra});

interface Start {
  reportId?: string;
  revision?: string;
  context?: string;
  text?: string;
  file?: {bytes: Buffer | Uint8Array; name: string} | null;
  replaceExisting?: boolean;
  as?: string;
}

async function start(app: FastifyInstance, report: Report, s: Start = {}) {
  const form = new FormData();
  form.append('revision', s.revision ?? 'AM4');
  form.append('text', s.text ?? '');
  form.append('context', s.context ?? contextOf(report));
  if (s.file) form.append('file', new Blob([new Uint8Array(s.file.bytes)]), s.file.name);
  form.append('replaceExisting', String(s.replaceExisting ?? false));
  form.append('reportId', s.reportId ?? report.id);
  const request = new Request('http://x/api/eicr-intake/jobs', {method: 'POST', body: form});
  const response = await app.inject({
    method: 'POST',
    url: '/api/eicr-intake/jobs',
    headers: {authorization: `Bearer ${tokens[s.as ?? 'employee']}`, 'content-type': request.headers.get('content-type')!},
    payload: Buffer.from(await request.arrayBuffer()),
  });
  return {status: response.statusCode, body: response.json() as {job?: IntakeJob; detail?: string}};
}

async function status(app: FastifyInstance, reportId: string, query = '', as = 'employee') {
  const response = await app.inject({
    method: 'GET',
    url: `/api/eicr-intake/jobs?reportId=${encodeURIComponent(reportId)}${query}`,
    headers: {authorization: `Bearer ${tokens[as]}`},
  });
  return response.json() as {job: IntakeJob | null};
}

async function cancel(app: FastifyInstance, jobId: string, reportId: string) {
  const response = await app.inject({
    method: 'POST',
    url: `/api/eicr-intake/jobs/${encodeURIComponent(jobId)}/cancel?reportId=${encodeURIComponent(reportId)}`,
    headers: {authorization: `Bearer ${tokens.employee}`},
  });
  return {status: response.statusCode, body: response.json() as {job?: IntakeJob; detail?: string}};
}

async function finished(app: FastifyInstance, reportId: string, query = ''): Promise<IntakeJob> {
  for (let i = 0; i < 400; i++) {
    const {job} = await status(app, reportId, query);
    if (job && job.state !== 'running') return intakeJobSchema.parse(job);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error('the job did not finish');
}

/** A one-page PDF whose text is the given lines, as a typed note printed to PDF would be. */
function textPdf(lines: readonly string[]): Buffer {
  const escape = (s: string) => s.replace(/[\\()]/g, (c) => `\\${c}`);
  const content = `BT /F1 11 Tf 14 TL 40 800 Td ${lines.map((l) => `(${escape(l)}) Tj T*`).join(' ')} ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const reportRow = async (id: string, table = 'eicr_reports') => (await sql.unsafe(`SELECT * FROM "${table}" WHERE "id" = $1`, [id]))[0]!;
const testRow = async (circuit: string) => (await sql`SELECT * FROM "report_circuit_tests" WHERE "id" = ${circuit}`)[0];
const zeOf = (row: Record<string, unknown>) =>
  (row.part7_supply_earthing as {supplyParameters?: {externalEarthFaultLoopImpedanceZeOhms?: string}} | null)?.supplyParameters
    ?.externalEarthFaultLoopImpedanceZeOhms;

beforeAll(async () => {
  await seedFixture(sql, f);
  for (const role of ['employee', 'office_staff', 'contractor', 'other_admin', 'admin'] as const) tokens[role] = await tokenFor(inject('jwtSecret'), m[role]!);
  det = await newApp();
  gated = await newApp(gate.provider);
});

afterAll(async () => {
  for (const app of apps) await app.close();
  await sql.end({timeout: 2});
});

describe('Pilotra jobs from a note', () => {
  it('answers at once with a running job, then fills Ze and a circuit reading and says so', async () => {
    const report = await newReport();
    const pdf = textPdf(['Set Ze to 0.14 ohms.', 'On DB1, circuit 3, set Zs to 0.42 ohms.']);
    const started = await start(det, report, {file: {bytes: pdf, name: 'note.pdf'}});
    expect(started.status).toBe(200);
    expect(intakeJobSchema.parse(started.body.job)).toMatchObject({reportId: report.id, state: 'running', inputName: 'note.pdf', result: null, error: null});
    expect(started.body.job!.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const job = await finished(det, report.id);
    expect(job.state).toBe('completed');
    expect(zeOf(await reportRow(report.id))).toBe('0.14');
    expect((await testRow(report.circuits[2]!))?.maxZsMeasuredOhms).toBe('0.42');
    expect(job.feedback?.applied.map((a) => a.value)).toEqual(['0.14', '0.42']);
    // The file goes just after the job is marked, so a reader may see it finished a moment before.
    await vi.waitFor(() => expect(existsSync(join(dataDir, 'intake', job.id))).toBe(false), {timeout: 10_000});
  });

  it('keeps filled fields unless replacing is chosen, listing what it skipped', async () => {
    const report = await newReport('eicr_reports', {part7_supply_earthing: sql.json({supplyParameters: {externalEarthFaultLoopImpedanceZeOhms: '0.30'}})});
    await start(det, report, {text: 'Set Ze to 0.14 ohms. On DB1, circuit 1, set Zs to 0.5.'});
    const kept = await finished(det, report.id);
    expect(zeOf(await reportRow(report.id))).toBe('0.30');
    expect(kept.feedback?.skipped).toEqual([expect.objectContaining({field: ZE, value: '0.14', reason: 'The field already holds a value.'})]);
    expect((await testRow(report.circuits[0]!))?.maxZsMeasuredOhms).toBe('0.5');
    await start(det, report, {text: 'Set Ze to 0.14 ohms.', replaceExisting: true});
    await finished(det, report.id);
    expect(zeOf(await reportRow(report.id))).toBe('0.14');
  });

  it('fills an EIC at its own paths and marks an inspection item', async () => {
    const report = await newReport('eic_reports', {certificateType: 'EIC'});
    await start(det, report, {text: 'Set Ze to 0.2. Mark inspection item 12 as N/A.', context: contextOf(report, {certificateType: 'EIC'})});
    const job = await finished(det, report.id, '&certificateType=EIC');
    expect(job.state).toBe('completed');
    const row = await reportRow(report.id, 'eic_reports');
    expect(row.part5_supply).toMatchObject({supplyParameters: {earthFaultLoopImpedanceZeOhms: '0.2'}});
    expect(row.part7_inspection).toMatchObject({items: {locationsBathOrShower: 'N/A'}});
  });
});

describe('Pilotra job refusals', () => {
  let report: Report;
  beforeAll(async () => {
    report = await newReport();
  });
  const pdf = {bytes: textPdf(['Set Ze to 0.1.']), name: 'a.pdf'};

  it.each<[string, () => Promise<Start & {report?: Report}>, number, string]>([
    ['no report id', async () => ({reportId: ''}), 422, 'Send the report id, the AM4 revision and a valid context.'],
    ['another revision', async () => ({revision: 'AM3'}), 422, 'Send the report id, the AM4 revision and a valid context.'],
    ['a context that is not JSON', async () => ({context: '{'}), 422, 'Send the report id, the AM4 revision and a valid context.'],
    [
      'a context with unknown members',
      async () => ({context: JSON.stringify({activeBoardId: null, boards: [], extra: 1})}),
      422,
      'Send the report id, the AM4 revision and a valid context.',
    ],
    ['a missing report', async () => ({reportId: 'nope'}), 404, 'Report not found.'],
    ['another company’s report', async () => ({as: 'other_admin'}), 404, 'Report not found.'],
    ['a contractor’s unassigned report', async () => ({as: 'contractor'}), 404, 'Report not found.'],
    ['office staff', async () => ({as: 'office_staff'}), 403, 'You do not have permission to change this report.'],
    ['a locked report', async () => ({report: await newReport('eicr_reports', {lockReferenceNumber: 'L-1'})}), 409, 'This report is locked.'],
    ['an AM3 report', async () => ({report: await newReport('eicr_reports', {certificateRevision: 'AM3'})}), 409, 'This report is not an AM4 report.'],
    ['a file over 20 MB', async () => ({file: {bytes: Buffer.alloc(20 * 1024 * 1024 + 1, 0x25), name: 'big.pdf'}}), 413, 'Choose a file smaller than 20 MB.'],
    [
      'a file that is no PDF, photo or recording',
      async () => ({file: {bytes: Buffer.from('Set Ze to 0.1'), name: 'note.pdf'}}),
      415,
      'Choose a PDF, JPG, PNG, WebP, or audio file.',
    ],
    [
      'a recording without a transcriber',
      async () => ({file: {bytes: Buffer.from('OggS\0\x02\0\0\0\0\0\0'), name: 'v.ogg'}}),
      503,
      'Voice transcription is not configured on this server.',
    ],
    [
      'a photo without a vision model',
      async () => ({file: {bytes: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]), name: 'p.jpg'}}),
      503,
      'Reading photos needs a vision model, which is not configured on this server.',
    ],
  ])('refuses %s', async (_name, make, code, detail) => {
    const {report: own, ...rest} = await make();
    const answer = await start(det, own ?? report, {file: pdf, ...rest});
    expect(answer).toEqual({status: code, body: {detail}});
  });

  it('never tells another company whether a report exists', async () => {
    expect(await status(det, report.id, '', 'other_admin')).toEqual({job: null});
    expect(await status(det, 'no-such-report')).toEqual({job: null});
  });
});

describe('Pilotra job lifecycle', () => {
  it('runs one job per report at a time, and the latest answers the status', async () => {
    const report = await newReport();
    gate.state.reset();
    const first = await start(gated, report, {text: 'x'});
    expect(first.status).toBe(200);
    await gate.state.reading;
    expect(await start(gated, report, {text: 'y'})).toEqual({status: 409, body: {detail: 'Pilotra is already updating this report.'}});
    gate.state.answer(result({changes: [{field: ZE, value: '0.11', board: null, circuit: null, source: 'first'}]}));
    expect((await finished(gated, report.id)).id).toBe(first.body.job!.id);
    gate.state.reset();
    const second = await start(gated, report, {text: 'z'});
    await gate.state.reading;
    expect((await status(gated, report.id)).job).toMatchObject({id: second.body.job!.id, state: 'running'});
    gate.state.answer(result());
    expect((await finished(gated, report.id)).id).toBe(second.body.job!.id);
  });

  it('stops a job before it writes, and answers 404 for a job of another report', async () => {
    const report = await newReport();
    const other = await newReport();
    gate.state.reset();
    const started = await start(gated, report, {file: {bytes: textPdf(['a']), name: 'a.pdf'}});
    const id = started.body.job!.id;
    await gate.state.reading;
    expect(existsSync(join(dataDir, 'intake', id))).toBe(true);
    expect(await cancel(gated, id, other.id)).toEqual({status: 404, body: {detail: 'Pilotra job not found.'}});
    const stopped = await cancel(gated, id, report.id);
    expect(stopped.status).toBe(200);
    expect(stopped.body.job).toMatchObject({id, state: 'failed', error: STOPPED});
    gate.state.answer(result({changes: [{field: ZE, value: '0.9', board: null, circuit: null, source: 'late'}]}));
    expect(zeOf(await reportRow(report.id))).toBeUndefined();
    await vi.waitFor(() => expect(existsSync(join(dataDir, 'intake', id))).toBe(false), {timeout: 10_000});
  });

  it('fails a job whose report is locked while it reads, writing nothing', async () => {
    const report = await newReport();
    gate.state.reset();
    await start(gated, report, {text: 'x'});
    await gate.state.reading;
    await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = 'L-9' WHERE "id" = ${report.id}`;
    gate.state.answer(result({changes: [{field: ZE, value: '0.12', board: null, circuit: null, source: 's'}]}));
    const job = await finished(gated, report.id);
    expect(job).toMatchObject({state: 'failed', error: LOCKED_DURING_JOB});
    expect(zeOf(await reportRow(report.id))).toBeUndefined();
  });

  it('never applies a proposed deletion, layout replacement or move, and keeps them in the result', async () => {
    const report = await newReport();
    gate.state.reset();
    await start(gated, report, {text: 'x', replaceExisting: true});
    await gate.state.reading;
    const proposal = (action: string, over: Record<string, unknown> = {}) =>
      ({action, board: 'DB1', circuit: '2', row: null, newCircuit: null, field: null, value: null, source: 'model', ...over}) as never;
    gate.state.answer(
      result({
        actions: [
          proposal('delete_circuit'),
          proposal('replace_layout'),
          proposal('move_circuit'),
          proposal('move_circuit', {targetBoard: 'DB9'}),
          proposal('convert_observation_to_note', {observationIds: ['obs-1']}),
        ],
      }),
    );
    const job = await finished(gated, report.id);
    expect(job.state).toBe('completed');
    expect(job.result?.actions?.map((a) => a.action)).toEqual([
      'delete_circuit',
      'replace_layout',
      'move_circuit',
      'move_circuit',
      'convert_observation_to_note',
    ]);
    expect(job.feedback?.issues).toHaveLength(5);
    expect(await sql`SELECT "id" FROM "report_circuits" WHERE "boardId" = ${report.board} ORDER BY "order"`).toHaveLength(3);
  });

  it('fails a reading that breaks the record limits with invalid AM4 data, writing nothing', async () => {
    const report = await newReport();
    gate.state.reset();
    await start(gated, report, {text: 'x'});
    await gate.state.reading;
    gate.state.answer(result({changes: [{field: 'made.up', value: '1', board: null, circuit: null, source: 's'}]}));
    const job = await finished(gated, report.id);
    expect(job.state).toBe('failed');
    expect(job.error).toMatch(/invalid AM4 data/);
  });

  it('fails at start the jobs a dead process left running, and removes their files', async () => {
    const report = await newReport();
    const id = randomUUID();
    await sql`INSERT INTO kelvanor_private.intake_jobs ("id", "reportId", "reportTable", "certificateType", "companyId", "memberId", "state",
      "inputName", "inputKind", "context", "progress", "runner")
      VALUES (${id}, ${report.id}, 'eicr_reports', 'EICR', ${A}, ${m.employee!.id}, 'running', 'old.pdf', 'pdf',
        ${sql.json({activeBoardId: null, boards: []})}, ${sql.json({stage: 'extracting', message: 'Reading'})}, ${randomUUID()})`;
    mkdirSync(join(dataDir, 'intake'), {recursive: true});
    writeFileSync(join(dataDir, 'intake', id), 'left over');
    const restarted = await newApp();
    const job = await finished(restarted, report.id);
    expect(job).toMatchObject({id, state: 'failed', error: RESTARTED});
    // The files go once the jobs are marked, so a reader may see the job failed a moment before.
    await vi.waitFor(() => expect(existsSync(join(dataDir, 'intake', id))).toBe(false), {timeout: 10_000});
    // The live runners' own jobs are left alone.
    gate.state.reset();
    const live = await newReport();
    await start(gated, live, {text: 'x'});
    await gate.state.reading;
    await newApp();
    expect((await status(gated, live.id)).job?.state).toBe('running');
    gate.state.answer(result());
    await finished(gated, live.id);
  });
});

describe('every catalogue field', () => {
  const sample = (field: AM4FieldDefinition): string | number | boolean =>
    field.values?.[0] ?? (field.type === 'boolean' || field.type === 'selection' ? true : field.type === 'number' ? 7 : `v-${field.key}`.slice(0, 50));

  it.each(['EICR', 'EIC', 'COC'] as const)('written by a %s job into an empty record reads back at its path', async (type) => {
    const table = type === 'EICR' ? 'eicr_reports' : 'eic_reports';
    const report = await newReport(table, type === 'EICR' ? {} : {certificateType: type});
    const fields = AM4_FIELD_CATALOGUE[type].fields;
    const changes = fields.map((field) => ({
      field: field.key,
      value: sample(field),
      board: field.target === 'board' || field.target === 'circuit' || field.target === 'test' ? 'DB1' : null,
      circuit: field.key === 'circuit.create' ? '9' : field.target === 'circuit' || field.target === 'test' ? '3' : null,
      source: 'all fields',
    }));
    gate.state.reset();
    const context = type === 'EICR' ? contextOf(report) : contextOf(report, {certificateType: type});
    await start(gated, report, {text: 'x', context});
    await gate.state.reading;
    gate.state.answer(result({changes}));
    const job = await finished(gated, report.id, type === 'EICR' ? '' : `&certificateType=${type}`);
    expect(job.state).toBe('completed');
    expect(job.feedback?.rejected ?? []).toEqual([]);
    const row = await reportRow(report.id, table);
    const [board] = await sql`SELECT * FROM "distribution_boards" WHERE "id" = ${report.board}`;
    const [circuit] = await sql`SELECT * FROM "report_circuits" WHERE "id" = ${report.circuits[2]!}`;
    const test = await testRow(report.circuits[2]!);
    const at = (holder: unknown, path: string) => path.split('.').reduce<unknown>((v, k) => (v as Record<string, unknown> | null)?.[k], holder);
    const missing: string[] = [];
    // The fixture's board and circuit already carry these; with replacing off they stay.
    const filled = ['board.designation', 'circuit.circuitNumber', 'circuit.description'];
    expect(job.feedback?.skipped?.map((s) => s.field).sort()).toEqual(filled);
    for (const field of fields) {
      if (field.key === 'circuit.create' || filled.includes(field.key)) continue;
      const holder = {report: row, checklist: row, board, circuit, test}[field.target];
      let stored = at(holder, field.path);
      if (field.target === 'checklist') stored = (stored as {outcome?: string}[] | undefined)?.[0]?.outcome;
      const want = sample(field);
      const expected =
        typeof want === 'number' || (typeof want === 'boolean' && field.target === 'test' && field.path.endsWith('ButtonOk')) ? String(want) : want;
      if (stored !== expected) missing.push(`${field.key}: ${JSON.stringify(stored)}`);
    }
    expect(missing).toEqual([]);
    expect(await sql`SELECT "circuitNumber" FROM "report_circuits" WHERE "boardId" = ${report.board} AND "circuitNumber" = '9'`).toHaveLength(1);
  });
});

describe('Pilotra rows, links and observation edits', () => {
  type Row = Record<string, unknown>;
  const action = (over: Record<string, unknown>) =>
    ({board: 'DB1', circuit: null, row: null, newCircuit: null, field: null, value: null, source: 'model', ...over}) as never;
  const circuitsOf = async (board: string) =>
    (await sql`SELECT c."circuitNumber", c."description", c."feedsBoardId", c."opd_ratingA", t."id" AS "testId"
      FROM "report_circuits" c LEFT JOIN "report_circuit_tests" t ON t."circuitId" = c."id"
      WHERE c."boardId" = ${board} ORDER BY c."order"`) as Row[];
  const boardsOf = async (reportId: string) =>
    (await sql`SELECT "id", "designation", "dbSupplyDetails" FROM "distribution_boards" WHERE "reportId" = ${reportId} ORDER BY "order"`) as Row[];
  const observationOf = async (id: string) =>
    (await sql`SELECT "code", "observationText", "locationReference" FROM "report_observations" WHERE "id" = ${id}`)[0];

  beforeAll(async () => {
    await sql`INSERT INTO "snippets" ("id", "companyId", "createdBy", "reportType", "fieldPath", "title", "content", "createdAt")
      VALUES (${f.id('snippet-shower')}, ${A}, ${m.admin!.id}, 'EICR', 'circuit_template', 'Shower 40A', ${JSON.stringify({description: 'Shower', opdDetails: {ratingA: '40'}})}, now())`;
  });

  /** DB2 beside DB1, empty or already supplied; one manual observation with no location. */
  async function setUp(report: Report, db2Supplied = false) {
    const db2 = `${report.board}-db2`;
    await sql`INSERT INTO "distribution_boards" ${sql({id: db2, reportId: report.id, designation: 'DB2', order: 2, dbSupplyDetails: db2Supplied ? sql.json({supplyFrom: 'Origin'}) : null} as never)}`;
    const observation = `${report.id}-obs`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "itemNo", "order", "linkedItemRef", "observationText", "code")
      VALUES (${observation}, ${report.id}, '1', '1', 'manual', 'Cover missing', 'C2')`;
    return {db2, observation};
  }

  it.each<
    [
      string,
      (ids: {db2: string; observation: string}) => unknown[],
      boolean,
      boolean,
      (report: Report, ids: {db2: string; observation: string}, job: IntakeJob) => Promise<void>,
    ]
  >([
    [
      'inserts a blank circuit after circuit 1',
      () => [action({action: 'insert_circuit', newCircuit: '4', anchorCircuit: '1', position: 'after', blankDescription: 'Blank'})],
      false,
      false,
      async (report) => {
        const rows = await circuitsOf(report.board);
        expect(rows.map((r) => [r.circuitNumber, r.description])).toEqual([
          ['1', 'Sockets'],
          ['4', 'Blank'],
          ['2', 'Sockets'],
          ['3', 'Sockets'],
        ]);
        expect(rows[1]!.testId).toBeTruthy();
      },
    ],
    [
      'refuses to insert a circuit whose number is taken',
      () => [action({action: 'insert_circuit', newCircuit: '2'})],
      false,
      false,
      async (report, _ids, job) => {
        expect(await circuitsOf(report.board)).toHaveLength(3);
        expect(job.feedback?.issues).toEqual(['Circuit 2 is already on this board.']);
      },
    ],
    [
      'duplicates circuit 2 as 2A just after it',
      () => [action({action: 'duplicate_circuit', circuit: '2', newCircuit: '2A'})],
      false,
      false,
      async (report) => {
        expect((await circuitsOf(report.board)).map((r) => r.circuitNumber)).toEqual(['1', '2', '2A', '3']);
      },
    ],
    [
      'duplicates a board with its circuits under the asked name',
      () => [action({action: 'duplicate_board', newBoard: 'DB3'})],
      false,
      false,
      async (report) => {
        const boards = await boardsOf(report.id);
        expect(boards.map((b) => b.designation)).toEqual(['DB1', 'DB2', 'DB3']);
        expect((await circuitsOf(String(boards[2]!.id))).map((r) => r.circuitNumber)).toEqual(['1', '2', '3']);
      },
    ],
    [
      'links circuit 3 as the feed of an empty DB2',
      () => [action({action: 'feed_board', circuit: '3', targetBoard: 'db2'})],
      false,
      false,
      async (report, {db2}) => {
        expect((await circuitsOf(report.board))[2]!.feedsBoardId).toBe(db2);
        expect((await boardsOf(report.id))[1]!.dbSupplyDetails).toMatchObject({supplyFrom: 'DB1 / Circuit 3'});
      },
    ],
    [
      'keeps the supply details of a board that has them, replace off',
      () => [action({action: 'feed_board', circuit: '3', targetBoard: 'DB2'})],
      true,
      false,
      async (report, _ids, job) => {
        expect((await circuitsOf(report.board))[2]!.feedsBoardId).toBeNull();
        expect((await boardsOf(report.id))[1]!.dbSupplyDetails).toEqual({supplyFrom: 'Origin'});
        expect(job.feedback?.skipped?.[0]?.reason).toBe('The board already holds supply details.');
      },
    ],
    [
      'lays the shower snippet twice, on new rows when none is empty',
      () => [action({action: 'add_snippets', snippets: [{snippet: 'shower', quantity: 2}]})],
      false,
      false,
      async (report, _ids, job) => {
        const rows = await circuitsOf(report.board);
        expect(rows.slice(3).map((r) => [r.circuitNumber, r.description, r.opd_ratingA])).toEqual([
          ['4', 'Shower', '40'],
          ['5', 'Shower', '40'],
        ]);
        expect(rows.slice(0, 3).every((r) => r.description === 'Sockets')).toBe(true);
        expect(job.feedback?.applied).toHaveLength(2);
      },
    ],
    [
      'fills only the empty location of an observation, replace off',
      ({observation}) => [
        action({action: 'update_observation', observationIds: [observation], observationPatch: {locationReference: 'Kitchen', observationText: 'Other'}}),
      ],
      false,
      false,
      async (_report, {observation}, job) => {
        expect(await observationOf(observation)).toEqual({code: 'C2', observationText: 'Cover missing', locationReference: 'Kitchen'});
        expect(job.feedback?.skipped?.map((s) => s.field)).toEqual(['observation.observationText']);
      },
    ],
    [
      'changes the code of an observation when replacing, but leaves a note for the user to confirm',
      ({observation}) => [
        action({action: 'update_observation', observationIds: [observation], observationPatch: {code: 'C3'}}),
        action({action: 'update_observation', observationIds: [observation], observationPatch: {code: 'N/A'}}),
      ],
      false,
      true,
      async (_report, {observation}, job) => {
        expect(await observationOf(observation)).toMatchObject({code: 'C3'});
        expect(job.feedback?.issues).toEqual([expect.stringMatching(/needs your confirmation/)]);
      },
    ],
  ])('%s', async (_name, actions, db2Supplied, replaceExisting, check) => {
    const report = await newReport();
    const ids = await setUp(report, db2Supplied);
    gate.state.reset();
    await start(gated, report, {text: 'x', replaceExisting});
    await gate.state.reading;
    gate.state.answer(result({actions: actions(ids) as IntakeResult['actions']}));
    const job = await finished(gated, report.id);
    expect(job.state).toBe('completed');
    await check(report, ids, job);
  });
});

describe('Pilotra snippets and observations', () => {
  it('fills a field from the one saved snippet for it and drafts an observation through the Builder', async () => {
    const report = await newReport();
    await sql`INSERT INTO "snippets" ("id", "companyId", "createdBy", "reportType", "fieldPath", "title", "content", "createdAt")
      VALUES (${randomUUID()}, ${A}, ${m.admin!.id}, 'EICR', 'part11b_test_summary.circuitsEquipmentVulnerable', 'Vulnerable', 'Smoke alarms disconnected for testing.', now())`;
    await start(det, report, {
      text: 'Fill the vulnerable equipment assessment with the available snippet. Run this through the Observation Builder: the consumer unit cover is missing.',
    });
    const job = await finished(det, report.id);
    expect(job.state).toBe('completed');
    expect((await reportRow(report.id)).part11b_test_summary).toMatchObject({circuitsEquipmentVulnerable: 'Smoke alarms disconnected for testing.'});
    expect(job.feedback?.observations).toBe(1);
    const observations = await sql`SELECT "observationText", "code" FROM "report_observations" WHERE "reportId" = ${report.id}`;
    expect(observations).toHaveLength(1);
    expect(observations[0]!.observationText).toMatch(/consumer unit/i);
  });

  it('reports no snippet, rather than guessing, when the company saved none for the field', async () => {
    const report = await newReport();
    await start(det, report, {text: 'Use the available snippet for the maximum demand.'});
    const job = await finished(det, report.id);
    expect(job.feedback).toMatchObject({applied: [], issues: ['No saved snippet matches Maximum demand.']});
  });
});

const SAMPLE = '/usr/share/pocketsphinx/test/data/goforward.raw';
const recogniser = findOfflineRecogniser(dataDir);

describe.skipIf(!recogniser || !existsSync(SAMPLE))('Pilotra voice recordings', () => {
  it.each([
    ['a WAV file', 'wav', 'speech.wav'],
    ['a WebM/Opus clip', 'webm', 'clip.webm'],
  ])('transcribes %s with the offline recogniser and reads the transcript as commands', async (_name, extension, name) => {
    const voice = await newAppWith(createPocketsphinxTranscriber(recogniser!, new RecognitionQueue(2, 2)));
    const out = join(dataDir, `sample-${randomUUID()}.${extension}`);
    const codec = extension === 'webm' ? ['-c:a', 'libopus'] : [];
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 's16le', '-ar', '16000', '-ac', '1', '-i', SAMPLE, ...codec, out]);
    const report = await newReport();
    const started = await start(voice, report, {file: {bytes: readFileSync(out), name}});
    expect(started.status).toBe(200);
    const job = await finished(voice, report.id);
    expect(job.state).toBe('completed');
    expect(job.result?.transcript).toMatch(/forward/i);
    expect(job.feedback?.issues[0]).toMatch(/^Pilotra did not understand/);
  });
});

describe('Pilotra with the office model', () => {
  const KEY = `sk-test-${randomUUID()}`;
  let answer: {content: string; finish: string} = {content: '{}', finish: 'stop'};
  const seen: {authorization?: string; body?: {messages: {content: unknown}[]}}[] = [];
  let model: Server;
  let app: FastifyInstance;
  const logFile = join(dataDir, 'model.log');

  beforeAll(async () => {
    model = createServer((request, response) => {
      let body = '';
      request.on('data', (chunk: Buffer) => (body += chunk.toString('utf8')));
      request.on('end', () => {
        seen.push({authorization: request.headers.authorization, body: JSON.parse(body)});
        response.writeHead(200, {'content-type': 'application/json'});
        response.end(JSON.stringify({choices: [{finish_reason: answer.finish, message: {role: 'assistant', content: answer.content}}]}));
      });
    });
    await new Promise<void>((resolve) => model.listen(0, '127.0.0.1', resolve));
    process.env.KELVANOR_MODEL_API_KEY = KEY;
    app = await buildApp({
      config: testConfig({logLevel: 'info', logFile, dataDir, modelEndpoint: `http://127.0.0.1:${(model.address() as AddressInfo).port}/v1`}),
      sql,
      transcriber: null,
    });
    apps.push(app);
    await app.ready();
  });

  afterAll(async () => {
    delete process.env.KELVANOR_MODEL_API_KEY;
    await new Promise((resolve) => model.close(resolve));
  });

  it.each([
    [
      'a valid answer is applied',
      JSON.stringify({changes: [{field: ZE, value: '0.19', board: null, circuit: null, source: 'Ze 0.19'}], issues: []}),
      'stop',
      'completed',
      null,
    ],
    [
      'an answer naming an unknown field fails the job',
      JSON.stringify({changes: [{field: 'part99.x', value: '1', board: null, circuit: null, source: 's'}]}),
      'stop',
      'failed',
      /invalid AM4 data/,
    ],
    ['an answer with extra members fails the job', JSON.stringify({changes: [], verdict: 'ok'}), 'stop', 'failed', /invalid AM4 data/],
    ['a cut-off answer fails the job', '{"changes": [', 'length', 'failed', /response limit/],
  ])('%s', async (_name, content, finish, state, error) => {
    answer = {content, finish};
    const report = await newReport();
    await start(app, report, {file: {bytes: textPdf(['Ze 0.19 ohms']), name: 'old.pdf'}});
    const job = await finished(app, report.id);
    expect(job.state).toBe(state);
    if (error) expect(job.error).toMatch(error);
    expect(zeOf(await reportRow(report.id))).toBe(state === 'completed' ? '0.19' : undefined);
    const last = seen.at(-1)!;
    expect(last.authorization).toBe(`Bearer ${KEY}`);
    expect(JSON.stringify(last.body?.messages[1]?.content)).toContain('Ze 0.19 ohms');
    expect(JSON.stringify(job)).not.toContain(KEY);
  });

  it('never writes the key to the log', async () => {
    await app.inject({method: 'GET', url: '/api/eicr-intake/jobs?reportId=x', headers: {authorization: `Bearer ${tokens.employee}`}});
    let log = '';
    for (let i = 0; i < 40 && !log.includes('eicr-intake'); i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      log = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
    }
    expect(log).toContain('eicr-intake');
    expect(log).not.toContain(KEY);
  });
});
