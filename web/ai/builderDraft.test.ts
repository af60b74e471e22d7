import {describe, expect, it} from 'vitest';
import {
  addHistoryEntry,
  appendObservations,
  applyLineCommands,
  BUILDER_DRAFT_CHANGED,
  BUILDER_DRAFT_HEADER,
  BUILDER_DRAFT_NOT_SAVED,
  builderPhotoPrefix,
  isBuilderObservation,
  joinNoteText,
  mergeTypedNotes,
  notesToManualObservations,
  parseBuilderDraft,
  recodeManualObservation,
  saveBuilderDraft,
  serializeBuilderDraft,
  splitNoteLines,
  type AiInputHistoryEntry,
  type BuilderNote,
} from './builderDraft.ts';

const RID = 'report-1';
const noteId = (c: string) => c.repeat(21);
const note = (c: string, text: string, extra: Partial<BuilderNote> = {}): BuilderNote => ({id: noteId(c), text, photos: [], ...extra});
const photo = (c: string, n = 1) => `local:${builderPhotoPrefix(RID, noteId(c))}${'p'.repeat(20)}${n}`;

describe('the stored draft', () => {
  const structured = (notes: unknown) => `${BUILDER_DRAFT_HEADER}\n${JSON.stringify(notes)}`;

  it('round-trips an accepted structured draft character for character, member order kept', () => {
    const raw = `${BUILDER_DRAFT_HEADER}\n[{"text":"Cracked socket","photos":["${photo('a')}"],"id":"${noteId('a')}","outcome":"C2"},{"id":"${noteId('b')}","text":"","photos":[],"photoBadge":true}]`;
    const notes = parseBuilderDraft(raw, RID);
    expect(notes.map((n) => n.text)).toEqual(['Cracked socket', '']);
    expect(serializeBuilderDraft(notes, true)).toBe(raw);
    expect(serializeBuilderDraft(notes)).toBe(raw);
  });

  it.each([
    ['an empty array', '[]'],
    ['JSON that does not parse', '[{"id":'],
    ['a photo of another report', JSON.stringify([{id: noteId('a'), text: 'x', photos: [`local:${builderPhotoPrefix('other', noteId('a'))}x`]}])],
    ['a photo of another note', JSON.stringify([{id: noteId('a'), text: 'x', photos: [photo('b')]}])],
    ['an id of the wrong length', JSON.stringify([{id: 'short', text: 'x', photos: []}])],
    ['an outcome outside the codes', JSON.stringify([{id: noteId('a'), text: 'x', photos: [], outcome: 'LIM'}])],
    ['two notes with one id', JSON.stringify([note('a', 'x'), note('a', 'y')])],
    ['photos missing', JSON.stringify([{id: noteId('a'), text: 'x'}])],
  ])('refuses %s and keeps every character as text', (_name, json) => {
    const raw = `${BUILDER_DRAFT_HEADER}\n${json}`;
    const notes = parseBuilderDraft(raw, RID);
    expect(notes[0]!.text).toBe(BUILDER_DRAFT_HEADER);
    expect(joinNoteText(notes)).toBe(raw);
    expect(notes.every((n) => /^[A-Za-z0-9_-]{21}$/.test(n.id) && n.photos.length === 0)).toBe(true);
  });

  it('reads plain text at any line break, and nothing as one empty note', () => {
    expect(parseBuilderDraft('one\r\ntwo\rthree\nfour', RID).map((n) => n.text)).toEqual(['one', 'two', 'three', 'four']);
    expect(parseBuilderDraft(null).map((n) => n.text)).toEqual(['']);
    expect(structured([note('a', 'x')])).toBe(serializeBuilderDraft([note('a', 'x')], true));
  });

  it('writes plain text while no note carries an outcome, badge or photo', () => {
    expect(serializeBuilderDraft([note('a', 'one'), note('b', 'two')])).toBe('one\ntwo');
    expect(serializeBuilderDraft([note('a', 'one', {photoBadge: true})])).toMatch(new RegExp(`^${BUILDER_DRAFT_HEADER}\n\\[`));
  });

  it('counts the lines that hold text', () => {
    expect(splitNoteLines('  a \r\n\n  \rb')).toEqual(['a', 'b']);
  });
});

