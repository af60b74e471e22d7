// Renders every kit component in Debian's Chromium, light and dark, and keeps
// the screenshots as artefacts so the look can be checked by eye.
import {mkdir, stat} from 'node:fs/promises';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium, type Browser, type Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../..');
const artefacts = path.join(process.env.KELVANOR_ARTIFACTS_DIR ?? path.join(repoRoot, 'artifacts'), 'kit');
const configFile = path.join(here, 'vite.config.ts');

// Overlays to open one by one: trigger, the part that must appear, and the key that closes it.
const OVERLAYS = [
  {name: 'dialog', trigger: 'open-dialog', part: '[data-slot="dialog-content"]'},
  {name: 'alert-dialog', trigger: 'open-alert-dialog', part: '[data-slot="alert-dialog-content"]'},
  {name: 'sheet', trigger: 'open-sheet', part: '[data-slot="sheet-content"]'},
  {name: 'drawer', trigger: 'open-drawer', part: '[data-slot="drawer-content"]'},
  {name: 'popover', trigger: 'open-popover', part: '[data-slot="popover-content"]'},
  {name: 'dropdown-menu', trigger: 'open-menu', part: '[data-slot="dropdown-menu-content"]'},
  {name: 'select', trigger: 'open-select', part: '[data-slot="select-content"]'},
  {name: 'tooltip', trigger: 'open-tooltip', part: '[data-slot="tooltip-content"]', hover: true},
  {name: 'command', trigger: 'open-command', part: '[data-slot="command"]'},
  {name: 'date-picker', trigger: null, part: '[data-slot="calendar"] [role="grid"]'},
] as const;

const EXPECTED_SLOTS = [
  'button',
  'badge',
  'avatar',
  'avatar-fallback',
  'card',
  'card-header',
  'card-action',
  'card-footer',
  'alert',
  'progress',
  'progress-indicator',
  'skeleton',
  'separator',
  'scroll-area',
  'table-container',
  'table',
  'table-row',
  'input',
  'textarea',
  'label',
  'checkbox',
  'checkbox-indicator',
  'select-trigger',
  'icon-switch',
  'otp-slot',
  'calendar',
  'date-picker',
  'ai-orb',
  'glowing-shadow',
];

let harness: HarnessPage | undefined;
let browser: Browser;
let baseUrl = '';

