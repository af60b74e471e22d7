// The appliance schedule card on the grid harness, in Debian's Chromium: what
// the compositor makes of the grid inside its card.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'pat.vite.config.ts');

let harness: HarnessPage | undefined;
let browser: Browser;

beforeAll(async () => {
  harness = await startHarness(configFile, 'pat-grid');
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

async function open(pagePath: string): Promise<Page> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}});
  const page = await context.newPage();
  await page.goto(`${harness!.baseUrl}${pagePath}`);
  await page.waitForFunction(() => Boolean(window.__grid));
  await page.waitForSelector('.slick-cell');
  return page;
}

interface CdpLayer {
  layerId: string;
  backendNodeId?: number;
}

/** The compositor layers of the page, each with the class of the grid row its element lies in ("" outside rows). */
async function layersByRow(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.getDocument', {depth: -1});
  const layers = await new Promise<CdpLayer[]>((resolve) => {
    cdp.on('LayerTree.layerTreeDidChange', (event: {layers?: CdpLayer[]}) => {
      if (event.layers) resolve(event.layers);
    });
    // The tree is reported on the next frame; a change nobody sees asks for one.
    void cdp.send('LayerTree.enable').then(() => page.evaluate(() => (document.body.style.outline = '1px solid transparent')));
  });
  const rows: string[] = [];
  for (const layer of layers) {
    if (!layer.backendNodeId) continue;
    const {object} = await cdp.send('DOM.resolveNode', {backendNodeId: layer.backendNodeId});
    if (!object.objectId) continue;
    const {result} = await cdp.send('Runtime.callFunctionOn', {
      objectId: object.objectId,
      functionDeclaration: 'function () { const el = this instanceof Element ? this : this.parentElement; return el?.closest(".slick-row") ? "row" : ""; }',
      returnByValue: true,
    });
    rows.push(String(result.value));
  }
  return rows;
}

describe('appliance grid in its card', () => {
  it('keeps its rows in the scrolling pane: no row of the grid gets a compositor layer of its own', async () => {
    const page = await open('pat/index.html?rows=200');
    // A selected cell, as while typing: the grid's own state for the measured frames.
    const cell = await page.evaluate(() => {
      const rect = window.__grid?.getCell(0, 12)?.getBoundingClientRect();
      return rect ? {x: rect.x + rect.width / 2, y: rect.y + rect.height / 2} : null;
    });
    await page.mouse.click(cell!.x, cell!.y);
    const layers = await layersByRow(page);
    expect(layers.length).toBeGreaterThan(0);
    expect(layers.filter((where) => where === 'row')).toEqual([]);
    await page.context().close();
  });

  it("draws the open editor's ring over the row below it", async () => {
    const page = await open('pat/index.html?rows=200');
    const boxes = await page.evaluate(() => {
      const box = (row: number) => window.__grid?.getCell(row, 12)?.getBoundingClientRect();
      const edited = box(4);
      const below = box(5);
      return edited && below ? {x: edited.x, width: edited.width, y: edited.y + edited.height / 2, below: below.y} : null;
    });
    await page.mouse.click(boxes!.x + boxes!.width / 2, boxes!.y);
    // The top pixel line of the next row (a striped one, with a background of its own), inside
    // the ring's 3 px and clear of the caret.
    const line = {x: boxes!.x + 12, y: boxes!.below + 1, width: boxes!.width - 24, height: 1};
    const closed = await page.screenshot({clip: line});
    await page.keyboard.press('Enter');
    await page.waitForSelector('input.editor-text');
    const editing = await page.screenshot({clip: line, caret: 'hide'});
    expect(editing.equals(closed)).toBe(false);
    await page.keyboard.press('Escape');
    await page.waitForSelector('input.editor-text', {state: 'detached'});
    expect((await page.screenshot({clip: line})).equals(closed)).toBe(true);
    await page.context().close();
  });
});
