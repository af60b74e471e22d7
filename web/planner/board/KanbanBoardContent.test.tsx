import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {renderToString} from 'react-dom/server';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';
import type {PlannerBoardColumn, PlannerCard, PlannerContextValue} from '../PlannerContext.tsx';

// The board over a fixed planner context: keyboard drags end in onCardMove with the column and
// the card to land before, and screen readers hear each step.
let role = 'office_staff';
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role, companyId: 'co'}})}));
const preloads = vi.hoisted(() => ({last: [] as {reportId: string}[]}));
vi.mock('../../sync/useReportPreloadScope.ts', () => ({useReportPreloadScope: (requests: {reportId: string}[]) => void (preloads.last = requests)}));
const {PlannerProvider} = await import('../PlannerContext.tsx');
const {DndMonitorProvider} = await import('./DndMonitorProvider.tsx');
const {KanbanBoardContent} = await import('./KanbanBoardContent.tsx');

const card = (id: string): PlannerCard => ({
  id,
  reportType: 'EICR',
  clientName: 'Acme',
  siteAddress: `${id} Street`,
  serialNumber: '',
  assigneeInitials: undefined,
  assigneeId: null,
  scheduledDate: null,
  kanbanOrder: null,
  completedAt: null,
  columnPlacedAt: null,
  isArchived: null,
});
const columns: PlannerBoardColumn[] = [
  {id: 'new', title: 'New', color: null, isCompleted: false, items: [card('a'), card('b')]},
  {id: 'site', title: 'On-Site', color: 'red', isCompleted: false, items: [card('c')]},
];

let onCardMove: ReturnType<typeof vi.fn<PlannerContextValue['onCardMove']>>;
let onColumnReorder: ReturnType<typeof vi.fn<PlannerContextValue['onColumnReorder']>>;
function board(shown = columns) {
  return render(boardElement(shown));
}
function boardElement(shown = columns) {
  onCardMove = vi.fn<PlannerContextValue['onCardMove']>();
  onColumnReorder = vi.fn<PlannerContextValue['onColumnReorder']>();
  const noop = () => {};
  const value: PlannerContextValue = {
    columns: shown,
    onCardMove,
    onColumnAdd: noop,
    onColumnDelete: noop,
    onColumnEdit: noop,
    onColumnReorder,
    onColumnColorChange: noop,
    onColumnSetCompleted: noop,
    onAssigneeChange: noop,
    onScheduleDateChange: noop,
    onArchiveCard: noop,
    onRestoreCard: noop,
  };
  return (
    <NavigationProvider navigate={() => {}}>
      <PlannerProvider value={value}>
        <DndMonitorProvider>
          <KanbanBoardContent users={[]} />
        </DndMonitorProvider>
      </PlannerProvider>
    </NavigationProvider>
  );
}

const live = () => screen.getByTestId('kanban-live-region').textContent;
const order = (columnId: string) =>
  Array.from(document.querySelectorAll(`#kanban-column-${columnId} [data-kanban-card]`)).map((el) => (el as HTMLElement).dataset.kanbanCard);

beforeEach(() => {
  role = 'office_staff';
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => setTimeout(fn, 0));
});

