import {createServer, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {TokenService} from '../auth/tokens.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {hashPassword} from '../auth/passwords.ts';
import type {BuilderLine, ObservationProvider} from '../ai/builderLines.ts';
import {createRuleProvider} from '../ai/ruleProvider.ts';
import {createModelProvider} from '../ai/modelProvider.ts';

const sql = testPool();
const f = fixtureIds(`cf${Date.now().toString(36)}`);
const member = f.members.employee!;
const suspendedMember = f.members.qs!;
const secret = inject('jwtSecret');
let token: string;
let app: FastifyInstance;

const URL_TEXT = '/api/clause-finder/stream-text';
const URL_AM4 = '/api/clause-finder/am4/stream-text';

function post(target: FastifyInstance, text: unknown, {auth = token, url = URL_TEXT}: {auth?: string | null; url?: string} = {}) {
  return target.inject({
    method: 'POST',
    url,
    headers: {'content-type': 'application/json', ...(auth ? {authorization: `Bearer ${auth}`} : {})},
    payload: JSON.stringify(text),
  });
}

function linesOf(body: string): Record<string, unknown>[] {
  return body
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l) as Record<string, unknown>);
}

async function appWith(provider: ObservationProvider): Promise<FastifyInstance> {
  return buildApp({config: testConfig({logLevel: 'silent'}), sql, logger: false, observationProvider: provider});
}

