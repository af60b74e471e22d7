import {bluetoothErrorMessage, failureText, isPickerClosed} from './bluetoothErrors.ts';
import type {
  BluetoothLePlugin,
  WebBluetooth,
  WebBluetoothCharacteristic,
  WebBluetoothDevice,
  WebBluetoothRequest,
  WebBluetoothServer,
} from './bluetoothTypes.ts';
import {decodeMftX1Notification, TESTER_SERVICE_UUIDS} from './mftX1.ts';
import type {MeasurementHandler, TesterMeasurement} from './types.ts';

export type BleStatus = 'disconnected' | 'connecting' | 'connected' | 'error';

export interface BleLinkState {
  status: BleStatus;
  deviceName: string | null;
  lastMeasurement: TesterMeasurement | null;
  error: string | null;
}

export interface BleEnvironment {
  /** Web Bluetooth, when the page has it in a secure context. */
  bluetooth: WebBluetooth | null;
  userAgent: string;
  /** The mobile shell's plugin and platform ("android" or "ios") when running inside it. */
  mobile: {platform: 'android' | 'ios'; plugin: BluetoothLePlugin | null} | null;
}

export const BLE_NOT_AVAILABLE = 'Bluetooth Veltrace is not available in this browser. On iPhone or iPad, use the Kelvanor app or open Kelvanor in Bluefy.';
const GATT_ATTEMPTS = 3;
const WATCHDOG_MS = 5_000;
const LINUX_SETTLE_MS = 1_000;
const DEFAULT_NAME = 'MFT-X1';
const PICKER_PREFIXES = ['MFT-X1', 'MFT', 'Megger'];

const IOS_AGENT = /iPad|iPhone|iPod/;
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface WebSubscription {
  characteristic: WebBluetoothCharacteristic;
  listener: (event: Event) => void;
}

/**
 * The MFT-X1 link: finds the tester, connects, subscribes to every result
 * channel and turns each notification into one reading. The state lives here
 * so the link can be driven and tested without React; `useMeggerBLE` is a thin
 * view of it.
 */
export class MeggerBleLink {
  private current: BleLinkState = {status: 'disconnected', deviceName: null, lastMeasurement: null, error: null};
  private readonly listeners = new Set<() => void>();
  // Web Bluetooth
  private device: WebBluetoothDevice | null = null;
  private server: WebBluetoothServer | null = null;
  private onDeviceDisconnected: (() => void) | null = null;
  private webSubscriptions: WebSubscription[] = [];
  private watchdog: ReturnType<typeof setInterval> | null = null;
  // mobile plugin
  private deviceId: string | null = null;
  private mobileSubscriptions: {service: string; characteristic: string}[] = [];

  /** The host said it has no adapter: the link is unsupported, as without Web Bluetooth. */
  private adapterMissing = false;

  constructor(
    private readonly env: BleEnvironment,
    private readonly deliver: MeasurementHandler,
  ) {
    if (env.mobile === null && env.bluetooth?.getAvailability) {
      env.bluetooth.getAvailability().then(
        (available) => {
          if (available) return;
          this.adapterMissing = true;
          this.set({});
        },
        () => undefined,
      );
    }
  }

  get state(): BleLinkState {
    return this.current;
  }

  get isSupported(): boolean {
    return this.env.mobile !== null || (this.env.bluetooth !== null && !this.adapterMissing);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): BleLinkState => this.current;

  private set(patch: Partial<BleLinkState>): void {
    this.current = {...this.current, ...patch};
    for (const listener of this.listeners) listener();
  }

  private receive(bytes: DataView | null | undefined): void {
    if (!bytes) return;
    const reading = decodeMftX1Notification(bytes);
    if (!reading) return;
    this.set({lastMeasurement: reading});
    this.deliver(reading);
  }

  async connect(): Promise<void> {
    if (!this.isSupported) {
      this.set({error: BLE_NOT_AVAILABLE});
      return;
    }
    if (this.current.status === 'connecting') return;
    this.set({status: 'connecting', error: null});
    try {
      if (this.env.mobile) await this.connectMobile(this.env.mobile.platform, this.env.mobile.plugin);
      else await this.connectWeb();
      this.set({status: 'connected', error: null});
    } catch (error) {
      const text = failureText(error);
      if (isPickerClosed(text)) {
        await this.release();
        this.set({status: 'disconnected', error: null, deviceName: null});
        return;
      }
      console.error('[MeggerBLE] Connection error:', error);
      await this.release();
      this.set({status: 'error', deviceName: null, error: bluetoothErrorMessage(text)});
    }
  }

