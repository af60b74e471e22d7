import {z} from 'zod';
import {answerableScheduleItems} from '../../../web/ai/answerableItems.ts';
import {ApiError} from '../http/errors.ts';

// What the Observation Builder's endpoints take and answer. Both providers,
// the rule table and an external model, end in `finishLine`, so whatever
// produced a line the client gets the same shape and limits.

export const BUILDER_CODES = ['C1', 'C2', 'C3', 'FI', 'N/A'] as const;
export type BuilderCode = (typeof BUILDER_CODES)[number];

export const NOTES_WRONG_TYPE = 'Send the notes as {text}.';
export const NOTES_EMPTY = 'Add at least one observation, one per line.';
export const NOTES_TOO_LONG = 'These notes are too long for one request.';
export const MAX_NOTES_CHARS = 50_000;
export const MAX_NOTES_LINES = 500;
export const MAX_COMMENT_CHARS = 6_000;
export const MAX_LOCATION_CHARS = 1_000;

export interface BuilderLine {
  comment: string;
  code: BuilderCode;
  linkedItemRef: string;
  location?: string;
  sourceText: string;
}

export {answerableScheduleItems as answerableItems} from '../../../web/ai/answerableItems.ts';

const notesBody = z.object({text: z.string()});

/** The non-blank note lines of a request, trimmed, or the refusal the client shows. */
export function noteLinesOf(body: unknown): string[] {
  const parsed = notesBody.safeParse(body);
  if (!parsed.success) throw new ApiError(422, NOTES_WRONG_TYPE);
  const {text} = parsed.data;
  if (text.length > MAX_NOTES_CHARS) throw new ApiError(413, NOTES_TOO_LONG);
  const lines = text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (lines.length > MAX_NOTES_LINES) throw new ApiError(413, NOTES_TOO_LONG);
  if (lines.length === 0) throw new ApiError(422, NOTES_EMPTY);
  return lines;
}

// C0 and C1 controls and DEL, but not the tab.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000a-\u001f\u007f-\u009f]/g;

export function cleanText(text: string, max: number): string {
  const clean = text.replace(CONTROL, '');
  if (clean.length <= max) return clean;
  // Never cut a surrogate pair in half.
  const cut = clean.slice(0, max);
  return /[\ud800-\udbff]$/.test(cut) ? cut.slice(0, -1) : cut;
}

/**
 * The one gate every answered line passes: known codes only, N/A and unknown
 * ids made "manual", text capped and stripped of control characters.
 */
export function finishLine(line: {comment: string; code: BuilderCode; linkedItemRef: string; location?: string | undefined}, sourceText: string): BuilderLine {
  const ref = line.code === 'N/A' || !answerableScheduleItems().has(line.linkedItemRef) ? 'manual' : line.linkedItemRef;
  const location = line.location === undefined ? '' : cleanText(line.location.trim(), MAX_LOCATION_CHARS);
  return {
    comment: cleanText(line.comment, MAX_COMMENT_CHARS),
    code: line.code,
    linkedItemRef: ref,
    ...(location ? {location} : {}),
    sourceText: cleanText(sourceText, MAX_COMMENT_CHARS),
  };
}

/** A line the inspector codes by hand: what an unmatched or unanswered note becomes. */
export function manualLine(note: string): BuilderLine {
  return finishLine({comment: note, code: 'N/A', linkedItemRef: 'manual'}, note);
}

/** Makes observation lines from notes; a provider never reads or writes a report. */
export interface ObservationProvider {
  readonly name: string;
  observe(lines: readonly string[], signal: AbortSignal): AsyncIterable<BuilderLine>;
}

/** A failure the provider reports in the user's words; anything else is answered generically. */
export class ProviderError extends Error {
  override name = 'ProviderError';
}
