// The live link in the desktop shell under Xvfb, without hardware: the shell's own
// navigator.bluetooth talks BlueZ's D-Bus interface to a fake BlueZ on a private bus, which
// advertises an MFT-X1 and sends its real frames; its navigator.serial opens a
// pseudo-terminal into which a stand-in MFT 1741 writes a result frame. The live-link page
// (both links, the Veltrace menu, the overlay) is the web app the test build embeds.
import {spawn, type ChildProcess} from 'node:child_process';
import {once} from 'node:events';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createServer, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {createInterface} from 'node:readline';
import {promisify} from 'node:util';
import {execFile} from 'node:child_process';
import {afterAll, afterEach, beforeAll, expect, it} from 'vitest';
import {buildShellAround} from '../certificates/shellScenario.ts';
import {mft1741Frame, mftX1Frame, X1_SERVICES} from '../support/fakeInstruments.ts';

const ROOT = resolve(import.meta.dirname, '../..');
const PYTHON = '/usr/bin/python3';
const NOTIFY_CHARACTERISTIC = '88002302-0015-11e2-9e9a-111111111111';
const INDICATE_CHARACTERISTIC = '65333334-a115-11e2-9e9a-0800200ca100';

let work: string;
let binary: string;
const children: ChildProcess[] = [];

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'kelvanor-shell-instruments-'));
  const webDist = join(work, 'live-link');
  await promisify(execFile)(
    'npx',
    ['vite', 'build', '--config', join(import.meta.dirname, 'vite.config.ts'), '--outDir', webDist, '--emptyOutDir', '--logLevel', 'error'],
    {
      cwd: join(ROOT, 'web'),
      maxBuffer: 64 * 1024 * 1024,
    },
  );
  binary = await buildShellAround('shell-instruments-e2e', 'uk.co.kelvanor.instrumentstest.desktop', webDist);
}, 900_000);

afterEach(() => {
  for (const child of children.splice(0)) {
    if (child.exitCode === null && child.pid) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        child.kill('SIGKILL');
      }
    }
  }
});

afterAll(() => {
  if (work) rmSync(work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

/** Starts a helper in a process group of its own (killed with it) and reads its output lines. */
function start(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): {child: ChildProcess; line: () => Promise<string>; lines: string[]} {
  const child = spawn(command, args, {env, detached: true, stdio: ['ignore', 'pipe', 'pipe']});
  children.push(child);
  const lines: string[] = [];
  const waiting: ((line: string) => void)[] = [];
  createInterface({input: child.stdout!}).on('line', (line) => {
    lines.push(line);
    waiting.shift()?.(line);
  });
  let consumed = 0;
  const line = () => {
    if (consumed < lines.length) return Promise.resolve(lines[consumed++]!);
    return new Promise<string>((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`${command} ${args.join(' ')} printed nothing`)), 20_000);
      waiting.push((text) => {
        clearTimeout(timer);
        consumed += 1;
        done(text);
      });
    });
  };
  return {child, line, lines};
}

/** A private message bus; answers its address. */
async function privateBus(): Promise<string> {
  const bus = start('dbus-daemon', ['--session', '--nofork', '--address=unix:tmpdir=/tmp', '--print-address=1']);
  return bus.line();
}