  async disconnect(): Promise<void> {
    await this.release();
    this.set({status: 'disconnected', deviceName: null, error: null});
  }

  /** The owning screen closed: let go of everything and leave the state as it is. */
  dispose(): void {
    void this.release();
  }

  private async connectMobile(platform: 'android' | 'ios', plugin: BluetoothLePlugin | null): Promise<void> {
    if (!plugin) throw new Error('The Bluetooth LE plugin is not available');
    await plugin.initialize({androidNeverForLocation: true});
    if (!(await plugin.isEnabled())) {
      if (platform === 'ios') throw new Error('Bluetooth is turned off. Turn it on in iPhone or iPad Settings, then try again.');
      await plugin.requestEnable();
    }
    const chosen = await plugin.requestDevice({
      namePrefix: 'MFT',
      optionalServices: [...TESTER_SERVICE_UUIDS],
      ...(platform === 'ios' ? {displayMode: 'list' as const} : {}),
    });
    // A connection left over from an earlier session would refuse the new one.
    await plugin.disconnect(chosen.deviceId).catch(() => undefined);
    const deviceId = chosen.deviceId;
    this.deviceId = deviceId;
    this.set({deviceName: chosen.name || DEFAULT_NAME});
    await plugin.connect(deviceId, (reported) => {
      if (reported !== this.deviceId) return;
      this.deviceId = null;
      this.mobileSubscriptions = [];
      this.set({status: 'disconnected', deviceName: null});
    });
    const wanted = new Set<string>(TESTER_SERVICE_UUIDS);
    for (const service of await plugin.getServices(deviceId)) {
      if (!wanted.has(service.uuid.toLowerCase())) continue;
      for (const characteristic of service.characteristics) {
        if (!characteristic.properties.notify && !characteristic.properties.indicate) continue;
        try {
          await plugin.startNotifications(deviceId, service.uuid, characteristic.uuid, (value) => this.receive(value));
          this.mobileSubscriptions.push({service: service.uuid, characteristic: characteristic.uuid});
        } catch (error) {
          console.error(`[MeggerBLE] Failed to subscribe to ${characteristic.uuid}:`, error);
        }
      }
    }
    if (this.mobileSubscriptions.length === 0) {
      throw new Error('Connected to the MFT-X1, but its measurement channel was not available. Clear Network Pairing on the tester and try again.');
    }
  }

  private async connectWeb(): Promise<void> {
    const bluetooth = this.env.bluetooth;
    if (!bluetooth) throw new Error('Web Bluetooth not available. Requires Chrome with Bluetooth support.');
    const optionalServices = [...TESTER_SERVICE_UUIDS];
    // iOS Web Bluetooth browsers do not filter by name reliably: show every device there.
    const request: WebBluetoothRequest = IOS_AGENT.test(this.env.userAgent)
      ? {acceptAllDevices: true, optionalServices}
      : {filters: PICKER_PREFIXES.map((namePrefix) => ({namePrefix})), optionalServices};
    const device = await bluetooth.requestDevice(request);
    this.detachDevice();
    this.device = device;
    const onDisconnected = () => {
      if (this.device !== device) return;
      this.stopWatchdog();
      this.dropWebSubscriptions();
      this.server = null;
      this.device = null;
      this.onDeviceDisconnected = null;
      this.set({status: 'disconnected', deviceName: null});
    };
    this.onDeviceDisconnected = onDisconnected;
    device.addEventListener('gattserverdisconnected', onDisconnected);
    this.set({deviceName: device.name || DEFAULT_NAME});

    const server = await this.connectGatt(device);
    for (const uuid of TESTER_SERVICE_UUIDS) {
      let service;
      try {
        service = await server.getPrimaryService(uuid);
      } catch {
        continue;
      }
      let characteristics: WebBluetoothCharacteristic[];
      try {
        characteristics = await service.getCharacteristics();
      } catch {
        console.warn(`[MeggerBLE] Could not enumerate characteristics for ${uuid}`);
        continue;
      }
      for (const characteristic of characteristics) {
        if (!characteristic.properties.notify && !characteristic.properties.indicate) continue;
        const listener = () => this.receive(characteristic.value);
        characteristic.addEventListener('characteristicvaluechanged', listener);
        try {
          await characteristic.startNotifications();
          this.webSubscriptions.push({characteristic, listener});
        } catch (error) {
          characteristic.removeEventListener('characteristicvaluechanged', listener);
          console.error(`[MeggerBLE] Failed to subscribe to ${characteristic.uuid}:`, error);
        }
      }
    }
    if (this.webSubscriptions.length === 0) {
      throw new Error('Connected but could not subscribe to a measurement channel. Clear Network Pairing on the tester and try again.');
    }
    this.startWatchdog();
  }

