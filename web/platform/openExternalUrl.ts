import {isDesktopShell} from './host.ts';

/** Desktop shell: opens an address in the system browser, never inside the app's window. */
export async function openExternalUrl(url: string, withApp?: string): Promise<void> {
  const bridge = (globalThis as {__KELVANOR_BRIDGE__?: {invoke(c: string, a?: unknown): Promise<unknown>}}).__KELVANOR_BRIDGE__;
  if (!isDesktopShell() || !bridge) throw new Error('Opening outside Kelvanor needs the desktop shell.');
  await bridge.invoke('plugin:opener|open_url', {url, with: withApp});
}

/** Every programmatic open of another site: the system browser in the shell, a new tab elsewhere. */
export function openOutside(url: string): void {
  if (isDesktopShell()) {
    openExternalUrl(url).catch((error: unknown) => console.error('[Desktop] Failed to open external link:', error));
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
