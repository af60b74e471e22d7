import {execFileSync} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import type {AddressInfo} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {
  audioContainerOf,
  createPocketsphinxTranscriber,
  findOfflineRecogniser,
  MAX_AUDIO_SECONDS,
  RecognitionQueue,
  type Transcriber,
} from '../ai/transcriber.ts';

// Recordings are made here from the recogniser's own test recording ("go
// forward ten meters", 16 kHz raw PCM), encoded as Chromium (WebM/Opus) and
// the desktop shell (MP4/AAC) send them.
const SAMPLE = '/usr/share/pocketsphinx/test/data/goforward.raw';
const sql = testPool();
const f = fixtureIds(`tr${Date.now().toString(36)}`);
const dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-transcribe-'));
const recogniser = findOfflineRecogniser(dataDir);
let token: string;
const apps: FastifyInstance[] = [];

async function serve(transcriber: Transcriber | null): Promise<string> {
  const app = await buildApp({config: testConfig({logLevel: 'silent', dataDir}), sql, logger: false, transcriber});
  apps.push(app);
  await app.listen({host: '127.0.0.1', port: 0});
  return `http://127.0.0.1:${(app.server.address() as AddressInfo).port}`;
}

function encode(args: string[], extension: string): Buffer {
  const out = join(dataDir, `sample-${Math.random().toString(36).slice(2)}.${extension}`);
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args, out]);
  return readFileSync(out);
}

async function send(base: string, bytes: Buffer | null, {auth = token, field = 'file'} = {}) {
  const form = new FormData();
  if (bytes) form.append(field, new Blob([new Uint8Array(bytes)]), 'command.webm');
  return fetch(`${base}/api/clause-finder/transcribe`, {method: 'POST', body: form, headers: auth ? {authorization: `Bearer ${auth}`} : {}});
}

beforeAll(async () => {
  await seedFixture(sql, f);
  token = await tokenFor(inject('jwtSecret'), f.members.employee!);
});

afterAll(async () => {
  for (const app of apps) await app.close();
  await sql.end({timeout: 2});
});

describe('transcription refusals', () => {
  it('answers 401, 422, 415 and 413 before any recogniser runs, and 503 without one', async () => {
    const base = await serve(null);
    const webm = Buffer.concat([Buffer.from([0x1a, 0x45, 0xdf, 0xa3]), Buffer.alloc(64)]);
    expect((await send(base, webm, {auth: ''})).status).toBe(401);
    expect((await send(base, null)).status).toBe(422);
    expect((await send(base, webm, {field: 'audio'})).status).toBe(422);
    const text = await send(base, Buffer.from('<html>not audio</html>'));
    expect(text.status).toBe(415);
    expect(await text.json()).toEqual({detail: 'Send a WebM or MP4 recording.'});
    expect((await send(base, Buffer.concat([webm, Buffer.alloc(20 * 1024 * 1024)]))).status).toBe(413);
    const none = await send(base, webm);
    expect(none.status).toBe(503);
    expect(await none.json()).toEqual({detail: 'Voice transcription is not configured on this server.'});
  });

  it('knows a container by its bytes', () => {
    expect(audioContainerOf(Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 1]))).toBe('webm');
    expect(audioContainerOf(Buffer.from('\0\0\0\x1cftypisom\0\0\x02\0', 'latin1'))).toBe('mp4');
    expect(audioContainerOf(Buffer.from('RIFF....WAVE'))).toBeNull();
  });

  it('queues one recognition per slot and refuses beyond the queue', async () => {
    const queue = new RecognitionQueue(1, 1);
    const owner = {companyId: 'c', memberId: 'm'};
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    const first = queue.run(owner, () => gate);
    const second = queue.run(owner, async () => 'second');
    await expect(queue.run(owner, async () => 'third')).rejects.toMatchObject({status: 429});
    open();
    await first;
    await expect(second).resolves.toBe('second');
  });

  it("serves companies in turn: one member's flood fills only its own company's queue", async () => {
    const queue = new RecognitionQueue(2, 3);
    const started: string[] = [];
    const release = new Map<string, () => void>();
    const job = (name: string) => () => {
      started.push(name);
      return new Promise<string>((resolve) => release.set(name, () => resolve(name)));
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    const flooder = {companyId: 'a', memberId: 'flood'};
    const flood = Array.from({length: 6}, (_, i) => queue.run(flooder, job(`flood${i}`)).catch((e: {status: number}) => e.status));
    const other = queue.run({companyId: 'b', memberId: 'other'}, job('other')).catch((e: {status: number}) => e.status);
    await settle();
    // Both slots are the flood's; its company's queue (3) is full, the other company's is not.
    expect(started).toEqual(['flood0', 'flood1']);
    expect(await flood[5]).toBe(429);
    release.get('flood0')!();
    await settle();
    expect(started).toEqual(['flood0', 'flood1', 'other']);
    for (const name of ['other', 'flood1', 'flood2', 'flood3', 'flood4']) {
      release.get(name)!();
      await settle();
    }
    expect(await other).toBe('other');
    expect(await Promise.all(flood.slice(0, 5))).toEqual(['flood0', 'flood1', 'flood2', 'flood3', 'flood4']);
  });
});

describe.skipIf(!recogniser || !existsSync(SAMPLE))('the offline recogniser', () => {
  it('refuses a long recording from its duration without converting any of it', async () => {
    // ffmpeg through a wrapper that notes each conversion it is asked for.
    const calls = join(dataDir, 'ffmpeg-calls.log');
    const wrapper = join(dataDir, 'ffmpeg-wrapper.sh');
    writeFileSync(wrapper, `#!/bin/sh\necho "$*" >> ${calls}\nexec ${recogniser!.ffmpeg} "$@"\n`, {mode: 0o755});
    const base = await serve(createPocketsphinxTranscriber({...recogniser!, ffmpeg: wrapper}));
    // Ten minutes in a few kilobytes.
    const long = encode(['-f', 'lavfi', '-i', 'anullsrc=r=8000:cl=mono', '-t', '600', '-c:a', 'libopus', '-b:a', '6k'], 'webm');
    const response = await send(base, long);
    expect(response.status).toBe(422);
    expect(await response.json()).toEqual({detail: 'This recording is too long. Record at most three minutes.'});
    expect(existsSync(calls)).toBe(false);
    // A recording within the limit is converted, cut at the limit whatever its container claims.
    expect((await send(base, encode(['-f', 's16le', '-ar', '16000', '-ac', '1', '-i', SAMPLE, '-c:a', 'libopus'], 'webm'))).status).toBe(200);
    expect(readFileSync(calls, 'utf8')).toContain(`-t ${MAX_AUDIO_SECONDS + 1}`);
  }, 120_000);

  it('transcribes WebM/Opus and MP4/AAC recordings to their words, and silence to ""', async () => {
    const base = await serve(createPocketsphinxTranscriber(recogniser!));
    const raw = ['-f', 's16le', '-ar', '16000', '-ac', '1', '-i', SAMPLE];
    for (const bytes of [encode([...raw, '-c:a', 'libopus'], 'webm'), encode([...raw, '-c:a', 'aac'], 'mp4')]) {
      const response = await send(base, bytes);
      expect(response.status).toBe(200);
      expect(await response.json()).toEqual({text: 'go forward ten meters'});
    }
    const silence = encode(['-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=mono', '-t', '2', '-c:a', 'libopus'], 'webm');
    expect(await (await send(base, silence)).json()).toEqual({text: ''});
  }, 120_000);
});