beforeAll(async () => {
  await seedFixture(sql, f);
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash, suspended)
            VALUES (${suspendedMember.id}, ${await hashPassword('x-unused')}, true)`;
  app = await buildApp({config: testConfig({logLevel: 'silent'}), sql, logger: false});
  token = await tokenFor(secret, member);
});

afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

describe('the built-in rule provider', () => {
  it.each([
    ['Exposed live parts at kitchen socket', 'C1', 'manual', 'Kitchen', '416.1'],
    ['Arcing and scorching at the CU', 'C1', 'manual', 'Consumer unit', '421.1.1'],
    ['No main bonding to gas', 'C2', 'protection.ads.bondingLocation', undefined, '544.1.2'],
    ['main bond loose at gas meter', 'C2', 'protection.ads.bondingLocation', 'Meter position', '544.1.2'],
    ['No earth at light point in bedroom 2', 'C2', 'finalCircuits.presenceAdequacyCpc', 'Bedroom 2', 'Sec. 543'],
    ['kitchen socket cracked', 'C2', 'finalCircuits.accessoriesCondition', 'Kitchen', '134.1.1'],
    ['Damaged light switch on landing', 'C2', 'finalCircuits.accessoriesCondition', 'Landing', '134.1.1'],
    ['Consumer unit enclosure damaged in garage', 'C2', 'distribution.enclosureNotDamaged', 'Consumer unit', '651.2'],
    ['Sockets without RCD protection', 'C3', 'finalCircuits.rcdProtection.sockets', undefined, '411.3.3'],
    ['Socket-outlets not RCD protected, used for outdoor equipment', 'C2', 'finalCircuits.rcdProtection.sockets', undefined, '411.3.3'],
    ['No RCD test notice at DB', 'C3', 'distribution.rcdSixMonthlyNotice', 'Consumer unit', '514.12.2'],
    ['Missing earth bonding labels at gas meter', 'C3', 'protection.ads.labels', 'Meter position', '514.13.1'],
    ['No circuit chart in the consumer unit', 'C3', 'distribution.diagramsChartsSchedules', 'Consumer unit', '514.9.1'],
    ['Check loft junction box', 'FI', 'manual', 'Loft', undefined],
    ['No access to the loft', 'FI', 'manual', 'Loft', undefined],
    ['Circuit 7 origin unknown', 'FI', 'manual', undefined, undefined],
    ['Investigate tripping on garage circuit', 'FI', 'manual', 'Garage', undefined],
  ])('codes %j', async (note, code, item, location, regulation) => {
    const response = await post(app, {text: note});
    expect(response.statusCode).toBe(200);
    const [line, ...rest] = linesOf(response.body);
    expect(rest).toEqual([]);
    expect(line).toMatchObject({code, linkedItemRef: item, sourceText: note});
    expect(line!.location).toBe(location);
    if (regulation) expect(line!.comment).toMatch(new RegExp(` \\(Regulation ${regulation.replace('.', '\\.')}\\)$`));
    else expect(line!.comment).not.toContain('Regulation');
  });

  it('answers unmatched and non-English notes as N/A for the inspector, one line per note in order', async () => {
    const text = '  Nice tidy install  \r\n\r\n   \r\nenchufe roto en la cocina\rLadder left in hall\n';
    const response = await post(app, {text}, {url: URL_AM4});
    expect(response.statusCode).toBe(200);
    expect(response.headers['content-type']).toBe('application/x-ndjson; charset=utf-8');
    expect(response.headers['cache-control']).toBe('no-store');
    const lines = linesOf(response.body);
    expect(lines.map((l) => l.sourceText)).toEqual(['Nice tidy install', 'enchufe roto en la cocina', 'Ladder left in hall']);
    for (const line of lines) expect(line).toMatchObject({code: 'N/A', linkedItemRef: 'manual'});
    expect(lines[0]!.comment).toBe('Nice tidy install');
  });

  it('gives the same answer every time and pads nothing into the result', async () => {
    const text = 'no RCD    ';
    const [a, b] = await Promise.all([post(app, {text}), post(app, {text})]);
    expect(a.body).toBe(b.body);
    expect(linesOf(a.body)).toHaveLength(1);
  });

  it('strips control characters other than tab from what it answers', async () => {
    const lines = linesOf((await post(app, {text: 'Cracked\u0007 socket\tin kitchen\u001b'})).body);
    expect(lines[0]!.sourceText).toBe('Cracked socket\tin kitchen');
  });
});

describe('refusals', () => {
  it('refuses a missing, bad, expired or suspended member with 401', async () => {
    const tokens = new TokenService(secret);
    const expired = await tokens.sign({sub: member.id, name: member.name, role: member.role, companyId: member.companyId}, -60);
    const suspended = await tokenFor(secret, suspendedMember);
    for (const auth of [null, 'not-a-token', expired, suspended]) {
      expect((await post(app, {text: 'socket cracked'}, {auth})).statusCode).toBe(401);
    }
  });

  it.each([
    ['a text that is not a string', {text: 42}, 422, 'Send the notes as {text}.'],
    ['a list', ['socket cracked'], 422, 'Send the notes as {text}.'],
    ['null', null, 422, 'Send the notes as {text}.'],
    ['blank lines only', {text: ' \n \r\n\t'}, 422, 'Add at least one observation, one per line.'],
    ['50,001 characters', {text: 'a'.repeat(50_001)}, 413, 'These notes are too long for one request.'],
    ['501 lines', {text: Array.from({length: 501}, (_, i) => `note ${i}`).join('\n')}, 413, 'These notes are too long for one request.'],
    ['a body past the size limit', {text: 'x'.repeat(600_000)}, 413, 'These notes are too long for one request.'],
  ])('answers %s with %i', async (_label, body, status, detail) => {
    const response = await post(app, body);
    expect(response.statusCode).toBe(status);
    expect(response.json()).toEqual({detail});
  });

  it('answers a third concurrent stream of one member with 429, and frees the slot when a stream ends', async () => {
    let open!: () => void;
    const gate = {promise: new Promise<void>((resolve) => (open = resolve)), resolve: () => open()};
    // Both first streams must hold their slots before the third asks; a fixed
    // pause is not enough on a loaded machine.
    let entered = 0;
    let bothEntered!: () => void;
    const bothIn = new Promise<void>((resolve) => (bothEntered = resolve));
    const stalled: ObservationProvider = {
      name: 'stalled',
      async *observe(lines) {
        if (++entered === 2) bothEntered();
        await gate.promise;
        for (const line of lines) yield {comment: line, code: 'N/A', linkedItemRef: 'manual', sourceText: line};
      },
    };
    const busy = await appWith(stalled);
    try {
      const first = post(busy, {text: 'one'});
      const second = post(busy, {text: 'two'});
      await bothIn;
      const third = await post(busy, {text: 'three'});
      expect(third.statusCode).toBe(429);
      expect(third.json()).toEqual({detail: 'Observation Builder is busy.'});
      const otherMember = post(busy, {text: 'other'}, {auth: await tokenFor(secret, f.members.admin!)});
      gate.resolve();
      expect((await otherMember).statusCode).toBe(200);
      expect((await first).statusCode).toBe(200);
      expect((await second).statusCode).toBe(200);
      expect((await post(busy, {text: 'four'})).statusCode).toBe(200);
    } finally {
      gate.resolve();
      await busy.close();
    }
  });
});

describe('streaming', () => {
  it('sends 300 lines in order, the first before the last is made', async () => {
    const rules = createRuleProvider();
    let made = 0;
    let madeWhenFirstArrived = -1;
    // After its first line the provider waits (a while at most) for that line
    // to reach the client, so a slow reader on a loaded machine cannot let the
    // server make all 300 first. A server that buffers the reply never lets
    // the line through, so the wait runs out and the check below fails.
    let firstArrived!: () => void;
    const arrived = new Promise<void>((resolve) => (firstArrived = resolve));
    const counting: ObservationProvider = {
      name: 'counting',
      async *observe(lines, signal) {
        for await (const line of rules.observe(lines, signal)) {
          made++;
          yield line;
          if (made === 1) await Promise.race([arrived, new Promise((r) => setTimeout(r, 10_000))]);
        }
      },
    };
    const live = await appWith(counting);
    try {
      await live.listen({host: '127.0.0.1', port: 0});
      const {port} = live.server.address() as AddressInfo;
      const notes = Array.from({length: 300}, (_, i) => `note ${i + 1} kitchen socket cracked`);
      const response = await fetch(`http://127.0.0.1:${port}${URL_TEXT}`, {
        method: 'POST',
        headers: {'content-type': 'application/json', authorization: `Bearer ${token}`},
        body: JSON.stringify({text: notes.join('\n')}),
      });
      expect(response.status).toBe(200);
      let text = '';
      const decoder = new TextDecoder();
      for await (const chunk of response.body!) {
        if (madeWhenFirstArrived < 0) {
          madeWhenFirstArrived = made;
          firstArrived();
        }
        text += decoder.decode(chunk, {stream: true});
      }
      expect(linesOf(text).map((l) => l.sourceText)).toEqual(notes);
      expect(madeWhenFirstArrived).toBeGreaterThan(0);
      expect(madeWhenFirstArrived).toBeLessThan(300);
    } finally {
      await live.close();
    }
  });
});

