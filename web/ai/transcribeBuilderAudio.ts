import type {BuilderFetch} from './builderStream.ts';

export const TRANSCRIPTION_FAILED = 'Voice transcription failed. Please try recording again.';

/** A transcription that recognised nothing. */
export class NoSpeechError extends Error {
  override name = 'NoSpeechError';
  constructor() {
    super('No speech was detected. Please try recording again.');
  }
}

export async function transcribeBuilderAudio(fetch: BuilderFetch, apiBase: string, file: File, signal?: AbortSignal): Promise<string> {
  const form = new FormData();
  form.append('file', file);
  const response = await fetch(`${apiBase}/api/clause-finder/transcribe`, {method: 'POST', body: form, ...(signal ? {signal} : {})});
  if (!response.ok) throw new Error(TRANSCRIPTION_FAILED);
  const body = (await response.json().catch(() => null)) as {text?: unknown} | null;
  const text = body?.text;
  if (typeof text !== 'string' || !text.trim()) throw new NoSpeechError();
  return text.trim();
}
