import {randomUUID} from 'node:crypto';
import {readFile, rm} from 'node:fs/promises';
import type {AM4CertificateType} from '../../../web/ai/intake/catalogue.ts';
import type {IntakeAction, IntakeChange, IntakeContext, IntakeJobProgress, IntakeObservation, IntakeResult} from '../../../web/ai/intake/schemas.ts';
import type {ObservationProvider} from '../ai/builderLines.ts';
import type {Owner} from '../http/fairQueue.ts';
import type {AudioContainer, Transcriber} from '../ai/transcriber.ts';
import {pdfFacts, runTool} from '../ocr/tools.ts';
import {circuitTableChanges, labelledFields} from './certificateText.ts';
import {parseCommands} from './grammar.ts';

// Providers turn one input into an IntakeResult. The deterministic one reads
// commands by the grammar and certificates by their printed labels and
// tables; nothing here writes to the report.

export type IntakeInputKind = 'text' | 'pdf' | 'image' | 'audio';

export interface IntakeInput {
  kind: IntakeInputKind;
  text: string;
  /** The stored input file, for every kind but text. */
  file: string | null;
  /** The recorded container, for audio: WebM or MP4 as browsers record, else any format ffmpeg decodes (WAV, Ogg, MP3). */
  container?: AudioContainer | 'other';
  type: AM4CertificateType;
  context: IntakeContext;
  owner: Owner;
  signal: AbortSignal;
  progress(progress: IntakeJobProgress): Promise<void>;
}

export interface IntakeProvider {
  readonly name: string;
  readonly model: string;
  read(input: IntakeInput): Promise<IntakeResult>;
}

/** A reading that cannot go on, in words the user can act on. */
export class IntakeReadError extends Error {}

export const PDF_WITHOUT_TEXT = 'This PDF has no text to read. Reading scanned pages needs a vision model, which is not configured on this server.';
export const PDF_NOT_READABLE = 'This PDF could not be read.';
export const PHOTOS_NEED_MODEL = 'Reading photos needs a vision model, which is not configured on this server.';
export const NO_TRANSCRIBER = 'Voice transcription is not configured on this server.';

const PDFTOTEXT_MS = 30_000;

/** One page's text with its layout kept, by pdftotext with fixed arguments. */
export async function pdfPageText(file: string, page: number): Promise<string> {
  const n = String(page);
  const {stdout} = await runTool('pdftotext', ['-layout', '-enc', 'UTF-8', '-f', n, '-l', n, file, '-'], PDFTOTEXT_MS);
  return stdout.toString('utf8');
}

export interface DeterministicOptions {
  transcriber: Transcriber | null;
  observations: ObservationProvider;
}

async function observationsFrom(provider: ObservationProvider, notes: readonly string[], signal: AbortSignal): Promise<IntakeObservation[]> {
  const out: IntakeObservation[] = [];
  if (!notes.length) return out;
  for await (const line of provider.observe(notes, signal)) {
    out.push({comment: line.comment, code: line.code, location: line.location ?? '', linkedItemRef: line.linkedItemRef, sourceText: line.sourceText});
  }
  return out;
}

export function createDeterministicProvider({transcriber, observations}: DeterministicOptions): IntakeProvider {
  const commandResult = async (input: IntakeInput, text: string, started: number, transcript?: string): Promise<IntakeResult> => {
    const parsed = parseCommands({text, type: input.type, context: input.context});
    if (parsed.observationNotes.length) await input.progress({stage: 'observations', message: 'Drafting observations…'});
    return {
      changes: parsed.changes,
      actions: parsed.actions,
      observations: await observationsFrom(observations, parsed.observationNotes, input.signal),
      issues: parsed.issues.slice(0, 100),
      runId: randomUUID(),
      ...(transcript !== undefined ? {transcript} : {}),
      mode: 'command',
      provider: 'deterministic',
      model: 'grammar',
      durationMs: Date.now() - started,
    };
  };

  return {
    name: 'deterministic',
    model: 'grammar',
    async read(input) {
      const started = Date.now();
      if (input.kind === 'text') return commandResult(input, input.text, started);
      if (input.kind === 'audio') {
        if (!transcriber) throw new IntakeReadError(NO_TRANSCRIBER);
        await input.progress({stage: 'transcribing', message: 'Transcribing your recording…'});
        const audio = input.container === 'webm' || input.container === 'mp4' ? await readFile(input.file!) : await asWebm(input.file!);
        const transcript = await transcriber.transcribe(audio, input.container === 'mp4' ? 'mp4' : 'webm', input.owner);
        return commandResult(input, transcript, started, transcript);
      }
      if (input.kind === 'image') throw new IntakeReadError(PHOTOS_NEED_MODEL);
      return readPdf(input, started, observations);
    },
  };
}

/** Other recordings (WAV, Ogg, MP3) as WebM/Opus, which every transcriber takes; the length limit still applies to the result. */
async function asWebm(file: string): Promise<Buffer> {
  const out = `${file}.webm`;
  try {
    await runTool('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', file, '-t', '186', '-vn', '-c:a', 'libopus', '-f', 'webm', out], 60_000);
    return await readFile(out);
  } catch {
    throw new IntakeReadError('This recording could not be read. Please try recording again.');
  } finally {
    await rm(out, {force: true});
  }
}

const changeKey = (change: IntakeChange) => `${change.board}\u0000${change.circuit}\u0000${change.field}`;

async function readPdf(input: IntakeInput, started: number, observations: ObservationProvider): Promise<IntakeResult> {
  let pages: number;
  try {
    pages = (await pdfFacts(input.file!)).pages;
  } catch {
    throw new IntakeReadError(PDF_NOT_READABLE);
  }
  const reportFields = new Map<string, IntakeChange>();
  const circuitFields = new Map<string, IntakeChange>();
  let anyText = false;
  const actions: IntakeAction[] = [];
  const issues: string[] = [];
  const notes: string[] = [];
  for (let page = 1; page <= pages; page++) {
    if (input.signal.aborted) throw input.signal.reason;
    await input.progress({stage: 'extracting', message: `Reading page ${page} of ${pages}…`, page, total: pages});
    const text = await pdfPageText(input.file!, page);
    if (text.trim()) anyText = true;
    const source = `Page ${page}`;
    // The first page that gives a field wins; later pages repeat headers and footers.
    // A typed note printed to PDF holds commands; a certificate holds labelled fields and schedules.
    const commands = parseCommands({text, type: input.type, context: input.context, commandsOnly: true});
    for (const change of commands.changes) reportFields.set(changeKey(change), change);
    actions.push(...commands.actions);
    issues.push(...commands.issues);
    notes.push(...commands.observationNotes);
    for (const change of labelledFields(text, input.type, source)) if (!reportFields.has(changeKey(change))) reportFields.set(changeKey(change), change);
    for (const change of circuitTableChanges(text, source)) {
      if (!circuitFields.has(changeKey(change))) circuitFields.set(changeKey(change), change);
    }
  }
  if (!anyText) throw new IntakeReadError(PDF_WITHOUT_TEXT);
  await input.progress({stage: 'ready', message: 'Filling your report…'});
  return {
    changes: [...reportFields.values(), ...circuitFields.values()].slice(0, 3000),
    actions: actions.slice(0, 100),
    observations: await observationsFrom(observations, notes, input.signal),
    issues: issues.slice(0, 100),
    runId: randomUUID(),
    mode: 'upload',
    provider: 'deterministic',
    model: 'certificate-text',
    durationMs: Date.now() - started,
  };
}
