/**
 * The part of Web Bluetooth and of the mobile shell's Bluetooth LE plugin
 * that the MFT-X1 link uses. Web Bluetooth has no types in TypeScript's DOM
 * library, and the mobile plugin is only ever reached through the bridge, so
 * both are described here from what the link calls.
 */

export interface BluetoothCharacteristicProperties {
  notify?: boolean;
  indicate?: boolean;
}

export interface WebBluetoothCharacteristic extends EventTarget {
  readonly uuid: string;
  readonly properties: BluetoothCharacteristicProperties;
  readonly value?: DataView | null;
  startNotifications(): Promise<unknown>;
  stopNotifications?(): Promise<unknown>;
}

export interface WebBluetoothService {
  readonly uuid: string;
  getCharacteristics(): Promise<WebBluetoothCharacteristic[]>;
}

export interface WebBluetoothServer {
  readonly connected: boolean;
  connect(): Promise<WebBluetoothServer | null | undefined>;
  disconnect(): void;
  getPrimaryService(uuid: string): Promise<WebBluetoothService>;
}

export interface WebBluetoothDevice extends EventTarget {
  readonly id?: string;
  readonly name?: string | null;
  readonly gatt?: WebBluetoothServer | null;
}

export type WebBluetoothRequest = {acceptAllDevices: true; optionalServices: string[]} | {filters: {namePrefix: string}[]; optionalServices: string[]};

export interface WebBluetooth {
  requestDevice(options: WebBluetoothRequest): Promise<WebBluetoothDevice>;
  /** False when the machine has no Bluetooth adapter (or, in the desktop shell, no BlueZ). */
  getAvailability?(): Promise<boolean>;
}

export interface BleCharacteristicInfo {
  uuid: string;
  properties: BluetoothCharacteristicProperties;
}

export interface BleServiceInfo {
  uuid: string;
  characteristics: BleCharacteristicInfo[];
}

export interface BleDeviceInfo {
  deviceId: string;
  name?: string | null;
}

/** The mobile shell's plugin registered as `BluetoothLe`. */
export interface BluetoothLePlugin {
  initialize(options: {androidNeverForLocation: boolean}): Promise<void>;
  isEnabled(): Promise<boolean>;
  requestEnable(): Promise<void>;
  requestDevice(options: {namePrefix: string; optionalServices: string[]; displayMode?: 'list'}): Promise<BleDeviceInfo>;
  connect(deviceId: string, onDisconnect: (deviceId: string) => void): Promise<void>;
  disconnect(deviceId: string): Promise<void>;
  getServices(deviceId: string): Promise<BleServiceInfo[]>;
  startNotifications(deviceId: string, service: string, characteristic: string, callback: (value: DataView) => void): Promise<void>;
  stopNotifications(deviceId: string, service: string, characteristic: string): Promise<void>;
}