describe('an external model', () => {
  type Behaviour = 'script' | 'fail' | 'stall' | 'stall-after-one';
  let behaviour: Behaviour = 'script';
  let script: string[] = [];
  let lastRequest: {authorization?: string; body: {model?: string; stream?: boolean; messages?: {content: string}[]}} | undefined;
  let fake: Server;
  let endpoint: string;

  beforeAll(async () => {
    fake = createServer((request, response) => {
      let raw = '';
      request.on('data', (chunk: Buffer) => (raw += chunk.toString()));
      request.on('end', () => {
        lastRequest = {authorization: request.headers.authorization, body: JSON.parse(raw) as never};
        if (behaviour === 'fail') {
          response.writeHead(500).end('{"error":"boom at /srv/model internals"}');
          return;
        }
        response.writeHead(200, {'content-type': 'text/event-stream'});
        if (behaviour === 'stall') return;
        const event = (content: string) => response.write(`data: ${JSON.stringify({choices: [{delta: {content}}]})}\n\n`);
        if (behaviour === 'stall-after-one') {
          event(script[0]!);
          return;
        }
        // Split every line across two events, as a model streams tokens.
        for (const line of script) {
          const half = Math.floor(line.length / 2);
          event(line.slice(0, half));
          event(`${line.slice(half)}\n`);
        }
        response.end('data: [DONE]\n\n');
      });
    });
    await new Promise<void>((resolve) => fake.listen(0, '127.0.0.1', resolve));
    endpoint = `http://127.0.0.1:${(fake.address() as AddressInfo).port}/v1`;
  });

  afterAll(async () => {
    fake.closeAllConnections();
    await new Promise((resolve) => fake.close(resolve));
  });

  // Only the limit a test means to reach is short: on a loaded machine the
  // fake model's first line can take longer than a tight watchdog allows.
  async function ask(text: string, limits = {firstLineMs: 20_000, totalMs: 40_000}) {
    const provider = createModelProvider({endpoint, model: 'fake-coder', transcribeModel: 'fake-whisper', apiKey: 'sk-test-key'}, limits);
    const modelApp = await appWith(provider);
    try {
      return await post(modelApp, {text});
    } finally {
      await modelApp.close();
    }
  }

  it('relays valid lines, drops bad ones, makes invented ids and every N/A manual, and keeps HTML as text', async () => {
    behaviour = 'script';
    const html = '<img src=x onerror=alert(1)> Socket cracked (Regulation 134.1.1)';
    script = [
      'not json at all',
      JSON.stringify({comment: 'Socket cracked', code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition', location: 'Kitchen'}),
      JSON.stringify({comment: 'Made-up item', code: 'C3', linkedItemRef: 'invented.item'}),
      JSON.stringify({comment: 'Wrong code', code: 'C9', linkedItemRef: 'manual'}),
      JSON.stringify({comment: 'Not applicable', code: 'N/A', linkedItemRef: 'finalCircuits.accessoriesCondition'}),
      JSON.stringify({comment: html, code: 'C2', linkedItemRef: '4.13'}),
    ];
    const response = await ask('socket cracked\nthing\nna note\nhtml note\nnote the model forgot');
    expect(response.statusCode).toBe(200);
    expect(linesOf(response.body)).toEqual([
      {comment: 'Socket cracked', code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition', location: 'Kitchen', sourceText: 'socket cracked'},
      {comment: 'Made-up item', code: 'C3', linkedItemRef: 'manual', sourceText: 'thing'},
      {comment: 'Not applicable', code: 'N/A', linkedItemRef: 'manual', sourceText: 'na note'},
      {comment: html, code: 'C2', linkedItemRef: 'manual', sourceText: 'html note'},
      {comment: 'note the model forgot', code: 'N/A', linkedItemRef: 'manual', sourceText: 'note the model forgot'},
    ]);
    expect(lastRequest?.authorization).toBe('Bearer sk-test-key');
    expect(lastRequest?.body).toMatchObject({model: 'fake-coder', stream: true});
    expect(lastRequest?.body.messages?.[0]?.content).toContain('finalCircuits.accessoriesCondition: Condition of accessories');
  });

  it('answers an upstream 500 or a stall before the first line with 503, hiding internals', async () => {
    for (const next of ['fail', 'stall'] as const) {
      behaviour = next;
      const response = await ask('socket cracked', {firstLineMs: 400, totalMs: 40_000});
      expect(response.statusCode).toBe(503);
      expect(response.json()).toEqual({detail: 'Observation Builder is temporarily unavailable.'});
    }
  });

  it("ends a stream that stalls after a line with one error line in the user's words", async () => {
    behaviour = 'stall-after-one';
    script = [`${JSON.stringify({comment: 'Socket cracked', code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition'})}\n`];
    const response = await ask('socket cracked\nsecond note', {firstLineMs: 20_000, totalMs: 3_000});
    expect(response.statusCode).toBe(200);
    const lines = linesOf(response.body);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatchObject({code: 'C2', sourceText: 'socket cracked'});
    expect(lines[1]).toEqual({type: 'error', message: expect.stringMatching(/^Observation Builder stopped/)});
  });
});

// The typed line shape is what the client decodes; keep the two in step.
const _shape: BuilderLine = {comment: '', code: 'C1', linkedItemRef: 'manual', sourceText: ''};
void _shape;