describe('keyboard moves on the board', () => {
  it.each([
    ['Right then Space moves a card to the end of the next column', 'a', ['{ArrowRight}', ' '], ['a', 'site', null], 'Moving to On-Site.'],
    ['Down then Enter moves a card below its neighbour', 'a', ['{ArrowDown}', '{Enter}'], ['a', 'new', null], undefined],
    ['Up then Tab moves the second card first', 'b', ['{ArrowUp}', '{Tab}'], ['b', 'new', 'a'], undefined],
    ['Left from the second column lands at the end of the first', 'c', ['{ArrowLeft}', ' '], ['c', 'new', null], 'Moving to New.'],
  ])('%s', async (_name, id, keys, move, overText) => {
    const user = userEvent.setup();
    board();
    const button = document.getElementById(`kanban-card-${id}`)!;
    button.focus();
    await user.keyboard(' ');
    expect(live()).toBe('Report picked up. Use the arrow keys to choose its position.');
    expect(screen.getByText('Drop report here')).toBeTruthy();
    await user.keyboard(keys[0]!);
    if (overText) expect(live()).toBe(overText);
    await user.keyboard(keys[1]!);
    expect(onCardMove).toHaveBeenCalledTimes(1);
    expect(onCardMove).toHaveBeenCalledWith(...move);
    expect(live()).toBe('Report placed.');
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(document.activeElement?.id).toBe(`kanban-card-${id}`);
  });

  it('shows the carried card in its new place while it is carried', async () => {
    const user = userEvent.setup();
    board();
    document.getElementById('kanban-card-a')!.focus();
    await user.keyboard(' {ArrowDown}');
    expect(order('new')).toEqual(['b', 'a']);
    await user.keyboard('{ArrowRight}');
    expect(order('new')).toEqual(['b']);
    expect(order('site')).toEqual(['c', 'a']);
  });

  it.each([
    ['picking up and dropping at once', ' '],
    ['Escape', '{Escape}'],
  ])('writes nothing after %s', async (name, key) => {
    const user = userEvent.setup();
    board();
    document.getElementById('kanban-card-a')!.focus();
    await user.keyboard(' ');
    await user.keyboard(key);
    // Dropping in place hands the move over with the card's own slot, which plans as nothing;
    // Escape hands over nothing at all.
    if (name === 'Escape') {
      expect(onCardMove).not.toHaveBeenCalled();
      expect(live()).toBe('Move cancelled. Report returned to its original position.');
    } else {
      expect(onCardMove).toHaveBeenCalledWith('a', 'new', 'b');
    }
    expect(order('new')).toEqual(['a', 'b']);
  });

  it('lets cards glide to new places, but not while one is carried from the keyboard', async () => {
    const user = userEvent.setup();
    board();
    const animations = () => Array.from(document.querySelectorAll<HTMLElement>('[data-kanban-card]')).map((el) => el.dataset.layoutAnimation);
    // Nothing glides into the board's first frame.
    expect(animations()).toEqual(['off', 'off', 'off']);
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(animations()).toEqual(['position', 'position', 'position']);
    document.getElementById('kanban-card-a')!.focus();
    await user.keyboard(' ');
    expect(animations()).toEqual(['off', 'off', 'off']);
    await user.keyboard('{Escape}');
    expect(animations()).toEqual(['position', 'position', 'position']);
  });

  it("draws a long column's view in its first pass, before anything is measured", () => {
    // Nothing is laid out yet in the first pass: a second pass to fill the view would draw the
    // column again just after it first shows.
    const long = [{...columns[0]!, items: Array.from({length: 200}, (_, i) => card(`r${i}`))}];
    const drawn = renderToString(boardElement(long)).match(/data-kanban-card=/g)?.length ?? 0;
    // The list's 680 px view holds about six cards; the board draws at most 30 per column.
    expect(drawn).toBeGreaterThanOrEqual(6);
    expect(drawn).toBeLessThanOrEqual(30);
  });

  it('never starts a drag on Enter', async () => {
    const user = userEvent.setup();
    board();
    document.getElementById('kanban-card-a')!.focus();
    await user.keyboard('{Enter}');
    expect(screen.queryByText('Drop report here')).toBeNull();
  });
});

describe('column position picker', () => {
  it.each([
    ['moving the second column first', 'On-Site', '1', ['site', 'new']],
    ['moving the first column last', 'New', '2', ['new', null]],
    ['choosing the current position', 'New', '1', null],
  ])('%s', async (_name, title, position, call) => {
    role = 'admin';
    const user = userEvent.setup();
    board();
    await user.click(screen.getByRole('button', {name: `Move ${title} column`}));
    await user.click(await screen.findByRole('button', {name: new RegExp(`^${position}`)}));
    if (call) expect(onColumnReorder).toHaveBeenCalledWith(...call);
    else expect(onColumnReorder).not.toHaveBeenCalled();
  });

  it.each([
    ['a non-admin', 'office_staff', columns],
    ['a single column', 'admin', columns.slice(0, 1)],
  ])('shows no grips to %s', (_name, who, shown) => {
    role = who;
    board(shown);
    expect(screen.queryByRole('button', {name: /^Move .* column$/})).toBeNull();
  });
});

