import {useCallback, useEffect, useState} from 'react';
import {isStandaloneDisplay} from '../../platform/devices.ts';
import {isPlainBrowser} from '../../platform/host.ts';

interface InstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<{outcome: 'accepted' | 'dismissed'}>;
}
type PromptHolder = {deferredPWAPrompt?: InstallPromptEvent | null};
const holder = globalThis as PromptHolder;

/** The browser's install prompt, captured by the page before the app started. */
export function usePwaInstall(): {isInstallable: boolean; isInstalled: boolean; install: () => Promise<boolean>} {
  const browser = isPlainBrowser();
  const [prompt, setPrompt] = useState<InstallPromptEvent | null>(() => (browser ? (holder.deferredPWAPrompt ?? null) : null));
  const [installed, setInstalled] = useState(() => browser && isStandaloneDisplay());
  useEffect(() => {
    if (!browser) {
      holder.deferredPWAPrompt = null;
      return;
    }
    const onInstallable = () => setPrompt(holder.deferredPWAPrompt ?? null);
    const onPrompt = (event: Event) => {
      event.preventDefault();
      holder.deferredPWAPrompt = event as InstallPromptEvent;
      setPrompt(event as InstallPromptEvent);
    };
    const onInstalled = () => {
      holder.deferredPWAPrompt = null;
      setPrompt(null);
      setInstalled(true);
    };
    const query = typeof matchMedia === 'function' ? matchMedia('(display-mode: standalone)') : null;
    const onDisplay = () => setInstalled(isStandaloneDisplay());
    window.addEventListener('pwa-installable', onInstallable);
    window.addEventListener('beforeinstallprompt', onPrompt);
    window.addEventListener('appinstalled', onInstalled);
    query?.addEventListener?.('change', onDisplay);
    return () => {
      window.removeEventListener('pwa-installable', onInstallable);
      window.removeEventListener('beforeinstallprompt', onPrompt);
      window.removeEventListener('appinstalled', onInstalled);
      query?.removeEventListener?.('change', onDisplay);
    };
  }, [browser]);
  const install = useCallback(async () => {
    if (!prompt) return false;
    await prompt.prompt();
    const choice = await prompt.userChoice;
    holder.deferredPWAPrompt = null;
    setPrompt(null);
    return choice.outcome === 'accepted';
  }, [prompt]);
  return {isInstallable: Boolean(prompt) && !installed, isInstalled: installed, install};
}
