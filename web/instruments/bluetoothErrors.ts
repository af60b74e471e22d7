import {permissionDeniedMessage} from '../platform/devices.ts';

/** The text of a failure, with the DOMException name that Web Bluetooth puts only there. */
export function failureText(error: unknown): string {
  if (error && typeof error === 'object') {
    const {name, message} = error as {name?: unknown; message?: unknown};
    const parts = [typeof name === 'string' && name !== 'Error' ? name : '', typeof message === 'string' ? message : ''];
    const text = parts.filter(Boolean).join(': ');
    if (text) return text;
  }
  return String(error);
}

/** The user closed the device picker: no error to show. */
export function isPickerClosed(text: string): boolean {
  return /cancelled|canceled|no device selected/i.test(text);
}

/** A Bluetooth LE connection failure as a message the user can act on; the order of the tests matters. */
export function bluetoothErrorMessage(text: string): string {
  if (/permission denied|unauthori[sz]ed|NotAllowedError/i.test(text)) return permissionDeniedMessage('Bluetooth');
  if (/turned off|enable failed|requestEnable failed|powered off/i.test(text)) return 'Turn on Bluetooth in device settings and try again.';
  const channel = /measurement channel/i.test(text);
  if (!channel && /unsupported|not supported|not available/i.test(text)) {
    return 'Bluetooth is unavailable on this device. You can enter readings manually.';
  }
  if (channel) return 'The tester connected but could not send readings. Clear Network Pairing on the tester and try again.';
  return 'Could not connect to the Megger. Check that Network Connection is on and the tester is nearby, then try again.';
}
