import {execFile} from 'node:child_process';
import {existsSync} from 'node:fs';
import {mkdir, mkdtemp, rm, stat, writeFile} from 'node:fs/promises';
import {availableParallelism} from 'node:os';
import {join} from 'node:path';
import {FairScheduler, type Owner} from '../http/fairQueue.ts';
import type {ModelSettings} from './modelProvider.ts';

// Turns a dictated recording into text. Order: the configured model's
// audio transcription; else the offline recogniser (pocketsphinx, with ffmpeg
// to decode the browser's WebM/Opus or the shell's MP4 to 16 kHz mono PCM);
// else none, and the endpoint says transcription is not configured.

export type AudioContainer = 'webm' | 'mp4';
export const MAX_AUDIO_BYTES = 20 * 1024 * 1024;
export const MAX_AUDIO_SECONDS = 185;

export class TranscriptionError extends Error {
  override name = 'TranscriptionError';
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.status = status;
  }
}

export const AUDIO_TOO_LONG = 'This recording is too long. Record at most three minutes.';
export const AUDIO_UNREADABLE = 'This recording could not be read. Please try recording again.';
export const TRANSCRIBER_BUSY = 'Voice transcription is busy. Please try again shortly.';
export const TRANSCRIBER_FAILED = 'Voice transcription failed. Please try recording again.';

/** The container by its bytes, never by the name or type the client gave. */
export function audioContainerOf(bytes: Uint8Array): AudioContainer | null {
  if (bytes.length >= 4 && bytes[0] === 0x1a && bytes[1] === 0x45 && bytes[2] === 0xdf && bytes[3] === 0xa3) return 'webm';
  if (bytes.length >= 12 && String.fromCharCode(...bytes.subarray(4, 8)) === 'ftyp') return 'mp4';
  return null;
}

export interface Transcriber {
  readonly name: string;
  /** `owner` is the asking member, for fair turns between companies. */
  transcribe(audio: Buffer, container: AudioContainer, owner: Owner): Promise<string>;
}

function run(command: string, args: string[], timeoutMs: number): Promise<{stdout: string; stderr: string}> {
  return new Promise((resolve, reject) => {
    execFile(command, args, {timeout: timeoutMs, maxBuffer: 16 * 1024 * 1024, encoding: 'utf8'}, (error, stdout, stderr) => {
      if (error) reject(error);
      else resolve({stdout, stderr});
    });
  });
}

/**
 * One recognition per core, shared fairly: companies take turns, then their
 * members, a member runs at most two at once, and each company has its own
 * short queue beyond that, then "busy" for that company only.
 */
export class RecognitionQueue {
  #running = 0;
  readonly #turns: FairScheduler<() => void>;
  constructor(
    readonly slots: number,
    readonly queueLength: number,
    perMember = 2,
  ) {
    this.#turns = new FairScheduler({perMember, waitingPerCompany: queueLength});
  }

  async run<T>(owner: Owner, work: () => Promise<T>): Promise<T> {
    await new Promise<void>((resolve, reject) => {
      if (!this.#turns.push(owner, resolve)) reject(new TranscriptionError(429, TRANSCRIBER_BUSY));
      else this.#start();
    });
    try {
      return await work();
    } finally {
      this.#running--;
      this.#turns.finished(owner);
      this.#start();
    }
  }

  #start(): void {
    while (this.#running < this.slots) {
      const next = this.#turns.next();
      if (!next) return;
      this.#running++;
      next.job();
    }
  }
}

export interface OfflineRecogniserPaths {
  ffmpeg: string;
  ffprobe: string;
  pocketsphinx: string;
  /** Where each request's temporary files go; removed after it. */
  tempDir: string;
}

const FFMPEG = '/usr/bin/ffmpeg';
const FFPROBE = '/usr/bin/ffprobe';
const POCKETSPHINX = '/usr/bin/pocketsphinx_continuous';
const MODEL_DIR = '/usr/share/pocketsphinx/model/en-us';

export function findOfflineRecogniser(dataDir: string): OfflineRecogniserPaths | null {
  if (!existsSync(FFMPEG) || !existsSync(FFPROBE) || !existsSync(POCKETSPHINX) || !existsSync(MODEL_DIR)) return null;
  return {ffmpeg: FFMPEG, ffprobe: FFPROBE, pocketsphinx: POCKETSPHINX, tempDir: join(dataDir, 'transcription')};
}

