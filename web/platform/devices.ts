import {isNativeMobileApp, mobileBridge, mobilePlatform} from './host.ts';

export type DeviceKind = 'Camera' | 'Microphone' | 'Bluetooth' | 'Location';

export function isIosDevice(nav: Navigator = navigator): boolean {
  return /iPad|iPhone|iPod/.test(nav.userAgent) || (nav.platform === 'MacIntel' && nav.maxTouchPoints > 1);
}

export function isSafariBrowser(userAgent: string = navigator.userAgent): boolean {
  return /Safari/i.test(userAgent) && !/Chrome|CriOS|FxiOS|EdgiOS|OPiOS/i.test(userAgent);
}

export function isStandaloneDisplay(): boolean {
  const iosStandalone = (navigator as Navigator & {standalone?: boolean}).standalone === true;
  try {
    return matchMedia('(display-mode: standalone)').matches || iosStandalone;
  } catch {
    return iosStandalone;
  }
}

/** What to tell someone whose device permission was refused, in the words of their platform. */
export function permissionDeniedMessage(kind: DeviceKind): string {
  const lower = kind.toLowerCase();
  if (isNativeMobileApp()) {
    const platform = mobilePlatform();
    if (platform === 'android') {
      return kind === 'Bluetooth'
        ? 'Bluetooth access was denied. In Settings, open Apps, then Kelvanor and Permissions. Allow Nearby devices, or Location on older Android devices.'
        : `${kind} access was denied. In Settings, open Apps, then Kelvanor and Permissions, and allow ${lower} access.`;
    }
    if (platform === 'ios') return `${kind} access was denied. Allow ${lower} access for Kelvanor in iOS Settings, then try again.`;
  }
  return `${kind} access was denied. Allow ${lower} access in your browser’s site settings, then try again.`;
}

/** A device failure as one sentence a user can act on. */
export function deviceErrorMessage(kind: DeviceKind, error: unknown): string {
  const text =
    error instanceof Error || (error && typeof error === 'object' && 'name' in error)
      ? `${(error as {name?: string}).name ?? ''} ${(error as {message?: string}).message ?? ''}`
      : String(error);
  const lower = kind.toLowerCase();
  if (/NotAllowedError|SecurityError|permission denied|permission dismissed/i.test(text)) return permissionDeniedMessage(kind);
  if (/NotFoundError|DevicesNotFoundError|no (camera|microphone)/i.test(text)) return `No ${lower} is available on this device.`;
  if (/NotReadableError|TrackStartError/i.test(text)) return `The ${lower} is busy. Close any app using it and try again.`;
  return kind === 'Camera'
    ? 'The camera could not be opened. Try again or choose an existing image.'
    : 'The microphone could not be opened. Try again or type instead.';
}

/** The mobile shell's plugin of this name, when the app runs inside it. */
function mobilePlugin<T>(name: string): T | null {
  return (mobileBridge()?.plugins?.[name] as T | undefined) ?? null;
}

export interface DeviceCoordinates {
  latitude: number;
  longitude: number;
  accuracy: number;
}

interface LocationPlugin {
  locate(): Promise<{coords?: DeviceCoordinates} & Partial<DeviceCoordinates>>;
}

/**
 * The device's position: the mobile shell's native locator on iOS, the
 * browser's geolocation elsewhere (a fresh fix within 10 s, or one up to a
 * minute old). Rejects with the platform's own error.
 */
export async function getDeviceLocation(): Promise<DeviceCoordinates> {
  const native = mobilePlatform() === 'ios' ? mobilePlugin<LocationPlugin>('InstallationLocation') : null;
  if (native) {
    const found = await native.locate();
    const coords = found.coords ?? found;
    return {latitude: Number(coords.latitude), longitude: Number(coords.longitude), accuracy: Number(coords.accuracy ?? 0)};
  }
  if (typeof navigator === 'undefined' || !navigator.geolocation) {
    throw new DOMException('Location is not available on this device.', 'NotSupportedError');
  }
  return await new Promise<DeviceCoordinates>((resolve, reject) => {
    navigator.geolocation.getCurrentPosition(
      ({coords}) => resolve({latitude: coords.latitude, longitude: coords.longitude, accuracy: coords.accuracy}),
      reject,
      {enableHighAccuracy: true, timeout: 10_000, maximumAge: 60_000},
    );
  });
}

interface MicrophonePlugin {
  requestAccess(): Promise<{granted?: boolean} | boolean>;
}

/**
 * On iOS in the mobile shell the native side must grant the microphone before
 * the web view records; browsers and the desktop shell ask when recording
 * starts, so there is nothing to do there.
 */
