import {execFileSync} from 'node:child_process';
import {createServer, type IncomingMessage, type Server} from 'node:http';
import {mkdtempSync, readFileSync} from 'node:fs';
import type {AddressInfo} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, beforeEach, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';

const sql = testPool();
const f = fixtureIds(`ocr${Date.now().toString(36)}`);
const work = mkdtempSync(join(tmpdir(), 'kelvanor-ocr-test-'));
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const apps: FastifyInstance[] = [];
let token: string;
let qsToken: string;
const board = f.id('tp-board');
const otherBoard = f.id('tp-board-b');
const singleBoard = f.id('board-a1');

/** A sheet drawn as a white PNG: ffmpeg box filters for its rules, one text per [x, y, text]. */
function drawSheet(rules: string[], cells: [number, number, string][], height = 500): Buffer {
  const out = join(work, `sheet-${Math.random().toString(36).slice(2)}.png`);
  const texts = cells.map(([x, y, text]) => `drawtext=fontfile=${FONT}:fontsize=36:fontcolor=black:x=${x}:y=${y}:text='${text}'`);
  const draw = [...rules, ...texts].join(',');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=white:s=1600x${height}`, '-frames:v', '1', '-vf', draw, out]);
  return readFileSync(out);
}

const HEADER: [number, number, string][] = [
  [40, 40, 'Circuit No'],
  [300, 40, 'Description'],
  [800, 40, 'Rating'],
  [1050, 40, 'Zs'],
  [1300, 40, 'Polarity'],
];
/** A printed schedule: the header, the rows, and the ruled grid around every cell. */
function sheetOf(rows: [string, string, string, string][]): Buffer {
  const bottom = 120 + rows.length * 100;
  const rules = [
    ...Array.from({length: rows.length + 2}, (_, i) => `drawbox=x=20:y=${20 + i * 100}:w=1560:h=3:color=black:t=fill`),
    ...[20, 280, 780, 1030, 1280, 1577].map((x) => `drawbox=x=${x}:y=20:w=3:h=${bottom - 17}:color=black:t=fill`),
  ];
  return drawSheet(rules, [
    ...HEADER,
    ...rows.flatMap(([n, d, r, zs], i): [number, number, string][] => [
      [40, 140 + i * 100, n],
      [300, 140 + i * 100, d],
      [800, 140 + i * 100, r],
      [1050, 140 + i * 100, zs],
      [1300, 140 + i * 100, 'yes'],
    ]),
  ]);
}

/** A PDF of `pages` pages, each saying its number; `locked` adds an encryption dictionary only a password opens. */
function pdfOf(pages: number, locked = false): Buffer {
  const objects: string[] = [];
  const kids = Array.from({length: pages}, (_, i) => `${4 + i * 2} 0 R`).join(' ');
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  for (let i = 0; i < pages; i++) {
    const content = `BT /F1 24 Tf 72 720 Td (Page ${i + 1}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + i * 2} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  if (locked) objects.push(`<< /Filter /Standard /V 1 /R 2 /O <${'ab'.repeat(32)}> /U <${'cd'.repeat(32)}> /P -4 >>`);
  let text = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  const encrypt = locked ? ` /Encrypt ${objects.length} 0 R /ID [<${'01'.repeat(16)}> <${'01'.repeat(16)}>]` : '';
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R${encrypt} >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

/** A PNG whose header declares width x height (the pixels are never read). */
function pngHeader(width: number, height: number): Buffer {
  const ihdr = Buffer.alloc(25);
  ihdr.writeUInt32BE(13, 0);
  ihdr.write('IHDR', 4, 'latin1');
  ihdr.writeUInt32BE(width, 8);
  ihdr.writeUInt32BE(height, 12);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ihdr, Buffer.alloc(64)]);
}

const photo = () => {
  const out = join(work, 'board.jpg');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=gray:s=320x240', '-frames:v', '1', out]);
  return readFileSync(out);
};

