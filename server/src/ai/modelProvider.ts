import {z} from 'zod';
import {answerableItems, BUILDER_CODES, finishLine, manualLine, ProviderError, type BuilderLine, type ObservationProvider} from './builderLines.ts';

// An OpenAI-compatible model behind the Builder: streamed chat completions,
// one JSON object per note. Nothing the model says is trusted: every line is
// parsed and checked before it is relayed, and the answer keeps exactly one
// line per note in order, so a model that skips a note or invents more can
// neither shift results onto the wrong note nor drop a note.

export interface ModelSettings {
  endpoint: string;
  model: string;
  transcribeModel: string;
  /** Never logged or echoed. */
  apiKey: string | null;
}

export interface ModelLimits {
  firstLineMs: number;
  totalMs: number;
}

export const MODEL_LIMITS: ModelLimits = {firstLineMs: 60_000, totalMs: 240_000};

export const MODEL_UNAVAILABLE = 'Observation Builder is temporarily unavailable.';
export const MODEL_STOPPED = 'Observation Builder stopped before finishing. Your notes are saved. You can try again.';

const modelLine = z.object({
  comment: z.string().trim().min(1),
  code: z.enum(BUILDER_CODES),
  linkedItemRef: z.string().trim().min(1),
  location: z.string().optional().nullable(),
});

export function builderPrompt(): string {
  const items = [...answerableItems().values()]
    .map((item) => `${item.id}: ${item.text}${item.regulation ? ` (Regulation ${item.regulation})` : ''}`)
    .join('\n');
  return [
    'You code site notes of a UK electrical installation condition report (BS 7671).',
    'Each line of the user message is one note. For every note, in order, answer exactly one line holding one JSON object:',
    '{"comment": the defect in clear English with " (Regulation <ref>)" at the end, "code": one of "C1", "C2", "C3", "FI", "N/A", "linkedItemRef": one item id from the list below or "manual", "location": the room or place, or ""}.',
    'Translate notes that are not in English. Use "N/A" with "manual" when you cannot code a note. Answer nothing else: no prose, no markdown.',
    'Schedule items (id: text):',
    items,
  ].join('\n');
}

/** The model's answer for one note, or nothing when the line is not a valid observation. */
export function parseModelLine(text: string, note: string): BuilderLine | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const parsed = modelLine.safeParse(value);
  if (!parsed.success) return null;
  const {comment, code, linkedItemRef, location} = parsed.data;
  return finishLine({comment, code, linkedItemRef: linkedItemRef.trim(), location: location ?? undefined}, note);
}

/** The text deltas of an SSE chat-completion stream, as they arrive. */
async function* completionText(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  const decoder = new TextDecoder();
  const reader = body.getReader();
  let buffer = '';
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, {stream: true});
      const events = buffer.split('\n');
      buffer = events.pop() ?? '';
      for (const event of events) {
        const data = event.trim();
        if (!data.startsWith('data:')) continue;
        const payload = data.slice(5).trim();
        if (payload === '[DONE]') return;
        try {
          const content = (JSON.parse(payload) as {choices?: {delta?: {content?: unknown}}[]}).choices?.[0]?.delta?.content;
          if (typeof content === 'string') yield content;
        } catch {
          // A keep-alive or a malformed event carries no text.
        }
      }
    }
  } finally {
    await reader.cancel().catch(() => undefined);
  }
}

export function createModelProvider(settings: ModelSettings, limits: ModelLimits = MODEL_LIMITS): ObservationProvider {
  return {
    name: 'model',
    async *observe(lines, signal) {
      const controller = new AbortController();
      const stop = () => controller.abort();
      signal.addEventListener('abort', stop, {once: true});
      let firstTimer: NodeJS.Timeout | undefined = setTimeout(stop, limits.firstLineMs);
      const totalTimer = setTimeout(stop, limits.totalMs);
      let sent = 0;
      try {
        let response: Response;
        try {
          response = await fetch(new URL('chat/completions', withSlash(settings.endpoint)), {
            method: 'POST',
            headers: {
              'content-type': 'application/json',
              ...(settings.apiKey ? {authorization: `Bearer ${settings.apiKey}`} : {}),
            },
            body: JSON.stringify({
              model: settings.model,
              stream: true,
              temperature: 0,
              messages: [
                {role: 'system', content: builderPrompt()},
                {role: 'user', content: lines.join('\n')},
              ],
            }),
            signal: controller.signal,
          });
        } catch {
          throw new ProviderError(MODEL_UNAVAILABLE);
        }
        if (!response.ok || !response.body) {
          await response.body?.cancel().catch(() => undefined);
          throw new ProviderError(MODEL_UNAVAILABLE);
        }
        let pending = '';
        try {
          for await (const text of completionText(response.body)) {
            pending += text;
            const complete = pending.split('\n');
            pending = complete.pop() ?? '';
            for (const piece of complete) {
              if (sent >= lines.length) break;
              const line = piece.trim() ? parseModelLine(piece.trim(), lines[sent]!) : null;
              if (!line) continue;
              sent++;
              clearTimeout(firstTimer);
              firstTimer = undefined;
              yield line;
            }
          }
        } catch {
          if (signal.aborted) return;
          throw new ProviderError(sent === 0 ? MODEL_UNAVAILABLE : MODEL_STOPPED);
        }
        if (controller.signal.aborted && !signal.aborted) throw new ProviderError(sent === 0 ? MODEL_UNAVAILABLE : MODEL_STOPPED);
        if (sent < lines.length && pending.trim()) {
          const line = parseModelLine(pending.trim(), lines[sent]!);
          if (line) {
            sent++;
            yield line;
          }
        }
        // Notes the model left out come back for the inspector to code.
        while (sent < lines.length) yield manualLine(lines[sent++]!);
      } finally {
        clearTimeout(firstTimer);
        clearTimeout(totalTimer);
        signal.removeEventListener('abort', stop);
      }
    },
  };
}

function withSlash(endpoint: string): string {
  return endpoint.endsWith('/') ? endpoint : `${endpoint}/`;
}
