// The two live instrument links, their menu, the auto-sync overlay and the
// meter glow in Chromium, against scripted fake instruments. Timers run on
// Playwright's clock, so the GATT waits, the watchdog and the traffic light
// take no real time.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, afterEach, beforeAll, describe, expect, it} from 'vitest';
import {launchChromium} from '../support/browser.ts';
import {installFakeInstruments, mft1741Frame, mftX1Frame, SPP_CLASS, X1_SERVICES, type FakeInstrumentOptions} from '../support/fakeInstruments.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const IPAD = 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const CHANNEL = 'The tester connected but could not send readings. Clear Network Pairing on the tester and try again.';
const DENIED = 'Bluetooth access was denied. Allow bluetooth access in your browser’s site settings, then try again.';
const NOT_CONNECTED = 'Could not connect to the Megger. Check that Network Connection is on and the tester is nearby, then try again.';

let harness: HarnessPage;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  harness = await startHarness(path.join(here, 'vite.config.ts'), 'instruments');
  browser = await launchChromium();
});
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
});
afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

interface HarnessState {
  ble: {status: string; deviceName: string | null; error: string | null; isSupported: boolean; last: string | null};
  serial: {
    status: string;
    error: string | null;
    isSupported: boolean;
    semaphoreMode: boolean;
    light: string;
    countdown: number;
    attempt: number;
    portInfo: unknown;
    last: string | null;
  };
}

async function open(options: FakeInstrumentOptions & {userAgent?: string; query?: string} = {}): Promise<Page> {
  const context = await browser.newContext({userAgent: options.userAgent, viewport: {width: 1100, height: 800}});
  contexts.push(context);
  await installFakeInstruments(context, options);
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(`${harness.baseUrl}${options.query ?? ''}`);
  await page.getByTestId('state').waitFor();
  // From here on the page's timers move only when a test runs the clock.
  await page.clock.pauseAt(Date.now() + 60_000);
  return page;
}

const state = async (page: Page): Promise<HarnessState> => JSON.parse((await page.getByTestId('state').textContent()) ?? '{}');
const record = (page: Page) => page.evaluate(() => window.__fakeInstruments.record());
const readings = (page: Page) =>
  page.evaluate(() => window.__readings.map((r) => ({type: r.type, value: r.value, unit: r.unit, stale: r.byRender !== r.latestRender})));
const poll = <T>(check: () => Promise<T>) => expect.poll(check, {timeout: 10_000});

async function menuItem(page: Page, name: string, tab: 'MFT-X1' | 'MFT 1741' = 'MFT-X1') {
  const menu = page.locator('[data-slot="veltrace-menu"]');
  if (!(await menu.and(page.locator('[data-state="open"]')).isVisible())) {
    // A menu still fading out after an item was chosen is not the open menu.
    await menu.waitFor({state: 'detached'});
    await page.locator('[data-slot="veltrace-menu-trigger"]').click();
  }
  await page.getByRole('tab', {name: tab}).click();
  return page.getByRole('menuitem', {name, exact: true});
}

/** Connects the MFT-X1 through the menu; the link waits 1 s after GATT under Linux. */
async function connectX1(page: Page): Promise<void> {
  await (await menuItem(page, 'Find my MFT-X1')).click();
  await poll(async () => (await state(page)).ble.status).toBe('connecting');
  await page.clock.runFor(1_000);
  await poll(async () => (await state(page)).ble.status).toBe('connected');
}

const notify = (page: Page, bytes: number[], characteristic = 0) =>
  page.evaluate(([b, c]) => window.__fakeInstruments.notify(b as number[], c as number), [bytes, characteristic] as const);