// A tiny OpenAI-compatible model: it answers every chat completion with the rows set here.
const model = {
  rows: [] as unknown[],
  cover: undefined as string | undefined,
  delayMs: 0,
  status: 200,
  requests: [] as {authorization: string | undefined; body: {model?: string; messages?: {content: unknown}[]}}[],
};
let modelServer: Server;
let modelUrl: string;

async function serve(readers: Parameters<typeof buildApp>[0]['readers']): Promise<string> {
  const app = await buildApp({config: testConfig({logLevel: 'silent'}), sql, logger: false, readers});
  apps.push(app);
  await app.listen({host: '127.0.0.1', port: 0});
  return `http://127.0.0.1:${(app.server.address() as AddressInfo).port}`;
}

function post(
  base: string,
  path: string,
  files: [string, Buffer][],
  {auth = token, headers = {}, fields = {}}: {auth?: string; headers?: Record<string, string>; fields?: Record<string, string>} = {},
) {
  const form = new FormData();
  for (const [name, value] of Object.entries(fields)) form.append(name, value);
  for (const [field, bytes] of files) form.append(field, new Blob([new Uint8Array(bytes)]), `${field}.bin`);
  return fetch(`${base}${path}`, {method: 'POST', body: form, headers: {...(auth ? {authorization: `Bearer ${auth}`} : {}), ...headers}});
}

/** The answer's lines as the client parses them: blank lines skipped. */
async function lines(response: Response): Promise<Record<string, unknown>[]> {
  const text = await response.text();
  return text
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l) as Record<string, unknown>);
}

const CABLE = {cable_type: 'A', reference_method: '100', cpc_arrangement: 'copper', use_twin_and_earth: true, source: 'user'};
const scan = (base: string, key: string, {boardId = board, auth = token, context = CABLE as object | null} = {}) =>
  post(base, `/api/ocr/stream-circuit-schedule?classification=three_phase_consumer_unit&board_id=${boardId}`, [['file', photo()]], {
    auth,
    headers: {'idempotency-key': key},
    fields: context ? {cable_context: JSON.stringify(context)} : {},
  });

let withModel: string;
let noModel: string;

beforeAll(async () => {
  await seedFixture(sql, f);
  token = await tokenFor(inject('jwtSecret'), f.members.employee!);
  qsToken = await tokenFor(inject('jwtSecret'), f.members.qs!);
  await sql`INSERT INTO distribution_boards ("id", "reportId", "designation", "phaseConfiguration", "numWays", "order")
    VALUES (${board}, ${f.id('eicr-a2')}, 'DB-TP', '3', 4, 2), (${otherBoard}, ${f.id('eicr-b1')}, 'DB-TP', '3', 4, 2)`;
  modelServer = createServer((request: IncomingMessage, response) => {
    let body = '';
    request.on('data', (chunk: Buffer) => (body += chunk.toString()));
    request.on('end', () => {
      model.requests.push({authorization: request.headers.authorization, body: JSON.parse(body) as never});
      setTimeout(() => {
        response.writeHead(model.status, {'content-type': 'application/json'});
        response.end(JSON.stringify({choices: [{message: {content: JSON.stringify({rows: model.rows, cover_state: model.cover})}}]}));
      }, model.delayMs);
    });
  });
  await new Promise<void>((resolve) => modelServer.listen(0, '127.0.0.1', resolve));
  modelUrl = `http://127.0.0.1:${(modelServer.address() as AddressInfo).port}/v1`;
  withModel = await serve({vision: {endpoint: modelUrl, model: 'vision-test', apiKey: 'sk-test-key'}, commitAfterMs: 100, keepaliveMs: 40});
  noModel = await serve({vision: null});
});

beforeEach(() => {
  Object.assign(model, {rows: [], cover: undefined, delayMs: 0, status: 200, requests: []});
});

afterAll(async () => {
  for (const app of apps) await app.close();
  modelServer.close();
  await sql.end({timeout: 2});
});

