import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {
  CAMERA_CANCELLED,
  cameraErrorMessage,
  captureCameraPhoto,
  deviceErrorMessage,
  getDeviceLocation,
  isNativeCameraAvailable,
  permissionDeniedMessage,
  releaseCameraStream,
  requestMicrophoneAccess,
} from './devices.ts';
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
    [
      'Android',
      'android',
      'Bluetooth',
      'Bluetooth access was denied. In Settings, open Apps, then Kelvanor and Permissions. Allow Nearby devices, or Location on older Android devices.',
    ],
    ['iOS', 'ios', 'Camera', 'Camera access was denied. Allow camera access for Kelvanor in iOS Settings, then try again.'],
  ] as const)('denied %s %s', (_host, platform, kind, expected) => {
    if (platform) onMobile(platform);
    expect(permissionDeniedMessage(kind)).toBe(expected);
  });

  it.each([
    ['Microphone', new DOMException('x', 'NotReadableError'), 'The microphone is busy. Close any app using it and try again.'],
    ['Camera', new DOMException('Requested device not found', 'NotFoundError'), 'No camera is available on this device.'],
    ['Camera', 'Error: no camera attached', 'No camera is available on this device.'],
    [
      'Microphone',
      new DOMException('x', 'NotAllowedError'),
      'Microphone access was denied. Allow microphone access in your browser’s site settings, then try again.',
    ],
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

describe('location, microphone and camera', () => {
  const camera = (over: Partial<Record<string, unknown>> = {}) => {
    const calls: string[] = [];
    const plugin = {
      checkPermissions: async () => ({camera: 'prompt'}),
      requestPermissions: async () => {
        calls.push('request');
        return {camera: 'granted'};
      },
      getPhoto: async (options: Record<string, unknown>) => {
        calls.push(`photo ${options.quality} ${options.direction} ${options.saveToGallery}`);
        return {webPath: 'capacitor://photo/1', format: 'png'};
      },
      ...over,
    };
    g.__KELVANOR_MOBILE__ = {isNativePlatform: () => true, getPlatform: () => 'android', plugins: {Camera: plugin}};
    return calls;
  };
  afterEach(() => vi.unstubAllGlobals());

  it('asks the browser for a precise fix with a 10 s limit and positions up to a minute old', async () => {
    const getCurrentPosition = vi.fn((ok: PositionCallback, _fail?: unknown, _options?: PositionOptions) =>
      ok({coords: {latitude: 51.5, longitude: -0.12, accuracy: 8}} as GeolocationPosition),
    );
    vi.stubGlobal('navigator', {geolocation: {getCurrentPosition}});
    await expect(getDeviceLocation()).resolves.toEqual({latitude: 51.5, longitude: -0.12, accuracy: 8});
    expect(getCurrentPosition.mock.calls[0]![2]).toEqual({enableHighAccuracy: true, timeout: 10_000, maximumAge: 60_000});
  });

  it('takes the native locator on iOS in the mobile shell, and passes a refusal on as it came', async () => {
    g.__KELVANOR_MOBILE__ = {
      isNativePlatform: () => true,
      getPlatform: () => 'ios',
      plugins: {InstallationLocation: {locate: async () => ({coords: {latitude: 55.9, longitude: -3.2, accuracy: 20}})}},
    };
    await expect(getDeviceLocation()).resolves.toEqual({latitude: 55.9, longitude: -3.2, accuracy: 20});
    delete g.__KELVANOR_MOBILE__;
    const denied = {code: 1, message: 'User denied Geolocation'};
    vi.stubGlobal('navigator', {geolocation: {getCurrentPosition: (_ok: unknown, fail: (e: unknown) => void) => fail(denied)}});
    await expect(getDeviceLocation()).rejects.toBe(denied);
  });

  it('needs the native microphone grant only on iOS in the mobile shell', async () => {
    await expect(requestMicrophoneAccess()).resolves.toBeUndefined();
    g.__KELVANOR_MOBILE__ = {
      isNativePlatform: () => true,
      getPlatform: () => 'ios',
      plugins: {MicrophoneAccess: {requestAccess: async () => ({granted: false})}},
    };
    const refusal = await requestMicrophoneAccess().catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(DOMException);
    expect(refusal).toMatchObject({name: 'NotAllowedError', message: 'Microphone permission denied'});
  });

  it('asks for the camera once when prompted, then names the photo by its type', async () => {
    const calls = camera();
    vi.stubGlobal('fetch', async () => ({ok: true, blob: async () => new Blob(['x'])}));
    const file = await captureCameraPhoto('observation');
    expect(calls).toEqual(['request', 'photo 90 rear false']);
    expect(file?.name).toMatch(/^observation-\d+\.png$/);
    expect(file?.type).toBe('image/png');
  });

  it.each([
    ['a cancelled capture', {getPhoto: async () => Promise.reject(Object.assign(new Error('x'), {code: CAMERA_CANCELLED}))}, null],
    ['the photos app closed', {getPhoto: async () => Promise.reject(new Error('User cancelled photos app'))}, null],
  ])('resolves with nothing for %s', async (_name, over, expected) => {
    camera(over);
    await expect(captureCameraPhoto()).resolves.toBe(expected);
  });

  it.each([
    [
      'a refused permission',
      {requestPermissions: async () => ({camera: 'denied'})},
      'Camera access was denied. In Settings, open Apps, then Kelvanor and Permissions, and allow camera access.',
    ],
    ['a photo without an address', {getPhoto: async () => ({})}, 'The camera could not be opened. Try again or choose an existing image.'],
  ])('fails with the right sentence for %s', async (_name, over, message) => {
    camera(over);
    const error = await captureCameraPhoto().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(cameraErrorMessage(error)).toBe(message);
  });

  it('says there is no camera outside the mobile shell, where photos come from a file input', async () => {
    expect(isNativeCameraAvailable()).toBe(false);
    const error = await captureCameraPhoto().catch((e: unknown) => e);
    expect(cameraErrorMessage(error)).toBe('No camera is available on this device. Choose an existing photo instead.');
  });
});

describe('releasing the camera', () => {
  it('detaches and pauses the preview before any track stops, and stops every track', () => {
    const steps: string[] = [];
    const preview = document.createElement('video');
    vi.spyOn(preview, 'pause').mockImplementation(() => steps.push('pause'));
    const held = {} as MediaStream;
    preview.srcObject = held;
    const track = (kind: string) => ({stop: () => steps.push(`stop ${kind}${preview.srcObject === null ? ' after detach' : ' while attached'}`)});
    releaseCameraStream({getTracks: () => [track('video'), track('torch')]} as unknown as MediaStream, preview);
    expect(preview.srcObject).toBeNull();
    expect(steps).toEqual(['pause', 'stop video after detach', 'stop torch after detach']);
    expect(() => releaseCameraStream(null, null)).not.toThrow();
  });
});
