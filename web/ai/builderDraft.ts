import {createId} from '../base/createId.ts';
import {OBSERVATION_CODES, type ObservationCode} from '../data/eicrRecord.ts';
import {renumberObservations, type ObservationLike} from '../domain/observationOrder.ts';

// The Observation Builder's notes and the observation records it makes. The
// draft lives on the report (ai_observation_draft) so typed notes survive
// closing the dialog, the window or a lost connection. Nothing here touches
// the network or the DOM.

export const BUILDER_DRAFT_HEADER = 'Kelvanor:builder-photos:v1';
export const HISTORY_LIMIT = 20;
export const BUILDER_DRAFT_CHANGED = 'The Builder draft changed. Review the latest notes.';
export const BUILDER_DRAFT_NOT_SAVED = 'Your Builder notes could not be saved. Keep Kelvanor open and retry saving.';

export interface BuilderNote {
  id: string;
  text: string;
  outcome?: ObservationCode;
  photoBadge?: true;
  photos: string[];
}

export interface AiInputHistoryEntry {
  id: string;
  timestamp: string;
  userId: string;
  userName: string;
  text: string;
}

export interface ManualObservation extends ObservationLike {
  id: string;
  reportId: string;
  observationText: string;
  code: string;
  linkedItemRef: string;
  photos: string[];
  sourceText: string | null;
  itemNo: string | null;
  order: string | null;
  locationReference: string | null;
}

const NOTE_ID = /^[A-Za-z0-9_-]{21}$/;
const LINE_BREAK = /\r\n|\r|\n/;
const CODES: ReadonlySet<string> = new Set(OBSERVATION_CODES);

export function createBuilderNote(text: string): BuilderNote {
  return {id: createId(), text, photos: []};
}

export function builderPhotoPrefix(reportId: string, noteId: string): string {
  return `builder_${reportId}_${noteId}_`;
}

export function joinNoteText(notes: readonly BuilderNote[]): string {
  return notes.map((n) => n.text).join('\n');
}

export function serializeBuilderDraft(notes: readonly BuilderNote[], force = false): string {
  const structured = force || notes.some((n) => n.outcome !== undefined || n.photoBadge || n.photos.length > 0);
  return structured ? `${BUILDER_DRAFT_HEADER}\n${JSON.stringify(notes)}` : joinNoteText(notes);
}

function isAcceptedNote(value: unknown, reportId: string): value is BuilderNote {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const note = value as Record<string, unknown>;
  if (typeof note.id !== 'string' || !NOTE_ID.test(note.id) || typeof note.text !== 'string') return false;
  if (note.outcome !== undefined && !(typeof note.outcome === 'string' && CODES.has(note.outcome))) return false;
  if (!Array.isArray(note.photos)) return false;
  const prefix = `local:${builderPhotoPrefix(reportId, note.id)}`;
  return note.photos.every((p) => typeof p === 'string' && p.startsWith(prefix));
}

/**
 * Reads a stored draft. A structured draft that breaks any rule is read as
 * plain lines, header and JSON included, so that nothing typed is lost.
 */
export function parseBuilderDraft(raw: string | null | undefined, reportId = ''): BuilderNote[] {
  const text = raw ?? '';
  const header = `${BUILDER_DRAFT_HEADER}\n`;
  if (text.startsWith(header)) {
    try {
      const parsed: unknown = JSON.parse(text.slice(header.length));
      if (Array.isArray(parsed) && parsed.length > 0 && parsed.every((n) => isAcceptedNote(n, reportId))) {
        const ids = new Set(parsed.map((n) => n.id));
        if (ids.size === parsed.length) return parsed;
      }
    } catch {
      // Not JSON: read as text below.
    }
  }
  return text.split(LINE_BREAK).map(createBuilderNote);
}