beforeAll(async () => {
  await mkdir(artefacts, {recursive: true});
  harness = await startHarness(configFile, 'kit');
  baseUrl = harness.baseUrl;
  browser = await chromium.launch({
    executablePath: process.env.KELVANOR_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-background-networking', '--disable-dev-shm-usage'],
  });
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

async function openKit(theme: 'light' | 'dark', reducedMotion: 'reduce' | 'no-preference' = 'no-preference'): Promise<{page: Page; errors: string[]}> {
  const context = await browser.newContext({viewport: {width: 1280, height: 900}, colorScheme: theme, reducedMotion});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(`${baseUrl}?theme=${theme}`);
  await page.waitForSelector('[data-kit-section="Indicators"]');
  // Let entrance animations settle so the pictures are stable.
  await page.waitForTimeout(700);
  return {page, errors};
}

async function shoot(page: Page, name: string): Promise<void> {
  const file = path.join(artefacts, `${name}.png`);
  await page.screenshot({path: file, fullPage: !name.includes('--')});
  expect((await stat(file)).size).toBeGreaterThan(5_000);
}

describe.each(['light', 'dark'] as const)('kit in the %s scheme', (theme) => {
  it('renders every component with its tokens and saves the screenshots', async () => {
    const {page, errors} = await openKit(theme);

    const present = await page.evaluate((slots) => slots.filter((slot) => !document.querySelector(`[data-slot="${slot}"]`)), EXPECTED_SLOTS);
    expect(present, 'slots missing from the page').toEqual([]);

    // Compared as painted pixels: the build may rewrite oklch() into an equivalent lab().
    const colours = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 1;
      canvas.height = 1;
      const context = canvas.getContext('2d', {willReadFrequently: true}) as CanvasRenderingContext2D;
      const pixel = (css: string) => {
        context.clearRect(0, 0, 1, 1);
        context.fillStyle = css;
        context.fillRect(0, 0, 1, 1);
        return [...context.getImageData(0, 0, 1, 1).data];
      };
      const dark = document.documentElement.classList.contains('dark');
      const button = document.querySelector('[data-slot="button"]') as HTMLElement;
      return {
        body: pixel(getComputedStyle(document.body).backgroundColor),
        expectedBody: pixel(dark ? 'oklch(25.98% 0.0306 262.667)' : 'oklch(93.83% 0.0042 236.499)'),
        primaryButton: pixel(getComputedStyle(button).backgroundColor),
        expectedPrimary: pixel('oklch(63.97% 0.172 36.4421)'),
        buttonRadius: getComputedStyle(button).borderTopLeftRadius,
        buttonHeight: button.getBoundingClientRect().height,
      };
    });
    const near = (actual: number[], expected: number[]) =>
      expect(
        actual.every((channel, i) => Math.abs(channel - (expected[i] ?? -99)) <= 1),
        `${actual} vs ${expected}`,
      ).toBe(true);
    near(colours.body, colours.expectedBody);
    near(colours.primaryButton, colours.expectedPrimary);
    expect(colours.buttonRadius).toBe('10px');
    expect(colours.buttonHeight).toBe(36);

    await shoot(page, `kit-${theme}`);

    for (const overlay of OVERLAYS) {
      await page.keyboard.press('Escape');
      await page.mouse.move(1270, 890);
      if (overlay.trigger === null) {
        await page.getByRole('button', {name: 'Choose date'}).click();
      } else {
        const trigger = page.getByTestId(overlay.trigger);
        await trigger.scrollIntoViewIfNeeded();
        if ('hover' in overlay) await trigger.hover();
        else await trigger.click();
      }
      await page.waitForSelector(overlay.part, {state: 'visible'});
      await page.waitForTimeout(600);
      await shoot(page, `kit-${theme}--${overlay.name}`);
      await page.keyboard.press('Escape');
      await page.waitForTimeout(400);
    }

    await page.getByTestId('open-toasts').click();
    await page.waitForSelector('[data-sonner-toast]');
    await page.waitForTimeout(600);
    await shoot(page, `kit-${theme}--toasts`);

    await page.getByTestId('open-meter').click();
    await page.waitForSelector('.meter-viewport-glow[data-active="true"]');
    await page.waitForTimeout(1200);
    await shoot(page, `kit-${theme}--instrument-glow`);

    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('motion preferences in the browser', () => {
  it('stills plain dialogs but not alert dialogs under reduced motion, and switches the theme at once', async () => {
    const {page, errors} = await openKit('light', 'reduce');
    const overlayStyle = async (slot: string) =>
      page.evaluate((name) => {
        const style = getComputedStyle(document.querySelector(`[data-slot="${name}"]`) as Element);
        return {animation: style.animationName, blur: style.backdropFilter};
      }, slot);

    await page.getByTestId('open-dialog').click();
    await page.waitForSelector('[data-slot="dialog-content"]');
    expect(await overlayStyle('dialog-overlay')).toEqual({animation: 'none', blur: 'none'});
    expect((await overlayStyle('dialog-content')).animation).toBe('none');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-slot="dialog-content"]', {state: 'detached'});

    await page.getByTestId('open-alert-dialog').click();
    await page.waitForSelector('[data-slot="alert-dialog-content"]');
    const alertOverlay = await overlayStyle('alert-dialog-overlay');
    expect(alertOverlay.blur).toBe('blur(8px)');
    expect(alertOverlay.animation).toBe('kit-fade-in');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-slot="alert-dialog-content"]', {state: 'detached'});

    await page.getByRole('button', {name: 'Toggle theme'}).click();
    // No wait: reduced motion skips the view transition and its delay.
    expect(await page.evaluate(() => [document.documentElement.className, localStorage.getItem('kelvanor-kit-theme')])).toEqual(['dark', 'dark']);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('wipes the new theme in through a view transition and slides floating content from its anchor', async () => {
    const {page, errors} = await openKit('dark');
    await page.getByRole('button', {name: 'Toggle theme'}).click();
    await page.waitForFunction(() => document.documentElement.classList.contains('vt-theme'));
    await page.waitForFunction(() => !document.documentElement.classList.contains('vt-theme'));
    expect(await page.evaluate(() => document.documentElement.className)).toBe('light');

    await page.getByTestId('open-popover').click();
    const motion = await page.evaluate(() => {
      const content = document.querySelector('[data-slot="popover-content"]') as HTMLElement;
      const style = getComputedStyle(content);
      return {side: content.dataset.side, animation: style.animationName, duration: style.animationDuration, blur: style.backdropFilter};
    });
    // A browser that draws backdrop filters keeps the blurred, translucent surface.
    expect(motion).toEqual({side: 'bottom', animation: 'enter', duration: '0.15s', blur: 'blur(8px)'});
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