describe('mergeTypedNotes', () => {
  const withPhotos = note('a', 'Loose socket', {photos: [photo('a')], outcome: 'C2'});

  it('typing in front of a line with photos keeps them on that line, not the new one above', () => {
    const merged = mergeTypedNotes([withPhotos], 'Burnt switch\nLoose socket', 'Burnt switch\n'.length);
    expect(merged.map((n) => n.text)).toEqual(['Burnt switch', 'Loose socket']);
    expect(merged[1]).toEqual({...withPhotos, text: 'Loose socket'});
    expect(merged[0]!.id).not.toBe(withPhotos.id);
    expect(merged[0]!.photos).toEqual([]);
  });

  it('typing inside a line keeps its identity', () => {
    const merged = mergeTypedNotes([note('z', 'First'), withPhotos], 'First\nLoose socket outlet', 'First\nLoose socket outlet'.length);
    expect(merged.map((n) => n.id)).toEqual([noteId('z'), noteId('a')]);
    expect(merged[1]!.text).toBe('Loose socket outlet');
  });

  it('joining two lines keeps the upper line when it had text before the join point', () => {
    const lower = note('b', 'in kitchen', {photos: [photo('b')]});
    const merged = mergeTypedNotes([withPhotos, lower], 'Loose socketin kitchen', 'Loose socket'.length);
    expect(merged).toEqual([{...withPhotos, text: 'Loose socketin kitchen'}]);
  });

  it('splitting a line with Enter leaves the identity on the upper part', () => {
    const merged = mergeTypedNotes([withPhotos], 'Loose\n socket', 'Loose\n'.length);
    expect(merged.map((n) => n.text)).toEqual(['Loose', ' socket']);
    expect(merged[0]!.id).toBe(withPhotos.id);
    expect(merged[1]!.id).not.toBe(withPhotos.id);
  });

  it('clearing a line drops its identity and photos; untouched neighbours stay as they were', () => {
    const a = note('a', 'one');
    const b = note('b', 'two', {photos: [photo('b')]});
    const c = note('c', 'three');
    const merged = mergeTypedNotes([a, b, c], 'one\n\nthree', 'one\n'.length);
    expect(merged[0]).toBe(a);
    expect(merged[1]!.text).toBe('');
    expect(merged[1]!.id).not.toBe(b.id);
    expect(merged[2]).toBe(c);
  });

  it('a selection across lines replaced by text keeps the lower note when only its tail survives', () => {
    const a = note('a', 'alpha');
    const b = note('b', 'beta', {outcome: 'C3'});
    const merged = mergeTypedNotes([a, b], 'Xta', 1);
    expect(merged).toEqual([{...b, text: 'Xta'}]);
  });
});

describe('applyLineCommands', () => {
  it.each([
    ['Cracked kitchen socket /c2 /pic', 'Cracked kitchen socket', {outcome: 'C2', photoBadge: true}],
    ['socket /C1 /fi', 'socket', {outcome: 'FI'}],
    ['socket /n/a', 'socket', {outcome: 'N/A'}],
    ['socket/c1', 'socket/c1', {}],
    ['socket /c4', 'socket /c4', {}],
    ['socket /c1 more', 'socket /c1 more', {}],
  ])('%s', (text, stripped, props) => {
    const {notes, missingNote} = applyLineCommands([note('a', text)], 0);
    expect(notes[0]).toEqual({...note('a', stripped), ...props});
    expect(missingNote).toBe(false);
  });

  it('a line of only a command becomes a fresh empty note and reports the missing note', () => {
    const {notes, missingNote, position} = applyLineCommands([note('a', 'first'), note('b', '/c1', {photos: [photo('b')]})], 9);
    expect(notes[1]!.text).toBe('');
    expect(notes[1]!.id).not.toBe(noteId('b'));
    expect(notes[1]!.photos).toEqual([]);
    expect(missingNote).toBe(true);
    expect(position).toBe(6);
  });

  it('moves the caret back by the removed characters that lay before it', () => {
    const notes = [note('a', 'one /c1'), note('b', 'two /pic')];
    // Caret at the end of the second line: both runs lay before it.
    expect(applyLineCommands(notes, 'one /c1\ntwo /pic'.length).position).toBe('one\ntwo'.length);
    // Caret at the start of the second line: only the first run.
    expect(applyLineCommands(notes, 'one /c1\n'.length).position).toBe('one\n'.length);
    // Caret inside the first run: it moves to the end of the kept text.
    expect(applyLineCommands(notes, 5).position).toBe(3);
  });

  it('leaves a line without commands as the same object', () => {
    const plain = note('a', 'nothing here');
    expect(applyLineCommands([plain], 3).notes[0]).toBe(plain);
  });
});