describe('native drops from outside the board', () => {
  const transfer = (data: string) => ({
    types: ['kanban-board-card', 'text/plain'],
    getData: (type: string) => (type === 'kanban-board-card' ? data : ''),
    dropEffect: 'none',
  });
  const item = (id: string) => document.querySelector(`[data-kanban-card="${id}"]`)!;

  it.each([
    ['on a column: its end', () => document.getElementById('kanban-column-site')!, 'u1', 100, ['u1', 'site', null]],
    ['JSON data with an id', () => document.getElementById('kanban-column-site')!, '{"id":"u2"}', 100, ['u2', 'site', null]],
    ['on the upper half of the first card: the start', () => item('a'), 'u1', -1, ['u1', 'new', 'a']],
    ['on the lower half of the last card: the end', () => item('b'), 'u1', 1, ['u1', 'new', null]],
  ])('%s', (_name, target, data, y, call) => {
    board();
    const element = target();
    // jsdom lays nothing out: every box is at 0, so y < 0 is the upper half and y > 0 the lower.
    for (const type of ['dragover', 'drop']) {
      // jsdom has no DragEvent: the pointer's position and the data are put on a plain event.
      const event = new Event(type, {bubbles: true, cancelable: true});
      Object.assign(event, {dataTransfer: transfer(data), clientY: y});
      fireEvent(element, event);
    }
    expect(onCardMove).toHaveBeenCalledTimes(1);
    expect(onCardMove).toHaveBeenCalledWith(...call);
  });

  it('ignores data that begins with "{" but is not JSON', () => {
    board();
    const column = document.getElementById('kanban-column-site')!;
    fireEvent.dragOver(column, {dataTransfer: transfer('{oops')});
    fireEvent.drop(column, {dataTransfer: transfer('{oops')});
    expect(onCardMove).not.toHaveBeenCalled();
  });
});

describe('long columns', () => {
  // jsdom lays nothing out: the column's list is 680 px high, every card 120 px, and
  // scrolling the list moves its offset and tells the window.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(680);
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(60 * 128);
    const heightOf = (el: HTMLElement) => (el.dataset.kanbanCard ? 120 : el.tagName === 'UL' ? 680 : 0);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return heightOf(this);
    });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const height = heightOf(this);
      return {x: 0, y: 0, top: 0, left: 0, right: 288, bottom: height, width: 288, height, toJSON: () => ({})} as DOMRect;
    });
    Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
      // jsdom's scrollTop stays 0; the element keeps its own.
      if (typeof options === 'object' && options.top !== undefined)
        Object.defineProperty(this, 'scrollTop', {value: options.top, configurable: true, writable: true});
      this.dispatchEvent(new Event('scroll'));
    } as Element['scrollTo'];
    return () => vi.restoreAllMocks();
  });
  const long = (n: number): PlannerBoardColumn[] => [
    {id: 'long', title: 'Long', color: null, isCompleted: false, items: Array.from({length: n}, (_, i) => card(`r${i}`))},
  ];

  it.each([
    [39, false],
    [40, true],
  ])('a column of %i cards is windowed: %s', (n, windowed) => {
    board(long(n));
    const drawn = order('long');
    if (!windowed) {
      expect(drawn).toHaveLength(39);
      expect(document.querySelector('[data-kanban-spacer]')).toBeNull();
      return;
    }
    // The view holds about six cards; six more are drawn below it, the rest is a spacer.
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThanOrEqual(16);
    expect(drawn[0]).toBe('r0');
    expect(document.querySelector('[data-kanban-spacer="above"]')).toBeNull();
    expect(document.querySelector<HTMLElement>('[data-kanban-spacer="below"]')!.style.height).not.toBe('');
    // What is in and near view is what is preloaded, the view first.
    expect(preloads.last.map((r) => r.reportId)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'r6']);
  });

  it('keeps a card carried from the keyboard in view, so it can pass the drawn window', async () => {
    const user = userEvent.setup();
    board(long(60));
    document.getElementById('kanban-card-r0')!.focus();
    await user.keyboard(' ');
    for (let i = 0; i < 25; i++) await user.keyboard('{ArrowDown}');
    // The window followed the card: the top of the column is no longer drawn, the card is.
    expect(order('long')).not.toContain('r1');
    expect(order('long')).toContain('r0');
    await user.keyboard(' ');
    expect(onCardMove).toHaveBeenCalledWith('r0', 'long', 'r26');
    expect(document.querySelector('[data-kanban-spacer="above"]')).not.toBeNull();
  });
});

