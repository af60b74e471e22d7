// The EICR circuit schedule (step 5) in the desktop shell under Xvfb: the
// Chromium tests' board typed and filled through the shell's WebKit, the rows
// in PostgreSQL as typed, a screenshot of the grid, and the instrument menu as
// the shell's own Bluetooth and serial objects leave it: serial live, and
// Bluetooth live only where BlueZ has an adapter.
import {readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {circuitColumnIndex} from '../../web/schedules/circuitGridColumns.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';
import {artifactsDir} from '../support/browser.ts';
import {comparable, DESCRIPTIONS, FILLED_ROW, HEADER_FILLS, storedRows, TYPED_CELLS, TYPED_ROW} from './typedBoard.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-schedule-e2e', 'uk.co.kelvanor.scheduletest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true});
});

const WAYS = DESCRIPTIONS.length;
const SCREENSHOT = join(artifactsDir('schedule'), 'shell-schedule-30-ways.png');
/** Keys whose cell shows the stored text as it is (ticks draw a mark instead). */
const TEXT_KEYS = TYPED_CELLS.map(([key]) => key).filter((key) => !['polarityOk', 'rcdTest_testButtonOk', 'afddTest_testButtonOk'].includes(key));

interface MenuItem {
  text: string;
  unavailable: boolean;
  dimmed: boolean;
}
interface Toast {
  type: string | null;
  title: string;
  description: string;
}
interface MenuTab {
  items: MenuItem[];
  /** The toast a press on the tab's connect item raised; pressed only where the page lacks the link's API. */
  toast?: Toast;
}
interface Seen {
  error?: string;
  /** The browser APIs the page has, as the instrument links test them. */
  apis: {bluetooth: boolean; serial: boolean; objects: [boolean, boolean]};
  menu: {label: string; tone: string | undefined; tabs: Record<'MFT-X1' | 'MFT 1741', MenuTab>};
  /** Cell texts the grid showed, by row and key. */
  shown: Record<string, Record<string, string>>;
  saveState: string;
  stages?: Record<string, number>;
}

/**
 * Where the page lacks a link's API, or the host has no Bluetooth adapter, the
 * menu must say so: the connect item dimmed, and a press explains with its own
 * error toast.
 */
function expectLinkUnavailable(tab: MenuTab, item: string, toast: Omit<Toast, 'type'>): void {
  expect(tab.items).toEqual([
    {text: item, unavailable: true, dimmed: true},
    {text: 'Connection Guide', unavailable: false, dimmed: false},
  ]);
  expect(tab.toast).toEqual({type: 'error', ...toast});
}

/**
 * Where the page has the link's API and the host can use it, the item is
 * live. It is not pressed: that starts a real device search.
 */
function expectLinkAvailable(tab: MenuTab, item: string): void {
  expect(tab.items).toEqual([
    {text: item, unavailable: false, dimmed: false},
    {text: 'Connection Guide', unavailable: false, dimmed: false},
  ]);
  expect(tab.toast).toBeUndefined();
}