/** The duration the container states, in seconds; null when it states none. */
async function probeSeconds(ffprobe: string, input: string): Promise<number | null> {
  let stdout: string;
  try {
    ({stdout} = await run(ffprobe, ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=noprint_wrappers=1:nokey=1', input], 15_000));
  } catch {
    throw new TranscriptionError(422, AUDIO_UNREADABLE);
  }
  const seconds = Number.parseFloat(stdout.trim());
  return Number.isFinite(seconds) ? seconds : null;
}

export function createPocketsphinxTranscriber(paths: OfflineRecogniserPaths, queue = new RecognitionQueue(availableParallelism(), 4)): Transcriber {
  return {
    name: 'pocketsphinx',
    transcribe: (audio, container, owner) =>
      queue.run(owner, async () => {
        await mkdir(paths.tempDir, {recursive: true});
        const dir = await mkdtemp(join(paths.tempDir, 'job-'));
        try {
          const input = join(dir, `input.${container}`);
          const wav = join(dir, 'speech.wav');
          await writeFile(input, audio);
          // The container's own duration first: a small file can hold hours, and
          // converting it whole would take minutes and hundreds of megabytes.
          const declared = await probeSeconds(paths.ffprobe, input);
          if (declared !== null && declared > MAX_AUDIO_SECONDS) throw new TranscriptionError(422, AUDIO_TOO_LONG);
          try {
            // Recordings without a stated duration (a browser's live WebM) are cut just past
            // the limit, so a longer one is still known as too long without converting it all.
            await run(
              paths.ffmpeg,
              [
                ...['-nostdin', '-hide_banner', '-loglevel', 'error', '-i', input, '-t', String(MAX_AUDIO_SECONDS + 1)],
                ...['-ac', '1', '-ar', '16000', '-c:a', 'pcm_s16le', '-f', 'wav', wav],
              ],
              60_000,
            );
          } catch {
            throw new TranscriptionError(422, AUDIO_UNREADABLE);
          }
          // 16 kHz, 16-bit mono: 32,000 bytes a second after the 44-byte header.
          const seconds = Math.max(0, (await stat(wav)).size - 44) / 32_000;
          if (seconds > MAX_AUDIO_SECONDS) throw new TranscriptionError(422, AUDIO_TOO_LONG);
          const {stdout} = await run(paths.pocketsphinx, ['-infile', wav, '-logfn', '/dev/null'], 120_000).catch(() => {
            throw new TranscriptionError(503, TRANSCRIBER_FAILED);
          });
          // One line per utterance: the pause that ended it is the only sentence
          // break a recording has, and commands run together read as one.
          return stdout
            .split('\n')
            .map((l) => l.trim())
            .filter(Boolean)
            .join('\n');
        } finally {
          await rm(dir, {recursive: true, force: true});
        }
      }),
  };
}

export function createModelTranscriber(settings: ModelSettings): Transcriber {
  return {
    name: 'model',
    async transcribe(audio, container) {
      const form = new FormData();
      form.append('model', settings.transcribeModel);
      form.append(
        'file',
        new Blob([new Uint8Array(audio)], {type: container === 'mp4' ? 'audio/mp4' : 'audio/webm'}),
        container === 'mp4' ? 'command.m4a' : 'command.webm',
      );
      let response: Response;
      try {
        response = await fetch(new URL('audio/transcriptions', settings.endpoint.endsWith('/') ? settings.endpoint : `${settings.endpoint}/`), {
          method: 'POST',
          headers: settings.apiKey ? {authorization: `Bearer ${settings.apiKey}`} : {},
          body: form,
          signal: AbortSignal.timeout(120_000),
        });
      } catch {
        throw new TranscriptionError(503, TRANSCRIBER_FAILED);
      }
      if (!response.ok) throw new TranscriptionError(503, TRANSCRIBER_FAILED);
      const body = (await response.json().catch(() => null)) as {text?: unknown} | null;
      return typeof body?.text === 'string' ? body.text.trim() : '';
    },
  };
}