describe('column drag by the grip', () => {
  const threeColumns: PlannerBoardColumn[] = [...columns, {id: 'done', title: 'Done', color: null, isCompleted: true, items: []}];
  const grip = (id: string) => document.getElementById(`kanban-column-grip-${id}`)!;
  const shifts = () => threeColumns.map((c) => Number(document.getElementById(`kanban-column-${c.id}`)!.dataset.columnShift));
  // jsdom lays nothing out: the board is 900 × 600 at the origin and the columns 288 wide, side by side.
  const WIDTH = 288;
  beforeEach(() => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const el = this as HTMLElement;
      if (el.dataset.kanbanBoard) return DOMRect.fromRect({x: 0, y: 0, width: 900, height: 600});
      const index = threeColumns.findIndex((c) => c.id === el.dataset.kanbanColumn);
      if (index >= 0) return DOMRect.fromRect({x: index * WIDTH, y: 0, width: WIDTH, height: 500});
      return DOMRect.fromRect({x: 0, y: 0, width: 0, height: 0});
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['Right twice then Space puts the first column last', 'new', '{ArrowRight}{ArrowRight} ', ['new', null], 'Column placed at position 3 of 3.'],
    ['Left then Enter puts the last column second', 'done', '{ArrowLeft}{Enter}', ['done', 'site'], 'Column placed at position 2 of 3.'],
    ['Right past the end stops at the last place', 'site', '{ArrowRight}{ArrowRight}{Tab}', ['site', null], 'Column placed at position 3 of 3.'],
    ['Escape puts it back', 'new', '{ArrowRight}{Escape}', null, 'Move cancelled. Column returned to its original position.'],
    ['dropping where it was writes nothing', 'site', ' ', null, 'Column placed at position 2 of 3.'],
  ])('keyboard: %s', async (_name, id, keys, call, text) => {
    role = 'admin';
    const user = userEvent.setup();
    board(threeColumns);
    grip(id).focus();
    await user.keyboard(' ');
    const title = threeColumns.find((c) => c.id === id)!.title;
    expect(live()).toBe(`${title} column picked up. Use Left and Right to choose a position.`);
    // Space carries the column; it does not open the position list.
    expect(screen.queryByText('Move to position')).toBeNull();
    await user.keyboard(keys);
    if (call) expect(onColumnReorder).toHaveBeenCalledWith(...call);
    else expect(onColumnReorder).not.toHaveBeenCalled();
    expect(live()).toBe(text);
    expect(screen.queryByText('Move to position')).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(document.activeElement).toBe(grip(id));
    expect(document.querySelector('.kanban-column-drag-overlay')).toBeNull();
  });

  it('keyboard: makes room while carried and announces each place', async () => {
    role = 'admin';
    const user = userEvent.setup();
    board(threeColumns);
    grip('new').focus();
    await user.keyboard(' {ArrowRight}');
    expect(live()).toBe('Position 2 of 3.');
    expect(shifts()).toEqual([WIDTH, -WIDTH, 0]);
    expect(document.getElementById('kanban-column-new')!.dataset.columnDragIndex).toBe('1');
    // The carried copy has no ids of its own, so the page's ids stay unique.
    const overlay = document.querySelector('.kanban-column-drag-overlay')!;
    expect(overlay.querySelector('[id]')).toBeNull();
    expect(overlay.textContent).toContain('New');
    await user.keyboard('{Escape}');
    expect(shifts()).toEqual([0, 0, 0]);
  });

  it('Enter on the grip opens the position list', async () => {
    role = 'admin';
    const user = userEvent.setup();
    board(threeColumns);
    grip('new').focus();
    await user.keyboard('{Enter}');
    expect(await screen.findByText('Move to position')).toBeTruthy();
    expect(live()).toBe('');
  });

  describe('pointer', () => {
    function drag(id: string, dx: number, endY: number) {
      const start = {clientX: 20, clientY: 20};
      fireEvent.pointerDown(grip(id), {...start, button: 0, pointerType: 'mouse'});
      fireEvent.pointerMove(window, {clientX: 23, clientY: 20});
      // Under the 6 px threshold nothing is carried yet.
      expect(document.querySelector('.kanban-column-drag-overlay')).toBeNull();
      for (const x of [start.clientX + dx / 2, start.clientX + dx]) fireEvent.pointerMove(window, {clientX: x, clientY: endY});
      fireEvent.pointerUp(window, {clientX: start.clientX + dx, clientY: endY});
    }

    it('moves a column by the nearest whole step of the pointer', () => {
      role = 'admin';
      board(threeColumns);
      drag('new', WIDTH * 1.6, 100);
      expect(onColumnReorder).toHaveBeenCalledWith('new', null);
      expect(live()).toBe('Column placed at position 3 of 3.');
    });

    it('puts the column back when released outside the board', () => {
      role = 'admin';
      board(threeColumns);
      drag('new', WIDTH, 700);
      expect(onColumnReorder).not.toHaveBeenCalled();
      expect(live()).toBe('Move cancelled. Column returned to its original position.');
      // The click that ends a drag does not open the position list.
      fireEvent.click(grip('new'));
      expect(screen.queryByText('Move to position')).toBeNull();
    });
  });
});
