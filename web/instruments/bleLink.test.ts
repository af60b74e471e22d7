import {afterEach, describe, expect, it, vi} from 'vitest';
import {mftX1Frame} from '../../e2e/support/fakeInstruments.ts';
import {BLE_NOT_AVAILABLE, MeggerBleLink, type BleEnvironment} from './bleLink.ts';
import {bluetoothErrorMessage} from './bluetoothErrors.ts';
import type {BluetoothLePlugin, BleServiceInfo} from './bluetoothTypes.ts';
import {TESTER_SERVICE_UUIDS} from './mftX1.ts';
import type {TesterMeasurement} from './types.ts';

const DENIED = 'Bluetooth access was denied. Allow bluetooth access in your browser’s site settings, then try again.';
const OFF = 'Turn on Bluetooth in device settings and try again.';
const UNAVAILABLE = 'Bluetooth is unavailable on this device. You can enter readings manually.';
const CHANNEL = 'The tester connected but could not send readings. Clear Network Pairing on the tester and try again.';
const OTHER = 'Could not connect to the Megger. Check that Network Connection is on and the tester is nearby, then try again.';

describe('bluetoothErrorMessage', () => {
  it.each([
    ['NotAllowedError: User denied the Bluetooth permission', DENIED],
    ['Permission denied, and not supported', DENIED],
    ['Unauthorised', DENIED],
    ['App is unauthorized to use Bluetooth', DENIED],
    ['Bluetooth adapter is powered off; not available', OFF],
    ['requestEnable failed', OFF],
    ['Bluetooth is turned off. Turn it on in iPhone or iPad Settings, then try again.', OFF],
    ['Web Bluetooth not available. Requires Chrome with Bluetooth support.', UNAVAILABLE],
    ['NotSupportedError: unsupported device', UNAVAILABLE],
    ['Connected to the MFT-X1, but its measurement channel was not available. Clear Network Pairing on the tester and try again.', CHANNEL],
    ['Connected but could not subscribe to a measurement channel.', CHANNEL],
    ['GATT connection failed after 3 attempts. Ensure Bluetooth is enabled on the tester.', OTHER],
    ['NetworkError: Connection attempt failed.', OTHER],
  ])('%s', (text, message) => {
    expect(bluetoothErrorMessage(text)).toBe(message);
  });
});

/** A scripted mobile plugin that records its calls. */
function fakePlugin(
  options: {enabled?: boolean; services?: BleServiceInfo[]; failSubscribe?: string[]; pick?: () => Promise<{deviceId: string; name?: string}>} = {},
) {
  const calls: unknown[][] = [];
  const callbacks = new Map<string, (value: DataView) => void>();
  let onDisconnect: ((deviceId: string) => void) | null = null;
  const services = options.services ?? [
    {
      uuid: TESTER_SERVICE_UUIDS[0].toUpperCase(),
      characteristics: [
        {uuid: 'c-notify', properties: {notify: true}},
        {uuid: 'c-plain', properties: {}},
      ],
    },
    {uuid: TESTER_SERVICE_UUIDS[1], characteristics: [{uuid: 'c-indicate', properties: {indicate: true}}]},
    {uuid: '0000180f-0000-1000-8000-00805f9b34fb', characteristics: [{uuid: 'battery', properties: {notify: true}}]},
  ];
  const plugin: BluetoothLePlugin = {
    initialize: async (o) => void calls.push(['initialize', o]),
    isEnabled: async () => (calls.push(['isEnabled']), options.enabled ?? true),
    requestEnable: async () => void calls.push(['requestEnable']),
    requestDevice: async (o) => (calls.push(['requestDevice', o]), options.pick ? options.pick() : {deviceId: 'dev-1', name: 'MFT-X1 55'}),
    connect: async (id, cb) => {
      calls.push(['connect', id]);
      onDisconnect = cb;
    },
    disconnect: async (id) => void calls.push(['disconnect', id]),
    getServices: async () => services,
    startNotifications: async (id, service, characteristic, cb) => {
      calls.push(['startNotifications', service, characteristic]);
      if (options.failSubscribe?.includes(characteristic)) throw new Error('write failed');
      callbacks.set(characteristic, cb);
    },
    stopNotifications: async (id, service, characteristic) => void calls.push(['stopNotifications', service, characteristic]),
  };
  return {
    plugin,
    calls,
    send: (characteristic: string, bytes: number[]) => callbacks.get(characteristic)?.(new DataView(Uint8Array.from(bytes).buffer)),
    reportDisconnect: (id: string) => onDisconnect?.(id),
  };
}

const mobileEnv = (platform: 'android' | 'ios', plugin: BluetoothLePlugin | null): BleEnvironment => ({
  bluetooth: null,
  userAgent: 'Mobile',
  mobile: {platform, plugin},
});