describe('PDF pages', () => {
  it('streams a three-page PDF a page at a time as 2400-pixel JPEGs', async () => {
    const response = await post(noModel, '/api/pdf-to-images-stream', [['file', pdfOf(3)]]);
    expect(response.status).toBe(200);
    expect(response.headers.get('cache-control')).toBe('no-store');
    const events = await lines(response);
    expect(events[0]).toEqual({type: 'meta', total_pages: 3});
    const pages = events.slice(1);
    expect(pages.map((p) => [p.type, p.page_number, p.mime_type, p.height])).toEqual([
      ['page', 1, 'image/jpeg', 2400],
      ['page', 2, 'image/jpeg', 2400],
      ['page', 3, 'image/jpeg', 2400],
    ]);
    expect(Buffer.from(pages[0]!.image_data as string, 'base64').subarray(0, 3)).toEqual(Buffer.from([0xff, 0xd8, 0xff]));
  });

  it.each([
    ['a locked PDF', () => pdfOf(1, true), 422, 'This PDF is password protected.'],
    ['a corrupt PDF', () => Buffer.from('%PDF-1.4\nthis is not a document'), 422, 'The PDF could not be converted.'],
    ['51 pages', () => pdfOf(51), 413, 'This PDF exceeds the maximum size of 50 pages.'],
    ['an image', () => pngHeader(10, 10), 415, 'Unsupported file type. Send a PDF.'],
  ])('refuses %s', async (_name, make, status, detail) => {
    const response = await post(noModel, '/api/pdf-to-images-stream', [['file', make()]]);
    expect(response.status).toBe(status);
    expect(await response.json()).toEqual({detail});
  });

  it('refuses a caller without a token before the body', async () => {
    expect((await post(noModel, '/api/pdf-to-images-stream', [['file', pdfOf(1)]], {auth: ''})).status).toBe(401);
  });
});

describe('printed test sheets', () => {
  it('reads a printed sheet back as its rows, locally, with no model configured', async () => {
    const response = await post(
      noModel,
      '/api/ocr/stream-test-sheet',
      [
        [
          'file',
          sheetOf([
            ['1', 'Lights', '6', '0.85'],
            ['2', 'Sockets', '32', '0.42'],
          ]),
        ],
      ],
      {
        fields: {focus_on_table: 'true'},
      },
    );
    expect(response.status).toBe(200);
    expect(await lines(response)).toEqual([
      {type: 'meta', classification: 'combined', source_positions: false},
      {type: 'data', row: {circuitNumber: '1', description: 'Lights', opd_ratingA: '6', maxZsMeasuredOhms: '0.85', polarityOk: true}},
      {type: 'data', row: {circuitNumber: '2', description: 'Sockets', opd_ratingA: '32', maxZsMeasuredOhms: '0.42', polarityOk: true}},
      {type: 'done', rows_count: 2},
    ]);
  });

  it('reads two crops sharing a header as one sheet, and leaves a crop without one to the per-crop reads', async () => {
    const first = sheetOf([['1', 'Lights', '6', '0.85']]);
    const second = sheetOf([['2', 'Cooker', '40', '0.31']]);
    const batch = await post(noModel, '/api/ocr/read-printed-board', [
      ['files', first],
      ['files', second],
    ]);
    expect(batch.status).toBe(200);
    const {events} = (await batch.json()) as {events: {type: string; row?: {circuitNumber?: string}; rows_count?: number}[]};
    expect(events.map((e) => e.type)).toEqual(['meta', 'data', 'data', 'done']);
    expect(events.map((e) => e.row?.circuitNumber).filter(Boolean)).toEqual(['1', '2']);
    expect(events.at(-1)!.rows_count).toBe(2);
    const blank = drawSheet([], [[300, 140, 'Notes only']]);
    expect(
      await (
        await post(noModel, '/api/ocr/read-printed-board', [
          ['files', first],
          ['files', blank],
        ])
      ).json(),
    ).toEqual({events: []});
  });

  it('refuses an oversized or unknown image unread, and sends an unclear sheet to the 501 without a model', async () => {
    const huge = await post(noModel, '/api/ocr/stream-test-sheet', [['file', pngHeader(8000, 6000)]]);
    expect([huge.status, await huge.json()]).toEqual([413, {detail: 'The image exceeds the maximum size of 40 megapixels.'}]);
    const text = await post(noModel, '/api/ocr/stream-test-sheet', [['file', Buffer.from('hello')]]);
    expect([text.status, await text.json()]).toEqual([415, {detail: 'Unsupported file type. Send a JPEG, PNG or WebP image.'}]);
    const unclear = await post(noModel, '/api/ocr/stream-test-sheet', [['file', drawSheet([], [[300, 140, 'scribble']])]]);
    expect([unclear.status, await unclear.json()]).toEqual([
      501,
      {detail: 'Reading handwritten or unclear test sheets needs a vision model, which is not configured on this server.'},
    ]);
  });

  it('reads an unclear sheet through the model when one is set', async () => {
    model.rows = [{circuitNumber: '1', description: 'Shower', opd_ratingA: 40, invented: 'x'}];
    const response = await post(withModel, '/api/ocr/stream-test-sheet', [['file', drawSheet([], [[300, 140, 'scribble']])]]);
    expect(await lines(response)).toEqual([
      {type: 'meta', classification: 'combined', source_positions: false},
      {type: 'data', row: {circuitNumber: '1', description: 'Shower', opd_ratingA: '40'}},
      {type: 'done', rows_count: 1},
    ]);
  });
});

