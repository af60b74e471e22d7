import {afterEach, describe, expect, it} from 'vitest';
import {GridEngine} from './gridEngine.ts';
import {giveGridsALayout} from './gridTestKit.ts';

// The group headers are kept across cell edits, yet still show the state the
// caller's header hook reads, and are built again when the grid's lock changes.

giveGridsALayout();

const engines: GridEngine[] = [];
afterEach(() => {
  for (const engine of engines.splice(0)) engine.destroy();
  document.body.replaceChildren();
});

function mount(state: {locked: boolean}) {
  const root = document.createElement('div');
  document.body.append(root);
  const engine = new GridEngine(root, {
    data: [{id: 'a', circuitNumber: '1', description: 'Lights'}],
    columns: [{data: 'circuitNumber'}, {data: 'description'}, {data: 'reading'}],
    colWidths: [60, 160, 80],
    nestedHeaders: [
      [{label: 'Circuit', colspan: 2}, 'Test'],
      ['No.', 'Description', 'Reading'],
    ],
    // Reads state the grid does not know of, as a page's lock is read.
    afterGetColHeader: (col, cell, level) => {
      if (level === 0) cell.dataset.action = state.locked ? 'none' : `fill-${col}`;
    },
  });
  engines.push(engine);
  return engine;
}

const groupHeader = (col: number) => document.querySelector<HTMLElement>(`.kv-group-header[data-col="${col}"]`);

describe('group headers across settings updates', () => {
  it('keeps the drawn headers over a data update and runs the header hook over them again', () => {
    const state = {locked: false};
    const engine = mount(state);
    const drawn = groupHeader(0);
    expect(drawn?.dataset.action).toBe('fill-0');

    state.locked = true;
    engine.updateSettings({data: [{id: 'a', circuitNumber: '1', description: 'Kitchen'}], readOnly: false});
    expect(groupHeader(0)).toBe(drawn);
    expect(groupHeader(0)?.dataset.action).toBe('none');
    expect(groupHeader(2)?.dataset.action).toBe('none');
  });

  it('builds the headers again when the grid is locked or unlocked, or its columns change', () => {
    const engine = mount({locked: false});
    const drawn = groupHeader(0);
    engine.updateSettings({readOnly: true});
    const locked = groupHeader(0);
    expect(locked).not.toBe(drawn);
    expect(locked?.textContent).toBe('Circuit');

    engine.updateSettings({readOnly: true, nestedHeaders: [[{label: 'Way', colspan: 3}], ['No.', 'Description', 'Reading']]});
    expect(groupHeader(0)?.textContent).toBe('Way');
    expect(groupHeader(2)).toBeNull();
  });
});
