import {describe, expect, it} from 'vitest';
import {assemblePlannerBoard, inCardOrder, keepUnchangedCards, type PlannerReport} from './board.ts';
import {getNameInitials} from './columns.ts';
import {beforeIdForCardDrop, previewCardPlacement, readTransferCardId, slotAtPointer} from './dragRules.ts';

describe('readTransferCardId', () => {
  it.each([
    ['plain id', 'r1', null, 'r1'],
    ['JSON with id', '{"id":"r2"}', null, 'r2'],
    ['JSON without id', '{"x":1}', 'fb', 'fb'],
    ['broken JSON', '{not json', null, null],
    ['nothing', '', 'fb', 'fb'],
  ])('%s', (_name, value, fallback, id) => expect(readTransferCardId(value, fallback)).toBe(id));
});

describe('previewCardPlacement', () => {
  const items = [{id: 'a'}, {id: 'b'}, {id: 'c'}];
  it.each([
    ['nothing dragged', null, null, ['a', 'b', 'c']],
    ['card taken out of its column, slot elsewhere', {id: 'b', columnId: 'k'}, {columnId: 'other', beforeId: null}, ['a', 'c']],
    ['card put before the slot card', {id: 'c', columnId: 'k'}, {columnId: 'k', beforeId: 'a'}, ['c', 'a', 'b']],
    ['slot card not found: last', {id: 'a', columnId: 'k'}, {columnId: 'k', beforeId: 'zz'}, ['b', 'c', 'a']],
  ])('%s', (_name, active, slot, ids) => {
    expect(previewCardPlacement(items, 'k', active, slot).map((i) => i.id)).toEqual(ids);
  });
  it('brings a card from another column into the slot', () => {
    expect(previewCardPlacement(items, 'k', {id: 'x', columnId: 'o', item: {id: 'x'}}, {columnId: 'k', beforeId: 'b'}).map((i) => i.id)).toEqual([
      'a',
      'x',
      'b',
      'c',
    ]);
  });
});

describe('slotAtPointer', () => {
  const boxes = [
    {id: 'a', top: 0, bottom: 100},
    {id: 'p', top: 110, bottom: 210},
    {id: 'b', top: 220, bottom: 320},
  ];
  const current = {columnId: 'k', beforeId: 'b'};
  it.each([
    ['within 6 px above the placeholder', 105, current],
    ['within 6 px below the placeholder', 215, current],
    ['above the first card middle', 40, {columnId: 'k', beforeId: 'a'}],
    ['below every card', 400, {columnId: 'k', beforeId: null}],
  ])('%s', (_name, y, slot) => expect(slotAtPointer('k', boxes, 'p', y, current)).toEqual(slot));
});

describe('beforeIdForCardDrop', () => {
  const ids = ['a', 'b', 'c'];
  it.each([
    ['lower half of the last card: the end', 'x', 2, 'bottom', null],
    ['upper half of the first card: the start', 'x', 0, 'top', 'a'],
    ['lower half skips the dropped card', 'b', 0, 'bottom', 'c'],
    ['onto itself: nothing', 'b', 1, 'top', undefined],
  ] as const)('%s', (_name, dropped, index, half, before) => expect(beforeIdForCardDrop(ids, dropped, index, half)).toBe(before));
});

