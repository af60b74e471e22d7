import {useEffect, useState} from 'react';
import {PlusSquare, Share, X} from 'lucide-react';
import {isIosDevice, isSafariBrowser, isStandaloneDisplay} from '../platform/devices.ts';
import {isPlainBrowser} from '../platform/host.ts';

export const IOS_PROMPT_DISMISSED_KEY = 'ios-install-prompt-dismissed';
const SHOW_AFTER_MS = 3_000;

function dismissedBefore(): boolean {
  try {
    return localStorage.getItem(IOS_PROMPT_DISMISSED_KEY) !== null;
  } catch {
    return false;
  }
}

/** Whether Safari on an iOS device should be offered the home-screen install. */
export function shouldOfferIosInstall(): boolean {
  return isPlainBrowser() && isIosDevice() && isSafariBrowser() && !isStandaloneDisplay() && !dismissedBefore();
}

export function IosInstallPrompt() {
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    if (!shouldOfferIosInstall()) return;
    const timer = setTimeout(() => setVisible(true), SHOW_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!visible) return null;
  const dismiss = () => {
    setVisible(false);
    try {
      localStorage.setItem(IOS_PROMPT_DISMISSED_KEY, '1');
    } catch {
      // shown again next time
    }
  };
  return (
    <div className="fixed inset-x-3 bottom-[calc(env(safe-area-inset-bottom)+0.75rem)] z-50 rounded-2xl border bg-popover p-4 text-popover-foreground shadow-lg animate-in slide-in-from-bottom-8">
      <button type="button" aria-label="Dismiss install prompt" onClick={dismiss} className="absolute top-3 right-3 text-muted-foreground">
        <X className="size-4" />
      </button>
      <p className="font-semibold">Install Kelvanor</p>
      <p className="mt-1 text-sm text-muted-foreground">Add this app to your Home Screen for the best offline experience:</p>
      <ol className="mt-3 space-y-1.5 text-sm">
        <li>
          1. Tap the <Share className="inline size-4" /> <strong>Share</strong> button
        </li>
        <li>
          2. Scroll and tap <PlusSquare className="inline size-4" /> <strong>Add to Home Screen</strong>
        </li>
        <li>
          3. Tap <strong>Add</strong>
        </li>
      </ol>
    </div>
  );
}