export function splitNoteLines(text: string): string[] {
  return text
    .split(LINE_BREAK)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

const isBlank = (text: string) => text.trim() === '';

function countBreaks(text: string): number {
  let n = 0;
  for (const ch of text) if (ch === '\n') n++;
  return n;
}

/**
 * The notes after a free edit of their joined text in one text field: note
 * identities (and with them outcomes and photos) stay on the lines they
 * belong to, judged from the common prefix and suffix of the old and new text.
 */
export function mergeTypedNotes(notes: readonly BuilderNote[], newText: string, caret: number): BuilderNote[] {
  const old = joinNoteText(notes);
  const maxSuffix = Math.min(newText.length - caret, old.length);
  let s = 0;
  while (s < maxSuffix && old[old.length - 1 - s] === newText[newText.length - 1 - s]) s++;
  const maxPrefix = Math.min(caret, old.length - s);
  let p = 0;
  while (p < maxPrefix && old[p] === newText[p]) p++;

  const replaced = old.slice(p, old.length - s);
  const inserted = newText.slice(p, newText.length - s);
  const first = countBreaks(old.slice(0, p));
  const last = first + countBreaks(replaced);

  const firstLineStart = p === 0 ? 0 : old.lastIndexOf('\n', p - 1) + 1;
  const lastLineEndIndex = old.indexOf('\n', old.length - s);
  const lastLineEnd = lastLineEndIndex === -1 ? old.length : lastLineEndIndex;
  const head = old.slice(firstLineStart, p);
  const tail = old.slice(old.length - s, lastLineEnd);

  const lines = (head + inserted + tail).split('\n');
  const created = lines.map(createBuilderNote);
  const carry = (from: BuilderNote | undefined, index: number) => {
    const line = lines[index]!;
    if (from && !isBlank(line)) created[index] = {...from, text: line};
  };
  if (first === last) {
    carry(notes[first], isBlank(head) && !isBlank(tail) ? lines.length - 1 : 0);
  } else {
    if (!isBlank(tail)) carry(notes[last], lines.length - 1);
    if (!isBlank(head)) carry(notes[first], 0);
  }
  return [...notes.slice(0, first), ...created, ...notes.slice(last + 1)];
}

const COMMAND_RUN = /(?:^|\s)(?:\/(?:pic|c[123]|fi|n\/a)(?:\s+|$))+$/i;
const COMMAND = /\/(?:pic|c[123]|fi|n\/a)/gi;

export interface LineCommandsResult {
  notes: BuilderNote[];
  position: number;
  missingNote: boolean;
}

/** Turns "/c2", "/pic" and the like typed at the end of a line into the note's outcome and photo badge. */
export function applyLineCommands(notes: readonly BuilderNote[], caret: number): LineCommandsResult {
  let lineStart = 0;
  let position = caret;
  let missingNote = false;
  const result = notes.map((note) => {
    const start = lineStart;
    lineStart += note.text.length + 1;
    const match = COMMAND_RUN.exec(note.text);
    if (!match) return note;
    const stripped = note.text.slice(0, match.index).trimEnd();
    position -= Math.min(Math.max(0, caret - start - stripped.length), note.text.length - stripped.length);
    if (isBlank(stripped)) {
      missingNote = true;
      return createBuilderNote('');
    }
    const next: BuilderNote = {...note, text: stripped};
    for (const command of note.text.slice(match.index).match(COMMAND) ?? []) {
      const upper = command.toUpperCase();
      if (upper === '/PIC') next.photoBadge = true;
      else next.outcome = upper.slice(1) as ObservationCode;
    }
    return next;
  });
  return {notes: result, position, missingNote};
}

/** Adds observations that are not there yet after the existing ones, then renumbers the whole list. */
export function appendObservations<T extends ObservationLike>(existing: readonly T[], added: readonly T[]): T[] {
  const ids = new Set(existing.map((o) => o.id));
  const fresh = added.filter((o) => !ids.has(o.id)).map((o, i) => ({...o, order: String(existing.length + i + 1), itemNo: String(existing.length + i + 1)}));
  return renumberObservations([...existing, ...fresh]);
}

export function notesToManualObservations(text: string, reportId: string, makeId: () => string = createId): ManualObservation[] {
  return splitNoteLines(text).map((line) => ({
    id: makeId(),
    reportId,
    observationText: line,
    code: 'N/A',
    linkedItemRef: 'manual',
    photos: [],
    sourceText: null,
    itemNo: null,
    order: null,
    locationReference: null,
  }));
}

/**
 * The Builder's results for one hand-written observation: the first keeps its
 * identity and photos, the rest are new; all remember the note they came from.
 */
export function recodeManualObservation<T extends ObservationLike>(manual: ObservationLike, results: readonly T[], makeId: () => string = createId): T[] {
  const sourceText = typeof manual.observationText === 'string' ? manual.observationText : '';
  return results
    .filter((r) => typeof r.code === 'string' && CODES.has(r.code))
    .map((r, i) =>
      i === 0 ? {...r, id: manual.id, photos: [...((manual.photos as string[] | undefined) ?? [])], sourceText} : {...r, id: makeId(), photos: [], sourceText},
    );
}

export function addHistoryEntry(history: readonly AiInputHistoryEntry[], entry: AiInputHistoryEntry): AiInputHistoryEntry[] {
  return [entry, ...history.filter((h) => h.id !== entry.id)].slice(0, HISTORY_LIMIT);
}

export interface BuilderDraftReport {
  ai_observation_draft?: string | null;
}

export type BuilderDraftUpdate = (
  updater: (report: BuilderDraftReport) => Record<string, unknown>,
  metadata: {saveAiObservationDraft: true},
) => Promise<{locallySaved: boolean}>;

/**
 * Stores the Builder's notes on the report. With `expected`, a draft changed
 * meanwhile (in another window) is refused rather than overwritten.
 */
export async function saveBuilderDraft(updateReport: BuilderDraftUpdate, text: string, expected?: string): Promise<void> {
  const answer = await updateReport(
    (report) => {
      if (expected !== undefined && (report.ai_observation_draft ?? '') !== expected) throw new Error(BUILDER_DRAFT_CHANGED);
      return {ai_observation_draft: text};
    },
    {saveAiObservationDraft: true},
  );
  if (!answer.locallySaved) throw new Error(BUILDER_DRAFT_NOT_SAVED);
}

/**
 * One line of the Observation Builder's answer: an observation when comment,
 * code and linkedItemRef are all non-empty (other members are ignored), or an
 * error line.
 */
export type BuilderStreamObservation =
  {comment: string; code: string; linkedItemRef: string; location?: string; sourceText?: string; [key: string]: unknown} | {type: 'error'; message?: string};

export function isBuilderObservation(line: unknown): line is Extract<BuilderStreamObservation, {comment: string}> {
  if (typeof line !== 'object' || line === null) return false;
  const {comment, code, linkedItemRef} = line as Record<string, unknown>;
  return [comment, code, linkedItemRef].every((v) => typeof v === 'string' && v !== '');
}
