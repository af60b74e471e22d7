import {Megger1741Accumulator} from './megger1741.ts';
import type {SerialLike, SerialPortInfo, SerialPortLike} from './serialTypes.ts';
import type {MeasurementHandler, TesterMeasurement} from './types.ts';

export type SerialStatus = 'disconnected' | 'paired' | 'semaphore' | 'connected' | 'reading';
export type SemaphoreLight = 'off' | 'yellow' | 'green' | 'red' | 'success';

export interface SerialLinkState {
  status: SerialStatus;
  portInfo: SerialPortInfo | null;
  lastMeasurement: TesterMeasurement | null;
  error: string | null;
  semaphoreMode: boolean;
  semaphoreLight: SemaphoreLight;
  semaphoreCountdown: number;
  semaphoreAttempt: number;
}

/** The Serial Port Profile: the MFT 1741 sends its results over Bluetooth Classic SPP. */
export const SERIAL_PORT_PROFILE = '00001101-0000-1000-8000-00805f9b34fb';
export const SERIAL_NOT_AVAILABLE = 'Web Serial API not available. Requires Chrome 117+ on desktop or Chrome 138+ on Android.';
export const MEASUREMENT_RECEIVED = 'Measurement received!';

const YELLOW_SECONDS = 2;
const GREEN_SECONDS = 3;
const STEP_MS = 1_000;
const OPEN_ATTEMPTS = 2;
const BETWEEN_ATTEMPTS_MS = 500;
const AFTER_FAILED_RED_MS = 1_000;
const AFTER_SESSION_MS = 2_000;

// Chromium says "No port selected by the user."; the shorter text is what other hosts send.
const PICKER_CLOSED = new Set(['No port selected.', 'No port selected by the user.']);

/**
 * The MFT 1741 link and its auto-sync cycle. The tester sends only when its
 * button is pressed and the port must be opened just after, so a timed
 * traffic light tells the user when to press. The cycle is one chain of
 * awaited timers with at most one pending; stopping wakes that timer with
 * "stop", so the chain ends at once and nothing outlives it.
 */
export class Megger1741SerialLink {
  private current: SerialLinkState = {
    status: 'disconnected',
    portInfo: null,
    lastMeasurement: null,
    error: null,
    semaphoreMode: false,
    semaphoreLight: 'off',
    semaphoreCountdown: 0,
    semaphoreAttempt: 0,
  };
  private readonly listeners = new Set<() => void>();
  private port: SerialPortLike | null = null;
  private autoSync = false;
  /** Changes whenever a cycle is started or stopped; a step of an older cycle sees it and ends. */
  private cycle = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private wake: ((go: boolean) => void) | null = null;
  private session: Promise<void> | null = null;
  private reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
  private stopReading = false;
  private everReceived = false;

  constructor(
    private readonly serial: SerialLike | null,
    private readonly deliver: MeasurementHandler,
  ) {}

  get isSupported(): boolean {
    return this.serial !== null;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): SerialLinkState => this.current;

  get state(): SerialLinkState {
    return this.current;
  }

  private set(patch: Partial<SerialLinkState>): void {
    this.current = {...this.current, ...patch};
    for (const listener of this.listeners) listener();
  }

  async selectDevice(): Promise<void> {
    if (!this.serial) {
      this.set({error: SERIAL_NOT_AVAILABLE});
      return;
    }
    this.set({error: null});
    try {
      const port = await this.serial.requestPort({allowedBluetoothServiceClassIds: [SERIAL_PORT_PROFILE]});
      if (port !== this.port) await this.forgetPort();
      this.port = port;
      this.set({portInfo: port.getInfo(), status: this.current.status === 'disconnected' ? 'paired' : this.current.status});
    } catch (error) {
      const message = error instanceof Error || (error && typeof error === 'object') ? String((error as {message?: unknown}).message ?? '') : '';
      if (PICKER_CLOSED.has(message)) return;
      await this.forgetPort();
      this.set({status: 'disconnected', portInfo: null, error: message || 'Device selection cancelled'});
    }
  }

  async startSemaphoreMode(): Promise<void> {
    if (!this.port) await this.selectDevice();
    if (!this.port || this.autoSync) return;
    this.autoSync = true;
    const cycle = ++this.cycle;
    this.set({semaphoreMode: true, status: 'semaphore', error: null, semaphoreCountdown: 0, semaphoreAttempt: 0});
    void this.runCycle(cycle);
  }

  stopSemaphoreMode(): void {
    this.autoSync = false;
    this.cycle += 1;
    this.clearTimer();
    this.set({
      semaphoreMode: false,
      semaphoreLight: 'off',
      semaphoreCountdown: 0,
      semaphoreAttempt: 0,
      status: this.current.status === 'semaphore' ? 'paired' : this.current.status,
    });
  }

  async disconnect(): Promise<void> {
    await this.release();
    this.set({
      status: 'disconnected',
      portInfo: null,
      semaphoreMode: false,
      semaphoreLight: 'off',
      semaphoreCountdown: 0,
      semaphoreAttempt: 0,
    });
  }