describe('observations from notes and Builder results', () => {
  let n = 0;
  const makeId = () => `id-${++n}`;

  it('appendObservations ignores an id that is already there and renumbers the list', () => {
    const existing = [{id: 'a', code: 'C3', linkedItemRef: 'manual', itemNo: '1', order: '1'}];
    const result = appendObservations(existing, [
      {id: 'a', code: 'C1', linkedItemRef: 'manual', itemNo: '9', order: '9'},
      {id: 'b', code: 'C3', linkedItemRef: 'manual', itemNo: '9', order: '9'},
    ]);
    expect(result.map((o) => [o.id, o.code, o.itemNo, o.order])).toEqual([
      ['a', 'C3', '1', '1'],
      ['b', 'C3', '2', '2'],
    ]);
  });

  it('notesToManualObservations makes one N/A observation per line with text', () => {
    expect(notesToManualObservations(' \n\n', RID)).toEqual([]);
    expect(notesToManualObservations('Loose socket\n\n No RCD ', RID, makeId)).toEqual([
      {
        id: 'id-1',
        reportId: RID,
        observationText: 'Loose socket',
        code: 'N/A',
        linkedItemRef: 'manual',
        photos: [],
        sourceText: null,
        itemNo: null,
        order: null,
        locationReference: null,
      },
      {
        id: 'id-2',
        reportId: RID,
        observationText: 'No RCD',
        code: 'N/A',
        linkedItemRef: 'manual',
        photos: [],
        sourceText: null,
        itemNo: null,
        order: null,
        locationReference: null,
      },
    ]);
  });

  it('recodeManualObservation drops LIM and gives the photos to the first result only', () => {
    const manual = {id: 'm1', observationText: 'Loose socket and no RCD', photos: ['local:x']};
    const results = recodeManualObservation(
      manual,
      [
        {code: 'LIM', observationText: 'limited'},
        {code: 'C2', observationText: 'Loose socket'},
        {code: 'C3', observationText: 'No RCD'},
      ],
      () => 'new-id',
    );
    expect(results).toEqual([
      {code: 'C2', observationText: 'Loose socket', id: 'm1', photos: ['local:x'], sourceText: 'Loose socket and no RCD'},
      {code: 'C3', observationText: 'No RCD', id: 'new-id', photos: [], sourceText: 'Loose socket and no RCD'},
    ]);
    expect((results[0] as {photos?: unknown}).photos).not.toBe(manual.photos);
  });

  it('the history keeps the newest 20 and moves a repeated id to the front', () => {
    const entry = (i: number): AiInputHistoryEntry => ({id: `h${i}`, timestamp: '', userId: '', userName: '', text: String(i)});
    let history: AiInputHistoryEntry[] = [];
    for (let i = 1; i <= 21; i++) history = addHistoryEntry(history, entry(i));
    expect(history).toHaveLength(20);
    expect(history[0]!.id).toBe('h21');
    expect(history.at(-1)!.id).toBe('h2');
    const again = addHistoryEntry(history, {...entry(10), text: 'again'});
    expect(again[0]).toEqual({...entry(10), text: 'again'});
    expect(again.filter((h) => h.id === 'h10')).toHaveLength(1);
  });
});

describe('saveBuilderDraft', () => {
  const store = (draft: string | null, locallySaved = true) => {
    const writes: unknown[] = [];
    const update = async (updater: (r: {ai_observation_draft?: string | null}) => Record<string, unknown>, metadata: unknown) => {
      writes.push({patch: updater({ai_observation_draft: draft}), metadata});
      return {locallySaved};
    };
    return {writes, update};
  };

  it('writes the draft with the draft save flag', async () => {
    const {writes, update} = store(null);
    await saveBuilderDraft(update, 'notes', '');
    expect(writes).toEqual([{patch: {ai_observation_draft: 'notes'}, metadata: {saveAiObservationDraft: true}}]);
  });

  it('refuses when the stored draft is not the one expected, and when nothing was saved locally', async () => {
    await expect(saveBuilderDraft(store('changed elsewhere').update, 'mine', 'old')).rejects.toThrow(BUILDER_DRAFT_CHANGED);
    await expect(saveBuilderDraft(store('old', false).update, 'mine', 'old')).rejects.toThrow(BUILDER_DRAFT_NOT_SAVED);
  });
});

describe('Builder answer lines', () => {
  it.each([
    [{comment: 'Loose socket', code: 'C2', linkedItemRef: '5.12', extra: 1}, true],
    [{comment: '', code: 'C2', linkedItemRef: '5.12'}, false],
    [{comment: 'x', code: 'C2'}, false],
    [{type: 'error', message: 'Timed out'}, false],
    [null, false],
  ])('%j counts as an observation: %s', (line, expected) => {
    expect(isBuilderObservation(line)).toBe(expected);
  });
});
