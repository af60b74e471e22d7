import {useEffect} from 'react';
import {bootGuard} from './boot/bootGuard.ts';
import {mobileBridge} from '../platform/host.ts';
import {onNativeNetworkChange, type NativeNetworkStatus} from '../platform/networkState.ts';

interface NetworkPlugin {
  addListener(event: 'networkStatusChange', listener: (status: NativeNetworkStatus) => void): Promise<{remove(): void}>;
  getStatus(): Promise<NativeNetworkStatus>;
}
interface SplashPlugin {
  hide(options: {fadeOutDuration: number}): Promise<void>;
}

const twoFrames = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/**
 * Ends the page's boot on the first mount of the app. In the mobile shell it
 * also feeds the native network status to the network state and hands over
 * from the native splash screen.
 */
export function BootHandoff() {
  useEffect(() => {
    const mobile = mobileBridge();
    if (!mobile) {
      bootGuard()?.markAppReady();
      return;
    }
    let ended = false;
    let subscription: {remove(): void} | undefined;
    const network = mobile.plugins?.Network as NetworkPlugin | undefined;
    if (network) {
      let heard = false;
      network
        .addListener('networkStatusChange', (status) => {
          heard = true;
          onNativeNetworkChange(status);
        })
        .then((handle) => {
          if (ended) handle.remove();
          else subscription = handle;
        })
        .catch(() => undefined);
      network
        .getStatus()
        .then((status) => {
          if (!heard && !ended) onNativeNetworkChange(status);
        })
        .catch(() => undefined);
    }
    void twoFrames().then(async () => {
      try {
        await (mobile.plugins?.SplashScreen as SplashPlugin | undefined)?.hide({fadeOutDuration: 160});
      } catch (error) {
        console.error('[Splash] Native splash handoff failed:', error);
      }
      bootGuard()?.markAppReady();
    });
    return () => {
      ended = true;
      subscription?.remove();
    };
  }, []);
  return null;
}