/** A page of another origin: whatever the scenario finds there is posted back. */
async function remotePage(): Promise<{server: Server; url: string; report: Promise<Record<string, unknown>>}> {
  let deliver: (report: Record<string, unknown>) => void = () => undefined;
  const report = new Promise<Record<string, unknown>>((done) => (deliver = done));
  const server = createServer((request, response) => {
    if (request.method === 'POST') {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        deliver(JSON.parse(body));
        response.writeHead(204).end();
      });
      return;
    }
    response.writeHead(200, {'Content-Type': 'text/html'}).end('<!doctype html><title>elsewhere</title><p>another site</p>');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/elsewhere.html`, report};
}

/**
 * A scenario for the live-link page: `steps` run on the app's origin with `results`, `until`,
 * `state`, `openMenu`, `menuItem` and `readings` in scope; the results go to `reportPath`.
 * Then the window goes to `remoteUrl` (if given), where what the page of another origin gets
 * is posted back; without one the shell quits.
 */
function scenario(reportPath: string, steps: string, remoteUrl?: string): string {
  return `(() => {
  if (location.origin !== 'kelvanor://localhost') {
    window.addEventListener('load', async () => {
      const results = {bluetooth: typeof navigator.bluetooth, serial: typeof navigator.serial, bridge: typeof window.__KELVANOR_BRIDGE__};
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvanor;
      if (channel) {
        // Sent by hand, as a hostile page would: the shell must refuse the device channel here.
        results.requestPort = JSON.parse(await channel.postMessage(JSON.stringify({command: 'device:serial|request_port', args: {}})));
        results.requestDevice = JSON.parse(await channel.postMessage(JSON.stringify({command: 'device:bluetooth|request_device', args: {acceptAllDevices: true}})));
      }
      await fetch('/report', {method: 'POST', body: JSON.stringify(results)});
    }, {once: true});
    return;
  }
  window.addEventListener('load', async () => {
    const results = {};
    const until = async (what, test, ms = 45000) => {
      const end = Date.now() + ms;
      for (;;) {
        const value = await test();
        if (value) return value;
        if (Date.now() > end) throw new Error('timed out waiting for ' + what + '; state: ' + document.querySelector('[data-testid="state"]')?.textContent);
        await new Promise((r) => setTimeout(r, 100));
      }
    };
    const state = () => JSON.parse(document.querySelector('[data-testid="state"]')?.textContent || '{}');
    const readings = () => window.__readings.map((r) => ({type: r.type, value: r.value, unit: r.unit, circuitNumber: r.circuitNumber,
      phase: r.phase, testVoltage: r.testVoltage, secondaryValue: r.secondaryValue, secondaryUnit: r.secondaryUnit, raw: r.raw}));
    // Menus open on a primary-button press, as a pointer gives it.
    const openMenu = () => document.querySelector('[data-slot="veltrace-menu-trigger"]')
      .dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0, pointerType: 'mouse'}));
    const menuItem = async (tab, name) => {
      if (!document.querySelector('[data-slot="veltrace-menu"][data-state="open"]')) {
        await until('the menu to close', () => !document.querySelector('[data-slot="veltrace-menu"]'));
        openMenu();
      }
      (await until('the ' + tab + ' tab', () => [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === tab))).click();
      return until('the item ' + name, () => [...document.querySelectorAll('[role="menuitem"]')].find((i) => i.textContent.trim() === name));
    };
    try {
      await until('the live-link page', () => document.querySelector('[data-testid="state"]'));
      ${steps}
    } catch (error) {
      results.error = String(error);
    }
    await window.__KELVANOR_BRIDGE__.invoke('test:write', {path: ${JSON.stringify(reportPath)}, text: JSON.stringify(results)});
    ${remoteUrl ? `location.href = ${JSON.stringify(remoteUrl)};` : `await window.__KELVANOR_BRIDGE__.invoke('test:quit');`}
  }, {once: true});
})();`;
}

/** Runs the shell under a private Xvfb on a scenario, with a profile of its own; resolves when `done` does or the shell ends. */
async function runShell(
  name: string,
  steps: string,
  env: NodeJS.ProcessEnv,
  args: string[],
  remoteUrl?: string,
  done?: Promise<unknown>,
): Promise<Record<string, unknown>> {
  const report = join(work, `${name}.json`);
  const script = join(work, `${name}.js`);
  writeFileSync(script, scenario(report, steps, remoteUrl), {mode: 0o600});
  const home = mkdtempSync(join(work, 'home-'));
  const shell = start(join(ROOT, 'scripts/with-xvfb.sh'), [binary, `--test-script=${script}`, ...args], {
    ...process.env,
    ...env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    // No shader cache, which Mesa's helpers went on writing after the shell had gone.
    MESA_SHADER_CACHE_DISABLE: 'true',
  });
  let log = '';
  shell.child.stderr!.on('data', (chunk) => (log += chunk));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the shell did not finish ${name}; its log: ${log.slice(-2000)}`)), 100_000);
  });
  try {
    await Promise.race([done ?? once(shell.child, 'exit'), timeout]);
  } finally {
    clearTimeout(timer);
  }
  let seen: Record<string, unknown>;
  try {
    seen = JSON.parse(readFileSync(report, 'utf8'));
  } catch {
    throw new Error(`no report from ${name}; the shell's log: ${log.slice(-2000)}`);
  }
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}; the shell's log: ${log.slice(-2000)}`);
  return seen;
}