describe('Bluetooth LE link', () => {
  it('filters the picker by name, offers every device on an iPad, and subscribes to every notifying characteristic', async () => {
    const page = await open();
    await connectX1(page);
    const seen = await record(page);
    expect(seen.bluetoothRequests).toEqual([
      {filters: [{namePrefix: 'MFT-X1'}, {namePrefix: 'MFT'}, {namePrefix: 'Megger'}], optionalServices: [...X1_SERVICES]},
    ]);
    expect(seen.subscriptions.sort()).toEqual(['653333-indicate', '653333-notify', '880023-indicate', '880023-notify']);
    expect((await state(page)).ble).toMatchObject({deviceName: 'MFT-X1 101234567', error: null});
    await poll(() => page.locator('[data-slot="veltrace-menu-trigger"]').textContent()).toContain('MFT-X1 101234567');
    await page.clock.runFor(500); // toasts mount on a timer
    await poll(() => page.getByText('MFT-X1 connected').count()).toBe(1);
    await poll(() => page.locator('[data-meter-glow][data-active="true"]').count()).toBe(1);

    const ipad = await open({userAgent: IPAD});
    await (await menuItem(ipad, 'Find my MFT-X1')).click();
    await poll(async () => (await state(ipad)).ble.status).toBe('connected');
    expect((await record(ipad)).bluetoothRequests).toEqual([{acceptAllDevices: true, optionalServices: [...X1_SERVICES]}]);
  });

  it('turns each frame into one reading, in order, through the latest callback, and ignores short, malformed or split frames', async () => {
    const page = await open();
    await connectX1(page);
    await notify(page, mftX1Frame({kind: 1, functionCode: 9, continuity: 45, circuit: 3}));
    await notify(page, mftX1Frame({kind: 4, functionCode: 2, range: 1, insulation: 299, testVoltage: 500}), 3);
    await notify(page, mftX1Frame({kind: 6, rcdTenths: 3500}), 1);
    // Short, malformed and split: nothing comes of them and the link stays.
    await notify(page, mftX1Frame({kind: 1, continuity: 45, length: 41}));
    await notify(page, mftX1Frame({kind: 6, rcdTenths: 200, length: 58}));
    const loop = mftX1Frame({kind: 5, functionCode: 11, loopA: 0, loopB: 35, faultCurrent: 150});
    await notify(page, loop.slice(0, 40));
    await notify(page, loop.slice(40));
    await notify(page, mftX1Frame({kind: 5, functionCode: 12, loopA: 21}), 2);
    await poll(() => readings(page)).toEqual([
      {type: 'Continuity R1+R2', value: '0.45', unit: 'Ω', stale: false},
      {type: 'Insulation IR L-PE', value: '299', unit: 'MΩ', stale: false},
      {type: 'RCD', value: '>300', unit: 'ms', stale: false},
      {type: 'Loop Ze', value: '0.21', unit: 'Ω', stale: false},
    ]);
    expect((await state(page)).ble).toMatchObject({status: 'connected', last: '0.21'});
    await page.locator('[data-slot="veltrace-menu-trigger"]').click();
    await poll(() => page.locator('[data-slot="veltrace-last"]').textContent()).toBe('Last: Loop Ze — 0.21 Ω');
  });

  it('connects after two failed GATT attempts and gives up after three', async () => {
    const page = await open();
    await page.evaluate(() => window.__fakeInstruments.failGatt(2));
    await (await menuItem(page, 'Find my MFT-X1')).click();
    await poll(async () => (await record(page)).gattConnects).toBe(1);
    await page.clock.runFor(1_000); // the wait after the first failure
    await poll(async () => (await record(page)).gattConnects).toBe(2);
    expect((await state(page)).ble.status).toBe('connecting');
    await page.clock.runFor(2_000); // after the second
    await poll(async () => (await record(page)).gattConnects).toBe(3);
    await page.clock.runFor(1_000); // Linux settle
    await poll(async () => (await state(page)).ble.status).toBe('connected');

    const failing = await open();
    await failing.evaluate(() => window.__fakeInstruments.failGatt(3));
    await (await menuItem(failing, 'Find my MFT-X1')).click();
    await poll(async () => (await record(failing)).gattConnects).toBe(1);
    await failing.clock.runFor(1_000);
    await poll(async () => (await record(failing)).gattConnects).toBe(2);
    await failing.clock.runFor(2_000);
    await poll(async () => (await state(failing)).ble).toMatchObject({status: 'error', deviceName: null, error: NOT_CONNECTED});
    expect((await record(failing)).gattConnects).toBe(3);
    await poll(() => failing.locator('[data-slot="veltrace-menu-trigger"]').textContent()).toContain('Connection issue');
    // Retry from the error state.
    await (await menuItem(failing, 'Retry connection')).click();
    await failing.clock.runFor(1_000);
    await poll(async () => (await state(failing)).ble.status).toBe('connected');
  });

  it.each([
    ['no subscribable channel', {characteristics: 'plain-only' as const}, null, {status: 'error', error: CHANNEL}],
    ['a GATT drop during setup, three times', {}, 'drop', {status: 'error', error: NOT_CONNECTED}],
    ['a closed picker', {}, 'cancel', {status: 'disconnected', error: null}],
    ['a refused permission', {}, 'NotAllowedError: Permission to access Bluetooth was denied.', {status: 'error', error: DENIED}],
  ])('ends %s in the right state and text', async (_name, options, picker, expected) => {
    const page = await open(options);
    if (picker === 'drop') await page.evaluate(() => window.__fakeInstruments.dropDuringSetup(3));
    else if (picker) await page.evaluate((a) => window.__fakeInstruments.scriptBluetoothPicker(a), picker);
    await (await menuItem(page, 'Find my MFT-X1')).click();
    for (let i = 0; i < 4; i += 1) await page.clock.runFor(2_000);
    await poll(async () => (await state(page)).ble).toMatchObject({...expected, deviceName: null});
    if (expected.error) {
      await page.locator('[data-slot="veltrace-menu-trigger"]').click();
      await poll(() => page.getByRole('alert').filter({hasText: expected.error}).count()).toBe(1);
    }
  });

  it.each(['event', 'silent'] as const)('keeps the last reading over a drop (%s) and delivers each frame once after reconnecting', async (how) => {
    const page = await open();
    await connectX1(page);
    expect((await record(page)).wakeLockHeld).toBe(1);
    await notify(page, mftX1Frame({kind: 1, continuity: 10}));
    await poll(async () => (await readings(page)).length).toBe(1);
    await page.evaluate((h) => window.__fakeInstruments.drop(h), how);
    if (how === 'silent') {
      await page.clock.runFor(4_000);
      expect((await state(page)).ble.status).toBe('connected');
      await page.clock.runFor(1_000); // the 5 s watchdog
    }
    await poll(async () => (await state(page)).ble).toMatchObject({status: 'disconnected', deviceName: null, last: '0.10'});
    await poll(async () => (await record(page)).wakeLockHeld).toBe(0);
    await poll(() => page.locator('[data-meter-glow][data-active="true"]').count()).toBe(0);

    await connectX1(page);
    expect((await record(page)).wakeLockHeld).toBe(1);
    for (let c = 0; c < 4; c += 1) await notify(page, mftX1Frame({kind: 1, continuity: 20 + c}), c);
    await poll(async () => (await readings(page)).map((r) => r.value)).toEqual(['0.10', '0.20', '0.21', '0.22', '0.23']);

    await (await menuItem(page, 'Disconnect')).click();
    await poll(async () => (await state(page)).ble.status).toBe('disconnected');
    await poll(async () => (await record(page)).wakeLockHeld).toBe(0);
    await notify(page, mftX1Frame({kind: 1, continuity: 99}));
    await page.clock.runFor(10_000);
    expect((await readings(page)).length).toBe(5);
  });
});

