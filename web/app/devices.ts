import {isNativeMobileApp, mobilePlatform} from './host.ts';

export type DeviceKind = 'Camera' | 'Microphone' | 'Bluetooth';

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