  /** The owning screen closed: end the cycle and any session and close the port, leaving the state. */
  dispose(): void {
    void this.release();
  }

  private async release(): Promise<void> {
    this.autoSync = false;
    this.cycle += 1;
    this.clearTimer();
    await this.forgetPort();
  }

  /** Ends any read session and closes and forgets the port. */
  private async forgetPort(): Promise<void> {
    const port = this.port;
    this.port = null;
    if (this.session) {
      this.stopReading = true;
      await this.reader?.cancel().catch(() => undefined);
      await this.session;
    }
    await port?.close().catch(() => undefined);
  }

  private alive(cycle: number): boolean {
    return this.cycle === cycle && this.autoSync && this.port !== null;
  }

  /** One timer; resolves false when the cycle is stopped meanwhile. */
  private pause(ms: number): Promise<boolean> {
    this.clearTimer();
    return new Promise((resolve) => {
      this.wake = resolve;
      this.timer = setTimeout(() => {
        this.timer = null;
        this.wake = null;
        resolve(true);
      }, ms);
    });
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const wake = this.wake;
    this.wake = null;
    wake?.(false);
  }

  private async countDown(cycle: number, light: 'yellow' | 'green', seconds: number): Promise<boolean> {
    for (let left = seconds; left >= 1; left -= 1) {
      if (!this.alive(cycle)) return false;
      this.set({semaphoreLight: light, semaphoreCountdown: left});
      if (!(await this.pause(STEP_MS))) return false;
    }
    return this.alive(cycle);
  }

  private async runCycle(cycle: number): Promise<void> {
    while (this.alive(cycle)) {
      if (!(await this.countDown(cycle, 'yellow', YELLOW_SECONDS))) return;
      if (!(await this.countDown(cycle, 'green', GREEN_SECONDS))) return;
      this.set({semaphoreLight: 'red', semaphoreCountdown: 0, semaphoreAttempt: 1});
      for (let attempt = 1; attempt <= OPEN_ATTEMPTS; attempt += 1) {
        if (!this.alive(cycle)) return;
        this.set({semaphoreAttempt: attempt});
        if (await this.openPort(this.port!)) {
          if (!this.alive(cycle)) return;
          this.set({semaphoreLight: 'success', status: 'connected', semaphoreCountdown: 0, semaphoreAttempt: 0});
          void this.readSession();
          return;
        }
        if (attempt < OPEN_ATTEMPTS && !(await this.pause(BETWEEN_ATTEMPTS_MS))) return;
      }
      if (!this.alive(cycle)) return;
      this.set({semaphoreCountdown: 0, semaphoreAttempt: 0});
      if (!(await this.pause(AFTER_FAILED_RED_MS))) return;
    }
  }

  private async openPort(port: SerialPortLike): Promise<boolean> {
    try {
      await port.open({baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none'});
    } catch {
      return false;
    }
    try {
      // The tester's serial profile waits for DTR and RTS before it sends.
      await port.setSignals?.({dataTerminalReady: true, requestToSend: true});
      return true;
    } catch {
      await port.close().catch(() => undefined);
      return false;
    }
  }

  private readSession(): Promise<void> {
    const port = this.port;
    if (!port || !port.readable || this.session) return this.session ?? Promise.resolve();
    this.stopReading = false;
    this.set({status: 'reading'});
    this.session = this.read(port).finally(() => {
      this.session = null;
    });
    void this.session.then(() => this.afterSession(port));
    return this.session;
  }

  private async read(port: SerialPortLike): Promise<void> {
    // One streaming decoder and one buffer per session: a character split
    // across chunks survives, and a partial frame does not leak into the next.
    const decoder = new TextDecoder();
    const frames = new Megger1741Accumulator();
    while (port.readable && !this.stopReading) {
      const stream = port.readable;
      const reader = stream.getReader();
      this.reader = reader;
      let failed = false;
      try {
        for (;;) {
          const {value, done} = await reader.read();
          if (done) break;
          if (!value) continue;
          for (const reading of frames.push(decoder.decode(value, {stream: true}))) {
            this.everReceived = true;
            this.set({lastMeasurement: reading});
            this.deliver(reading);
          }
        }
      } catch {
        // The tester closed the link or went out of range: the session just ends.
        failed = true;
      } finally {
        this.reader = null;
        try {
          reader.releaseLock();
        } catch {
          // a lock on a finished stream may already be gone
        }
      }
      if (failed || port.readable === stream) break;
    }
  }

  private async afterSession(port: SerialPortLike): Promise<void> {
    await port.close().catch(() => undefined);
    if (this.port !== port) return; // disconnected or replaced meanwhile: that path owns the state
    if (this.autoSync) {
      this.set({semaphoreLight: 'success', status: 'semaphore'});
      const current = this.cycle;
      if (!(await this.pause(AFTER_SESSION_MS))) return;
      if (this.cycle === current) void this.runCycle(current);
      return;
    }
    this.set({status: 'paired', error: this.everReceived ? MEASUREMENT_RECEIVED : null});
  }
}

export function currentSerial(): SerialLike | null {
  return (navigator as Navigator & {serial?: SerialLike}).serial ?? null;
}