describe('consumer-unit photos', () => {
  it('answers 501 without a model, and streams checked rows with one sent with it', async () => {
    const refused = await post(noModel, '/api/ocr/stream-circuit-schedule?classification=consumer_unit', [['file', photo()]]);
    expect([refused.status, await refused.json()]).toEqual([
      501,
      {detail: 'Reading consumer-unit photos needs a vision model, which is not configured on this server.'},
    ]);
    model.rows = [
      {circuitNumber: '1', description: 'Lights', opd_bsEn: 'BS EN 60898', opd_ratingA: 6},
      {circuitNumber: '2', polarityOk: 'yes'},
    ];
    model.delayMs = 200;
    const response = await post(withModel, '/api/ocr/stream-circuit-schedule?classification=consumer_unit', [['file', photo()]]);
    const text = await response.text();
    // Blank lines keep a slow read alive.
    expect(text).toContain('\n\n');
    const events = text
      .split('\n')
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l) as Record<string, unknown>);
    expect(events.map((e) => e.type)).toEqual(['meta', 'data', 'done']);
    expect(events[0]!.classification).toBe('circuit_details');
    expect(events[1]!.row).toEqual({circuitNumber: '1', description: 'Lights', opd_bsEn: '60898', opd_ratingA: '6'});
    const sent = model.requests[0]!;
    expect(sent.body.model).toBe('vision-test');
    expect(sent.authorization).toBe('Bearer sk-test-key');
    expect(JSON.stringify(sent.body.messages)).toContain('data:image/jpeg;base64,/9j/');
  });

  it('tells the client when the model saw the board without its cover, and says nothing of a state it does not know', async () => {
    model.rows = [{circuitNumber: '1', opd_ratingA: '32'}];
    const types = async (cover: string | undefined) => {
      model.cover = cover;
      const response = await post(withModel, '/api/ocr/stream-circuit-schedule?classification=consumer_unit', [['file', photo()]]);
      return (await response.text())
        .split('\n')
        .filter((l) => l.trim())
        .map((l) => JSON.parse(l) as {type: string; data?: unknown});
    };
    const removed = await types('removed');
    expect(removed.map((e) => e.type)).toEqual(['meta', 'board_cover', 'data', 'done']);
    expect(removed[1]!.data).toEqual({cover_state: 'removed'});
    expect((await types('fitted'))[1]).toEqual({type: 'board_cover', data: {cover_state: 'fitted'}});
    expect((await types('half off')).map((e) => e.type)).toEqual(['meta', 'data', 'done']);
    expect(String(model.requests[0]!.body.messages![0]!.content)).toContain('"cover_state"');
  });
});