describe('MeggerBleLink on the mobile plugin', () => {
  afterEach(() => vi.restoreAllMocks());

  it('subscribes to every notifying characteristic of the tester services and delivers each reading once', async () => {
    const fake = fakePlugin();
    const seen: TesterMeasurement[] = [];
    const link = new MeggerBleLink(mobileEnv('ios', fake.plugin), (m) => {
      expect(link.state.lastMeasurement).toBe(m);
      seen.push(m);
    });
    await link.connect();
    expect(link.state).toMatchObject({status: 'connected', deviceName: 'MFT-X1 55', error: null});
    expect(fake.calls.slice(0, 5)).toEqual([
      ['initialize', {androidNeverForLocation: true}],
      ['isEnabled'],
      ['requestDevice', {namePrefix: 'MFT', optionalServices: [...TESTER_SERVICE_UUIDS], displayMode: 'list'}],
      ['disconnect', 'dev-1'],
      ['connect', 'dev-1'],
    ]);
    expect(fake.calls.filter((c) => c[0] === 'startNotifications').map((c) => c[2])).toEqual(['c-notify', 'c-indicate']);
    fake.send('c-notify', mftX1Frame({kind: 1, continuity: 42}));
    fake.send('c-indicate', mftX1Frame({kind: 6, rcdTenths: 182, length: 41}));
    expect(seen.map((m) => m.value)).toEqual(['0.42']);

    await link.disconnect();
    expect(fake.calls.slice(-3)).toEqual([
      ['stopNotifications', TESTER_SERVICE_UUIDS[0].toUpperCase(), 'c-notify'],
      ['stopNotifications', TESTER_SERVICE_UUIDS[1], 'c-indicate'],
      ['disconnect', 'dev-1'],
    ]);
    expect(link.state).toMatchObject({status: 'disconnected', deviceName: null, lastMeasurement: seen[0]});
  });

  it('asks Android to turn Bluetooth on, and refuses on iOS with the settings message', async () => {
    const android = fakePlugin({enabled: false});
    const onAndroid = new MeggerBleLink(mobileEnv('android', android.plugin), () => undefined);
    await onAndroid.connect();
    expect(android.calls.map((c) => c[0])).toContain('requestEnable');
    expect(android.calls.find((c) => c[0] === 'requestDevice')?.[1]).not.toHaveProperty('displayMode');

    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ios = fakePlugin({enabled: false});
    const onIos = new MeggerBleLink(mobileEnv('ios', ios.plugin), () => undefined);
    await onIos.connect();
    expect(onIos.state).toMatchObject({status: 'error', error: OFF, deviceName: null});
  });

  it('ends in the channel error when no subscription succeeds, and cleans up', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fake = fakePlugin({failSubscribe: ['c-notify', 'c-indicate']});
    const link = new MeggerBleLink(mobileEnv('android', fake.plugin), () => undefined);
    await link.connect();
    expect(link.state).toMatchObject({status: 'error', error: CHANNEL, deviceName: null});
    expect(error).toHaveBeenCalledWith('[MeggerBLE] Failed to subscribe to c-notify:', expect.any(Error));
    expect(fake.calls.at(-1)).toEqual(['disconnect', 'dev-1']);
  });

  it('treats a closed picker as no error, and ignores disconnect reports of other devices', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const cancelled = fakePlugin({pick: () => Promise.reject(new Error('User cancelled'))});
    const closed = new MeggerBleLink(mobileEnv('android', cancelled.plugin), () => undefined);
    await closed.connect();
    expect(closed.state).toMatchObject({status: 'disconnected', error: null});
    expect(error).not.toHaveBeenCalled();

    const fake = fakePlugin();
    const link = new MeggerBleLink(mobileEnv('android', fake.plugin), () => undefined);
    await link.connect();
    fake.reportDisconnect('another');
    expect(link.state.status).toBe('connected');
    fake.reportDisconnect('dev-1');
    expect(link.state).toMatchObject({status: 'disconnected', deviceName: null});
  });

  it('reports the missing link without changing the status where neither transport exists', async () => {
    const link = new MeggerBleLink({bluetooth: null, userAgent: 'X', mobile: null}, () => undefined);
    expect(link.isSupported).toBe(false);
    await link.connect();
    expect(link.state).toMatchObject({status: 'disconnected', error: BLE_NOT_AVAILABLE});
  });

  it('is unsupported once Web Bluetooth says the machine has no adapter, and redraws', async () => {
    const answer = (available: boolean | Error) => ({
      requestDevice: () => Promise.reject(new Error('NotFoundError: Bluetooth adapter not available.')),
      getAvailability: () => (available instanceof Error ? Promise.reject(available) : Promise.resolve(available)),
    });
    const cases: [boolean | Error, boolean][] = [
      [false, false],
      [true, true],
      [new Error('no answer'), true],
    ];
    for (const [available, supported] of cases) {
      const link = new MeggerBleLink({bluetooth: answer(available), userAgent: 'X11; Linux x86_64', mobile: null}, () => undefined);
      let redraws = 0;
      link.subscribe(() => (redraws += 1));
      expect(link.isSupported).toBe(true);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(link.isSupported).toBe(supported);
      expect(redraws).toBe(supported ? 0 : 1);
      expect(link.state.status).toBe('disconnected');
    }
  });
});
