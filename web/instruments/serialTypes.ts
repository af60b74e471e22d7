/** The part of Web Serial that the MFT 1741 link uses (TypeScript's DOM library has no types for it). */

export interface SerialPortInfo {
  usbVendorId?: number;
  usbProductId?: number;
  bluetoothServiceClassId?: number | string;
}

export interface SerialOpenOptions {
  baudRate: number;
  dataBits: 8;
  stopBits: 1;
  parity: 'none';
  flowControl: 'none';
}

export interface SerialPortLike {
  readonly readable: ReadableStream<Uint8Array> | null;
  getInfo(): SerialPortInfo;
  open(options: SerialOpenOptions): Promise<void>;
  setSignals?(signals: {dataTerminalReady?: boolean; requestToSend?: boolean}): Promise<void>;
  close(): Promise<void>;
}

export interface SerialLike {
  requestPort(options: {allowedBluetoothServiceClassIds: string[]}): Promise<SerialPortLike>;
}