describe('three-phase scans', () => {
  const rows = [
    {circuitNumber: '1/L1', description: 'Lift', opd_ratingA: '16', wiringType: 'Z'},
    {circuitNumber: 'L2-1', description: 'Pump', opd_ratingA: '32'},
    {circuitNumber: '2/TP', description: 'Chiller', opd_ratingA: '63'},
  ];

  it('echoes the cable context before the first row, fills cable fields from it, reviews before done and replays by key', async () => {
    model.rows = rows;
    model.cover = 'removed';
    const key = `k-${Math.random()}`;
    const events = await lines(await scan(withModel, key));
    expect(events.map((e) => e.type)).toEqual(['meta', 'board_cover', 'cable_context', 'data', 'data', 'data', 'review', 'done']);
    expect(events[1]).toMatchObject({run_id: events[0]!.run_id, data: {cover_state: 'removed'}});
    expect(events[2]!.data).toEqual(CABLE);
    const data = events.filter((e) => e.type === 'data').map((e) => e.row);
    expect(data[0]).toEqual({
      circuitNumber: '1/L1',
      description: 'Lift',
      opd_ratingA: '16',
      wiringType: 'A',
      referenceMethod: '100',
      conductorLiveCsa: '2.5',
      conductorCpcCsa: '1.5',
    });
    expect(data[2]).toMatchObject({conductorLiveCsa: '16', conductorCpcCsa: '6'});
    expect(events.at(-1)).toMatchObject({replayed: false});
    const runId = events[0]!.run_id as string;

    const replay = await lines(await scan(withModel, key));
    expect(model.requests).toHaveLength(1);
    expect(replay.slice(0, -1)).toEqual(events.slice(0, -1));
    expect(replay.at(-1)).toMatchObject({type: 'done', replayed: true});

    // The key belongs to its member: another member's same key starts its own run, and cannot see this one.
    const decide = (auth: string, decision: unknown) =>
      fetch(`${withModel}/api/ocr/runs/${runId}/decision`, {
        method: 'POST',
        headers: {authorization: `Bearer ${auth}`, 'content-type': 'application/json'},
        body: JSON.stringify({decision}),
      });
    expect((await decide(qsToken, 'accepted')).status).toBe(404);
    expect([(await decide(token, 'rejected')).status]).toEqual([422]);
    const accepted = await decide(token, 'accepted');
    expect(await accepted.json()).toMatchObject({run_id: runId, decision: 'accepted'});
    const other = await lines(await scan(withModel, key, {auth: qsToken}));
    expect(other.at(-1)).toMatchObject({type: 'done', replayed: false});
    expect(model.requests).toHaveLength(2);
  });

  it('omits cable fields with skip_prediction, and echoes a context saved while the model reads', async () => {
    model.rows = rows.slice(0, 1);
    const skipped = await lines(await scan(withModel, `k-${Math.random()}`, {context: {...CABLE, skip_prediction: true}}));
    expect(skipped.find((e) => e.type === 'data')!.row).toEqual({circuitNumber: '1/L1', description: 'Lift', opd_ratingA: '16'});

    model.delayMs = 400;
    const response = await scan(withModel, `k-${Math.random()}`, {context: null});
    const reader = response.body!.getReader();
    const meta = JSON.parse(new TextDecoder().decode((await reader.read()).value).split('\n')[0]!) as {run_id: string};
    const save = (body: object) =>
      fetch(`${withModel}/api/ocr/runs/${meta.run_id}/cable-context`, {
        method: 'PUT',
        headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
        body: JSON.stringify(body),
      });
    expect((await save({...CABLE, extra: 1})).status).toBe(422);
    const saved = await save(CABLE);
    expect(await saved.json()).toEqual({cable_context: CABLE});
    let rest = '';
    for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) rest += new TextDecoder().decode(chunk.value);
    const echo = rest
      .split('\n')
      .filter((l) => l.trim())
      .map((l) => JSON.parse(l) as {type: string; data?: unknown})
      .find((e) => e.type === 'cable_context');
    expect(echo?.data).toEqual(CABLE);
  });

  it.each([
    ['beyond the board', [{circuitNumber: '5/L1', description: 'Far'}]],
    [
      'on a taken position',
      [
        {circuitNumber: '1/TP', description: 'A'},
        {circuitNumber: 'L3-1', description: 'B'},
      ],
    ],
  ])('ends with a topology error for a row %s, and the key then names a failed run', async (_name, scanned) => {
    model.rows = scanned;
    const key = `k-${Math.random()}`;
    const events = await lines(await scan(withModel, key));
    expect(events.at(-1)).toMatchObject({type: 'error', code: 'three_phase_topology_conflict'});
    const decided = await fetch(`${withModel}/api/ocr/runs/${events[0]!.run_id as string}/decision`, {
      method: 'POST',
      headers: {authorization: `Bearer ${token}`, 'content-type': 'application/json'},
      body: JSON.stringify({decision: 'accepted'}),
    });
    expect([decided.status, await decided.json()]).toEqual([409, {detail: 'This scan did not complete.'}]);
    const again = await scan(withModel, key);
    expect([again.status, await again.json()]).toEqual([409, {detail: 'This scan key belongs to a failed run.'}]);
  });

  it('answers 503 when the model is down before the first line, and an error line when it fails after', async () => {
    model.status = 500;
    const before = await scan(withModel, `k-${Math.random()}`);
    expect([before.status, await before.json()]).toEqual([503, {detail: 'The board reader is temporarily unavailable.'}]);
    model.delayMs = 400;
    const after = await lines(await scan(withModel, `k-${Math.random()}`));
    expect(after.map((e) => e.type)).toEqual(['meta', 'error']);
    expect(after[1]).toMatchObject({detail: 'The board reader is temporarily unavailable.'});
  });

  it.each<[string, {key?: string; boardId?: string}, number, string]>([
    ['no key', {key: ''}, 422, 'Send an Idempotency-Key header.'],
    ["another company's board", {boardId: otherBoard}, 404, 'The distribution board was not found for this company.'],
    ['a single-phase board', {boardId: singleBoard}, 409, 'The selected distribution board is not configured as three phase.'],
  ])('refuses %s', async (_name, {key = 'k-fixed', boardId = board}, status, detail) => {
    const response = await scan(withModel, key, {boardId});
    expect([response.status, await response.json()]).toEqual([status, {detail}]);
  });

  it('fails a run a dead process left running when a server starts, so its key asks for a new scan', async () => {
    const key = `k-${Math.random()}`;
    await sql`INSERT INTO kelvanor_private.ocr_runs ("id", "memberId", "companyId", "boardId", "idempotencyKey", "state", "updatedAt")
      VALUES (${`ocr_${key}`}, ${f.members.employee!.id}, ${f.A}, ${board}, ${key}, 'running', now() - interval '1 hour')`;
    const running = await scan(withModel, key);
    expect([running.status, await running.json()]).toEqual([409, {detail: 'A scan with this key is still running.'}]);
    const restarted = await serve({vision: {endpoint: modelUrl, model: 'vision-test', apiKey: null}});
    const failed = await scan(restarted, key);
    expect([failed.status, await failed.json()]).toEqual([409, {detail: 'This scan key belongs to a failed run.'}]);
  });

  it('refuses a key used on another board, and answers 501 without a model', async () => {
    await sql`UPDATE distribution_boards SET "phaseConfiguration" = '3', "numWays" = 2 WHERE "id" = ${singleBoard}`;
    model.rows = [];
    const key = `k-${Math.random()}`;
    await (await scan(withModel, key)).text();
    const moved = await scan(withModel, key, {boardId: singleBoard});
    expect([moved.status, await moved.json()]).toEqual([422, {detail: 'This scan key belongs to another board.'}]);
    const none = await scan(noModel, `k-${Math.random()}`);
    expect([none.status, await none.json()]).toEqual([
      501,
      {detail: 'Reading consumer-unit photos needs a vision model, which is not configured on this server.'},
    ]);
    await sql`UPDATE distribution_boards SET "phaseConfiguration" = NULL, "numWays" = NULL WHERE "id" = ${singleBoard}`;
  });
});