export async function requestMicrophoneAccess(): Promise<void> {
  if (mobilePlatform() !== 'ios') return;
  const plugin = mobilePlugin<MicrophonePlugin>('MicrophoneAccess');
  const answer = plugin ? await plugin.requestAccess() : false;
  const granted = typeof answer === 'boolean' ? answer : answer?.granted === true;
  if (!granted) throw new DOMException('Microphone permission denied', 'NotAllowedError');
}

/** Codes the mobile shell's camera plugin reports. */
export const CAMERA_CANCELLED = 'CAMERA_CANCELLED';
export const CAMERA_PERMISSION_DENIED = 'CAMERA_PERMISSION_DENIED';
export const CAMERA_UNAVAILABLE = 'CAMERA_UNAVAILABLE';

interface CameraPhoto {
  webPath?: string;
  path?: string;
  format?: string;
}

interface CameraPlugin {
  checkPermissions(): Promise<{camera: string}>;
  requestPermissions(options: {permissions: string[]}): Promise<{camera: string}>;
  getPhoto(options: Record<string, unknown>): Promise<CameraPhoto>;
  /** Turns a native file URI into an address the web view can fetch. */
  convertFileSrc?(uri: string): string;
}

class CameraError extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
    this.name = 'CameraError';
  }
}

function cameraPlugin(): CameraPlugin {
  const plugin = mobilePlugin<CameraPlugin>('Camera');
  if (!plugin) throw new CameraError('No camera is available on this device.', CAMERA_UNAVAILABLE);
  return plugin;
}

/** Photos come from the native camera in the mobile shell; elsewhere from a file input. */
export function isNativeCameraAvailable(): boolean {
  return isNativeMobileApp();
}

export async function ensureCameraPermission(): Promise<void> {
  const plugin = cameraPlugin();
  let state = (await plugin.checkPermissions()).camera;
  if (state === 'prompt' || state === 'prompt-with-rationale') {
    state = (await plugin.requestPermissions({permissions: ['camera']})).camera;
  }
  if (state !== 'granted') throw new CameraError('Camera permission denied', CAMERA_PERMISSION_DENIED);
}

/** One photo from the native camera as a file, or null when the user cancelled. */
export async function captureCameraPhoto(filePrefix = 'camera-photo'): Promise<File | null> {
  try {
    await ensureCameraPermission();
    const plugin = cameraPlugin();
    const photo = await plugin.getPhoto({
      quality: 90,
      correctOrientation: true,
      resultType: 'uri',
      encoding: 'jpeg',
      saveToGallery: false,
      direction: 'rear',
      allowEditing: false,
      presentationStyle: 'fullscreen',
      exif: true,
    });
    const source = photo.webPath || (photo.path && plugin.convertFileSrc ? plugin.convertFileSrc(photo.path) : '');
    if (!source) throw new Error('The camera did not return a photo. Please try again.');
    const response = await fetch(source);
    if (!response.ok) throw new Error('The captured photo could not be read. Please try again.');
    const blob = await response.blob();
    const type = blob.type || (photo.format?.toLowerCase() === 'png' ? 'image/png' : 'image/jpeg');
    const extension = type === 'image/png' ? 'png' : 'jpg';
    const now = Date.now();
    return new File([blob], `${filePrefix}-${now}.${extension}`, {type, lastModified: now});
  } catch (error) {
    const code = (error as {code?: unknown} | null)?.code;
    if (code === CAMERA_CANCELLED || (error instanceof Error && error.message.includes('User cancelled photos app'))) return null;
    throw error;
  }
}

/** The sentence for a failed photo capture. */
export function cameraErrorMessage(error: unknown): string {
  const code = (error as {code?: unknown} | null)?.code;
  if (code === CAMERA_PERMISSION_DENIED) return permissionDeniedMessage('Camera');
  if (code === CAMERA_UNAVAILABLE) return 'No camera is available on this device. Choose an existing photo instead.';
  return deviceErrorMessage('Camera', error);
}

/**
 * Ends a camera preview: the video element lets go of the stream before its
 * tracks stop. WebKitGTK's web process can block for good inside
 * `MediaStreamTrack.stop()` while a playing element is still pulling frames
 * from the source (seen on a busy machine), freezing the whole window.
 */
export function releaseCameraStream(stream: MediaStream | null | undefined, preview?: HTMLVideoElement | null): void {
  if (preview) {
    preview.pause();
    preview.srcObject = null;
  }
  stream?.getTracks().forEach((track) => track.stop());
}