describe('assemblePlannerBoard', () => {
  const report = (id: string, extra: Partial<PlannerReport>): PlannerReport => ({id, reportType: 'EICR', client: null, assignee: null, ...extra});
  const reports = [
    report('u1', {status: null, assigneeId: 'eng'}),
    report('n2', {status: 'new', kanbanOrder: 2, siteAddress: '2 High St', client: {name: 'Acme'}}),
    report('n1', {status: 'new', kanbanOrder: 1, isArchived: true, assignee: {name: 'Ann Lee'}, assigneeId: 'ann'}),
    report('d1', {status: 'done', isArchived: true, clientId: 'cl1'}),
    report('d2', {status: 'done', kanbanOrder: 5}),
    report('gone', {status: 'deleted-column'}),
  ];
  const columns = [
    {id: 'new', title: 'New', color: null, isCompleted: false},
    {id: 'done', title: 'Done', color: 'green', isCompleted: true},
  ];

  it('groups by column and order, keeps archived cards only outside the completed column', () => {
    const board = assemblePlannerBoard(reports, columns, getNameInitials);
    expect(board.columns.map((c) => c.items.map((i) => i.id))).toEqual([['n1', 'n2'], ['d2']]);
    expect(board.archive.map((c) => c.id)).toEqual(['d1']);
    expect(board.uncategorised.map((c) => c.id)).toEqual(['u1']);
    const [n1, n2] = board.columns[0]!.items;
    expect([n1!.assigneeInitials, n1!.clientName, n1!.siteAddress]).toEqual(['AL', 'No Client Assigned', 'Report n1']);
    expect([n2!.assigneeInitials, n2!.clientName, n2!.siteAddress]).toEqual([undefined, 'Acme', '2 High St']);
  });

  it.each([
    ['unassigned', {assigneeId: 'unassigned', selectedClientId: null}, [['n2'], ['d2']], ['d1'], []],
    ['one engineer', {assigneeId: 'ann', selectedClientId: null}, [['n1'], []], [], []],
    ['one client', {assigneeId: null, selectedClientId: 'cl1'}, [[], []], ['d1'], []],
  ])('filters by %s', (_name, filters, items, archive, uncategorised) => {
    const board = assemblePlannerBoard(reports, columns, getNameInitials, filters);
    expect(board.columns.map((c) => c.items.map((i) => i.id))).toEqual(items);
    expect(board.archive.map((c) => c.id)).toEqual(archive);
    expect(board.uncategorised.map((c) => c.id)).toEqual(uncategorised);
  });
});

describe('inCardOrder', () => {
  // The summaries arrive newest first; the board wants them as a card-order query gives them.
  it.each([
    [
      'by card order',
      [
        ['c', 30000],
        ['a', 20000],
        ['b', -10000],
      ],
      ['b', 'a', 'c'],
    ],
    [
      'no card order first, as the replica orders nulls',
      [
        ['a', 0],
        ['b', null],
        ['c', -5],
      ],
      ['b', 'c', 'a'],
    ],
    [
      'shared orders by id',
      [
        ['r9', 10000],
        ['r1', 10000],
        ['r5', 10000],
      ],
      ['r1', 'r5', 'r9'],
    ],
    [
      'shared missing orders by id',
      [
        ['z', null],
        ['m', undefined],
        ['k', 1],
      ],
      ['m', 'z', 'k'],
    ],
  ] as const)('%s', (_name, rows, ids) => {
    const reports = rows.map(([id, kanbanOrder]) => ({id, kanbanOrder}));
    const before = reports.map((r) => r.id);
    expect(inCardOrder(reports).map((r) => r.id)).toEqual(ids);
    // The shared view's own list is left as it was.
    expect(reports.map((r) => r.id)).toEqual(before);
  });
});

describe('keepUnchangedCards', () => {
  const report = (id: string, extra: Partial<PlannerReport> = {}): PlannerReport => ({
    id,
    reportType: 'EICR',
    client: null,
    assignee: null,
    status: 'new',
    ...extra,
  });
  const columns = [
    {id: 'new', title: 'New', color: null, isCompleted: false},
    {id: 'done', title: 'Done', color: null, isCompleted: true},
  ];
  const board = (reports: PlannerReport[]) => assemblePlannerBoard(reports, columns, getNameInitials);

  it('keeps the objects of cards that read as before and takes the changed ones', () => {
    const previous = new Map();
    const first = keepUnchangedCards(board([report('a', {kanbanOrder: 1}), report('b', {kanbanOrder: 2}), report('c', {status: null})]), previous);
    // Every object is new from the assembly; only b moved.
    const second = keepUnchangedCards(board([report('a', {kanbanOrder: 1}), report('b', {status: 'done'}), report('c', {status: null})]), previous);
    expect(second.columns[0]!.items[0]).toBe(first.columns[0]!.items[0]);
    expect(second.uncategorised[0]).toBe(first.uncategorised[0]);
    expect(second.columns[1]!.items[0]).not.toBe(first.columns[0]!.items[1]);
    expect(second.columns[1]!.items[0]!.kanbanOrder).toBeNull();
    // A card gone from the board is forgotten, so it comes back as a new object.
    keepUnchangedCards(board([report('a', {kanbanOrder: 1})]), previous);
    expect([...previous.keys()]).toEqual(['a']);
  });
});

describe('getNameInitials', () => {
  it.each([
    ['Ann Lee', 'AL'],
    ['Cher', 'CH'],
    ['Ann ', 'AN'],
    ['mary jane watson', 'MW'],
  ])('%s', (name, initials) => expect(getNameInitials(name)).toBe(initials));
});