it('types and fills a 30-way board in the desktop shell, stores it as typed, and shows the instrument menu as the shell offers the links', async () => {
  const admin = await createAccount(sql);
  const reportId = `shellsched-${admin.companyId.slice(0, 8)}`;
  const boardId = `${reportId}-db1`;
  const part7 = {
    systemTypeAndEarthing: {tncs: true},
    supplyParameters: {nominalVoltageLineToEarthV: '230', externalEarthFaultLoopImpedanceZeOhms: '0.35', prospectiveFaultCurrentPfcKA: '1.2'},
  };
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${reportId}-client`}, ${admin.id}, 'Shell Schedule Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: reportId,
    creatorId: admin.id,
    assigneeId: admin.id,
    clientId: `${reportId}-client`,
    companyId: admin.companyId,
    createdAt: new Date().toISOString(),
    siteAddress: '4 Test Street, Leeds',
    serial_number: '26351-SS',
    certificateRevision: 'AM4',
    part7_supply_earthing: sql.json(part7),
  } as never)}`;
  await sql`INSERT INTO "distribution_boards" ("id", "reportId", "designation", "order", "phaseConfiguration") VALUES (${boardId}, ${reportId}, 'DB1', 1, '1')`;

  const col = Object.fromEntries(TYPED_CELLS.map(([key]) => [key, circuitColumnIndex(key)]));
  for (const key of ['circuitNumber', 'description']) col[key] = circuitColumnIndex(key);
  const report = join(shell.work, 'report.json');
  const script = join(shell.work, 'scenario.js');
  rmSync(SCREENSHOT, {force: true});
  writeFileSync(
    script,
    pageScenario(
      admin,
      report,
      `
      const COL = ${JSON.stringify(col)};
      // How long each stage took, so a slow or stuck run can be read from its report.
      const started = Date.now();
      const mark = (stage) => { (results.stages ??= {})[stage] = Date.now() - started; };
      const pause = (ms) => new Promise((r) => setTimeout(r, ms));
      const root = () => document.querySelector('.circuit-schedule-grid');
      await goAndStay('/eicr/${reportId}/step/5');
      // The schedule card mounts once it is near the viewport.
      const layout = await until('the layout button', () => {
        if (!onPath('/eicr/${reportId}/step/5')) return null;
        document.querySelector('[data-deferred-section="circuit schedule"]')?.scrollIntoView({block: 'center'});
        const button = byText('button', 'Setup Board Layout');
        return button && !button.disabled ? button : null;
      }, 240000);
      mark('opened');

      // ${WAYS} ways through the layout form.
      layout.click();
      (await until('the ways value', () => document.querySelector('button[aria-label^="Edit number of ways"]'))).click();
      const ways = await until('the ways field', () => document.querySelector('input[aria-label="Number of ways"]'));
      type(ways, '${WAYS}');
      press(ways, 'Enter');
      await until('${WAYS} ways chosen', () => document.querySelector('button[aria-label="Edit number of ways, ${WAYS}"]'));
      byText('button', 'Generate Layout').click();
      await until('the first row', () => root()?.querySelector('.slick-row[data-row="0"] .slick-cell'), 60000);
      // The rows show at once, but the grid takes no keys until the layout is on the device, as its toast says.
      await until('the layout saved', () => [...document.querySelectorAll('[data-sonner-toast]')].some((el) => el.textContent.includes('Board layout saved on this device')), 60000);
      mark('generated');

      // Cells are reached as a user reaches them: a click on the first row's No, then arrow keys,
      // which scroll the grid to the active cell.
      const offset = root().querySelector('.slick-cell.kv-row-header') ? 1 : 0;
      const activeCell = () => root().querySelector('.slick-cell.active');
      const where = (cell) => ({row: Number(cell.closest('.slick-row').dataset.row), col: Number(/\\bl(\\d+)\\b/.exec(cell.className)[1]) - offset});
      const goTo = async (row, col) => {
        if (!activeCell()) {
          (await until('the first No cell', () => root().querySelector('.slick-row[data-row="0"] .slick-cell.l' + (COL.circuitNumber + offset)))).click();
          await until('an active cell', activeCell);
        }
        for (let step = 0; step < 200; step++) {
          const at = where(activeCell());
          if (at.row === row && at.col === col) return activeCell();
          press(activeCell(), at.row < row ? 'ArrowDown' : at.row > row ? 'ArrowUp' : at.col < col ? 'ArrowRight' : 'ArrowLeft');
          await pause(0);
        }
        throw new Error('could not reach cell ' + row + ',' + col);
      };
      // The first key opens the editor; the text lands in it, and Enter writes it.
      const typeCell = async (row, col, text) => {
        press(await goTo(row, col), text[0]);
        const editor = await until('the editor of ' + row + ',' + col, () => activeCell()?.querySelector('input.editor-text'));
        type(editor, text);
        press(editor, 'Enter');
        await until('the editor to close', () => !root().querySelector('.slick-cell input.editor-text'));
      };
      const shownAt = async (row, col) => (await goTo(row, col)).textContent.trim();
      const newToast = async (known) => {
        const toast = await until('a new toast', () => [...document.querySelectorAll('[data-sonner-toast]')].find((el) => !known.includes(el)), 30000);
        return {type: toast.getAttribute('data-type'), title: toast.querySelector('[data-title]')?.textContent.trim() ?? '',
          description: toast.querySelector('[data-description]')?.textContent.trim() ?? ''};
      };

      // The instrument menu, read as the links read the page: Bluetooth needs the API in a secure
      // context and, where the host can say so, an adapter (the desktop shell answers through BlueZ).
      const bluetooth = 'bluetooth' in navigator && window.isSecureContext
        && (navigator.bluetooth.getAvailability ? await navigator.bluetooth.getAvailability().catch(() => false) : true);
      results.apis = {bluetooth, serial: 'serial' in navigator, objects: ['bluetooth' in navigator, 'serial' in navigator]};
      const trigger = await until('the instrument menu', () => {
        const button = document.querySelector('[data-slot="veltrace-menu-trigger"]');
        return button && !button.disabled ? button : null;
      });
      results.menu = {label: trigger.textContent.trim(), tone: trigger.querySelector('[data-slot="veltrace-dot"]')?.dataset.tone, tabs: {}};
      for (const [tab, item, api] of [['MFT-X1', 'Find my MFT-X1', results.apis.bluetooth], ['MFT 1741', 'Select MFT Device', results.apis.serial]]) {
        openMenu(trigger);
        const menu = await until('the open menu', () => document.querySelector('[data-slot="veltrace-menu"]'));
        if (tab !== 'MFT-X1') byText('[data-slot="veltrace-menu"] [role="tab"]', tab).click();
        await until('the ' + tab + ' tab', () => byText('[data-slot="veltrace-menu"] [role="tab"]', tab)?.getAttribute('aria-selected') === 'true'
          && byText('[data-slot="veltrace-menu"] [role="menuitem"]', item));
        const items = [...menu.querySelectorAll('[role="menuitem"]')].map((el) => ({text: el.textContent.trim(),
          unavailable: el.hasAttribute('data-unavailable'), dimmed: el.classList.contains('opacity-50')}));
        results.menu.tabs[tab] = {items};
        if (!api) {
          const known = [...document.querySelectorAll('[data-sonner-toast]')];
          byText('[data-slot="veltrace-menu"] [role="menuitem"]', item).click();
          results.menu.tabs[tab].toast = await newToast(known);
        } else {
          press(menu, 'Escape');
        }
        await until('the menu to close', () => !document.querySelector('[data-slot="veltrace-menu"]'));
      }
      mark('menu');

      // The board typed: a description on every way, one row through every column type, a device type alone.
      for (const [row, text] of ${JSON.stringify(DESCRIPTIONS)}.entries()) await typeCell(row, COL.description, text);
      for (const [key, value] of ${JSON.stringify(TYPED_CELLS)}) {
        if (value === null) continue;
        // A press on a tick cell toggles it; any other cell takes the typed text.
        if (value === ' ') (await goTo(0, COL[key])).click();
        else await typeCell(0, COL[key], value);
      }
      await typeCell(1, COL.opd_type, '2');
      mark('typed');

      // Whole columns from their headers, blanks only.
      for (const [key, title, value] of ${JSON.stringify(HEADER_FILLS)}) {
        await goTo(0, COL[key]);
        const header = root().querySelector('.slick-header-column[title="' + title + '"]');
        if (!header) throw new Error('no header ' + title);
        for (const kind of ['mousedown', 'mouseup', 'click']) header.dispatchEvent(new MouseEvent(kind, {bubbles: true, cancelable: true, button: 0}));
        const field = await until('the fill dialog of ' + title, () => document.querySelector('[role="dialog"] #column-fill-value'));
        type(field, value);
        (await until('Fill blanks', () => [...document.querySelectorAll('[role="dialog"] button')].find((b) => /^Fill blanks \\(\\d+\\)$/.test(b.textContent.trim()) && !b.disabled))).click();
        await until('the fill dialog to close', () => !document.querySelector('[role="dialog"] #column-fill-value'));
      }
      mark('filled');

      // What the grid shows, read back from its cells.
      results.shown = {0: {}, 1: {}, 2: {}, ${WAYS - 1}: {}};
      for (const key of ${JSON.stringify(TEXT_KEYS)}) results.shown[0][key] = await shownAt(0, COL[key]);
      for (const key of ['opd_bsEn', 'opd_type', 'opd_capacityKa']) results.shown[1][key] = await shownAt(1, COL[key]);
      for (const key of ${JSON.stringify(Object.keys(FILLED_ROW))}) results.shown[${WAYS - 1}][key] = await shownAt(${WAYS - 1}, COL[key]);
      for (const row of [0, 1, 2, ${WAYS - 1}]) results.shown[row].description = await shownAt(row, COL.description);
      results.shown[${WAYS - 1}].circuitNumber = await shownAt(${WAYS - 1}, COL.circuitNumber);

      // The picture with the top of the grid in view, then every write on the server before the shell quits.
      await goTo(0, COL.circuitNumber);
      // The card's title and controls just below the app's sticky header.
      const card = document.querySelector('[data-testid="circuit-schedule-card"]');
      window.scrollBy(0, card.getBoundingClientRect().top - (document.querySelector('header')?.getBoundingClientRect().bottom ?? 0) - 8);
      await pause(1500);
      await screenshot(${JSON.stringify(SCREENSHOT)});
      let since = 0;
      results.saveState = await until('every change synced', () => {
        const state = document.querySelector('[data-slot="auto-save-indicator"]')?.textContent.trim();
        if (state !== 'Synced') since = 0;
        else since ||= Date.now();
        return since > 0 && Date.now() - since >= 3000 ? state : null;
      }, 120000);
      mark('synced');`,
    ),
    {mode: 0o600},
  );
  // Software rendering under Xvfb, beside the other suites, makes the first open of the editor slow.
  await runShell(shell, script, join(shell.work, 'unused.pdf'), 600_000);

  const seen = JSON.parse(readFileSync(report, 'utf8')) as Seen;
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error} (stages at ms: ${JSON.stringify(seen.stages)})`);

  // The instrument menu: the shell gives the app both device objects; the
  // Bluetooth item is live only on a machine whose BlueZ has an adapter.
  expect(seen.apis.objects).toEqual([true, true]);
  expect(seen.apis.serial).toBe(true);
  expect(seen.menu).toMatchObject({label: 'Veltrace', tone: 'muted'});
  const x1 = seen.menu.tabs['MFT-X1'];
  const serial = seen.menu.tabs['MFT 1741'];
  if (seen.apis.bluetooth) expectLinkAvailable(x1, 'Find my MFT-X1');
  else
    expectLinkUnavailable(x1, 'Find my MFT-X1', {
      title: 'Bluetooth Not Available',
      description: 'Use the Kelvanor app or a Bluetooth-capable Chrome or Edge browser.',
    });
  if (seen.apis.serial) expectLinkAvailable(serial, 'Select MFT Device');
  else
    expectLinkUnavailable(serial, 'Select MFT Device', {
      title: 'Browser Not Supported',
      description: 'Veltrace requires Chrome on Android, Windows, or Linux. macOS and iOS are not supported.',
    });

  // The board in PostgreSQL as typed, and as the shell's grid showed it.
  expect(seen.saveState).toBe('Synced');
  const stored = await storedRows(sql, boardId);
  expect(stored).toHaveLength(WAYS);
  expect(stored.map((row) => row.circuitNumber)).toEqual(Array.from({length: WAYS}, (_, i) => String(i + 1)));
  expect(stored.map((row) => row.description)).toEqual(DESCRIPTIONS);
  expect(stored[0]).toMatchObject({...TYPED_ROW, description: DESCRIPTIONS[0], comments: 'All good'});
  expect(stored[1]).toMatchObject({opd_bsEn: '3871', opd_type: '2', opd_capacityKa: '4.5', opd_ratingA: '6'});
  for (const row of stored.slice(2)) expect(row).toMatchObject(FILLED_ROW);
  for (const [row, shown] of Object.entries(seen.shown)) {
    const record = comparable(stored[Number(row)]!);
    expect(shown, `row ${row} as shown`).toEqual(Object.fromEntries(Object.keys(shown).map((key) => [key, String(record[key] ?? '')])));
  }
  expect(await sql`SELECT "numWays", "phaseConfiguration" FROM "distribution_boards" WHERE "id" = ${boardId}`).toEqual([
    {numWays: WAYS, phaseConfiguration: '1'},
  ]);
  expect(statSync(SCREENSHOT).size).toBeGreaterThan(20_000);
}, 900_000);
