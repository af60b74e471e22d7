// An open menu in the desktop shell under Xvfb, as the window draws it: the
// menu's surface must cover the page beneath it. Without a GPU the shell's
// WebKit draws without compositing, where a backdrop filter is not drawn at
// all; a surface meant to be translucent behind a blur then lets the page
// show through the menu.
import {readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {PNG} from 'pngjs';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';
import {artifactsDir} from '../support/browser.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-menus-e2e', 'uk.co.kelvanor.menustest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

const SCREENSHOT = join(artifactsDir('app'), 'shell-user-menu-open.png');
/** The page element under the menu: pure red, so any of it seen through the surface shows. */
const UNDER = [255, 0, 0] as const;

interface Seen {
  error?: string;
  /** The open menu's box in CSS pixels, and the window's device scale. */
  box: {left: number; top: number; width: number; height: number};
  scale: number;
  /** The page's background colour, as painted (RGB). */
  background: [number, number, number];
  items: string[];
}

it("draws an open menu's surface over the page in the desktop shell, with nothing of the page showing through", async () => {
  const member = await createAccount(sql);
  const report = join(shell.work, 'report.json');
  const script = join(shell.work, 'scenario.js');
  writeFileSync(
    script,
    pageScenario(
      member,
      report,
      `
      const pause = (ms) => new Promise((r) => setTimeout(r, ms));
      await goAndStay('/dashboard');
      openMenu(await until('the user menu button', () => document.getElementById('user-menu-trigger')));
      const menu = await until('the open user menu', () => document.querySelector('[data-slot="dropdown-menu-content"][data-state="open"]'));
      // The opening motion is 150 ms; the software-drawn window can take longer to settle.
      await pause(1500);
      const box = menu.getBoundingClientRect();
      // A block of the page's own content exactly under the menu.
      const block = document.createElement('div');
      block.style.cssText = 'position:fixed;z-index:1;background:rgb(${UNDER.join(',')});left:' + box.left + 'px;top:' + box.top + 'px;width:' + box.width + 'px;height:' + box.height + 'px';
      (document.querySelector('main') ?? document.body).append(block);
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 1;
      const paint = canvas.getContext('2d');
      paint.fillStyle = getComputedStyle(document.body).backgroundColor;
      paint.fillRect(0, 0, 1, 1);
      results.background = [...paint.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      results.box = {left: box.left, top: box.top, width: box.width, height: box.height};
      results.scale = window.devicePixelRatio;
      results.items = [...menu.querySelectorAll('[role="menuitem"]')].map((el) => el.textContent.trim());
      await pause(1000);
      await screenshot(${JSON.stringify(SCREENSHOT)});`,
    ),
    {mode: 0o600},
  );
  await runShell(shell, script, join(shell.work, 'unused.pdf'));

  const seen = JSON.parse(readFileSync(report, 'utf8')) as Seen;
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  expect(seen.items).toContain('Log out');

  // Every pixel inside the menu's box, a few pixels in from its rounded border.
  const png = PNG.sync.read(readFileSync(SCREENSHOT));
  const inset = 4;
  const [x0, y0] = [Math.ceil((seen.box.left + inset) * seen.scale), Math.ceil((seen.box.top + inset) * seen.scale)];
  const [x1, y1] = [Math.floor((seen.box.left + seen.box.width - inset) * seen.scale), Math.floor((seen.box.top + seen.box.height - inset) * seen.scale)];
  expect(x1 - x0).toBeGreaterThan(50);
  expect(y1 - y0).toBeGreaterThan(50);
  let surface = 0;
  let pageShowing = 0;
  let all = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const at = (y * png.width + x) * 4;
      const [r, g, b] = [png.data[at]!, png.data[at + 1]!, png.data[at + 2]!];
      all++;
      // The surface is the page's background colour, nearly opaque.
      if (Math.max(Math.abs(r - seen.background[0]), Math.abs(g - seen.background[1]), Math.abs(b - seen.background[2])) <= 24) surface++;
      // The red block beneath, tinting the pixel.
      if (r - Math.max(g, b) > 60) pageShowing++;
    }
  }
  // Text, icons and separators make up the rest of the menu (the red of "Log out" among them).
  expect(surface / all, 'share of the menu drawn in its surface colour').toBeGreaterThan(0.7);
  expect(pageShowing / all, 'share of the menu showing the page beneath').toBeLessThan(0.05);
}, 420_000);