  private async connectGatt(device: WebBluetoothDevice): Promise<WebBluetoothServer> {
    for (let attempt = 1; ; attempt += 1) {
      try {
        const server = await device.gatt?.connect();
        if (!server) throw new Error('Failed to connect to GATT server');
        this.server = server;
        // BlueZ reports the connection before service discovery has settled.
        if (this.env.userAgent.includes('Linux')) await wait(LINUX_SETTLE_MS);
        if (!server.connected) throw new Error('GATT dropped during setup');
        return server;
      } catch (error) {
        console.warn(`[MeggerBLE] GATT attempt ${attempt} failed:`, error);
        try {
          device.gatt?.disconnect();
        } catch {
          // already closed
        }
        this.server = null;
        if (attempt >= GATT_ATTEMPTS) {
          throw new Error(`GATT connection failed after ${GATT_ATTEMPTS} attempts. Ensure Bluetooth is enabled on the tester.`, {cause: error});
        }
        await wait(attempt * 1_000);
      }
    }
  }

  private startWatchdog(): void {
    this.stopWatchdog();
    this.watchdog = setInterval(() => {
      if (this.server?.connected) return;
      console.warn('[MeggerBLE] Watchdog: server no longer connected');
      this.stopWatchdog();
      this.dropWebSubscriptions();
      this.server = null;
      this.set({status: 'disconnected', deviceName: null});
    }, WATCHDOG_MS);
  }

  private stopWatchdog(): void {
    if (this.watchdog !== null) clearInterval(this.watchdog);
    this.watchdog = null;
  }

  private dropWebSubscriptions(): void {
    for (const {characteristic, listener} of this.webSubscriptions) {
      characteristic.removeEventListener('characteristicvaluechanged', listener);
    }
    this.webSubscriptions = [];
  }

  private detachDevice(): void {
    if (this.device && this.onDeviceDisconnected) {
      this.device.removeEventListener('gattserverdisconnected', this.onDeviceDisconnected);
    }
    this.onDeviceDisconnected = null;
  }

  /** Stops the watchdog and closes whatever the link holds; failures are ignored. */
  private async release(): Promise<void> {
    this.stopWatchdog();
    const plugin = this.env.mobile?.plugin;
    if (plugin && this.deviceId !== null) {
      const deviceId = this.deviceId;
      const subscriptions = this.mobileSubscriptions;
      this.deviceId = null;
      this.mobileSubscriptions = [];
      for (const {service, characteristic} of subscriptions) {
        await plugin.stopNotifications(deviceId, service, characteristic).catch(() => undefined);
      }
      await plugin.disconnect(deviceId).catch(() => undefined);
    }
    this.detachDevice();
    this.dropWebSubscriptions();
    const server = this.server;
    this.server = null;
    this.device = null;
    try {
      if (server?.connected) server.disconnect();
    } catch {
      // closing is best effort
    }
  }
}

/** What this page offers for the link, read once per mount. */
export function currentBleEnvironment(mobile: BleEnvironment['mobile']): BleEnvironment {
  const nav = navigator as Navigator & {bluetooth?: WebBluetooth};
  return {
    bluetooth: nav.bluetooth && window.isSecureContext ? nav.bluetooth : null,
    userAgent: nav.userAgent,
    mobile,
  };
}
