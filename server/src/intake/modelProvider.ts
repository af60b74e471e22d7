import {randomUUID} from 'node:crypto';
import {readFile} from 'node:fs/promises';
import {AM4_FIELD_CATALOGUE, type AM4CertificateType} from '../../../web/ai/intake/catalogue.ts';
import {intakeResultSchema, type IntakeResult} from '../../../web/ai/intake/schemas.ts';
import {imageTypeOf} from '../accounts/assetStore.ts';
import type {ModelSettings} from '../ai/modelProvider.ts';
import type {Transcriber} from '../ai/transcriber.ts';
import {pdfFacts} from '../ocr/tools.ts';
import {asWebm, IntakeReadError, NO_TRANSCRIBER, PDF_NOT_READABLE, pdfPageText, type IntakeInput, type IntakeProvider} from './provider.ts';

// The office's chat model behind Pilotra: the report type's catalogue is its
// vocabulary, the evidence (a note, a transcript, a PDF's text or a photo)
// its input, and its answer is data that must pass the same record limits as
// anything the client receives. The API key goes only into the request's
// authorization header; no error text carries it.

export const MODEL_TIMEOUT_MS = 180_000;
export const MODEL_MAX_TOKENS = 16_000;
export const RESPONSE_LIMIT = 'The model reached its response limit before finishing.';
export const INVALID_ANSWER = 'The model returned invalid AM4 data.';
export const MODEL_FAILED = 'The office model could not be reached. No changes were made.';

const promptCache = new Map<AM4CertificateType, string>();

/** The instructions and the field list for one report type, built once. */
export function intakePrompt(type: AM4CertificateType): string {
  let prompt = promptCache.get(type);
  if (prompt) return prompt;
  const fields = AM4_FIELD_CATALOGUE[type].fields.map((f) =>
    [
      f.key,
      f.label,
      f.type + (f.values ? ` (${f.values.join(' | ')})` : ''),
      f.description,
      f.expectedInput,
      f.aliases.length ? `also: ${f.aliases.join(', ')}` : '',
      f.doNotConfuseWith.length ? `not: ${f.doNotConfuseWith.join('; ')}` : '',
    ]
      .filter(Boolean)
      .join(' | '),
  );
  prompt = [
    `You fill an AM4 ${type} (UK electrical certificate, BS 7671) from the evidence the user gives.`,
    'Answer one JSON object: {"changes": [{"field", "value", "board", "circuit", "source"}], "actions": [], "observations": [{"comment", "code", "location", "linkedItemRef", "sourceText"}], "issues": [text]}.',
    '"field" is a key from the list below; "value" is text, a number or true/false; "board" is the board designation and "circuit" the circuit number, or null; "source" quotes the evidence.',
    'Take only what the evidence states. Never invent or estimate a value. Put doubts in "issues".',
    'Fields (key | label | type | meaning | expected input | other words | not to confuse with):',
    ...fields,
  ].join('\n');
  promptCache.set(type, prompt);
  return prompt;
}

const withSlash = (url: string) => (url.endsWith('/') ? url : `${url}/`);

export interface ModelIntakeOptions {
  settings: ModelSettings;
  /** The vision model's name, for photos (the chat model when none is set). */
  visionModel: string;
  transcriber: Transcriber | null;
  timeoutMs?: number;
}

export function createModelIntakeProvider({settings, visionModel, transcriber, timeoutMs = MODEL_TIMEOUT_MS}: ModelIntakeOptions): IntakeProvider {
  const ask = async (input: IntakeInput, content: unknown, model: string): Promise<unknown> => {
    const signal = AbortSignal.any([input.signal, AbortSignal.timeout(timeoutMs)]);
    let response: Response;
    try {
      response = await fetch(new URL('chat/completions', withSlash(settings.endpoint)), {
        method: 'POST',
        headers: {'content-type': 'application/json', ...(settings.apiKey ? {authorization: `Bearer ${settings.apiKey}`} : {})},
        body: JSON.stringify({
          model,
          max_tokens: MODEL_MAX_TOKENS,
          response_format: {type: 'json_object'},
          messages: [
            {role: 'system', content: intakePrompt(input.type)},
            {role: 'user', content},
          ],
        }),
        signal,
      });
    } catch {
      if (input.signal.aborted) throw input.signal.reason;
      throw new IntakeReadError(MODEL_FAILED);
    }
    if (!response.ok) throw new IntakeReadError(MODEL_FAILED);
    const body = (await response.json().catch(() => null)) as {choices?: {finish_reason?: string; message?: {content?: string}}[]} | null;
    const choice = body?.choices?.[0];
    if (choice?.finish_reason === 'length') throw new IntakeReadError(RESPONSE_LIMIT);
    try {
      return JSON.parse(choice?.message?.content ?? '');
    } catch {
      throw new IntakeReadError(INVALID_ANSWER);
    }
  };

  const boardsLine = (input: IntakeInput) =>
    `Boards of this report: ${input.context.boards.map((b) => `${b.designation || '(unnamed)'} with circuits ${b.circuits.join(', ') || 'none'}`).join('; ') || 'none'}.`;

  return {
    name: 'model',
    model: settings.model,
    async read(input) {
      const started = Date.now();
      let transcript: string | undefined;
      let content: unknown;
      let model = settings.model;
      if (input.kind === 'image') {
        const bytes = await readFile(input.file!);
        await input.progress({stage: 'extracting', message: 'Reading your photo…'});
        content = [
          {type: 'text', text: boardsLine(input)},
          {type: 'image_url', image_url: {url: `data:${imageTypeOf(bytes) ?? 'image/jpeg'};base64,${bytes.toString('base64')}`}},
        ];
        model = visionModel;
      } else {
        let evidence = input.text;
        if (input.kind === 'audio') {
          if (!transcriber) throw new IntakeReadError(NO_TRANSCRIBER);
          await input.progress({stage: 'transcribing', message: 'Transcribing your recording…'});
          const audio = input.container === 'webm' || input.container === 'mp4' ? await readFile(input.file!) : await asWebm(input.file!);
          transcript = await transcriber.transcribe(audio, input.container === 'mp4' ? 'mp4' : 'webm', input.owner);
          evidence = transcript;
        } else if (input.kind === 'pdf') {
          let pages: number;
          try {
            pages = (await pdfFacts(input.file!)).pages;
          } catch {
            throw new IntakeReadError(PDF_NOT_READABLE);
          }
          const texts: string[] = [];
          for (let page = 1; page <= pages; page++) {
            await input.progress({stage: 'extracting', message: `Reading page ${page} of ${pages}…`, page, total: pages});
            texts.push(`--- Page ${page} ---\n${await pdfPageText(input.file!, page)}`);
          }
          evidence = texts.join('\n');
        }
        content = `${boardsLine(input)}\n\n${evidence}`;
      }
      await input.progress({stage: 'extracting', message: 'Pilotra is reading the evidence…'});
      const answer = await ask(input, content, model);
      const parsed = intakeResultSchema.safeParse({
        changes: [],
        observations: [],
        issues: [],
        ...(answer && typeof answer === 'object' ? answer : {}),
        runId: randomUUID(),
        ...(transcript !== undefined ? {transcript} : {}),
        mode: input.kind === 'text' || input.kind === 'audio' ? 'command' : 'upload',
        provider: 'model',
        model,
        durationMs: Date.now() - started,
      });
      if (!parsed.success) throw new IntakeReadError(`${INVALID_ANSWER} ${parsed.error.issues[0]?.message ?? ''}`.trim());
      return parsed.data satisfies IntakeResult;
    },
  };
}
