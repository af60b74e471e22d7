import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {deviceErrorMessage, permissionDeniedMessage} from './devices.ts';
import {keepScreenAwake, wakeLockSettled} from './wakeLock.ts';

const g = globalThis as Record<string, unknown>;
const onMobile = (platform: string) => {
  g.__KELVANOR_MOBILE__ = {isNativePlatform: () => true, getPlatform: () => platform};
};
afterEach(() => {
  delete g.__KELVANOR_MOBILE__;
});

describe('device messages per host', () => {
  it.each([
    ['browser', null, 'Camera', 'Camera access was denied. Allow camera access in your browser’s site settings, then try again.'],
    ['Android', 'android', 'Microphone', 'Microphone access was denied. In Settings, open Apps, then Kelvanor and Permissions, and allow microphone access.'],
    ['Android', 'android', 'Bluetooth', 'Bluetooth access was denied. In Settings, open Apps, then Kelvanor and Permissions. Allow Nearby devices, or Location on older Android devices.'],
    ['iOS', 'ios', 'Camera', 'Camera access was denied. Allow camera access for Kelvanor in iOS Settings, then try again.'],
  ] as const)('denied %s %s', (_host, platform, kind, expected) => {
    if (platform) onMobile(platform);
    expect(permissionDeniedMessage(kind)).toBe(expected);
  });

  it.each([
    ['Microphone', new DOMException('x', 'NotReadableError'), 'The microphone is busy. Close any app using it and try again.'],
    ['Camera', new DOMException('Requested device not found', 'NotFoundError'), 'No camera is available on this device.'],
    ['Camera', 'Error: no camera attached', 'No camera is available on this device.'],
    ['Microphone', new DOMException('x', 'NotAllowedError'), 'Microphone access was denied. Allow microphone access in your browser’s site settings, then try again.'],
    ['Camera', new Error('Permission dismissed'), 'Camera access was denied. Allow camera access in your browser’s site settings, then try again.'],
    ['Camera', new Error('boom'), 'The camera could not be opened. Try again or choose an existing image.'],
    ['Microphone', {name: 'TrackStartError', message: ''}, 'The microphone is busy. Close any app using it and try again.'],
    ['Bluetooth', new Error('boom'), 'The microphone could not be opened. Try again or type instead.'],
  ] as const)('%s failing with %s', (kind, error, expected) => {
    expect(deviceErrorMessage(kind, error)).toBe(expected);
  });
});

describe('screen wake lock', () => {
  let requests = 0;
  let held: Array<{released: boolean; listeners: Array<() => void>}> = [];
  let visibility: DocumentVisibilityState = 'visible';

  beforeEach(() => {
    requests = 0;
    held = [];
    visibility = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    Object.defineProperty(navigator, 'wakeLock', {
      configurable: true,
      value: {
        request: async () => {
          requests++;
          const sentinel = {
            released: false,
            listeners: [] as Array<() => void>,
            addEventListener: (_type: string, listener: () => void) => sentinel.listeners.push(listener),
            release: async () => {
              sentinel.released = true;
            },
          };
          held.push(sentinel);
          return sentinel;
        },
      },
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (navigator as unknown as Record<string, unknown>).wakeLock;
  });
  const active = () => held.filter((s) => !s.released).length;

  it('stays on while any holder remains, and a double release does nothing more', async () => {
    const first = keepScreenAwake();
    const second = keepScreenAwake();
    await wakeLockSettled();
    expect([requests, active()]).toEqual([1, 1]);
    first();
    first();
    await wakeLockSettled();
    expect(active()).toBe(1);
    second();
    await wakeLockSettled();
    expect(active()).toBe(0);
  });

  it('a hidden tab lets go, and coming back takes the lock again', async () => {
    const release = keepScreenAwake();
    await wakeLockSettled();
    // The browser releases the lock of a hidden page by itself.
    visibility = 'hidden';
    held[0]!.released = true;
    held[0]!.listeners.forEach((listener) => listener());
    document.dispatchEvent(new Event('visibilitychange'));
    await wakeLockSettled();
    expect(requests).toBe(1);
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await wakeLockSettled();
    expect([requests, active()]).toEqual([2, 1]);
    release();
    await wakeLockSettled();
    expect(active()).toBe(0);
  });

  it('a refusal is ignored and the next change tries again', async () => {
    const wakeLock = (navigator as unknown as {wakeLock: {request: () => Promise<unknown>}}).wakeLock;
    const real = wakeLock.request;
    wakeLock.request = async () => {
      throw new DOMException('refused', 'NotAllowedError');
    };
    const release = keepScreenAwake();
    await wakeLockSettled();
    wakeLock.request = real;
    window.dispatchEvent(new Event('focus'));
    await wakeLockSettled();
    expect(active()).toBe(1);
    release();
    await wakeLockSettled();
  });
});
