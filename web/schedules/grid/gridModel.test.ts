import {describe, expect, it} from 'vitest';
import {headerSpans, lowerHeaderLabels, splitSpansAtFrozen} from './nestedHeaders.ts';
import {changedRowIndexes, changedSettingKeys} from './settingsDiff.ts';
import {UndoHistory} from './undoHistory.ts';

describe('nested header spans', () => {
  const top = [{label: '', colspan: 2}, {label: 'Circuit Conductor', colspan: 5}, 'Max. Disc', {label: 'OPD', colspan: 5}];

  it('lays the group row over the columns and pads a short row with blanks', () => {
    expect(headerSpans(top, 14)).toEqual([
      {label: '', col: 0, colspan: 2},
      {label: 'Circuit Conductor', col: 2, colspan: 5},
      {label: 'Max. Disc', col: 7, colspan: 1},
      {label: 'OPD', col: 8, colspan: 5},
      {label: '', col: 13, colspan: 1},
    ]);
    expect(headerSpans(top, 4).at(-1)).toEqual({label: 'Circuit Conductor', col: 2, colspan: 2});
  });

  it('splits a span that crosses the frozen edge into two cells with the same label', () => {
    const {left, right} = splitSpansAtFrozen(headerSpans(top, 13), 3);
    expect(left).toEqual([
      {label: '', col: 0, colspan: 2},
      {label: 'Circuit Conductor', col: 2, colspan: 1},
    ]);
    expect(right[0]).toEqual({label: 'Circuit Conductor', col: 3, colspan: 4});
    expect([...left, ...right].reduce((sum, span) => sum + span.colspan, 0)).toBe(13);
  });

  it('takes the lower labels from the last nested row, else the column titles', () => {
    expect(lowerHeaderLabels([top, ['No', 'Description', {label: 'Both', colspan: 2}]], ['a', 'b', 'c', 'd'])).toEqual(['No', 'Description', 'Both', 'Both']);
    expect(lowerHeaderLabels(undefined, ['a', undefined])).toEqual(['a', '']);
  });
});

describe('settings and row comparison', () => {
  it('names only the keys whose references changed', () => {
    const columns = [{data: 'a'}];
    const data = [{a: 1}];
    expect(changedSettingKeys({columns, data}, {columns, data})).toEqual([]);
    expect(changedSettingKeys({columns, data}, {columns: [...columns], data})).toEqual(['columns']);
    expect(changedSettingKeys(null, {columns})).toEqual(['columns']);
  });

  it('finds rows replaced by new objects and rows added at the end', () => {
    const a = {id: 'a'};
    const b = {id: 'b'};
    expect(changedRowIndexes([a, b], [a, {...b}])).toEqual([1]);
    expect(changedRowIndexes([a], [a, b])).toEqual([1]);
    expect(changedRowIndexes([a, b], [a, b])).toEqual([]);
  });
});

describe('undo history', () => {
  it('undoes a write as one step, newest cell last written first, and redoes it', () => {
    const history = new UndoHistory();
    history.record([
      [0, 'a', undefined, 'x'],
      [0, 'a', 'x', 'y'],
      [1, 'b', 'same', 'same'],
    ]);
    expect(history.peekUndo()).toEqual([
      [0, 'a', 'y', 'x'],
      [0, 'a', 'x', null],
    ]);
    history.commitUndo();
    expect(history.canUndo()).toBe(false);
    expect(history.peekRedo()).toEqual([
      [0, 'a', undefined, 'x'],
      [0, 'a', 'x', 'y'],
    ]);
    history.commitRedo();
    expect(history.canRedo()).toBe(false);
  });

  it('drops the redo side on a new write and ignores writes that changed nothing', () => {
    const history = new UndoHistory();
    history.record([[0, 'a', '1', '2']]);
    history.commitUndo();
    history.record([[0, 'a', 'k', 'k']]);
    expect(history.canRedo()).toBe(true);
    history.record([[0, 'a', '1', '3']]);
    expect(history.canRedo()).toBe(false);
  });
});
