// Fake Megger instruments for tests: Node encoders that build the MFT-X1's
// notification frames and the MFT 1741's result frames from their byte and
// tag tables, and an init script that gives a Chromium page a scripted
// Web Bluetooth, Web Serial and counting wake lock in their place.
import type {BrowserContext} from 'playwright-core';

export const X1_SERVICES = ['88002301-0015-11e2-9e9a-111111111111', '65333333-a115-11e2-9e9a-0800200ca100'] as const;
export const SPP_CLASS = '00001101-0000-1000-8000-00805f9b34fb';

export interface MftX1FrameFields {
  /** Test kind byte: 1 continuity, 4 insulation, 5 loop, 6 RCD. */
  kind: number;
  functionCode?: number;
  circuit?: number;
  phase?: number;
  /** Frame length in bytes; fields past it are cut off. */
  length?: number;
  /** Continuity, hundredths of an ohm (byte 61). */
  continuity?: number;
  /** Insulation test voltage in volts (16-bit at 43). */
  testVoltage?: number;
  /** Insulation range code (byte 48): 1 MΩ, 2 kΩ, other Ω. */
  range?: number;
  /** Insulation resistance (16-bit at 49). */
  insulation?: number;
  /** Loop impedance A, hundredths (byte 48). */
  loopA?: number;
  /** Loop impedance B, hundredths (byte 64). */
  loopB?: number;
  /** Prospective fault current, hundredths of a kA (byte 56). */
  faultCurrent?: number;
  /** RCD trip time, tenths of a millisecond (16-bit at 57). */
  rcdTenths?: number;
}

/** One MFT-X1 notification value, little-endian, 65 bytes unless a length is given. */
export function mftX1Frame(fields: MftX1FrameFields): number[] {
  const full = new Uint8Array(65);
  const view = new DataView(full.buffer);
  view.setUint8(3, fields.kind);
  view.setUint8(38, fields.circuit ?? 0);
  view.setUint8(39, fields.phase ?? 0);
  view.setUint8(41, fields.functionCode ?? 0);
  if (fields.testVoltage !== undefined) view.setUint16(43, fields.testVoltage, true);
  if (fields.range !== undefined) view.setUint8(48, fields.range);
  if (fields.loopA !== undefined) view.setUint8(48, fields.loopA);
  if (fields.insulation !== undefined) view.setUint16(49, fields.insulation, true);
  if (fields.faultCurrent !== undefined) view.setUint8(56, fields.faultCurrent);
  if (fields.rcdTenths !== undefined) view.setUint16(57, fields.rcdTenths, true);
  if (fields.continuity !== undefined) view.setUint8(61, fields.continuity);
  if (fields.loopB !== undefined) view.setUint8(64, fields.loopB);
  return Array.from(full.subarray(0, fields.length ?? 65));
}

export interface Mft1741FrameFields {
  type?: string;
  /** Result pairs (value, unit) in the order sent. */
  results: readonly (readonly [string, string])[];
  settings?: readonly string[];
  rcdType?: string;
  origin?: string;
}

const quoted = (text: string) => `"${text}"`;

/** One MFT 1741 result frame: a header block and a result block, each closed by the marker. */
export function mft1741Frame(fields: Mft1741FrameFields): string {
  const header = [
    fields.type !== undefined ? `[RESULT_TYPE ${quoted(fields.type)}]` : '',
    ...(fields.settings ?? []).map((s) => `[DESCRIPTIVE_VAR ${quoted(s)}]`),
    fields.rcdType !== undefined ? `[RCD_TYPE ${fields.rcdType}]` : '',
    fields.origin !== undefined ? `[ORIGIN ${fields.origin}]` : '',
  ].filter(Boolean);
  const results = fields.results.map(([value, unit]) => `[RESULT_VALUE ${value}][RESULT_UNIT ${unit}]`);
  return `[BLob]\r\n${header.join('\r\n')}\r\n[/BLob]\r\n[BLob]\r\n${results.join('\r\n')}\r\n[/BLob]\r\n`;
}

export interface FakeInstrumentOptions {
  /** "absent" gives the page neither Web Bluetooth nor Web Serial, as in WebKitGTK. */
  mode?: 'present' | 'absent';
  deviceName?: string | null;
  /** Which of the tester's two services the device offers. */
  services?: readonly string[];
  /** Characteristics per service: notify, indicate, plain, or none subscribable. */
  characteristics?: 'all' | 'plain-only';
}

/** What a test reads back from the page's fakes. */
export interface FakeInstrumentRecord {
  bluetoothRequests: unknown[];
  gattConnects: number;
  subscriptions: string[];
  serialRequests: unknown[];
  opens: unknown[];
  signals: unknown[];
  closes: number;
  wakeLockHeld: number;
  wakeLockRequests: number;
}