it('finds the MFT-X1 over BlueZ and the MFT 1741 on a serial port, and their readings arrive', async () => {
  const address = await privateBus();
  const frames = join(work, 'frames.json');
  writeFileSync(
    frames,
    JSON.stringify({
      [NOTIFY_CHARACTERISTIC]: [
        mftX1Frame({kind: 1, functionCode: 9, circuit: 3, phase: 1, continuity: 42}),
        mftX1Frame({kind: 4, functionCode: 2, circuit: 3, testVoltage: 500, range: 1, insulation: 299}),
        // Too short to be a reading: dropped, and the link stays up.
        mftX1Frame({kind: 1, length: 41}),
        mftX1Frame({kind: 5, functionCode: 11, circuit: 4, loopA: 35, faultCurrent: 150}),
      ],
      [INDICATE_CHARACTERISTIC]: [mftX1Frame({kind: 6, functionCode: 0, circuit: 4, phase: 7, rcdTenths: 3048})],
    }),
  );
  const bluez = start(PYTHON, [join(ROOT, 'e2e/support/fakeBluez.py'), address, frames]);
  expect(await bluez.line()).toBe('ready');
  const frameFile = join(work, 'frame-1741.txt');
  writeFileSync(
    frameFile,
    mft1741Frame({
      type: 'Loop Zs',
      results: [
        ['0.35', 'Ohm'],
        ['1200', 'A'],
      ],
      settings: ['L-PE', 'VOLTAGE = 230'],
    }),
  );
  const tester = start(PYTHON, [join(ROOT, 'e2e/support/ptyInstrument.py'), frameFile]);
  const port = await tester.line();
  expect(port).toMatch(/^\/dev\/pts\/\d+$/);

  const seen = await runShell(
    'live',
    `
      results.page = {bluetooth: typeof navigator.bluetooth, serial: typeof navigator.serial, secure: window.isSecureContext,
        available: await navigator.bluetooth.getAvailability()};
      await until('Bluetooth to be supported', () => state().ble.isSupported);
      (await menuItem('MFT-X1', 'Find my MFT-X1')).click();
      results.connected = await until('the MFT-X1 to connect', () => state().ble.status === 'connected' && state().ble.deviceName);
      await until('four readings', () => window.__readings.length >= 4);
      results.bleReadings = readings();
      // The fake tester drops the link after its frames: the page hears of it.
      results.afterDrop = await until('the dropped link', () => state().ble.status === 'disconnected' && state().ble);

      // The page gets only the services it asked for.
      const device = await navigator.bluetooth.requestDevice({filters: [{namePrefix: 'MFT'}], optionalServices: ['${X1_SERVICES[0]}']});
      await device.gatt.connect();
      results.services = (await device.gatt.getPrimaryServices()).map((s) => s.uuid);
      results.battery = await device.gatt.getPrimaryService(0x180f).then(() => 'found', (e) => e.name);
      device.gatt.disconnect();

      (await menuItem('MFT 1741', 'Select MFT Device')).click();
      results.paired = await until('the port to be chosen', () => state().serial.status === 'paired' && state().serial);
      (await menuItem('MFT 1741', 'Start Auto Sync')).click();
      const lights = new Set();
      await until('the 1741 reading', () => {
        lights.add(state().serial.light);
        return window.__readings.length >= 5;
      }, 60000);
      results.serialReading = readings()[4];
      // The tester hangs up after sending; the cycle goes on.
      await until('the session to end', () => {
        lights.add(state().serial.light);
        return state().serial.status === 'semaphore';
      });
      results.lights = [...lights];
      (await menuItem('MFT 1741', 'Stop Auto Sync')).click();
      results.stopped = await until('auto-sync to stop', () => !state().serial.semaphoreMode && state().serial);
      await menuItem('MFT 1741', 'Disconnect');
      // The Bluetooth reading comes first, and survived the dropped link.
      results.menuLast = document.querySelector('[data-slot="veltrace-last"]')?.textContent;`,
    {KELVANOR_TEST_BLUEZ_BUS: address, KELVANOR_TEST_SERIAL_PORTS: port},
    ['--test-device-choice=MFT-X1', `--test-device-choice=${port}`],
  );

  expect(seen.page).toEqual({bluetooth: 'object', serial: 'object', secure: true, available: true});
  expect(seen.connected).toBe('MFT-X1 202612');
  expect(seen.bleReadings).toEqual(
    [
      {type: 'Continuity R1+R2', value: '0.42', unit: 'Ω', circuitNumber: 3, phase: 'L1'},
      {type: 'Insulation IR L-PE', value: '299', unit: 'MΩ', circuitNumber: 3, testVoltage: '500'},
      {type: 'Loop Zs', value: '0.35', unit: 'Ω', circuitNumber: 4, secondaryValue: '1.50', secondaryUnit: 'kA'},
      {type: 'RCD', value: '>300', unit: 'ms', circuitNumber: 4, phase: 'P7'},
    ].map((reading) => expect.objectContaining(reading)),
  );
  expect(seen.afterDrop).toMatchObject({status: 'disconnected', deviceName: null, last: '>300'});
  expect(seen.services).toEqual([X1_SERVICES[0]]);
  expect(seen.battery).toBe('NotFoundError');
  expect(seen.paired).toMatchObject({status: 'paired', error: null, portInfo: {}});
  expect(seen.serialReading).toMatchObject({type: 'Loop Zs', value: '0.35', unit: 'Ohm', secondaryValue: '1200', secondaryUnit: 'A', testVoltage: '230'});
  expect(seen.lights).toEqual(expect.arrayContaining(['yellow', 'green', 'success']));
  expect(seen.stopped).toMatchObject({status: 'paired', light: 'off', last: '0.35'});
  expect(seen.menuLast).toBe('Last: RCD — >300 ms');
  // The stand-in tester saw its port opened raw at 9,600 baud, 8N1, before it sent.
  expect(tester.lines).toEqual([port, 'opened', 'sent', 'hung up']);
}, 240_000);

