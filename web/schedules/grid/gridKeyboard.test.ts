import {afterEach, describe, expect, it} from 'vitest';
import {GridEngine} from './gridEngine.ts';
import type {GridChange, GridRow} from './types.ts';
import {giveGridsALayout} from './gridTestKit.ts';

// The editor's keys in the engine itself (jsdom has no layout, so the grid is
// given a fixed box): an open editor commits through the one change path and
// the selection moves only afterwards.

giveGridsALayout();

const engines: GridEngine[] = [];
afterEach(() => {
  for (const engine of engines.splice(0)) engine.destroy();
  document.body.replaceChildren();
});

function mount(rows: GridRow[], refuse?: (changes: (GridChange | null)[]) => boolean) {
  const root = document.createElement('div');
  root.style.width = '900px';
  document.body.append(root);
  const events: string[] = [];
  const engine = new GridEngine(root, {
    data: rows,
    columns: [{data: 'circuitNumber'}, {data: 'description'}, {data: 'wiringType'}],
    colWidths: [60, 200, 100],
    beforeChange: (changes) => {
      events.push(`before ${changes.map((c) => c?.[1]).join()}`);
      return refuse?.(changes) === true ? false : undefined;
    },
    afterChange: (changes, source) => events.push(`after ${source} ${changes.map((c) => `${c[1]}=${String(c[3])}`).join()}`),
    afterSelection: (row, col) => events.push(`select ${row},${col}`),
  });
  engines.push(engine);
  return {engine, events};
}

function openEditorAndType(engine: GridEngine, row: number, col: number, text: string): HTMLInputElement {
  engine.selectCell(row, col);
  engine.rootElement
    .querySelector<HTMLElement>('.slick-cell.active')
    ?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13, which: 13, bubbles: true}));
  const input = engine.getActiveEditor()?.input;
  if (!input) throw new Error('no editor opened');
  input.value = text;
  return input;
}

const pressTab = (input: HTMLElement, shiftKey = false) =>
  input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Tab', keyCode: 9, which: 9, shiftKey, bubbles: true, cancelable: true}));

describe('Tab inside an open cell editor', () => {
  it('commits the typed value through beforeChange and afterChange, then moves right, or left with Shift', () => {
    const rows = [
      {id: 'a', circuitNumber: '1'},
      {id: 'b', circuitNumber: '2'},
    ];
    const {engine, events} = mount(rows);
    const input = openEditorAndType(engine, 0, 1, 'Kitchen sockets');
    events.length = 0;
    pressTab(input);
    expect(engine.getDataAtRowProp(0, 'description')).toBe('Kitchen sockets');
    expect(engine.isEditorOpened()).toBe(false);
    expect(engine.getSelectedLast()).toEqual([0, 2, 0, 2]);
    expect(events).toEqual(['before description', 'after edit description=Kitchen sockets', 'select 0,2']);
    // The caller's rows are never mutated: the written row is a new object.
    expect(rows[0]).toEqual({id: 'a', circuitNumber: '1'});

    pressTab(openEditorAndType(engine, 0, 2, 'A'), true);
    expect(engine.getDataAtRowProp(0, 'wiringType')).toBe('A');
    expect(engine.getSelectedLast()).toEqual([0, 1, 0, 1]);
  });

  it('moves on after a refused value without writing it, and the cell still shows what it held', () => {
    const {engine, events} = mount([{id: 'a', description: 'Lights'}, {id: 'b'}], (changes) => changes.some((c) => c?.[3] === 'refused'));
    const input = openEditorAndType(engine, 0, 1, 'refused');
    events.length = 0;
    pressTab(input);
    expect(engine.getDataAtRowProp(0, 'description')).toBe('Lights');
    expect(engine.getCell(0, 1)?.textContent).toBe('Lights');
    expect(engine.getSelectedLast()).toEqual([0, 2, 0, 2]);
    expect(events).toEqual(['before description', 'select 0,2']);
  });
});

describe('an open cell editor when new rows arrive', () => {
  const rows = () => [
    {id: 'a', circuitNumber: '1', description: 'Lights'},
    {id: 'b', circuitNumber: '2', description: 'Sockets'},
    {id: 'c', circuitNumber: '3'},
  ];
  const pressEnter = (input: HTMLElement) =>
    input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true}));

  it.each([
    ['its own row changed elsewhere', (r: GridRow[]) => r.map((row) => (row.id === 'b' ? {...row, wiringType: 'A'} : row)), 1],
    ['every row replaced', (r: GridRow[]) => r.map((row) => ({...row})), 1],
    ['a row inserted above it', (r: GridRow[]) => [{id: 'z', circuitNumber: '0'}, ...r], 2],
    ['a row removed above it', (r: GridRow[]) => r.filter((row) => row.id !== 'a'), 0],
  ])('keeps the typed text and caret on the same circuit after %s', (_case, change, at) => {
    const {engine} = mount(rows());
    const input = openEditorAndType(engine, 1, 1, 'Kitchen sock');
    input.setSelectionRange(3, 5);
    engine.updateSettings({data: change(rows())});

    const editor = engine.getActiveEditor();
    expect(editor?.row).toBe(at);
    expect(editor?.input?.value).toBe('Kitchen sock');
    expect([editor?.input?.selectionStart, editor?.input?.selectionEnd]).toEqual([3, 5]);
    expect(document.activeElement).toBe(editor?.input);

    pressEnter(editor!.input!);
    expect(engine.getDataAtRowProp(at, 'description')).toBe('Kitchen sock');
    expect(engine.getDataAtRowProp(at, 'id')).toBe('b');
  });

  it('closes the editor when its circuit was deleted, and opens none elsewhere', () => {
    const {engine, events} = mount(rows());
    openEditorAndType(engine, 1, 1, 'Kitchen');
    events.length = 0;
    engine.updateSettings({data: rows().filter((row) => row.id !== 'b')});
    expect(engine.isEditorOpened()).toBe(false);
    expect(events.filter((event) => event.startsWith('before') || event.startsWith('after edit'))).toEqual([]);
  });
});