async function selectPort(page: Page): Promise<void> {
  await (await menuItem(page, 'Select MFT Device', 'MFT 1741')).click();
  await poll(async () => (await state(page)).serial.status).toBe('paired');
}

/** Runs the yellow and green phases second by second, checking the light and countdown. */
async function throughGreen(page: Page): Promise<void> {
  for (const [light, countdown] of [
    ['yellow', 2],
    ['yellow', 1],
    ['green', 3],
    ['green', 2],
    ['green', 1],
  ] as const) {
    await poll(async () => (await state(page)).serial).toMatchObject({light, countdown});
    await page.clock.runFor(1_000);
  }
}

describe('serial link', () => {
  it('picks an SPP port, runs the lights, opens at 9600 8N1 with DTR and RTS, and gives one reading for a frame split over chunks', async () => {
    const page = await open();
    await selectPort(page);
    const seen = await record(page);
    expect(seen.serialRequests).toEqual([{allowedBluetoothServiceClassIds: [SPP_CLASS]}]);
    expect((await state(page)).serial.portInfo).toEqual({bluetoothServiceClassId: SPP_CLASS});
    expect(seen.wakeLockHeld).toBe(0);

    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await poll(async () => (await state(page)).serial).toMatchObject({status: 'semaphore', semaphoreMode: true});
    await poll(async () => (await record(page)).wakeLockHeld).toBe(1);
    await throughGreen(page);
    await poll(async () => (await state(page)).serial.status).toBe('reading');
    expect(await record(page)).toMatchObject({
      opens: [{baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none'}],
      signals: [{dataTerminalReady: true, requestToSend: true}],
    });
    // The frame over many chunks, with the two bytes of "Ω" split between two of them.
    const frame = mft1741Frame({type: 'Insulation L-E', results: [['>299', 'MΩ']]});
    const cut = new TextEncoder().encode(frame.slice(0, frame.indexOf('Ω'))).length + 1;
    await page.evaluate(
      ([f, c]) => {
        const bytes = Array.from(new TextEncoder().encode(f as string));
        for (let at = 0; at < bytes.length; at += c as number) window.__fakeInstruments.feedBytes(bytes.slice(at, at + (c as number)));
      },
      [frame, cut] as const,
    );
    await poll(() => readings(page)).toEqual([{type: 'Insulation L-E', value: '>299', unit: 'MΩ', stale: false}]);
    await page.evaluate(() => window.__fakeInstruments.endStream());
    await poll(async () => (await state(page)).serial).toMatchObject({status: 'semaphore', light: 'success'});
    expect(await page.evaluate(() => window.__fakeInstruments.portOpen())).toBe(false);
    await page.clock.runFor(2_000);
    await poll(async () => (await state(page)).serial).toMatchObject({light: 'yellow', countdown: 2});
  });

  it('returns to yellow after two failed opens', async () => {
    const page = await open();
    await selectPort(page);
    await page.evaluate(() => window.__fakeInstruments.failOpen(2));
    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await throughGreen(page);
    await poll(async () => (await state(page)).serial).toMatchObject({light: 'red', attempt: 1});
    await poll(() => page.locator('[data-slot="semaphore-attempts"]').textContent()).toBe('1/2');
    await page.clock.runFor(500);
    await poll(async () => (await state(page)).serial).toMatchObject({light: 'red', attempt: 0, countdown: 0});
    expect((await record(page)).opens).toHaveLength(2);
    await page.clock.runFor(1_000);
    await poll(async () => (await state(page)).serial).toMatchObject({light: 'yellow', countdown: 2, status: 'semaphore'});
  });

  it('stops during green at once, and a stop while reading lets the session end in "paired"', async () => {
    const page = await open();
    await selectPort(page);
    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await page.clock.runFor(2_000);
    await poll(async () => (await state(page)).serial.light).toBe('green');
    await (await menuItem(page, 'Stop Auto Sync', 'MFT 1741')).click();
    await poll(async () => (await state(page)).serial).toMatchObject({status: 'paired', semaphoreMode: false, light: 'off', countdown: 0});
    await page.clock.runFor(10_000);
    expect((await state(page)).serial.light).toBe('off');
    expect((await record(page)).opens).toHaveLength(0);
    await poll(async () => (await record(page)).wakeLockHeld).toBe(0);

    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await throughGreen(page);
    await poll(async () => (await state(page)).serial.status).toBe('reading');
    await (await menuItem(page, 'Stop Auto Sync', 'MFT 1741')).click();
    expect((await state(page)).serial.status).toBe('reading');
    await page.evaluate((f) => window.__fakeInstruments.feed(f), mft1741Frame({type: 'Continuity', results: [['0.41', 'Ohm']]}));
    await page.evaluate(() => window.__fakeInstruments.endStream());
    await poll(async () => (await state(page)).serial).toMatchObject({status: 'paired', error: 'Measurement received!', last: '0.41'});
    await page.clock.runFor(10_000);
    expect((await record(page)).opens).toHaveLength(1);
  });

  it.each(['disconnect', 'unmount'] as const)('leaves no timer, reader or open port after %s', async (how) => {
    const page = await open();
    await selectPort(page);
    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await throughGreen(page);
    await poll(async () => (await state(page)).serial.status).toBe('reading');
    if (how === 'disconnect') {
      await (await menuItem(page, 'Disconnect', 'MFT 1741')).click();
      await poll(async () => (await state(page)).serial).toMatchObject({status: 'disconnected', portInfo: null, semaphoreMode: false, light: 'off'});
    } else {
      await page.keyboard.press('Escape');
      await page.getByTestId('unmount').click();
    }
    await poll(() => page.evaluate(() => window.__fakeInstruments.portOpen())).toBe(false);
    await poll(async () => (await record(page)).wakeLockHeld).toBe(0);
    const opens = (await record(page)).opens.length;
    await page.clock.runFor(20_000);
    expect((await record(page)).opens.length).toBe(opens);
    expect(await page.locator('[data-slot="semaphore-overlay"]').count()).toBe(0);
  });

  it('treats a closed port picker as no choice and shows another failure', async () => {
    const page = await open();
    await page.evaluate(() => window.__fakeInstruments.scriptSerialPicker('cancel', 'SecurityError: Access denied.'));
    await (await menuItem(page, 'Select MFT Device', 'MFT 1741')).click();
    await poll(async () => (await record(page)).serialRequests.length).toBe(1);
    expect((await state(page)).serial).toMatchObject({status: 'disconnected', error: null});
    await (await menuItem(page, 'Select MFT Device', 'MFT 1741')).click();
    await poll(async () => (await state(page)).serial).toMatchObject({status: 'disconnected', error: 'Access denied.'});
  });
});

describe('menu and overlay', () => {
  it('shows the Bluetooth LE state first with both links active, and the overlay follows the light without taking clicks', async () => {
    const page = await open();
    const trigger = page.locator('[data-slot="veltrace-menu-trigger"]');
    await poll(() => trigger.textContent()).toBe('Veltrace');
    await selectPort(page);
    await poll(() => trigger.textContent()).toBe('MFT Paired');
    await (await menuItem(page, 'Start Auto Sync', 'MFT 1741')).click();
    await poll(() => trigger.textContent()).toBe('Auto Sync Active');
    const title = page.locator('[data-slot="semaphore-title"]');
    await poll(() => title.textContent()).toBe('Get Ready');
    await poll(() => page.locator('[data-slot="semaphore-countdown"]').textContent()).toBe('2s');
    await page.getByTestId('under-overlay').click();
    expect(await page.evaluate(() => document.body.dataset.clicked)).toBe('yes');
    await page.clock.runFor(2_000);
    await poll(() => title.textContent()).toBe('SEND NOW!');
    await poll(() => page.locator('[data-slot="semaphore-countdown"]').textContent()).toBe('3s');

    await connectX1(page);
    await poll(() => trigger.textContent()).toBe('MFT-X1 101234567');
    await menuItem(page, 'Disconnect', 'MFT 1741');
    await poll(() => page.locator('[data-live-dot]').count()).toBe(2);
    await page.keyboard.press('Escape');
    await page.clock.runFor(3_000);
    await poll(() => title.textContent()).toBe('Data Received!');
    await poll(() => trigger.textContent()).toBe('MFT-X1 101234567');
  });

  it('dims both items where the page has neither API, with the right toasts', async () => {
    const page = await open({mode: 'absent'});
    const state0 = await state(page);
    expect([state0.ble.isSupported, state0.serial.isSupported]).toEqual([false, false]);
    const find = await menuItem(page, 'Find my MFT-X1');
    expect(await find.getAttribute('data-unavailable')).not.toBeNull();
    await find.click();
    await page.clock.runFor(500);
    await poll(() => page.getByText('Bluetooth Not Available').count()).toBe(1);
    await poll(() => page.getByText('Use the Kelvanor app or a Bluetooth-capable Chrome or Edge browser.').count()).toBe(1);
    await (await menuItem(page, 'Select MFT Device', 'MFT 1741')).click();
    await page.clock.runFor(500);
    await poll(() => page.getByText('Browser Not Supported').count()).toBe(1);
  });

  it('sends an iPhone user without Web Bluetooth to the iPhone page of the guide', async () => {
    const page = await open({mode: 'absent', userAgent: IPHONE});
    await (await menuItem(page, 'Set up Bluetooth on iPhone / iPad')).click();
    const dialog = page.getByRole('dialog', {name: 'Connection Guide'});
    await dialog.waitFor();
    expect(await dialog.getByRole('button', {name: '3. iPhone / iPad Setup'}).getAttribute('aria-expanded')).toBe('true');
    expect(await dialog.getByRole('button', {name: '1. Enable Network on MFT-X1'}).getAttribute('aria-expanded')).toBe('false');
    await dialog.getByRole('tab', {name: 'MFT 1741'}).click();
    await poll(() => dialog.getByText('Guide for Megger MFT 1700/1800 series').count()).toBe(1);
    await poll(() => dialog.getByText('PRESS NOW! (You have 2 seconds)', {exact: false}).count()).toBe(0);
    await dialog.getByRole('button', {name: '2. How to Send Data (Daily Use)'}).click();
    await poll(() => dialog.getByText('PRESS NOW! (You have 2 seconds)', {exact: false}).count()).toBe(1);
  });

  it('stays closed while disabled', async () => {
    const page = await open({query: '?disabled=1'});
    const trigger = page.locator('[data-slot="veltrace-menu-trigger"]');
    expect(await trigger.isDisabled()).toBe(true);
    await trigger.click({force: true});
    expect(await page.locator('[data-slot="veltrace-menu"]').count()).toBe(0);
  });
});
