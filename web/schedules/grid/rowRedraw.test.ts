import {afterEach, describe, expect, it} from 'vitest';
import {GridEngine} from './gridEngine.ts';
import type {GridRow} from './types.ts';
import {giveGridsALayout} from './gridTestKit.ts';

// A written row is redrawn cell by cell in place: what must still be right is
// every cell the write touched, directly or through the rest of its row.

giveGridsALayout();

const engines: GridEngine[] = [];
afterEach(() => {
  for (const engine of engines.splice(0)) engine.destroy();
  document.body.replaceChildren();
});

const COLUMNS = ['circuitNumber', 'description', 'summary', 'passed', 'reading'];
const col = (prop: string) => COLUMNS.indexOf(prop);

function mount(rows: GridRow[]) {
  const root = document.createElement('div');
  document.body.append(root);
  // Cells are drawn while the engine is being built, from the rows it was given.
  const built: {engine?: GridEngine} = {};
  const reading = (row: number) => Number(built.engine ? built.engine.getDataAtRowProp(row, 'reading') : rows[row]?.reading);
  const engine = new GridEngine(root, {
    data: rows,
    columns: [
      {data: 'circuitNumber'},
      {data: 'description'},
      // Shows another field of its row.
      {
        data: 'summary',
        readOnly: true,
        renderer: (cell, _r, _c, _p, _v, row) => (cell.textContent = `#${String(row?.circuitNumber)} ${String(row?.description ?? '')}`),
      },
      {data: 'passed', type: 'checkbox', checkedTemplate: 'PASS', uncheckedTemplate: 'FAIL'},
      {data: 'reading', className: 'htCenter', validator: (value) => value === '' || !Number.isNaN(Number(value)), allowInvalid: true},
    ],
    colWidths: [60, 160, 160, 60, 80],
    // The same class as the column's own, and one of the cell's, from the row's value.
    cells: (row, c) => (c === col('reading') && reading(row) > 10 ? {className: 'htCenter high'} : undefined),
  });
  built.engine = engine;
  engines.push(engine);
  return engine;
}

const cell = (engine: GridEngine, row: number, prop: string) => engine.getCell(row, col(prop))!;

describe('redrawing a written row', () => {
  it('shows the new value and what depends on it, and keeps the nodes of the cells it left as they were', () => {
    const engine = mount([
      {id: 'a', circuitNumber: '1', description: 'Lights'},
      {id: 'b', circuitNumber: '2', description: 'Sockets'},
    ]);
    const kept = cell(engine, 0, 'circuitNumber').firstChild;
    const otherRow = cell(engine, 1, 'summary').firstChild;
    engine.setDataAtRowProp(0, 'description', 'Kitchen');
    expect(cell(engine, 0, 'description').textContent).toBe('Kitchen');
    expect(cell(engine, 0, 'summary').textContent).toBe('#1 Kitchen');
    expect(cell(engine, 0, 'circuitNumber').firstChild).toBe(kept);
    expect(cell(engine, 1, 'summary').firstChild).toBe(otherRow);

    engine.setDataAtRowProp(0, 'circuitNumber', '1A');
    expect(cell(engine, 0, 'summary').textContent).toBe('#1A Kitchen');
    expect(engine.rootElement.querySelectorAll('.slick-cell.l1').length).toBe(2);
  });

  it('sets and clears a checkbox whose markup does not change', () => {
    const engine = mount([{id: 'a', passed: 'FAIL'}]);
    const box = () => cell(engine, 0, 'passed').querySelector('input')!;
    expect(box().checked).toBe(false);
    engine.setDataAtRowProp(0, 'passed', 'PASS');
    expect(box().checked).toBe(true);
    engine.setDataAtRowProp(0, 'passed', 'FAIL');
    expect(box().checked).toBe(false);
  });

  it('adds and takes off the classes a cell earns, and leaves the column its own', () => {
    const engine = mount([{id: 'a', reading: '5'}]);
    const classes = () => cell(engine, 0, 'reading').classList;
    engine.setDataAtRowProp(0, 'reading', 'abc');
    expect(classes().contains('kv-cell-invalid')).toBe(true);
    engine.setDataAtRowProp(0, 'reading', '20');
    expect([classes().contains('kv-cell-invalid'), classes().contains('high')]).toEqual([false, true]);
    engine.setDataAtRowProp(0, 'reading', '7');
    expect([classes().contains('high'), classes().contains('htCenter'), classes().contains('kv-cell')]).toEqual([false, true, true]);
    expect(cell(engine, 0, 'reading').textContent).toBe('7');
  });

  it('takes off a class the cell earned before an edit that it no longer earns after it', () => {
    const engine = mount([{id: 'a', reading: '20'}]);
    expect(cell(engine, 0, 'reading').classList.contains('high')).toBe(true);
    engine.selectCell(0, col('reading'));
    cell(engine, 0, 'reading').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13, which: 13, bubbles: true}));
    const input = engine.getActiveEditor()?.input;
    if (!input) throw new Error('no editor opened');
    input.value = '3';
    input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyCode: 13, which: 13, bubbles: true}));
    expect(engine.getDataAtRowProp(0, 'reading')).toBe('3');
    expect(cell(engine, 0, 'reading').textContent).toBe('3');
    expect(cell(engine, 0, 'reading').classList.contains('high')).toBe(false);
  });
});