it('without BlueZ takes the "Bluetooth Not Available" path, and a page of another origin gets neither stand-in', async () => {
  // The bus is there, but nothing on it answers for org.bluez.
  const address = await privateBus();
  const remote = await remotePage();
  try {
    const seen = await runShell(
      'no-bluez',
      `
      results.page = {bluetooth: typeof navigator.bluetooth, serial: typeof navigator.serial, available: await navigator.bluetooth.getAvailability()};
      results.request = await navigator.bluetooth.requestDevice({filters: [{namePrefix: 'MFT'}]}).then(() => 'chosen', (e) => e.name + ': ' + e.message);
      // The serial picker is cancelled: the platform's not-found error, and the link stays as it was.
      results.requestPort = await navigator.serial.requestPort({}).then(() => 'chosen', (e) => e.name + ': ' + e.message);
      (await menuItem('MFT 1741', 'Select MFT Device')).click();
      await new Promise((r) => setTimeout(r, 500));
      results.serialAfterCancel = state().serial;
      await until('Bluetooth to be unsupported', () => !state().ble.isSupported);
      const item = await menuItem('MFT-X1', 'Find my MFT-X1');
      results.dimmed = item.hasAttribute('data-unavailable');
      item.click();
      results.toast = (await until('the toast', () => document.querySelector('[data-sonner-toast]'))).textContent;
      results.state = state().ble;`,
      {KELVANOR_TEST_BLUEZ_BUS: address},
      ['--test-device-choice=<cancel>'],
      remote.url,
      remote.report,
    );
    expect(seen.page).toEqual({bluetooth: 'object', serial: 'object', available: false});
    expect(seen.request).toBe('NotFoundError: Bluetooth adapter not available.');
    expect(seen.requestPort).toBe('NotFoundError: No port selected by the user.');
    expect(seen.serialAfterCancel).toMatchObject({status: 'disconnected', error: null, portInfo: null});
    expect(seen.dimmed).toBe(true);
    expect(seen.toast).toContain('Bluetooth Not Available');
    expect(seen.toast).toContain('Use the Kelvanor app or a Bluetooth-capable Chrome or Edge browser.');
    expect(seen.state).toMatchObject({status: 'disconnected', error: null, isSupported: false});

    const elsewhere = await remote.report;
    expect(elsewhere).toMatchObject({bluetooth: 'undefined', serial: 'undefined', bridge: 'undefined'});
    expect(elsewhere.requestPort).toEqual({ok: false, error: 'Command device:serial|request_port not allowed by ACL'});
    expect(elsewhere.requestDevice).toEqual({ok: false, error: 'Command device:bluetooth|request_device not allowed by ACL'});
  } finally {
    remote.server.close();
  }
}, 240_000);

it('with the adapter switched off, the menu asks for Bluetooth to be turned on', async () => {
  const address = await privateBus();
  const frames = join(work, 'no-frames.json');
  writeFileSync(frames, '{}');
  const bluez = start(PYTHON, [join(ROOT, 'e2e/support/fakeBluez.py'), address, frames, '--powered-off']);
  expect(await bluez.line()).toBe('ready');
  const seen = await runShell(
    'powered-off',
    `
      results.available = await navigator.bluetooth.getAvailability();
      (await menuItem('MFT-X1', 'Find my MFT-X1')).click();
      results.state = await until('the error', () => state().ble.status === 'error' && state().ble);
      results.shown = (await menuItem('MFT-X1', 'Retry connection')).parentElement.querySelector('[role="alert"]')?.textContent;`,
    {KELVANOR_TEST_BLUEZ_BUS: address},
    [],
  );
  expect(seen.available).toBe(true);
  expect(seen.state).toMatchObject({status: 'error', deviceName: null, error: 'Turn on Bluetooth in device settings and try again.'});
  expect(seen.shown).toBe('Turn on Bluetooth in device settings and try again.');
}, 240_000);
