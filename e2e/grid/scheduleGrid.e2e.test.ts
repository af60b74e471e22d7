// ScheduleGrid in Debian's Chromium with real key presses, mouse drags and
// the system clipboard, on a harness page that wires the grid as a schedule
// step does.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');

let harness: HarnessPage | undefined;
let browser: Browser;
let baseUrl = '';

beforeAll(async () => {
  harness = await startHarness(configFile, 'grid');
  baseUrl = harness.baseUrl;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

interface Opened {
  page: Page;
  errors: string[];
}

async function openGrid(query = '', viewport = {width: 1280, height: 900}, colorScheme: 'light' | 'dark' = 'light'): Promise<Opened> {
  const context = await browser.newContext({viewport, colorScheme});
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: baseUrl});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(`${baseUrl}?${query}`);
  await page.waitForFunction(() => Boolean(window.__grid));
  await page.waitForSelector('.slick-cell');
  return {page, errors};
}

/** The grid cell element of (row, col); col counts data columns only. */
async function cellBox(page: Page, row: number, col: number) {
  const box = await page.evaluate(
    ([r, c]) => {
      const rect = window.__grid?.getCell(r as number, c as number)?.getBoundingClientRect();
      return rect ? {x: rect.x, y: rect.y, width: rect.width, height: rect.height} : null;
    },
    [row, col],
  );
  if (!box) throw new Error(`no cell at ${row},${col}`);
  return box;
}

async function clickCell(page: Page, row: number, col: number, options: {button?: 'right'; clickCount?: number} = {}) {
  const box = await cellBox(page, row, col);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, options);
}

const cellValue = (page: Page, row: number, prop: string) =>
  page.evaluate(([r, p]) => window.__grid?.getDataAtRowProp(r as number, p as string), [row, prop] as const);

const cellText = (page: Page, row: number, col: number) =>
  page.evaluate(([r, c]) => window.__grid?.getCell(r as number, c as number)?.textContent ?? null, [row, col]);

const sources = (page: Page) => page.evaluate(() => (window.__changes ?? []).map((entry) => entry.source));

const mod = process.platform === 'darwin' ? 'Meta' : 'Control';