/** The controller the init script leaves on `window.__fakeInstruments`. */
export interface FakeInstrumentController {
  /** Answers of the next pickers, in order: "device"/"port" (default), "cancel" or an error "Name: message". */
  scriptBluetoothPicker(...answers: string[]): void;
  scriptSerialPicker(...answers: string[]): void;
  failGatt(times: number): void;
  /** Make the next GATT connections report themselves disconnected right after connecting. */
  dropDuringSetup(times: number): void;
  failOpen(times: number): void;
  /** Send a notification value on the subscribed characteristic (index into the subscribed list). */
  notify(bytes: number[], characteristic?: number): void;
  drop(how: 'event' | 'silent'): void;
  /** Feed text to the open serial port, cut into chunks of the given byte size. */
  feed(text: string, chunkSize?: number): void;
  feedBytes(bytes: number[]): void;
  endStream(): void;
  failStream(): void;
  portOpen(): boolean;
  record(): FakeInstrumentRecord;
}

declare global {
  interface Window {
    __fakeInstruments: FakeInstrumentController;
  }
}

/** Runs in the page before its scripts; self-contained, since it is serialised into the page. */
function fakeInstrumentsInit(options: FakeInstrumentOptions): void {
  const services = options.services ?? ['88002301-0015-11e2-9e9a-111111111111', '65333333-a115-11e2-9e9a-0800200ca100'];
  const record = {
    bluetoothRequests: [] as unknown[],
    gattConnects: 0,
    subscriptions: [] as string[],
    serialRequests: [] as unknown[],
    opens: [] as unknown[],
    signals: [] as unknown[],
    closes: 0,
    wakeLockHeld: 0,
    wakeLockRequests: 0,
  };
  const btAnswers: string[] = [];
  const serialAnswers: string[] = [];
  let gattFailures = 0;
  let setupDrops = 0;
  let openFailures = 0;
  const fail = (answer: string) => {
    const at = answer.indexOf(':');
    return new DOMException(at < 0 ? answer : answer.slice(at + 1).trim(), at < 0 ? 'Error' : answer.slice(0, at));
  };
  const nav = navigator as unknown as Record<string, unknown>;
  const define = (name: string, value: unknown) => Object.defineProperty(navigator, name, {configurable: true, get: () => value});

  // Wake lock: counts what is held, so a test can see it follow the link.
  define('wakeLock', {
    request: async () => {
      record.wakeLockRequests += 1;
      record.wakeLockHeld += 1;
      const sentinel = new EventTarget() as EventTarget & {released: boolean; release(): Promise<void>};
      sentinel.released = false;
      sentinel.release = async () => {
        if (sentinel.released) return;
        sentinel.released = true;
        record.wakeLockHeld -= 1;
        sentinel.dispatchEvent(new Event('release'));
      };
      return sentinel;
    },
  });

  // Bluetooth LE: one tester; every connection builds new service and characteristic objects.
  let subscribed: (EventTarget & {value: DataView | null})[] = [];
  let server: {connected: boolean} | null = null;
  const device = new EventTarget() as EventTarget & {id: string; name: string | null; gatt: unknown};
  device.id = 'fake-mft-x1';
  device.name = options.deviceName === undefined ? 'MFT-X1 101234567' : options.deviceName;
  const makeCharacteristic = (uuid: string, properties: {notify: boolean; indicate: boolean}) => {
    const characteristic = new EventTarget() as EventTarget & Record<string, unknown>;
    Object.assign(characteristic, {
      uuid,
      properties,
      value: null,
      startNotifications: async () => {
        if (!properties.notify && !properties.indicate) throw new DOMException('GATT operation not permitted.', 'NotSupportedError');
        record.subscriptions.push(uuid);
        subscribed.push(characteristic as never);
        return characteristic;
      },
    });
    return characteristic;
  };
  const gattServer = {
    get connected() {
      return server?.connected ?? false;
    },
    async connect() {
      record.gattConnects += 1;
      if (gattFailures > 0) {
        gattFailures -= 1;
        throw new DOMException('Connection attempt failed.', 'NetworkError');
      }
      subscribed = [];
      server = {connected: setupDrops > 0 ? ((setupDrops -= 1), false) : true};
      return gattServer;
    },
    disconnect() {
      if (server) server.connected = false;
    },
    async getPrimaryService(uuid: string) {
      if (!services.includes(uuid)) throw new DOMException('No Services matching UUID found in Device.', 'NotFoundError');
      const base = uuid.slice(0, 6);
      const list =
        options.characteristics === 'plain-only'
          ? [makeCharacteristic(`${base}-plain`, {notify: false, indicate: false})]
          : [
              makeCharacteristic(`${base}-notify`, {notify: true, indicate: false}),
              makeCharacteristic(`${base}-indicate`, {notify: false, indicate: true}),
              makeCharacteristic(`${base}-plain`, {notify: false, indicate: false}),
            ];
      return {uuid, getCharacteristics: async () => list};
    },
  };
  device.gatt = gattServer;

  const bluetooth = {
    async requestDevice(request: unknown) {
      record.bluetoothRequests.push(request);
      const answer = btAnswers.shift() ?? 'device';
      if (answer === 'cancel') throw new DOMException('User cancelled the requestDevice() chooser.', 'NotFoundError');
      if (answer !== 'device') throw fail(answer);
      return device;
    },
  };

  // Serial: one port; its readable stream exists while it is open.
  let streamController: ReadableStreamDefaultController<Uint8Array> | null = null;
  let readable: ReadableStream<Uint8Array> | null = null;
  let opened = false;
  const port = {
    get readable() {
      return readable;
    },
    getInfo: () => ({bluetoothServiceClassId: '00001101-0000-1000-8000-00805f9b34fb'}),
    async open(settings: unknown) {
      record.opens.push(settings);
      if (openFailures > 0) {
        openFailures -= 1;
        throw new DOMException('Failed to open serial port.', 'NetworkError');
      }
      if (opened) throw new DOMException('The port is already open.', 'InvalidStateError');
      opened = true;
      readable = new ReadableStream<Uint8Array>({
        start(controller) {
          streamController = controller;
        },
        cancel() {
          streamController = null;
        },
      });
    },
    async setSignals(signals: unknown) {
      record.signals.push(signals);
    },
    async close() {
      record.closes += 1;
      opened = false;
      readable = null;
      try {
        streamController?.close();
      } catch {
        // already closed
      }
      streamController = null;
    },
  };
  const serial = {
    async requestPort(request: unknown) {
      record.serialRequests.push(request);
      const answer = serialAnswers.shift() ?? 'port';
      if (answer === 'cancel') throw new DOMException('No port selected by the user.', 'NotFoundError');
      if (answer !== 'port') throw fail(answer);
      return port;
    },
    getPorts: async () => [],
  };

  if (options.mode === 'absent') {
    for (const name of ['bluetooth', 'serial']) {
      delete (Navigator.prototype as unknown as Record<string, unknown>)[name];
      delete nav[name];
    }
  } else {
    define('bluetooth', bluetooth);
    define('serial', serial);
  }

  const encoder = new TextEncoder();
  const controller: FakeInstrumentController = {
    scriptBluetoothPicker: (...answers) => void btAnswers.push(...answers),
    scriptSerialPicker: (...answers) => void serialAnswers.push(...answers),
    failGatt: (times) => void (gattFailures = times),
    dropDuringSetup: (times) => void (setupDrops = times),
    failOpen: (times) => void (openFailures = times),
    notify(bytes, index = 0) {
      const target = subscribed[index];
      if (!target || !server?.connected) return;
      // The value is a view into a larger buffer, as Chromium hands it over.
      const buffer = new Uint8Array(bytes.length + 7);
      buffer.set(bytes, 3);
      target.value = new DataView(buffer.buffer, 3, bytes.length);
      target.dispatchEvent(new Event('characteristicvaluechanged'));
    },
    drop(how) {
      if (server) server.connected = false;
      if (how === 'event') device.dispatchEvent(new Event('gattserverdisconnected'));
    },
    feed(text, chunkSize = 20) {
      const bytes = encoder.encode(text);
      for (let at = 0; at < bytes.length; at += chunkSize) streamController?.enqueue(bytes.slice(at, at + chunkSize));
    },
    feedBytes: (bytes) => streamController?.enqueue(Uint8Array.from(bytes)),
    endStream() {
      streamController?.close();
      streamController = null;
      readable = null;
    },
    failStream() {
      streamController?.error(new DOMException('The device has been lost.', 'NetworkError'));
      streamController = null;
      readable = null;
    },
    portOpen: () => opened,
    record: () => JSON.parse(JSON.stringify(record)) as FakeInstrumentRecord,
  };
  window.__fakeInstruments = controller;
}

/** Installs the fakes in every page of the context before the page's own scripts run. */
export async function installFakeInstruments(context: BrowserContext, options: FakeInstrumentOptions = {}): Promise<void> {
  // Sent as source text: a transpiler that keeps function names (tsx does) wraps inner
  // functions in a `__name` helper that exists only in Node, so the page gets a no-op one.
  await context.addInitScript({content: `(() => { const __name = (f) => f; (${fakeInstrumentsInit.toString()})(${JSON.stringify(options)}); })();`});
}