describe('ScheduleGrid editing', () => {
  it('types into cells through one change path, draws only the changed row, and undoes and redoes', async () => {
    const {page, errors} = await openGrid();
    // Mark a drawn row that nothing edits: a full redraw would replace its node.
    await page.evaluate(() => {
      (window.__grid?.getCell(8, 1) as HTMLElement & {__mark?: boolean}).__mark = true;
    });
    await clickCell(page, 0, 2);
    await page.keyboard.type('c');
    await page.keyboard.press('Enter');
    await clickCell(page, 0, 3);
    await page.keyboard.type('60898');
    await page.keyboard.press('Enter');
    expect(await cellValue(page, 0, 'wiringType')).toBe('c');
    expect(await cellValue(page, 0, 'opd_bsEn')).toBe('60898');
    expect(await cellText(page, 0, 3)).toBe('60898');
    expect(await sources(page)).toEqual(['edit', 'edit']);
    expect(await page.evaluate(() => (window.__grid?.getCell(8, 1) as HTMLElement & {__mark?: boolean}).__mark)).toBe(true);

    // A checkbox column toggles on click and refuses text the caller's rule drops.
    await clickCell(page, 1, 6);
    expect(await cellValue(page, 1, 'polarityOk')).toBe(true);
    await page.evaluate(() => window.__grid?.setDataAtRowProp(1, 'polarityOk', 'yes', 'edit'));
    expect(await cellValue(page, 1, 'polarityOk')).toBe(true);

    await clickCell(page, 5, 1);
    await page.keyboard.press(`${mod}+z`);
    expect(await cellValue(page, 1, 'polarityOk')).toBeNull();
    await page.keyboard.press(`${mod}+z`);
    expect(await cellValue(page, 0, 'opd_bsEn')).toBeNull();
    expect(await cellText(page, 0, 3)).toBe('');
    await page.keyboard.press(`${mod}+y`);
    expect(await cellValue(page, 0, 'opd_bsEn')).toBe('60898');
    expect((await sources(page)).slice(-3)).toEqual(['undo', 'undo', 'redo']);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('commits an open editor on Tab and Shift+Tab and moves to the next or previous cell', async () => {
    const {page, errors} = await openGrid();
    await clickCell(page, 0, 2);
    await page.keyboard.press('Enter');
    await page.waitForSelector('input.editor-text');
    await page.keyboard.type('c');
    await page.keyboard.press('Tab');
    expect(await cellValue(page, 0, 'wiringType')).toBe('c');
    expect(await page.evaluate(() => window.__grid?.getSelectedLast())).toEqual([0, 3, 0, 3]);
    expect(await page.locator('input.editor-text').count()).toBe(0);
    // Typing in the new cell opens its editor: the keys stayed with the grid.
    await page.keyboard.type('60898');
    await page.keyboard.press('Shift+Tab');
    expect(await cellValue(page, 0, 'opd_bsEn')).toBe('60898');
    expect(await page.evaluate(() => window.__grid?.getSelectedLast())).toEqual([0, 2, 0, 2]);
    // The last column wraps to the first of the next row.
    await clickCell(page, 0, 8);
    await page.keyboard.type('Checked');
    await page.keyboard.press('Tab');
    expect(await cellValue(page, 0, 'comments')).toBe('Checked');
    expect(await page.evaluate(() => window.__grid?.getSelectedLast())).toEqual([1, 0, 1, 0]);
    const tabbed = await page.evaluate(() => (window.__changes ?? []).map((entry) => [entry.source, entry.changes.map((change) => change[1])]));
    expect(tabbed).toEqual([
      ['edit', ['wiringType']],
      ['edit', ['opd_bsEn']],
      ['edit', ['comments']],
    ]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('keeps Home, End and their Shift selections inside an open editor', async () => {
    const {page, errors} = await openGrid();
    // A page taller than the window, so a key that reaches the page would scroll it.
    await page.evaluate(() => document.body.append(Object.assign(document.createElement('div'), {style: 'height: 3000px'})));
    // Each case types into the description cell of its row; text entries are typed, others pressed.
    const cases: {row: number; keys: string[]; value: string}[] = [
      {row: 0, keys: ['sockets', 'End', 'Home', 'Kitchen ', 'End', ' ring'], value: 'Kitchen sockets ring'},
      {row: 4, keys: ['wrong', 'Shift+Home', 'Lights'], value: 'Lights'},
      {row: 5, keys: ['Lights', 'Home', 'Shift+End', 'Cooker'], value: 'Cooker'},
    ];
    const keyNames = new Set(['Home', 'End', 'Shift+Home', 'Shift+End']);
    for (const {row, keys, value} of cases) {
      await clickCell(page, row, 1);
      for (const key of keys) {
        if (keyNames.has(key)) await page.keyboard.press(key);
        else await page.keyboard.type(key);
      }
      // Still editing the same cell: nothing moved the selection or closed the editor.
      expect(await page.evaluate(() => window.__grid?.getActiveEditor()?.row)).toBe(row);
      expect(await page.evaluate(() => window.__grid?.getActiveEditor()?.col)).toBe(1);
      await page.keyboard.press('Enter');
      expect(await cellValue(page, row, 'description')).toBe(value);
    }
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    expect(await page.evaluate(() => document.querySelector('.slick-viewport-right.slick-viewport-top')?.scrollLeft ?? 0)).toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('pastes a 3x4 block from the clipboard as one undoable write', async () => {
    const {page, errors} = await openGrid();
    const block = [
      ['A', '60898', 'B', '32'],
      ['B', '61009', 'C', '20'],
      ['C', '3036', '2', '6'],
    ];
    await clickCell(page, 4, 2);
    await page.evaluate((text) => navigator.clipboard.writeText(text), block.map((line) => line.join('\t')).join('\n'));
    await page.keyboard.press(`${mod}+v`);
    await page.waitForFunction(() => (window.__changes ?? []).some((entry) => entry.source === 'paste'));
    const props = ['wiringType', 'opd_bsEn', 'opd_type', 'opd_ratingA'];
    const pasted = await page.evaluate((keys) => [4, 5, 6].map((row) => keys.map((key) => window.__grid?.getDataAtRowProp(row, key))), props);
    expect(pasted).toEqual(block);
    const paste = await page.evaluate(() => window.__changes?.find((entry) => entry.source === 'paste'));
    expect(paste?.changes).toHaveLength(12);
    expect(await cellText(page, 6, 5)).toBe('6');
    await page.keyboard.press(`${mod}+z`);
    expect(await page.evaluate(() => [4, 5, 6].map((row) => window.__grid?.getDataAtRowProp(row, 'opd_bsEn') ?? null))).toEqual([null, null, null]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('fills down with the drag handle through the same path', async () => {
    const {page, errors} = await openGrid();
    await page.evaluate(() =>
      window.__grid?.setDataAtRowProp(
        [
          [0, 'opd_type', 'B'],
          [0, 'opd_ratingA', '32'],
        ],
        'edit',
      ),
    );
    await clickCell(page, 0, 4);
    await page.keyboard.press('Shift+ArrowRight');
    const handle = page.locator('.slick-drag-replace-handle, [class*="drag-replace"]').first();
    await handle.waitFor();
    const from = await handle.boundingBox();
    const to = await cellBox(page, 3, 5);
    if (!from) throw new Error('no drag handle');
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, {steps: 8});
    await page.mouse.up();
    const filled = await page.evaluate(() =>
      [1, 2, 3].map((row) => [window.__grid?.getDataAtRowProp(row, 'opd_type'), window.__grid?.getDataAtRowProp(row, 'opd_ratingA')]),
    );
    expect(filled).toEqual([
      ['B', '32'],
      ['B', '32'],
      ['B', '32'],
    ]);
    expect(await sources(page)).toContain('autofill');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('opens the row menu by right-click, also inside an open editor, and runs commands by key', async () => {
    const {page, errors} = await openGrid();
    await clickCell(page, 2, 1, {button: 'right'});
    const menu = page.locator('.kv-grid-menu');
    await menu.waitFor();
    const titles = await menu.locator('.kv-grid-menu-label').allTextContents();
    expect(titles).toEqual(['Insert Row Above', 'Manage Link → <img src=x onerror=window.__x=1>']);
    await menu.getByRole('menuitem', {name: 'Insert Row Above'}).click();
    expect(await page.evaluate(() => window.__menuRuns)).toEqual([{key: 'row_above', rows: [2]}]);

    // In an open editor the browser's own menu would show; the row menu must.
    await clickCell(page, 5, 2);
    await page.keyboard.press('Enter');
    await page.waitForSelector('input.editor-text');
    const editor = await page.locator('input.editor-text').boundingBox();
    if (!editor) throw new Error('no editor');
    await page.mouse.click(editor.x + 5, editor.y + 5, {button: 'right'});
    await menu.waitFor();
    expect(await menu.locator('.kv-grid-menu-label').first().textContent()).toBe('Insert Row Above');
    await page.keyboard.press('Escape');

    await page.evaluate(() => window.__grid?.getPlugin('contextMenu').executeCommand('feed_board', {from: {row: 7, col: 0}, to: {row: 8, col: 8}}));
    expect(await page.evaluate(() => window.__menuRuns?.at(-1))).toEqual({key: 'feed_board', rows: [7]});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('shows a hostile designation literally in the badge and the menu', async () => {
    const {page, errors} = await openGrid();
    const badge = await page.evaluate(() => {
      const cell = window.__grid?.getCell(2, 1);
      return {text: cell?.querySelector('.board-link-badge')?.textContent, images: cell?.querySelectorAll('img').length};
    });
    expect(badge).toEqual({text: '↳ <img src=x onerror=window.__x=1>', images: 0});
    await clickCell(page, 2, 1, {button: 'right'});
    await page.locator('.kv-grid-menu').waitFor();
    expect(await page.locator('.kv-grid-menu img').count()).toBe(0);
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => window.__x)).toBeUndefined();
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('cancels a dragged row move and hands it to the caller', async () => {
    const {page, errors} = await openGrid();
    const handle = await page.evaluate(() => {
      const rect = document.querySelectorAll('.kv-row-header')[1]?.getBoundingClientRect();
      return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
    });
    const target = await cellBox(page, 5, 0);
    if (!handle) throw new Error('no row handle');
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(handle.x, target.y + target.height / 2, {steps: 10});
    await page.mouse.up();
    expect(await page.evaluate(() => window.__moves)).toEqual([{rows: [1], target: expect.any(Number)}]);
    // The grid itself moved nothing.
    expect(await cellValue(page, 1, 'description')).toBe('Kitchen sockets');
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('ScheduleGrid settings', () => {
  it('skips the redraw when every setting keeps its reference, and says so under the debug flag', async () => {
    const {page, errors} = await openGrid();
    const logs: string[] = [];
    page.on('console', (message) => logs.push(message.text()));
    await page.evaluate(() => {
      (window as unknown as {__STEP5_DEBUG__: boolean}).__STEP5_DEBUG__ = true;
      (window.__grid?.getCell(0, 1) as HTMLElement & {__mark?: boolean}).__mark = true;
    });
    await page.evaluate(() => window.__rerender?.());
    await page.waitForTimeout(100);
    expect(logs).toContain('[ScheduleGrid] all settings stable, render skipped');
    expect(await page.evaluate(() => (window.__grid?.getCell(0, 1) as HTMLElement & {__mark?: boolean}).__mark)).toBe(true);
    await page.evaluate(() => window.__grid?.setDataAtRowProp(0, 'comments', 'Checked', 'edit'));
    await page.waitForTimeout(100);
    expect(logs).toContain('[ScheduleGrid] settings changed: data');
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('ScheduleGrid headers', () => {
  it('reaches the header row from the keyboard and presses a header with Enter', async () => {
    const {page, errors} = await openGrid();
    await clickCell(page, 0, 4);
    await page.keyboard.press('ArrowUp');
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    expect(await focused()).toBe('Type');
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('Rating (A)');
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => window.__headerPresses)).toEqual([{row: -1, col: 5}]);
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => window.__grid?.getSelectedLast())).toEqual([0, 5, 0, 5]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('ScheduleGrid read-only', () => {
  it('refuses typing, paste, fill, clearing and programmatic writes, takes a load, and shows no menu', async () => {
    const {page, errors} = await openGrid('readonly=1');
    await clickCell(page, 0, 2);
    await page.keyboard.type('x');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    expect(await page.locator('input.editor-text').count()).toBe(0);
    await page.evaluate(() => navigator.clipboard.writeText('A\tB'));
    await clickCell(page, 0, 2);
    await page.keyboard.press(`${mod}+v`);
    await page.waitForTimeout(300);
    await clickCell(page, 1, 1);
    await page.keyboard.press('Delete');
    await clickCell(page, 0, 6);
    const refused = await page.evaluate(() => {
      const grid = window.__grid!;
      grid.setDataAtCell(0, 2, 'C', 'renumber');
      grid.setDataAtRowProp(0, 'opd_type', 'B', 'columnFill');
      grid.updateData([{circuitNumber: '9'}], 'ocr-stream-preview');
      grid.updateData([{circuitNumber: '9'}]);
      return [
        grid.getDataAtRowProp(0, 'wiringType'),
        grid.getDataAtRowProp(0, 'opd_type'),
        grid.getDataAtRowProp(0, 'circuitNumber'),
        grid.getDataAtRowProp(1, 'description'),
        grid.getDataAtRowProp(0, 'polarityOk'),
        grid.countRows(),
      ];
    });
    expect(refused).toEqual([undefined, undefined, '1', 'Kitchen sockets', undefined, 12]);
    expect(await sources(page)).toEqual([]);

    await clickCell(page, 2, 1, {button: 'right'});
    await page.waitForTimeout(200);
    expect(await page.locator('.kv-grid-menu').count()).toBe(0);
    expect(await page.evaluate(() => window.__grid?.getPlugin('contextMenu').isEnabled())).toBe(false);

    await page.evaluate(() => window.__grid?.loadData([{circuitNumber: '1', description: 'Loaded'}]));
    expect(await cellValue(page, 0, 'description')).toBe('Loaded');
    expect(await sources(page)).toEqual(['loadData']);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('ScheduleGrid size', () => {
  it('keeps a bounded height at 500 rows and draws only the visible rows', async () => {
    const {page, errors} = await openGrid('rows=500', {width: 1280, height: 800});
    const measure = await page.evaluate(() => ({
      height: document.querySelector('.kv-grid-host')?.getBoundingClientRect().height ?? 0,
      rows: document.querySelectorAll('.slick-row').length,
      count: window.__grid?.countRows(),
    }));
    expect(measure.count).toBe(500);
    expect(measure.height).toBeLessThanOrEqual(800 - 120);
    expect(measure.rows).toBeLessThan(120);
    await page.screenshot({path: path.join(artifactsDir('grid'), 'grid-500-rows.png')});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('brings the active cell into view after the window shrinks', async () => {
    const {page, errors} = await openGrid('rows=500', {width: 1280, height: 800});
    // Whether the active cell shows in its viewport: wholly, or from its left edge where it is wider.
    const activeInView = () =>
      page.evaluate(() => {
        const cell = document.querySelector('.slick-cell.active');
        const viewport = cell?.closest('.slick-viewport');
        if (!cell || !viewport) return null;
        const box = cell.getBoundingClientRect();
        const shown = viewport.getBoundingClientRect();
        const right = shown.left + viewport.clientWidth;
        const bottom = shown.top + viewport.clientHeight;
        const across = box.left >= shown.left - 1 && (box.width > viewport.clientWidth ? box.left < right : box.right <= right + 1);
        return across && box.top >= shown.top - 1 && box.bottom <= bottom + 1;
      });
    const press = async (key: string, times: number) => {
      for (let step = 0; step < times; step += 1) await page.keyboard.press(key);
    };
    const nextFrames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await clickCell(page, 0, 1);
    await press('ArrowDown', 6);
    await press('ArrowRight', 2);
    expect(await activeInView()).toBe(true);
    // The grid has measured its viewport at the larger size. A narrower window changes no height,
    // and a lower one does: each must be measured again.
    await page.setViewportSize({width: 560, height: 800});
    await nextFrames();
    await press('ArrowRight', 3);
    expect(await activeInView()).toBe(true);
    await page.setViewportSize({width: 560, height: 420});
    await nextFrames();
    await press('ArrowDown', 12);
    expect(await activeInView()).toBe(true);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('ScheduleGrid theme', () => {
  const look = (page: Page) =>
    page.evaluate(() => {
      const wrapper = document.querySelector('[data-grid-theme]') as HTMLElement;
      const cell = window.__grid?.getCell(1, 2) as HTMLElement;
      const style = getComputedStyle(cell);
      const header = getComputedStyle(document.querySelector('.slick-header-column') as Element);
      return {
        variant: wrapper.dataset.gridTheme,
        fontSize: style.fontSize,
        padding: `${style.paddingLeft} ${style.paddingTop}`,
        headerBackground: header.backgroundColor,
        zsMarked: window.__grid?.getCell(1, 7)?.classList.contains('zs-warning-cell'),
        badge: document.querySelector('.board-link-badge')?.textContent,
      };
    });

  it.each([
    {name: 'light', theme: 'light', scheme: 'dark', variant: 'light', header: 'oklch(0.967 0.0029 264.542)'},
    {name: 'dark', theme: 'dark', scheme: 'light', variant: 'dark', header: 'rgb(42, 48, 62)'},
    {name: 'system-dark', theme: 'system', scheme: 'dark', variant: 'system-dark', header: 'rgb(42, 48, 62)'},
  ] as const)('draws the $name variant and saves a screenshot', async ({name, theme, scheme, variant, header}) => {
    const {page, errors} = await openGrid(`theme=${theme}&demo=1`, {width: 1400, height: 800}, scheme);
    const seen = await look(page);
    expect(seen).toMatchObject({variant, fontSize: '14px', padding: '12px 8px', zsMarked: true, badge: '↳ DB2'});
    // Compared as painted pixels: the build may rewrite oklch() into an equivalent lab().
    const [actual, expected] = await page.evaluate(
      ([a, b]) => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 1;
        const context = canvas.getContext('2d', {willReadFrequently: true}) as CanvasRenderingContext2D;
        return [a, b].map((css) => {
          context.clearRect(0, 0, 1, 1);
          context.fillStyle = css as string;
          context.fillRect(0, 0, 1, 1);
          return [...context.getImageData(0, 0, 1, 1).data];
        });
      },
      [seen.headerBackground, header],
    );
    expect(
      actual?.every((channel, i) => Math.abs(channel - (expected?.[i] ?? -99)) <= 1),
      `${actual} vs ${expected}`,
    ).toBe(true);
    await clickCell(page, 4, 4, {button: 'right'});
    await page.locator('.kv-grid-menu').waitFor();
    await page.screenshot({path: path.join(artifactsDir('grid'), `grid-${name}.png`)});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('shrinks text and padding on a 700 px viewport', async () => {
    const {page, errors} = await openGrid('theme=light&demo=1', {width: 700, height: 800});
    expect(await look(page)).toMatchObject({fontSize: '11px', padding: '6px 4px'});
    await page.screenshot({path: path.join(artifactsDir('grid'), 'grid-700px.png')});
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('the banner above the grid', () => {
  it.each([
    ['desktop', {width: 1280, height: 900}],
    ['narrow', {width: 390, height: 844}],
  ])('"Board complete" replaces the guide without moving the rows under the pointer (%s)', async (name, viewport) => {
    const {page, errors} = await openGrid('banner=1&demo=1&rows=6', viewport);
    const rowTop = async () => (await cellBox(page, 3, 1)).y;
    const before = await rowTop();
    await page.evaluate(() => window.__setBoardComplete?.(true));
    await page.getByText('6 testable circuits verified.').waitFor();
    expect(await page.locator('[data-schedule-banner="complete"]').count()).toBe(1);
    expect(await rowTop()).toBe(before);
    // The guide stays laid out but hidden: neither seen, nor read out, nor reachable by Tab.
    expect(await page.getByRole('button', {name: 'Table guide'}).count()).toBe(0);
    const guide = page.locator('[data-table-guide]');
    expect(await guide.evaluate((node) => Number(getComputedStyle(node.parentElement!).opacity))).toBe(0);
    await page.screenshot({path: path.join(artifactsDir('grid'), `grid-board-complete-${name}.png`)});
    // And back: a board that is no longer complete does not move the rows either.
    await page.evaluate(() => window.__setBoardComplete?.(false));
    await page.getByRole('button', {name: 'Table guide'}).waitFor();
    expect(await rowTop()).toBe(before);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
